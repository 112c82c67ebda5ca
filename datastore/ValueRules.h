#pragma once
// The forms a value can have in the console: what its controls let a person
// enter, and what a module read can store. The windows' edit masks pad, clamp
// and upper-case while the person watches; a command line or a file has nobody
// watching, so kovra-cli and the file readers refuse anything outside these
// forms instead of changing it.
#include <QString>

namespace kovra {

enum class ValueForm {
    IpAddress,       // four decimal parts 0..255
    Port,            // decimal 1..65535 (the editors' number fields)
    AccountNumber,   // ten hexadecimal digits
    Key,             // 32 hexadecimal digits
    InstallerCode,   // four hexadecimal digits
    Generation,      // "010" .. "014"
};

// The rule of a form as people read it: "10 hexadecimal digits".
QString ValueFormRule(ValueForm form);
// Hexadecimal digits may be typed in either case, as in the edit masks.
bool HasValueForm(ValueForm form, const QString &value);

// An option value as stored, by validation code ("01".."15"): empty when the
// option editor or a module read could have produced it, else the rule it
// breaks. An unknown code and the empty value have no rule.
QString OptionValueProblem(const QString &validationCode, const QString &value);
// An option value as a person gives it (option editor, kovra-cli): the form the
// editor's control produces, nothing padded or clamped: ports 1..65535, flags
// "0" or "1", account codes of ten digits, no empty fixed-form value. Empty
// when it fits, else the rule it breaks.
QString OptionEntryProblem(const QString &validationCode, const QString &value);

} // namespace kovra

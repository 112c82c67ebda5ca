/*
 * Checks text values against the forms the console accepts and returns the broken rule as readable
 * text, empty when the value fits. Small predicates (hex digit counts, bounded decimals, dotted
 * addresses) back the kForms table, which pairs each ValueForm with its rule text and test for
 * ValueFormRule and HasValueForm. OptionValueProblem checks stored option values by numeric
 * validation code and accepts what a module read may store. OptionEntryProblem applies the
 * narrower editor forms for some codes and hands the rest to OptionValueProblem.
 */
#include "ValueRules.h"

#include <QStringList>

namespace kovra {

namespace {

bool isHexDigit(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
}

bool hexDigits(const QString &s, int count)
{
    if (s.size() != count)
        return false;
    for (QChar c : s)
        if (!isHexDigit(c))
            return false;
    return true;
}

// Plain decimal digits only: no sign, no blanks, at most `maxDigits`.
bool decimalIn(const QString &s, int maxDigits, long min, long max)
{
    // The length cap keeps toLong in range and refuses padded forms: with maxDigits 3, "0080"
    // fails while "080" passes as 80.
    if (s.isEmpty() || s.size() > maxDigits)
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const long v = s.toLong();
    return v >= min && v <= max;
}

bool dottedAddress(const QString &s)
{
    // Exactly four parts are needed, so "10.0.0" and "10.0.0.1." fail; within a part, "256" fails
    // the range and "0255" the length.
    const QStringList parts = s.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &p : parts)
        if (!decimalIn(p, 3, 0, 255))
            return false;
    return true;
}

struct FormRow {
    ValueForm form;
    const char *rule;
    // The captureless lambdas in kForms convert to this plain function pointer.
    bool (*fits)(const QString &);
};

const FormRow kForms[] = {
    {ValueForm::IpAddress, "four parts 0-255", dottedAddress},
    {ValueForm::Port, "a number 1-65535", [](const QString &s) { return decimalIn(s, 5, 1, 65535); }},
    {ValueForm::AccountNumber, "10 hexadecimal digits", [](const QString &s) { return hexDigits(s, 10); }},
    {ValueForm::Key, "32 hexadecimal digits", [](const QString &s) { return hexDigits(s, 32); }},
    {ValueForm::InstallerCode, "4 hexadecimal digits", [](const QString &s) { return hexDigits(s, 4); }},
    {ValueForm::Generation, "010, 011, 012, 013 or 014",
     [](const QString &s) {
         return s == QLatin1String("010") || s == QLatin1String("011") || s == QLatin1String("012")
             || s == QLatin1String("013") || s == QLatin1String("014");
     }},
};

const FormRow &rowOf(ValueForm form)
{
    // A form missing from the table falls back to the first row.
    for (const FormRow &r : kForms)
        if (r.form == form)
            return r;
    return kForms[0];
}

QString textRule(const QString &value, int max)
{
    // Length is counted in UTF-16 units. Then each character must be one nonzero byte: 'é' passes,
    // '€' fails and is named in the message, and a zero character is named as "zero".
    if (value.size() > max)
        return QStringLiteral("at most %1 characters").arg(max);
    // The module holds one byte per character and ends the text at a zero byte.
    for (QChar c : value)
        if (c.unicode() == 0 || c.unicode() > 0xFF)
            return QStringLiteral("Latin-1 characters only (no %1)").arg(c.unicode() ? QString(c) : QStringLiteral("zero"));
    return {};
}

QString hexRule(const QString &value, int count)
{
    return hexDigits(value, count) ? QString() : QStringLiteral("%1 hexadecimal digits").arg(count);
}

} // namespace

QString OptionEntryProblem(const QString &validationCode, const QString &value)
{
    bool ok = false;
    const int code = validationCode.toInt(&ok);
    // A code that is not a number has no rule, so any value passes.
    if (!ok)
        return {};
    switch (code) {
    case 1:
        return dottedAddress(value) ? QString() : ValueFormRule(ValueForm::IpAddress);
    case 2:
        return decimalIn(value, 5, 1, 65535) ? QString() : ValueFormRule(ValueForm::Port);
    case 5:
        // Entry accepts only the editor's "0" or "1", while a stored value may also be hex from a
        // module read.
        return value == QLatin1String("0") || value == QLatin1String("1") ? QString() : QStringLiteral("0 or 1");
    case 6:
        return decimalIn(value, 3, 0, 255) ? QString() : QStringLiteral("a number 0-255");
    case 11:
        // Entry needs all ten digits; the eight-digit stored form is not accepted here.
        return hexRule(value, 10);
    case 8: case 9: case 13: case 14: case 15:
        return OptionValueProblem(validationCode, value);
    // Codes without an entry rule of their own. An empty value for 3..12 is checked as "?", which
    // fails each of their hex rules and so returns the rule text; other codes pass the value on
    // unchanged.
    default:
        // The fixed forms: an empty value is no value.
        return value.isEmpty() && code >= 3 && code <= 12 ? OptionValueProblem(validationCode, QStringLiteral("?"))
                                                          : OptionValueProblem(validationCode, value);
    }
}

QString ValueFormRule(ValueForm form) { return QString::fromLatin1(rowOf(form).rule); }

bool HasValueForm(ValueForm form, const QString &value) { return rowOf(form).fits(value); }

QString OptionValueProblem(const QString &validationCode, const QString &value)
{
    bool ok = false;
    // Codes such as "01" parse to 1, so a leading zero does not matter.
    const int code = validationCode.toInt(&ok);
    // An empty value stands for "not set" in files; the module writer refuses it
    // by itself, so it cannot reach a module changed.
    if (!ok || value.isEmpty())
        return {};
    switch (code) {
    case 1:
        return dottedAddress(value) ? QString() : ValueFormRule(ValueForm::IpAddress);
    case 2:
        // A module read can store 0, which the editor's field would not offer.
        return decimalIn(value, 5, 0, 65535) ? QString() : QStringLiteral("a number 0-65535");
    case 3:
    case 4:
        return hexRule(value, 2);
    // One or two hex digits, so "1", "0A" and "ff" all pass.
    case 5:
        // The editor stores "0" or "1"; a module read the byte in hexadecimal.
        return hexDigits(value, 1) || hexDigits(value, 2) ? QString()
                                                          : QStringLiteral("one or two hexadecimal digits");
    case 6:
        // Both forms are accepted: decimal "200" and hex "C8" pass, while "1000" fails both.
        return decimalIn(value, 3, 0, 255) || hexDigits(value, 2) ? QString()
                                                                  : QStringLiteral("a number 0-255");
    case 7:
        return hexRule(value, 4);
    case 8:
        // The text codes differ only in their maximum length: 64, 20, 32, 16 and 8 characters for
        // codes 8, 9, 13, 14 and 15.
        return textRule(value, 64);
    case 9:
        return textRule(value, 20);
    case 10:
        return hexRule(value, 16);
    case 11:
        // Eight digits are read with "00" in front.
        return hexDigits(value, 10) || hexDigits(value, 8) ? QString() : hexRule(value, 10);
    case 12:
        return hexRule(value, 12);
    case 13:
        return textRule(value, 32);
    case 14:
        return textRule(value, 16);
    case 15:
        return textRule(value, 8);
    // Unknown codes, like unparsable ones, have no rule.
    default:
        return {};
    }
}

} // namespace kovra

#pragma once
// The option editor's rules without its widgets: which control a validation
// code gets with its limits and mask, the input-type list per input and
// generation, the trouble-mask boxes, and the two save stages with their
// messages and writes. Used by the option editor window (account and template
// mode) and by kovra-cli.
#include "TdmdMain.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace kovra {

// What the opener hands over before the window is shown.
struct OptionEditorInput {
    QString optionNumber;    // "001" .. "385"
    QString currentValue;    // KovraOptionValue, or OptionDefault of the template row
    int validationCode = 0;  // 1 .. 15
    int optionRowId = -1;    // KovraOption_ID; -1 in template mode
    int accountId = 0;       // Kovra_ID (account mode)
    QString versionText;     // account: option 326; template: the template's generation code
};

// The programming window's side of an edit made while it is open.
class ProgrammingHandover {
public:
    virtual ~ProgrammingHandover() = default;
    // Option 006 as it was when its editor opened: the module still holds it.
    virtual void setPreviousInstallerCode(const QString &code) = 0;
    // A new installer code was saved: the window offers to set it at once.
    virtual void requestSetNow() = 0;
    // One more saved edit; returns the window's edit count after it.
    virtual int countEdit() = 0;
};

enum class OptionControl { Address, Number, InputType, Text, TroubleMask };

// The text field's rule for a code.
struct OptionTextMask {
    int width = 0;            // fixed number of characters; 0: free text
    int maxLength = 0;        // free text: the most characters
    bool hexOnly = false;     // 0-9, A-F, a-f only, shown upper case
    QChar fill;               // what an empty position reads as (fixed width only)
    QString fixedPrefix;      // leading characters that cannot be changed
};

enum class OptionSaveResult {
    Written,     // the value was stored; the window closes with OK
    KeepOpen,    // a check refused; its notice was shown
    NotWritten,  // template row missing; notice shown, the window closes all the same
};

class OptionEditor {
public:
    OptionEditor(TdmdMain &dm, const OptionEditorInput &input, ProgrammingHandover *handover = nullptr);

    // Account mode, without a programming window holding the account: claims
    // it for as long as the editor lives. Empty when held, else the refusal.
    QString claim();

    // Reads the header from the catalogue. False, with an error shown, when the
    // option is not in it (an imported row outside the catalogue).
    bool open();

    bool templateMode() const { return m_in.optionRowId == -1; }
    const OptionEditorInput &input() const { return m_in; }
    QString optionNumber() const { return m_number; }
    QString displayNumber() const;
    QString optionName() const { return m_name; }
    QString defaultValue() const { return m_default; }
    QString description() const { return m_description; }

    OptionControl control() const;
    bool isTroubleMask() const;
    // Number field: its range by code.
    int minimum() const;
    int maximum() const;
    int clampNumber(long long value) const;
    OptionTextMask textMask() const;
    bool showsGenerateKey() const { return m_in.validationCode == 10; }
    // 0 when the option takes no receiver, else 1..3 (options 007, 00B, 00F).
    int receiverNumber() const;

    // The control's content for a value text (the current value at opening,
    // the default for Set Default Value).
    QStringList addressParts(const QString &value) const;
    int numberOf(const QString &value) const;
    QString textOf(const QString &value) const;   // what the text field shows
    int inputTypeIndexOf(const QString &value) const;
    std::uint8_t maskOf(const QString &value) const;   // trouble masks read hexadecimal

    // The input-type entries this option offers for its generation; the
    // stored value stays selectable even when the generation lacks it.
    QStringList inputTypes() const { return m_inputTypes; }
    static QStringList InputTypesFor(const QString &optionNumber, const QString &versionText);

    // Trouble masks: box k (cbOptionBit0 .. cbOptionBit7) stands for bit 0x80 >> k.
    static std::uint8_t MaskBit(int box) { return std::uint8_t(0x80u >> box); }
    QString maskBoxName(int box) const;
    static QString MaskValue(std::uint8_t byte);   // two upper-case hex digits

    // The value as the text field's full text with empty positions filled.
    QString textValue(const QString &typed) const;
    QString addressValue(const long long parts[4]) const;   // parts above 255 become 255
    QString inputTypeValue(const QString &entry) const { return entry.left(2); }
    // A value given as text (kovra-cli) as the control of the code would hold
    // it; false when that control could not hold it at all.
    bool valueFromText(const QString &text, QString *value) const;
    // A value typed on the command line, taken only in the form the editor
    // would store it (nothing padded or clamped): empty with *value set, else
    // the refusal naming the option and its rule.
    QString typedValueProblem(const QString &text, QString *value) const;
    // "Generate a &Key" for the text field of code 10.
    QString generatedKey() const;

    // Save, first stage: port uniqueness and the reserved account numbers.
    bool checkValue(const QString &newValue);
    // The account-number rules of the second stage, writing nothing.
    bool checkAccountNumber(const QString &newValue);
    // Save, second stage: account-number rules, the write, the account row in
    // step, the hand-over and the audit event.
    OptionSaveResult store(const QString &newValue);
    // Both stages, as kovra-cli and Save run them.
    OptionSaveResult save(const QString &newValue);

private:
    QString otherValue(const QString &optionNumber);
    QString accountNumber();

    TdmdMain &m_dm;
    OptionEditorInput m_in;
    ProgrammingHandover *m_handover;
    QString m_number;
    QString m_name;
    QString m_default;
    QString m_description;
    QString m_oldAccountNumber;
    QStringList m_inputTypes;
    RecordClaim m_claim;
    qint64 m_stamp = 0;   // the account as open() found it
};

} // namespace kovra

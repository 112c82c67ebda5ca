/*
 * Holds the option editor's rules apart from its widgets. The constructor keeps the opener's input
 * and an upper-cased option number, and open() loads the name, default and description from the
 * catalogue and prepares the input-type list. The control, range and mask accessors then tell a
 * window how to show the value. A save runs checkValue() and then store(). store() writes either
 * the template row or, inside one transaction, the account's option row together with any mirrored
 * tblKovra column, and then refreshes the row stamp taken at open(). Template mode means an option
 * row id of -1; it skips the claim, the stamp and the mirror.
 */
#include "OptionEditor.h"

#include "AccountEditor.h"
#include "MessageDialogs.h"
#include "OptionCatalogue.h"
#include "Schema.h"
#include "TdmdMain.h"
#include "ValueRules.h"

#include <QSqlQuery>

#include <cctype>

namespace kovra {
namespace {

// These options must hold values different from one another within one account or template;
// checkValue compares a new value with each of the other five.
const QStringList kLocalPorts = {"009", "00D", "011", "013", "015", "016"};

// Gives the two-digit validation code text that the rule functions take: 4 gives "04", and 12
// stays "12".
QString codeText(int code) { return QString::number(code).rightJustified(2, QLatin1Char('0')); }

QString hexText(std::uint32_t value, int digits)
{
    // Pads to the given width and then keeps only the rightmost digits, so hexText(0x1A3, 2)
    // yields "A3" and hexText(5, 4) yields "0005".
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0')).right(digits);
}

} // namespace

// The option number is upper-cased once here, and every later comparison with literals such as
// "003" or "00B" relies on that.
OptionEditor::OptionEditor(TdmdMain &dm, const OptionEditorInput &input, ProgrammingHandover *handover)
    : m_dm(dm), m_in(input), m_handover(handover), m_number(input.optionNumber.toUpper())
{
}

QString OptionEditor::claim()
{
    // A template row belongs to no account, so there is nothing to claim and no refusal to return.
    if (templateMode())
        return QString();
    return m_claim.take(m_dm, ClaimKind::Account, m_in.accountId);
}

bool OptionEditor::open()
{
    // store() compares against this stamp before writing, so it must be taken before the value is
    // shown for editing.
    if (!templateMode())
        m_stamp = m_dm.RowStamp(ClaimKind::Account, m_in.accountId);
    const CatalogueEntry *e = FindCatalogueEntry(m_number);
    if (!e) {
        // Without a catalogue line there is no name, default or rule to edit by.
        ShowError(QStringLiteral("Option %1 is not in the option catalogue and cannot be edited.")
                      .arg(DisplayNumber(m_number)));
        return false;
    }
    m_name = e->OptionName;
    m_default = e->OptionDefault.trimmed();
    m_description = e->OptionDescription;
    // The value at opening is kept for code 11 so that checkAccountNumber can tell an unchanged
    // number from a duplicate of another account.
    if (m_in.validationCode == 11)
        m_oldAccountNumber = m_in.currentValue;
    if (m_in.validationCode == 3) {
        m_inputTypes = InputTypesFor(m_number, m_in.versionText);
        // A stored value the list lacks stays selectable, else Save would store "".
        const QString stored = m_in.currentValue.left(2);
        // The last InputTypeList entry that starts with the stored code is appended, or the bare
        // code when none does, so inputTypeIndexOf finds it afterwards.
        if (!stored.isEmpty() && inputTypeIndexOf(stored) < 0) {
            QString entry = stored;
            for (const QString &t : InputTypeList())
                if (t.startsWith(stored))
                    entry = t;
            m_inputTypes << entry;
        }
    }
    // Only option 006 is reported, and only when a programming window is attached.
    if (m_handover && m_number == QLatin1String("006"))
        m_handover->setPreviousInstallerCode(m_in.currentValue);
    return true;
}

QString OptionEditor::displayNumber() const { return DisplayNumber(m_number); }

bool OptionEditor::isTroubleMask() const
{
    return m_number == QLatin1String("021") || m_number == QLatin1String("022");
}

OptionControl OptionEditor::control() const
{
    // Options 021 and 022 are trouble masks whatever their validation code says; for every other
    // option the code decides.
    if (isTroubleMask())
        return OptionControl::TroubleMask;
    switch (m_in.validationCode) {
    case 1:
        return OptionControl::Address;
    case 2:
    case 5:
    case 6:
        return OptionControl::Number;
    case 3:
        return OptionControl::InputType;
    default:
        return OptionControl::Text;
    }
}

// Codes 2, 5 and 6 are the number controls. Code 2 spans 1..65535, code 5 spans 0..1, and code 6
// falls through to 0..255.
int OptionEditor::minimum() const { return m_in.validationCode == 2 ? 1 : 0; }

int OptionEditor::maximum() const
{
    switch (m_in.validationCode) {
    case 2:
        return 65535;
    case 5:
        return 1;
    default:
        return 255;
    }
}

int OptionEditor::clampNumber(long long value) const
{
    return int(AccountEditor::Clamp(value, minimum(), maximum()));
}

OptionTextMask OptionEditor::textMask() const
{
    OptionTextMask m;
    m.fill = QLatin1Char('0');
    // Codes 4, 7, 10, 11 and 12 get a fixed width, which turns on hex-only input and sets
    // maxLength to the width; all other codes are free text limited by maxLength.
    switch (m_in.validationCode) {
    case 4:
        m.width = 2;
        break;
    case 7:
        m.width = 4;
        break;
    case 10:
        m.width = 16;
        break;
    case 11:
        m.width = 10;
        break;
    case 12:
        m.width = 12;
        m.fixedPrefix = QStringLiteral("02C0DE");
        break;
    case 13:
        m.maxLength = 32;
        break;
    case 14:
        m.maxLength = 16;
        break;
    case 15:
        m.maxLength = 8;
        break;
    default:
        m.maxLength = 64;   // 08, 09
        break;
    }
    m.hexOnly = m.width > 0;
    if (m.width)
        m.maxLength = m.width;
    return m;
}

int OptionEditor::receiverNumber() const
{
    if (m_number == QLatin1String("007"))
        return 1;
    if (m_number == QLatin1String("00B"))
        return 2;
    if (m_number == QLatin1String("00F"))
        return 3;
    return 0;
}

QStringList OptionEditor::addressParts(const QString &value) const
{
    // Missing parts are filled with "0" and extra parts are dropped: "10.0.1" gives 10, 0, 1, 0,
    // and "1.2.3.4.5" gives 1, 2, 3, 4.
    QStringList parts = value.trimmed().split(QLatin1Char('.'));
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    return parts.mid(0, 4);
}

int OptionEditor::numberOf(const QString &value) const
{
    // The number EncodeOptionValue reads under the two-digit code is passed through clampNumber
    // with this code's minimum and maximum.
    return clampNumber(EncodeOptionValue(value, codeText(m_in.validationCode)).number);
}

QString OptionEditor::textOf(const QString &value) const
{
    const std::uint32_t n = EncodeOptionValue(value, codeText(m_in.validationCode)).number;
    // Codes 4 and 7 show the encoded number as two or four hex digits, keeping only its low byte
    // or low 16 bits; other codes, apart from 12, show the text unchanged.
    if (m_in.validationCode == 4)
        return hexText(n & 0xFF, 2);
    if (m_in.validationCode == 7)
        return hexText(n & 0xFFFF, 4);
    if (m_in.validationCode == 12)
        return textValue(value);   // the fixed prefix whatever the row held
    return value;
}

int OptionEditor::inputTypeIndexOf(const QString &value) const
{
    // Only the first two characters are compared, and an empty value never matches, so it gives
    // -1.
    for (int i = 0; i < m_inputTypes.size(); ++i)
        if (m_inputTypes.at(i).left(2) == value.left(2) && !value.isEmpty())
            return i;
    return -1;
}

std::uint8_t OptionEditor::maskOf(const QString &value) const
{
    // Reads the text as hexadecimal and keeps the low byte; text that does not parse reads as 0.
    return std::uint8_t(value.trimmed().toUInt(nullptr, 16) & 0xFF);
}

QStringList OptionEditor::InputTypesFor(const QString &optionNumber, const QString &versionText)
{
    QStringList list = InputTypeList();
    const QString n = optionNumber.toUpper();
    auto drop = [&list](const char *code) {
        // Walking backwards stops removeAt from shifting an unvisited entry into the current
        // index.
        for (int i = list.size() - 1; i >= 0; --i)
            if (list.at(i).startsWith(QLatin1String(code)))
                list.removeAt(i);
    };
    if (n != QLatin1String("024"))
        drop("99");   // only input 1 follows the bell
    if (n != QLatin1String("025"))
        drop("23");   // only input 2 is a keyswitch
    // Panel Absent exists from generation 1.2x on; no other entry depends on the generation.
    const int generation = AccountEditor::GenerationIndex(GenerationCodeOfVersion(versionText.left(3)));
    if (generation < 2)
        drop("98");
    return list;
}

QString OptionEditor::maskBoxName(int box) const
{
    // Box 0 takes the last name in the bit list and box 7 the first, matching MaskBit's 0x80 >>
    // box; an index outside the list gives an empty name.
    return TroubleMaskBits(m_number).value(7 - box);
}

QString OptionEditor::MaskValue(std::uint8_t byte) { return hexText(byte, 2); }

QString OptionEditor::textValue(const QString &typed) const
{
    const OptionTextMask m = textMask();
    // Free text is only cut to maxLength; the padding and prefix handling below apply only to
    // fixed-width codes.
    if (!m.width)
        return typed.left(m.maxLength);
    QString s = typed.toUpper();
    // A blank is a position left empty in the masked field: it reads as the fill
    // where it stands, so the digits after it keep their places.
    s.replace(QLatin1Char(' '), m.fill);
    // A value that already holds the prefix loses it, and one too long to fit after the prefix
    // loses that many leading characters; the prefix is then put back in front. For code 12 (width
    // 12), "FFFFFF123456" becomes the prefix plus "123456", while "1234" becomes the prefix plus
    // "1234" and is padded with "00".
    if (!m.fixedPrefix.isEmpty()) {
        if (s.startsWith(m.fixedPrefix))
            s = s.mid(m.fixedPrefix.size());
        else if (s.size() > m.width - m.fixedPrefix.size())
            s = s.mid(m.fixedPrefix.size());   // a full value with some other prefix
        s = m.fixedPrefix + s;
    }
    // Longer text is cut and shorter text is padded with the fill, so the result has exactly width
    // characters.
    s = s.left(m.width);
    while (s.size() < m.width)
        s += m.fill;
    return s;
}

QString OptionEditor::addressValue(const long long parts[4]) const
{
    QStringList out;
    for (int i = 0; i < 4; ++i)
        out << QString::number(parts[i] > 255 ? 255 : parts[i] < 0 ? 0 : parts[i]);
    return out.join(QLatin1Char('.'));
}

QString OptionEditor::typedValueProblem(const QString &text, QString *value) const
{
    // The entry rule runs first, on the text as typed, so that a refusal can name the rule; only
    // then is the text converted, and a failed conversion has no rule to name.
    const QString rule =
        OptionEntryProblem(QStringLiteral("%1").arg(m_in.validationCode, 2, 10, QLatin1Char('0')), text);
    if (!rule.isEmpty())
        return QStringLiteral("%1 is no value for option %2 (%3): %4.").arg(text, displayNumber(), optionName(), rule);
    if (!valueFromText(text, value))
        return QStringLiteral("%1 is no value for option %2 (%3).").arg(text, displayNumber(), optionName());
    return {};
}

bool OptionEditor::valueFromText(const QString &text, QString *value) const
{
    bool ok = true;
    switch (control()) {
    case OptionControl::Address: {
        const QStringList p = text.split(QLatin1Char('.'));
        long long parts[4] = {0, 0, 0, 0};
        ok = p.size() == 4;
        for (int i = 0; ok && i < 4; ++i) {
            parts[i] = p.at(i).toLongLong(&ok);
            ok = ok && parts[i] >= 0;
        }
        if (ok)
            *value = addressValue(parts);
        break;
    }
    case OptionControl::Number: {
        const long long n = text.toLongLong(&ok);
        // A number outside the range is accepted and clamped rather than refused.
        if (ok)
            *value = QString::number(clampNumber(n));
        break;
    }
    case OptionControl::InputType:
        // At most two characters are accepted, matched against the first two of an offered entry;
        // the value stored is that entry's two-character code.
        ok = text.size() <= 2 && inputTypeIndexOf(text) >= 0;
        if (ok)
            *value = inputTypeValue(m_inputTypes.at(inputTypeIndexOf(text)));
        break;
    case OptionControl::TroubleMask: {
        const uint byte = text.toUInt(&ok, 16);
        // Accepts up to two hex digits of either case; "f" is stored as "0F".
        ok = ok && text.size() <= 2;
        if (ok)
            *value = MaskValue(std::uint8_t(byte));
        break;
    }
    case OptionControl::Text: {
        const OptionTextMask m = textMask();
        QString typed = text;
        // A full-width entry that repeats the fixed prefix in any case has the prefix stripped, so
        // both the whole value and just its changeable tail are accepted.
        if (!m.fixedPrefix.isEmpty() && typed.size() == m.width && typed.startsWith(m.fixedPrefix, Qt::CaseInsensitive))
            typed = typed.mid(m.fixedPrefix.size());
        // For fixed widths the room is what follows the prefix (6 for code 12); otherwise it is
        // maxLength. A character beyond Latin-1 becomes 0 under toLatin1 and fails the hex test.
        const int room = m.width ? m.width - int(m.fixedPrefix.size()) : m.maxLength;
        ok = typed.size() <= room;
        for (QChar c : typed)
            ok = ok && (!m.hexOnly || isxdigit(c.toLatin1()));
        if (ok)
            *value = textValue(m.fixedPrefix.isEmpty() ? typed : m.fixedPrefix + typed);
        break;
    }
    }
    return ok;
}

QString OptionEditor::generatedKey() const
{
    // The generated key passes through textValue, so it is fitted to the code's width and fill
    // like a typed value.
    return textValue(AccountEditor::GenerateKey());
}

QString OptionEditor::otherValue(const QString &optionNumber)
{
    // Template rows are keyed by the display form of the number and account rows by the raw
    // number; a missing row reads as an empty value.
    if (templateMode()) {
        QSqlQuery q = RunSql(m_dm.accountDatabase(),
                             QStringLiteral("SELECT OptionDefault FROM tblTemplate WHERE OptionNumber = ?"),
                             {DisplayNumber(optionNumber)});
        return q.next() ? q.value(0).toString() : QString();
    }
    // queGetOption: by account id and option number
    QSqlQuery q = RunSql(m_dm.accountDatabase(),
                         QStringLiteral("SELECT KovraOptionValue FROM tblKovraOptions "
                                        "WHERE Kovra_ID = ? AND OptionNumber = ?"),
                         {m_in.accountId, optionNumber});
    return q.next() ? q.value(0).toString() : QString();
}

bool OptionEditor::checkValue(const QString &newValue)
{
    // A value the module cannot hold (a character beyond Latin-1 in a text) is
    // refused here, where it is entered, not later by a transfer or an export.
    if (const QString rule = OptionValueProblem(codeText(m_in.validationCode), newValue); !rule.isEmpty()) {
        ShowTimedError(QStringLiteral("Option %1 (%2): %3.").arg(displayNumber(), m_name, rule), kNoticeLifetime);
        return false;
    }
    // Each other local port is looked up in the same account or template. An empty value there
    // never counts as a conflict, and the first match stops the save.
    if (kLocalPorts.contains(m_number)) {
        for (const QString &other : kLocalPorts) {
            if (other == m_number)
                continue;
            const QString v = otherValue(other);
            if (!v.isEmpty() && v == newValue) {
                ShowTimedError(QStringLiteral("Port Conflict. Please use unique local ports."), kNoticeLifetime);
                return false;
            }
        }
    }
    if (m_number == QLatin1String("003")
        && (newValue == QLatin1String("0000000000") || newValue == QLatin1String("0000FFFFFF"))) {
        ShowTimedError(QStringLiteral("Invalid Account Number"), kNoticeLifetime);
        return false;
    }
    return true;
}

QString OptionEditor::accountNumber()
{
    QSqlQuery q = RunSql(m_dm.accountDatabase(), QStringLiteral("SELECT KovraAccount FROM tblKovra WHERE Kovra_ID = ?"),
                         {m_in.accountId});
    return q.next() ? q.value(0).toString() : QString();
}

bool OptionEditor::checkAccountNumber(const QString &value)
{
    // Only option 003 has account-number rules; every other option passes.
    if (m_number != QLatin1String("003"))
        return true;
    if (!IsAccountCodeValid(value, m_in.versionText)) {
        ShowTimedError(QStringLiteral("Invalid Account Number."), kNoticeLifetime);
        return false;
    }
    // The duplicate check is skipped when the number is unchanged apart from case, so re-saving an
    // account's own number is not refused.
    if (value.compare(m_oldAccountNumber, Qt::CaseInsensitive) != 0 && m_dm.AccountExists(value)) {
        ShowTimedError(QStringLiteral(" Account Number ") + value + QStringLiteral(" already exists.")
                           + QStringLiteral(" Please provide another Number or set default value."),
                       4000);
        return false;
    }
    return true;
}

OptionSaveResult OptionEditor::store(const QString &value)
{
    // The account-number rules run in both modes, before anything is written.
    if (!checkAccountNumber(value))
        return OptionSaveResult::KeepOpen;

    QSqlDatabase db = m_dm.accountDatabase();
    if (templateMode()) {
        QSqlQuery q = RunSql(db, QStringLiteral("UPDATE tblTemplate SET OptionDefault = ? WHERE OptionNumber = ?"),
                             {Text(value), DisplayNumber(m_number)});
        // Zero affected rows means that no template row has this display number.
        if (q.numRowsAffected() < 1) {
            ShowTimedError(QStringLiteral("Could not locate template option"), kNoticeLifetime);
            return OptionSaveResult::NotWritten;
        }
        return OptionSaveResult::Written;
    }

    {
        // The option row and the account row it mirrors change together.
        Transaction t(db);
        // A value another console saved after this editor opened stays.
        QString refusal;
        // When the check refuses, nothing has been written in this transaction yet.
        if (!m_dm.CheckUnchanged(ClaimKind::Account, m_in.accountId, m_stamp, &refusal)) {
            ShowError(refusal);
            return OptionSaveResult::KeepOpen;
        }
        m_dm.SetOptionValueById(m_in.optionRowId, value);
        const char *column = nullptr;
        QString columnValue = value;
        // Some options mirror a column of the account row: 003 the account number, 004 and 005 the
        // two halves of KovraKey, and 007, 00B and 00F the three receivers. Any other option
        // changes only its option row.
        if (m_number == QLatin1String("003")) {
            column = "KovraAccount";
        } else if (m_number == QLatin1String("004") || m_number == QLatin1String("005")) {
            QSqlQuery k = RunSql(db, QStringLiteral("SELECT KovraKey FROM tblKovra WHERE Kovra_ID = ?"), {m_in.accountId});
            const QString key = AccountEditor::KeyText(k.next() ? k.value(0).toString() : QString());
            // Option 004 replaces the first 16 characters and keeps the rest of the key; option
            // 005 keeps the first 16 characters and puts the value after them.
            columnValue = m_number == QLatin1String("004") ? value + key.mid(16) : key.left(16) + value;
            column = "KovraKey";
        } else if (int r = receiverNumber()) {
            static const char *const receivers[] = {"Receiver1", "Receiver2", "Receiver3"};
            column = receivers[r - 1];
        }
        if (column)
            RunSql(db, QStringLiteral("UPDATE tblKovra SET %1 = ? WHERE Kovra_ID = ?").arg(QLatin1String(column)),
                   {Text(columnValue), m_in.accountId});
        t.commit();
    }
    // Refreshing the stamp after the commit lets a further save from the same editor pass the
    // unchanged check.
    m_stamp = m_dm.RowStamp(ClaimKind::Account, m_in.accountId);

    if (m_number == QLatin1String("006") && m_handover)
        m_handover->requestSetNow();
    // Without a programming window each editor use counts as the first edit.
    const int edits = m_handover ? m_handover->countEdit() : 1;
    // The audit event is written only on the first counted edit, with the account number read back
    // after the write.
    if (edits == 1)
        m_dm.WriteLogEvent(110, accountNumber());
    return OptionSaveResult::Written;
}

OptionSaveResult OptionEditor::save(const QString &newValue)
{
    // A value refused here never reaches store(), so neither the account-number rules nor any
    // write run for it.
    if (!checkValue(newValue))
        return OptionSaveResult::KeepOpen;
    return store(newValue);
}

} // namespace kovra

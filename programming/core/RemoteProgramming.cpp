/*
 * Holds the Kovra option window's logic without its widgets: the account's option rows from the
 * database, reading and writing them on the module through TdmdCommunication, importing the read
 * values, templates, the report and closing. open must run first. It clears the current values
 * unless told to keep them, loads the rows and fixes the link settings for this use in m_settings.
 * Each module command keeps the console busy, calls loadLink, sends, verifies by reading back,
 * reloads the rows and reports through timed notices or showResult. Flags such as m_resetRequired,
 * m_accountRecordChanged and m_accountUpdated record what the window must act on, and an upgrade
 * can swap m_kovraId and move the claim with it.
 */
#include "RemoteProgramming.h"

#include "ConsoleBusy.h"
#include "ExchangeFiles.h"
#include "MessageDialogs.h"
#include "OptionCatalogue.h"
#include "Schema.h"
#include "TdmdCommunication.h"
#include "TdmdMain.h"
#include "Trace.h"

#include <QtMath>

namespace kovra {

namespace {
const QString kUpload = QStringLiteral("Kovra Options Upload");
const QString kReadOnly = QStringLiteral("This option is read-only.");
const QString kNothingImported = QStringLiteral("Nothing was imported.");

QString clashText(const QString &number)
{
    return QStringLiteral("The Account ID Number - ") + number + QStringLiteral(" already exists and cannot  be imported.");
}

// Columns of the account record that follow an option row.
struct RecordColumn {
    const char *option;
    const char *column;
};
// These option rows are copied into these account-record columns by updateAccountAfterImport; the
// key halves 004 and 005 are joined separately there.
const RecordColumn kAfterImport[] = {
    {"007", "Receiver1"},        {"00B", "Receiver2"},        {"00F", "Receiver3"},
    {"008", "Receiver1Gateway"}, {"00C", "Receiver2Gateway"}, {"010", "Receiver3Gateway"},
    {"325", "KovraMAC"},         {"003", "KovraAccount"},
};
} // namespace

RemoteProgramming::RemoteProgramming(TdmdMain &dm, TdmdCommunication &link, int kovraId)
    : m_dm(dm), m_link(link), m_kovraId(kovraId)
{
}

// The claim is taken under the current m_kovraId; updateAccount takes it again under the new id
// after an upgrade.
QString RemoteProgramming::claim()
{
    return m_claim.take(m_dm, ClaimKind::Account, m_kovraId);
}

// Returns false only when the account record is gone, and in that case none of the state below is
// reset.
bool RemoteProgramming::open(bool keepCurrentValues)
{
    if (!RunSql(m_dm.accountDatabase(), QStringLiteral("SELECT 1 FROM tblKovra WHERE Kovra_ID = ?"), {m_kovraId})
             .next())
        return false;
    m_resetRequired = false;
    // The Current Value column starts empty: nothing has been read in this use.
    if (!keepCurrentValues)
        RunSql(m_dm.accountDatabase(),
               QStringLiteral("UPDATE tblKovraOptions SET KovraOptionTempValue = '' WHERE Kovra_ID = ?"), {m_kovraId});
    readRows();
    // How the module is reached is fixed for this use of the window: a value
    // written to the module changes the connection only through the hand-overs
    // (a written installer code, a changed key).
    m_settings = LoadLinkSettings(m_dm.accountDatabase(), m_kovraId);
    m_accountStale = false;
    ApplyLinkSettings(m_link, m_settings, m_kovraId);
    m_previousInstallerCode.clear();
    // Until a command opens a session, closing sends no lead-out.
    m_link.SessionOpen = false;
    // String options count as read only after a get in this use, because an unread empty value
    // cannot be told apart from a read empty one.
    m_synced.clear();
    m_editCount = 0;
    return true;
}

void RemoteProgramming::reloadRows()
{
    // Called after a change to the account's rows made here or by the caller
    // (the option editor, a stored value): the number or generation may be new.
    m_accountStale = true;
    // The next loadLink re-reads the account number and expected version before it applies the
    // settings.
    readRows();
}

void RemoteProgramming::readRows() { m_rows = LoadOptionList(m_dm.accountDatabase(), m_kovraId); }

QString RemoteProgramming::accountNumber() const
{
    QSqlQuery q =
        RunSql(m_dm.accountDatabase(), QStringLiteral("SELECT KovraAccount FROM tblKovra WHERE Kovra_ID = ?"), {m_kovraId});
    return q.next() ? q.value(0).toString() : QString();
}

void RemoteProgramming::loadLink()
{
    // Only what describes the account follows the database (a new account
    // number for the log, the generation after an update), and it is read again
    // only after something changed the account; the rest is held in m_settings.
    if (m_accountStale) {
        // Only found, AccountNumber and ExpectedVersion are taken from the database; address,
        // port, installer code and key stay as this use holds them.
        const LinkSettings stored = LoadLinkSettings(m_dm.accountDatabase(), m_kovraId);
        m_settings.found = stored.found;
        m_settings.AccountNumber = stored.AccountNumber;
        m_settings.ExpectedVersion = stored.ExpectedVersion;
        m_accountStale = false;
    }
    ApplyLinkSettings(m_link, m_settings, m_kovraId);
}

void RemoteProgramming::installerCodeWritten(const QString &code)
{
    // Later commands, and uploadSettings, use the code the module now holds rather than the stored
    // one.
    m_settings.InstallerCode = code;
    m_settings.hasInstallerCode = true;
    m_link.InstallerCode = code;
    // From here on the module holds the new code.
    m_previousInstallerCode.clear();
}

QString RemoteProgramming::moduleInstallerCode() const
{
    return m_settings.hasInstallerCode ? m_settings.InstallerCode : QString();
}

void RemoteProgramming::moduleKeyChanged(const QString &key)
{
    // The 32-character key is split into halves of characters 0 to 15 and 16 to 31. m_keyChanged
    // lets runKeyWindow see a change even when the window was not accepted.
    BuildSessionKey(key.left(16), key.mid(16, 16), &m_settings.Encrypt, &m_settings.Key);
    m_keyChanged = true;
}

UploadSettings RemoteProgramming::uploadSettings() const
{
    // Starts from the stored upload settings and overrides the connection fields with the ones
    // this use talks with; the installer code is replaced, upper-cased, only when one is held.
    UploadSettings s = LoadUploadSettings(m_dm.accountDatabase(), m_kovraId);
    s.ModuleAddress = m_settings.ModuleHost;
    s.ConsolePortText = QString::number(m_settings.ModulePort);
    if (m_settings.hasInstallerCode)
        s.InstallerCode = m_settings.InstallerCode.toUpper();
    s.Encrypt = m_settings.Encrypt;
    s.Key = m_settings.Key;
    return s;
}

bool RemoteProgramming::sessionOpen() const { return m_link.SessionOpen; }

// Returns a 1-based row, or 0 when none matches. A row matches on its displayed number or,
// ignoring case, on its catalogue name; the first row that matches either way wins.
int RemoteProgramming::findRow(const QString &option) const
{
    const QString wanted = option.trimmed();
    for (int i = 0; i < m_rows.size(); ++i) {
        const QString &n = m_rows[i].OptionNumber;
        if (DisplayNumber(n) == wanted)
            return i + 1;
        const CatalogueEntry *e = FindCatalogueEntry(n);
        if (e && e->OptionName.compare(wanted, Qt::CaseInsensitive) == 0)
            return i + 1;
    }
    return 0;
}

bool RemoteProgramming::isKeyHalf(int row) const
{
    // value() gives an empty row for an index out of range, so row 0 or a row past the end is
    // never a key half.
    const QString n = m_rows.value(row - 1).OptionNumber;
    return n == QLatin1String("004") || n == QLatin1String("005");
}

bool RemoteProgramming::IsStringOption(const QString &optionNumber)
{
    static const QStringList strings{QStringLiteral("01A"), QStringLiteral("01B"), QStringLiteral("01C"),
                                     QStringLiteral("01E"), QStringLiteral("01F"), QStringLiteral("020")};
    return strings.contains(optionNumber.toUpper());
}

bool RemoteProgramming::synced(const QString &optionNumber) const { return m_synced.contains(optionNumber.toUpper()); }

void RemoteProgramming::UpdateStringSyncFlags(const QString &optionNumber)
{
    if (IsStringOption(optionNumber))
        m_synced.insert(optionNumber.toUpper());
}

bool RemoteProgramming::inStep(int row) const
{
    if (row < 1 || row > m_rows.size())
        return false;
    const KovraOptionRow &r = m_rows[row - 1];
    // A row is in step when its read value equals its stored value. A string option also needs a
    // read in this use, so an unread empty value is not taken as agreement with an empty stored
    // one.
    return r.KovraOptionTempValue == r.KovraOptionValue && (!IsStringOption(r.OptionNumber) || synced(r.OptionNumber));
}

// ---- editing ------------------------------------------------------------------

RemoteProgramming::EditTarget RemoteProgramming::editTarget(int row)
{
    // Any set-now request left from an earlier edit is dropped before this edit starts.
    m_setNowRequested = false;
    if (row < 1 || row > m_rows.size())
        return EditTarget::Nothing;
    if (IsReadOnlyOption(m_rows[row - 1].OptionNumber)) {
        ShowMessageDialog(QStringLiteral("Kovra Option Editor"), kReadOnly, MessageKind::OneButton, true, 0);
        return EditTarget::ReadOnly;
    }
    return isKeyHalf(row) ? EditTarget::KeyWindow : EditTarget::OptionEditor;
}

OptionEditorInput RemoteProgramming::editorInput(int row) const
{
    // row must be between 1 and the row count. The version text shown in the editor comes from the
    // stored option 326.
    const KovraOptionRow &r = m_rows.at(row - 1);
    OptionEditorInput in;
    in.optionNumber = r.OptionNumber;
    in.currentValue = r.KovraOptionValue;
    in.validationCode = r.KovraOptionTypeValidation.toInt();
    in.optionRowId = r.KovraOption_ID;
    in.accountId = m_kovraId;
    ReadOptionValue(m_dm.accountDatabase(), m_kovraId, QStringLiteral("326"), &in.versionText);
    return in;
}

QString RemoteProgramming::keyWindowKey() const
{
    // Without a key the module runs unencrypted: its halves are zero, never "empty".
    return m_settings.Encrypt ? m_settings.Key : QString(32, QLatin1Char('0'));
}

bool RemoteProgramming::runKeyWindow()
{
    // Without the hook nothing opens and the call reports no change.
    if (!openKeyWindow)
        return false;
    // Refreshes the account part of m_settings first, so keyWindowKey reflects the account as it
    // is now.
    loadLink();
    m_keyChanged = false;
    const bool accepted = openKeyWindow(keyWindowKey());
    // A change that stopped halfway also left the module, and the database, on
    // another key: the receivers need it as much as a finished one.
    if (accepted || m_keyChanged) {
        m_accountRecordChanged = true;
        m_resetRequired = true;
        reloadRows();
    }
    return accepted || m_keyChanged;
}

bool RemoteProgramming::offerSetNow()
{
    // Consumes the request, so it can ask at most once per edit. It returns true only when a set
    // was requested and AskQuestion returns false.
    const bool requested = m_setNowRequested;
    m_setNowRequested = false;
    return requested
        && !AskQuestion(QStringLiteral("Option Set required"),
                        QStringLiteral("This option requires to be set immediately, do you wish to do so? "),
                        MessageKind::YesNo);
}

void RemoteProgramming::setPreviousInstallerCode(const QString &code)
{
    // Until a write of 006 succeeds the module still holds the code it had
    // when the window first opened its editor, however often it is edited.
    if (m_previousInstallerCode.isEmpty())
        m_previousInstallerCode = code;
}

// ---- results ------------------------------------------------------------------

void RemoteProgramming::showResult(CommResult result)
{
    // Rows are 1-based everywhere in this class. Each case shows its notice, and the version cases
    // also end the module session with a lead-out.
    switch (result) {
    case crNoReply:
    case crCancelled:
    case crRejected:
        ShowTimedError(QString::fromLatin1(CommResultMessage(result)), kNoticeLifetime);
        break;
    case crWrongVersion:
        ShowTimedError(QString::fromLatin1(CommResultMessage(result)), kNoticeLifetime);
        sendLeadOut();
        break;
    case crUpdateRequired:
        // When AskQuestion returns true the account is left unchanged and the window is asked to
        // close; otherwise the account is upgraded. A lead-out follows in both cases.
        if (AskQuestion(QStringLiteral("Update Required"),
                        QStringLiteral("Kovra is a newer version than this account. Do you wish to update this "
                                       "account now?"),
                        MessageKind::YesNo)) {
            sendLeadOut();
            m_closeRequested = true;
            break;
        }
        updateAccount();
        sendLeadOut();
        break;
    default:
        // crNoLink, crConnectFailed, crNotSent: the device link has reported them itself.
        break;
    }
}

void RemoteProgramming::updateAccount()
{
    const QString moduleGeneration = m_link.ModuleVersion;
    // The generation is the first three characters of the expected version, so an unset "0000"
    // gives "000" to compare with the module's generation.
    const QString ownGeneration = m_settings.ExpectedVersion.left(3);
    // A version never set ("0000") is a 1.0x account already: there is nothing
    // to rebuild, only the version to record.
    if (ownGeneration == QLatin1String("000") && moduleGeneration == QLatin1String("010")) {
        m_dm.SetOptionValue(m_kovraId, QStringLiteral("326"), GenerationVersion(Generation::V10));
        m_accountUpdated = true;
        reloadRows();
        return;
    }
    int newId = 0;
    // A refused upgrade has said why; the window stays on the account it has.
    if (m_dm.UpgradeAccount(m_kovraId, ownGeneration, &newId, moduleGeneration) && newId > 0) {
        m_kovraId = newId;
        if (m_claim.held())
            m_claim = RecordClaim(m_dm, ClaimKind::Account, newId);   // the claim follows the account
        m_accountUpdated = true;
        reloadRows();
    }
}

// ---- module commands ----------------------------------------------------------

void RemoteProgramming::readCurrentAddress()
{
    // The last row (385) is a run-time value outside the blocks; its own result is not reported.
    const int last = int(m_rows.size());
    // A one-row get of the last row into m_rows; its result is ignored and the caller's notice
    // stands.
    m_link.GetOptions(m_rows, QStringLiteral("Getting Current IP Address Please wait..."), true, last, last,
                      m_settings.Encrypt, m_settings.Key);
}

void RemoteProgramming::wholeTransferDone(CommResult result, const QString &finished)
{
    // Reading the rows first lets the address get and the sync flags work on what the transfer
    // stored; the second read picks up the address row.
    readRows();
    if (result == crOk) {
        readCurrentAddress();
        ShowTimedInfo(finished, kNoticeLifetime);
        for (const KovraOptionRow &o : m_rows)
            UpdateStringSyncFlags(o.OptionNumber);
    } else {
        showResult(result);
    }
    readRows();
}

std::optional<CommResult> RemoteProgramming::getOption(int row)
{
    // An out-of-range row sends nothing and returns no result.
    if (row < 1 || row > m_rows.size())
        return std::nullopt;
    ConsoleBusyScope busy;
    loadLink();
    const CommResult r = m_link.GetOptions(m_rows, QStringLiteral("Getting Option. Please wait..."), true, row, row,
                                           m_settings.Encrypt, m_settings.Key);
    if (r == crOk) {
        ShowTimedInfo(QStringLiteral("Get Option Finished successfully."), kNoticeLifetime);
        UpdateStringSyncFlags(m_rows[row - 1].OptionNumber);
    } else {
        showResult(r);
    }
    readRows();
    return r;
}

std::optional<CommResult> RemoteProgramming::setOption(int row)
{
    if (!mayWrite(row, true))
        return std::nullopt;
    // A key half goes to the key window, which writes both halves, so there is no single-row
    // result here.
    if (isKeyHalf(row)) {
        // The key window programs both halves itself.
        runKeyWindow();
        return std::nullopt;
    }
    ConsoleBusyScope busy;
    loadLink();
    return writeRow(row, m_rows[row - 1].KovraOptionValue);
}

SetValueOutcome RemoteProgramming::setOptionTo(int row, const QString &value)
{
    SetValueOutcome out;
    // A key half is never written through this path; out is returned as constructed.
    if (isKeyHalf(row) || !mayWrite(row, false))
        return out;
    ConsoleBusyScope busy;
    loadLink();
    out.result = writeRow(row, value, &out.taken);
    return out;
}

bool RemoteProgramming::mayWrite(int row, bool keyWindow)
{
    if (row < 1 || row > m_rows.size())
        return false;
    // A key half passes only when the caller is the key-window path and the hook is set.
    if (isKeyHalf(row) && (!keyWindow || !openKeyWindow))
        return false;
    const QString number = m_rows[row - 1].OptionNumber;
    if (IsReadOnlyOption(number)) {
        ShowMessageDialog(QStringLiteral("Set Kovra Option"), kReadOnly, MessageKind::OneButton, true, 0);
        return false;
    }
    const CatalogueEntry *entry = FindCatalogueEntry(number);
    // With m_askBeforeWriting on, the write goes ahead only when AskQuestion returns false.
    return !(m_askBeforeWriting
             && AskQuestion(kUpload,
                            QStringLiteral("You are about to overwrite the Kovra Option - ")
                                + (entry ? entry->OptionName : number)
                                + QStringLiteral(".\r\nWould you like to proceed?"),
                            MessageKind::YesNo));
}

CommResult RemoteProgramming::writeRow(int row, const QString &value, bool *taken)
{
    const QString number = m_rows[row - 1].OptionNumber;
    const CatalogueEntry *entry = FindCatalogueEntry(number);
    const bool installerCode = number == QLatin1String("006");
    // The module still holds the code it had before the editor changed it.
    if (installerCode && !m_previousInstallerCode.isEmpty())
        m_link.InstallerCode = m_previousInstallerCode;
    // A copy carries the new value, so the stored rows change only through the verifying get and
    // readRows.
    KovraOptionList toWrite = m_rows;
    toWrite[row - 1].KovraOptionValue = value;
    CommResult r = m_link.SetOptions(toWrite, QStringLiteral("Setting Option. Please wait..."), true, row, row,
                                     m_settings.Encrypt, m_settings.Key);
    if (r == crOk) {
        KOVRA_TRACE(QStringLiteral("Option Written"));
        if (installerCode) {
            installerCodeWritten(value);
            KOVRA_TRACE(QStringLiteral("Changing Password"));
        }
        // The verifying get reads the row back, and after readRows the module's value is the row's
        // current value.
        r = m_link.GetOptions(m_rows, QStringLiteral("Verifying The Option. Please wait..."), true, row, row,
                              m_settings.Encrypt, m_settings.Key);
    }
    readRows();
    const QString held = m_rows[row - 1].KovraOptionTempValue;
    if (taken)
        *taken = r == crOk && held == value;
    if (r == crOk && taken && !*taken) {
        ShowTimedError(QStringLiteral("The Kovra did not take %1 for option %2: it holds %3.")
                           .arg(value, DisplayNumber(number), held.isEmpty() ? QStringLiteral("nothing") : held),
                       kNoticeLifetime);
        return r;
    }
    if (r == crOk) {
        ShowTimedInfo(QStringLiteral("Set Option finished successfully."), kNoticeLifetime);
        UpdateStringSyncFlags(number);
        // A catalogue effect other than Immediate makes a reset due before close; an option that
        // is not in the catalogue never does.
        if (entry && entry->OptionEffect != QLatin1String("Immediate"))
            m_resetRequired = true;
        // Options that IsReceiverTableOption selects mark the account record as changed for the
        // caller.
        if (IsReceiverTableOption(number))
            m_accountRecordChanged = true;
    } else {
        showResult(r);
    }
    readRows();
    return r;
}

CommResult RemoteProgramming::getAll()
{
    ConsoleBusyScope busy;
    loadLink();
    // A whole-table get; wholeTransferDone refreshes the rows, the address and the string sync
    // flags.
    const CommResult r = m_link.GetAllOptions(m_rows, QStringLiteral("Getting All Options. Please wait..."), false, 0,
                                              0, m_settings.Encrypt, m_settings.Key);
    wholeTransferDone(r, QStringLiteral("Get All Options Finished Successfully."));
    return r;
}

std::optional<CommResult> RemoteProgramming::setAll()
{
    if (m_askBeforeWriting
        && AskQuestion(kUpload,
                       QStringLiteral("You are about to overwrite all of the Kovra Options.\r\nWould you like to "
                                      "proceed?"),
                       MessageKind::YesNo))
        return std::nullopt;
    ConsoleBusyScope busy;
    loadLink();
    QString written006;
    // written006 holds the stored installer code, if any, that the set-all sends to the module.
    const bool writes006 = ReadOptionValue(m_dm.accountDatabase(), m_kovraId, QStringLiteral("006"), &written006);
    CommResult r = m_link.SetAllOptions(m_rows, QStringLiteral("Setting All Options. Please wait..."), false, 0, 0,
                                        m_settings.Encrypt, m_settings.Key);
    // The blocks carry the installer code: the module now holds the stored one.
    if (r == crOk && writes006)
        installerCodeWritten(written006);
    if (r == crOk)
        r = m_link.GetAllOptions(m_rows, QStringLiteral("Verifying Options. Please wait..."), false, 0, 0,
                                 m_settings.Encrypt, m_settings.Key);
    if (r == crOk) {
        m_accountRecordChanged = true;
        // A successful write of all rows changes the account record and makes a reset due.
        m_resetRequired = true;
    }
    wholeTransferDone(r, QStringLiteral("Set All Options finished successfully."));
    return r;
}

CommResult RemoteProgramming::reset()
{
    ConsoleBusyScope busy;
    loadLink();
    // The notices below distinguish success, a cancel and the other results.
    const CommResult r = m_link.ResetModule(m_settings.Key, m_settings.Encrypt);
    if (r == crOk)
        ShowTimedInfo(QStringLiteral("Kovra Reset will be completed in 90 seconds."), kNoticeLifetime);
    else if (r == crCancelled)
        ShowTimedError(QStringLiteral("Reset Cancelled."), kNoticeLifetime);
    else
        showResult(r);
    // The module is restarting: no lead-out follows.
    m_resetRequired = false;
    // The module is restarting, so closing sends no lead-out.
    m_link.SessionOpen = false;
    return r;
}

CommResult RemoteProgramming::leadOut()
{
    // No progress window here: hold off the auto-logout until it is sent.
    ConsoleBusyScope busy;
    loadLink();
    // Ends the module session; callers through sendLeadOut ignore the result.
    return m_link.LeadInOut(m_settings.Key, m_settings.Encrypt, nullptr, false);
}

void RemoteProgramming::sendLeadOut()
{
    leadOut();   // a failure is ignored
}

// ---- imports ------------------------------------------------------------------

void RemoteProgramming::storeRowValue(const KovraOptionRow &row, const QString &value)
{
    // Writes the stored value of this row and then keeps the account record in step with it.
    QSqlDatabase db = m_dm.accountDatabase();
    RunSql(db, QStringLiteral("UPDATE tblKovraOptions SET KovraOptionValue = ? WHERE KovraOption_ID = ?"),
           {Text(value), row.KovraOption_ID});
    // The account record mirrors the rows it carries.
    const QString n = row.OptionNumber.toUpper();
    const char *column = nullptr;
    if (n == QLatin1String("003"))
        column = "KovraAccount";
    else if (n == QLatin1String("007"))
        column = "Receiver1";
    else if (n == QLatin1String("00B"))
        column = "Receiver2";
    else if (n == QLatin1String("00F"))
        column = "Receiver3";
    else if (n == QLatin1String("325"))
        column = "KovraMAC";
    // The five mirrored options update their column and stop here; only 004 and 005 go on to the
    // key.
    if (column) {
        RunSql(db, QStringLiteral("UPDATE tblKovra SET %1 = ? WHERE Kovra_ID = ?").arg(QLatin1String(column)),
               {Text(value), m_kovraId});
        return;
    }
    if (n != QLatin1String("004") && n != QLatin1String("005"))
        return;
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT KovraKey FROM tblKovra WHERE Kovra_ID = ?"), {m_kovraId});
    // A short or missing key counts as zeros, so the other half keeps its place.
    QString key = q.next() ? q.value(0).toString() : QString();
    // Pads the key to 32 characters or cuts it to 32; for example, a 20-character key becomes 20
    // characters followed by 12 zeros.
    key = key.leftJustified(32, QLatin1Char('0'), true);
    // Option 004 replaces characters 0 to 15 and 005 replaces characters 16 to 31, leaving the
    // other half as it is.
    key = n == QLatin1String("004") ? value + key.mid(16) : key.left(16) + value;
    RunSql(db, QStringLiteral("UPDATE tblKovra SET KovraKey = ? WHERE Kovra_ID = ?"), {key, m_kovraId});
}

// The module's account code when the account editor would refuse it as the
// account number (a module on factory settings holds "0000FFFFFF"): the account
// keeps its own number and the notice says why.
bool RemoteProgramming::refuseAccountCode(const KovraOptionRow &row)
{
    const QString current = row.KovraOptionTempValue;
    // Only option 003 is checked, and only when its read value is non-empty and differs from the
    // stored one; the check is against the account's generation code.
    if (row.OptionNumber != QLatin1String("003") || current.isEmpty() || current == row.KovraOptionValue
        || IsAccountCodeValid(current, GenerationCodeOfVersion(m_dm.GetAccountVersion(m_kovraId))))
        return false;
    ShowTimedError(QStringLiteral("The Kovra's account code %1 is not a valid account number; it was not imported.")
                       .arg(current),
                   kNoticeLifetime);
    return true;
}

// Returns whether the stored value changed, and stores nothing when the account code is refused.
bool RemoteProgramming::importRow(const KovraOptionRow &row)
{
    const QString current = row.KovraOptionTempValue;
    const QString value = row.KovraOptionValue;
    if (refuseAccountCode(row))
        return false;
    // A new account number is stored only when no other account already uses it.
    if (row.OptionNumber == QLatin1String("003") && !current.isEmpty() && current != value) {
        if (m_dm.AccountExists(current)) {
            ShowTimedError(clashText(current), kNoticeLifetime);
            return false;
        }
        storeRowValue(row, current);
        return true;
    }
    // A non-empty read value is always stored, but it counts as a change only when it differs.
    if (!current.isEmpty()) {
        storeRowValue(row, current);
        return current != value;
    }
    const CatalogueEntry *entry = FindCatalogueEntry(row.OptionNumber);
    // An empty module value counts only when it was really read.
    if ((entry && entry->OptionDefault.isEmpty()) && IsStringOption(row.OptionNumber) && synced(row.OptionNumber)) {
        storeRowValue(row, QString());
        return !value.isEmpty();
    }
    return false;
}

bool RemoteProgramming::importValue(int row)
{
    if (row < 1 || row > m_rows.size())
        return false;
    bool changed = false;
    {
        // One row is written inside a transaction, together with its account-record column or key
        // half.
        Transaction t(m_dm.accountDatabase());
        changed = importRow(m_rows[row - 1]);
        t.commit();
    }
    // accountsChanged is emitted only when the stored value really changed.
    if (!changed)
        ShowTimedInfo(kNothingImported, kNoticeLifetime);
    else
        emit m_dm.accountsChanged();
    reloadRows();
    return changed;
}

ImportOutcome RemoteProgramming::importAll()
{
    ImportOutcome out;
    readRows();
    // All rows are checked for a 003 clash before anything is written, so a clash refuses the
    // whole import.
    for (const KovraOptionRow &r : std::as_const(m_rows)) {
        if (r.OptionNumber == QLatin1String("003") && !r.KovraOptionTempValue.isEmpty()
            && r.KovraOptionTempValue != r.KovraOptionValue && m_dm.AccountExists(r.KovraOptionTempValue)) {
            ShowTimedError(clashText(r.KovraOptionTempValue), kNoticeLifetime);
            out.refused = true;
            return out;
        }
    }
    QSqlDatabase db = m_dm.accountDatabase();
    // Rows and account record change together, also when the run is cancelled.
    Transaction t(db);
    {
        ProgressScope progress(QStringLiteral("Importing Values. Please wait..."), true);
        const int n = int(m_rows.size());
        int shown = -1;
        for (int i = 0; i < n; ++i) {
            if (progress.cancelled()) {
                ShowTimedInfo(QStringLiteral("Importing operation cancelled."), kNoticeLifetime);
                out.cancelled = true;
                break;
            }
            const KovraOptionRow &r = m_rows[i];
            const bool isString = IsStringOption(r.OptionNumber);
            if (refuseAccountCode(r)) {
                // A refused account code keeps the account's number; the rest of the rows still
                // import.
                out.accountCodeKept = true;
            } else if (!isString || synced(r.OptionNumber)) {
                // Only what the copy really changes counts: an unread row stays as it is.
                const bool copies = !r.KovraOptionTempValue.isEmpty() || isString;
                if (copies && r.KovraOptionTempValue != r.KovraOptionValue)
                    ++out.changed;
                RunSql(db,
                       QStringLiteral("UPDATE tblKovraOptions SET KovraOptionValue = KovraOptionTempValue "
                                      "WHERE Kovra_ID = ? AND OptionNumber = ? AND (KovraOptionTempValue <> '' "
                                      "OR OptionNumber IN ('01A', '01B', '01C', '01E', '01F', '020'))"),
                       {m_kovraId, r.OptionNumber});
            }
            // The percent is computed before each row, so the loop never shows 100; with 400 rows
            // it moves by one every 4 rows.
            const int percent = qRound(100.0 * i / n);
            if (percent != shown) {
                progress.setPercent(percent);
                shown = percent;
            }
        }
    }
    if (out.changed == 0 && !out.cancelled)
        ShowTimedInfo(kNothingImported, kNoticeLifetime);
    // Runs after a cancel too, inside the same transaction, so the account record follows
    // whichever rows were copied.
    updateAccountAfterImport();
    t.commit();
    emit m_dm.accountsChanged();
    reloadRows();
    return out;
}

void RemoteProgramming::updateAccountAfterImport()
{
    QSqlDatabase db = m_dm.accountDatabase();
    QString value;
    for (const RecordColumn &c : kAfterImport) {
        // Each column is updated only when its option row has a stored value to read.
        if (ReadOptionValue(db, m_kovraId, QLatin1String(c.option), &value))
            RunSql(db,
                   QStringLiteral("UPDATE tblKovra SET %1 = :UpdateValue WHERE Kovra_ID = :KovraID")
                       .arg(QLatin1String(c.column)),
                   {Text(value), m_kovraId});
    }
    QString first;
    QString second;
    // The key is rebuilt only when both halves can be read, joined as 004 followed by 005.
    if (ReadOptionValue(db, m_kovraId, QStringLiteral("004"), &first)
        && ReadOptionValue(db, m_kovraId, QStringLiteral("005"), &second))
        RunSql(db, QStringLiteral("UPDATE tblKovra SET KovraKey = ? WHERE Kovra_ID = ?"), {first + second, m_kovraId});
}

// ---- template and print -------------------------------------------------------

bool RemoteProgramming::saveTemplate()
{
    FileDialogRequest request = TemplateFileDialog(QStringLiteral("Save Kovra Template"));
    request.confirmOverwrite = true;
    const QString file = SaveFileName(request);
    // A cancelled dialog returns an empty name, which counts as not saved and shows no notice.
    return !file.isEmpty() && saveTemplate(file);
}

bool RemoteProgramming::saveTemplate(const QString &fileName)
{
    // The template holds the account's stored option values, not the values read from the module.
    if (!SaveOptionsAsTemplate(fileName, AccountOptionValues(m_dm, m_kovraId))) {
        ShowTimedError(QStringLiteral("Cannot Save To File."), kNoticeLifetime);
        return false;
    }
    return true;
}

ReportData RemoteProgramming::report() const
{
    ReportData r;
    r.title = QStringLiteral("Kovra Options");
    r.heading = QStringLiteral("Kovra Option set for Account # ") + accountNumber();
    r.subLabel = QStringLiteral("Database : ");
    r.subValue = m_dm.CurrentDatabasePath();
    r.columns = QStringList{QStringLiteral("Option Number"), QStringLiteral("Option Name"), QStringLiteral("Value")};
    // One line per row in the window's order, with an empty name for options that are not in the
    // catalogue.
    for (const KovraOptionRow &o : m_rows) {
        const CatalogueEntry *e = FindCatalogueEntry(o.OptionNumber);
        r.rows << QStringList{DisplayNumber(o.OptionNumber), e ? e->OptionName : QString(), o.KovraOptionValue};
    }
    return r;
}

bool RemoteProgramming::print() { return PrintReport(report()); }

// ---- closing --------------------------------------------------------------------

bool RemoteProgramming::resetBeforeClose()
{
    // True only when a reset is due and AskQuestion returns false.
    return m_resetRequired
        && !AskQuestion(QStringLiteral("Kovra Reset Required"),
                        QStringLiteral("You have changed options, which require the Kovra to be reset for them to "
                                       "take effect. If you do not, you may not be able to communicate with this "
                                       "Kovra. Do you wish to reset the Kovra now?"),
                        MessageKind::YesNo);
}

void RemoteProgramming::closing()
{
    // A lead-out is sent only while a module session is open; reset has already cleared that flag.
    if (m_link.SessionOpen)
        sendLeadOut();
}

} // namespace kovra

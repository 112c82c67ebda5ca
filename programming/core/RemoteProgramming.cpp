#include "RemoteProgramming.h"

#include "MessageDialogs.h"
#include "OptionCatalogue.h"
#include "Schema.h"
#include "TdmdCommunication.h"
#include "TdmdMain.h"
#include "Trace.h"

namespace kovra {

namespace {
const QString kUpload = QStringLiteral("Kovra Options Upload");
} // namespace

RemoteProgramming::RemoteProgramming(TdmdMain &dm, TdmdCommunication &link, int kovraId)
    : m_dm(dm), m_link(link), m_kovraId(kovraId)
{
}

bool RemoteProgramming::open()
{
    if (!RunSql(m_dm.accountDatabase(), QStringLiteral("SELECT 1 FROM tblKovra WHERE Kovra_ID = ?"), {m_kovraId})
             .next())
        return false;
    m_resetRequired = false;
    // The Current Value column starts empty: nothing has been read in this use.
    RunSql(m_dm.accountDatabase(), QStringLiteral("UPDATE tblKovraOptions SET KovraOptionTempValue = '' WHERE Kovra_ID = ?"),
           {m_kovraId});
    reloadRows();
    loadLink();
    m_previousInstallerCode.clear();
    m_link.SessionOpen = false;
    m_synced.clear();
    return true;
}

void RemoteProgramming::reloadRows() { m_rows = LoadOptionList(m_dm.accountDatabase(), m_kovraId); }

void RemoteProgramming::loadLink()
{
    m_settings = LoadLinkSettings(m_dm.accountDatabase(), m_kovraId);
    ApplyLinkSettings(m_link, m_settings, m_kovraId);
}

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
    const QString n = m_rows.value(row - 1).OptionNumber;
    return n == QLatin1String("004") || n == QLatin1String("005");
}

bool RemoteProgramming::IsStringOption(const QString &optionNumber)
{
    static const QStringList strings{QStringLiteral("01A"), QStringLiteral("01B"), QStringLiteral("01C"),
                                     QStringLiteral("01E"), QStringLiteral("01F"), QStringLiteral("020")};
    return strings.contains(optionNumber.toUpper());
}

bool RemoteProgramming::inStep(int row) const
{
    if (row < 1 || row > m_rows.size())
        return false;
    const KovraOptionRow &r = m_rows[row - 1];
    return r.KovraOptionTempValue == r.KovraOptionValue
        && (!IsStringOption(r.OptionNumber) || m_synced.contains(r.OptionNumber.toUpper()));
}

void RemoteProgramming::showResult(CommResult result)
{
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
    case crUpdateRequired: {
        if (AskQuestion(QStringLiteral("Update Required"),
                        QStringLiteral("Kovra is a newer version than this account. Do you wish to update this "
                                       "account now?"),
                        MessageKind::YesNo)) {
            sendLeadOut();
            m_closeRequested = true;
            break;
        }
        int newId = 0;
        if (m_dm.UpgradeAccount(m_kovraId, m_link.ExpectedVersion.left(3), &newId, m_link.ModuleVersion)) {
            m_kovraId = newId;
            m_accountUpdated = true;
            reloadRows();
        }
        sendLeadOut();
        break;
    }
    default:
        // crNoLink and crConnectFailed: the device link has reported them itself.
        break;
    }
}

void RemoteProgramming::readCurrentAddress()
{
    // The last row (385) is a run-time value outside the blocks; its own result is not reported.
    const int last = int(m_rows.size());
    m_link.GetOptions(m_rows, QStringLiteral("Getting Current IP Address Please wait..."), true, last, last,
                      m_settings.Encrypt, m_settings.Key);
}

void RemoteProgramming::wholeTransferDone(CommResult result, const QString &finished)
{
    reloadRows();
    if (result == crOk) {
        readCurrentAddress();
        ShowTimedInfo(finished, kNoticeLifetime);
        for (const KovraOptionRow &o : m_rows)
            m_synced.insert(o.OptionNumber.toUpper());
    } else {
        showResult(result);
    }
    reloadRows();
}

std::optional<CommResult> RemoteProgramming::getOption(int row)
{
    if (row < 1 || row > m_rows.size())
        return std::nullopt;
    loadLink();
    const CommResult r = m_link.GetOptions(m_rows, QStringLiteral("Getting Option. Please wait..."), true, row, row,
                                           m_settings.Encrypt, m_settings.Key);
    if (r == crOk) {
        ShowTimedInfo(QStringLiteral("Get Option Finished successfully."), kNoticeLifetime);
        if (IsStringOption(m_rows[row - 1].OptionNumber))
            m_synced.insert(m_rows[row - 1].OptionNumber.toUpper());
    } else {
        showResult(r);
    }
    reloadRows();
    return r;
}

std::optional<CommResult> RemoteProgramming::setOption(int row)
{
    if (row < 1 || row > m_rows.size() || isKeyHalf(row))
        return std::nullopt;
    const QString number = m_rows[row - 1].OptionNumber;
    if (IsReadOnlyOption(number)) {
        ShowMessageDialog(QStringLiteral("Set Kovra Option"), QStringLiteral("This option is read-only."),
                          MessageKind::OneButton, true, 0);
        return std::nullopt;
    }
    const CatalogueEntry *entry = FindCatalogueEntry(number);
    if (m_askBeforeWriting
        && AskQuestion(kUpload,
                       QStringLiteral("You are about to overwrite the Kovra Option - ")
                           + (entry ? entry->OptionName : number)
                           + QStringLiteral(".\r\nWould you like to proceed?"),
                       MessageKind::YesNo))
        return std::nullopt;
    loadLink();
    const bool installerCode = number == QLatin1String("006");
    // The module still holds the code it had before the editor changed it.
    if (installerCode && !m_previousInstallerCode.isEmpty())
        m_link.InstallerCode = m_previousInstallerCode;
    CommResult r = m_link.SetOptions(m_rows, QStringLiteral("Setting Option. Please wait..."), true, row, row,
                                     m_settings.Encrypt, m_settings.Key);
    if (r == crOk) {
        KOVRA_TRACE(QStringLiteral("Option Written"));
        if (installerCode) {
            m_link.InstallerCode = m_rows[row - 1].KovraOptionValue;
            KOVRA_TRACE(QStringLiteral("Changing Password"));
        }
        r = m_link.GetOptions(m_rows, QStringLiteral("Verifying The Option. Please wait..."), true, row, row,
                              m_settings.Encrypt, m_settings.Key);
    }
    if (r == crOk) {
        ShowTimedInfo(QStringLiteral("Set Option finished successfully."), kNoticeLifetime);
        if (IsStringOption(number))
            m_synced.insert(number.toUpper());
        if (entry && entry->OptionEffect != QLatin1String("Immediate"))
            m_resetRequired = true;
        if (IsReceiverTableOption(number))
            m_accountRecordChanged = true;
    } else {
        showResult(r);
    }
    reloadRows();
    return r;
}

CommResult RemoteProgramming::getAll()
{
    loadLink();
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
    loadLink();
    CommResult r = m_link.SetAllOptions(m_rows, QStringLiteral("Setting All Options. Please wait..."), false, 0, 0,
                                        m_settings.Encrypt, m_settings.Key);
    if (r == crOk)
        r = m_link.GetAllOptions(m_rows, QStringLiteral("Verifying Options. Please wait..."), false, 0, 0,
                                 m_settings.Encrypt, m_settings.Key);
    if (r == crOk) {
        m_accountRecordChanged = true;
        m_resetRequired = true;
    }
    wholeTransferDone(r, QStringLiteral("Set All Options finished successfully."));
    return r;
}

CommResult RemoteProgramming::reset()
{
    loadLink();
    const CommResult r = m_link.ResetModule(m_settings.Key, m_settings.Encrypt);
    if (r == crOk)
        ShowTimedInfo(QStringLiteral("Kovra Reset will be completed in 90 seconds."), kNoticeLifetime);
    else if (r == crCancelled)
        ShowTimedError(QStringLiteral("Reset Cancelled."), kNoticeLifetime);
    else
        showResult(r);
    // The module is restarting: no lead-out follows.
    m_resetRequired = false;
    m_link.SessionOpen = false;
    return r;
}

CommResult RemoteProgramming::leadOut()
{
    loadLink();
    return m_link.LeadInOut(m_settings.Key, m_settings.Encrypt, nullptr, false);
}

void RemoteProgramming::sendLeadOut()
{
    leadOut();   // a failure is ignored
}

} // namespace kovra

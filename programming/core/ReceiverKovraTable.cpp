/*
 * Models one receiver's account table for its window. It reads the table from the receiver over
 * TCP through m_link, merges it with the database accounts whose Receiver1–3 columns hold this
 * receiver's address, and writes merged tables back. It also deletes entries on both the receiver
 * and the database, and saves or loads table files. Each network command runs under a
 * ReceiverCommandRun, whose m_busy flag makes the other public commands return at once.
 * m_readFromReceiver records whether the rows came from the receiver, and only then are Delete and
 * DeleteAll allowed. The window is told about changes through optional callbacks, which are
 * checked before each call.
 */
#include "ReceiverKovraTable.h"

#include "ConsoleBusy.h"
#include "ExchangeFiles.h"
#include "ReceiverCommands.h"
#include "LinkWait.h"
#include "MessageDialogs.h"
#include "ReceiverTableLink.h"
#include "Schema.h"
#include "TdmdMain.h"
#include "Trace.h"

#include <QSqlQuery>
#include <QTcpSocket>
#include <algorithm>

namespace kovra {

namespace {

// A slot whose account text equals this is free for SlotMerge to fill.
const QString kFree = QStringLiteral("0000000000");
// Written into a cleared slot column and its option row in place of an address.
const QString kNoReceiver = QStringLiteral("0.0.0.0");
// Index n pairs with column Receiver(n+1).
const char *const kSlotOption[3] = {"007", "00B", "00F"};
FileDialogRequest tableFileRequest(const QString &title)
{
    FileDialogRequest req;
    req.title = title;
    req.filter = QStringLiteral("Kovra Table Files (*.tbl)");
    req.defaultSuffix = QStringLiteral("tbl");
    return req;
}

} // namespace

// One receiver command from its connect step to its end: the window's busy
// flag, the search field and Done off, the auto-logout held off. However the
// command ends (a bad password raises), all of it is undone and the
// connection closed.
class ReceiverCommandRun {
public:
    // The constructor marks the window busy and reports running; the destructor undoes both in
    // reverse, after closing the socket.
    explicit ReceiverCommandRun(ReceiverKovraTable &t) : m_t(t)
    {
        m_t.m_busy = true;
        m_t.setRunning(true);
    }
    ~ReceiverCommandRun()
    {
        m_t.closeConnection();
        m_t.m_busy = false;
        m_t.setRunning(false);
    }
    // Copying is deleted so the undo in the destructor runs only once per command.
    ReceiverCommandRun(const ReceiverCommandRun &) = delete;
    ReceiverCommandRun &operator=(const ReceiverCommandRun &) = delete;

private:
    ReceiverKovraTable &m_t;
    ConsoleBusyScope m_busy;
};

ReceiverKovraTable::ReceiverKovraTable(TdmdMain &dm, const ReceiverInfo &receiver)
    : m_dm(dm), m_receiver(receiver), m_socket(std::make_unique<QTcpSocket>()),
      m_link(m_socket.get(), receiver.password)
{
    // Socket state changes reach the window only when it has set connectionChanged.
    QObject::connect(m_socket.get(), &QAbstractSocket::connected, [this] {
        if (connectionChanged)
            connectionChanged(true);
    });
    QObject::connect(m_socket.get(), &QAbstractSocket::disconnected, [this] {
        if (connectionChanged)
            connectionChanged(false);
    });
}

ReceiverKovraTable::~ReceiverKovraTable()
{
    // The signal connections are removed first, so the disconnected signal that abort() can raise
    // never calls a lambda holding this during destruction.
    m_socket->disconnect();
    m_socket->abort();
}

void ReceiverKovraTable::setTimeoutDivisor(int divisor) { m_link.setTimeoutDivisor(divisor); }

QString ReceiverKovraTable::claim()
{
    // When the claim is already held, nothing more is done and the result is empty.
    if (m_claim.held())
        return QString();
    const int id = ReceiverIdOf(m_dm, m_receiver.address);
    // A receiver missing from tblReceiver gets no claim and no refusal.
    if (id <= 0)
        return QString();
    return m_claim.take(m_dm, ClaimKind::Receiver, id);
}

void ReceiverKovraTable::open()
{
    // Each opening starts with m_deleteAll cleared and logs the view.
    m_deleteAll = false;
    m_dm.WriteLogEvent(115, m_receiver.address);
}

QList<ReceiverTableEntry> ReceiverKovraTable::DatabaseList(bool forSet) const
{
    QList<ReceiverTableEntry> list;
    // COLLATE BINARY keeps the address match exact, as in ReceiverEditor's move of accounts.
    QSqlQuery q = RunSql(m_dm.accountDatabase(),
                         QStringLiteral("SELECT Kovra_ID, KovraAccount, KovraIP, KovraKey, KovraMAC FROM tblKovra "
                                        "WHERE Receiver1 = ? COLLATE BINARY OR Receiver2 = ? COLLATE BINARY "
                                        "OR Receiver3 = ? COLLATE BINARY ORDER BY Kovra_ID"),
                         {Text(m_receiver.address), Text(m_receiver.address), Text(m_receiver.address)});
    while (q.next()) {
        ReceiverTableEntry r;
        r.Kovra_ID = q.value(0).toInt();
        r.KovraAccount = q.value(1).toString();
        r.KovraIP = q.value(2).toString();
        r.KovraKey = q.value(3).toString();
        r.KovraMAC = q.value(4).toString();
        r.Local = true;
        r.Full = true;
        list.append(r);
    }
    // forSet skips the version lookup. Otherwise a version text of "0102" becomes 0x0102, and text
    // that is not hex becomes 0.
    if (!forSet) {
        for (ReceiverTableEntry &r : list)
            r.Software = quint16(m_dm.GetAccountVersion(r.Kovra_ID).toUInt(nullptr, 16));
    }
    return list;
}

// Example: remote [A, B] and local [B, C] give [A (not local), B (local, with the database id and
// key), C (local)]. Each local row is used at most once, because a match is removed, and unmatched
// local rows go last.
QList<ReceiverTableEntry> ReceiverKovraTable::Merge(const QList<ReceiverTableEntry> &remote,
                                                    QList<ReceiverTableEntry> local)
{
    QList<ReceiverTableEntry> all = remote;
    for (ReceiverTableEntry &row : all) {
        row.Local = false;
        for (int i = 0; i < local.size(); ++i) {
            if (local.at(i).KovraAccount == row.KovraAccount) {
                row.Local = true;
                row.Kovra_ID = local.at(i).Kovra_ID;
                row.KovraKey = local.at(i).KovraKey;
                local.removeAt(i);
                break;
            }
        }
    }
    all.append(local);
    return all;
}

QList<ReceiverTableEntry> ReceiverKovraTable::SlotMerge(const QList<ReceiverTableEntry> &slotTable,
                                                        QList<ReceiverTableEntry> local, QStringList *notPlaced)
{
    // Merging with an empty list copies every slot with Local false, free slots included, so slot
    // positions are kept.
    QList<ReceiverTableEntry> all = Merge(slotTable, QList<ReceiverTableEntry>());
    for (ReceiverTableEntry &slot : all) {
        for (int i = 0; i < local.size(); ++i) {
            if (local.at(i).KovraAccount == slot.KovraAccount) {
                // The database key replaces the receiver's; address, MAC and status stay.
                slot.Local = true;
                slot.Kovra_ID = local.at(i).Kovra_ID;
                slot.KovraKey = local.at(i).KovraKey;
                local.removeAt(i);
                break;
            }
        }
    }
    for (const ReceiverTableEntry &db : local) {
        // Only the first slot whose account is kFree is looked at. Filling it changes its account,
        // so the next database row finds the next free slot.
        auto free = std::find_if(all.begin(), all.end(), [](const ReceiverTableEntry &s) {
            return s.KovraAccount == kFree;
        });
        // No free slot, or a first free slot marked Full, puts the account in notPlaced, when a
        // list is given.
        if (free == all.end() || free->Full) {
            if (notPlaced)
                notPlaced->append(db.KovraAccount);
            continue;
        }
        free->Local = true;
        free->KovraAccount = db.KovraAccount;
        free->KovraIP = db.KovraIP;
        free->KovraKey = db.KovraKey;
        free->KovraMAC = db.KovraMAC;
        free->Kovra_ID = db.Kovra_ID;
        free->Full = true;
    }
    return all;
}

void ReceiverKovraTable::setRunning(bool running)
{
    if (commandRunning)
        commandRunning(running);
}

bool ReceiverKovraTable::connectStep()
{
    ProgressScope progress(QStringLiteral("Connecting to IP Receiver"), false);
    WaitCursorScope cursor;
    // A connection left from a command still running is not taken over.
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        return false;
    if (!ConnectReceiverSocket(m_socket.get(), m_receiver.address, m_receiver.port, m_connectTimeoutMs)) {
        ShowTimedError(QStringLiteral("Cannot connect to the specified IP Address."), kNoticeLifetime);
        return false;
    }
    return true;
}

void ReceiverKovraTable::closeConnection()
{
    m_socket->disconnectFromHost();
    // abort() after disconnectFromHost drops the connection at once instead of waiting for pending
    // data.
    m_socket->abort();
}

void ReceiverKovraTable::sortRows()
{
    // A stable sort keeps rows that differ only in case in their merge order.
    std::stable_sort(m_all.begin(), m_all.end(), [](const ReceiverTableEntry &a, const ReceiverTableEntry &b) {
        return a.KovraAccount.compare(b.KovraAccount, Qt::CaseInsensitive) < 0;
    });
}

void ReceiverKovraTable::traceStage(const QString &stage, const QByteArray &image) const
{
    if (!TraceEnabled())
        return;
    // The sequence is read only when the image holds at least one whole entry; otherwise 0 is
    // traced.
    const qint64 sequence = image.size() >= ReceiverEntrySize ? ReceiverEntryFromBytes(image.left(52)).Sequence : 0;
    AddTraceLine(stage + QLatin1Char(' ') + QString::number(sequence));
    QString dump = QStringLiteral("DEBUGTABLE : ");
    const QByteArray shown = image.left(208);
    for (int i = 0; i < shown.size(); ++i) {
        // The 16 key bytes of each entry (offset 9) are the module's key.
        const int at = i % ReceiverEntrySize;
        if (at == 9)
            dump += QLatin1Char('[') + TraceMask + QLatin1Char(']');
        if (at >= 9 && at < 25)
            continue;
        dump += QStringLiteral("[%1]").arg(quint8(shown.at(i)), 2, 16, QLatin1Char('0')).toUpper();
    }
    AddTraceLine(dump);
}

bool ReceiverKovraTable::GetAndMerge()
{
    // Returns false at once while another command holds the window.
    if (m_busy)
        return false;
    bool ok = false;
    {
        // Every return inside this block destroys run, which closes the socket and clears the busy
        // state.
        ReceiverCommandRun run(*this);
        if (!connectStep())
            return false;
        // The old rows go at once: nothing stale is shown or acted on while the read runs.
        m_all.clear();
        m_readFromReceiver = false;
        if (rowsChanged)
            rowsChanged();
        QByteArray image;
        try {
            // A bad password raises ReceiverPasswordError instead of returning false.
            ok = m_link.GetReceiverTable(image);
        } catch (const ReceiverPasswordError &e) {
            ShowTimedError(QString::fromUtf8(e.what()), kNoticeLifetime);
            return false;
        }
        if (ok) {
            QList<ReceiverTableEntry> remote;
            // Only Full entries are shown, unlike SlotMerge, which keeps the free slots.
            for (const ReceiverTableEntry &r : TableFromBuffer(image))
                if (r.Full)
                    remote.append(r);
            m_all = Merge(remote, DatabaseList(false));
            m_readFromReceiver = true;
            m_addEnabled = m_deleteEnabled = true;
            updateSetEnabled();
        } else {
            ShowTimedError(QStringLiteral("Getting the Receiver Kovra Table has failed. Please verify the "
                                          "Receiver Password."),
                           kNoticeLifetime);
        }
    }
    // Runs after run is gone. After a failure m_all is empty, so sorting changes nothing.
    sortRows();
    return ok;
}

bool ReceiverKovraTable::SetIPTable()
{
    if (m_busy)
        return false;
    if (AskQuestion(QStringLiteral("Receiver Kovra Table Upload"),
                    QStringLiteral("You are about to overwrite the ") + m_receiver.typeName
                        + QStringLiteral(" Kovra Table.") + QLatin1Char('\n')
                        + QStringLiteral("Would you like to proceed?"),
                    MessageKind::YesNo))
        return false;
    // The list is cleared so that only this run's unplaced accounts are reported.
    m_notPlaced.clear();
    QList<ReceiverTableEntry> all2;
    // run lives inside the try, so a raised password error destroys it, closing the socket and
    // ending the busy state, before the catch shows the notice.
    try {
        // Read and write run as one command: the window stays locked and the
        // auto-logout held off from the first connect to the end of the write.
        ReceiverCommandRun run(*this);
        // Read again: the write goes over what the receiver holds now, not what is shown.
        if (!connectStep())
            return false;
        KOVRA_TRACE(QStringLiteral("Getting Receiver Table"));
        m_image2.clear();
        if (!m_link.GetReceiverTable(m_image2)) {
            ShowTimedError(QStringLiteral("Getting the Receiver Kovra Table has failed. Please verify the "
                                          "Receiver Password."),
                           kNoticeLifetime);
            return false;
        }
        traceStage(QStringLiteral("Before Convert From"), m_image2);
        const QList<ReceiverTableEntry> remote2 = TableFromBuffer(m_image2);
        traceStage(QStringLiteral("After Convert From"), m_image2);
        KOVRA_TRACE(QStringLiteral("query executing"));
        // forSet is true, so the versions are not fetched, since the write does not use them.
        all2 = SlotMerge(remote2, DatabaseList(true), &m_notPlaced);
        traceStage(QStringLiteral("After Merge"), m_image2);
        m_addEnabled = m_deleteEnabled = true;
        // connectStep refuses a socket that is already connected, so the read's connection must be
        // closed before the write connects.
        closeConnection();

        if (!connectStep())
            return false;
        // The receiver needs a moment between the read and the write.
        LinkWait([] { return false; }).run(m_pauseMs, [] { return false; });
        traceStage(QStringLiteral("After Get"), m_image2);
        traceStage(QStringLiteral("Before Convert To"), m_image2);
        // The image just read is passed together with the merged rows.
        m_image2 = BufferFromTable(all2, m_image2);
        traceStage(QStringLiteral("After Convert To"), m_image2);
        // ReceiverTableEntries is passed as the entry count.
        if (!m_link.SetReceiverTable(m_image2, ReceiverTableEntries)) {
            ShowTimedError(QStringLiteral("Setting the Receiver Kovra Table has failed. Please verify the Receiver "
                                          "Password."),
                           kNoticeLifetime);
            return false;
        }
    } catch (const ReceiverPasswordError &e) {
        ShowTimedError(QString::fromUtf8(e.what()), kNoticeLifetime);
        return false;
    }
    ShowTimedInfo(QStringLiteral("Setting the Receiver Kovra Table finished successfully."), kNoticeLifetime);
    m_dm.WriteLogEvent(122, m_receiver.address);
    // The error comes after the success notice, so the last thing shown names the accounts that
    // were left out.
    if (!m_notPlaced.isEmpty()) {
        // Written without them: say so rather than let the success notice hide it.
        ShowError(QStringLiteral("The Receiver Kovra Table has no free entry for these accounts; they were not "
                                 "written to the receiver: ")
                  + m_notPlaced.join(QStringLiteral(", ")));
    }
    return true;
}

bool ReceiverKovraTable::Delete(int row)
{
    // A loaded file's rows are not the receiver's entries: deleting them would
    // act on the live receiver and the database for a table never read from it.
    if (m_busy || !m_readFromReceiver || m_all.isEmpty() || row < 0 || row >= m_all.size())
        return false;
    const ReceiverTableEntry &entry = m_all.at(row);
    // Present entries are refused here. DeleteAll goes through deleteRow directly, so it removes
    // them too.
    if (entry.Present) {
        ShowTimedInfo(QStringLiteral("You cannot delete an active (present) Account."), 3000);
        return false;
    }
    if (AskQuestion(QStringLiteral("Confirmation"), QStringLiteral("Do you want to delete this entry?"),
                    MessageKind::YesNo))
        return false;
    // The command state lasts until the row's database changes and the connection close are done.
    ReceiverCommandRun run(*this);
    return deleteRow(row);
}

bool ReceiverKovraTable::deleteRow(int row)
{
    // Taken by value, so the account stays valid while m_all changes.
    const ReceiverTableEntry entry = m_all.at(row);
    if (!connectStep())
        return false;
    bool ok = false;
    try {
        ok = m_link.DeleteTableEntry(entry.KovraAccount);
    } catch (const ReceiverPasswordError &e) {
        // The connection is closed here as well as by any enclosing ReceiverCommandRun, so the
        // next row's connectStep finds it closed.
        closeConnection();
        ShowTimedError(QString::fromUtf8(e.what()), kNoticeLifetime);
        return false;
    }
    if (!ok) {
        ShowTimedError(QStringLiteral("Could not delete Kovra entry from Receiver"), kNoticeLifetime);
        closeConnection();
        return false;
    }
    {
        WaitCursorScope cursor;
        QSqlDatabase db = m_dm.accountDatabase();
        Transaction tx(db);
        // Only the first tblKovra row with this account is updated.
        QSqlQuery q = RunSql(db,
                             QStringLiteral("SELECT Kovra_ID, Receiver1, Receiver2, Receiver3 FROM tblKovra "
                                            "WHERE KovraAccount = ?"),
                             {Text(entry.KovraAccount)});
        if (q.next()) {
            const int id = q.value(0).toInt();
            for (int n = 0; n < 3; ++n) {
                // Only the slots that hold this receiver's address are cleared, together with
                // their option rows. Slots pointing at other receivers stay.
                if (q.value(1 + n).toString() != m_receiver.address)
                    continue;
                RunSql(db, QStringLiteral("UPDATE tblKovra SET Receiver%1 = ? WHERE Kovra_ID = ?").arg(n + 1),
                       {kNoReceiver, id});
                RunSql(db,
                       QStringLiteral("UPDATE tblKovraOptions SET KovraOptionValue = ? WHERE Kovra_ID = ? AND "
                                      "OptionNumber = ?"),
                       {kNoReceiver, id, QLatin1String(kSlotOption[n])});
            }
        }
        tx.commit();
        m_dm.WriteLogEvent(121, m_receiver.address, entry.KovraAccount);
    }
    // Emitted even when no database row matched, because the receiver entry is already gone.
    Q_EMIT m_dm.accountsChanged();
    m_all.removeAt(row);
    updateSetEnabled();
    // Closed after every row, so DeleteAll's next deleteRow can connect again.
    closeConnection();
    m_deleteAll = false;
    if (rowsChanged)
        rowsChanged();
    return true;
}

void ReceiverKovraTable::DeleteAll()
{
    if (m_busy || !m_readFromReceiver)
        return;
    if (AskQuestion(QStringLiteral("Delete all!"),
                    QStringLiteral("Are you sure? This will CLEAR the IP table including active accounts!"),
                    MessageKind::YesNo))
        return;
    ReceiverCommandRun run(*this);
    // Present entries too, without asking again for each.
    while (!m_all.isEmpty()) {
        // deleteRow clears m_deleteAll after each success, so it is set again before every row.
        m_deleteAll = true;
        if (!deleteRow(0)) {
            m_deleteAll = false;
            return;   // the entry stays: going on would repeat the same failure
        }
    }
}

bool ReceiverKovraTable::AddAllowed()
{
    if (m_busy)
        return false;
    // The limit is the receiver's entry count, ReceiverTableEntries.
    if (m_all.size() >= ReceiverTableEntries) {
        ShowTimedError(QStringLiteral("The Receiver has already maximum number of Kovra's assigned"), 3000);
        return false;
    }
    return true;
}

void ReceiverKovraTable::AppendRow(const ReceiverTableEntry &row)
{
    m_all.append(row);
    // Set availability is re-evaluated only for rows read from the receiver.
    if (m_readFromReceiver)
        updateSetEnabled();
}

bool ReceiverKovraTable::SaveTable()
{
    if (m_busy)
        return false;
    if (m_all.isEmpty()) {
        ShowTimedError(QStringLiteral("There are no Kovra entries to save."), kNoticeLifetime);
        return false;
    }
    FileDialogRequest req = tableFileRequest(QStringLiteral("Save Kovra Table"));
    req.confirmOverwrite = true;
    const QString file = SaveFileName(req);
    // A cancelled dialog gives an empty name and nothing is written.
    if (file.isEmpty())
        return false;
    return SaveReceiverTableFile(file, m_all);
}

bool ReceiverKovraTable::LoadTable()
{
    if (m_busy)
        return false;
    FileDialogRequest req = tableFileRequest(QStringLiteral("Load Kovra Table"));
    req.mustExist = true;
    const QString file = OpenFileName(req);
    if (file.isEmpty())
        return false;
    // Only the display changes: Set IP Table keeps its state (it writes the
    // database merge, never these rows), and Delete no longer applies.
    m_all.clear();
    // Clearing this makes Delete and DeleteAll refuse the loaded rows.
    m_readFromReceiver = false;
    QList<ReceiverTableEntry> loaded;
    if (!LoadReceiverTableFile(file, loaded)) {
        // A failed load leaves the table empty rather than partly filled.
        m_all.clear();
        return false;
    }
    m_all = loaded;
    return true;
}

int ReceiverKovraTable::FindAccount(const QString &prefix) const
{
    // The first case-insensitive prefix match wins. An empty prefix matches row 0 when there are
    // rows; with no match the result is -1.
    for (int i = 0; i < m_all.size(); ++i)
        if (m_all.at(i).KovraAccount.startsWith(prefix, Qt::CaseInsensitive))
            return i;
    return -1;
}

QString ReceiverKovraTable::SoftwareText(quint16 software)
{
    // 0x0102 gives "01.02", and 0xA5 gives "00.A5".
    const QString hex = QStringLiteral("%1").arg(software, 4, 16, QLatin1Char('0')).toUpper();
    return hex.left(2) + QLatin1Char('.') + hex.mid(2);
}

QString ReceiverKovraTable::SupervisedText(qint64 supervised)
{
    // Only the lowest bit counts. "No " is padded to the width of "Yes".
    return (supervised & 1) ? QStringLiteral("Yes") : QStringLiteral("No ");
}

QString ReceiverKovraTable::EntryLabel(int row, int count)
{
    // A count of 0 gives "No Entries" whatever the row is. Row 0 of 1 gives "Entry 1 of 1 entry.",
    // and row 1 of 3 gives "Entry 2 of 3 entries."
    if (count == 0)
        return QStringLiteral("No Entries");
    if (row < 0)
        return QStringLiteral("New Record");
    return QStringLiteral("Entry %1 of %2 %3").arg(row + 1).arg(count).arg(count == 1 ? QStringLiteral("entry.")
                                                                                       : QStringLiteral("entries."));
}

} // namespace kovra

// Receiver editor, receiver table window, receiver update and account assignment
// rules, against the database and the simulated receiver.
#include "InstallationFolder.h"
#include "ReceiverEditor.h"
#include "ReceiverKovraTable.h"
#include "ReceiverSimulator.h"
#include "ReceiverUpdate.h"
#include "ConsoleBusy.h"
#include "ExchangeFiles.h"
#include "ScriptedDialogs.h"
#include "SelectKovra.h"
#include "TraceCapture.h"

#include <QSqlQuery>
#include <QtTest>

using namespace kovra;

namespace {

// Every simulated receiver in these tests binds here, on a port the system picks.
const QString kRx = QStringLiteral("127.0.0.1");

// Writes a receiver row straight into the account database with a fixed name, type 1 and
// description, and returns the new Receiver_ID. Tests that never connect can keep the default port
// and password.
int addReceiver(InstallationFolder &home, const QString &ip, quint16 port = 3064, const QString &password = "B7D2")
{
    QSqlQuery q = RunSql(home.db().accountDatabase(),
                         "INSERT INTO tblReceiver (ReceiverIP, ReceiverName, ReceiverType, ReceiverDescription, "
                         "ReceiverPassword, ReceiverPort) VALUES (?, 'Rx', 1, 'd', ?, ?)",
                         {ip, password, port});
    // The returned id is what ReceiverEditor in Edit mode takes.
    return q.lastInsertId().toInt();
}

// Gives account id a receiver in slot 1, 2 or 3. It sets the ReceiverN and ReceiverNPort columns
// and the matching option, so the columns and options agree as the code under test expects. The
// slot must be 1 to 3 because it indexes opt.
void assign(InstallationFolder &home, int id, int slot, const QString &ip, quint16 port = 3064)
{
    // Option codes for slots 1, 2 and 3 in that order. editorAddressChangeMovesAccounts checks
    // that these, and only these, follow an address change.
    const char *opt[3] = {"007", "00B", "00F"};
    RunSql(home.db().accountDatabase(),
           QStringLiteral("UPDATE tblKovra SET Receiver%1 = ?, Receiver%1Port = ? WHERE Kovra_ID = ?").arg(slot),
           {ip, QString::number(port), id});
    // The option holds only the address; the port goes only to the column.
    home.db().SetOptionValue(id, opt[slot - 1], ip);
}

// Builds one table entry in wire form with a fixed address, key, MAC and count. Only the account,
// the present flag and the sequence vary, so tests can compare bytes and tell which fields the
// program kept from the receiver.
QByteArray entry(const QString &account, bool present = false, quint32 sequence = 0)
{
    ReceiverTableEntry e;
    e.KovraAccount = account;
    e.KovraIP = "127.0.0.50";
    e.KovraKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    e.KovraMAC = "02C0DE0000AA";
    e.Full = true;
    e.Present = present;
    e.Sequence = sequence;
    e.Count = 3;
    return ReceiverEntryBytes(e);
}

// Returns the account of each row in order, for one-line list comparisons.
QStringList accounts(const QList<ReceiverTableEntry> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << r.KovraAccount;
    return out;
}

// Each test gets a fresh installation, a listening simulator, a matching receiver row and an
// opened table window.
struct TableFixture {
    ScriptedDialogs dialogs;
    InstallationFolder home;
    ReceiverSimulator sim;
    std::unique_ptr<ReceiverKovraTable> table;
    TableFixture()
    {
        // qFatal is used because QVERIFY cannot report from a constructor.
        if (!sim.listen(QHostAddress(kRx)))
            qFatal("no simulator");
        addReceiver(home, kRx, sim.port());
        // The window is built with the simulator's port and the same password that addReceiver
        // stored.
        table = std::make_unique<ReceiverKovraTable>(
            home.db(), ReceiverInfo{kRx, "Rx", "Brenta", sim.port(), "B7D2"});
        table->setTimeoutDivisor(40);
        table->setPauseMs(10);
        table->open();
    }
};

} // namespace

class TestReceivers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void editorAddsWithDefaultsAndRefusesDuplicates();
    void editorAddressChangeMovesAccounts();
    void editorPasswordAndTypeRules();
    void getAndMergeMarksLocalAndAppendsDatabaseOnly();
    void setIpTableMergesIntoSlotsKeepingReceiverFields();
    void setIpTableNamesAccountsWithoutSlot();
    void tableTraceHidesTheKeys();
    void deleteEntryClearsTheAssignedSlotOnly();
    void presentEntryRefusedSinglyButDeletedByDeleteAll();
    void deleteAllStopsAtFirstFailure();
    void addRefusedWhenTableFull();
    void connectFailureShowsNotice();
    void badReceiverPasswordIsANoticeNotACrash();
    void loadedFileIsNeverWritten();
    void loadedFileRowsAreNotDeletedAtTheReceiver_data();
    void loadedFileRowsAreNotDeletedAtTheReceiver();
    void receiverCommandsHoldTheBusyFlag_data();
    void receiverCommandsHoldTheBusyFlag();
    void searchAndGridTexts();
    void selectKovraAssignsSlotsAndAppendsRow();
    void receiverUpdateRunsEachReceiver();
    void receiverUpdateCancelSkipsTheRest();
    void receiverUpdateFullTableNotWritten();
};

void TestReceivers::editorAddsWithDefaultsAndRefusesDuplicates()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    // In Add mode the table button stays hidden even when the role argument is true.
    ReceiverEditor add(home.db(), ReceiverEditor::Add);
    ReceiverInput in;
    QVERIFY(add.load(in));
    QVERIFY(!add.tableButtonVisible(true));
    in.address[0] = 300;   // clamped
    in.address[1] = 0;
    in.address[2] = 0;
    in.address[3] = 5;
    // An empty name and description are saved as "No Name" and "No Description".
    in.name.clear();
    in.description.clear();
    // "b7" is stored upper-cased and padded on the right as B700.
    in.password = "b7";
    // A port above the 16-bit range is stored as 65535.
    in.port = 70000;
    const ReceiverSaveOutcome out = add.save(in);
    QVERIFY(out.saved);
    // The returned address already shows the clamp: 300 becomes 255.
    QCOMPARE(out.address, QString("255.0.0.5"));
    QSqlQuery q = RunSql(home.db().accountDatabase(),
                         "SELECT ReceiverName, ReceiverDescription, ReceiverPassword, ReceiverPort, ReceiverType "
                         "FROM tblReceiver WHERE Receiver_ID = ?",
                         {out.receiverId});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("No Name"));
    QCOMPARE(q.value(1).toString(), QString("No Description"));
    QCOMPARE(q.value(2).toString(), QString("B700"));
    QCOMPARE(q.value(3).toInt(), 65535);
    QCOMPARE(q.value(4).toInt(), 1);

    // The same address again: refused, shown every time, nothing written.
    ReceiverEditor second(home.db(), ReceiverEditor::Add);
    // Two attempts with one editor, so the notice must appear on each refusal and not only the
    // first.
    for (int i = 0; i < 2; ++i)
        QVERIFY(!second.save(in).saved);
    QCOMPARE(dialogs.texts().count(" Receiver IP Address 255.0.0.5 has already exists. Please provide another IP Address."), 2);
    // The refusal notice closes itself after 4000 ms.
    QCOMPARE(dialogs.shown().last().lifetimeMs, 4000);
    // Only the first save wrote a row.
    QCOMPARE(home.rowCount("tblReceiver"), 1);

    // Editing without changing the address is not a duplicate of itself.
    ReceiverEditor edit(home.db(), ReceiverEditor::Edit, out.receiverId);
    ReceiverInput e;
    QVERIFY(edit.load(e));
    QVERIFY(edit.tableButtonVisible(true));
    QVERIFY(!edit.tableButtonVisible(false));   // the User role
    // Index 1 is the second entry of TypeNames().
    e.typeIndex = 1;
    QVERIFY(edit.save(e).saved);
    ReceiverInput again;
    QVERIFY(ReceiverEditor(home.db(), ReceiverEditor::Edit, out.receiverId).load(again));
    QCOMPARE(again.typeIndex, 1);   // "KV5 Server V1" reopens selected
    // Both the add and the edit must have written a log event to the user database.
    QSqlQuery log = RunSql(home.db().userDatabase(), "SELECT Event FROM tblLog ORDER BY Event_ID");
    QStringList events;
    while (log.next())
        events << log.value(0).toString();
    QVERIFY(events.contains("IP Receiver Added"));
    QVERIFY(events.contains("IP Receiver Edited"));
}

void TestReceivers::editorAddressChangeMovesAccounts()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int rx = addReceiver(home, "127.0.0.5");
    const int a = home.addAccount("0000000001");
    const int b = home.addAccount("0000000002");
    assign(home, a, 1, "127.0.0.5");
    assign(home, b, 3, "127.0.0.5");
    // Slot 2 of account b names another receiver, and that slot must stay untouched.
    assign(home, b, 2, "127.0.0.7");
    // These two options hold the old address too, but they must not change.
    home.db().SetOptionValue(a, "001", "127.0.0.5");   // the module's own address: not a receiver option
    home.db().SetOptionValue(a, "008", "127.0.0.5");   // a gateway: not a receiver option

    ReceiverEditor edit(home.db(), ReceiverEditor::Edit, rx);
    ReceiverInput in;
    QVERIFY(edit.load(in));
    in.address[3] = 6;
    const ReceiverSaveOutcome out = edit.save(in);
    QVERIFY(out.saved);
    // Options 007 (slot 1 of a) and 00F (slot 3 of b) held the old address and now hold the new
    // one. 00B held a different address and keeps it.
    QCOMPARE(home.optionValue(a, "007"), QString("127.0.0.6"));
    QCOMPARE(home.optionValue(b, "00F"), QString("127.0.0.6"));
    QCOMPARE(home.optionValue(b, "00B"), QString("127.0.0.7"));
    QCOMPARE(home.optionValue(a, "001"), QString("127.0.0.5"));
    QCOMPARE(home.optionValue(a, "008"), QString("127.0.0.5"));
    // The account columns follow too, or the receiver would lose its accounts.
    QCOMPARE(home.accountField(a, "Receiver1"), QString("127.0.0.6"));
    QCOMPARE(home.accountField(b, "Receiver3"), QString("127.0.0.6"));
    QCOMPARE(home.accountField(b, "Receiver2"), QString("127.0.0.7"));
}

void TestReceivers::editorPasswordAndTypeRules()
{
    // Short input is upper-cased and padded on the right with zeros to four digits, so an empty
    // string gives 0000.
    QCOMPARE(ReceiverEditor::PasswordText("a"), QString("A000"));
    QCOMPARE(ReceiverEditor::PasswordText(""), QString("0000"));
    // Input allows up to four hex digits in either case. A non-hex digit or a fifth digit is
    // refused.
    QVERIFY(ReceiverEditor::IsPasswordInput("b7D2"));
    QVERIFY(!ReceiverEditor::IsPasswordInput("B7G2"));
    QVERIFY(!ReceiverEditor::IsPasswordInput("B7D20"));
    QCOMPARE(ReceiverEditor::TypeNames(), QStringList({"Brenta", "KV5 Server V1"}));
}

void TestReceivers::getAndMergeMarksLocalAndAppendsDatabaseOnly()
{
    TableFixture f;
    const int local = f.home.addAccount("0000000002");
    const int dbOnly = f.home.addAccount("0000000001");
    // local is also on the receiver (entry 11), while dbOnly exists only in the database.
    assign(f.home, local, 1, kRx);
    assign(f.home, dbOnly, 2, kRx);
    // Entries sit in slots 10 and 11, so the merged order cannot come from slot positions.
    f.sim.setEntry(10, entry("0000000003"));
    f.sim.setEntry(11, entry("0000000002"));
    // Add stays disabled until the first read.
    QVERIFY(!f.table->addEnabled());
    QVERIFY(f.table->GetAndMerge());
    // Rows are sorted by account, whether they come from the receiver or the database.
    QCOMPARE(accounts(f.table->rows()), QStringList({"0000000001", "0000000002", "0000000003"}));   // sorted
    const ReceiverTableEntry &dbRow = f.table->rows().at(0);
    // Local marks accounts the database assigns to this receiver. That covers both the
    // database-only row and the row on both sides, while 0000000003 is receiver-only.
    QVERIFY(dbRow.Local);
    QCOMPARE(dbRow.Kovra_ID, dbOnly);
    QCOMPARE(dbRow.Software, quint16(0x0140));   // option 326 "0140" read as hexadecimal
    const ReceiverTableEntry &both = f.table->rows().at(1);
    QVERIFY(both.Local);
    // For an account on both sides, the key comes from the database while the module address stays
    // the receiver's.
    QCOMPARE(both.KovraKey, f.home.accountField(local, "KovraKey"));
    QCOMPARE(both.KovraIP, QString("127.0.0.50"));   // the receiver's
    QVERIFY(!f.table->rows().at(2).Local);
    QVERIFY(f.table->addEnabled() && f.table->deleteEnabled() && f.table->setEnabled());
    // The command socket is closed again after the read.
    QCOMPARE(f.table->CmdPort1()->state(), QAbstractSocket::UnconnectedState);
}

void TestReceivers::setIpTableMergesIntoSlotsKeepingReceiverFields()
{
    TableFixture f;
    const int known = f.home.addAccount("0000000002");
    const int fresh = f.home.addAccount("00000001");   // 8 digits go out as 10
    assign(f.home, known, 1, kRx);
    assign(f.home, fresh, 1, kRx);
    // Slot 0 holds a present account with sequence 10 that the database does not assign. Slot 1
    // holds an assigned account with sequence 12.
    f.sim.setEntry(0, entry("0000000009", true, 10));
    f.sim.setEntry(1, entry("0000000002", false, 12));
    // Queues the yes answer for the overwrite question, which is the first dialog shown.
    f.dialogs.answerYes();
    QVERIFY(f.table->SetIPTable());
    QCOMPARE(f.dialogs.shown().first().caption, QString("Receiver Kovra Table Upload"));
    QCOMPARE(f.dialogs.shown().first().text,
             QString("You are about to overwrite the Brenta Kovra Table.\nWould you like to proceed?"));
    QVERIFY(f.dialogs.texts().contains("Setting the Receiver Kovra Table finished successfully."));

    const ReceiverTableEntry e0 = ReceiverEntryFromBytes(f.sim.entry(0));
    // An entry the database does not assign is left byte for byte, present flag included.
    QCOMPARE(f.sim.entry(0), entry("0000000009", true, 10));   // untouched, status as the receiver had it
    const ReceiverTableEntry e1 = ReceiverEntryFromBytes(f.sim.entry(1));
    // For an assigned account, only the key is taken from the database. Address, MAC, sequence and
    // count stay as the receiver had them.
    QCOMPARE(e1.KovraKey, f.home.accountField(known, "KovraKey"));   // the database key
    QCOMPARE(e1.KovraIP, QString("127.0.0.50"));                     // the receiver's address
    QCOMPARE(e1.KovraMAC, QString("02C0DE0000AA"));
    QCOMPARE(e1.Sequence, 12);
    QCOMPARE(e1.Count, 3);
    // A new account goes into the first free slot, here slot 2, written as ten digits.
    const ReceiverTableEntry e2 = ReceiverEntryFromBytes(f.sim.entry(2));   // first free slot
    QCOMPARE(e2.KovraAccount, QString("0000000001"));
    QVERIFY(e2.Full);
    QCOMPARE(e0.Sequence, 10);
    // The newest log row must describe the set.
    QSqlQuery log = RunSql(f.home.db().userDatabase(), "SELECT EventDescription FROM tblLog ORDER BY Event_ID DESC");
    QVERIFY(log.next());
    QVERIFY(log.value(0).toString().contains("Kovra table set."));
}

// The table's trace lines show the entries, but never a module's key.
void TestReceivers::tableTraceHidesTheKeys()
{
    TableFixture f;
    const int known = f.home.addAccount("0000000002");
    assign(f.home, known, 1, kRx);
    f.sim.setEntry(0, entry("0000000009"));   // key AA..AA
    f.sim.setEntry(1, entry("0000000002"));
    // This key differs from the entry's key, so the test can tell which one went out and check
    // that neither is traced.
    const QString dbKey = QStringLiteral("0123456789ABCDEFFEDCBA9876543210");
    RunSql(f.home.db().accountDatabase(), "UPDATE tblKovra SET KovraKey = ? WHERE Kovra_ID = ?", {dbKey, known});
    TraceCapture trace;
    f.dialogs.answerYes();
    QVERIFY(f.table->SetIPTable());
    const QStringList tables = trace.lines().filter(QStringLiteral("DEBUGTABLE : "));
    QVERIFY(!tables.isEmpty());
    // The first eight bytes of the database key in the trace's bracketed form.
    const QString dbKeyBytes = "[01][23][45][67][89][AB][CD][EF]";
    QCOMPARE(ReceiverEntryFromBytes(f.sim.entry(1)).KovraKey, dbKey);   // the key did go out
    for (const QString &line : tables) {
        // Every table line must hold this bracketed run, with the key field shown as [****].
        QVERIFY2(line.contains("[00][00][00][00][09][7F][00][00][32][****][02][C0][DE][00][00][AA]"), qPrintable(line));
        // Neither the receiver's key bytes nor the database key bytes may appear in any table
        // line.
        QVERIFY2(!line.contains("[AA][AA]"), qPrintable(line));
        QVERIFY2(!line.contains(dbKeyBytes), qPrintable(line));
    }
}

void TestReceivers::setIpTableNamesAccountsWithoutSlot()
{
    TableFixture f;
    QByteArray full;
    // Fills every slot with a distinct account made from a counter, so no slot is free.
    for (int i = 0; i < ReceiverTableEntries; ++i)
        full += entry(QStringLiteral("%1").arg(0x100000 + i, 10, 16, QLatin1Char('0')).toUpper());
    f.sim.setTable(full);
    const int a = f.home.addAccount("0000000001");
    assign(f.home, a, 1, kRx);
    f.dialogs.answerYes();
    QVERIFY(f.table->SetIPTable());
    // The account that found no slot is named in notPlaced and in the last notice, and it is not
    // written.
    QCOMPARE(f.table->notPlaced(), QStringList({"0000000001"}));
    QVERIFY(f.dialogs.lastText().contains("0000000001"));
    QCOMPARE(f.sim.find("0000000001"), -1);
}

void TestReceivers::deleteEntryClearsTheAssignedSlotOnly()
{
    TableFixture f;
    const int a = f.home.addAccount("0000000002");
    // The receiver under test is in slot 2 only; slots 1 and 3 name other receivers.
    assign(f.home, a, 1, "127.0.0.99");
    assign(f.home, a, 2, kRx);
    assign(f.home, a, 3, "127.0.0.98");
    f.sim.setEntry(4, entry("0000000002"));
    QVERIFY(f.table->GetAndMerge());
    // Answering no keeps the entry at the receiver, and Delete returns false.
    f.dialogs.answerNo();
    QVERIFY(!f.table->Delete(0));
    QVERIFY(f.sim.find("0000000002") >= 0);
    f.dialogs.answerYes();
    QVERIFY(f.table->Delete(0));
    QCOMPARE(f.sim.find("0000000002"), -1);
    QVERIFY(f.table->rows().isEmpty());
    QCOMPARE(f.home.accountField(a, "Receiver2"), QString("0.0.0.0"));
    QCOMPARE(f.home.optionValue(a, "00B"), QString("0.0.0.0"));
    QCOMPARE(f.home.accountField(a, "Receiver1"), QString("127.0.0.99"));
    QCOMPARE(f.home.optionValue(a, "00F"), QString("127.0.0.98"));
    // The delete request carried the account bytes.
    QCOMPARE(f.sim.requests().last().account, QByteArray::fromHex("0000000002"));
}

void TestReceivers::presentEntryRefusedSinglyButDeletedByDeleteAll()
{
    TableFixture f;
    f.sim.setEntry(0, entry("0000000001", true));
    f.sim.setEntry(1, entry("0000000002"));
    QVERIFY(f.table->GetAndMerge());
    // Row 0 is the present account, so a single Delete refuses it with a notice and asks nothing.
    QVERIFY(!f.table->Delete(0));
    QCOMPARE(f.dialogs.lastText(), QString("You cannot delete an active (present) Account."));
    f.dialogs.answerYes();   // the one question of Delete ALL
    f.table->DeleteAll();
    QVERIFY(f.table->rows().isEmpty());
    QCOMPARE(f.sim.find("0000000001"), -1);
    QCOMPARE(f.sim.find("0000000002"), -1);
    // DeleteAll asked exactly one question and used the one queued answer, with none left over or
    // missing.
    QCOMPARE(f.dialogs.pendingAnswers(), 0);
    QVERIFY(!f.dialogs.unansweredQuestion());
}

void TestReceivers::deleteAllStopsAtFirstFailure()
{
    TableFixture f;
    f.sim.setEntry(0, entry("0000000001"));
    f.sim.setEntry(1, entry("0000000002"));
    f.sim.setEntry(2, entry("0000000003"));
    QVERIFY(f.table->GetAndMerge());
    f.sim.clearRequests();
    f.sim.faults.nakAt = 2;   // the second delete is refused
    f.dialogs.answerYes();
    f.table->DeleteAll();
    // After the refused second delete, no third request is sent.
    QCOMPARE(f.sim.requests().size(), 2);
    // Only the first row is removed; the refused row and the untried row stay listed.
    QCOMPARE(accounts(f.table->rows()), QStringList({"0000000002", "0000000003"}));
    QCOMPARE(f.dialogs.lastText(), QString("Could not delete Kovra entry from Receiver"));
}

void TestReceivers::addRefusedWhenTableFull()
{
    TableFixture f;
    QByteArray full;
    for (int i = 0; i < ReceiverTableEntries; ++i)
        full += entry(QStringLiteral("%1").arg(0x200000 + i, 10, 16, QLatin1Char('0')).toUpper());
    f.sim.setTable(full);
    QVERIFY(f.table->GetAndMerge());
    // A full table gives 1024 rows. Set stays enabled, but AddAllowed refuses and shows a notice.
    QCOMPARE(f.table->rows().size(), 1024);
    QVERIFY(f.table->setEnabled());
    QVERIFY(!f.table->AddAllowed());
    QCOMPARE(f.dialogs.lastText(), QString("The Receiver has already maximum number of Kovra's assigned"));
    // A database-only account makes the list longer than the receiver can hold.
    const int a = f.home.addAccount("0000000001");
    assign(f.home, a, 1, kRx);
    QVERIFY(f.table->GetAndMerge());
    // One database-only row raises the list to 1025, more than the receiver holds, so Set is
    // disabled.
    QCOMPARE(f.table->rows().size(), 1025);
    QVERIFY(!f.table->setEnabled());
}

void TestReceivers::connectFailureShowsNotice()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    ReceiverSimulator sim;
    QVERIFY(sim.listen(QHostAddress(kRx)));
    const quint16 port = sim.port();
    // Closing the simulator after taking its port leaves nothing listening there, so the connect
    // fails.
    sim.close();
    ReceiverKovraTable table(home.db(), ReceiverInfo{kRx, "Rx", "Brenta", port, "B7D2"});
    // A short connect timeout keeps the failing case quick.
    table.setConnectTimeout(500);
    QVERIFY(!table.GetAndMerge());
    QCOMPARE(dialogs.lastText(), QString("Cannot connect to the specified IP Address."));
    // The busy flag is cleared on failure as well.
    QVERIFY(!table.busy());
}

void TestReceivers::badReceiverPasswordIsANoticeNotACrash()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    ReceiverSimulator sim;
    QVERIFY(sim.listen(QHostAddress(kRx)));
    addReceiver(home, kRx, sim.port(), "XY12");   // stored by an older program, not four hex digits
    ReceiverKovraTable table(home.db(), ReceiverInfo{kRx, "Rx", "Brenta", sim.port(), "XY12"});
    table.setTimeoutDivisor(40);
    // The password is checked before any request, so the socket never connects.
    QVERIFY(!table.GetAndMerge());
    QCOMPARE(dialogs.lastText(), QString("The receiver password must be four hexadecimal digits."));
    QVERIFY(!table.busy());
    QCOMPARE(table.CmdPort1()->state(), QAbstractSocket::UnconnectedState);

    const int a = home.addAccount("0000000007");
    assign(home, a, 1, kRx, sim.port());
    ReceiverUpdate update(home.db(), a);
    update.loadTargets(false);
    QStringList red;
    // Collects only the lines reported as failures.
    update.line = [&](const QString &l, bool failure) {
        if (failure)
            red << l;
    };
    // The update fails for slot 1 but goes on to report the other slots. The simulator records no
    // request from either the window or the update.
    QVERIFY(!update.run());
    QVERIFY(red.contains(QStringLiteral("IP Receiver 1 (%1) - get the IP Table has failed.").arg(kRx)));
    QVERIFY(red.contains("IP Receiver 2 (0.0.0.0) - not defined."));   // the run went on
    QVERIFY(sim.requests().isEmpty());
}

void TestReceivers::loadedFileIsNeverWritten()
{
    TableFixture f;
    f.sim.setEntry(0, entry("0000000001"));
    QVERIFY(f.table->GetAndMerge());
    const QString file = f.home.file("Export/rx.tbl");
    f.dialogs.queueFile(file);
    QVERIFY(f.table->SaveTable());
    // Overwrites slot 0 with zero bytes, so the account is gone from the receiver.
    f.sim.setEntry(0, QByteArray(52, '\0'));
    f.sim.clearRequests();
    f.dialogs.queueFile(file);
    // Loading the saved file shows its rows but sends no request, and the account stays absent at
    // the receiver.
    QVERIFY(f.table->LoadTable());
    QCOMPARE(accounts(f.table->rows()), QStringList({"0000000001"}));
    QVERIFY(f.sim.requests().isEmpty());
    QCOMPARE(f.sim.find("0000000001"), -1);
}

void TestReceivers::loadedFileRowsAreNotDeletedAtTheReceiver_data()
{
    QTest::addColumn<bool>("readFirst");
    QTest::newRow("after Get And Merge") << true;
    QTest::newRow("before any read") << false;
}

void TestReceivers::loadedFileRowsAreNotDeletedAtTheReceiver()
{
    QFETCH(bool, readFirst);
    TableFixture f;
    const int a = f.home.addAccount("0000000003");
    assign(f.home, a, 1, kRx);
    // The receiver holds a present account in slot 0 and the database-assigned account in slot 1.
    f.sim.setEntry(0, entry("0000000001", true));
    f.sim.setEntry(1, entry("0000000003"));
    // A saved table of another receiver holding the same accounts.
    QList<ReceiverTableEntry> saved;
    for (const QByteArray &e : {entry("0000000001", true), entry("0000000003"), entry("0000000004")})
        saved << ReceiverEntryFromBytes(e);
    const QString file = f.home.file("Export/other.tbl");
    QVERIFY(SaveReceiverTableFile(file, saved));
    // Runs once after a read and once with no read, so neither path may enable deletes on file
    // rows.
    if (readFirst)
        QVERIFY(f.table->GetAndMerge());
    // Loading must leave the Set state as it was.
    const bool setBefore = f.table->setEnabled();
    f.sim.clearRequests();

    f.dialogs.queueFile(file);
    QVERIFY(f.table->LoadTable());
    QCOMPARE(f.table->rows().size(), 3);
    QCOMPARE(f.table->setEnabled(), setBefore);   // Set IP Table writes the database merge, not this file
    // Delete is disabled while the rows come from a file.
    QVERIFY(!f.table->deleteEnabled());
    // Two yes answers are queued. Neither is used, because DeleteAll and Delete do nothing on file
    // rows.
    f.dialogs.answerYes();
    f.dialogs.answerYes();
    f.table->DeleteAll();
    QVERIFY(!f.table->Delete(1));
    QCOMPARE(f.dialogs.pendingAnswers(), 2);   // not even asked
    QVERIFY(f.sim.requests().isEmpty());
    // Both entries stay in their slots, the database assignment stays, and no deletion is logged.
    QCOMPARE(f.sim.find("0000000001"), 0);
    QCOMPARE(f.sim.find("0000000003"), 1);
    QCOMPARE(f.home.accountField(a, "Receiver1"), kRx);
    QCOMPARE(f.table->rows().size(), 3);
    QSqlQuery log = RunSql(f.home.db().userDatabase(),
                           "SELECT COUNT(*) FROM tblLog WHERE EventDescription LIKE '%deleted from the table%'");
    QVERIFY(log.next());
    QCOMPARE(log.value(0).toInt(), 0);

    // Read again, the rows are the receiver's and Delete applies.
    QVERIFY(f.table->GetAndMerge());
    QVERIFY(f.table->deleteEnabled());
    f.dialogs.answerYes();
    QVERIFY(f.table->Delete(1));
    QCOMPARE(f.sim.find("0000000003"), -1);
}

void TestReceivers::receiverCommandsHoldTheBusyFlag_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("waitCursors");   // connect steps and delete updates
    QTest::newRow("Get And Merge") << "get" << 1;
    QTest::newRow("Set IP Table") << "set" << 2;
    QTest::newRow("Delete") << "delete" << 2;
    QTest::newRow("Delete ALL") << "deleteAll" << 4;
}

void TestReceivers::receiverCommandsHoldTheBusyFlag()
{
    QFETCH(QString, command);
    QFETCH(int, waitCursors);
    TableFixture f;
    f.sim.setEntry(0, entry("0000000001"));
    f.sim.setEntry(1, entry("0000000002"));
    QVERIFY(f.table->GetAndMerge());
    bool running = false;
    // Records the last state the table reported through commandRunning.
    f.table->commandRunning = [&running](bool on) { running = on; };
    // What holds while the receiver answers each request of the command.
    int requests = 0, lockedDuring = 0;
    // For each request the simulator answers, the console busy flag, busy() and the reported
    // running state must all be on.
    QObject::connect(&f.sim, &ReceiverSimulator::requestHandled, [&](int) {
        ++requests;
        if (ConsoleBusy() && f.table->busy() && running)
            ++lockedDuring;
    });
    const int cursorsBefore = f.dialogs.waitCursorsShown();
    if (command == "get") {
        QVERIFY(f.table->GetAndMerge());
    } else if (command == "set") {
        f.dialogs.answerYes();
        QVERIFY(f.table->SetIPTable());
    } else if (command == "delete") {
        f.dialogs.answerYes();
        QVERIFY(f.table->Delete(0));
    } else {
        f.dialogs.answerYes();
        f.table->DeleteAll();
        QVERIFY(f.table->rows().isEmpty());
    }
    QVERIFY(requests > 0);
    // Every request was answered while all three flags were set, and all of them are off
    // afterwards.
    QCOMPARE(lockedDuring, requests);
    QVERIFY(!running);
    QVERIFY(!f.table->busy());
    QVERIFY(!ConsoleBusy());
    // The number of wait cursors shown by the command must match the row, and every one must have
    // closed again.
    QCOMPARE(f.dialogs.waitCursorsShown() - cursorsBefore, waitCursors);
    QCOMPARE(f.dialogs.waitCursorDepth(), 0);
}

void TestReceivers::searchAndGridTexts()
{
    TableFixture f;
    f.sim.setEntry(0, entry("0000123456"));
    f.sim.setEntry(1, entry("00000ABCDE"));
    QVERIFY(f.table->GetAndMerge());
    // FindAccount matches a prefix in any case and returns the row index in sorted order.
    // 00000ABCDE sorts before 0000123456, so the rows are 0 and 1.
    QCOMPARE(f.table->FindAccount("00001"), 1);
    QCOMPARE(f.table->FindAccount("00000abc"), 0);
    QCOMPARE(f.table->FindAccount("9"), -1);
    // 320 is 0x140, shown as 01.40.
    QCOMPARE(ReceiverKovraTable::SoftwareText(320), QString("01.40"));
    QCOMPARE(ReceiverKovraTable::SupervisedText(3), QString("Yes"));
    // Any value other than 3 here gives "No " with a trailing space.
    QCOMPARE(ReceiverKovraTable::SupervisedText(2), QString("No "));
    // The entry index counts from zero, "entry" is singular only for a total of one, and a total
    // of zero gives "No Entries".
    QCOMPARE(ReceiverKovraTable::EntryLabel(0, 1), QString("Entry 1 of 1 entry."));
    QCOMPARE(ReceiverKovraTable::EntryLabel(1, 5), QString("Entry 2 of 5 entries."));
    QCOMPARE(ReceiverKovraTable::EntryLabel(0, 0), QString("No Entries"));
}

void TestReceivers::selectKovraAssignsSlotsAndAppendsRow()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int a = home.addAccount("0000000002");
    const int assigned = home.addAccount("0000000001");
    // This account has kRx in slot 3 only, and it is still left out of the offered list.
    assign(home, assigned, 3, kRx);
    // Option 327 holds 0012, which later appears as row.Test 0x12.
    home.db().SetOptionValue(a, "327", "0012");
    SelectKovra select(home.db(), kRx);
    const auto list = select.accounts();
    QCOMPARE(list.size(), 1);   // the one already assigned in any slot is not offered
    QCOMPARE(list.first().Kovra_ID, a);

    bool none[3] = {false, false, false};
    // With no slot chosen, the dialog stays open and nothing changes.
    QCOMPARE(select.select(a, none, {}).result, SelectKovraResult::KeepOpen);
    QCOMPARE(dialogs.lastText(), QString("Please select at least one Receiver."));
    QCOMPARE(dialogs.waitCursorsShown(), 0);   // refused before any change

    bool second[3] = {false, true, false};
    const QString before1 = home.accountField(a, "Receiver1");
    SelectKovraOutcome out = select.select(a, second, {});
    QCOMPARE(out.result, SelectKovraResult::Assigned);
    QCOMPARE(dialogs.waitCursorsShown(), 1);   // the hourglass while the account is changed
    QCOMPARE(dialogs.waitCursorDepth(), 0);
    QVERIFY(out.rowAppended);
    // Test and Software are read from the account options as hexadecimal.
    QCOMPARE(out.row.Test, quint16(0x12));
    QCOMPARE(out.row.Software, quint16(0x140));
    // The appended row is not marked Local.
    QVERIFY(!out.row.Local);
    QCOMPARE(home.accountField(a, "Receiver2"), kRx);
    QCOMPARE(home.optionValue(a, "00B"), kRx);
    // Only the chosen slot 2 is written; slot 1 keeps its earlier value.
    QCOMPARE(home.accountField(a, "Receiver1"), before1);

    // Already listed by the window: assignment recorded, notice shown, no second row.
    ReceiverTableEntry listed;
    listed.KovraAccount = "0000000002";
    bool both[3] = {true, false, true};
    // The account is passed as a row the window already lists.
    out = select.select(a, both, {listed});
    QCOMPARE(out.result, SelectKovraResult::Assigned);
    QVERIFY(!out.rowAppended);
    QCOMPARE(dialogs.lastText(), QString("This Account already exists on the Brenta. \r\nAssigning Receiver to Kovra Account."));
    // Slots 1 and 3 are now set as well.
    QCOMPARE(home.accountField(a, "Receiver1"), kRx);
    QCOMPARE(home.optionValue(a, "00F"), kRx);
    // An empty list closes without change.
    QCOMPARE(select.select(0, both, {}).result, SelectKovraResult::Closed);
}

void TestReceivers::receiverUpdateRunsEachReceiver()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    ReceiverSimulator sim;
    QVERIFY(sim.listen(QHostAddress(kRx)));
    addReceiver(home, kRx, sim.port(), "C0DE");
    // The stored password and the simulator's password agree on C0DE instead of the default.
    sim.setPassword("C0DE");
    sim.setEntry(0, entry("0000000007", false, 10));
    const int a = home.addAccount("0000000007");
    assign(home, a, 2, kRx, sim.port());
    ReceiverUpdate update(home.db(), a);
    update.loadTargets(true);
    update.link().setTimeoutDivisor(40);
    QStringList lines, red;
    update.line = [&](const QString &l, bool failure) {
        lines << l;
        if (failure)
            red << l;
    };
    QVERIFY(update.run());
    const QString l2 = QStringLiteral("IP Receiver 2 (%1) - ").arg(kRx);
    // The exact line sequence for one defined slot between two undefined ones.
    QCOMPARE(lines, QStringList({"IP Receiver 1 (0.0.0.0) - not defined.",
                                 QStringLiteral("IP Receiver 2 (%1:%2) - trying to connect...").arg(kRx).arg(sim.port()),
                                 l2 + "connected.", l2 + "getting the IP Table.",
                                 l2 + "IP Table has been received.", "Trying to update the IP Table.",
                                 "IP Table has been updated.", l2 + "setting the IP Table.",
                                 l2 + "the IP Table set successfully.",
                                 "IP Receiver 3 (0.0.0.0) - not defined."}));
    // Only the two "not defined" lines count as failures.
    QCOMPARE(red.size(), 2);
    // Refreshed in place: one entry, the database key, the receiver's sequence number.
    const ReceiverTableEntry e = ReceiverEntryFromBytes(sim.entry(0));
    QCOMPARE(e.KovraKey, home.accountField(a, "KovraKey"));
    QCOMPARE(e.Sequence, 10);
    QCOMPARE(sim.find("0000000007"), 0);
    // The entry was refreshed in slot 0, and slot 1 is still empty.
    QCOMPARE(ReceiverEntryFromBytes(sim.entry(1)).Full, false);
}

void TestReceivers::receiverUpdateCancelSkipsTheRest()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    ReceiverSimulator sim;
    QVERIFY(sim.listen(QHostAddress(kRx)));
    addReceiver(home, kRx, sim.port());
    const int a = home.addAccount("0000000007");
    assign(home, a, 1, kRx, sim.port());
    // The same receiver in slots 1 and 2 gives the cancel a second target to skip.
    assign(home, a, 2, kRx, sim.port());
    ReceiverUpdate update(home.db(), a);
    update.loadTargets(false);
    update.link().setTimeoutDivisor(40);
    QStringList lines;
    update.line = [&](const QString &l, bool) { lines << l; };
    // Cancel pressed while receiver 1 is being written.
    connect(&sim, &ReceiverSimulator::requestHandled, this, [&](int command) {
        if (command == 0x22)
            update.cancel();
    });
    // The cancel makes run() fail after receiver 1 finishes, and receiver 2 is never started.
    QVERIFY(!update.run());
    QVERIFY(lines.contains(QStringLiteral("IP Receiver 1 (%1) - the IP Table set successfully.").arg(kRx)));
    QCOMPARE(lines.last(), QString("Update Cancelled by User."));
    QVERIFY(!lines.join("\n").contains("IP Receiver 2"));
}

void TestReceivers::receiverUpdateFullTableNotWritten()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    ReceiverSimulator sim;
    QVERIFY(sim.listen(QHostAddress(kRx)));
    addReceiver(home, kRx, sim.port());
    QByteArray full;
    for (int i = 0; i < ReceiverTableEntries; ++i)
        full += entry(QStringLiteral("%1").arg(0x300000 + i, 10, 16, QLatin1Char('0')).toUpper());
    sim.setTable(full);
    const int a = home.addAccount("0000000007");
    assign(home, a, 1, kRx, sim.port());
    ReceiverUpdate update(home.db(), a);
    update.loadTargets(false);
    update.link().setTimeoutDivisor(40);
    QStringList red;
    update.line = [&](const QString &l, bool failure) {
        if (failure)
            red << l;
    };
    QVERIFY(!update.run());
    // A full table without the account cannot take it, and the update reports this as a failure.
    QVERIFY(red.contains("Error during updating the IP Table - Table has already maximum number of entries."));
    for (const ReceiverSimRequest &r : sim.requests())
        QCOMPARE(int(r.command), 0x21);   // read only, never written
    // A failed update writes no "IP Receiver Update" log row.
    QSqlQuery log = RunSql(home.db().userDatabase(), "SELECT COUNT(*) FROM tblLog WHERE Event = 'IP Receiver Update'");
    QVERIFY(log.next());
    QCOMPARE(log.value(0).toInt(), 0);
}

QTEST_MAIN(TestReceivers)
#include "tst_receivers.moc"

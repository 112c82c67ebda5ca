// The receiver windows wired to their operations: controls, buttons, what the
// grid and the message box show.
#include "ConsoleBusy.h"
#include "ExchangeFiles.h"
#include "IniFile.h"
#include "InstallationFolder.h"
#include "ReceiverSimulator.h"
#include "ScriptedDialogs.h"
#include "TMXDBGrid.h"
#include "TfrmReceiver.h"
#include "TfrmReceiverKovraTable.h"
#include "TfrmReceiverUpdate.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTextEdit>
#include <QtTest>

using namespace kovra;

namespace {
// Loopback address that every simulator listens on and every ReceiverInfo names, so receiver
// commands in these tests never leave the machine.
const QString kRx = QStringLiteral("127.0.0.1");

// Serialises one full receiver table entry with a fixed Kovra IP; only the account, software word
// and supervised flag vary, so the same bytes can seed the simulator and fill a saved table file.
QByteArray entry(const QString &account, quint16 software, quint8 supervised)
{
    ReceiverTableEntry e;
    e.KovraAccount = account;
    e.KovraIP = "127.0.0.60";
    e.Full = true;
    e.Software = software;
    e.Supervised = supervised;
    return ReceiverEntryBytes(e);
}
} // namespace

class TestReceiverWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void receiverEditorSavesWhatTheControlsHold();
    void tableButtonOnlyForEditAndNotForUsers();
    void tableWindowShowsMergedRows();
    void updateWindowIgnoresEscapeAndReportsLines();
    void tableWindowKeepsGridLayout();
    void tableWindowLockedWhileACommandRuns_data();
    void tableWindowLockedWhileACommandRuns();
    void tableWindowLoadLeavesReceiverCommandsAlone();
};

void TestReceiverWindows::receiverEditorSavesWhatTheControlsHold()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    TfrmReceiver w(home.db(), TfrmReceiver::Add);
    QCOMPARE(w.windowTitle(), QString("Kovra Console | Receiver"));
    QCOMPARE(w.findChild<QLineEdit *>("edtReceiverPassword")->text(), QString("B7D2"));
    QCOMPARE(w.findChild<QSpinBox *>("edtReceiverConsolePort")->value(), 3064);
    const char *parts[4] = {"127", "0", "0", "9"};
    for (int i = 0; i < 4; ++i)
        w.findChild<QLineEdit *>(QStringLiteral("edtIPAddress%1").arg(i + 1))->setText(parts[i]);
    w.findChild<QLineEdit *>("edtReceiverName")->clear();
    w.findChild<QComboBox *>("cbxReceiverType")->setCurrentIndex(1);
    w.findChild<QPushButton *>("btnDone")->click();
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(w.findChild<QLineEdit *>("edtReceiverName")->text(), QString("No Name"));
    QSqlQuery q = RunSql(home.db().accountDatabase(), "SELECT ReceiverIP, ReceiverType FROM tblReceiver");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("127.0.0.9"));
    QCOMPARE(q.value(1).toInt(), 2);
}

// One stored receiver gives Edit mode id 1 to load; the fourth argument decides whether the table
// button shows in Edit, while Add hides it in every case.
void TestReceiverWindows::tableButtonOnlyForEditAndNotForUsers()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    RunSql(home.db().accountDatabase(),
           "INSERT INTO tblReceiver (ReceiverIP, ReceiverName, ReceiverType, ReceiverDescription, ReceiverPassword, "
           "ReceiverPort) VALUES ('127.0.0.8', 'R', 1, 'd', 'B7D2', 3064)");
    TfrmReceiver add(home.db(), TfrmReceiver::Add);
    TfrmReceiver admin(home.db(), TfrmReceiver::Edit, 1, true);
    TfrmReceiver user(home.db(), TfrmReceiver::Edit, 1, false);
    QVERIFY(add.findChild<QPushButton *>("btnViewKovraTable")->isHidden());
    QVERIFY(!admin.findChild<QPushButton *>("btnViewKovraTable")->isHidden());
    QVERIFY(user.findChild<QPushButton *>("btnViewKovraTable")->isHidden());
    QCOMPARE(admin.findChild<QLineEdit *>("edtIPAddress4")->text(), QString("8"));
}

// The simulator holds account 2 in slot 0 and account 1 in slot 1, yet after Get the grid lists
// account 1 first, so rows come out ordered by account rather than by slot.
void TestReceiverWindows::tableWindowShowsMergedRows()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    ReceiverSimulator sim;
    QVERIFY(sim.listen(QHostAddress(kRx)));
    sim.setEntry(0, entry("0000000002", 320, 1));
    sim.setEntry(1, entry("0000000001", 0x0130, 0));
    // With the last argument false, Delete All stays hidden (next checks); the locked-window tests
    // pass true.
    TfrmReceiverKovraTable w(home.db(), ReceiverInfo{kRx, "Rx", "Brenta", sim.port(), "B7D2"}, false);
    w.table().setTimeoutDivisor(40);
    w.show();
    QCOMPARE(w.windowTitle(), QString("Kovra Console | Receiver Kovra Table"));
    QVERIFY(w.findChild<QPushButton *>("btnDeleteAll")->isHidden());
    // Add stays disabled until a read has filled the table, as the checks after the Get click
    // show.
    QVERIFY(!w.findChild<QPushButton *>("btnAdd")->isEnabled());
    QCOMPARE(w.findChild<QLabel *>("lblCurrentEntry")->text(), QString("No Entries"));
    w.findChild<QPushButton *>("btnGetIPTable")->click();
    auto *grid = w.findChild<TMXDBGrid *>("dbgKovra");
    QCOMPARE(grid->rowCount(), 2);
    QCOMPARE(grid->value(0, "KovraAccount").toString(), QString("0000000001"));
    // Row 1 is account 2, seeded with software 320, which is 0x0140; its high byte 01 and low byte
    // 40 are shown as "01.40", and its supervised value 1 as "Yes".
    QCOMPARE(grid->value(1, "Software").toString(), QString("01.40"));
    QCOMPARE(grid->value(1, "Supervised").toString(), QString("Yes"));
    QCOMPARE(w.findChild<QLabel *>("lblCurrentEntry")->text(), QString("Entry 1 of 2 entries."));
    QVERIFY(w.findChild<QPushButton *>("btnAdd")->isEnabled());
    QVERIFY(w.findChild<QPushButton *>("btnSetIPTable")->isEnabled());
    QVERIFY(w.findChild<QPushButton *>("btnDone")->isEnabled());
    w.findChild<QLineEdit *>("edtAccountNumber")->setText("00000000 2");   // a blank is not a hex digit
    // Typing a full account number moves the grid's current row to that account, here row 1.
    w.findChild<QLineEdit *>("edtAccountNumber")->setText("0000000002");
    QCOMPARE(grid->currentRow(), 1);
    QSqlQuery log = RunSql(home.db().userDatabase(), "SELECT COUNT(*) FROM tblLog WHERE Event = 'Receiver Kovra Table Edit'");
    QVERIFY(log.next());
    QCOMPARE(log.value(0).toInt(), 1);   // opening
}

void TestReceiverWindows::updateWindowIgnoresEscapeAndReportsLines()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000001");
    TfrmReceiverUpdate w(home.db(), id, true);
    w.show();
    QCOMPARE(w.windowTitle(), QString("Kovra Console | Update IP Receiver(s)"));
    // The window has no close box, and Escape leaves it open, so only Done ends it.
    QVERIFY(!(w.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(w.findChild<QTextEdit *>("edtMessage")->toPlainText(), QString("Waiting for User to start update."));
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(w.isVisible());
    w.findChild<QPushButton *>("btnProceed")->click();
    const QString text = w.findChild<QTextEdit *>("edtMessage")->toPlainText();
    QCOMPARE(text.count("not defined."), 3);   // no receiver of the account is in the receiver list
    QVERIFY(w.findChild<QPushButton *>("btnDone")->isEnabled());
    // After Proceed the run is over: Done is enabled and Cancel disabled, and Done then hides the
    // window.
    QVERIFY(!w.findChild<QPushButton *>("btnCancel")->isEnabled());
    w.findChild<QPushButton *>("btnDone")->click();
    QVERIFY(!w.isVisible());
}

void TestReceiverWindows::tableWindowKeepsGridLayout()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const ReceiverInfo info{kRx, "Rx", "Brenta", 3064, "B7D2"};
    {
        TfrmReceiverKovraTable w(home.db(), info, false);
        w.show();
        auto *grid = w.findChild<TMXDBGrid *>("dbgKovra");
        grid->setColumnWidth(grid->columnOfField("KovraIP"), 177);
        w.findChild<QPushButton *>("btnDone")->click();
    }
    const IniFile ini(home.file("KOVRACONSOLE.INI"));
    QCOMPARE(ini.readString("TfrmReceiverKovraTabledbgKovra", "KovraIP"), QString("177"));
    // A fresh window reads the stored width back when shown, so the 177 survives across windows.
    TfrmReceiverKovraTable again(home.db(), info, false);
    again.show();
    auto *grid = again.findChild<TMXDBGrid *>("dbgKovra");
    QCOMPARE(grid->columnWidth(grid->columnOfField("KovraIP")), 177);
}

// Both rows run a command that talks to the receiver; Delete needs the rows the earlier Get loads.
void TestReceiverWindows::tableWindowLockedWhileACommandRuns_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Get And Merge") << "btnGetIPTable";
    QTest::newRow("Delete") << "btnDelete";
}

void TestReceiverWindows::tableWindowLockedWhileACommandRuns()
{
    QFETCH(QString, button);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    ReceiverSimulator sim;
    QVERIFY(sim.listen(QHostAddress(kRx)));
    sim.setEntry(0, entry("0000000002", 320, 1));
    sim.setEntry(1, entry("0000000001", 0x0130, 0));
    TfrmReceiverKovraTable w(home.db(), ReceiverInfo{kRx, "Rx", "Brenta", sim.port(), "B7D2"}, true);
    w.table().setTimeoutDivisor(40);
    w.show();
    w.findChild<QPushButton *>("btnGetIPTable")->click();
    auto *grid = w.findChild<TMXDBGrid *>("dbgKovra");
    QCOMPARE(grid->rowCount(), 2);

    // Seen at the first request the receiver answers, while the command waits for it.
    bool seen = false, stillOpen = false, busyFlag = false;
    int rowsShown = -1;
    QString label;
    QStringList enabled;
    // The seen guard keeps only the first handled request, taken while the command still waits on
    // the receiver, so the recorded state is the one the window shows mid-command.
    QObject::connect(&sim, &ReceiverSimulator::requestHandled, &w, [&](int) {
        if (seen)
            return;
        seen = true;
        for (const char *name : {"btnGetIPTable", "btnSetIPTable", "btnAdd", "btnDelete", "btnDeleteAll",
                                 "btnLoadKovraTable", "btnSaveKovraTable", "btnDone"})
            if (w.findChild<QPushButton *>(name)->isEnabled())
                enabled << name;
        if (w.findChild<QLineEdit *>("edtAccountNumber")->isEnabled())
            enabled << "edtAccountNumber";
        rowsShown = grid->rowCount();
        label = w.findChild<QLabel *>("lblCurrentEntry")->text();
        busyFlag = ConsoleBusy();
        // The close is refused while the command runs; stillOpen records that the window stayed
        // visible.
        w.close();   // the close box, Escape or the window manager
        stillOpen = w.isVisible();
    });
    // Delete asks for confirmation, so the Yes answer is queued before the click.
    if (button == "btnDelete")
        dialogs.answerYes();
    w.findChild<QPushButton *>(button)->click();
    QVERIFY(seen);
    QCOMPARE(enabled, QStringList());
    QVERIFY(busyFlag);
    QVERIFY(stillOpen);
    if (button == "btnGetIPTable") {
        // The old rows are gone while the read runs.
        QCOMPARE(rowsShown, 0);
        QCOMPARE(label, QString("No Entries"));
    }
    // Afterwards everything is back.
    QCOMPARE(grid->rowCount(), button == "btnDelete" ? 1 : 2);
    QVERIFY(!ConsoleBusy());
    for (const char *name : {"btnGetIPTable", "btnSetIPTable", "btnAdd", "btnDelete", "btnDeleteAll",
                             "btnLoadKovraTable", "btnSaveKovraTable", "btnDone"})
        QVERIFY2(w.findChild<QPushButton *>(name)->isEnabled(), name);
    QVERIFY(w.findChild<QLineEdit *>("edtAccountNumber")->isEnabled());
    QVERIFY(w.isVisible());
}

// Loading a saved table fills the grid but must not change which receiver commands are enabled.
void TestReceiverWindows::tableWindowLoadLeavesReceiverCommandsAlone()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    ReceiverSimulator sim;
    QVERIFY(sim.listen(QHostAddress(kRx)));
    sim.setEntry(0, entry("0000000002", 320, 1));
    const QString file = home.file("Export/saved.tbl");
    // The file holds one entry with the same account as the simulator's slot 0.
    QVERIFY(SaveReceiverTableFile(file, {ReceiverEntryFromBytes(entry("0000000002", 320, 1))}));
    TfrmReceiverKovraTable w(home.db(), ReceiverInfo{kRx, "Rx", "Brenta", sim.port(), "B7D2"}, true);
    w.table().setTimeoutDivisor(40);
    w.show();
    auto *setTable = w.findChild<QPushButton *>("btnSetIPTable");
    auto *deleteAll = w.findChild<QPushButton *>("btnDeleteAll");
    // Set IP Table starts disabled because nothing has been read from the receiver yet.
    QVERIFY(!setTable->isEnabled());
    dialogs.queueFile(file);
    w.findChild<QPushButton *>("btnLoadKovraTable")->click();
    auto *grid = w.findChild<TMXDBGrid *>("dbgKovra");
    QCOMPARE(grid->rowCount(), 1);
    QVERIFY(!setTable->isEnabled());   // as before the Load
    QVERIFY(!deleteAll->isEnabled());
    QVERIFY(!w.findChild<QPushButton *>("btnDelete")->isEnabled());
    // After a read, a Load keeps Set IP Table but not the deletes.
    w.findChild<QPushButton *>("btnGetIPTable")->click();
    // With one entry read from the simulator, both Set IP Table and Delete All become enabled.
    QVERIFY(setTable->isEnabled());
    QVERIFY(deleteAll->isEnabled());
    dialogs.queueFile(file);
    w.findChild<QPushButton *>("btnLoadKovraTable")->click();
    QVERIFY(setTable->isEnabled());
    // A Load after a read keeps Set IP Table enabled but disables Delete All again.
    QVERIFY(!deleteAll->isEnabled());
    sim.clearRequests();
    dialogs.answerYes();
    // Delete All is disabled, and clicking a disabled button does nothing, so the receiver gets no
    // request and the grid keeps its single loaded row.
    deleteAll->click();
    QVERIFY(sim.requests().isEmpty());
    QCOMPARE(grid->rowCount(), 1);
}

// QTEST_MAIN builds the application object and runs every private slot; the moc include supplies
// the Q_OBJECT code for a class declared in this source file.
QTEST_MAIN(TestReceiverWindows)
#include "tst_receiverwindows.moc"

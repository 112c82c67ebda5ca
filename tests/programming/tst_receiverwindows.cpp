// The receiver windows wired to their operations: controls, buttons, what the
// grid and the message box show.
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
const QString kRx = QStringLiteral("127.0.0.1");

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

void TestReceiverWindows::tableWindowShowsMergedRows()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    ReceiverSimulator sim;
    QVERIFY(sim.listen(QHostAddress(kRx)));
    sim.setEntry(0, entry("0000000002", 320, 1));
    sim.setEntry(1, entry("0000000001", 0x0130, 0));
    TfrmReceiverKovraTable w(home.db(), ReceiverInfo{kRx, "Rx", "Brenta", sim.port(), "B7D2"}, false);
    w.table().setTimeoutDivisor(40);
    w.show();
    QCOMPARE(w.windowTitle(), QString("Kovra Console | Receiver Kovra Table"));
    QVERIFY(w.findChild<QPushButton *>("btnDeleteAll")->isHidden());
    QVERIFY(!w.findChild<QPushButton *>("btnAdd")->isEnabled());
    QCOMPARE(w.findChild<QLabel *>("lblCurrentEntry")->text(), QString("No Entries"));
    w.findChild<QPushButton *>("btnGetIPTable")->click();
    auto *grid = w.findChild<TMXDBGrid *>("dbgKovra");
    QCOMPARE(grid->rowCount(), 2);
    QCOMPARE(grid->value(0, "KovraAccount").toString(), QString("0000000001"));
    QCOMPARE(grid->value(1, "Software").toString(), QString("01.40"));
    QCOMPARE(grid->value(1, "Supervised").toString(), QString("Yes"));
    QCOMPARE(w.findChild<QLabel *>("lblCurrentEntry")->text(), QString("Entry 1 of 2 entries."));
    QVERIFY(w.findChild<QPushButton *>("btnAdd")->isEnabled());
    QVERIFY(w.findChild<QPushButton *>("btnSetIPTable")->isEnabled());
    QVERIFY(w.findChild<QPushButton *>("btnDone")->isEnabled());
    w.findChild<QLineEdit *>("edtAccountNumber")->setText("00000000 2");   // a blank is not a hex digit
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
    QVERIFY(!(w.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(w.findChild<QTextEdit *>("edtMessage")->toPlainText(), QString("Waiting for User to start update."));
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(w.isVisible());
    w.findChild<QPushButton *>("btnProceed")->click();
    const QString text = w.findChild<QTextEdit *>("edtMessage")->toPlainText();
    QCOMPARE(text.count("not defined."), 3);   // no receiver of the account is in the receiver list
    QVERIFY(w.findChild<QPushButton *>("btnDone")->isEnabled());
    QVERIFY(!w.findChild<QPushButton *>("btnCancel")->isEnabled());
    w.findChild<QPushButton *>("btnDone")->click();
    QVERIFY(!w.isVisible());
}

QTEST_MAIN(TestReceiverWindows)
#include "tst_receiverwindows.moc"

// The main window's lists while another console works on the same server
// database: they follow its changes within a second and stay where the person
// left them (current record, scroll position, sort order, columns, focus,
// search text, a description being typed).
#include "CliRunner.h"
#include "InstallationFolder.h"
#include "LoginState.h"
#include "MainModeTable.h"
#include "ProcessState.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "TMXDBGrid.h"
#include "TestUsers.h"
#include "TfrmMain.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QtTest>

using namespace kovra;

namespace {

void loginAsAdministrator() { SetTestLogin(ModeAdministrator); }

// Rows enough to scroll: straight into the tables, no option rows needed.
void seed(InstallationFolder &home, const QString &kind, int rows)
{
    // i = 7 gives "07", so the seeded accounts run from 0000000101 to 0000000140 for 40 rows. Any
    // kind not named here writes log events.
    TdmdMain &dm = home.db();
    for (int i = 1; i <= rows; ++i) {
        const QString n = QString::number(i).rightJustified(2, '0');
        if (kind == "accounts")
            RunSql(dm.accountDatabase(),
                   "INSERT INTO tblKovra (KovraAccount, KovraIP, KovraKey) VALUES (?, '10.0.0.1', '')",
                   {"00000001" + n});
        else if (kind == "receivers")
            RunSql(dm.accountDatabase(),
                   "INSERT INTO tblReceiver (ReceiverIP, ReceiverName, ReceiverType, ReceiverDescription, "
                   "ReceiverPassword, ReceiverPort) VALUES (?, ?, 1, '', 'B7D2', 3064)",
                   {"10.1.0." + QString::number(i), "R" + n});
        else if (kind == "users")
            AddTestUser(dm, "user" + n, "Secret#123", ModeUser);
        else
            dm.WriteLogEvent(9, "db" + n);
    }
}

// Any kind other than the first three falls back to Event_ID.
QString idField(const QString &kind)
{
    if (kind == "accounts")
        return "Kovra_ID";
    if (kind == "receivers")
        return "Receiver_ID";
    return kind == "users" ? "User_ID" : "Event_ID";
}

} // namespace

class TestListRefresh : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // State is reset both before and after each test, so that a login from one test never carries
    // into the next.
    void init() { ResetProcessState(); }
    void cleanup() { ResetProcessState(); }

    void followsAnotherConsole_data();
    void followsAnotherConsole();
    void vanishedRecordSelectsTheNearestRow();
};

void TestListRefresh::initTestCase()
{
    // Two consoles need one server database between them.
    qputenv("KOVRA_TEST_ENGINE", "server");
    QVERIFY(TestsOnServer());
}

void TestListRefresh::followsAnotherConsole_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("focusName");   // the box the person is typing in
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("elsewhere");   // the other console's command
    // Each row gives the kind of list, its page, the grid, the widget holding focus, the text
    // typed there, and the command the other console runs.
    QTest::newRow("account added") << "accounts" << kPageAccounts << "dbgKovra" << "edtAccountNumber" << "0000"
                                   << QStringList{"account", "add", "--number", "0000000999", "--generation", "014"};
    QTest::newRow("receiver added") << "receivers" << kPageReceivers << "dbgReceiver" << "DBMemo1"
                                    << "half a description"
                                    << QStringList{"receiver", "add", "--ip", "10.2.0.1", "--name", "Far"};
    QTest::newRow("user added") << "users" << kPageUsers << "dbgUser" << "edtLoginName" << "user"
                                << QStringList{"user", "add", "zz_new", "--type", "3", "--first", "New", "--last",
                                               "User"};
    // The log list keeps focus on its grid with nothing typed. Adding a receiver elsewhere is what
    // writes the new log entry.
    QTest::newRow("log entry added") << "log" << kPageLogs << "dbgLog" << "dbgLog" << ""
                                     << QStringList{"receiver", "add", "--ip", "10.3.0.1"};
}

void TestListRefresh::followsAnotherConsole()
{
    QFETCH(QString, kind);
    QFETCH(QString, page);
    QFETCH(QString, grid);
    QFETCH(QString, focusName);
    QFETCH(QString, typed);
    QFETCH(QStringList, elsewhere);

    ScriptedDialogs dialogs;
    InstallationFolder home;
    QVERIFY(!home.databaseUrl().isEmpty());
    seed(home, kind, 40);
    loginAsAdministrator();
    TfrmMain w(home.db());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.showPage(page);
    auto *g = w.findChild<TMXDBGrid *>(grid);
    QVERIFY(g);
    QTRY_VERIFY(g->isVisible());
    const int before = g->rowCount();
    QVERIFY(before >= 40);

    if (kind == "accounts") {
        // Newest numbers first: the new account lands above the current one.
        Q_EMIT g->titleClicked("KovraAccount");
        // Two clicks on the title give the descending order, so row 0 holds 0000000140, the
        // highest seeded number.
        Q_EMIT g->titleClicked("KovraAccount");
        QCOMPARE(g->value(0, "KovraAccount").toString(), QString("0000000140"));
    }
    // A width of 77 on the leftmost visible column, checked again after the refresh.
    g->setColumnWidth(g->columnOfField(g->fieldName(g->columnAtPosition(0))), 77);

    auto *box = w.findChild<QWidget *>(focusName);
    QVERIFY(box);
    box->setFocus();
    if (auto *edit = qobject_cast<QLineEdit *>(box))
        QTest::keyClicks(edit, typed);
    g->setCurrentRow(2);
    if (auto *memo = qobject_cast<QPlainTextEdit *>(box))
        QTest::keyClicks(memo, typed);
    // Scrolled away from the current row, as with the mouse wheel.
    g->setScrollPosition({0, 20});
    const QPoint scrolled = g->scrollPosition();
    QVERIFY2(scrolled.y() == 20, "too few rows to scroll");
    const int currentId = g->currentValue(idField(kind)).toInt();
    // QTRY waits until focus has settled on the box.
    QTRY_COMPARE(QApplication::focusWidget(), box);

    // A separate console process working in the same installation folder.
    CliRunner other(home.path());
    const CliRun r = other.service(elsewhere, QStringLiteral("New#Pass123"));
    QVERIFY2(r.rc == 0, qPrintable(r.out + r.err));

    // The list has to grow within 1000 ms with nothing done here.
    QTRY_VERIFY_WITH_TIMEOUT(g->rowCount() > before, 1000);
    // The current record is matched by its key, not by row index; a new row can land above it and
    // shift the indexes.
    QCOMPARE(g->currentValue(idField(kind)).toInt(), currentId);
    QCOMPARE(g->scrollPosition(), scrolled);
    QCOMPARE(g->columnWidth(g->columnOfField(g->fieldName(g->columnAtPosition(0)))), 77);
    QCOMPARE(QApplication::focusWidget(), box);
    if (auto *edit = qobject_cast<QLineEdit *>(box))
        QCOMPARE(edit->text(), typed);
    if (auto *memo = qobject_cast<QPlainTextEdit *>(box))
        QCOMPARE(memo->toPlainText(), typed);
    if (kind == "accounts")
        QCOMPARE(g->value(0, "KovraAccount").toString(), QString("0000000999"));   // still newest first
}

// Deleted at another console: the row that took its place becomes current, as
// after a delete here.
void TestListRefresh::vanishedRecordSelectsTheNearestRow()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    seed(home, "accounts", 30);
    loginAsAdministrator();
    TfrmMain w(home.db());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *g = w.findChild<TMXDBGrid *>("dbgKovra");
    // Row 10 becomes current; row 11 is the one that moves up into its place.
    g->setCurrentRow(10);
    const QString gone = g->currentValue("KovraAccount").toString();
    const QString next = g->value(11, "KovraAccount").toString();

    const CliRun r = CliRunner(home.path()).service({"--yes", "account", "delete", gone});
    QVERIFY2(r.rc == 0, qPrintable(r.out + r.err));

    // 30 rows minus the deleted one leaves 29.
    QTRY_COMPARE_WITH_TIMEOUT(g->rowCount(), 29, 1000);
    // The current row index stays 10, which now holds what used to be row 11.
    QCOMPARE(g->currentRow(), 10);
    QCOMPARE(g->currentValue("KovraAccount").toString(), next);
}

QTEST_MAIN(TestListRefresh)
#include "tst_listrefresh.moc"

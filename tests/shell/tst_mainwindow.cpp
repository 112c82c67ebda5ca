// The main window's lists: counters, searches, sorting, the Add/Edit/Delete
// dispatchers with their questions and audit events, account export and import.
#include "ConsoleBusy.h"
#include "DatabaseMaintenance.h"
#include "ExchangeFiles.h"
#include "InstallationFolder.h"
#include "KovraHome.h"
#include "LoginFlow.h"
#include "LoginState.h"
#include "MainWindowOps.h"
#include "TestUsers.h"
#include "Schema.h"
#include "ProcessState.h"
#include "ScriptedDialogs.h"
#include "PagedListModel.h"
#include "TMXDBGrid.h"
#include "TReceiversPage.h"
#include "TfrmMain.h"
#include "TMXMessageDialog.h"
#include "TWidgetDialogBackend.h"
#include "TfrmSelectProgramming.h"
#include "TfrmChangePassword.h"
#include "TfrmHelp.h"
#include "TfrmKovraRemoteProgram.h"
#include "UserStore.h"

#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QListWidget>
#include <QToolBox>
#include <QTextEdit>
#include <QtTest>

#include <functional>

using namespace kovra;

namespace {

// Sets the global login for the test. The name defaults to "admin01".
void loginAs(int type, const QString &name = "admin01") { SetTestLogin(type, name); }

// Returns the first column of the first row. With no row, value(0) is invalid and the result is 0.
int count(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    q.exec(sql);
    q.next();
    return q.value(0).toInt();
}

// Counts log rows with the given event. A description narrows the count to that exact text. For
// example, events(home, "User Deleted") binds "" twice, "'' = ''" holds, and every "User Deleted"
// row counts. With "User - aaron001 deleted" only that row counts.
int events(InstallationFolder &home, const QString &event, const QString &description = QString())
{
    QSqlQuery q(home.db().userDatabase());
    q.prepare("SELECT count(*) FROM tblLog WHERE Event = ? AND (? = '' OR EventDescription = ?)");
    // A null string would bind as NULL, and "NULL = ''" matches nothing.
    const QString anyDescription = description.isNull() ? QStringLiteral("") : description;
    q.addBindValue(event);
    q.addBindValue(anyDescription);
    q.addBindValue(anyDescription);
    q.exec();
    q.next();
    return q.value(0).toInt();
}

void addReceiver(InstallationFolder &home, const QString &ip, const QString &name)
{
    // Every receiver gets the same type, port and password. receiverSearchIgnoresCase reads the
    // password back from the details field.
    RunSql(home.db().accountDatabase(),
           "INSERT INTO tblReceiver (ReceiverIP, ReceiverName, ReceiverType, ReceiverDescription, ReceiverPassword, "
           "ReceiverPort) VALUES (?, ?, 1, '', 'B7D2', 3064)",
           {ip, name});
}

// The field's values in the grid's current row order, which is how the sort and search tests see
// ordering.
QStringList column(TMXDBGrid *g, const QString &field)
{
    QStringList out;
    for (int r = 0; r < g->rowCount(); ++r)
        out << g->value(r, field).toString();
    return out;
}

QString label(TfrmMain &w, const char *name) { return w.findChild<QLabel *>(name)->text(); }

// Runs `act` on the next visible console window once its event loop runs.
void onNextWindow(const QString &objectName, std::function<void(QDialog *)> act)
{
    // objectName and act are captured by value because the timer fires after this function has
    // returned.
    QTimer::singleShot(0, [objectName, act] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(top); d && d->isVisible() && d->objectName() == objectName) {
                act(d);
                return;
            }
        // When no such window is visible, the warning in the test log explains why the expected
        // action never ran.
        qWarning("no visible %s", qPrintable(objectName));
    });
}

// Types a new account number into the account editor and saves it without a template.
void saveNewAccount(QDialog *editor, ScriptedDialogs &dialogs, const QString &digits)
{
    // Keys are typed rather than set, so the editor's input rules apply to the digits.
    QTest::keyClicks(editor->findChild<QLineEdit *>("edtAccountNumber"), digits);
    dialogs.answerNo();   // no template
    editor->findChild<QPushButton *>("btnDone")->click();
    // A refused save leaves the editor open; rejecting it lets the modal call return.
    if (editor->isVisible())   // refused: close it so that the test fails instead of hanging
        editor->reject();
}
QPushButton *button(TfrmMain &w, const char *name) { return w.findChild<QPushButton *>(name); }

} // namespace

// Slots with a _data partner run once per data row. init and cleanup run around every test
// function and every row.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void entryCounterText_data();
    void entryCounterText();
    void countersFollowTheLists();
    void changePasswordCommand_data();
    void changePasswordCommand();
    void sortRules_data();
    void sortRules();
    void sortingByColumnTitle();
    void accountSearch_data();
    void accountSearch();
    void longListReadsOnlyWhatItShows();
    void receiverSearchIgnoresCase();
    void userSearchStaysWhenNothingMatches();
    void deleteFlows_data();
    void deleteFlows();
    void deleteAllLogs();
    void emptyListAsksNothing();
    void editWithoutDatabase();
    void programmingOffersReceiverUpdate_data();
    void programmingOffersReceiverUpdate();
    void autoLogoutClosesProgrammingWithoutQuestions();
    void updateReceiversOpensTheUpdateWindow();
    void accountCommandsOpenTheirWindows_data();
    void accountCommandsOpenTheirWindows();
    void receiverTableCreatesAccount_data();
    void receiverTableCreatesAccount();
    void outlookItemClicked_data();
    void outlookItemClicked();
    void f1OpensHelp_data();
    void f1OpensHelp();
    void exportAndImportAccount();
    void exportFailureAndCancel();
    void selectProgrammingWindow();
    void statusAddressText_data();
    void statusAddressText();
    void autoLogoutClosesWindowsAndQuestions();
    void autoLogoutWaitsForLongCommands();
};

// Global process and login state is reset before and after each test, so a login or busy flag from
// one test cannot leak into the next.
void TestMainWindow::init() { ResetProcessState(); }

void TestMainWindow::cleanup() { ResetProcessState(); }

// current is 1-based. A current past the last row, such as 1 of 0 or 8 of 7, means a new record is
// being added and gives "New Record".
void TestMainWindow::entryCounterText_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << 0 << 0 << "No Entries";
    QTest::newRow("one") << 1 << 1 << "Entry 1 of 1 entry.";
    QTest::newRow("many") << 2 << 7 << "Entry 2 of 7 entries.";
    QTest::newRow("appending to empty") << 1 << 0 << "New Record";
    QTest::newRow("appending") << 8 << 7 << "New Record";
    QTest::newRow("last of two") << 2 << 2 << "Entry 2 of 2 entries.";
}

void TestMainWindow::entryCounterText()
{
    QFETCH(int, current);
    QFETCH(int, rows);
    // QTEST compares the result with this row's "text" column.
    QTEST(EntryCounter(current, rows), "text");
}

void TestMainWindow::changePasswordCommand_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("saved") << true;
    QTest::newRow("cancelled") << false;
}

// File > Change Password: a saved change is logged and confirmed; a cancelled one leaves no trace.
void TestMainWindow::changePasswordCommand()
{
    QFETCH(bool, save);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    // The user is stored with a password, and the login state carries the encrypted form of that
    // same password.
    AddTestUser(home.db(), "admin01", "Secret#123", ModeAdministrator);
    loginAs(ModeAdministrator, "admin01");
    Login().CurrentUserPassword = EncryptPassword("admin01", "Secret#123");
    TfrmMain w(home.db());

    bool opened = false;
    // The action's modal dialog blocks trigger(). This timer runs inside it, fills the old
    // password and the new one twice, and presses OK, or presses Cancel on the cancelled row.
    QTimer::singleShot(0, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *dlg = qobject_cast<TfrmChangePassword *>(top);
            if (!dlg || !dlg->isVisible())
                continue;
            opened = true;
            if (!save) {
                dlg->findChild<QPushButton *>("btnCancel")->click();
                return;
            }
            QTest::keyClicks(dlg->findChild<QLineEdit *>("edtOldPassword"), "Secret#123");
            QTest::keyClicks(dlg->findChild<QLineEdit *>("edtPassword"), "Better#456");
            QTest::keyClicks(dlg->findChild<QLineEdit *>("edtVerifyPassword"), "Better#456");
            dlg->findChild<QPushButton *>("btnOK")->click();
        }
    });
    w.findChild<QAction *>("itmChangePassword")->trigger();

    QVERIFY(opened);
    // Only a saved change logs the event and shows the confirmation. The stored password must then
    // match the new one, or still the old one after a cancel.
    QCOMPARE(events(home, "User Password Change", "User admin01 changed password"), save ? 1 : 0);
    QCOMPARE(dialogs.texts().contains("Your Password has been changed succesfully."), save);
    QCOMPARE(home.db().LookupUser("admin01", StoredPassword("admin01", save ? "Better#456" : "Secret#123")),
             int(ModeAdministrator));
}

void TestMainWindow::countersFollowTheLists()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    QCOMPARE(label(w, "lblKovraCurrentEntry"), QString("No Entries"));
    QCOMPARE(label(w, "lblReceiverCurrentEntry"), QString("No Entries"));
    // The log already holds one entry: the mode event written when the window opens.
    QCOMPARE(label(w, "lblLogCurrentEntry"), QString("Entry 1 of 1 entry."));   // the mode's event

    home.addAccount("0000000001");
    // The account label follows the list as accounts are added, with no call on the window.
    QCOMPARE(label(w, "lblKovraCurrentEntry"), QString("Entry 1 of 1 entry."));
    home.addAccount("0000000002");
    home.addAccount("0000000003");
    auto *grid = w.findChild<TMXDBGrid *>("dbgKovra");
    // Row index 2 is the third of three accounts, so the label reads "Entry 3 of 3 entries."
    grid->setCurrentRow(2);
    QCOMPARE(label(w, "lblKovraCurrentEntry"), QString("Entry 3 of 3 entries."));
    // The details field shows the current row's Receiver1.
    QCOMPARE(w.findChild<QLineEdit *>("dbeReceiver1")->text(), grid->currentValue("Receiver1").toString());
}

void TestMainWindow::sortRules_data()
{
    // clicks are field names clicked in order, rows is the row count at the time of each click,
    // and the last two columns are the expected sort text and ORDER BY.
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QString>("orderBy");
    // The ORDER BY always ends with Kovra_ID, in the same direction as the sort, so rows with
    // equal values keep a fixed order.
    QTest::newRow("none") << QStringList() << 3 << "" << "Kovra_ID";
    QTest::newRow("first click keeps ascending") << QStringList{"KovraAccount"} << 3 << "KovraAccount "
                                                 << "KovraAccount, Kovra_ID";
    QTest::newRow("same column flips") << QStringList{"KovraAccount", "KovraAccount"} << 3 << "KovraAccount DESC"
                                       << "KovraAccount DESC, Kovra_ID DESC";
    // The third click on the same field flips back, and the sort text spells out "ASC" this time.
    QTest::newRow("flips back") << QStringList{"KovraIP", "KovraIP", "KovraIP"} << 3 << "KovraIP ASC"
                                << "KovraIP, Kovra_ID";
    QTest::newRow("other column keeps direction") << QStringList{"KovraKey", "KovraKey", "KovraAccount"} << 3
                                                  << "KovraAccount DESC" << "KovraAccount DESC, Kovra_ID DESC";
    // With a single row a click changes nothing. An empty table still takes the sort.
    QTest::newRow("one row ignored") << QStringList{"KovraAccount"} << 1 << "" << "Kovra_ID";
    QTest::newRow("empty table sorts") << QStringList{"KovraKey"} << 0 << "KovraKey " << "KovraKey, Kovra_ID";
    // A name outside the known fields leaves the sort as it was, and nothing of it reaches the
    // ORDER BY.
    QTest::newRow("unknown field refused") << QStringList{"Kovra_ID; DROP TABLE tblKovra"} << 3 << "" << "Kovra_ID";
    // The field name is matched without regard to case and stored in its own spelling. The second
    // click counts as the same field, so the order flips to DESC.
    QTest::newRow("field as the server spells it") << QStringList{"kovraaccount", "KOVRAACCOUNT"} << 3
                                                   << "KovraAccount DESC" << "KovraAccount DESC, Kovra_ID DESC";
    QTest::newRow("hidden field refused") << QStringList{"Receiver1"} << 3 << "" << "Kovra_ID";
}

void TestMainWindow::sortRules()
{
    QFETCH(QStringList, clicks);
    QFETCH(int, rows);
    AccountSort sort;
    for (const QString &c : clicks)
        sort.click(c, rows);
    QTEST(sort.sortText(), "sort");
    QTEST(sort.orderBy(), "orderBy");
}

void TestMainWindow::sortingByColumnTitle()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    // Accounts are added as 3, 1, 2, so id order differs from number order. The IP addresses are
    // set the other way round: account 1 gets .3, account 2 gets .2 and account 3 gets .1.
    const int a3 = home.addAccount("0000000003");
    const int a1 = home.addAccount("0000000001");
    const int a2 = home.addAccount("0000000002");
    QSqlDatabase db = home.db().accountDatabase();
    RunSql(db, "UPDATE tblKovra SET KovraIP = '10.0.0.1' WHERE Kovra_ID = ?", {a3});
    RunSql(db, "UPDATE tblKovra SET KovraIP = '10.0.0.3' WHERE Kovra_ID = ?", {a1});
    RunSql(db, "UPDATE tblKovra SET KovraIP = '10.0.0.2' WHERE Kovra_ID = ?", {a2});
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    w.show();
    auto *grid = w.findChild<TMXDBGrid *>("dbgKovra");
    QHeaderView *h = grid->horizontalHeader();
    // Clicks 5 pixels inside the header section shown at this position, after mapping the visual
    // position to the logical column.
    auto clickTitle = [&](int position) {
        const int logical = grid->columnAtPosition(position);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(logical) + 5, 5));
    };
    QCOMPARE(column(grid, "KovraAccount"), (QStringList{"0000000003", "0000000001", "0000000002"}));
    grid->setCurrentRow(2);   // 0000000002 stays current through the sorts
    clickTitle(0);
    // The first click sorts ascending by number, and the current account keeps its selection
    // through the reordering.
    QCOMPARE(column(grid, "KovraAccount"), (QStringList{"0000000001", "0000000002", "0000000003"}));
    QCOMPARE(grid->currentValue("KovraAccount").toString(), QString("0000000002"));
    clickTitle(0);
    QCOMPARE(column(grid, "KovraAccount"), (QStringList{"0000000003", "0000000002", "0000000001"}));
    // Following the sortRules rules, the new column keeps the descending order: .3, .2, .1, that
    // is accounts 1, 2, 3.
    clickTitle(1);   // IP Address, still descending
    QCOMPARE(column(grid, "KovraIP"), (QStringList{"10.0.0.3", "10.0.0.2", "10.0.0.1"}));
    QCOMPARE(grid->currentValue("KovraAccount").toString(), QString("0000000002"));
}

void TestMainWindow::accountSearch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("current");
    // Lower-case hex is shown in upper case. Characters that are not hex are dropped, so "12xab-"
    // becomes "12AB". At most ten characters are kept, so "12AB3500001" loses its last "1".
    QTest::newRow("lower case hex") << "12ab" << "12AB" << "12AB340000";
    QTest::newRow("refused characters") << "12xab-" << "12AB" << "12AB340000";
    // "12" fits both 12AA000000 and 12AB.., and the first in list order is selected.
    QTest::newRow("first of several") << "12" << "12" << "12AA000000";
    // With no account starting with "9", the selection stays on the first row.
    QTest::newRow("no match stays") << "9" << "9" << "0000000001";
    QTest::newRow("ten digits at most") << "12AB3500001" << "12AB350000" << "12AB350000";
}

void TestMainWindow::accountSearch()
{
    QFETCH(QString, typed);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    for (const char *n : {"0000000001", "12AA000000", "12AB340000", "12AB350000"})
        home.addAccount(n);
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    auto *edit = w.findChild<QLineEdit *>("edtAccountNumber");
    QTest::keyClicks(edit, typed);
    QTEST(edit->text(), "shown");
    QTEST(w.findChild<TMXDBGrid *>("dbgKovra")->currentValue("KovraAccount").toString(), "current");
}

void TestMainWindow::longListReadsOnlyWhatItShows()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    // 3000 rows are many more than the grid shows at once, so reading the whole table would show
    // up in readsDone.
    constexpr int kAccounts = 3000;
    {
        QSqlDatabase db = home.db().accountDatabase();
        // The inserts go in one transaction with one commit.
        Transaction t(db);
        for (int i = 1; i <= kAccounts; ++i)
            RunSql(db, "INSERT INTO tblKovra (KovraAccount, KovraIP, KovraKey) VALUES (?, ?, ?)",
                   {QString("%1").arg(quint64(i) * 2654435761ULL % 0xFFFFFFFFFFULL, 10, 16, QChar('0')).toUpper(),
                    QString("127.0.%1.%2").arg(i / 250).arg(i % 250), QString(32, '0')});
        t.commit();
    }
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *grid = w.findChild<TMXDBGrid *>("dbgKovra");
    auto *model = qobject_cast<PagedListModel *>(grid->sourceModel());
    QVERIFY(model);
    QCOMPARE(grid->rowCount(), kAccounts);
    QCOMPARE(label(w, "lblKovraCurrentEntry"), QString("Entry 1 of 3000 entries."));
    // The row count is known, but showing the first screen may take at most two reads.
    QVERIFY2(model->readsDone() <= 2, qPrintable(QString::number(model->readsDone())));

    // The keyboard reaches the last account; what it passed over was never read.
    grid->setFocus();
    // Ctrl+End reaches the last row. At most four reads so far means the rows skipped over were
    // never loaded.
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(grid->currentRow(), kAccounts - 1);
    QCOMPARE(label(w, "lblKovraCurrentEntry"), QString("Entry 3000 of 3000 entries."));
    QVERIFY2(model->readsDone() <= 4, qPrintable(QString::number(model->readsDone())));
    QTest::keyClick(grid, Qt::Key_Up);
    QCOMPARE(grid->currentRow(), kAccounts - 2);

    // A search in a sorted list selects the first match in that order, read
    // from the database, not walked over every row.
    Q_EMIT grid->titleClicked("KovraAccount");
    Q_EMIT grid->titleClicked("KovraAccount");   // descending
    // The expected match is computed in SQL: the first account starting with "A" in descending
    // order, using the same id tie-breaker as the list.
    QSqlQuery expected = RunSql(home.db().accountDatabase(),
                                "SELECT KovraAccount FROM tblKovra WHERE KovraAccount >= 'A' AND KovraAccount < 'B' "
                                "ORDER BY KovraAccount DESC, Kovra_ID DESC LIMIT 1");
    QVERIFY(expected.next());
    const int before = model->readsDone();
    // The typed "a" is shown as "A" and is searched in the current sort order.
    QTest::keyClicks(w.findChild<QLineEdit *>("edtAccountNumber"), "a");
    QCOMPARE(grid->currentValue("KovraAccount").toString(), expected.value(0).toString());
    // The search may cost at most three reads, whatever position the match has among the 3000
    // rows.
    QVERIFY2(model->readsDone() - before <= 3, qPrintable(QString::number(model->readsDone() - before)));
    QCOMPARE(label(w, "lblKovraCurrentEntry"),
             QString("Entry %1 of 3000 entries.").arg(grid->currentRow() + 1));
}

void TestMainWindow::receiverSearchIgnoresCase()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    addReceiver(home, "10.0.0.1", "First");
    addReceiver(home, "192.168.1.7", "Second");
    addReceiver(home, "192.168.2.1", "Third");
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    w.showPage("tbsReceiver");
    auto *grid = w.findChild<TMXDBGrid *>("dbgReceiver");
    QCOMPARE(label(w, "lblReceiverCurrentEntry"), QString("Entry 1 of 3 entries."));
    // The typed prefix selects the third receiver. The counter and the password field follow that
    // row.
    QTest::keyClicks(w.findChild<QLineEdit *>("edtReceiverIPAddress"), "192.168.2");
    QCOMPARE(grid->currentValue("ReceiverName").toString(), QString("Third"));
    QCOMPARE(label(w, "lblReceiverCurrentEntry"), QString("Entry 3 of 3 entries."));
    QCOMPARE(w.findChild<QLineEdit *>("dbeReceiverPassword")->text(), QString("B7D2"));

    // The description is edited in place; Enter does not break it into lines.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *memo = w.findChild<QPlainTextEdit *>("DBMemo1");
    QVERIFY(memo->isEnabled());
    memo->setFocus();
    QTest::keyClicks(memo, "Roof");
    // Return inserts no line break, so the saved text is "Roof" followed directly by " unit".
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, " unit");
    w.findChild<QLineEdit *>("edtReceiverIPAddress")->setFocus();   // leaving the box saves it
    QSqlQuery q(home.db().accountDatabase());
    q.exec("SELECT ReceiverDescription FROM tblReceiver WHERE ReceiverName = 'Third'");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("Roof unit"));
    QCOMPARE(grid->currentValue("ReceiverName").toString(), QString("Third"));
}

void TestMainWindow::userSearchStaysWhenNothingMatches()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const QDate later = QDate::currentDate().addDays(30);
    // Four users, each expiring 30 days from today. Their login names differ only in case for the
    // "Jo" prefix.
    home.db().AddUser({"alpha001", "Al", "Zulu", "password1", 3, later});
    home.db().AddUser({"JOHNNY01", "John", "Jones", "password1", 3, later});
    home.db().AddUser({"joanna01", "Joanna", "jordan", "password1", 3, later});
    home.db().AddUser({"bravo001", "Bo", "Brown", "password1", 3, later});
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    w.showPage("tbsManageUsers");
    auto *grid = w.findChild<TMXDBGrid *>("dbgUser");
    auto *login = w.findChild<QLineEdit *>("edtLoginName");
    auto *last = w.findChild<QLineEdit *>("edtLastName");
    // The login search box has no context menu and takes at most 30 characters.
    QCOMPARE(login->contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(login->maxLength(), 30);
    const int alpha = column(grid, "UserLoginName").indexOf("alpha001");
    grid->setCurrentRow(alpha);

    login->setText("Jo");   // only JO.. and jo.. exist: compared with case, nothing matches
    QCOMPARE(grid->currentValue("UserLoginName").toString(), QString("alpha001"));
    // The search compares case, so "jo" finds only joanna01 and "JO" finds only JOHNNY01.
    login->setText("jo");
    QCOMPARE(grid->currentValue("UserLoginName").toString(), QString("joanna01"));
    login->setText("JO");
    QCOMPARE(grid->currentValue("UserLoginName").toString(), QString("JOHNNY01"));
    // The last-name box searches in the same way: "Br" finds Brown (bravo001), and "jor" finds
    // jordan (joanna01).
    last->setText("Br");
    QCOMPARE(grid->currentValue("UserLoginName").toString(), QString("bravo001"));
    last->setText("jor");
    QCOMPARE(grid->currentValue("UserLoginName").toString(), QString("joanna01"));
    last->setText("Jor");   // no "Jor..." last name: stays
    QCOMPARE(grid->currentValue("UserLoginName").toString(), QString("joanna01"));
}

void TestMainWindow::deleteFlows_data()
{
    QTest::addColumn<QString>("page");
    // A source with "outlook:" goes through the bar's item. Any other name is tried as a button
    // first, then as a window action.
    QTest::addColumn<QString>("source");   // button or pop-up entry or outlook item
    QTest::addColumn<bool>("yes");
    // A "users:" prefix sends the count to the user database after the prefix is removed. Other
    // counts go to the account database.
    QTest::addColumn<QString>("countSql");
    // left is the number of rows expected after the answer.
    QTest::addColumn<int>("left");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("description");

    const QString accounts = "SELECT count(*) FROM tblKovra";
    // Counts option rows whose account no longer exists. 0 after the delete means the account's
    // options went with it.
    const QString options = "SELECT count(*) FROM tblKovraOptions WHERE Kovra_ID NOT IN (SELECT Kovra_ID FROM tblKovra)";
    QTest::newRow("account yes") << "tbsKovra" << "btnKovraDelete" << true << accounts << 1 << "Kovra Account Delete"
                                 << "Kovra Account 0000000001 deleted";
    // For "no" rows the description is empty, so events() counts every entry of that event, and
    // there must be none.
    QTest::newRow("account no") << "tbsKovra" << "btnKovraDelete" << false << accounts << 2 << "Kovra Account Delete" << "";
    QTest::newRow("account outlook") << "tbsKovra" << "outlook:oliDeleteAccount" << true << accounts << 1
                                     << "Kovra Account Delete" << "Kovra Account 0000000001 deleted";
    QTest::newRow("account options go too") << "tbsKovra" << "popDeleteKovra" << true << options << 0
                                            << "Kovra Account Delete" << "Kovra Account 0000000001 deleted";
    QTest::newRow("receiver yes") << "tbsReceiver" << "btnReceiverDelete" << true << "SELECT count(*) FROM tblReceiver"
                                  << 1 << "IP Receiver Deleted" << "IP Receiver 10.0.0.9 deleted";
    QTest::newRow("receiver no") << "tbsReceiver" << "popDeleteReceiver" << false << "SELECT count(*) FROM tblReceiver"
                                 << 2 << "IP Receiver Deleted" << "";
    QTest::newRow("user yes") << "tbsManageUsers" << "btnUserDelete" << true << "users:SELECT count(*) FROM tblUser"
                              << 1 << "User Deleted" << "User - aaron001 deleted";
    QTest::newRow("user no") << "tbsManageUsers" << "outlook:oliDeleteUser" << false
                             << "users:SELECT count(*) FROM tblUser" << 2 << "User Deleted" << "";
}

void TestMainWindow::deleteFlows()
{
    QFETCH(QString, page);
    QFETCH(QString, source);
    QFETCH(bool, yes);
    QFETCH(QString, countSql);
    QFETCH(QString, event);
    QFETCH(QString, description);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("0000000001");
    home.addAccount("0000000002");
    addReceiver(home, "10.0.0.9", "Nine");
    addReceiver(home, "10.0.0.8", "Eight");
    home.db().AddUser({"aaron001", "Aaron", "A", "password1", 3, QDate::currentDate().addDays(9)});
    home.db().AddUser({"zed00001", "Zed", "Z", "password1", 3, QDate::currentDate().addDays(9)});
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    w.showPage(page);
    if (yes)
        dialogs.answerYes();
    else
        dialogs.answerNo();
    if (source.startsWith("outlook:"))
        w.outlookItem(source.mid(8));
    else if (auto *b = w.findChild<QPushButton *>(source))
        b->click();
    else
        w.action(source)->trigger();

    // Exactly one question per delete, a Yes/No confirmation.
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(dialogs.lastText(), QString("Are you sure you want to delete the entry?"));
    QCOMPARE(dialogs.shown().last().caption, QString("Confirmation"));
    QCOMPARE(dialogs.shown().last().kind, MessageKind::YesNo);
    const bool users = countSql.startsWith("users:");
    QTEST(count(users ? home.db().userDatabase() : home.db().accountDatabase(), users ? countSql.mid(6) : countSql), "left");
    // Yes writes exactly one audit entry with that description. No writes none.
    QCOMPARE(events(home, event, description), yes ? 1 : 0);
}

void TestMainWindow::deleteAllLogs()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    // A second log entry, added after the window exists, so the page holds 2 entries.
    home.db().WriteLogEvent(10);
    w.showPage("tbsLogs");
    QCOMPARE(label(w, "lblLogCurrentEntry"), QString("Entry 1 of 2 entries."));
    QVERIFY(w.findChild<QWidget *>("DBMemo2")->isEnabled());

    dialogs.answerNo();
    button(w, "btnLogDeleteAll")->click();
    QCOMPARE(dialogs.lastText(), QString("Are you sure you want to delete all entries?"));
    // Declined: both entries stay and no deletion is recorded.
    QCOMPARE(home.rowCount("tblLog"), 2);
    QCOMPARE(events(home, "Log Entries Deleted"), 0);

    // One entry goes; the deletion itself is recorded under the user.
    dialogs.answerYes();
    // The pop-up entry deletes only the current entry. 2 - 1 + 1 record of the deletion leaves 2
    // rows, and the record is logged under admin01.
    w.action("popDeleteLog")->trigger();
    QCOMPARE(home.rowCount("tblLog"), 2);
    QCOMPARE(events(home, "Mode - Administrator") + events(home, "Configuration Change"), 1);
    QCOMPARE(events(home, "Log Entries Deleted", "Log entries deleted: 1"), 1);
    QCOMPARE(count(home.db().userDatabase(), "SELECT count(*) FROM tblLog WHERE Event = 'Log Entries Deleted' "
                                             "AND \"User\" = 'admin01'"), 1);
    QCOMPARE(label(w, "lblLogCurrentEntry"), QString("Entry 1 of 2 entries."));

    // All of them: only the record of how many were deleted stays.
    dialogs.answerYes();
    // Deleting all removes the two rows present, then adds the record "Log entries deleted: 2",
    // which leaves 1 row.
    w.outlookItem("oliDeleteAllLogs");
    QCOMPARE(home.rowCount("tblLog"), 1);
    QCOMPARE(events(home, "Log Entries Deleted", "Log entries deleted: 2"), 1);
    QCOMPARE(label(w, "lblLogCurrentEntry"), QString("Entry 1 of 1 entry."));

    // Nothing left: nothing asked, nothing recorded.
    RunSql(home.db().userDatabase(), "DELETE FROM tblLog");
    // The rows were removed behind the window's back, so the signal is emitted by hand to make the
    // page read them again.
    Q_EMIT home.db().logChanged();
    QCOMPARE(label(w, "lblLogCurrentEntry"), QString("No Entries"));
    QVERIFY(!w.findChild<QWidget *>("DBMemo2")->isEnabled());
    // Once the list is empty, delete-all asks nothing, leaves no question waiting and records
    // nothing, so the table stays at 0.
    const int asked = dialogs.shown().size();
    button(w, "btnLogDeleteAll")->click();
    QCOMPARE(dialogs.shown().size(), asked);
    QVERIFY(!dialogs.unansweredQuestion());
    QCOMPARE(home.rowCount("tblLog"), 0);
}

void TestMainWindow::emptyListAsksNothing()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    // With no accounts and no receivers, no delete route asks a question.
    button(w, "btnKovraDelete")->click();
    w.outlookItem("oliDeleteAccount");
    w.showPage("tbsReceiver");
    button(w, "btnReceiverDelete")->click();
    QVERIFY(dialogs.shown().isEmpty());
    // In mode User the log cannot be deleted at all.
    loginAs(ModeUser);
    // The window reads the new login mode only when applyLoginMode is called.
    w.applyLoginMode();
    w.showPage("tbsLogs");
    // In mode User neither delete nor add on the log page does anything, so there is no question
    // and the log keeps its rows.
    w.deleteEntry();
    w.addEntry();
    QVERIFY(dialogs.shown().isEmpty());
    QVERIFY(home.rowCount("tblLog") > 0);
}

void TestMainWindow::editWithoutDatabase()
{
    ScriptedDialogs dialogs;
    // The installation is built without an account database, so editing has nothing to open.
    InstallationFolder home(false);
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    QCOMPARE(w.currentPageName(), QString("tbsKovra"));
    button(w, "btnKovraEdit")->click();
    QCOMPARE(dialogs.lastText(), QString("No Database Loaded."));
    QCOMPARE(dialogs.shown().last().caption, QString("Error"));
    // The timed error is closed first, so the second error is counted separately: 2 messages in
    // all.
    dialogs.closeTimedMessages();
    w.showPage("tbsReceiver");
    w.outlookItem("oliEditReceiver");
    QCOMPARE(dialogs.shown().size(), 2);
    QCOMPARE(dialogs.lastText(), QString("No Database Loaded."));
}

// The item as the bar shows it, clicked: its command runs, whatever its caption.
void TestMainWindow::outlookItemClicked_data()
{
    // "shown" is either the caption of the window the command opened or the text of the last
    // message, whichever the command produces.
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("shown");
    QTest::newRow("log out") << "grpLoginLogout" << "Log out" << "Do you really want to log out?";
    QTest::newRow("account template") << "grpKovraAccounts" << "Kovra Template" << "Kovra Console | Option Template Editor";
    QTest::newRow("receiver table") << "grpIPReceivers" << "Receiver Kovra Table" << "Kovra Console | Receiver Kovra Table";
    QTest::newRow("delete all logs") << "grpLogs" << "Delete All Logs" << "Are you sure you want to delete all entries?";
}

void TestMainWindow::outlookItemClicked()
{
    QFETCH(QString, group);
    QFETCH(QString, item);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    addReceiver(home, "10.0.0.9", "Nine");
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    auto *list = w.outlookBar()->findChild<QListWidget *>(group);
    QVERIFY(list);
    // The item is found by the caption the bar shows. Exactly one item per group must carry it.
    QList<QListWidgetItem *> found = list->findItems(item, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    // The bar's group opens its page first, as a click on the group would.
    w.outlookBar()->setCurrentWidget(list);
    // No answers any question, such as the log-out or delete-all one.
    dialogs.answerNo();
    // A command that opens a window: note its caption and close it.
    QString opened;
    // Runs inside a window the command opens. It records the title of any visible dialog whose
    // object name starts with "Tfrm" and closes it, so the command returns.
    QTimer::singleShot(0, [&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(top); d && d->isVisible() && d->objectName().startsWith("Tfrm")) {
                opened = d->windowTitle();
                d->reject();
            }
    });
    // Emitting the signal is the same as a mouse click on the item.
    Q_EMIT list->itemClicked(found.first());
    QTEST(opened.isEmpty() ? dialogs.lastText() : opened, "shown");
    QCOMPARE(w.mode(), int(ModeAdministrator));   // every question declined: nothing changed
}

void TestMainWindow::f1OpensHelp_data()
{
    QTest::addColumn<int>("mode");
    // opens tells whether F1 should bring up the help window in that mode.
    QTest::addColumn<bool>("opens");   // the Help menu is offered only to logged-in roles
    QTest::newRow("administrator") << int(ModeAdministrator) << true;
    QTest::newRow("supervisor") << int(ModeSupervisor) << true;
    QTest::newRow("user") << int(ModeUser) << true;
    QTest::newRow("unattended") << int(ModeUnattended) << false;
}

void TestMainWindow::f1OpensHelp()
{
    QFETCH(int, mode);
    QFETCH(bool, opens);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    // A small manual is written so the help window has a file to open.
    QFile manual(home.file("Kovra_Console_Manual.md"));
    QVERIFY(manual.open(QIODevice::WriteOnly));
    manual.write("# Kovra Console\n");
    manual.close();
    loginAs(mode);
    TfrmMain w(home.db());
    w.show();
    // F1 only reaches the window's shortcut once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_F1);
    QCOMPARE(TfrmHelp::current() != nullptr, opens);
    if (opens) {
        QVERIFY(TfrmHelp::current()->isVisible());
        QCOMPARE(w.action("itmHelp")->shortcut(), QKeySequence(Qt::Key_F1));
    }
    QVERIFY(dialogs.shown().isEmpty());
    // Deleting a null pointer does nothing, so this also covers the modes where no help window
    // opened.
    delete TfrmHelp::current();
}

void TestMainWindow::programmingOffersReceiverUpdate_data()
{
    // programmed tells whether the window changed the account record. yes is the answer given if
    // the programming question appears.
    QTest::addColumn<bool>("programmed");   // the window changed what receivers carry
    QTest::addColumn<bool>("yes");          // the answer to "Programming Complete"
    QTest::newRow("nothing programmed") << false << false;
    QTest::newRow("programmed, no update") << true << false;
    QTest::newRow("programmed, update") << true << true;
}

// Kovra Programming opens the window on the selected account; only a window
// that programmed what the receivers carry leads to the receiver update.
void TestMainWindow::programmingOffersReceiverUpdate()
{
    // The tests below drive modal windows from zero-delay timers that run inside the blocking
    // click.
    QFETCH(bool, programmed);
    QFETCH(bool, yes);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("0000000001");
    home.addAccount("0000000002");
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    // Row 1 is the second account, 0000000002, which the programming window must show.
    w.findChild<TMXDBGrid *>("dbgKovra")->setCurrentRow(1);
    QString account;
    QString caption;
    bool updateOpened = false;
    // The outer timer runs inside the programming window. It records its caption and account,
    // marks the record changed where needed and presses Done. The inner timer, scheduled first,
    // runs inside the receiver update window, which opens only after Yes to the question.
    QTimer::singleShot(0, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() != QLatin1String("TfrmKovraRemoteProgram") || !top->isVisible())
                continue;
            caption = top->windowTitle();
            account = top->findChild<QLineEdit *>("edtKovraAccount")->text();
            if (programmed)
                static_cast<TfrmKovraRemoteProgram *>(top)->operation().setAccountRecordChanged();
            QTimer::singleShot(0, [&] {
                for (QWidget *next : QApplication::topLevelWidgets())
                    if (next->objectName() == QLatin1String("TfrmReceiverUpdate") && next->isVisible()) {
                        updateOpened = true;
                        next->findChild<QPushButton *>("btnDone")->click();
                    }
            });
            top->findChild<QPushButton *>("btnDone")->click();
        }
    });
    // An answer is queued only where a question is expected. The unprogrammed row must show no
    // message at all.
    if (programmed)
        yes ? dialogs.answerYes() : dialogs.answerNo();
    button(w, "btnRemoteProgram")->click();
    QCOMPARE(caption, QString("Kovra Console | Kovra Programming"));
    QCOMPARE(account, QString("0000000002"));
    QCOMPARE(dialogs.texts(), programmed ? QStringList{"You have programmed the Kovra. Would you like to update IP "
                                                       "Receiver(s)?"}
                                         : QStringList());
    QCOMPARE(updateOpened, programmed && yes);
    // The selected account stays selected after the windows close.
    QCOMPARE(w.findChild<TMXDBGrid *>("dbgKovra")->currentRow(), 1);
}

// The auto-logout closes the programming window although options wait for a
// reset and the receivers' values changed: no reset question, no receiver update.
void TestMainWindow::autoLogoutClosesProgrammingWithoutQuestions()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("0000000001");
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    bool cleared = false;
    bool stillOpen = true;
    QTimer::singleShot(0, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *prog = qobject_cast<TfrmKovraRemoteProgram *>(top);
            if (!prog || !prog->isVisible())
                continue;
            // A pending reset and a changed record would normally each lead to a question or a
            // receiver update. The auto-logout must close the window without either.
            prog->operation().keyProgrammed();   // a reset is due
            prog->operation().setAccountRecordChanged();
            // Called from inside the open programming window. The test expects true and the window
            // hidden afterwards.
            cleared = w.closeWindowsForAutoLogout();
            stillOpen = prog->isVisible();
        }
    });
    button(w, "btnRemoteProgram")->click();
    QVERIFY(cleared);
    QVERIFY(!stillOpen);
    // The only message is the timed "Auto-Logout." notice.
    QCOMPARE(dialogs.texts(), QStringList{"Auto-Logout."});
    QVERIFY(!dialogs.unansweredQuestion());
}

void TestMainWindow::updateReceiversOpensTheUpdateWindow()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("0000000001");
    const int second = home.addAccount("0000000002");
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    w.findChild<TMXDBGrid *>("dbgKovra")->setCurrentRow(1);
    QString caption;
    QString lines;
    // Runs inside the receiver update window: presses Proceed, copies the message text, then
    // presses Done.
    QTimer::singleShot(0, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() != QLatin1String("TfrmReceiverUpdate") || !top->isVisible())
                continue;
            caption = top->windowTitle();
            top->findChild<QPushButton *>("btnProceed")->click();
            lines = top->findChild<QTextEdit *>("edtMessage")->toPlainText();
            top->findChild<QPushButton *>("btnDone")->click();
        }
    });
    button(w, "btnUpdateReceivers")->click();
    QCOMPARE(caption, QString("Kovra Console | Update IP Receiver(s)"));
    // The account selected, by its id: its receivers are all undefined.
    QCOMPARE(lines.count("not defined."), 3);
    Q_UNUSED(second);
}

// Each account command opens its window, for the account selected; the test closes it.
void TestMainWindow::accountCommandsOpenTheirWindows_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("caption");
    // "" is the empty number of a new account. "-" stays where the window has no account number
    // field.
    QTest::addColumn<QString>("number");   // the editor's account number; "-" where there is none
    QTest::newRow("add") << "btnKovraAdd" << "TfrmKovraAccount" << "Kovra Console | Kovra Account" << "";
    QTest::newRow("edit") << "btnKovraEdit" << "TfrmKovraAccount" << "Kovra Console | Kovra Account" << "0000000002";
    QTest::newRow("edit from the pop-up") << "popEditKovra" << "TfrmKovraAccount" << "Kovra Console | Kovra Account"
                                          << "0000000002";
    QTest::newRow("template") << "btnKovraOptions" << "TfrmKovraOptionTemplate"
                              << "Kovra Console | Option Template Editor" << "-";
}

void TestMainWindow::accountCommandsOpenTheirWindows()
{
    QFETCH(QString, source);
    QFETCH(QString, window);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("0000000001");
    home.addAccount("0000000002");
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    w.findChild<TMXDBGrid *>("dbgKovra")->setCurrentRow(1);
    QString caption;
    // The default "-" is kept when the window has no edtAccountNumber.
    QString number = "-";
    onNextWindow(window, [&](QDialog *d) {
        caption = d->windowTitle();
        if (auto *e = d->findChild<QLineEdit *>("edtAccountNumber"))
            number = e->text();
        d->reject();
    });
    // The source is either a button or a window action of that name.
    if (QPushButton *b = button(w, qPrintable(source)))
        b->click();
    else
        w.action(qPrintable(source))->trigger();
    QTEST(caption, "caption");
    QTEST(number, "number");
    // Opening a window shows no message, and cancelling it adds no account.
    QVERIFY(dialogs.shown().isEmpty());   // no "Not available" notice, no programming prompt
    QCOMPARE(home.rowCount("tblKovra"), 2);
}

// "Create New Kovra" of the receiver's account assignment: the editor in add
// mode, the new id back (0 when nothing was saved), no programming prompt.
void TestMainWindow::receiverTableCreatesAccount_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("saved") << true;
    QTest::newRow("cancelled") << false;
}

void TestMainWindow::receiverTableCreatesAccount()
{
    QFETCH(bool, save);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("0000000001");
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    auto *receivers = w.findChild<TReceiversPage *>("tbsReceiver");
    // createAccount is a callable member on the receivers page, so its presence is checked before
    // calling it.
    QVERIFY(receivers && receivers->createAccount);
    bool prompted = false;
    // The prompt watcher is scheduled from inside the editor. It records a programming prompt if
    // one appears after the save, and closes it.
    onNextWindow("TfrmKovraAccount", [&](QDialog *editor) {
        onNextWindow("TfrmSelectProgramming", [&](QDialog *prompt) {
            prompted = true;
            prompt->reject();
        });
        if (save)
            saveNewAccount(editor, dialogs, "12A45");
        else
            editor->findChild<QPushButton *>("btnCancel")->click();
    });
    // On save it returns the new account's id. On cancel it returns 0, and there is one account.
    const int id = receivers->createAccount();
    if (save) {
        QVERIFY(id > 0);
        // The five typed digits are padded with F to ten: "12A45" becomes "12A45FFFFF". The main
        // grid then selects the new account.
        QCOMPARE(home.accountField(id, "KovraAccount"), QString("12A45FFFFF"));
        QCOMPARE(w.findChild<TMXDBGrid *>("dbgKovra")->currentValue("KovraAccount").toString(), QString("12A45FFFFF"));
    } else {
        QCOMPARE(id, 0);
    }
    QCOMPARE(home.rowCount("tblKovra"), save ? 2 : 1);
    QCoreApplication::processEvents();   // the prompt watcher runs while its captures still live
    QVERIFY(!prompted);
}

void TestMainWindow::exportAndImportAccount()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("12AB340000");
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    // The queued name answers the export file dialog, while the dialog's proposed title, filter,
    // folder and name are checked separately.
    const QString file = home.file("Export/saved.kva");
    dialogs.queueFile(file);
    w.action("itmExportAccount")->trigger();
    QCOMPARE(dialogs.fileRequests().size(), 1);
    const FileDialogRequest r = dialogs.fileRequests().first();
    QCOMPARE(r.title, QString("Export Kovra Account"));
    QCOMPARE(r.filter, QString("Kovra Account Files (*.kva)|*.kva"));
    QCOMPARE(QDir(r.folder).canonicalPath(), QDir(home.file("Export")).canonicalPath());
    // The proposed name is "KovraAccount_", the account number, two underscores, today's date as
    // yyMMdd and ".kva".
    QCOMPARE(r.fileName, "KovraAccount_12AB340000__" + QDate::currentDate().toString("yyMMdd") + ".kva");
    QVERIFY(QFile::exists(file));
    QCOMPARE(dialogs.lastText(), QString("Account information exported successfully."));
    QCOMPARE(events(home, "Kovra Account Export", "Kovra Account 12AB340000 exported"), 1);
    // One progress text was shown, and the busy flag was cleared when the export ended.
    QCOMPARE(dialogs.progressTexts().size(), 1);   // behind the progress window
    QVERIFY(!ConsoleBusy());

    // The account is removed through the database, and the list empties with no call on the
    // window.
    home.db().DeleteAccount(id);
    QCOMPARE(label(w, "lblKovraCurrentEntry"), QString("No Entries"));
    dialogs.queueFile(file);
    w.action("popImportAccount")->trigger();
    const FileDialogRequest ri = dialogs.fileRequests().last();
    QCOMPARE(ri.title, QString("Import Kovra Account"));
    QCOMPARE(QDir(ri.folder).canonicalPath(), QDir(home.file("Import")).canonicalPath());
    // The import brings the account back, selects it and logs it.
    QCOMPARE(dialogs.lastText(), QString("Kovra Account has been imported successfully."));
    QCOMPARE(events(home, "Kovra Account Import", "Kovra Account 12AB340000 imported"), 1);
    QCOMPARE(w.findChild<TMXDBGrid *>("dbgKovra")->currentValue("KovraAccount").toString(), QString("12AB340000"));
    QCOMPARE(label(w, "lblKovraCurrentEntry"), QString("Entry 1 of 1 entry."));

    // The next import starts in the folder chosen last.
    dialogs.queueFile(QString());
    w.importAccount();
    QCOMPARE(QDir(dialogs.fileRequests().last().folder).canonicalPath(), QDir(home.file("Export")).canonicalPath());
    QVERIFY(!ConsoleBusy());
}

void TestMainWindow::exportFailureAndCancel()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("0000000001");
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    // An empty name from the file dialog cancels the export: no message and no log entry.
    dialogs.queueFile(QString());   // cancelled: nothing happens
    w.exportAccount();
    QVERIFY(dialogs.shown().isEmpty());
    // A folder that does not exist makes the export fail with an error. Nothing is logged, and the
    // busy flag is cleared again.
    dialogs.queueFile(home.file("no/such/folder/x.kva"));
    w.exportAccount();
    QCOMPARE(dialogs.lastText(), QString("Exporting the Kovra Account has failed."));
    QCOMPARE(dialogs.shown().last().caption, QString("Error"));
    QCOMPARE(events(home, "Kovra Account Export"), 0);
    QVERIFY(!ConsoleBusy());
}

void TestMainWindow::selectProgrammingWindow()
{
    TfrmSelectProgramming f;
    QCOMPARE(f.windowTitle(), QString("Kovra Console | Select Programming"));
    QCOMPARE(f.findChild<QLabel *>("lblQuestion")->text(),
             QString("\nYou have made changes to the Kovra Account. Would you like \nto perform programming of the Kovra?"));
    // The "&" marks each button's keyboard shortcut letter.
    QCOMPARE(f.findChild<QPushButton *>("btnProgramming")->text(), QString("Kovra P&rogramming"));
    QCOMPARE(f.findChild<QPushButton *>("btnCancel")->text(), QString("&Cancel"));
    // The timer is tied to f, so it is dropped if f is destroyed before it fires. Programming
    // accepts the dialog and Cancel rejects it.
    QTimer::singleShot(0, &f, [&f] { f.findChild<QPushButton *>("btnProgramming")->click(); });
    QCOMPARE(f.exec(), int(QDialog::Accepted));
    QTimer::singleShot(0, &f, [&f] { f.findChild<QPushButton *>("btnCancel")->click(); });
    QCOMPARE(f.exec(), int(QDialog::Rejected));
}

void TestMainWindow::statusAddressText_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("text");
    // No address leaves only the prefix. Addresses are joined by a comma without a space, and only
    // the first two are shown.
    QTest::newRow("none") << QStringList() << "Local IP - ";
    QTest::newRow("one") << QStringList{"192.168.1.5"} << "Local IP - 192.168.1.5";
    QTest::newRow("two") << QStringList{"192.168.1.5", "10.0.0.2"} << "Local IP - 192.168.1.5,10.0.0.2";
    QTest::newRow("three show two") << QStringList{"1.1.1.1", "2.2.2.2", "3.3.3.3"} << "Local IP - 1.1.1.1,2.2.2.2";
}

void TestMainWindow::statusAddressText()
{
    QFETCH(QStringList, addresses);
    QTEST(LocalAddressText(addresses), "text");
}

void TestMainWindow::autoLogoutClosesWindowsAndQuestions()
{
    // Real dialogs here: the auto-logout must close what is on screen.
    TWidgetDialogBackend widgets;
    FrontEnd *previous = SetFrontEnd(&widgets);
    ResetLastTimedMessage();
    InstallationFolder home;
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    w.showPage("tbsManageUsers");
    bool declined = false, cleared = false;
    QStringList openDuring;
    // Three levels: addEntry opens the user editor, the outer timer asks a question inside it, and
    // the inner timer runs inside that question. There it records which dialogs are open and
    // triggers the auto-logout.
    QTimer::singleShot(0, [&] {   // inside the user editor
        QTimer::singleShot(0, [&] {   // inside a question on top of it
            for (QWidget *t : QApplication::topLevelWidgets())
                if (t->isVisible() && qobject_cast<QDialog *>(t))
                    openDuring << t->windowTitle();
            cleared = w.closeWindowsForAutoLogout();
        });
        declined = AskQuestion("Confirmation", "Do you really want to log out?", MessageKind::YesNo);
    });
    // Blocks until the editor is closed by the auto-logout.
    w.addEntry();   // returns once the editor is closed
    openDuring.sort();
    QCOMPARE(openDuring, (QStringList{"Kovra Console | Confirmation", "Kovra Console | User Management"}));
    QVERIFY(cleared);
    QVERIFY(declined);   // answered No
    QCOMPARE(LastTimedMessage(), QString("Auto-Logout."));
    // Of all message dialogs, only the timed auto-logout notice remains. It is released with
    // deleteLater.
    const auto open = TMXMessageDialog::openDialogs();
    QCOMPARE(open.size(), 1);
    QCOMPARE(open.first()->text(), QString("Auto-Logout."));
    QVERIFY(open.first()->isTimed());
    // No user row was saved: the editor closed without saving.
    QCOMPARE(home.rowCount("tblUser"), 0);   // the editor saved nothing
    open.first()->deleteLater();
    SetFrontEnd(previous);
}

void TestMainWindow::autoLogoutWaitsForLongCommands()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    loginAs(ModeNoDatabase);
    TfrmMain w(home.db());
    // The flag is cleared first, so the check at the end shows that the auto-logout set it again.
    home.db().setNeedsDatabase(false);
    {
        // While a command marks the console busy, the auto-logout is refused and shows nothing.
        ConsoleBusyScope busy;
        QVERIFY(!w.closeWindowsForAutoLogout());
        QVERIFY(dialogs.shown().isEmpty());
    }
    {
        TWidgetDialogBackend widgets;   // a real progress window on screen
        FrontEnd *previous = SetFrontEnd(&widgets);
        {
            // A visible progress window also refuses the auto-logout until it closes.
            ProgressScope shown("Backing up ...", true);
            QVERIFY(!w.closeWindowsForAutoLogout());
        }
        SetFrontEnd(previous);
    }
    // With both scopes gone, the auto-logout goes ahead and shows its notice exactly once.
    QVERIFY(w.closeWindowsForAutoLogout());
    // In mode No Database the next login must ask for a database again.
    QVERIFY(home.db().needsDatabase());
    QCOMPARE(dialogs.texts(), QStringList{"Auto-Logout."});
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

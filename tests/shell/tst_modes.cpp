// What the main window offers in each application mode, checked against the
// mode table written out here a second time, independently of the program's.
#include "InstallationFolder.h"
#include "LoginState.h"
#include "ProcessState.h"
#include "ScriptedDialogs.h"
#include "TApplicationMode.h"
#include "TfrmLogin.h"
#include "TfrmMain.h"
#include "ServicePassword.h"
#include "UserStore.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QToolBox>
#include <QtTest>
#include <cmath>

#include "LoginFlow.h"
#include "IniFile.h"
#include "TMXDBGrid.h"
#include "TMXPathLabel.h"

using namespace kovra;

namespace {

// Flattens a menu depth-first into the texts a user can see: separators and hidden actions are
// skipped, and a hidden action's submenu is skipped with it. A visible submenu's entries follow
// straight after its own action's text, so nesting shows up only as order.
QStringList visibleEntries(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        out << a->text();
        if (a->menu())
            out << visibleEntries(a->menu());
    }
    return out;
}

// Outlook items are asked for by group number counted from 1, while the group names list counts
// from 0, hence the g - 1. Each group becomes "Name:item,item" and groups are joined by " | ". A
// group with no items gives "Logs:", as the expected strings in the mode table show.
QString outlookText(TfrmMain &w)
{
    QStringList groups;
    for (int g = 1; g <= w.outlookGroups().size(); ++g)
        groups << w.outlookGroups().at(g - 1) + ":" + w.outlookItems(g).join(",");
    return groups.join(" | ");
}

// Counts the rows of tblLog in the user database whose Event matches exactly. If the query returns
// no row, the value is invalid and reads as a count of 0.
int logCount(InstallationFolder &home, const QString &event)
{
    QSqlQuery q(home.db().userDatabase());
    q.prepare("SELECT count(*) FROM tblLog WHERE Event = ?");
    q.addBindValue(event);
    q.exec();
    q.next();
    return q.value(0).toInt();
}

// Writes the shared login state that a TfrmMain reads when it is built, so call it before
// constructing the window, or before applyLoginMode on an existing one. The mode is set to the
// same number as the user type. The default name "admin01" is the one the logged-user label check
// in modeTable expects.
void loginAs(int type, const QString &name = "admin01")
{
    LoginState &s = Login();
    s.CurrentUserName = name;
    s.CurrentUserType = type;
    s.CurrentMode = type;
    s.ServiceLogin = false;
}

// Uses isHidden rather than isVisible because most tests never show the window. isVisible is false
// for every child of an unshown window, whereas isHidden reflects only whether the widget itself
// was hidden.
bool shown(QWidget *w) { return !w->isHidden(); }

} // namespace

// Each slot ending in _data supplies the rows for the slot of the same name without it; QtTest
// runs that slot once per row.
class TestModes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void modeTable_data();
    void modeTable();
    void noDatabaseKeepsLoginCaption();
    void userListFilters_data();
    void userListFilters();
    void serviceLoginShowsDebugAndEveryUser();
    void logOutAndAutoLogoutPath();
    void quitRefusedWhileUnattended();
    void quitAskedOtherwise();
    void loginFromUnattended_data();
    void loginFromUnattended();
    void pageChangeOpensMatchingGroup_data();
    void pageChangeOpensMatchingGroup();
    void readableWhereDisabledOrNarrow();
};

namespace {

// WCAG contrast ratio of two colours (1 to 21); 4.5 is the floor for body text.
double contrast(const QColor &a, const QColor &b)
{
    // Relative luminance: each sRGB channel is linearised (divided by 12.92 at or below 0.03928,
    // otherwise raised through the 2.4 power curve), then weighted 0.2126, 0.7152 and 0.0722.
    auto lum = [](const QColor &c) {
        auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double x = lum(a), y = lum(b);
    // The lighter luminance always goes on top, so argument order does not matter. For black on
    // white this gives (1 + 0.05) / (0 + 0.05) = 21; for two equal colours it gives 1.
    return (qMax(x, y) + 0.05) / (qMin(x, y) + 0.05);
}

} // namespace

// Runs before each test, because loginAs and the window under test write process-wide state that
// would otherwise carry over from the previous test.
void TestModes::init() { ResetProcessState(); }

void TestModes::cleanup() { ResetProcessState(); }

// One row per mode number, 0 to 5. The buttons column has five space-separated groups: config,
// about and exit as two digits each (shown, then enabled), then one digit for both log-delete
// buttons shown and one for the export button shown. For example, Unknown's "00 10 11 0 0" means
// config hidden and disabled, about shown but disabled, and exit shown and enabled. An empty
// "active" skips the current-page check. An empty logEvent means none of the four mode events is
// logged, and an empty userPrefix means the logged-user label stays empty.
void TestModes::modeTable_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("loginCaption");
    QTest::addColumn<QString>("buttons");   // config, about, exit, log delete, export: "shown/enabled" as 1/0
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QString>("active");
    QTest::addColumn<QStringList>("file");
    QTest::addColumn<QStringList>("view");
    QTest::addColumn<QStringList>("tools");
    QTest::addColumn<bool>("help");
    QTest::addColumn<QString>("outlook");
    QTest::addColumn<int>("openGroup");
    QTest::addColumn<QString>("logEvent");
    QTest::addColumn<QString>("userPrefix");

    // The order of the page names matters, because shownPages is compared as a list.
    const QStringList all{"tbsKovra", "tbsReceiver", "tbsManageUsers", "tbsLogs"};
    QTest::newRow("Unknown") << 0 << "Mode - Unknown" << "&Log in" << "00 10 11 0 0" << QStringList() << ""
                             << QStringList{"&Log in", "E&xit"} << QStringList() << QStringList() << false
                             << "Login/Logout:Log in" << 1 << "" << "";
    QTest::newRow("Supervisor")
        << 1 << "Mode - Supervisor" << "&Log out" << "00 11 11 0 0" << QStringList{"tbsManageUsers", "tbsLogs"}
        << "tbsManageUsers" << QStringList{"&Log out", "&Change Password", "E&xit"}
        << QStringList{"User &Management", "&Logs"} << QStringList() << true
        << "Login/Logout:Log out | User Management:Add User,Edit User,Delete User,Change Your Password   | Logs:"
        << 2 << "Mode - Supervisor" << "Supervisor ";
    QTest::newRow("Administrator")
        << 2 << "Mode - Administrator" << "&Log out" << "11 11 11 1 1" << all << "tbsKovra"
        << QStringList{"&Log out", "&Open Database", "C&reate New Database", "&Change Password", "E&xit"}
        << QStringList{"&Kovra Accounts", "&IP Receivers", "User &Management", "&Logs"}
        << QStringList{"Co&nfigure", "&Export Kovra Account", "&Import Kovra Account", "&Database Tools",
                       "Database &Compact And Repair", "Database &Backup", "Database &Restore"}
        << true
        << "Login/Logout:Log out | Kovra Accounts:Add Account,Edit Account,Delete Account,Kovra Template,"
           "Kovra Programming,Update Receivers | IP Receivers:Add Receiver,Edit Receiver,Delete Receiver,"
           "Receiver Kovra Table | User Management:Add User,Edit User,Delete User,Change Your Password   | "
           "Logs:Delete Log Entry,Delete All Logs,Export Logs To Excel"
        << 2 << "Mode - Administrator" << "Administrator ";
    // For a User, the outlook keeps a User Management group with only the password item after
    // Logs, even though that page is not shown. Trailing spaces in the item texts are part of the
    // exact comparison.
    QTest::newRow("User")
        << 3 << "Mode - User" << "&Log out" << "00 11 11 0 0" << QStringList{"tbsKovra", "tbsReceiver", "tbsLogs"}
        << "tbsKovra" << QStringList{"&Log out", "&Open Database", "C&reate New Database", "&Change Password", "E&xit"}
        << QStringList{"&Kovra Accounts", "&IP Receivers", "&Logs"}
        << QStringList{"&Export Kovra Account", "&Import Kovra Account", "&Database Tools",
                       "Database &Compact And Repair", "Database &Backup"}
        << true
        << "Login/Logout:Log out | Kovra Accounts:Add Account,Edit Account,Delete Account,Kovra Template,"
           "Kovra Programming,Update Receivers | IP Receivers:Add Receiver,Edit Receiver,Delete Receiver | Logs: | "
           "User Management:Change Your Password  "
        << 2 << "Mode - User" << "User ";
    QTest::newRow("Unattended") << 4 << "Mode - Unattended" << "&Log in" << "00 10 10 0 0" << QStringList{"tbsLogs"}
                                << "tbsLogs" << QStringList{"&Log in", "E&xit"} << QStringList() << QStringList()
                                << false << "Login/Logout:Log in" << 1 << "Mode - Unattended" << "";
    // Built directly in this mode, the login button reads "L&og out". noDatabaseKeepsLoginCaption
    // shows that switching into this mode instead keeps the earlier caption.
    QTest::newRow("No Database") << 5 << "Mode - No Database" << "L&og out" << "00 11 11 0 0"
                                 << QStringList{"tbsLogs"} << "tbsLogs"
                                 << QStringList{"&Log out", "&Open Database", "C&reate New Database", "E&xit"}
                                 << QStringList()
                                 << QStringList{"&Database Tools", "Database &Compact And Repair", "Database &Restore"}
                                 << false << "Login/Logout:Log out" << 1 << "" << "";
}

// QTEST compares against a data column by name without fetching it. Only the columns also needed
// in plain code are fetched.
void TestModes::modeTable()
{
    QFETCH(int, mode);
    QFETCH(QString, buttons);
    QFETCH(QStringList, pages);
    QFETCH(QString, active);
    QFETCH(QString, logEvent);
    QFETCH(QString, userPrefix);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    loginAs(mode);
    TfrmMain w(home.db());
    // Checks that the window took its mode from the login state written by loginAs, before any of
    // the mode-dependent widgets are compared.
    QCOMPARE(int(w.applicationMode().Mode), mode);

    QTEST(w.findChild<QLabel *>("stpMode")->text(), "status");
    QTEST(w.findChild<QPushButton *>("btnLogin")->text(), "loginCaption");
    // Gives two digits per button, shown then enabled, in the same order as the data column.
    auto flags = [&](const char *name) {
        auto *b = w.findChild<QPushButton *>(name);
        return QString("%1%2").arg(shown(b) ? 1 : 0).arg(b->isEnabled() ? 1 : 0);
    };
    const QString got = flags("btnConfig") + " " + flags("btnAbout") + " " + flags("btnExit") + " "
        + QString::number(shown(w.findChild<QPushButton *>("btnLogDelete"))
                          && shown(w.findChild<QPushButton *>("btnLogDeleteAll")))
        + " " + QString::number(shown(w.findChild<QPushButton *>("btnSaveToExcel")));
    QCOMPARE(got, buttons);
    QVERIFY(!shown(w.findChild<QPushButton *>("btnRefresh")));
    QVERIFY(!shown(w.findChild<QPushButton *>("btnDebug")));
    // The log context menu's delete entry must be visible exactly when both the log-delete and
    // export digits are 1; in this table that is only the Administrator row.
    QCOMPARE(w.action("popDeleteLog")->isVisible(), buttons.endsWith("1 1"));
    // The event description box: only for Administrators, and only over a
    // log that has entries (the mode's own event is one).
    QCOMPARE(w.findChild<QWidget *>("DBMemo2")->isEnabled(), mode == ModeAdministrator);

    // Compared as an ordered list, so the tab order is checked along with which tabs are present.
    QCOMPARE(w.shownPages(), pages);
    if (!active.isEmpty())
        QCOMPARE(w.currentPageName(), active);

    QTEST(visibleEntries(w.menu("mnuFile")), "file");
    QFETCH(QStringList, view);
    // The menu's own action is expected to be hidden when the row lists no entries, and its
    // entries are only compared when it is shown.
    QCOMPARE(w.menu("mnuView")->menuAction()->isVisible(), !view.isEmpty());
    if (!view.isEmpty())
        QCOMPARE(visibleEntries(w.menu("mnuView")), view);
    QFETCH(QStringList, tools);
    QCOMPARE(w.menu("mnuTools")->menuAction()->isVisible(), !tools.isEmpty());
    if (!tools.isEmpty())
        QCOMPARE(visibleEntries(w.menu("mnuTools")), tools);
    QTEST(w.menu("mnuHelp")->menuAction()->isVisible(), "help");

    QTEST(outlookText(w), "outlook");
    QTEST(w.openOutlookGroup(), "openGroup");

    // Only the prefix up to "logged on at " is compared, because the rest of the label is a time
    // that changes from run to run.
    const QString loggedUser = w.findChild<QLabel *>("stpLoggedUser")->text();
    if (userPrefix.isEmpty())
        QCOMPARE(loggedUser, QString());
    else
        QVERIFY2(loggedUser.startsWith(userPrefix + "admin01 logged on at "), qPrintable(loggedUser));

    // Exactly one log entry is expected for the row's own mode event and none for the other three.
    // For Administrator, "Mode - Administrator" counts 1 and the rest 0; Unknown and No Database
    // expect all four at 0.
    for (const QString &e : {"Mode - Supervisor", "Mode - Administrator", "Mode - User", "Mode - Unattended"})
        QCOMPARE(logCount(home, e), e == logEvent ? 1 : 0);
}

// Checks that switching into No Database leaves some widgets as the previous mode set them, so the
// result depends on which mode came before.
void TestModes::noDatabaseKeepsLoginCaption()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    w.setMode(ModeNoDatabase);
    // "-" in the table: the caption of the mode before stays.
    QCOMPARE(w.findChild<QPushButton *>("btnLogin")->text(), QString("&Log out"));
    w.setMode(ModeUnattended);
    w.setMode(ModeNoDatabase);
    // After Unattended the caption is "&Log in", so No Database has simply inherited it.
    QCOMPARE(w.findChild<QPushButton *>("btnLogin")->text(), QString("&Log in"));
    // The About button keeps its enabled state from the mode before.
    QVERIFY(!w.findChild<QPushButton *>("btnAbout")->isEnabled());

    // The receivers' table entry: hidden for a User, back for the next Administrator.
    w.setMode(ModeUser);
    // popReceiverTable is hidden by User mode, and the next two checks show that Administrator
    // both re-shows and re-enables it.
    QVERIFY(!w.action("popReceiverTable")->isVisible());
    w.setMode(ModeAdministrator);
    QVERIFY(w.action("popReceiverTable")->isVisible());
    QVERIFY(w.action("popReceiverTable")->isEnabled());
}

// Expected login names, in grid order, for each mode. Of the three users added, Supervisor lists
// two and Administrator lists only the type-3 user.
void TestModes::userListFilters_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("Supervisor") << 1 << QStringList{"admin01", "user0001"};
    QTest::newRow("Administrator") << 2 << QStringList{"user0001"};
}

void TestModes::userListFilters()
{
    QFETCH(int, mode);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    // The expiry dates lie 30 days ahead of today, so that no account added here has run out while
    // the test runs.
    home.db().AddUser({"super01", "Sue", "Per", "password1", 1, QDate::currentDate().addDays(30)});
    home.db().AddUser({"admin01", "Ada", "Min", "password1", 2, QDate::currentDate().addDays(30)});
    home.db().AddUser({"user0001", "Ursula", "Ser", "password1", 3, QDate::currentDate().addDays(30)});
    loginAs(mode);
    TfrmMain w(home.db());
    auto *grid = w.findChild<TMXDBGrid *>("dbgUser");
    QStringList names;
    for (int r = 0; r < grid->rowCount(); ++r)
        names << grid->value(r, "UserLoginName").toString();
    QTEST(names, "listed");
}

// Checks that a service login overrides the Administrator user filter: with only a Supervisor and
// an Administrator stored, the grid still lists both.
void TestModes::serviceLoginShowsDebugAndEveryUser()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.db().AddUser({"super01", "Sue", "Per", "password1", 1, QDate::currentDate().addDays(30)});
    home.db().AddUser({"admin01", "Ada", "Min", "password1", 2, QDate::currentDate().addDays(30)});
    loginAs(ModeAdministrator, ServiceLoginName());
    // This must come after loginAs, which clears ServiceLogin.
    Login().ServiceLogin = true;
    TfrmMain w(home.db());
    QVERIFY(shown(w.findChild<QPushButton *>("btnDebug")));
    auto *grid = w.findChild<TMXDBGrid *>("dbgUser");
    QCOMPARE(grid->rowCount(), 2);
    // Debug opens the trace window once, and brings it back on the next click.
    w.findChild<QPushButton *>("btnDebug")->click();
    // Counts visible top-level dialogs, excluding the main window by object name and by its title.
    auto traceWindows = [] {
        int n = 0;
        for (QWidget *t : QApplication::topLevelWidgets())
            if (t->objectName() != "TfrmMain" && t->windowTitle() != "Kovra Console | Main" && qobject_cast<QDialog *>(t)
                && t->isVisible())
                ++n;
        return n;
    };
    QCOMPARE(traceWindows(), 1);
    w.findChild<QPushButton *>("btnDebug")->click();
    // A second click must not open a second window, so the count stays at 1.
    QCOMPARE(traceWindows(), 1);
    QVERIFY(dialogs.shown().isEmpty());   // no "Not available" notice
    // Debug only in mode Administrator.
    w.setMode(ModeUser);
    QVERIFY(!shown(w.findChild<QPushButton *>("btnDebug")));
}

// Answers are queued before each click, because the logout question is answered from that queue.
void TestModes::logOutAndAutoLogoutPath()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    loginAs(ModeUser, "user0001");
    TfrmMain w(home.db());
    dialogs.answerNo();
    w.findChild<QPushButton *>("btnLogin")->click();
    QCOMPARE(int(w.applicationMode().Mode), int(ModeUser));
    QCOMPARE(dialogs.lastText(), QString("Do you really want to log out?"));
    dialogs.answerYes();
    w.findChild<QPushButton *>("btnLogin")->click();
    QCOMPARE(int(w.applicationMode().Mode), int(ModeUnattended));
    QCOMPARE(Login().CurrentMode, int(ModeUnattended));
    QCOMPARE(Login().CurrentUserType, int(ModeUnattended));
    QCOMPARE(int(w.applicationMode().UserType), int(ModeUnattended));
    // The logout that was answered Yes writes one "User Logout"; the one answered No wrote
    // nothing.
    QCOMPARE(logCount(home, "User Logout"), 1);
    QCOMPARE(w.findChild<QPushButton *>("btnLogin")->text(), QString("&Log in"));

    // The auto-logout's path writes no "User Logout".
    loginAs(ModeAdministrator);
    // Re-reads the login state that loginAs just wrote on the existing window, without
    // constructing a new one.
    w.applyLoginMode();
    QCOMPARE(int(w.applicationMode().Mode), int(ModeAdministrator));
    // This logout path changes the mode to Unattended without adding a second "User Logout", so
    // the count stays 1.
    w.logOut(false);
    QCOMPARE(int(w.applicationMode().Mode), int(ModeUnattended));
    QCOMPARE(logCount(home, "User Logout"), 1);
    QVERIFY(!dialogs.unansweredQuestion());
}

// While unattended, closing the window and the menu's Exit are both refused with a notice that
// stays for 5000 ms, and no "Application Closed" is logged.
void TestModes::quitRefusedWhileUnattended()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    loginAs(ModeUnattended);
    TfrmMain w(home.db());
    w.show();
    QVERIFY(!w.findChild<QPushButton *>("btnExit")->isEnabled());
    // close() returns false because the close was refused.
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QCOMPARE(dialogs.lastText(), QString("Please log in first."));
    QCOMPARE(dialogs.shown().last().lifetimeMs, 5000);
    w.action("itmExit")->trigger();   // the menu's Exit is refused the same way
    QVERIFY(w.isVisible());
    QCOMPARE(logCount(home, "Application Closed"), 0);
}

// The window is resized before closing so that the saved placement has known numbers (900 by 640)
// to compare against.
void TestModes::quitAskedOtherwise()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    loginAs(ModeAdministrator);
    TfrmMain w(home.db());
    w.show();
    w.resize(900, 640);
    QSignalSpy closed(&w, &TfrmMain::closed);
    dialogs.answerNo();
    // Answering No keeps the window open and logs nothing.
    QVERIFY(!w.close());
    QCOMPARE(dialogs.lastText(), QString("Do you really want to quit the Application?"));
    QCOMPARE(dialogs.shown().last().caption, QString("Confirmation"));
    QCOMPARE(dialogs.shown().last().kind, MessageKind::YesNo);
    QVERIFY(w.isVisible());
    QCOMPARE(logCount(home, "Application Closed"), 0);

    dialogs.answerYes();
    // The Exit button takes the same path as close(), this time answered Yes.
    w.findChild<QPushButton *>("btnExit")->click();
    QVERIFY(!w.isVisible());
    QCOMPARE(closed.size(), 1);
    QCOMPARE(logCount(home, "Application Closed"), 1);
    // Both the placement section and the Config section must have been written by the time the
    // window has closed.
    const IniFile ini(ConfigFilePath());
    QCOMPARE(ini.readInteger(w.placementSection(), "Width", 0), 900);
    QCOMPARE(ini.readInteger(w.placementSection(), "Height", 0), 640);
    QVERIFY(ini.hasKey("Config", "VALIDITY"));   // configuration written too

    // The next window comes up where the last one was left.
    TfrmMain again(home.db());
    // The second window reads back the placement saved by the first one.
    QCOMPARE(again.size(), QSize(900, 640));
}

// "database" is the file handed to the file dialog; empty means nothing is queued. The rows cover
// a successful User login (mode 3), a missing database file (mode 5) and a cancelled login (still
// mode 4).
void TestModes::loginFromUnattended_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");   // answer of the database gate
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("pages");
    QTest::newRow("ok") << "password1" << "DB/dbKovraConsole.kdb" << 3
                        << QStringList{"tbsKovra", "tbsReceiver", "tbsLogs"};
    QTest::newRow("database fails: abort") << "password1" << "DB/missing.kdb" << 5 << QStringList{"tbsLogs"};
    QTest::newRow("cancelled") << "" << "" << 4 << QStringList{"tbsLogs"};
}

void TestModes::loginFromUnattended()
{
    QFETCH(QString, password);
    QFETCH(QString, database);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.db().AddUser({"user0001", "Ursula", "Ser", "password1", 3, QDate::currentDate().addDays(30)});
    // Makes the first User login ask for a database, so the queued file decides the outcome.
    home.db().setNeedsDatabase(true);   // as after start-up: the first User login picks a database
    loginAs(ModeUnattended);
    TfrmMain w(home.db());
    if (!database.isEmpty())
        dialogs.queueFile(home.file(database));
    // The timer fires from the event loop after outlookItem has opened the login form. The lambda
    // finds that form among the visible top-level windows and either cancels or fills in and
    // submits it. An empty password selects cancel.
    QTimer::singleShot(0, [password] {
        for (QWidget *t : QApplication::topLevelWidgets()) {
            auto *l = qobject_cast<TfrmLogin *>(t);
            if (!l || !l->isVisible())
                continue;
            // Removes the pause on cancel, so the cancelled row does not wait.
            l->setCancelPauseMs(0);
            if (password.isEmpty()) {
                l->findChild<QPushButton *>("btnCancel")->click();
                return;
            }
            l->findChild<QLineEdit *>("edtLoginName")->setText("user0001");
            l->findChild<QLineEdit *>("edtPassword")->setText(password);
            l->findChild<QPushButton *>("btnOK")->click();
        }
    });
    // Triggers the outlook's log-in item, which brings up the login form that the timer's lambda
    // answers.
    w.outlookItem("oliLogIn");
    QTEST(int(w.applicationMode().Mode), "mode");
    QTEST(w.shownPages(), "pages");
    QCOMPARE(w.findChild<QPushButton *>("btnLogin")->text(),
             password.isEmpty() ? QString("&Log in") : QString("&Log out"));
    if (!password.isEmpty()) {
        // Even in the failed-database row, the user type stays User while the mode ends as No
        // Database.
        QCOMPARE(int(w.applicationMode().UserType), int(ModeUser));
        QCOMPARE(logCount(home, "User Login"), 1);
        QCOMPARE(logCount(home, "Mode - User"), 1);   // the abort passes through the user's mode
    }
    QVERIFY(!dialogs.unansweredQuestion());
}

// The group number depends on which groups a mode has, as the outlook strings in modeTable show.
// For example, Logs is group 5 for an Administrator, 3 for a Supervisor and 4 for a User.
void TestModes::pageChangeOpensMatchingGroup_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("group");
    QTest::newRow("admin accounts") << 2 << "tbsKovra" << 2;
    QTest::newRow("admin receivers") << 2 << "tbsReceiver" << 3;
    QTest::newRow("admin users") << 2 << "tbsManageUsers" << 4;
    QTest::newRow("admin logs") << 2 << "tbsLogs" << 5;
    QTest::newRow("supervisor users") << 1 << "tbsManageUsers" << 2;
    QTest::newRow("supervisor logs") << 1 << "tbsLogs" << 3;
    QTest::newRow("user receivers") << 3 << "tbsReceiver" << 3;
    QTest::newRow("user logs") << 3 << "tbsLogs" << 4;
}

void TestModes::pageChangeOpensMatchingGroup()
{
    QFETCH(int, mode);
    QFETCH(QString, page);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    loginAs(mode);
    TfrmMain w(home.db());
    w.showPage(page);
    QCOMPARE(w.currentPageName(), page);
    QTEST(w.openOutlookGroup(), "group");
    // And back: an outlook group click shows its page.
    w.outlookBar()->setCurrentIndex(1);
    QCOMPARE(w.currentPageName(), mode == 1 ? QString("tbsManageUsers") : QString("tbsKovra"));
}

void TestModes::readableWhereDisabledOrNarrow()
{
    InstallationFolder home;
    loginAs(ModeUnattended);
    TfrmMain w(home.db());
    QCOMPARE(int(w.applicationMode().Mode), int(ModeUnattended));
    // The event description is disabled while unattended, yet read there.
    auto *memo = w.findChild<QPlainTextEdit *>("DBMemo2");
    QVERIFY(!memo->isEnabled());
    const QPalette p = memo->palette();
    // 4.5 is the same floor named at contrast. The failure message shows the two colour names.
    QVERIFY2(contrast(p.color(QPalette::Disabled, QPalette::Text), p.color(QPalette::Disabled, QPalette::Base)) >= 4.5,
             qPrintable(p.color(QPalette::Disabled, QPalette::Text).name() + " on "
                        + p.color(QPalette::Disabled, QPalette::Base).name()));

    // A long database path in a narrow window keeps its file name in sight.
    const QString path = home.path() + "/a/folder/with/a/rather/long/name/for/the/site/DB/dbKovraConsole.kdb";
    w.setCurrentDatabaseLabel(path);
    // The window is narrowed so that the long path cannot fit in the label.
    w.resize(560, 420);
    w.show();
    // Waits for the window to be exposed, so the label has its real width before the elision is
    // measured.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *label = w.findChild<TMXPathLabel *>("lblCurrentDatabase");
    // The label's text and tooltip keep the full path; only displayedText is shortened.
    QCOMPARE(label->text(), path);
    QCOMPARE(label->toolTip(), path);
    const QString shown = label->displayedText();
    QVERIFY2(shown != path, qPrintable(shown));   // it did not fit: this case is the point
    QVERIFY2(shown.endsWith("dbKovraConsole.kdb"), qPrintable(shown));
    // The shortened text must fit within the label's contents width.
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
}

// Uses a full GUI application object, because the widgets under test need one. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestModes)
#include "tst_modes.moc"

// Start-up order: data module, unattended start or login gate, password
// expiry, main window; and every way start-up ends the console.
#include "Installation.h"
#include "InstallationFolder.h"
#include "KovraHome.h"
#include "LoginFlow.h"
#include "LoginState.h"
#include "MainStartup.h"
#include "ProcessState.h"
#include "ScriptedDialogs.h"
#include "ServicePassword.h"
#include "TApplicationMode.h"
#include "TdmdMain.h"
#include "TempHome.h"
#include "TfrmLogin.h"
#include "TfrmMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>
#include <functional>

using namespace kovra;

namespace {

// Acts on the login window once its exec() runs.
void onLogin(std::function<void(TfrmLogin *)> act)
{
    // A zero-delay timer only fires once an event loop runs, which is the login window's exec()
    // inside StartConsole. Queuing the action before StartConsole is what lets it reach the modal
    // window while it is up. When no visible TfrmLogin is found at that moment, the failure is
    // recorded from inside the timer callback.
    QTimer::singleShot(0, [act] {
        // The scan takes the first visible login window among the top-level widgets, so a hidden
        // TfrmLogin is passed over.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *l = qobject_cast<TfrmLogin *>(w); l && l->isVisible()) {
                act(l);
                return;
            }
        QFAIL("no login window on screen");
    });
}

// The form must have children with these object names, because findChild gives null otherwise.
// Clicking OK goes through the same path as a person pressing the button.
void typeLogin(TfrmLogin *l, const QString &name, const QString &password)
{
    l->findChild<QLineEdit *>("edtLoginName")->setText(name);
    l->findChild<QLineEdit *>("edtPassword")->setText(password);
    l->findChild<QPushButton *>("btnOK")->click();
}

// Counts the tblLog rows of the data module's user database whose Event matches the text exactly.
// The text is bound as a parameter, so it is passed as-is. The tests use it to show that a mode or
// a login was logged once, or not at all.
int events(TdmdMain &dm, const QString &event)
{
    QSqlQuery q(dm.userDatabase());
    q.prepare("SELECT count(*) FROM tblLog WHERE Event = ?");
    q.addBindValue(event);
    q.exec();
    q.next();
    return q.value(0).toInt();
}

} // namespace

// Each test prepares a home folder and any scripted answers, calls StartConsole with an argument
// list and then inspects the returned state (main, terminate, startupAborted, dm) together with
// what ScriptedDialogs recorded. StartConsole runs the whole start, modal windows included, before
// it returns, so the login action and any queued answers must be set up before the call.
class TestStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void unattendedStart_data();
    void unattendedStart();
    void loginCancelledEnds();
    void withoutUserDatabase();
    void userDatabaseWithoutTables();
    void loginOpensMainWindowInUsersMode();
    void expiredPasswordNotChangedEnds();
    void threeFailuresEnd();
    void firstStartCreatesMissingFolder();
    void folderWithoutServicePasswordAsksForOne();
    void declinedServicePasswordKeepsServiceLoginLocked();
    void firstDayServiceLogin();
    void helpNeedsNoDisplay();
};

// QtTest calls init before and cleanup after every test function, each data row included.
// ResetProcessState therefore runs on both sides of each test, so a mode or an ending flag from
// one test cannot carry into the next.
void TestStartup::init() { ResetProcessState(); }

void TestStartup::cleanup() { ResetProcessState(); }

// The rows pin two rules. Only the first argument is looked at: {"x", "-U"} is not unattended
// because -U comes second. The letter may be upper or lower case, but it must be the whole
// argument: "-unattended" is refused.
void TestStartup::unattendedStart_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("unattended");
    QTest::newRow("-U") << QStringList{"-U"} << true;
    QTest::newRow("-u") << QStringList{"-u"} << true;
    QTest::newRow("second ignored") << QStringList{"-u", "whatever"} << true;
    QTest::newRow("only first counts") << QStringList{"x", "-U"} << false;
    QTest::newRow("other") << QStringList{"-unattended"} << false;
    QTest::newRow("none") << QStringList() << false;
}

void TestStartup::unattendedStart()
{
    QFETCH(QStringList, args);
    QFETCH(bool, unattended);
    QCOMPARE(IsUnattendedStart(args), unattended);
    if (!unattended)
        return;   // the login path is driven below
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    home.db().CloseDatabase();   // the console opens the files itself, exclusively
    auto s = StartConsole(args);
    QVERIFY(s->main);
    QVERIFY(!s->terminate);
    QVERIFY(s->communication);
    // Mode and user type both hold ModeUnattended, in the login state and in the main window's own
    // application mode. The two copies have to agree.
    QCOMPARE(Login().CurrentMode, int(ModeUnattended));
    QCOMPARE(Login().CurrentUserType, int(ModeUnattended));
    QCOMPARE(int(s->main->applicationMode().Mode), int(ModeUnattended));
    QCOMPARE(int(s->main->applicationMode().UserType), int(ModeUnattended));
    QCOMPARE(s->main->windowTitle(), QString("Kovra Console | Main"));
    // An unattended start shows the Logs page alone.
    QCOMPARE(s->main->shownPages(), QStringList{"tbsLogs"});
    // The mode is logged once and no user login is logged, because no person signed in.
    QCOMPARE(events(*s->dm, "Mode - Unattended"), 1);
    QCOMPARE(events(*s->dm, "User Login"), 0);
    // No dialog and no ending: an unattended start has to run without anyone at the screen.
    QVERIFY(dialogs.shown().isEmpty());
    QCOMPARE(dialogs.terminations(), 0);
}

void TestStartup::loginCancelledEnds()
{
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    home.db().CloseDatabase();
    onLogin([](TfrmLogin *l) {
        // A zero pause keeps the cancel path from delaying the test before the console ends.
        l->setCancelPauseMs(0);
        QCOMPARE(l->windowTitle(), QString("Kovra Console | Login"));
        l->findChild<QPushButton *>("btnCancel")->click();
    });
    // These arguments take the login path, because only the first argument is tested (see the
    // "only first counts" row above).
    auto s = StartConsole({"x", "-U"});
    QVERIFY(s->startupAborted);
    QVERIFY(s->terminate);
    QVERIFY(!s->main);
    QVERIFY(dialogs.terminations() >= 1);
    QVERIFY(dialogs.texts().contains("Login cancelled.\r\nApplication terminated."));
}

void TestStartup::withoutUserDatabase()
{
    ScriptedDialogs dialogs;
    TempHome home;   // folders, but no udb.kdb
    // With no user database the start ends before any login window.
    auto s = StartConsole({});
    QVERIFY(s->terminate);
    QVERIFY(!s->main);
    QCOMPARE(dialogs.texts(), QStringList{"User Database is missing. Please re-install the Kovra Console."});
    QCOMPARE(dialogs.shown().first().caption, QString("Error"));
    // A lifetime of 0 marks the message as modal, the same reading the user-window tests use.
    QCOMPARE(dialogs.shown().first().lifetimeMs, 0);
}

void TestStartup::userDatabaseWithoutTables()
{
    ScriptedDialogs dialogs;
    TempHome home;
    {
        // An SQLite file that is not a Kovra user database.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
        // The file gets a table that the console does not use, so the file opens as SQLite but
        // fails the console's own check.
        db.setDatabaseName(home.file("udb.kdb"));
        QVERIFY(db.open());
        QSqlQuery(db).exec("CREATE TABLE other (x INTEGER)");
        db.close();
    }
    // The connection has to be out of scope before removeDatabase, which is why it is made inside
    // the block. Removing it leaves the console as the only holder of the file.
    QSqlDatabase::removeDatabase("foreign");
    auto s = StartConsole({"-u"});
    // Reported without ending: the console runs in mode No Database.
    QVERIFY(!s->terminate);
    QVERIFY(s->main);
    QVERIFY(dialogs.texts().contains("This is not a Kovra Database file."));
    QCOMPARE(Login().CurrentMode, int(ModeNoDatabase));
    QCOMPARE(Login().CurrentUserType, 0);
    QCOMPARE(s->main->shownPages(), QStringList{"tbsLogs"});
    QCOMPARE(s->main->findChild<QLabel *>("stpMode")->text(), QString("Mode - No Database"));
    // In "L&og out" the ampersand marks the keyboard mnemonic, so the button reads "Log out".
    QCOMPARE(s->main->findChild<QPushButton *>("btnLogin")->text(), QString("L&og out"));
}

void TestStartup::loginOpensMainWindowInUsersMode()
{
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    // Type 2 gives mode Administrator. The expiry lies 30 days ahead so the password-expiry step
    // stays quiet, unlike in expiredPasswordNotChangedEnds.
    home.db().AddUser({"admin01", "Ada", "Min", "secret-pass", 2, QDate::currentDate().addDays(30)});
    home.db().CloseDatabase();
    dialogs.queueFile(home.file("DB/dbKovraConsole.kdb"));   // the database gate of an Administrator
    onLogin([](TfrmLogin *l) { typeLogin(l, "admin01", "secret-pass"); });
    auto s = StartConsole({});
    QVERIFY(!s->startupAborted);
    QVERIFY(s->main);
    QCOMPARE(int(s->main->applicationMode().Mode), int(ModeAdministrator));
    // After an Administrator login the main window opens on the tbsKovra page, not Logs.
    QCOMPARE(s->main->currentPageName(), QString("tbsKovra"));
    QVERIFY(s->dm->databaseOpen());
    // One login row and one mode row are written: a login is logged in both ways.
    QCOMPARE(events(*s->dm, "User Login"), 1);
    QCOMPARE(events(*s->dm, "Mode - Administrator"), 1);
    QVERIFY(s->main->findChild<QLabel *>("lblCurrentDatabase")->text().endsWith("dbKovraConsole.kdb"));
    QCOMPARE(dialogs.terminations(), 0);
}

void TestStartup::expiredPasswordNotChangedEnds()
{
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    // An expiry date of today already counts as expired, so this Supervisor (type 1) is sent to
    // the password change.
    home.db().AddUser({"super01", "Sue", "Per", "secret-pass", 1, QDate::currentDate()});
    home.db().CloseDatabase();
    int offered = 0;
    dialogs.onExpiredPassword([&offered](TdmdMain &, const QString &old) {
        ++offered;
        return old.isEmpty();   // "cancelled" when the old password was handed over
    });
    onLogin([](TfrmLogin *l) { typeLogin(l, "super01", "secret-pass"); });
    auto s = StartConsole({});
    // The change is offered exactly once. The answer that reports cancel ends the start and is not
    // repeated.
    QCOMPARE(offered, 1);
    QVERIFY(s->startupAborted);
    QVERIFY(s->terminate);
    QVERIFY(!s->main);
    QCOMPARE(dialogs.lastText(), QString("You did not change your Password. Application terminated."));
    QCOMPARE(dialogs.shown().last().caption, QString("Error"));
    // Exactly one ending is requested, and its reason is the last message shown.
    QCOMPARE(dialogs.terminations(), 1);
}

void TestStartup::threeFailuresEnd()
{
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    home.db().CloseDatabase();
    onLogin([](TfrmLogin *l) {
        // All three wrong logins are typed inside one action, while the same login window stays
        // open.
        for (int i = 0; i < 3; ++i)
            typeLogin(l, "nobody01", "wrong-password");
    });
    auto s = StartConsole({});
    QVERIFY(s->startupAborted);
    QVERIFY(s->terminate);
    QVERIFY(!s->main);
    // Only the reason is left on screen, for the ending process to wait on.
    const QString ended = "You are not allowed to run the program.\r\nApplication terminated.";
    QCOMPARE(dialogs.lastText(), ended);
    // The login window closes after the third failure, but that close does not show the cancel
    // message.
    QVERIFY(!dialogs.texts().join('|').contains("Login cancelled."));
    // The final reason stays open as a timed message.
    QCOMPARE(dialogs.openTimedMessages(), QStringList{ended});
}

void TestStartup::firstStartCreatesMissingFolder()
{
    ScriptedDialogs dialogs;
    QTemporaryDir tmp;
    // The folder lies inside the temporary directory but does not exist yet, so the first start
    // has to create it.
    const QString folder = tmp.path() + "/.local/share/KovraConsole";
    SetKovraHome(folder);
    // This queued answer is used for the single service-password request the first start makes.
    dialogs.queueServicePassword("Chosen-at-start1");
    {
        // Each start sits in its own block, so its returned state goes out of scope before the
        // next start opens the same folder.
        auto s = StartConsole({"-u"});
        QVERIFY(!s->terminate);
        QVERIFY(s->main);
        QVERIFY(s->dm->userDatabaseOpen());
        QCOMPARE(Login().CurrentMode, int(ModeUnattended));
        QCOMPARE(dialogs.servicePasswordRequests(), QStringList{folder});
        QVERIFY(CheckServicePassword(folder, "Chosen-at-start1"));
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().caption, QString("Information"));
        const QString text = dialogs.shown().first().text;
        // The message names the folder with native separators, the service login in quotes and the
        // first Administrator. It is an Information dialog, not an error.
        QVERIFY(text.contains(QDir::toNativeSeparators(folder)));
        QVERIFY(text.contains("\"kovraservice\""));
        QVERIFY(text.contains("first Administrator"));
    }
    // Said once: the next start finds the folder and its password and says nothing.
    dialogs.clear();
    {
        auto s = StartConsole({"-u"});
        QVERIFY(s->main);
        QVERIFY(dialogs.shown().isEmpty());
        QCOMPARE(dialogs.servicePasswordRequests().size(), 1);
    }
    SetKovraHome(QString());
}

void TestStartup::folderWithoutServicePasswordAsksForOne()
{
    // A folder made before service passwords were per folder, or with init's
    // library call alone: the start asks; a password the rules refuse is
    // said and asked again.
    ScriptedDialogs dialogs;
    QTemporaryDir tmp;
    // An empty string means the installation was created. The folder then has no per-folder
    // service password yet.
    QCOMPARE(CreateInstallation(tmp.path()), QString());
    SetKovraHome(tmp.path());
    // "short" has 5 characters, fewer than 8, so it is refused with one message. The start then
    // asks again and takes the second answer.
    dialogs.queueServicePassword("short");
    dialogs.queueServicePassword("Long-enough-now");
    auto s = StartConsole({"-u"});
    QVERIFY(s->main);
    QCOMPARE(dialogs.servicePasswordRequests().size(), 2);
    QCOMPARE(dialogs.texts(), QStringList{"The service password should be at least 8 characters long."});
    QVERIFY(CheckServicePassword(tmp.path(), "Long-enough-now"));
    SetKovraHome(QString());
}

void TestStartup::declinedServicePasswordKeepsServiceLoginLocked()
{
    ScriptedDialogs dialogs;
    QTemporaryDir tmp;
    QCOMPARE(CreateInstallation(tmp.path()), QString());
    SetKovraHome(tmp.path());
    {
        // Both starts share one ScriptedDialogs, so the request count adds up across them: 1 after
        // the first start, 2 after the second.
        auto s = StartConsole({"-u"});   // nothing queued: the person cancels
        QVERIFY(s->main);
        QCOMPARE(dialogs.servicePasswordRequests().size(), 1);
        QVERIFY(!HasServicePassword(tmp.path()));
        QCOMPARE(dialogs.shown().size(), 1);
        // The only dialog tells where to set the password later and names the folder.
        QVERIFY(dialogs.lastText().contains("service-password reset"));
        QVERIFY(dialogs.lastText().contains(QDir::toNativeSeparators(tmp.path())));
        // While the folder has no service password, neither candidate admits the service login.
        for (const QString &p : {QString("KovraDev#2026"), QString("svc-Test#2026")})
            QVERIFY(!IsServiceLogin(ServiceLoginName(), p));
    }
    {
        auto s = StartConsole({"-u"});   // asked again
        QCOMPARE(dialogs.servicePasswordRequests().size(), 2);
    }
    SetKovraHome(QString());
}

void TestStartup::firstDayServiceLogin()
{
    // The first day in one go: a new folder, its service password, the login
    // that refuses the old development password and admits the chosen one.
    ScriptedDialogs dialogs;
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/KovraConsole";
    SetKovraHome(folder);
    dialogs.queueServicePassword("First-Day-Pass9");
    // After the service login the console shows the Administrator database gate, so a database
    // file is queued for it.
    dialogs.queueFile(folder + "/DB/dbKovraConsole.kdb");
    onLogin([](TfrmLogin *l) {
        // The first attempt is refused and the window stays visible, so the second attempt is
        // typed into the same window.
        typeLogin(l, "kovraservice", "KovraDev#2026");
        QVERIFY(l->isVisible());
        typeLogin(l, "kovraservice", "First-Day-Pass9");
    });
    auto s = StartConsole({});
    QVERIFY(!s->startupAborted);
    QVERIFY(s->main);
    QVERIFY(Login().ServiceLogin);
    QCOMPARE(int(s->main->applicationMode().Mode), int(ModeAdministrator));
    // The refusal message comes from the first attempt.
    QVERIFY(dialogs.texts().join('|').contains("invalid Password"));
    SetKovraHome(QString());
}

void TestStartup::helpNeedsNoDisplay()
{
    QTemporaryDir tmp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With every display variable removed, --help has to print and exit without any GUI platform.
    for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(v);
    // KOVRA_HOME points to a subfolder that does not exist. It must still not exist afterwards,
    // which proves --help creates nothing.
    env.insert("KOVRA_HOME", tmp.path() + "/home");
    // Turning off leak detection keeps a sanitizer build's leak report from turning the exit code
    // nonzero.
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KOVRA_BUILD_DIR "/shell/kovra-console"), {"--help"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(out.startsWith("Usage: kovra-console [-U]"), qPrintable(out));
    QVERIFY(out.contains("service password"));
    QVERIFY(!QFileInfo::exists(tmp.path() + "/home"));   // nothing started, nothing made
}

// QTEST_MAIN builds the application object and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"

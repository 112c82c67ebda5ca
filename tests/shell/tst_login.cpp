// The login window with its account-database gate, the password-expiry check
// with its forced change, and the change-password window, driven as a person
// would on a fresh installation.
#include "InstallationFolder.h"
#include "LoginFlow.h"
#include "LoginState.h"
#include "MainWindowHooks.h"
#include "ProcessState.h"
#include "ScriptedDialogs.h"
#include "ServicePassword.h"
#include "TdmdMain.h"
#include "TfrmChangePassword.h"
#include "TestUsers.h"
#include "TfrmLogin.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace kovra;

namespace {

// Exact text of the notice for every refused login. Tests compare it character for character, so
// any change to the window's wording must be copied here.
const char *const InvalidLogin =
    "You have entered an invalid Password and/or Login name. Please remember that the Password and "
    "Login Name are case sensitive. Please try again.";

// Stands in for the main window where a test needs one to exist.
struct FakeMainWindow : MainWindowHooks {
    // Records only what the login window pushes to it: the database label and whether the debug
    // button is shown. The other hooks do nothing, and the auto-logout close always reports
    // success. Tests construct it but never pass it to TfrmLogin, so its effect comes through
    // MainWindowHooks.
    explicit FakeMainWindow(int mode) : currentMode(mode) {}
    int mode() const override { return currentMode; }
    void logOut(bool) override {}
    bool closeWindowsForAutoLogout() override { return true; }
    void setCurrentDatabaseLabel(const QString &path) override { databaseLabel = path; }
    void setDebugButtonVisible(bool visible) override { debugVisible = visible ? 1 : 0; }
    void refreshAll() override {}

    int currentMode;
    QString databaseLabel;
    // After a hook call the value is 0 or 1, so a test can tell "hidden" apart from "never set".
    int debugVisible = -1;   // -1: never told
};

// Reads every tblLog row in Event_ID order and formats each one as "Event / EventDescription".
// That is the form that contains() and filter() match against, for example "User Login / User X
// logged in".
QStringList logEvents(TdmdMain &db)
{
    QStringList out;
    // The user database holds the log, so entries can be read even when no working database is
    // open.
    QSqlQuery q = RunSql(db.userDatabase(), "SELECT Event, EventDescription FROM tblLog ORDER BY Event_ID");
    while (q.next())
        out << q.value(0).toString() + " / " + q.value(1).toString();
    return out;
}

// Returns the stored, encoded password column. Callers compare it against StoredPassword() rather
// than against plain text.
QString storedPassword(TdmdMain &db, const QString &name)
{
    // COLLATE BINARY makes the name match case-sensitively, so "Smith01" and "SMITH01" are
    // separate rows. If no row matches, the function returns a null QString.
    QSqlQuery q = RunSql(db.userDatabase(),
                         "SELECT UserPassword FROM tblUser WHERE UserLoginName = ? COLLATE BINARY", {name});
    return q.next() ? q.value(0).toString() : QString();
}

QDate storedExpiry(TdmdMain &db, const QString &name)
{
    QSqlQuery q = RunSql(db.userDatabase(),
                         "SELECT UserExpireDate FROM tblUser WHERE UserLoginName = ? COLLATE BINARY", {name});
    // When no row matches, an invalid QDate is returned, which never equals a real expected date.
    return q.next() ? ReadStoredDate(q.value(0)) : QDate();
}

// Every test folder is made with this service password.
QString servicePassword() { return TestServicePassword(); }

// Looks widgets up by objectName. A renamed widget gives nullptr, and the caller crashes on it
// instead of failing cleanly.
QLineEdit *edit(QWidget *w, const char *name) { return w->findChild<QLineEdit *>(name); }
QPushButton *button(QWidget *w, const char *name) { return w->findChild<QPushButton *>(name); }

// Both fields are cleared first, so retyping after a refused attempt replaces the old text instead
// of adding to it. keyClicks sends real key events, so the slots that enable OK as the text
// changes run just as they would for a person typing.
void typeLogin(TfrmLogin &w, const QString &name, const QString &password)
{
    edit(&w, "edtLoginName")->clear();
    QTest::keyClicks(edit(&w, "edtLoginName"), name);
    edit(&w, "edtPassword")->clear();
    QTest::keyClicks(edit(&w, "edtPassword"), password);
}

// Runs `act` on the open change-password window once exec() has started.
void onChangePassword(std::function<void(TfrmChangePassword *)> act)
{
    // A zero-delay timer fires only once an event loop runs. Scheduled just before
    // CheckPasswordExpiry, it therefore fires inside the modal exec() of the change-password
    // window. If several such windows are visible, the last one found is used.
    QTimer::singleShot(0, [act] {
        TfrmChangePassword *w = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *c = qobject_cast<TfrmChangePassword *>(top); c && c->isVisible())
                w = c;
        // QVERIFY2 returns from the lambda alone, so act is skipped and the test is marked failed.
        QVERIFY2(w, "no change-password window on screen");
        act(w);
    });
}

} // namespace

// Each private slot is a test function run by QTest. A slot ending in _data fills the rows that
// its partner slot reads with QFETCH, once per row.
class TestLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void admitsEachRole_data();
    void admitsEachRole();
    void databaseChoiceOffersTheLastUsed();
    void okNeedsEightCharacters();
    void enterMovesToPasswordThenSubmits();
    void refusesWrongCredentials_data();
    void refusesWrongCredentials();
    void threeFailuresEndTheLogin_data();
    void threeFailuresEndTheLogin();
    void cancelClosesTheWindow_data();
    void cancelClosesTheWindow();
    void serviceLoginShowsDebugWithoutLogEntry();
    void gateCancelledEndsTheApplication();
    void gateFailureAborts_data();
    void gateFailureAborts();
    void gateSkippedWhenDatabaseAlreadyOpen();

    void expiryDecision_data();
    void expiryDecision();
    void expiredPasswordMustBeChanged_data();
    void expiredPasswordMustBeChanged();
    void unknownUserFailsExpiryCheck();

    void changePasswordRules_data();
    void changePasswordRules();
    void shortenedNewPasswordNeverConfirms();
    void changePasswordChecksOldPassword();
    void changePasswordTouchesOnlyOwnRow();
    void escapeInOldPasswordBox();
};

// QTest calls init before every test function. Resetting process state stops Login() fields and
// similar globals left by one test from changing the next.
void TestLogin::init()
{
    ResetProcessState();
}

// Role 1 logs in without the database gate, while roles 2 and 3 must choose a database file after
// their credentials are accepted.
void TestLogin::admitsEachRole_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("asksForDatabase");
    QTest::newRow("Supervisor") << 1 << false;
    QTest::newRow("Administrator") << 2 << true;
    QTest::newRow("User") << 3 << true;
}

void TestLogin::admitsEachRole()
{
    QFETCH(int, type);
    QFETCH(bool, asksForDatabase);
    ScriptedDialogs dialogs;
    // The file dialog is queued only for roles that reach the database gate; the count check
    // further down fails if a queued answer goes unused or an unexpected request appears.
    InstallationFolder home(false);   // as after start-up: only the user database is open
    AddTestUser(home.db(), "Alice01", "Secret#123", type);
    if (asksForDatabase)
        dialogs.queueFile(home.file("DB/dbKovraConsole.kdb"));

    TfrmLogin w(home.db());
    QCOMPARE(w.windowTitle(), QString("Kovra Console | Login"));
    w.show();
    typeLogin(w, "Alice01", "Secret#123");
    button(&w, "btnOK")->click();

    // A successful login hides the window, leaves result() at LoginOk and shows no message at all.
    QCOMPARE(w.result(), int(LoginOk));
    QVERIFY(!w.isVisible());
    QVERIFY2(dialogs.shown().isEmpty(), qPrintable(dialogs.texts().join(" | ")));
    QCOMPARE(Login().CurrentUserName, QString("Alice01"));
    QCOMPARE(Login().CurrentUserType, type);
    // For a normal login the mode equals the user type, for example mode 2 for type 2.
    QCOMPARE(Login().CurrentMode, type);
    // The login state keeps the encrypted form built from name and password, not the typed text.
    QCOMPARE(Login().CurrentUserPassword, EncryptPassword("Alice01", "Secret#123"));
    QVERIFY(!Login().ServiceLogin);
    QVERIFY(logEvents(home.db()).contains("User Login / User Alice01 logged in"));

    // With the gate, the dialog is asked exactly once and the chosen file stays open. Without it,
    // no database is opened.
    QCOMPARE(dialogs.fileRequests().size(), asksForDatabase ? 1 : 0);
    QCOMPARE(home.db().databaseOpen(), asksForDatabase);
    if (asksForDatabase) {
        const FileDialogRequest &r = dialogs.fileRequests().first();
        QCOMPARE(r.title, QString("Kovra Console | Please Select a Database"));
        QCOMPARE(r.filter, QString("Kovra Database Files (*.kdb)"));
        // Paths are compared through absolutePath so a trailing separator or a relative form
        // cannot cause a false mismatch.
        QCOMPARE(QDir(r.folder).absolutePath(), QDir(home.file("DB")).absolutePath());
        QCOMPARE(r.fileName, home.file("DB/dbKovraConsole.kdb"));   // the folder's own database, preselected
        QVERIFY(!home.db().needsDatabase());
        QCOMPARE(home.db().CurrentDatabasePath(), home.file("DB/dbKovraConsole.kdb"));
    }
}

// Checks which file the open dialog preselects. The first time it is the folder's own database.
// Then it is the file picked last, and the folder's own again once that file no longer exists.
void TestLogin::databaseChoiceOffersTheLastUsed()
{
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    AddTestUser(home.db(), "Alice01", "Secret#123", 2);
    QVERIFY(QFile::copy(home.file("DB/dbKovraConsole.kdb"), home.file("DB/second.kdb")));
    dialogs.queueFile(home.file("DB/second.kdb"));
    TfrmLogin w(home.db());
    w.show();
    typeLogin(w, "Alice01", "Secret#123");
    button(&w, "btnOK")->click();
    QCOMPARE(w.result(), int(LoginOk));
    // second.kdb was chosen, but this first request still preselected the folder's own file
    // because nothing had been chosen earlier.
    QCOMPARE(dialogs.fileRequests().last().fileName, home.file("DB/dbKovraConsole.kdb"));

    // The next login that has to ask offers the one used last.
    home.db().setNeedsDatabase(true);
    dialogs.queueFile(home.file("DB/second.kdb"));
    w.show();
    typeLogin(w, "Alice01", "Secret#123");
    button(&w, "btnOK")->click();
    QCOMPARE(dialogs.fileRequests().size(), 2);
    QCOMPARE(dialogs.fileRequests().last().fileName, home.file("DB/second.kdb"));

    // A database that has gone since falls back to the folder's own.
    home.db().CloseDatabase();
    QVERIFY(QFile::remove(home.file("DB/second.kdb")));
    home.db().OpenUserDatabase();
    home.db().setNeedsDatabase(true);
    dialogs.queueFile(home.file("DB/dbKovraConsole.kdb"));
    w.show();
    typeLogin(w, "Alice01", "Secret#123");
    button(&w, "btnOK")->click();
    QCOMPARE(dialogs.fileRequests().last().fileName, home.file("DB/dbKovraConsole.kdb"));
}

// OK is enabled only while the password holds at least 8 characters. Both fields accept at most 30
// characters, and the password field masks its input.
void TestLogin::okNeedsEightCharacters()
{
    InstallationFolder home(false);
    TfrmLogin w(home.db());
    w.show();
    QPushButton *ok = button(&w, "btnOK");
    QLineEdit *password = edit(&w, "edtPassword");
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(password->maxLength(), 30);
    QCOMPARE(edit(&w, "edtLoginName")->maxLength(), 30);
    QVERIFY(!ok->isEnabled());
    QTest::keyClicks(password, "1234567");
    QVERIFY(!ok->isEnabled());
    QTest::keyClicks(password, "8");
    QVERIFY(ok->isEnabled());
    // Backspace takes the password from 8 back to 7 characters, which must disable OK again.
    QTest::keyClick(password, Qt::Key_Backspace);
    QVERIFY(!ok->isEnabled());
}

void TestLogin::enterMovesToPasswordThenSubmits()
{
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    AddTestUser(home.db(), "Super01", "Secret#123", 1);
    TfrmLogin w(home.db());
    w.show();
    // The window must be active for hasFocus() to report true, so the test waits for activation
    // before checking focus.
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QLineEdit *name = edit(&w, "edtLoginName");
    QLineEdit *password = edit(&w, "edtPassword");
    QVERIFY(name->hasFocus());

    // Return in the name box only moves focus on once a name is present.
    QTest::keyClick(name, Qt::Key_Return);   // empty name: stays
    QVERIFY(name->hasFocus());
    QTest::keyClicks(name, "Super01");
    QTest::keyClick(name, Qt::Key_Return);
    QVERIFY(password->hasFocus());

    QTest::keyClicks(password, "Secret#");
    // Return does nothing while OK is disabled: no attempt is made and no message is recorded.
    QTest::keyClick(password, Qt::Key_Return);   // 7 characters: OK not offered
    QVERIFY(w.isVisible());
    QVERIFY(dialogs.shown().isEmpty());
    QTest::keyClicks(password, "1");
    // Key_Enter is the keypad key, as opposed to Key_Return. Both submit. The refused attempt
    // clears the password box but keeps the window open.
    QTest::keyClick(password, Qt::Key_Enter);   // keypad Enter: 8 characters, tried and refused
    QCOMPARE(dialogs.texts(), QStringList{InvalidLogin});
    QCOMPARE(password->text(), QString());
    QVERIFY(w.isVisible());
    QTest::keyClicks(password, "Secret#123");
    QTest::keyClick(password, Qt::Key_Return);
    QCOMPARE(w.result(), int(LoginOk));
    QCOMPARE(Login().CurrentUserName, QString("Super01"));
}

// Each row must be refused with the standard notice. The "tamper" SQL edits the stored row
// directly, before the window reads it.
void TestLogin::refusesWrongCredentials_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("tamper");   // SQL run on the user database first
    QTest::newRow("wrong password") << "Smith01" << "Secret#124" << "";
    // Names are matched case-sensitively, so a lowercase variant of an existing name is refused.
    QTest::newRow("name in other case") << "smith01" << "Secret#123" << "";
    QTest::newRow("unknown name") << "Jones01" << "Secret#123" << "";
    // The typed name is not trimmed, so a trailing space does not match.
    QTest::newRow("trailing blank") << "Smith01 " << "Secret#123" << "";
    // The type column raised to 1 without a matching UserTypeAuth must not be accepted. This shows
    // the stored type is checked against that second column.
    QTest::newRow("type raised by hand")
        << "Smith01" << "Secret#123" << "UPDATE tblUser SET UserType = 1 WHERE UserLoginName = 'Smith01'";
    // A UserTypeAuth value that cannot be read as hexadecimal refuses the login instead of being
    // ignored.
    QTest::newRow("type check not hexadecimal")
        << "Smith01" << "Secret#123" << "UPDATE tblUser SET UserTypeAuth = 'XYZ' WHERE UserLoginName = 'Smith01'";
}

void TestLogin::refusesWrongCredentials()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, tamper);
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    AddTestUser(home.db(), "Smith01", "Secret#123", 3);
    // An empty tamper string means the stored row is left exactly as AddTestUser wrote it.
    if (!tamper.isEmpty())
        RunSql(home.db().userDatabase(), tamper);

    TfrmLogin w(home.db());
    w.show();
    typeLogin(w, name, password);
    button(&w, "btnOK")->click();

    QVERIFY(w.isVisible());
    // One refused attempt counts one failure, which is not yet enough to close the window.
    QCOMPARE(w.failures(), 1);
    QCOMPARE(dialogs.shown().size(), 1);
    const ShownMessage &m = dialogs.shown().first();
    QCOMPARE(m.text, QString(InvalidLogin));
    QCOMPARE(m.caption, QString("Error"));
    QVERIFY(!m.infoStyle);
    // The notice is a timed error, not an info message, and closes after 5000 ms.
    QCOMPARE(m.lifetimeMs, 5000);
    QCOMPARE(edit(&w, "edtPassword")->text(), QString());
    QCOMPARE(edit(&w, "edtLoginName")->text(), name);
    QVERIFY(Login().CurrentUserName.isEmpty());
    QCOMPARE(Login().CurrentMode, 0);
    // No successful-login entry may appear. The assertion below also checks there is exactly one
    // log line in total.
    QVERIFY(logEvents(home.db()).filter("User Login /").isEmpty());
    // The failure is recorded with the name as typed, under nobody's login.
    QCOMPARE(logEvents(home.db()), QStringList{"User Login Failed / User " + name + " login failed"});
    // tblLog's User column is quoted because User is an SQL keyword. It stays empty because nobody
    // is logged in yet.
    QSqlQuery user = RunSql(home.db().userDatabase(), "SELECT \"User\" FROM tblLog");
    QVERIFY(user.next());
    QCOMPARE(user.value(0).toString(), QString());
    QVERIFY(dialogs.fileRequests().isEmpty());
}

// Three refused attempts close the window. What follows depends on the main window's mode: -1
// means none exists, 4 is an unattended console, and 5 is a console without a database.
void TestLogin::threeFailuresEndTheLogin_data()
{
    QTest::addColumn<int>("mainMode");   // -1: no main window (start-up)
    QTest::addColumn<QStringList>("lastTexts");
    QTest::addColumn<QStringList>("openAtEnd");
    // Only what happened: no "Login cancelled." after it, and the last
    // "invalid" notice makes way for it.
    const QString ended = "You are not allowed to run the program.\r\nApplication terminated.";
    // At start-up the third failure shows the termination notice instead of a third "invalid"
    // notice. Only that notice is left open, so showing it closed the second "invalid" notice that
    // was still up.
    QTest::newRow("at start-up") << -1 << QStringList{ended} << QStringList{ended};
    // Mode 4 shows nothing for the third failure, so the second "invalid" notice remains the only
    // open one.
    QTest::newRow("main window unattended") << 4 << QStringList{} << QStringList{InvalidLogin};
    // The console stays up here, so the notice does not say it ends.
    QTest::newRow("main window without database")
        << 5 << QStringList{"You are not allowed to run the program."}
        << QStringList{"You are not allowed to run the program."};
}

void TestLogin::threeFailuresEndTheLogin()
{
    QFETCH(int, mainMode);
    QFETCH(QStringList, lastTexts);
    QFETCH(QStringList, openAtEnd);
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    AddTestUser(home.db(), "Smith01", "Secret#123", 3);
    std::unique_ptr<FakeMainWindow> main;
    if (mainMode >= 0)
        main = std::make_unique<FakeMainWindow>(mainMode);

    TfrmLogin w(home.db());
    // The cancel pause is zero here so the window closes without a wait. cancelClosesTheWindow
    // uses a real pause under exec().
    w.setCancelPauseMs(0);
    w.show();
    for (int i = 0; i < 3; ++i) {
        QVERIFY(w.isVisible());
        typeLogin(w, "Smith01", "Wrong#pass");
        button(&w, "btnOK")->click();
        if (i == 0)
            dialogs.closeTimedMessages();   // the first notice has gone, the second is still up
    }
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(LoginCancel));
    // Recorded texts are the first two "invalid" notices followed by the row's final texts. For
    // example, at start-up this gives [invalid, invalid, ended].
    QCOMPARE(dialogs.texts(), QStringList({InvalidLogin, InvalidLogin}) + lastTexts);
    QCOMPARE(dialogs.openTimedMessages(), openAtEnd);
    QVERIFY(logEvents(home.db()).filter("User Login /").isEmpty());
    QCOMPARE(logEvents(home.db()).filter("User Login Failed / User Smith01 login failed").size(), 3);
    QCOMPARE(dialogs.terminations(), 0);   // ending the console is the caller's matter
    // Closing after failures hides the debug button on an existing main window.
    if (main)
        QCOMPARE(main->debugVisible, 0);

    // A new showing starts counting again: one more failure keeps the window open.
    dialogs.clear();
    dialogs.closeTimedMessages();
    w.show();
    QCOMPARE(w.failures(), 0);
    typeLogin(w, "Smith01", "Wrong#pass");
    button(&w, "btnOK")->click();
    QVERIFY(w.isVisible());
    QCOMPARE(dialogs.texts(), QStringList{InvalidLogin});

    // A real cancel on that showing is announced as such.
    dialogs.clear();
    button(&w, "btnCancel")->click();
    QVERIFY(!w.isVisible());
    // Mode 4 cancels silently, matching the unattended row of cancelClosesTheWindow. Every other
    // mode announces the cancel.
    if (mainMode != 4)
        QVERIFY(dialogs.lastText().startsWith("Login cancelled."));
}

// Escape and the Cancel button behave the same. The text depends only on the mode: the termination
// wording at start-up, nothing when unattended, and a plain "Login cancelled." otherwise.
void TestLogin::cancelClosesTheWindow_data()
{
    QTest::addColumn<int>("mainMode");
    QTest::addColumn<bool>("byEscape");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("button at start-up") << -1 << false << QStringList{"Login cancelled.\r\nApplication terminated."};
    QTest::newRow("escape at start-up") << -1 << true << QStringList{"Login cancelled.\r\nApplication terminated."};
    QTest::newRow("button when unattended") << 4 << false << QStringList{};
    QTest::newRow("button in mode unknown") << 0 << false << QStringList{"Login cancelled."};
}

void TestLogin::cancelClosesTheWindow()
{
    QFETCH(int, mainMode);
    QFETCH(bool, byEscape);
    QFETCH(QStringList, texts);
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    std::unique_ptr<FakeMainWindow> main;
    if (mainMode >= 0)
        main = std::make_unique<FakeMainWindow>(mainMode);
    Login().ServiceLogin = true;   // left over from an earlier service login

    TfrmLogin w(home.db());
    // A non-zero pause runs inside exec(), so the window's delayed close is exercised through the
    // real event loop.
    w.setCancelPauseMs(20);
    // The click is scheduled so that it arrives after exec() has started its loop. Using w as the
    // timer's context drops the call if w is destroyed first.
    QTimer::singleShot(0, &w, [&] {
        if (byEscape)
            QTest::keyClick(edit(&w, "edtLoginName"), Qt::Key_Escape);
        else
            button(&w, "btnCancel")->click();
    });
    QCOMPARE(w.exec(), int(LoginCancel));
    QCOMPARE(dialogs.texts(), texts);
    // Cancel notices are timed, so none of them blocks the console.
    for (const ShownMessage &m : dialogs.shown())
        QCOMPARE(m.lifetimeMs, 5000);
    QVERIFY(!Login().ServiceLogin);   // cleared when the window was shown
    if (main)
        QCOMPARE(main->debugVisible, 0);
    QVERIFY(logEvents(home.db()).filter("User Login /").isEmpty());
}

// The service name and service password log in without any user row. The login gets type and mode
// 2, shows the debug button, sets the database label and writes no log entry.
void TestLogin::serviceLoginShowsDebugWithoutLogEntry()
{
    const QString password = servicePassword();
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    FakeMainWindow main(4);   // logging in from an unattended console
    // Service logins carry type 2, which goes through the database gate, so a file answer is
    // queued for it.
    dialogs.queueFile(home.file("DB/dbKovraConsole.kdb"));

    TfrmLogin w(home.db());
    w.show();
    typeLogin(w, ServiceLoginName(), password);
    button(&w, "btnOK")->click();

    QCOMPARE(w.result(), int(LoginOk));
    QVERIFY(Login().ServiceLogin);
    QCOMPARE(Login().CurrentUserType, 2);
    QCOMPARE(Login().CurrentMode, 2);
    QCOMPARE(Login().CurrentUserName, ServiceLoginName());
    QCOMPARE(main.debugVisible, 1);
    QCOMPARE(main.databaseLabel, home.file("DB/dbKovraConsole.kdb"));
    QVERIFY(logEvents(home.db()).filter("User Login /").isEmpty());
    // CheckPasswordExpiry admits the service login even though no tblUser row exists for it.
    QVERIFY(CheckPasswordExpiry(home.db()));   // no user row, yet never expired

    // A wrong password under the service name is an ordinary failure.
    w.show();
    // Showing the window again clears the service flag set by the previous login.
    QVERIFY(!Login().ServiceLogin);
    typeLogin(w, ServiceLoginName(), password + "x");
    button(&w, "btnOK")->click();
    QVERIFY(w.isVisible());
    QVERIFY(!Login().ServiceLogin);
    QCOMPARE(dialogs.lastText(), QString(InvalidLogin));
}

void TestLogin::gateCancelledEndsTheApplication()
{
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    AddTestUser(home.db(), "Admin01", "Secret#123", 2);
    // An empty file name is how the scripted dialog reports that the open dialog was cancelled.
    dialogs.queueFile(QString());   // the open dialog is cancelled

    TfrmLogin w(home.db());
    w.setCancelPauseMs(0);
    w.show();
    typeLogin(w, "Admin01", "Secret#123");
    button(&w, "btnOK")->click();

    QCOMPARE(w.result(), int(LoginCancel));
    // A cancelled gate asks for the application to terminate exactly once. It shows a single modal
    // notice and does not add the usual "Login cancelled." message.
    QCOMPARE(dialogs.terminations(), 1);
    QCOMPARE(dialogs.shown().size(), 1);   // and no "Login cancelled." after it
    const ShownMessage &m = dialogs.shown().first();
    QCOMPARE(m.text, QString("You must select a Database.\r\nApplication terminated."));
    QCOMPARE(m.lifetimeMs, 0);   // modal
    QVERIFY(!m.infoStyle);
    QVERIFY(!home.db().databaseOpen());
}

// A chosen file that cannot serve as a database aborts the login. A file of garbage bytes gets a
// modal error (lifetime 0), while an empty or missing file gets a 5000 ms notice.
void TestLogin::gateFailureAborts_data()
{
    QTest::addColumn<QByteArray>("content");   // empty: the chosen file does not exist
    QTest::addColumn<int>("messageLifetime");
    QTest::newRow("not a database") << QByteArray(4096, 'x') << 0;
    // QByteArray("") is empty but not null, so the file is created with zero bytes. QByteArray()
    // in the next row is null, so no file is written at all.
    QTest::newRow("database without tables") << QByteArray("") << 5000;
    QTest::newRow("file vanished") << QByteArray() << 5000;
}

void TestLogin::gateFailureAborts()
{
    QFETCH(QByteArray, content);
    QFETCH(int, messageLifetime);
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    AddTestUser(home.db(), "Admin01", "Secret#123", 2);
    FakeMainWindow main(4);
    const QString chosen = home.file("DB/broken.kdb");
    // isNull, not isEmpty, is the test here. This is what keeps the "file vanished" and "database
    // without tables" rows apart.
    if (!content.isNull()) {
        QFile f(chosen);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    dialogs.queueFile(chosen);

    TfrmLogin w(home.db());
    w.show();
    typeLogin(w, "Admin01", "Secret#123");
    button(&w, "btnOK")->click();

    QCOMPARE(w.result(), int(LoginAbort));
    QVERIFY(dialogs.texts().contains("An error occurred while opening the Database."));
    for (const ShownMessage &m : dialogs.shown())
        if (m.text == "An error occurred while opening the Database.")
            QCOMPARE(m.lifetimeMs, messageLifetime);
    // After an abort the user stays logged in at type 2 but in mode 5, the
    // console-without-database mode also used in threeFailuresEndTheLogin.
    QCOMPARE(Login().CurrentMode, 5);
    QCOMPARE(Login().CurrentUserType, 2);
    QCOMPARE(home.db().CurrentDatabasePath(), QString("No Database loaded."));
    // Both the path reported by the database and the main window's label fall back to the same "No
    // Database loaded." text.
    QCOMPARE(main.databaseLabel, QString("No Database loaded."));
    QVERIFY(home.db().needsDatabase());
    QVERIFY(!home.db().databaseOpen());
    // The log stays writable.
    QVERIFY(home.db().userDatabaseOpen());
    // Writing an event after the abort proves the log still goes to the open user database.
    home.db().WriteLogEvent(11);
    QVERIFY(logEvents(home.db()).contains("Auto-Logout / Auto-Logout"));
}

void TestLogin::gateSkippedWhenDatabaseAlreadyOpen()
{
    ScriptedDialogs dialogs;
    // Passing true prepares the folder with its database already open. Turning needsDatabase off
    // is what makes the login skip the gate.
    InstallationFolder home(true);
    home.db().setNeedsDatabase(false);
    AddTestUser(home.db(), "User0001", "Secret#123", 3);
    FakeMainWindow main(4);

    TfrmLogin w(home.db());
    w.show();
    typeLogin(w, "User0001", "Secret#123");
    button(&w, "btnOK")->click();
    QCOMPARE(w.result(), int(LoginOk));
    QVERIFY(dialogs.fileRequests().isEmpty());
    QVERIFY(home.db().databaseOpen());
    // Without the gate the window never sets the main window's label, so it keeps its initial
    // empty value.
    QCOMPARE(main.databaseLabel, QString());   // untouched
}

// A password expiring today already counts as expired, for example 0 days means a change is
// required. The noPasswordExpire setting admits even a password that expired a year ago.
void TestLogin::expiryDecision_data()
{
    QTest::addColumn<int>("expiresInDays");
    QTest::addColumn<bool>("neverExpires");
    QTest::addColumn<bool>("mustChange");
    QTest::newRow("expires tomorrow") << 1 << false << false;
    QTest::newRow("expires today") << 0 << false << true;
    QTest::newRow("expired last year") << -365 << false << true;
    QTest::newRow("expired, never-expire set") << -365 << true << false;
}

void TestLogin::expiryDecision()
{
    QFETCH(int, expiresInDays);
    QFETCH(bool, neverExpires);
    QFETCH(bool, mustChange);
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    home.db().settings().noPasswordExpire = neverExpires;
    // The expiry date is relative to the day the test runs, so the rows stay valid on any date.
    AddTestUser(home.db(), "User0001", "Secret#123", 3, QDate::currentDate().addDays(expiresInDays));
    // The login state is filled in by hand, as a successful login would leave it, so
    // CheckPasswordExpiry can be called without the login window.
    Login().CurrentUserName = "User0001";
    Login().CurrentUserPassword = EncryptPassword("User0001", "Secret#123");

    int prompts = 0;
    // The handler counts how often the forced change is offered. Returning false plays a user who
    // cancels it, which must leave the user refused.
    dialogs.onExpiredPassword([&](TdmdMain &, const QString &) {
        ++prompts;
        return false;   // the user cancels
    });
    const bool admitted = CheckPasswordExpiry(home.db());

    QCOMPARE(admitted, !mustChange);
    QCOMPARE(prompts, mustChange ? 1 : 0);
    // The expiry notice appears only when a change is demanded, and it comes before the prompt.
    QCOMPARE(dialogs.texts(), mustChange ? QStringList{"Your Password has expired. Please change your Password."}
                                         : QStringList{});
    QVERIFY(logEvents(home.db()).filter("User Password Change").isEmpty());
}

void TestLogin::expiredPasswordMustBeChanged_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("new password saved") << true;
    QTest::newRow("change cancelled") << false;
}

// Runs the whole path: a real login, then the expiry check with the console's own change window.
// That window is either saved or cancelled.
void TestLogin::expiredPasswordMustBeChanged()
{
    QFETCH(bool, save);
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    // Type 1 skips the database gate. An expiry of today makes the check demand a change.
    AddTestUser(home.db(), "Super01", "Secret#123", 1, QDate::currentDate());

    dialogs.onExpiredPassword(ShowForcedPasswordChange);   // the console's own window
    TfrmLogin login(home.db());
    login.show();
    typeLogin(login, "Super01", "Secret#123");
    button(&login, "btnOK")->click();
    QCOMPARE(login.result(), int(LoginOk));
    const QString before = storedPassword(home.db(), "Super01");

    bool sawLockedOldPassword = false;
    // Registered before CheckPasswordExpiry, so the callback runs inside the modal change window
    // that the check opens.
    onChangePassword([&](TfrmChangePassword *w) {
        QLineEdit *old = edit(w, "edtOldPassword");
        // In the forced change, the old-password box comes pre-filled with the login password and
        // is disabled, so it cannot be edited.
        sawLockedOldPassword = !old->isEnabled() && old->text() == "Secret#123";
        if (!save) {
            button(w, "btnCancel")->click();
            return;
        }
        QTest::keyClicks(edit(w, "edtPassword"), "Better#456");
        QTest::keyClicks(edit(w, "edtVerifyPassword"), "Better#456");
        button(w, "btnOK")->click();
    });
    const bool admitted = CheckPasswordExpiry(home.db());

    QVERIFY(sawLockedOldPassword);
    QCOMPARE(admitted, save);
    QCOMPARE(dialogs.texts().first(), QString("Your Password has expired. Please change your Password."));
    // The expiry notice is modal (lifetime 0), unlike the timed login notices.
    QCOMPARE(dialogs.shown().first().lifetimeMs, 0);
    if (save) {
        QCOMPARE(dialogs.lastText(), QString("Your Password has been changed succesfully."));
        QCOMPARE(storedPassword(home.db(), "Super01"), StoredPassword("Super01", "Better#456"));
        // Saving moves the expiry to today plus the validity setting. Here that gives 90 days;
        // changePasswordTouchesOnlyOwnRow sets validity to 30 and gets 30.
        QCOMPARE(storedExpiry(home.db(), "Super01"), QDate::currentDate().addDays(90));
        QCOMPARE(Login().CurrentUserPassword, EncryptPassword("Super01", "Better#456"));
        QVERIFY(logEvents(home.db()).contains("User Password Change / User Super01 changed password"));
        // LookupUser with the new stored password returns the user's type, 1, showing that the new
        // password now works for login.
        QCOMPARE(home.db().LookupUser("Super01", StoredPassword("Super01", "Better#456")), 1);
    } else {
        QCOMPARE(dialogs.texts().size(), 1);
        QCOMPARE(storedPassword(home.db(), "Super01"), before);
        QCOMPARE(storedExpiry(home.db(), "Super01"), QDate::currentDate());
        QVERIFY(logEvents(home.db()).filter("User Password Change").isEmpty());
    }
}

void TestLogin::unknownUserFailsExpiryCheck()
{
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    AddTestUser(home.db(), "Smith01", "Secret#123", 3);
    // Stored names match case-sensitively, so this name finds no row. The check then fails with a
    // notice that quotes the name as it is held in the login state.
    Login().CurrentUserName = "SMITH01";   // matches only without regard to case
    QVERIFY(!CheckPasswordExpiry(home.db()));
    QCOMPARE(dialogs.texts(),
             QStringList{"Cannot locate User Name SMITH01. Please try to Compact and Repair or Restore the Database."});
}

// The verify box enables only once the new password has 8 or more characters and differs from the
// old one. OK additionally needs the verification to match exactly, including case.
void TestLogin::changePasswordRules_data()
{
    QTest::addColumn<QString>("oldPassword");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("verify");
    QTest::addColumn<bool>("verifyEnabled");
    QTest::addColumn<bool>("okEnabled");
    QTest::newRow("nothing typed") << "Old#pass1" << "" << "" << false << false;
    QTest::newRow("new has 7 characters") << "Old#pass1" << "New#pas" << "" << false << false;
    QTest::newRow("new has 8 characters") << "Old#pass1" << "New#pass" << "" << true << false;
    QTest::newRow("verified") << "Old#pass1" << "New#pass" << "New#pass" << true << true;
    QTest::newRow("verification differs") << "Old#pass1" << "New#pass" << "New#Pass" << true << false;
    // A new password equal to the old one never enables the verify box, even at 9 characters.
    QTest::newRow("new equals old") << "Old#pass1" << "Old#pass1" << "Old#pass1" << false << false;
}

void TestLogin::changePasswordRules()
{
    QFETCH(QString, oldPassword);
    QFETCH(QString, newPassword);
    QFETCH(QString, verify);
    QFETCH(bool, verifyEnabled);
    QFETCH(bool, okEnabled);
    InstallationFolder home(false);
    TfrmChangePassword w(home.db());
    QCOMPARE(w.windowTitle(), QString("Kovra Console | Change Password"));
    w.show();
    QVERIFY(!edit(&w, "edtVerifyPassword")->isEnabled());
    QVERIFY(!button(&w, "btnOK")->isEnabled());
    QTest::keyClicks(edit(&w, "edtOldPassword"), oldPassword);
    QTest::keyClicks(edit(&w, "edtPassword"), newPassword);
    edit(&w, "edtVerifyPassword")->setText(verify);   // typed while it was enabled, or left empty
    QCOMPARE(edit(&w, "edtVerifyPassword")->isEnabled(), verifyEnabled);
    QCOMPARE(w.findChild<QLabel *>("lblVerifyPassword")->isEnabled(), verifyEnabled);
    QCOMPARE(button(&w, "btnOK")->isEnabled(), okEnabled);
}

// Typing "Newpass1" (8 characters) enables the verify box, where "Newpass" is then typed.
// Backspace shortens the new password to "Newpass", which equals the verification but has only 7
// characters, so OK and the verify box must both turn off.
void TestLogin::shortenedNewPasswordNeverConfirms()
{
    // A verification typed while the new password was longer must not confirm a
    // new password shortened below 8 characters afterwards.
    InstallationFolder home(false);
    TfrmChangePassword w(home.db());
    w.show();
    QTest::keyClicks(edit(&w, "edtOldPassword"), "Old#pass1");
    QTest::keyClicks(edit(&w, "edtPassword"), "Newpass1");
    QTest::keyClicks(edit(&w, "edtVerifyPassword"), "Newpass");
    QTest::keyClick(edit(&w, "edtPassword"), Qt::Key_Backspace);
    QCOMPARE(edit(&w, "edtPassword")->text(), edit(&w, "edtVerifyPassword")->text());
    QVERIFY(!button(&w, "btnOK")->isEnabled());
    QVERIFY(!edit(&w, "edtVerifyPassword")->isEnabled());
}

// A wrong old password keeps the window open. It shows a 5000 ms notice, puts focus back in the
// old-password box and changes nothing. Correcting only the old password then saves the change.
void TestLogin::changePasswordChecksOldPassword()
{
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    AddTestUser(home.db(), "User0001", "Secret#123", 3, QDate(2030, 1, 1));
    Login().CurrentUserName = "User0001";
    Login().CurrentUserPassword = EncryptPassword("User0001", "Secret#123");
    const QString before = storedPassword(home.db(), "User0001");

    TfrmChangePassword w(home.db());
    w.show();
    // The window has to be active, otherwise the focus check on the old-password box could not
    // pass.
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClicks(edit(&w, "edtOldPassword"), "Secret#999");
    QTest::keyClicks(edit(&w, "edtPassword"), "Better#456");
    QTest::keyClicks(edit(&w, "edtVerifyPassword"), "Better#456");
    button(&w, "btnOK")->click();

    QVERIFY(w.isVisible());
    QCOMPARE(dialogs.texts(), QStringList{"Please provide the correct Old Password."});
    QCOMPARE(dialogs.shown().first().lifetimeMs, 5000);
    QVERIFY(edit(&w, "edtOldPassword")->hasFocus());
    QCOMPARE(storedPassword(home.db(), "User0001"), before);
    QCOMPARE(storedExpiry(home.db(), "User0001"), QDate(2030, 1, 1));
    QCOMPARE(Login().CurrentUserPassword, EncryptPassword("User0001", "Secret#123"));

    // The new and verify fields still hold their text from the first try, so only the old password
    // is corrected.
    edit(&w, "edtOldPassword")->setText("Secret#123");
    button(&w, "btnOK")->click();
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(storedPassword(home.db(), "User0001"), StoredPassword("User0001", "Better#456"));
    // The new expiry follows the validity setting, 90 days here, replacing the earlier fixed date.
    QCOMPARE(storedExpiry(home.db(), "User0001"), QDate::currentDate().addDays(90));
    QCOMPARE(Login().CurrentUserPassword, EncryptPassword("User0001", "Better#456"));
}

// Two rows whose names differ only in case must stay separate. The change rewrites the logged-in
// user's password and expiry and leaves the other row untouched.
void TestLogin::changePasswordTouchesOnlyOwnRow()
{
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    // Validity is set to 30 so the new expiry can be told apart from the 90 days seen in the other
    // tests.
    home.db().settings().validity = 30;
    AddTestUser(home.db(), "Smith01", "Secret#123", 3, QDate(2030, 1, 1));
    AddTestUser(home.db(), "SMITH01", "Other#1234", 3, QDate(2031, 1, 1));
    Login().CurrentUserName = "Smith01";

    QVERIFY(ChangeOwnPassword(home.db(), "Secret#123", "Better#456"));
    QCOMPARE(storedPassword(home.db(), "Smith01"), StoredPassword("Smith01", "Better#456"));
    QCOMPARE(storedExpiry(home.db(), "Smith01"), QDate::currentDate().addDays(30));
    QCOMPARE(storedPassword(home.db(), "SMITH01"), StoredPassword("SMITH01", "Other#1234"));
    QCOMPARE(storedExpiry(home.db(), "SMITH01"), QDate(2031, 1, 1));
    // The other row still logs in with its own password and returns its type, 3.
    QCOMPARE(home.db().LookupUser("SMITH01", StoredPassword("SMITH01", "Other#1234")), 3);
}

// The first Escape clears a non-empty old-password box and keeps the window open. Only an Escape
// on the empty box rejects the dialog.
void TestLogin::escapeInOldPasswordBox()
{
    InstallationFolder home(false);
    TfrmChangePassword w(home.db());
    w.show();
    QLineEdit *old = edit(&w, "edtOldPassword");
    QTest::keyClicks(old, "Secret#123");
    QTest::keyClick(old, Qt::Key_Escape);
    QCOMPARE(old->text(), QString());
    QVERIFY(w.isVisible());
    QTest::keyClick(old, Qt::Key_Escape);
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Rejected));
}

// QTEST_MAIN creates the QApplication that the widgets need and runs every private slot in turn,
// with init before each one.
QTEST_MAIN(TestLogin)
#include "tst_login.moc"

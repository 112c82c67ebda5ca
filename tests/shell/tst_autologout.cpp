// The auto-logout: which input resets the idle time, how the tick counts and
// when it stays still, the retry while the console is busy, and, with the real
// main window, an idle console whose open window and question are closed.
#include "AutoLogout.h"
#include "ConsoleBusy.h"
#include "DatabaseMaintenance.h"
#include "InstallationFolder.h"
#include "LoginState.h"
#include "MainWindowHooks.h"
#include "MessageDialogs.h"
#include "ScriptedDialogs.h"
#include "TMXMessageDialog.h"
#include "TWidgetDialogBackend.h"
#include "TdmdMain.h"
#include "TfrmAbout.h"
#include "TfrmMain.h"

#include <QApplication>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

using namespace kovra;

namespace {

// Far beyond any test's run: the tests call tick() themselves.
const int NeverMs = 3600 * 1000;

// Records what the auto-logout asks of the main window, and refuses the clear request while
// canClear is false. The tests pass nullptr to AutoLogout and still see clearRequests and logOuts
// change, so they depend on this hooks object being found without being passed; the "no main
// window" row creates none.
struct FakeMainWindow : MainWindowHooks {
    explicit FakeMainWindow(int mode) : currentMode(mode) {}
    int mode() const override { return currentMode; }
    void logOut(bool logEvent) override
    {
        logOuts << logEvent;
        // Switching to Unattended stops later ticks from counting, so each test sees one logout
        // and no repeat.
        currentMode = ModeUnattended;
    }
    bool closeWindowsForAutoLogout() override
    {
        ++clearRequests;
        return canClear;
    }
    void setCurrentDatabaseLabel(const QString &) override {}
    void setDebugButtonVisible(bool) override {}
    void refreshAll() override {}

    int currentMode;
    bool canClear = true;
    int clearRequests = 0;
    QList<bool> logOuts;
};

// Reads events in Event_ID order so that tests can compare the exact sequence of log entries, not
// just whether one is there.
QStringList logEvents(TdmdMain &db)
{
    QStringList out;
    QSqlQuery q = RunSql(db.userDatabase(), "SELECT Event FROM tblLog ORDER BY Event_ID");
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// The timeout is in seconds and each tick adds 5, so 60 means the twelfth tick logs out.
void enableAutoLogout(TdmdMain &db, int seconds)
{
    db.settings().noAutoLogout = false;
    db.settings().autoLogoutTime = seconds;
}

} // namespace

class TestAutoLogout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void logsOutOnTwelfthTickOfAMinute();
    void inputResetsIdleTime_data();
    void inputResetsIdleTime();
    void tickStandsStill_data();
    void tickStandsStill();
    void retriesWhileConsoleCannotBeCleared();
    void timerDrivesTheTick();
    void idleConsoleClosesWindowAndQuestion();
    void longOperationHoldsOffTheLogout();
};

void TestAutoLogout::init()
{
    // Each test starts from a fresh login and no remembered timed message, so that one test's
    // logout notice cannot pass a later check.
    Login() = LoginState();
    ResetLastTimedMessage();
}

void TestAutoLogout::logsOutOnTwelfthTickOfAMinute()
{
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    enableAutoLogout(home.db(), 60);
    FakeMainWindow main(ModeAdministrator);
    AutoLogout logout(home.db(), nullptr, NeverMs, 20);

    // Five seconds per tick, whatever the timer interval: after eleven ticks the count is 55,
    // below the 60 s limit, so no clear request has been made yet.
    for (int i = 1; i <= 11; ++i) {
        logout.tick();
        QCOMPARE(logout.idleSeconds(), 5 * i);
    }
    QCOMPARE(main.clearRequests, 0);
    // The twelfth tick reaches 60: exactly one clear request, the count drops to 0 and
    // "Auto-Logout" is logged.
    logout.tick();
    QCOMPARE(main.clearRequests, 1);
    QCOMPARE(logout.idleSeconds(), 0);
    QCOMPARE(logEvents(home.db()), QStringList{"Auto-Logout"});
    QVERIFY(main.logOuts.isEmpty());   // a moment later, not inside the tick
    // The logout comes with false and no "User Logout" entry follows, so only the auto-logout
    // event is in the log.
    QTRY_COMPARE(main.logOuts, QList<bool>{false});
    QCOMPARE(main.mode(), int(ModeUnattended));
    QVERIFY(!logEvents(home.db()).contains("User Logout"));
}

// Key presses and releases and the left, right and middle mouse buttons count as activity; the
// back button and the wheel do not.
void TestAutoLogout::inputResetsIdleTime_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("resets");
    QTest::newRow("key press") << "keypress" << true;
    QTest::newRow("key release") << "keyrelease" << true;
    QTest::newRow("left button") << "left" << true;
    QTest::newRow("right button") << "right" << true;
    QTest::newRow("middle button") << "middle" << true;
    QTest::newRow("back button") << "back" << false;
    QTest::newRow("wheel") << "wheel" << false;
}

void TestAutoLogout::inputResetsIdleTime()
{
    QFETCH(QString, input);
    QFETCH(bool, resets);
    InstallationFolder home(false);
    enableAutoLogout(home.db(), 600);
    FakeMainWindow main(ModeUser);
    AutoLogout logout(home.db(), nullptr, NeverMs);
    // The input goes to a real, exposed widget so that it passes through the application the way a
    // user's input would.
    QLineEdit target;
    target.show();
    QVERIFY(QTest::qWaitForWindowExposed(&target));

    // Two ticks bring the count to 10, so a reset to 0 can be told apart from no change.
    logout.tick();
    logout.tick();
    QCOMPARE(logout.idleSeconds(), 10);
    if (input == "keypress")
        QTest::keyPress(&target, Qt::Key_A);
    else if (input == "keyrelease")
        QTest::keyRelease(&target, Qt::Key_A);
    else if (input == "left")
        QTest::mousePress(&target, Qt::LeftButton);
    else if (input == "right")
        QTest::mousePress(&target, Qt::RightButton);
    else if (input == "middle")
        QTest::mousePress(&target, Qt::MiddleButton);
    else if (input == "back")
        QTest::mousePress(&target, Qt::BackButton);
    else if (input == "wheel") {
        QWheelEvent wheel(QPointF(5, 5), target.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&target, &wheel);
    }
    QCOMPARE(logout.idleSeconds(), resets ? 0 : 10);
    // The key press still types into the field, so resetting the idle time does not swallow the
    // event.
    QCOMPARE(target.text(), input == "keypress" ? QString("a") : QString());   // passed on unchanged
}

// Each row covers one case where the tick must not count: auto-logout switched off, Unattended
// mode, or no main window at all.
void TestAutoLogout::tickStandsStill_data()
{
    QTest::addColumn<bool>("noAutoLogout");
    QTest::addColumn<int>("mode");   // -1: no main window
    QTest::newRow("no auto-logout set") << true << int(ModeAdministrator);
    QTest::newRow("unattended") << false << int(ModeUnattended);
    QTest::newRow("no main window") << false << -1;
}

void TestAutoLogout::tickStandsStill()
{
    QFETCH(bool, noAutoLogout);
    QFETCH(int, mode);
    InstallationFolder home(false);
    // With a 5 s limit a counting tick would log out at once and also reset the count to 0. So the
    // zero alone proves nothing; the clear-request, logout and log checks below are what tell the
    // cases apart.
    enableAutoLogout(home.db(), 5);
    home.db().settings().noAutoLogout = noAutoLogout;
    std::unique_ptr<FakeMainWindow> main;
    if (mode >= 0)
        main = std::make_unique<FakeMainWindow>(mode);
    AutoLogout logout(home.db(), nullptr, NeverMs, 0);
    for (int i = 0; i < 5; ++i)
        logout.tick();
    QCOMPARE(logout.idleSeconds(), 0);
    // Gives any deferred logout time to run before the checks.
    QTest::qWait(20);
    if (main) {
        QCOMPARE(main->clearRequests, 0);
        QVERIFY(main->logOuts.isEmpty());
    }
    QVERIFY(logEvents(home.db()).isEmpty());
}

void TestAutoLogout::retriesWhileConsoleCannotBeCleared()
{
    InstallationFolder home(false);
    enableAutoLogout(home.db(), 10);
    // With a 10 s limit: the second tick reaches 10 and makes the first, refused, request; the
    // third reaches 15 and makes the second. The count is not reset while the console refuses.
    FakeMainWindow main(ModeNoDatabase);   // counts in every mode but Unattended
    main.canClear = false;                 // e.g. a backup is running
    AutoLogout logout(home.db(), nullptr, NeverMs, 0);
    logout.tick();
    logout.tick();
    logout.tick();
    QCOMPARE(main.clearRequests, 2);
    QCOMPARE(logout.idleSeconds(), 15);
    QVERIFY(logEvents(home.db()).isEmpty());
    // The fourth tick (20 s) makes the third request, which is accepted, so the count resets and
    // the logout is logged.
    main.canClear = true;
    logout.tick();
    QCOMPARE(main.clearRequests, 3);
    QCOMPARE(logout.idleSeconds(), 0);
    QCOMPARE(logEvents(home.db()), QStringList{"Auto-Logout"});
    QTRY_COMPARE(main.logOuts, QList<bool>{false});
}

// Here the 10 ms timer ticks on its own; three ticks reach 15 s. Only one clear request is made,
// because the logout leaves the fake in Unattended mode.
void TestAutoLogout::timerDrivesTheTick()
{
    InstallationFolder home(false);
    enableAutoLogout(home.db(), 15);
    FakeMainWindow main(ModeSupervisor);
    AutoLogout logout(home.db(), nullptr, 10, 10);
    QTRY_COMPARE(main.logOuts, QList<bool>{false});
    QCOMPARE(main.clearRequests, 1);
    QCOMPARE(logEvents(home.db()), QStringList{"Auto-Logout"});
}

void TestAutoLogout::idleConsoleClosesWindowAndQuestion()
{
    // Real widget dialogs are needed so that an open window and a question can be closed by the
    // logout; the previous front end is put back at the end.
    TWidgetDialogBackend widgets;
    FrontEnd *previous = SetFrontEnd(&widgets);
    {
        // The inner scope ends the window and the folder before the front end is restored.
        InstallationFolder home(true);
        Login().CurrentUserName = "Admin01";
        Login().CurrentUserType = ModeAdministrator;
        Login().CurrentMode = ModeAdministrator;
        TfrmMain main(home.db());
        enableAutoLogout(home.db(), 5);   // after the window has read the configuration again
        main.applyLoginMode();
        main.show();
        // Confirms that the real main window is the hooks object the auto-logout will reach.
        QCOMPARE(MainWindow(), static_cast<MainWindowHooks *>(&main));
        QCOMPARE(main.mode(), int(ModeAdministrator));

        bool questionDeclined = false;
        bool aboutWasOpen = false;
        bool questionAsked = false;
        AutoLogout *logout = nullptr;
        // An about window, and over it a question, both waiting for the user.
        QTimer::singleShot(0, &main, [&] {
            QTimer::singleShot(0, &main, [&] {
                aboutWasOpen = TfrmAbout::current() && TfrmAbout::current()->isVisible();
                questionAsked = true;
                // The idle tick starts only now, while both windows are up.
                logout = new AutoLogout(home.db(), &main, 10, 50);
                questionDeclined = AskQuestion("Confirmation", "Do you want to go on?", MessageKind::YesNo);
            });
            ShowAbout(&main);
        });
        // Should the console fail to clear itself, end the waits so the checks below fail instead of hanging.
        QTimer::singleShot(20000, &main, [] {
            TMXMessageDialog::declineAll();
            if (TfrmAbout::current())
                TfrmAbout::current()->reject();
        });
        QTRY_VERIFY(questionAsked);
        // Waits until the logout has closed both windows and ended the session.
        QTRY_COMPARE(main.mode(), int(ModeUnattended));

        QVERIFY(aboutWasOpen);
        QVERIFY(questionDeclined);
        QVERIFY(!TfrmAbout::current());
        QVERIFY(logout);
        const QStringList events = logEvents(home.db());
        QVERIFY2(events.contains("Auto-Logout"), qPrintable(events.join(", ")));
        QVERIFY(!events.contains("User Logout"));
        QCOMPARE(LastTimedMessage(), QString("Auto-Logout."));   // the notice is on screen
    }
    SetFrontEnd(previous);
    ResetLastTimedMessage();
}

void TestAutoLogout::longOperationHoldsOffTheLogout()
{
    ScriptedDialogs dialogs;
    InstallationFolder home(true);
    Login().CurrentUserName = "User0001";
    Login().CurrentUserType = ModeUser;
    Login().CurrentMode = ModeUser;
    TfrmMain main(home.db());
    enableAutoLogout(home.db(), 10);
    main.applyLoginMode();
    AutoLogout logout(home.db(), nullptr, NeverMs, 0);
    {
        // While the scope lives, four ticks (20 s, twice the limit) neither log out nor change the
        // mode.
        ConsoleBusyScope busy;   // e.g. an account export in progress
        for (int i = 0; i < 4; ++i)
            logout.tick();
        QTest::qWait(20);
        QCOMPARE(main.mode(), int(ModeUser));
        QVERIFY(!logEvents(home.db()).contains("Auto-Logout"));
    }
    // One 5 s tick alone would not reach the 10 s limit, so the logout here shows that the busy
    // period did not reset the count.
    logout.tick();   // the next tick after the operation ends
    QVERIFY(logEvents(home.db()).contains("Auto-Logout"));
    QTRY_COMPARE(main.mode(), int(ModeUnattended));
    QVERIFY(!logEvents(home.db()).contains("User Logout"));
    QVERIFY(dialogs.texts().contains("Auto-Logout."));
}

QTEST_MAIN(TestAutoLogout)
#include "tst_autologout.moc"

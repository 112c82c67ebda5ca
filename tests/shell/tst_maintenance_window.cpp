// The maintenance commands from the main window's menus and buttons, as an
// Administrator walks through them: configure, create a database, back it up,
// export the log, compact, restore, and the mode the window ends in.
#include "ConsoleBusy.h"
#include "DatabaseMaintenance.h"
#include "InstallationFolder.h"
#include "LoginState.h"
#include "ScriptedDialogs.h"
#include "TfrmConfiguration.h"
#include "TfrmMain.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

using namespace kovra;

namespace {

// Runs a query that returns one value and gives back its first column as an int. If there is no
// row, for example because the query failed, it returns -1, which no count the tests expect can
// match.
int count(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    q.exec(sql);
    return q.next() ? q.value(0).toInt() : -1;
}

// Looks up an action by object name. If it is missing, a warning naming the action goes to the
// test log.
QAction *action(QWidget &w, const char *name)
{
    QAction *a = w.findChild<QAction *>(name);
    if (!a)
        qWarning("action %s not found", name);
    return a;
}

} // namespace

class TestMaintenanceWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void administratorWalkThrough();
    void openFromNoDatabaseBringsUserModeBack();
};

// One window and installation carry through every step: the database created here is backed up,
// changed, compacted and restored. Each step depends on the state the one before it left.
void TestMaintenanceWindow::administratorWalkThrough()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    // The login state is global and is read when the window is built, so it is set before TfrmMain
    // is constructed. The mode label then reads "Mode - Administrator".
    Login().CurrentUserName = "admin01";
    Login().CurrentUserType = ModeAdministrator;
    Login().CurrentMode = ModeAdministrator;
    Login().ServiceLogin = false;
    TfrmMain w(home.db());
    QLabel *mode = w.findChild<QLabel *>("stpMode");
    QLabel *label = w.findChild<QLabel *>("lblCurrentDatabase");
    QVERIFY(mode && label);
    QCOMPARE(mode->text(), QString("Mode - Administrator"));

    // Configure: 7 minutes of auto-logout.
    QTimer::singleShot(0, [] {
        TfrmConfiguration *dlg = TfrmConfiguration::current();
        if (!dlg)
            return;
        dlg->findChild<QSpinBox *>("edtAutoLogout")->setValue(7);
        dlg->findChild<QPushButton *>("btnOK")->click();
    });
    w.findChild<QPushButton *>("btnConfig")->click();
    // 7 minutes entered in the dialog are stored as 420 seconds.
    QCOMPARE(home.db().settings().autoLogoutTime, 420);

    // Create a database: the window shows it.
    const QString created = home.file("DB/site.kdb");
    // The queued name answers the file dialog that Create Database opens.
    dialogs.queueFile(created);
    action(w, "itmCreateDatabase")->trigger();
    QCOMPARE(dialogs.lastText(), QString("The new Database was created."));
    QCOMPARE(label->text(), created);
    QCOMPARE(home.db().CurrentDatabasePath(), created);
    // One account goes into the new database before the backup, so the archive holds one row.
    home.addAccount("0000000001");

    // Back it up.
    dialogs.clear();
    const QString archive = home.file("DB/site.zip");
    dialogs.queueFile(archive);
    action(w, "itmBackup")->trigger();
    QCOMPARE(dialogs.texts(), QStringList({"Database Backup finished successfully."}));
    // Timed messages are closed so that they do not carry into the next steps.
    dialogs.closeTimedMessages();

    // Export the log from its page.
    dialogs.clear();
    action(w, "itmViewLogs")->trigger();
    dialogs.queueFile(home.file("Export/log.txt"));
    w.findChild<QPushButton *>("btnSaveToExcel")->click();
    QVERIFY(QFile::exists(home.file("Export/log.xls")));
    // A successful log export shows no message at all.
    QVERIFY(dialogs.shown().isEmpty());

    // The data changes; compact, then restore the backup over it.
    home.addAccount("0000000002");
    dialogs.queueFile(created);
    // The compact asks a question, and No is queued for it. The compact still runs, and both rows
    // remain.
    dialogs.answerNo();
    action(w, "itmCompact")->trigger();
    QCOMPARE(dialogs.shown().last().caption, QString("Database Compact and Repair"));
    QCOMPARE(count(home.db().accountDatabase(), "SELECT count(*) FROM tblKovra"), 2);

    dialogs.clear();
    // Yes answers the restore question. Then two file choices are queued in order: the archive
    // first, then the DB folder to restore into.
    dialogs.answerYes();
    dialogs.queueFile(archive);
    dialogs.queueFile(home.file("DB"));
    action(w, "itmRestore")->trigger();
    QCOMPARE(dialogs.lastText(), QString("Database restored successfully.\r\nPlease log in to view the restored Database."));
    // After a restore the window drops to Unattended and needs a database, so the next login has
    // to open one again. No command is still marked busy.
    QCOMPARE(mode->text(), QString("Mode - Unattended"));
    QCOMPARE(Login().CurrentMode, int(ModeUnattended));
    QVERIFY(home.db().needsDatabase());
    QVERIFY(!ConsoleBusy());

    // What the next login will open holds the backed-up rows.
    home.db().SetCurrentDatabasePath(created);
    QVERIFY(home.db().OpenDatabase());
    QCOMPARE(count(home.db().accountDatabase(), "SELECT count(*) FROM tblKovra"), 1);
    // One configuration change, one backup and one restore make 3.
    QCOMPARE(count(home.db().userDatabase(), "SELECT count(*) FROM tblLog WHERE Event IN "
                                             "('Configuration Change', 'Database Backup', 'Database Restore')"),
             3);
}

// Logged in without an account database (login Abort): a failed open keeps
// No Database, a good one brings the user's own mode and its log entry.
void TestMaintenanceWindow::openFromNoDatabaseBringsUserModeBack()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    // The account database is closed, but the user database is opened again, so logging and the
    // mode entry still have somewhere to go.
    home.db().CloseDatabase();
    QVERIFY(home.db().OpenUserDatabase());
    Login().CurrentUserName = "admin01";
    Login().CurrentUserType = ModeAdministrator;
    Login().CurrentMode = ModeNoDatabase;
    Login().ServiceLogin = false;
    TfrmMain w(home.db());
    QLabel *mode = w.findChild<QLabel *>("stpMode");
    QLabel *label = w.findChild<QLabel *>("lblCurrentDatabase");
    QVERIFY(mode && label);
    // The No Database label text is kept only to show later that a failed open leaves it
    // unchanged.
    const QString noDatabase = mode->text();
    QCOMPARE(w.mode(), int(ModeNoDatabase));

    QFile junk(home.file("DB/junk.kdb"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a database, though long enough to have a header...................");
    junk.close();
    // The file dialog is answered with the junk file. Opening it must leave the window in No
    // Database mode, with its label and the global login mode unchanged.
    dialogs.queueFile(junk.fileName());
    action(w, "itmOpenDatabase")->trigger();
    QCOMPARE(w.mode(), int(ModeNoDatabase));
    QCOMPARE(mode->text(), noDatabase);
    QCOMPARE(label->text(), QString("No Database loaded."));
    QCOMPARE(Login().CurrentMode, int(ModeNoDatabase));

    dialogs.closeTimedMessages();
    // The mode entries are counted before the successful open, so the check below can require
    // exactly one new entry.
    const int modeEvents = count(home.db().userDatabase(), "SELECT count(*) FROM tblLog WHERE Event = 'Mode - Administrator'");
    dialogs.queueFile(home.file("DB/dbKovraConsole.kdb"));
    action(w, "itmOpenDatabase")->trigger();
    QCOMPARE(w.mode(), int(ModeAdministrator));
    QCOMPARE(mode->text(), QString("Mode - Administrator"));
    QCOMPARE(label->text(), home.file("DB/dbKovraConsole.kdb"));
    QCOMPARE(Login().CurrentMode, int(ModeAdministrator));
    // The good open brings back the user's own mode and writes exactly one mode entry.
    QCOMPARE(count(home.db().userDatabase(), "SELECT count(*) FROM tblLog WHERE Event = 'Mode - Administrator'"),
             modeEvents + 1);
}

// The window and its dialogs are widgets, so a full application object is needed.
QTEST_MAIN(TestMaintenanceWindow)
#include "tst_maintenance_window.moc"

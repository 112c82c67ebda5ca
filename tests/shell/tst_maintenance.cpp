// Database maintenance: open, create, compact and repair, backup and restore,
// with the messages, log events and mode changes the user sees, and restore's
// refusal of archives that would write outside the chosen folder.
#include "ArchiveWriter.h"
#include "AccountFileCommands.h"
#include "ConsoleBusy.h"
#include "DatabaseArchive.h"
#include "DatabaseMaintenance.h"
#include "InstallationFolder.h"
#include "LoginState.h"
#include "MainWindowHooks.h"
#include "MainWindowOps.h"
#include "ScriptedDialogs.h"
#include "TDataSetToExcel.h"

#include <QtTest>
#include <QRegularExpression>
#include <QSqlQuery>

#include <sys/stat.h>
#include <zip.h>

using namespace kovra;

namespace {

// Stands in for the main window: records what the commands ask of it.
class FakeMainWindow : public MainWindowHooks {
public:
    FakeMainWindow() {}
    int mode() const override { return m_mode; }
    void logOut(bool logEvent) override
    {
        // Records the busy flag at the moment of logout, so a test can tell that the logout
        // happened while a command still held the console busy.
        busyAtLogOut = ConsoleBusy();
        logOuts.append(logEvent);
        // Drops the global login type and mode and the window's own mode to Unattended, which is
        // where later checks of window.mode() expect to find them after a restore.
        Login().CurrentUserType = ModeUnattended;
        Login().CurrentMode = ModeUnattended;
        m_mode = ModeUnattended;
    }
    // Always reports the windows as closed, so a command that asks for them to close never waits
    // on this fake.
    bool closeWindowsForAutoLogout() override { return true; }
    // Keeps every label in call order; tests read last() to see the label set by the most recent
    // open, create or failure.
    void setCurrentDatabaseLabel(const QString &path) override { labels.append(path); }
    void setDebugButtonVisible(bool) override {}
    void refreshAll() override {}

    // Starts as Administrator to match logInAsAdministrator(); a test that needs No Database mode
    // sets this field directly.
    int m_mode = ModeAdministrator;
    QStringList labels;
    // One entry per logOut() call holding its logEvent argument, so {true} means exactly one
    // logged logout.
    QList<bool> logOuts;
    bool busyAtLogOut = false;
};

// Writes the shared Login() state; init() calls it before every test function and data row, so a
// logout in one test does not leave the next one in Unattended mode.
void logInAsAdministrator()
{
    Login().CurrentUserName = "admin";
    Login().CurrentUserType = ModeAdministrator;
    Login().CurrentMode = ModeAdministrator;
}

using Entry = ArchiveEntry;

// Takes the newest count rows by descending Event_ID and prepends each, so the result runs oldest
// to newest; with count 1 it is just the latest "Event: Description" line, and it is empty if the
// query fails.
QStringList lastLogEvents(TdmdMain &dm, int count)
{
    QSqlQuery q(dm.userDatabase());
    q.exec(QString("SELECT Event || ': ' || EventDescription FROM tblLog ORDER BY Event_ID DESC LIMIT %1").arg(count));
    QStringList out;
    while (q.next())
        out.prepend(q.value(0).toString());
    return out;
}

// Returns -1 when no row comes back, for example when the account database is closed, so a
// comparison with a real count such as 0 fails instead of passing.
int accountCount(TdmdMain &dm)
{
    QSqlQuery q(dm.accountDatabase());
    q.exec("SELECT count(*) FROM tblKovra");
    return q.next() ? q.value(0).toInt() : -1;
}

QStringList filesIn(const QString &folder)
{
    // Hidden and system entries are listed too, so a journal or temporary file left beside a
    // database shows up in the comparison.
    QStringList files = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // The write-ahead log of the database the console has open is its own business.
    files.removeAll("dbKovraConsole.kdb-wal");
    return files;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads a database file afresh: the row count of the table, or -1 unless the
// file is a sound database.
int soundRows(const QString &file, const QString &table)
{
    // Stays -1 when the open, the integrity check or the count fails.
    int rows = -1;
    {
        // A connection name of its own, so this check never touches the console's connections or
        // the other helper connections.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "sound");
        db.setDatabaseName(file);
        // Opens read-only so checking a file cannot change it.
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery q(db);
            // quick_check answers a single "ok" row for a sound file; a text file or damaged pages
            // give another answer or a failed exec, and rows stays -1. The table name is joined
            // straight into the SQL.
            if (q.exec("PRAGMA quick_check") && q.next() && q.value(0).toString() == "ok"
                && q.exec("SELECT count(*) FROM " + table) && q.next())
                rows = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase("sound");
    return rows;
}

} // namespace

class TestMaintenance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and before each of its data rows: administrator login again
    // and the last timed message cleared.
    void init() { logInAsAdministrator(); ResetLastTimedMessage(); }

    void compactRebuildsThroughTempFileAndLeavesNone();
    // Each *_data slot feeds rows to the test slot of the same name, which reads them with QFETCH.
    void compactFailureKeepsOriginal_data();
    void compactFailureKeepsOriginal();
    void compactCommandUserDatabaseOnly();

    void backupThenRestoreGivesSameRows();
    void backupNeedsOpenDatabase();
    void secondBackupSucceedsAfterFailedOne();
    void failedBackupKeepsOlderArchive();
    void restoreRefusesArchiveWithoutDatabaseFirst_data();
    void restoreRefusesArchiveWithoutDatabaseFirst();
    void restoreRefusesHostileArchive_data();
    void restoreRefusesHostileArchive();
    void restoreOfDamagedArchiveKeepsDatabases_data();
    void restoreOfDamagedArchiveKeepsDatabases();
    void restoreNeverReplacesFilesInUse_data();
    void restoreNeverReplacesFilesInUse();
    void restoreIsAllOrNothing_data();
    void restoreIsAllOrNothing();
    void restoreRefusesOversizedArchive_data();
    void restoreRefusesOversizedArchive();

    void createRefusedOntoOpenDatabase_data();
    void createRefusedOntoOpenDatabase();
    void createFromReadOnlyTemplateIsWritable();
    void chosenFileInUseIsRefused_data();
    void chosenFileInUseIsRefused();
    void openFailureShowsNoDatabaseAndKeepsMode();
};

void TestMaintenance::compactRebuildsThroughTempFileAndLeavesNone()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    // The compaction runs on a copy of the console's database, so the file the console keeps open
    // is not the one rebuilt.
    const QString acc = home.file("DB/acc.kdb");
    QVERIFY(QFile::copy(home.file("DB/dbKovraConsole.kdb"), acc));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill");
        db.setDatabaseName(acc);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TABLE filler (x BLOB)"));
        // 2000 blobs of 1000 bytes make about 2,000,000 bytes; deleting all but 10 leaves that
        // space as free pages, which only a rebuild gives back.
        QVERIFY(q.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                       "INSERT INTO filler SELECT randomblob(1000) FROM n"));
        QVERIFY(q.exec("DELETE FROM filler WHERE rowid > 10"));
        // A marker row whose survival shows the rebuild kept the real data.
        QVERIFY(q.exec("INSERT INTO tblReceiver (ReceiverIP, ReceiverName) VALUES ('10.0.0.1', 'kept')"));
        db.close();
    }
    // Removed only after the block above has destroyed the QSqlDatabase and query that used it.
    QSqlDatabase::removeDatabase("fill");
    // A left-over temporary file from an earlier run is replaced, not reused.
    QFile stale(home.file("DB/acc_TEMP.kdb"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("left over");
    stale.close();
    // Measured after filling, for the size check once the rebuild is done.
    const qint64 before = QFileInfo(acc).size();

    // 1 means success; the failure cases below expect 0.
    QCOMPARE(CompactAndRepairDatabase(home.db(), acc), 1);
    QVERIFY(!QFile::exists(home.file("DB/acc_TEMP.kdb")));
    // About 2,000,000 bytes before, so the rebuilt file must be under about 200,000; the ten kept
    // blobs need only about 10,000.
    QVERIFY(QFileInfo(acc).size() < before / 10);
    // A successful compaction of a named file shows no message at all.
    QVERIFY(dialogs.shown().isEmpty());
    QVERIFY(home.db().databaseOpen());   // reopened afterwards
    QVERIFY(home.db().userDatabaseOpen());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        db.setDatabaseName(acc);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("SELECT ReceiverName FROM tblReceiver"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("kept"));
        QVERIFY(q.exec("SELECT count(*) FROM filler"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 10);
        db.close();
    }
    QSqlDatabase::removeDatabase("check");
    // Only the two databases remain: neither the stale nor a new _TEMP file, and no journal beside
    // them.
    QCOMPARE(filesIn(home.file("DB")), QStringList({"acc.kdb", "dbKovraConsole.kdb"}));
}

void TestMaintenance::compactFailureKeepsOriginal_data()
{
    QTest::addColumn<QByteArray>("content");   // empty: no file at all
    // Plain text that no SQLite call accepts as a database.
    QTest::newRow("not a database") << QByteArray("this is a text file, not a database\n");
    // The explicit length keeps the embedded NUL and the bytes after it, which a plain C string
    // would cut off; the file starts like a database but the rest is filler.
    QTest::newRow("damaged database") << QByteArray("SQLite format 3\0garbage", 24) + QByteArray(4096, '\x5a');
    QTest::newRow("missing file") << QByteArray();
}

void TestMaintenance::compactFailureKeepsOriginal()
{
    QFETCH(QByteArray, content);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const QString bad = home.file("DB/bad.kdb");
    // An empty row writes nothing, so the "missing file" case has no file at all.
    if (!content.isEmpty()) {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // 0 for every row: missing, non-database and damaged files fail alike.
    QCOMPARE(CompactAndRepairDatabase(home.db(), bad), 0);
    QCOMPARE(dialogs.texts(), QStringList({"Compacting and repairing the Database has failed."}));
    // The failure message is a timed one that disappears after 5000 ms.
    QCOMPARE(dialogs.shown().first().lifetimeMs, 5000);
    // The failed attempt still removes its temporary file.
    QVERIFY(!QFile::exists(home.file("DB/bad_TEMP.kdb")));
    if (content.isEmpty()) {
        QVERIFY(!QFile::exists(bad));   // not created by the attempt
    } else {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }
    // The console's own database stays open whatever happened to the other file.
    QVERIFY(home.db().databaseOpen());
}

void TestMaintenance::compactCommandUserDatabaseOnly()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.db().WriteLogEvent(10);
    // "udb.kdb" compacts the user database and asks nothing more.
    dialogs.queueFile(home.file("udb.kdb"));
    // The lowercase name udb.kdb leads to the user-database path, with Compacted as the outcome
    // and no question asked.
    QCOMPARE(CompactCommand(home.db()), CompactOutcome::Compacted);
    QCOMPARE(dialogs.fileRequests().first().title, QString("Select Database to Compact And Repair"));
    QCOMPARE(dialogs.texts(), QStringList({"User Database compacted and repaired sucessfully."}));
    QVERIFY(home.db().userDatabaseOpen());
    // The newest log row after the compaction.
    QCOMPARE(lastLogEvents(home.db(), 1), QStringList({"Configuration Change: Configuration Changed"}));

    // The same name in capitals is an account database: it asks about the user database.
    dialogs.clear();
    // Closes the timed message left from the first run before the next command shows its own.
    dialogs.closeTimedMessages();
    // An account database under the capitalised name, so the command has a real file to compact.
    QVERIFY(QFile::copy(home.file("DB/dbKovraConsole.kdb"), home.file("DB/UDB.KDB")));
    dialogs.queueFile(home.file("DB/UDB.KDB"));
    // The queued Yes answers the question about also compacting the user database.
    dialogs.answerYes();
    QCOMPARE(CompactCommand(home.db()), CompactOutcome::CompactedWithUserDatabase);
    // Two dialogs: the question, then the user-database success text.
    QCOMPARE(dialogs.shown().size(), 2);
    QCOMPARE(dialogs.shown().at(0).caption, QString("Database Compact and Repair"));
    QCOMPARE(dialogs.shown().at(0).text,
             QString("Database compacted and repaired succesfully. Do you wish to Compact and Repair the User "
                     "Database as well?"));
    QCOMPARE(dialogs.shown().at(1).text, QString("User Database compacted and repaired sucessfully."));

    // A third run answers No, so only the question shows and the outcome is Compacted alone.
    dialogs.clear();
    dialogs.queueFile(home.file("DB/UDB.KDB"));
    dialogs.answerNo();
    QCOMPARE(CompactCommand(home.db()), CompactOutcome::Compacted);
    QCOMPARE(dialogs.shown().size(), 1);
    // No queued answer is left over, so the question did consume the No.
    QVERIFY(!dialogs.unansweredQuestion());
}

void TestMaintenance::backupThenRestoreGivesSameRows()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    FakeMainWindow window;
    home.addAccount("0000000001");
    home.addAccount("00000000AB");
    // Counts taken before the backup; after the restore the same numbers must come back.
    const int accounts = accountCount(home.db());
    const int options = home.rowCount("tblKovraOptions");
    const QString archive = home.file("DB/backup.zip");

    dialogs.queueFile(archive);
    // The queued path answers the save dialog.
    QCOMPARE(BackupCommand(home.db()), BackupOutcome::Succeeded);
    // The busy flag is cleared again once the backup ends.
    QVERIFY(!ConsoleBusy());
    QCOMPARE(dialogs.fileRequests().size(), 1);
    const FileDialogRequest &req = dialogs.fileRequests().first();
    QCOMPARE(req.title, QString("Database Backup"));
    QCOMPARE(req.defaultSuffix, QString("zip"));
    QVERIFY(req.confirmOverwrite);
    // The suggested name must be the fixed prefix, the database's base name and two six-digit
    // groups, as in "KovraConsole Database Backup -dbKovraConsole123456-123456.zip"; QVERIFY2
    // prints the actual name when it does not match.
    QVERIFY2(QRegularExpression("^KovraConsole Database Backup -dbKovraConsole\\d{6}-\\d{6}\\.zip$")
                 .match(req.fileName).hasMatch(), qPrintable(req.fileName));
    QCOMPARE(dialogs.texts(), QStringList({"Database Backup finished successfully."}));
    QCOMPARE(lastLogEvents(home.db(), 1),
             QStringList({"Database Backup: Database " + home.db().CurrentDatabasePath() + " backed up"}));
    QVERIFY(home.db().databaseOpen());

    // One entry without folders, deflated.
    int err = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency on open; za is null if the
    // archive fails that check.
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    QVERIFY(za);
    QCOMPARE(zip_get_num_entries(za, 0), zip_int64_t(1));
    zip_stat_t st;
    QCOMPARE(zip_stat_index(za, 0, 0, &st), 0);
    QCOMPARE(QString(st.name), QString("dbKovraConsole.kdb"));
    QCOMPARE(int(st.comp_method), ZIP_CM_DEFLATE);
    // The uncompressed size equals the database file's size, so the whole file went in.
    QCOMPARE(qint64(st.size), QFileInfo(home.db().CurrentDatabasePath()).size());
    // Closes the archive without writing anything back.
    zip_discard(za);

    // Change the data, then restore the archive over it.
    home.addAccount("0000000002");
    QCOMPARE(accountCount(home.db()), accounts + 1);
    dialogs.clear();
    dialogs.closeTimedMessages();
    // Queued in the order the restore asks: the Yes for the warning, then the archive, then the
    // folder to extract into.
    dialogs.answerYes();
    dialogs.queueFile(archive);
    dialogs.queueFile(home.file("DB"));
    // The queued folder is DB itself, so the restored file replaces the current database.
    QCOMPARE(RestoreCommand(home.db()), RestoreOutcome::Restored);
    QCOMPARE(dialogs.shown().first().text,
             QString("You are about to restore the Database. All current data will be replaced. Do you want to "
                     "continue?"));
    QCOMPARE(dialogs.fileRequests().at(0).title, QString("Database Restore"));
    QCOMPARE(dialogs.fileRequests().at(1).title, QString("Please select folder to extract Database to."));
    QCOMPARE(dialogs.shown().last().text,
             QString("Database restored successfully.\r\nPlease log in to view the restored Database."));
    // Logged out while the busy flag held off the auto-logout; the account database stays closed.
    QCOMPARE(window.logOuts, QList<bool>({true}));
    QVERIFY(window.busyAtLogOut);
    QVERIFY(!ConsoleBusy());
    QCOMPARE(window.mode(), int(ModeUnattended));
    // After the restore the console waits for a database to be opened, as the message asks the
    // user to log in.
    QVERIFY(home.db().needsDatabase());
    QVERIFY(!home.db().databaseOpen());
    QVERIFY(home.db().userDatabaseOpen());
    QCOMPARE(lastLogEvents(home.db(), 1), QStringList({"Database Restore: Database dbKovraConsole.kdb restored"}));
    // Nothing else is left in DB after the extraction, only the archive and the restored database.
    QCOMPARE(filesIn(home.file("DB")), QStringList({"backup.zip", "dbKovraConsole.kdb"}));

    // Reopened, the database holds the counts from backup time, not the account added afterwards.
    QVERIFY(home.db().OpenDatabase());
    QCOMPARE(accountCount(home.db()), accounts);
    QCOMPARE(home.rowCount("tblKovraOptions"), options);
}

void TestMaintenance::backupNeedsOpenDatabase()
{
    ScriptedDialogs dialogs;
    // The command must stop before any file dialog and report that no database is loaded.
    InstallationFolder home(false);
    QCOMPARE(BackupCommand(home.db()), BackupOutcome::NoDatabase);
    QCOMPARE(dialogs.texts(), QStringList({"No Database Loaded."}));
    QVERIFY(dialogs.fileRequests().isEmpty());
}

void TestMaintenance::secondBackupSucceedsAfterFailedOne()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    // The folder does not exist, so writing the archive fails.
    dialogs.queueFile(home.file("no such folder/backup.zip"));
    QCOMPARE(BackupCommand(home.db()), BackupOutcome::Failed);
    QCOMPARE(dialogs.lastText(), QString("Database Backup failed."));
    // The archive error flag is left set after the failure.
    QVERIFY(ArchiveErrorFlag());
    QVERIFY(home.db().databaseOpen());
    // The busy flag is cleared on the failure path as well.
    QVERIFY(!ConsoleBusy());

    dialogs.clear();
    dialogs.queueFile(home.file("DB/second.zip"));
    // The earlier failure does not block a later backup.
    QCOMPARE(BackupCommand(home.db()), BackupOutcome::Succeeded);
    QCOMPARE(dialogs.texts(), QStringList({"Database Backup finished successfully."}));
    QVERIFY(QFile::exists(home.file("DB/second.zip")));
    // The dialog now starts in the folder last chosen.
    dialogs.queueFile(QString());
    // An empty queued path acts as a cancelled dialog: outcome Cancelled and no archive written.
    QCOMPARE(BackupCommand(home.db()), BackupOutcome::Cancelled);
    QCOMPARE(dialogs.fileRequests().last().folder, home.file("DB"));
}

// An older archive of the chosen name is replaced only by a complete new one:
// a backup that fails leaves it as it was.
void TestMaintenance::failedBackupKeepsOlderArchive()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const QString archive = home.file("DB/weekly.zip");
    {
        QFile older(archive);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("last week's backup");
    }
    // The database file goes away under the open connection: the archive run fails.
    const QString database = home.db().CurrentDatabasePath();
    // Renaming the file while the connection stays open makes the archive run fail.
    QVERIFY(QFile::rename(database, database + ".away"));
    // Called with the path directly, so no file dialog is involved.
    QCOMPARE(BackupToArchive(home.db(), archive), BackupOutcome::Failed);
    // contains rather than equality, since other messages may show beside the failure; on a
    // mismatch every shown text is printed.
    QVERIFY2(dialogs.texts().contains("Database Backup failed."), qPrintable(dialogs.texts().join('\n')));
    QFile older(archive);
    QVERIFY(older.open(QIODevice::ReadOnly));
    // The older archive keeps its exact bytes.
    QCOMPARE(older.readAll(), QByteArray("last week's backup"));
    // Puts the database file back under its own name.
    QVERIFY(QFile::rename(database + ".away", database));
}

void TestMaintenance::restoreRefusesArchiveWithoutDatabaseFirst_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    // The first entry is a text file, though a database entry follows it.
    QTest::newRow("text file first") << QList<Entry>{{"readme.txt", "hello"}, {"acc.kdb", "data"}};
    QTest::newRow("folder entry first")
        << QList<Entry>{{"sub.kdb/", ""}, {"acc.kdb", "data"}};
    // An archive with no entries at all.
    QTest::newRow("no entries") << QList<Entry>{};
}

void TestMaintenance::restoreRefusesArchiveWithoutDatabaseFirst()
{
    QFETCH(QList<Entry>, entries);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const QString archive = home.file("Import/archive.zip");
    QVERIFY(WriteArchive(archive, entries));
    // A fresh empty folder, deleted when target goes out of scope.
    QTemporaryDir target;
    // Answers the dialog asking for the folder to extract into.
    dialogs.queueFile(target.path());
    const RestoreOutcome out = RestoreFromArchive(home.db(), archive, QString());
    QCOMPARE(out, RestoreOutcome::NotValid);
    QCOMPARE(dialogs.texts(), QStringList({"Database archive file is not valid."}));
    // Refused before anything was extracted.
    QVERIFY(filesIn(target.path()).isEmpty());
    QVERIFY(home.db().databaseOpen());
    QVERIFY(home.db().userDatabaseOpen());
    // The busy flag is cleared on the refusal path as well.
    QVERIFY(!ConsoleBusy());
}

void TestMaintenance::restoreRefusesHostileArchive_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QString>("linkName");   // a link planted in the target folder first
    // A name that climbs out of the target folder.
    QTest::newRow("parent folder") << QList<Entry>{{"../evil.kdb", "x"}} << QString();
    // The bad name follows a good one, so the whole archive must be refused and not just that
    // entry.
    QTest::newRow("parent after a good entry") << QList<Entry>{{"good.kdb", "x"}, {"../evil.txt", "x"}} << QString();
    QTest::newRow("nested parent") << QList<Entry>{{"good.kdb", "x"}, {"a/../../evil.kdb", "x"}} << QString();
    // An absolute name; the test later checks that the file was not created.
    QTest::newRow("absolute path") << QList<Entry>{{"good.kdb", "x"}, {"/tmp/kovra-evil.kdb", "x"}} << QString();
    // The same climb written with a Windows-style separator.
    QTest::newRow("backslash parent") << QList<Entry>{{"..\\evil.kdb", "x"}} << QString();
    // The entry flagged true is the symbolic link the row's name refers to, pointing at /etc.
    QTest::newRow("symbolic link entry") << QList<Entry>{{"good.kdb", "x"}, {"link", "/etc", true}} << QString();
    // The entry's folder part passes through a link named out that points at the outside folder.
    QTest::newRow("through a link in the folder") << QList<Entry>{{"out/evil.kdb", "x"}} << QString("out");
    // The entry would land on a link named out.kdb that points at a file in the outside folder.
    QTest::newRow("over a link in the folder") << QList<Entry>{{"out.kdb", "x"}} << QString("out.kdb");
}

void TestMaintenance::restoreRefusesHostileArchive()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, linkName);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const QString archive = home.file("Import/hostile.zip");
    QVERIFY(WriteArchive(archive, entries));
    QTemporaryDir outer;
    // target and outside are siblings inside outer, so any write that escapes target shows up in
    // outside or in outer.
    const QString target = outer.filePath("target");
    const QString outside = outer.filePath("outside");
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QDir().mkpath(outside));
    if (!linkName.isEmpty()) {
        // For a .kdb link name the link points at a victim file in outside, as in out.kdb to
        // outside/victim.kdb; otherwise it points at outside itself, as in out to outside.
        const QString pointee = linkName.endsWith(".kdb") ? outside + "/victim.kdb" : outside;
        if (linkName.endsWith(".kdb")) {
            QFile v(pointee);
            QVERIFY(v.open(QIODevice::WriteOnly));
            v.write("victim");
        }
        // Made before the snapshot, so the planted link counts as a file that was already there.
        QVERIFY(QFile::link(pointee, target + "/" + linkName));
    }
    const QStringList before = filesIn(target);
    // One account, so the count check after the refusal proves the database was not replaced.
    home.addAccount("0000000001");

    dialogs.queueFile(target);
    QCOMPARE(RestoreFromArchive(home.db(), archive, QString()), RestoreOutcome::NotValid);
    QCOMPARE(dialogs.texts(), QStringList({"Database archive file is not valid."}));
    // The target holds exactly what it held before, the planted link included.
    QCOMPARE(filesIn(target), before);
    // Nothing new appeared beside the two folders.
    QCOMPARE(filesIn(outer.path()), QStringList({"outside", "target"}));
    QVERIFY(!QFile::exists("/tmp/kovra-evil.kdb"));
    if (linkName.endsWith(".kdb")) {
        QFile v(outside + "/victim.kdb");
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("victim"));
    } else {
        // Without a victim file, the outside folder must stay empty.
        QVERIFY(filesIn(outside).isEmpty());
    }
    QVERIFY(home.db().databaseOpen());
    QCOMPARE(accountCount(home.db()), 1);
    QVERIFY(!ConsoleBusy());
}

void TestMaintenance::restoreOfDamagedArchiveKeepsDatabases_data()
{
    QTest::addColumn<bool>("truncate");
    QTest::newRow("truncated") << true;
    QTest::newRow("damaged data") << false;
}

void TestMaintenance::restoreOfDamagedArchiveKeepsDatabases()
{
    QFETCH(bool, truncate);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("0000000001");
    const QString archive = home.file("backup.zip");
    // An archive made directly while the database holds one account.
    QVERIFY(CreateBackupArchive(archive, home.db().CurrentDatabasePath()));
    // A second account after the backup; a restore that got through would bring the count back to
    // 1.
    home.addAccount("0000000002");
    {
        QFile f(archive);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        if (truncate) {
            // Keeping only the first half loses the zip's central directory, which sits at the end
            // of the file.
            bytes.truncate(bytes.size() / 2);
        } else {
            // Inside the compressed data; the central directory stays readable.
            for (int i = 200; i < 260; ++i)
                bytes[i] = char(bytes[i] ^ 0x55);
        }
        // Empties the file and goes back to its start before writing the altered bytes over it.
        f.resize(0);
        f.seek(0);
        f.write(bytes);
    }
    dialogs.queueFile(home.file("DB"));
    // Damage of either kind gives NotRestored, not NotValid.
    QCOMPARE(RestoreFromArchive(home.db(), archive, QString()), RestoreOutcome::NotRestored);
    QCOMPARE(dialogs.texts(), QStringList({"Database not restored."}));
    QCOMPARE(filesIn(home.file("DB")), QStringList({"dbKovraConsole.kdb"}));   // no partial file left
    QVERIFY(home.db().databaseOpen());
    QCOMPARE(accountCount(home.db()), 2);   // not the archive's single account
}

void TestMaintenance::restoreNeverReplacesFilesInUse_data()
{
    QTest::addColumn<QByteArray>("second");
    // Each second name is a file the console has open in the installation folder; restored.kdb
    // always comes first.
    QTest::newRow("user database") << QByteArray("udb.kdb");
    QTest::newRow("configuration") << QByteArray("KOVRACONSOLE.INI");
    QTest::newRow("user database's log") << QByteArray("udb.kdb-wal");
}

void TestMaintenance::restoreNeverReplacesFilesInUse()
{
    // Extracted into the installation folder itself.
    QFETCH(QByteArray, second);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const QString archive = home.file("Import/planted.zip");
    QVERIFY(WriteArchive(archive, {{"restored.kdb", "x"}, {second, "planted"}}));
    // A snapshot of the configuration's bytes, compared after the refusal.
    const QByteArray ini = fileBytes(home.file("KOVRACONSOLE.INI"));
    const int users = home.rowCount("tblUser");
    // The installation folder itself is given as the target.
    dialogs.queueFile(home.path());
    QCOMPARE(RestoreFromArchive(home.db(), archive, QString()), RestoreOutcome::NotValid);
    QCOMPARE(dialogs.texts(), QStringList({"Database archive file is not valid."}));
    // Not even the harmless first entry is extracted.
    QVERIFY(!QFile::exists(home.file("restored.kdb")));
    QVERIFY(home.db().userDatabaseOpen());
    QCOMPARE(home.rowCount("tblUser"), users);
    // The databases are closed before the files on disk are checked.
    home.db().CloseDatabase();
    QCOMPARE(fileBytes(home.file("KOVRACONSOLE.INI")), ini);
    // The user database file must pass quick_check and keep its user count.
    QCOMPARE(soundRows(home.file("udb.kdb"), "tblUser"), users);
}

void TestMaintenance::restoreIsAllOrNothing_data()
{
    QTest::addColumn<QByteArray>("secondName");
    QTest::addColumn<bool>("damageSecond");
    // The first entry is the good database; the second one cannot be written.
    QTest::newRow("name longer than the file system allows") << QByteArray(300, 'x') + ".kdb" << false;
    // The first entry creates dbKovraConsole.kdb as a file, so no folder of that name can hold
    // more.kdb.
    QTest::newRow("folder that is a file") << QByteArray("dbKovraConsole.kdb/more.kdb") << false;
    // The name is ordinary; its stored bytes are altered after the archive is written.
    QTest::newRow("damaged data") << QByteArray("second.kdb") << true;
}

void TestMaintenance::restoreIsAllOrNothing()
{
    QFETCH(QByteArray, secondName);
    QFETCH(bool, damageSecond);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    FakeMainWindow window;
    home.addAccount("0000000001");
    const QString backup = home.file("one.zip");
    // The backup holds one account; two more follow, making three in the live database.
    QVERIFY(CreateBackupArchive(backup, home.db().CurrentDatabasePath()));
    home.addAccount("0000000002");
    home.addAccount("0000000003");

    // The backed-up database as the first entry, then the entry that fails.
    QByteArray database;
    {
        int err = 0;
        zip_t *za = zip_open(QFile::encodeName(backup).constData(), ZIP_RDONLY, &err);
        QVERIFY(za);
        zip_stat_t st;
        QCOMPARE(zip_stat_index(za, 0, 0, &st), 0);
        // Sized from the entry's uncompressed size, so a single read fills it.
        database.resize(qsizetype(st.size));
        zip_file_t *zf = zip_fopen_index(za, 0, 0);
        QCOMPARE(zip_fread(zf, database.data(), st.size), zip_int64_t(st.size));
        zip_fclose(zf);
        zip_discard(za);
    }
    const QString archive = home.file("two.zip");
    QByteArray noise(5000, Qt::Uninitialized);   // does not deflate, so its stored data is long
    quint32 seed = 12345;
    // A linear congruential step on a fixed seed, keeping the top byte of each state, gives the
    // same bytes on every run.
    for (char &c : noise)
        c = char((seed = seed * 1103515245u + 12345u) >> 24);
    QVERIFY(WriteArchive(archive, {{"dbKovraConsole.kdb", database}, {secondName, noise}}));
    if (damageSecond) {
        // Flip bytes inside the second entry's stored data; the directory stays readable.
        QByteArray bytes = fileBytes(archive);
        // The offset just past the first occurrence of the second name in the file. If the name
        // sat at offset 5000 and were second.kdb (10 bytes), at would be 5010 and the bytes from
        // 6010 to 6029 would be flipped.
        const int at = int(bytes.indexOf(secondName)) + int(secondName.size());
        // A missing name gives an index of -1, so at would be one less than the name's length;
        // this check catches that.
        QVERIFY(at > secondName.size());
        // 1000 bytes past the name lie well inside the roughly 5000 stored bytes of noise.
        for (int i = at + 1000; i < at + 1020; ++i)
            bytes[i] = char(bytes[i] ^ 0x5a);
        QFile f(archive);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    dialogs.queueFile(home.file("DB"));
    QCOMPARE(RestoreFromArchive(home.db(), archive, QString()), RestoreOutcome::NotRestored);
    QCOMPARE(dialogs.texts(), QStringList({"Database not restored."}));
    // A restore that did not finish does not log the user out.
    QVERIFY(window.logOuts.isEmpty());
    QVERIFY(home.db().databaseOpen());
    QCOMPARE(accountCount(home.db()), 3);   // not the archive's single account
    // The database already written from the first entry is not left behind.
    QCOMPARE(filesIn(home.file("DB")), QStringList({"dbKovraConsole.kdb"}));
    home.db().CloseDatabase();
    // The closed database file still holds its three accounts and passes quick_check.
    QCOMPARE(soundRows(home.file("DB/dbKovraConsole.kdb"), "tblKovra"), 3);
}

void TestMaintenance::restoreRefusesOversizedArchive_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("megabytes");   // of zeros in the one database entry
    // 64 MB of zeros in one entry that deflates to a small archive.
    QTest::newRow("small archive inflating a thousandfold") << 1 << 64;
    // Zero megabytes leave acc.kdb empty; 4999 one-byte entries named f1 to f4999 follow it.
    QTest::newRow("thousands of entries") << 5000 << 0;
}

void TestMaintenance::restoreRefusesOversizedArchive()
{
    QFETCH(int, entries);
    QFETCH(int, megabytes);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("0000000001");
    // megabytes << 20 turns megabytes into bytes: 64 gives 67108864.
    QList<Entry> list{{"acc.kdb", QByteArray(megabytes << 20, '\0')}};
    for (int i = 1; i < entries; ++i)
        list.append({QByteArray("f") + QByteArray::number(i), "x"});
    const QString archive = home.file("big.zip");
    QVERIFY(WriteArchive(archive, list));
    // The limit is about 134,417 bytes for the first row and 1,000,000 for the second, so the
    // archive is small on disk and the refusal rests on what it holds.
    QVERIFY(QFileInfo(archive).size() < (megabytes << 20) / 500 + entries * 200);
    QTemporaryDir target;

    dialogs.queueFile(target.path());
    QCOMPARE(RestoreFromArchive(home.db(), archive, QString()), RestoreOutcome::NotValid);
    QCOMPARE(dialogs.texts(), QStringList({"Database archive file is not valid."}));
    QVERIFY(filesIn(target.path()).isEmpty());
    QVERIFY(home.db().databaseOpen());
    // The refused archive leaves the one account in place.
    QCOMPARE(accountCount(home.db()), 1);
}

void TestMaintenance::chosenFileInUseIsRefused_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("chosen");   // relative to the installation folder
    QTest::addColumn<QString>("linkTo");   // when set, `chosen` is made a link to this file first
    QTest::addColumn<QString>("text");
    // The three refusal texts the rows expect.
    const QString current = "Cannot overwrite current Database.";
    const QString users = "Cannot overwrite the User Database.";
    const QString ini = "Cannot overwrite the KOVRACONSOLE.INI file.";
    QTest::newRow("create onto the user database") << "create" << "udb.kdb" << "" << users;
    // The path climbs out of DB, so it names the configuration file in the installation folder.
    QTest::newRow("create onto the configuration") << "create" << "DB/../KOVRACONSOLE.INI" << "" << ini;
    // A link under Export that points at the open database.
    QTest::newRow("create onto a link to the open database") << "create" << "Export/x.kdb" << "DB/dbKovraConsole.kdb"
                                                             << current;
    QTest::newRow("backup onto the open database") << "backup" << "DB/dbKovraConsole.kdb" << "" << current;
    QTest::newRow("backup onto the user database") << "backup" << "Export/../udb.kdb" << "" << users;
    QTest::newRow("backup onto the configuration") << "backup" << "KOVRACONSOLE.INI" << "" << ini;
    QTest::newRow("export onto the open database") << "export" << "DB/dbKovraConsole.kdb" << "" << current;
    // The open database's write-ahead log counts as the current database.
    QTest::newRow("export onto its write-ahead log") << "export" << "DB/dbKovraConsole.kdb-wal" << "" << current;
    QTest::newRow("export onto the user database") << "export" << "udb.kdb" << "" << users;
    // The log export writes to a link that leads to the user database.
    QTest::newRow("log export onto a link to the user database") << "log" << "Export/log.xls" << "udb.kdb" << users;
    QTest::newRow("log export onto a link to the configuration") << "log" << "Export/log.xls" << "KOVRACONSOLE.INI"
                                                                 << ini;
}

void TestMaintenance::chosenFileInUseIsRefused()
{
    QFETCH(QString, command);
    QFETCH(QString, chosen);
    QFETCH(QString, linkTo);
    QFETCH(QString, text);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    // The id of the new account is what the export command receives.
    const int id = home.addAccount("0000000001");
    const QString path = home.file(chosen);
    if (!linkTo.isEmpty())
        QVERIFY(QFile::link(home.file(linkTo), path));
    const QByteArray ini = fileBytes(home.file("KOVRACONSOLE.INI"));
    const int users = home.rowCount("tblUser");

    // create and backup receive the path directly; export and log get it from the file dialog.
    if (command == "create") {
        QCOMPARE(CreateDatabaseFile(home.db(), path), OpenOutcome::Refused);
    } else if (command == "backup") {
        QCOMPARE(BackupToArchive(home.db(), path), BackupOutcome::Refused);
    } else if (command == "export") {
        dialogs.queueFile(path);
        QVERIFY(!ExportAccountCommand(home.db(), id));
    } else {
        dialogs.queueFile(path);
        QCOMPARE(ExportLogsToExcel(home.db().userDatabase(), home.file("Export")), ExportOutcome::Refused);
    }
    // Exactly one text, the row's refusal message.
    QCOMPARE(dialogs.texts(), QStringList({text}));
    QVERIFY(home.db().databaseOpen());
    QVERIFY(home.db().userDatabaseOpen());
    // Closed so that the database files themselves can be checked from disk.
    home.db().CloseDatabase();
    QCOMPARE(fileBytes(home.file("KOVRACONSOLE.INI")), ini);
    // Still one account and a sound file: the open database was not written.
    QCOMPARE(soundRows(home.file("DB/dbKovraConsole.kdb"), "tblKovra"), 1);
    QCOMPARE(soundRows(home.file("udb.kdb"), "tblUser"), users);
}

void TestMaintenance::createRefusedOntoOpenDatabase_data()
{
    QTest::addColumn<QString>("spelling");
    QTest::newRow("same path") << "DB/dbKovraConsole.kdb";
    // A different spelling that resolves to the same file.
    QTest::newRow("same file, other spelling") << "DB/../DB/./dbKovraConsole.kdb";
}

void TestMaintenance::createRefusedOntoOpenDatabase()
{
    QFETCH(QString, spelling);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("0000000001");
    // Joined with a slash, so the second row's ".." and "." parts reach the command unchanged.
    dialogs.queueFile(home.path() + "/" + spelling);
    QCOMPARE(CreateDatabaseCommand(home.db()), OpenOutcome::Refused);
    QCOMPARE(dialogs.fileRequests().first().title, QString("Create New Database"));
    QCOMPARE(dialogs.fileRequests().first().defaultSuffix, QString("kdb"));
    QCOMPARE(dialogs.texts(), QStringList({"Cannot overwrite current Database."}));
    QVERIFY(home.db().databaseOpen());
    // The refused create left the open database's one account in place.
    QCOMPARE(accountCount(home.db()), 1);
}

void TestMaintenance::createFromReadOnlyTemplateIsWritable()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    FakeMainWindow window;
    // The window and the global login both start in No Database mode.
    window.m_mode = ModeNoDatabase;
    Login().CurrentMode = ModeNoDatabase;
    home.addAccount("0000000001");
    // bdb becomes read-only, even for its owner; the new database created from it must still be
    // writable.
    QVERIFY(QFile::setPermissions(home.file("bdb"), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const QString created = home.file("DB/new.kdb");
    dialogs.queueFile(created);
    const OpenOutcome out = CreateDatabaseCommand(home.db());
    QCOMPARE(out, OpenOutcome::Opened);
    QCOMPARE(dialogs.texts(), QStringList({"The new Database was created."}));
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(created).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);   // writable, and its owner's alone
    QCOMPARE(home.db().CurrentDatabasePath(), created);
    QVERIFY(home.db().databaseOpen());
    // The new database holds no accounts.
    QCOMPARE(accountCount(home.db()), 0);
    home.addAccount("0000000003");   // the copy takes writes
    QCOMPARE(accountCount(home.db()), 1);
    // No Database gives way to the user's own mode, through Unknown.
    QCOMPARE(Login().CurrentMode, int(ModeAdministrator));
    // The modes the window is to apply in turn: Unknown first, then Administrator.
    QCOMPARE(ModesAfterOpen(out, window.mode()), QList<int>({ModeUnknown, ModeAdministrator}));
    QCOMPARE(window.labels.last(), created);
    // No ".part" file is left beside the created database.
    QVERIFY(!QFile::exists(created + ".part"));

    // Created over a file the owner opened to the group: that mode stays.
    const QString other = home.file("DB/other.kdb");
    QVERIFY(QFile::copy(home.file("DB/dbKovraConsole.kdb"), other));
    // An existing file with group read added.
    QVERIFY(::chmod(QFile::encodeName(other).constData(), 0640) == 0);
    dialogs.queueFile(other);
    // Created over that existing file.
    QCOMPARE(CreateDatabaseCommand(home.db()), OpenOutcome::Opened);
    QVERIFY(::stat(QFile::encodeName(other).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), 0640);
}

void TestMaintenance::openFailureShowsNoDatabaseAndKeepsMode()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    FakeMainWindow window;
    QFile junk(home.file("DB/junk.kdb"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    // The text is long but has no database header.
    junk.write("not a database at all, but long enough to look like a file header............");
    junk.close();
    dialogs.queueFile(junk.fileName());
    const OpenOutcome failed = OpenDatabaseCommand(home.db());
    QCOMPARE(failed, OpenOutcome::NotOpened);
    QCOMPARE(dialogs.fileRequests().first().title, QString("Open Database"));
    // The Open dialog accepts only an existing file.
    QVERIFY(dialogs.fileRequests().first().mustExist);
    // contains, since the failure may show other messages beside this one.
    QVERIFY(dialogs.texts().contains("An error occurred while opening the Database."));
    QCOMPARE(window.labels.last(), QString("No Database loaded."));
    // A failed open gives No Database as the only mode to apply.
    QCOMPARE(ModesAfterOpen(failed, window.mode()), QList<int>({ModeNoDatabase}));
    // The failed open leaves the global mode as it was.
    QCOMPARE(Login().CurrentMode, int(ModeAdministrator));
    window.m_mode = ModeNoDatabase;   // as the main window applies it
    QVERIFY(home.db().userDatabaseOpen());   // the log stays writable

    // Opening a good one again brings the user's mode back.
    dialogs.clear();
    dialogs.closeTimedMessages();
    dialogs.queueFile(home.file("DB/dbKovraConsole.kdb"));
    const OpenOutcome opened = OpenDatabaseCommand(home.db());
    QCOMPARE(opened, OpenOutcome::Opened);
    QCOMPARE(window.labels.last(), home.file("DB/dbKovraConsole.kdb"));
    // From No Database the window goes to Unknown, then to the user's mode.
    QCOMPARE(ModesAfterOpen(opened, window.mode()), QList<int>({ModeUnknown, ModeAdministrator}));
    // A mode other than No Database is left alone before the user's own.
    QCOMPARE(ModesAfterOpen(opened, ModeUser), QList<int>({ModeAdministrator}));
    // A cancelled open gives no mode change at all.
    QCOMPARE(ModesAfterOpen(OpenOutcome::Cancelled, ModeAdministrator), QList<int>());
    // After a successful open the console no longer waits for a database.
    QVERIFY(!home.db().needsDatabase());
}

// Builds main for the test on a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestMaintenance)
#include "tst_maintenance.moc"

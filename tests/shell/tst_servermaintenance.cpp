// Database maintenance when the data live on a PostgreSQL server: backups are
// pg_dump archives that pg_restore reads back, compaction is VACUUM, and
// opening, creating and restoring are explained, never done.
#include "CliRunner.h"
#include "DatabaseMaintenance.h"
#include "Engine.h"
#include "InstallationFolder.h"
#include "LoginState.h"
#include "MainModeTable.h"
#include "PgServer.h"
#include "ProcessState.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "ServerMaintenance.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QtTest>

#include "TestUsers.h"

using namespace kovra;

namespace {

void loginAsAdministrator() { SetTestLogin(ModeAdministrator); }

// The same server, another database name.
QString sibling(const QString &url, const QString &dbname)
{
    // Only the path of the URL is replaced, so host, port and user name stay as they were; a path
    // of "/kovra" becomes "/kovra_restored" when dbname is "kovra_restored".
    QUrl u(url);
    u.setPath("/" + dbname);
    return u.toString();
}

// Runs statements as the server's superuser on the database of `url`.
QString superuser(const QString &url, const QStringList &statements)
{
    // The connection name comes from the address of the list, so calls in one process do not share
    // a name while their connections are open.
    const QString name = QStringLiteral("superuser_%1").arg(quintptr(&statements));
    QString error;
    {
        // The inner block makes the QSqlDatabase go away before removeDatabase below, as Qt needs
        // when a connection is removed. No password is set: only host, port, user and the database
        // name from the URL are used.
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
        const QUrl u(url);
        db.setHostName(u.host());
        db.setPort(u.port());
        db.setUserName(u.userName());
        // The URL path without its leading slash is the database name.
        db.setDatabaseName(u.path().mid(1));
        if (!db.open())
            error = db.lastError().text();
        for (const QString &s : statements) {
            QSqlQuery q(db);
            // After the first failure no later statement runs, and that first error is returned.
            // An empty result means that every statement ran, which is why callers compare it with
            // QString().
            if (error.isEmpty() && !q.exec(s))
                error = q.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

// Returns "account/key" pairs ordered by account number, so the lists from two databases can be
// compared for equality. The list is empty when the query fails.
QStringList accountsAt(const QString &url)
{
    QStringList out;
    const QString name = QStringLiteral("reader_%1").arg(quintptr(&out));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
        OpenServer(db, url, "reader");
        QSqlQuery q(db);
        if (q.exec("SELECT KovraAccount, KovraKey FROM tblKovra ORDER BY KovraAccount"))
            while (q.next())
                out << q.value(0).toString() + "/" + q.value(1).toString();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

struct Run {
    // rc stays -1 when the program did not finish within the timeout below. It is -2 when the
    // program did not exit normally. out holds standard output followed by standard error.
    int rc = -1;
    QString out;
};

Run run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // Waits two minutes at most; a timeout returns the default Run with rc -1 and no text.
    if (!p.waitForFinished(120000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
            QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// Every file below the folder with its size and time: what "nothing changed" means.
QStringList folderState(const QString &folder)
{
    QStringList out;
    // Hidden files and subfolders are included, so a temporary or partial file left anywhere below
    // the folder shows up.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        out << QStringLiteral("%1 %2 %3").arg(f.filePath()).arg(f.size()).arg(f.lastModified().toMSecsSinceEpoch());
    }
    // Sorting makes the list independent of the order the iterator walks in. Comparing two lists
    // then finds any added, removed, resized or rewritten file.
    out.sort();
    return out;
}

} // namespace

// Each test starts from a reset process state with an administrator logged in (init) and resets
// the state again afterwards (cleanup).
class TestServerMaintenance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup() { ResetProcessState(); }

    void backupRestoresTheAccounts();
    void failedBackupLeavesNoFile_data();
    void failedBackupLeavesNoFile();
    void compactVacuumsTheTables();
    void compactRefusedToARoleThatMayNotVacuum();
    void explainedAndNothingChanged_data();
    void explainedAndNothingChanged();
    void commandLine_data();
    void commandLine();
};

void TestServerMaintenance::initTestCase()
{
    // The variable is set before any test runs. If TestsOnServer() still reports false, the
    // failure here stops the whole run.
    qputenv("KOVRA_TEST_ENGINE", "server");
    QVERIFY(TestsOnServer());
}

void TestServerMaintenance::init()
{
    ResetProcessState();
    loginAsAdministrator();
}

void TestServerMaintenance::backupRestoresTheAccounts()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("0000000011");
    home.addAccount("0000000012");
    const QString url = home.databaseUrl();

    // The dialog proposes the console's name for a backup, in DB/.
    dialogs.queueFile(QString());
    // An empty answer to the file dialog is a cancel, so the command reveals the name and folder
    // it proposes and writes nothing.
    QCOMPARE(BackupCommand(home.db()), BackupOutcome::Cancelled);
    QCOMPARE(dialogs.fileRequests().size(), 1);
    const FileDialogRequest proposal = dialogs.fileRequests().first();
    QCOMPARE(proposal.folder, home.file("DB"));
    // The proposed name is the fixed prefix, then the database name from the URL path, then six
    // digits, a dash and six more digits, then ".dump".
    QVERIFY2(QRegularExpression("^KovraConsole Database Backup -" + QUrl(url).path().mid(1) + "\\d{6}-\\d{6}\\.dump$")
                 .match(proposal.fileName)
                 .hasMatch(),
             qPrintable(proposal.fileName));

    const QString file = home.file("DB/" + proposal.fileName);
    // BackupToArchive writes to the given path with no file dialog. It is the step that follows
    // the dialog in BackupCommand.
    QCOMPARE(BackupToArchive(home.db(), file), BackupOutcome::Succeeded);
    QCOMPARE(dialogs.lastText(), QString("Database Backup finished successfully."));
    // The archive must be readable and writable by its owner, and neither group nor others may
    // read or write it.
    const QFileDevice::Permissions mode = QFile::permissions(file);
    QVERIFY(mode.testFlag(QFileDevice::ReadOwner) && mode.testFlag(QFileDevice::WriteOwner));
    QCOMPARE(mode & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    // The pattern "*.dump*" together with hidden files would catch any temporary or partial
    // archive left beside the backup. Only the backup itself may be there.
    QCOMPARE(QDir(home.file("DB")).entryList({"*.dump*", ".*"}, QDir::Files | QDir::Hidden), QStringList{proposal.fileName});
    // Exactly one "Database Backup" entry must be logged for the one successful backup.
    QSqlQuery logged = RunSql(home.db().userDatabase(),
                              "SELECT count(*) FROM tblLog WHERE Event = 'Database Backup'");
    QVERIFY(logged.next());
    QCOMPARE(logged.value(0).toInt(), 1);

    // pg_restore --list reads only the archive's table of contents. The table name is lower case
    // because PostgreSQL folds unquoted names.
    const Run listed = run(PgServer::binPath("pg_restore"), {"--list", file});
    QVERIFY2(listed.rc == 0, qPrintable(listed.out));
    QVERIFY(listed.out.contains("tblkovra"));

    // Into a fresh, empty database of the same server: the same accounts.
    const QString restored = sibling(url, QUrl(url).path().mid(1) + "_restored");
    // The restored database is named after the original plus "_restored". It is created while
    // connected to the server's "postgres" database, because the new database does not exist yet.
    QCOMPARE(superuser(sibling(url, "postgres"), {"CREATE DATABASE " + QUrl(restored).path().mid(1)}), QString());
    // With --exit-on-error, pg_restore stops at the first error with a nonzero exit code instead
    // of going on.
    const Run back = run(PgServer::binPath("pg_restore"), {"--exit-on-error", "--dbname=" + restored, file});
    QVERIFY2(back.rc == 0, qPrintable(back.out));
    const QStringList original = accountsAt(url);
    // Both accounts added above must be present before the restored copy is compared with them.
    QCOMPARE(original.size(), 2);
    QCOMPARE(accountsAt(restored), original);
}

void TestServerMaintenance::failedBackupLeavesNoFile_data()
{
    QTest::addColumn<bool>("olderBackup");
    QTest::addColumn<bool>("missingProgram");
    // Each row tells whether a file of the backup's name is already there and whether the pg_dump
    // path points at nothing.
    QTest::newRow("no database of that name") << false << false;
    QTest::newRow("an older backup of that name stays") << true << false;
    QTest::newRow("pg_dump not installed") << true << true;
}

void TestServerMaintenance::failedBackupLeavesNoFile()
{
    QFETCH(bool, olderBackup);
    QFETCH(bool, missingProgram);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const QString file = home.file("DB/nightly.dump");
    // The older file's contents are checked at the end, so a failed backup must not truncate or
    // replace it.
    if (olderBackup) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("older backup");
    }
    // The listing includes hidden files, so a leftover temporary file would make the comparison
    // below fail.
    const QStringList before = QDir(home.file("DB")).entryList(QDir::Files | QDir::Hidden);

    QString reason;
    if (missingProgram) {
        // ServerBackup is given a pg_dump path that does not exist; the reason it returns must say
        // so.
        reason = ServerBackup(home.databaseUrl(), file, home.file("no/pg_dump"));
        QVERIFY2(reason.contains("pg_dump was not found"), qPrintable(reason));
    } else {
        // The URL now names a database that does not exist on the server, so pg_dump itself fails.
        home.db().settings().databaseUrl = sibling(home.databaseUrl(), "no_such_database");
        QCOMPARE(BackupToArchive(home.db(), file), BackupOutcome::Failed);
        // pg_dump's own words, then the console's notice.
        const QStringList texts = dialogs.texts();
        // The second-last text is pg_dump's own output, which names the missing database; the last
        // one is the console's notice.
        QVERIFY2(texts.size() >= 2 && texts.at(texts.size() - 2).contains("no_such_database"),
                 qPrintable(texts.join("\n")));
        QCOMPARE(texts.last(), QString("Database Backup failed."));
    }
    // No new file may appear, whichever way the backup failed.
    QCOMPARE(QDir(home.file("DB")).entryList(QDir::Files | QDir::Hidden), before);
    if (olderBackup) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("older backup"));
    }
}

void TestServerMaintenance::compactVacuumsTheTables()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("0000000021");

    // On a server there is no file to pick, so the command runs at once and reports this outcome.
    // The database stays open afterwards.
    QCOMPARE(CompactCommand(home.db()), CompactOutcome::CompactedWithUserDatabase);
    QVERIFY(dialogs.fileRequests().isEmpty());   // nothing to choose on a server
    QCOMPARE(dialogs.texts(), QStringList{"Database compacted and repaired succesfully."});
    QVERIFY(home.db().databaseOpen());
    // pg_stat_user_tables uses lower-case table names. Every one of the four tables must show both
    // a vacuum and an analyze.
    for (const QString table : {"tblkovra", "tblkovraoptions", "tbluser", "tbllog"}) {
        QSqlQuery q = RunSql(home.db().accountDatabase(),
                             "SELECT last_vacuum IS NOT NULL AND last_analyze IS NOT NULL FROM pg_stat_user_tables "
                             "WHERE relname = ?",
                             {table});
        QVERIFY2(q.next() && q.value(0).toBool(), qPrintable(table));
    }
}

void TestServerMaintenance::compactRefusedToARoleThatMayNotVacuum()
{
    InstallationFolder home;
    const QString url = home.databaseUrl();
    // The new role may read and change the rows but owns no table, which is the case where it may
    // not vacuum them.
    QCOMPARE(superuser(url, {"CREATE ROLE kovra_clerk LOGIN PASSWORD 'clerk-Pass#1'",
                             "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO kovra_clerk"}),
             QString());
    QString error;
    {
        // A connection of its own, logged in as the new role. The block ends it before
        // removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "clerk");
        const QUrl u(url);
        db.setHostName(u.host());
        db.setPort(u.port());
        db.setUserName("kovra_clerk");
        db.setPassword("clerk-Pass#1");
        db.setDatabaseName(u.path().mid(1));
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        // The role can still list the tables, so the refusal below comes from vacuuming and not
        // from the listing.
        QVERIFY(ServerTables(db).contains("tblkovra"));
        error = ServerCompact(db);
    }
    QSqlDatabase::removeDatabase("clerk");
    // DROP OWNED also revokes the role's grants, which DROP ROLE needs before it can succeed. The
    // check runs after this step, so a failed check leaves no role behind.
    superuser(url, {"DROP OWNED BY kovra_clerk", "DROP ROLE kovra_clerk"});
    // The server would skip the tables with a warning; that is no success.
    QVERIFY2(error.contains("kovra_clerk may not vacuum") && error.contains("tblkovra"), qPrintable(error));
}

void TestServerMaintenance::explainedAndNothingChanged_data()
{
    // Six rows: open, create and restore, each run through the menu command and through the step
    // that takes a file.
    QTest::addColumn<int>("task");
    QTest::addColumn<bool>("fromMenu");   // the menu's flow, or the steps after its dialog
    QTest::addColumn<QString>("says");
    for (bool menu : {true, false}) {
        const QString how = menu ? " (menu)" : " (chosen file)";
        QTest::newRow(qPrintable("open" + how)) << int(ServerTask::Open) << menu << "DATABASEURL in KOVRACONSOLE.INI";
        QTest::newRow(qPrintable("create" + how)) << int(ServerTask::Create) << menu << "kovra-cli db server-init";
        QTest::newRow(qPrintable("restore" + how)) << int(ServerTask::Restore) << menu << "pg_restore";
    }
}

void TestServerMaintenance::explainedAndNothingChanged()
{
    QFETCH(int, task);
    QFETCH(bool, fromMenu);
    QFETCH(QString, says);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("0000000031");
    // chosen does not exist. archive is a copy of the database file under a backup name, made
    // before the snapshot so that it is part of the state that must stay unchanged.
    const QString chosen = home.file("DB/other.kdb");
    const QString archive = home.file("DB/some backup.zip");
    QFile::copy(home.file("DB/dbKovraConsole.kdb"), archive);
    // The file state, the row counts and the label of the open database are taken before the task,
    // so that the checks below can compare against them.
    const QStringList files = folderState(home.path());
    const int accounts = home.rowCount("tblKovra");
    const int entries = home.rowCount("tblLog");
    const QString label = home.db().CurrentDatabasePath();

    bool onServer = false;
    // Each task must end with an OnServer outcome, whether it is started from the menu or from the
    // file it would have used.
    switch (ServerTask(task)) {
    case ServerTask::Open:
        onServer = (fromMenu ? OpenDatabaseCommand(home.db()) : OpenDatabaseFile(home.db(), chosen))
            == OpenOutcome::OnServer;
        break;
    case ServerTask::Create:
        onServer = (fromMenu ? CreateDatabaseCommand(home.db()) : CreateDatabaseFile(home.db(), chosen))
            == OpenOutcome::OnServer;
        break;
    case ServerTask::Restore:
        onServer = (fromMenu ? RestoreCommand(home.db()) : RestoreFromArchive(home.db(), archive, home.file("DB")))
            == RestoreOutcome::OnServer;
        break;
    }
    QVERIFY(onServer);
    // One explanation; no question, no file dialog.
    QCOMPARE(dialogs.texts().size(), 1);
    QVERIFY2(dialogs.lastText().contains(says) && dialogs.lastText().contains("Nothing was changed."),
             qPrintable(dialogs.lastText()));
    QVERIFY(dialogs.fileRequests().isEmpty());
    QVERIFY(!dialogs.unansweredQuestion());

    // The database stays open on the same label, with the same rows and the same files on disk.
    QVERIFY(home.db().databaseOpen());
    QCOMPARE(home.db().CurrentDatabasePath(), label);
    QCOMPARE(home.rowCount("tblKovra"), accounts);
    QCOMPARE(home.rowCount("tblLog"), entries);
    QCOMPARE(folderState(home.path()), files);
}

void TestServerMaintenance::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("rc");
    QTest::addColumn<QString>("says");
    // Each row gives the kovra-cli arguments, the exit code and text expected in its output.
    // Arguments that begin with "DB" are file paths inside the installation folder.
    QTest::newRow("backup into DB/") << QStringList{"db", "backup"} << 0 << ".dump";
    QTest::newRow("compact") << QStringList{"db", "compact"} << 0 << "compacted and repaired";
    QTest::newRow("compact with a file") << QStringList{"db", "compact", "DB/dbKovraConsole.kdb"} << 1
                                         << "takes no FILE";
    QTest::newRow("create") << QStringList{"--yes", "db", "create", "DB/new.kdb"} << 1 << "db server-init";
    QTest::newRow("restore") << QStringList{"--yes", "db", "restore", "DB/x.zip", "DB"} << 1 << "pg_restore";
}

void TestServerMaintenance::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, rc);
    QFETCH(QString, says);
    InstallationFolder home;
    home.addAccount("0000000041");
    // The match is case-sensitive, so the "db" command word stays as it is and only paths such as
    // "DB/x.zip" become paths in the installation folder.
    for (QString &a : args)
        if (a.startsWith("DB"))
            a = home.file(a);
    // Snapshot of DB/ before the command runs; the backup row must add to it and every other row
    // must leave it unchanged.
    const QStringList before = QDir(home.file("DB")).entryList(QDir::Files);

    const CliRun r = CliRunner(home.path()).service(args);
    QVERIFY2(r.rc == rc, qPrintable(QString("rc %1\n%2%3").arg(r.rc).arg(r.out, r.err)));
    QVERIFY2((r.out + r.err).contains(says), qPrintable(r.out + r.err));
    const QStringList after = QDir(home.file("DB")).entryList(QDir::Files);
    // A backup must add exactly one file. Its name is the one left when the earlier names are
    // removed from the later set, and pg_restore must accept it as an archive.
    if (args.contains("backup")) {
        QCOMPARE(after.size(), before.size() + 1);
        const QString made = home.file("DB/" + QSet<QString>(after.begin(), after.end())
                                                    .subtract(QSet<QString>(before.begin(), before.end()))
                                                    .values()
                                                    .first());
        QCOMPARE(run(PgServer::binPath("pg_restore"), {"--list", made}).rc, 0);
    } else {
        QCOMPARE(after, before);
    }
    // The single account added above is still there after each command, failed or not.
    QCOMPARE(home.rowCount("tblKovra"), 1);
}

QTEST_MAIN(TestServerMaintenance)
#include "tst_servermaintenance.moc"

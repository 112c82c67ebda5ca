// kovra-cli's maintenance commands as a real process on a temporary
// installation: role rules, usage errors, and the same results as the menus.
#include "CliRunner.h"
#include "Installation.h"
#include "Schema.h"
#include "TestUsers.h"

#include <QtTest>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <zip.h>

using namespace kovra;

namespace {

using Run = CliRun;

const QString kPassword = QStringLiteral("secret-pass-1");

// Builds a fresh installation in its own temporary folder and adds three logins that share one
// password. The folder and everything in it are removed when the object is destroyed. ok stays
// true only if creating the installation, opening its user database and adding every user all
// succeeded.
class CliHome {
public:
    // Each test row builds its own CliHome, so a command that changes files or the log in one row
    // cannot affect another row.
    CliHome()
    {
        // The installation goes in a "home" subfolder of the temporary folder. Every path the
        // tests build with file() starts from here.
        m_home = m_dir.path() + "/home";
        // An empty return from CreateInstallation counts as success; any text means it failed, and
        // ok starts out false.
        ok = CreateInstallation(m_home).isEmpty();
        // A named connection keeps the default connection untouched. It is removed again below,
        // before any kovra-cli process opens the same file.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "cli_users");
        db.setDatabaseName(m_home + "/udb.kdb");
        ok = ok && db.open();
        // The logins "admin", "user" and "super" get types 2, 3 and 1. The role rows refer to the
        // users by these login names only.
        for (auto [name, type] : {std::pair{"admin", 2}, std::pair{"user", 3}, std::pair{"super", 1}}) {
            try {
                AddTestUser(db, name, kPassword, type);
            } catch (const DatabaseError &) {
                // A failure for one user clears ok, but the loop still tries the others, so one
                // bad insert does not hide whether the rest worked.
                ok = false;
            }
        }
        db.close();
        // Qt's removeDatabase warns that the connection is still in use while any QSqlDatabase
        // copy refers to it. The handle is dropped first for that reason.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("cli_users");
    }
    // Joins a relative path onto the installation folder. With an empty argument it returns the
    // folder followed by "/", which chosenFileInUseIsRefused trims off.
    QString file(const QString &rel) const { return m_home + "/" + rel; }

    // An empty login runs the program with only the password in its environment and no login,
    // which is how the "nobody logged in" row is refused. Any other login goes through
    // CliRunner::as with the shared password.
    Run run(const QString &login, const QStringList &args) const
    {
        const CliRunner cli(m_home);
        if (login.isEmpty())
            return cli.run(args, cli.environment(kPassword));
        return cli.as(login, kPassword, args);
    }

    // Reads the log rows that kovra-cli wrote as "User: description", oldest first by Event_ID. It
    // returns an empty list if the database does not open. It uses a fresh connection on each
    // call, so each call sees what the last process wrote.
    QStringList events(const QString &like) const
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "cli_log");
        db.setDatabaseName(m_home + "/udb.kdb");
        QStringList out;
        if (db.open()) {
            QSqlQuery q(db);
            // The callers pass plain event names, so the LIKE pattern has no wildcards and picks
            // out only that event name.
            q.prepare("SELECT User || ': ' || EventDescription FROM tblLog WHERE Event LIKE ? ORDER BY Event_ID");
            q.addBindValue(like);
            q.exec();
            while (q.next())
                out << q.value(0).toString();
            // The query has to finish before the connection closes and is removed below.
            q.finish();
            db.close();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("cli_log");
        return out;
    }

    bool ok = false;

private:
    QTemporaryDir m_dir;
    QString m_home;
};

} // namespace

class TestMaintenanceCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void roles_data();
    void roles();
    void usage_data();
    void usage();
    void backupRestoreRoundTrip();
    void configSetFollowsDialogRules();
    void createAndExport();
    void chosenFileInUseIsRefused_data();
    void chosenFileInUseIsRefused();
    void createAsksBeforeReplacing();
};

void TestMaintenanceCli::initTestCase()
{
    // A missing kovra-cli binary would make every row fail with a process error, so the whole run
    // stops here with a clear reason.
    QVERIFY2(QFile::exists(CliRunner::program()), "kovra-cli is not built");
}

void TestMaintenanceCli::roles_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("rc");
    // Backup and compact: Administrators and Users; restore, configuration and the
    // log export: Administrators only; nobody without a login.
    QTest::newRow("user backs up") << "user" << QStringList{"db", "backup"} << 0;
    // With --no, any question the compact asks is answered No. The row still expects exit code 0:
    // the role check passes, and a declined question is not counted as a refusal here.
    QTest::newRow("user compacts") << "user" << QStringList{"--no", "db", "compact", "DB/dbKovraConsole.kdb"} << 0;
    // x.zip does not exist. The row still expects the role message, so the refusal has to come
    // before the archive is looked at.
    QTest::newRow("user may not restore") << "user" << QStringList{"--yes", "db", "restore", "x.zip", "DB"} << 1;
    QTest::newRow("user may not configure") << "user" << QStringList{"config", "set", "VALIDITY", "30"} << 1;
    QTest::newRow("user may not read configuration") << "user" << QStringList{"config", "show"} << 1;
    QTest::newRow("user may not export the log") << "user" << QStringList{"log", "export", "l.xls"} << 1;
    QTest::newRow("supervisor may not back up") << "super" << QStringList{"db", "backup"} << 1;
    QTest::newRow("supervisor may not create") << "super" << QStringList{"db", "create", "DB/n.kdb"} << 1;
    // With no login the exit code is 1, but the role message is not checked (see roles()).
    QTest::newRow("nobody logged in") << "" << QStringList{"db", "backup"} << 1;
    QTest::newRow("administrator shows configuration") << "admin" << QStringList{"config", "show"} << 0;
}

void TestMaintenanceCli::roles()
{
    QFETCH(QString, login);
    QFETCH(QStringList, args);
    QFETCH(int, rc);
    CliHome home;
    QVERIFY(home.ok);
    // Turns relative arguments into paths inside this installation. For example, "DB/n.kdb"
    // becomes the installation folder + "/DB/n.kdb", and "x.zip" becomes the folder + "/x.zip".
    // Keys and numbers such as "VALIDITY" and "30" stay as they are.
    for (QString &a : args)
        if (a.contains('/') || a.endsWith(".zip") || a.endsWith(".xls") || a == "DB")
            a = home.file(a);
    const Run r = home.run(login, args);
    // On failure the message shows the exit code and both output streams.
    QVERIFY2(r.rc == rc, qPrintable(QString("rc %1\n%2%3").arg(r.rc).arg(r.out, r.err)));
    // Only a logged-in user gets the role text. The no-login refusal is checked by its exit code
    // alone.
    if (rc == 1 && !login.isEmpty())
        QVERIFY2(r.err.contains("is not available to the"), qPrintable(r.err));
}

// Each row is a malformed command line. It must end with exit code 2 and a "usage:" line on
// stderr, unlike refused values, which give 1.
void TestMaintenanceCli::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("db alone") << QStringList{"db"};
    QTest::newRow("unknown db verb") << QStringList{"db", "repair", "x"};
    QTest::newRow("restore without folder") << QStringList{"db", "restore", "x.zip"};
    QTest::newRow("compact without file") << QStringList{"db", "compact"};
    QTest::newRow("export without file") << QStringList{"log", "export"};
    // An unknown configuration key counts as a usage error, not as a value that breaks a rule.
    QTest::newRow("unknown key") << QStringList{"config", "set", "TCPSERVERPORT", "4000"};
    // A key that is not a number is a usage error. A number outside the allowed range gets exit
    // code 1 instead (see configSetFollowsDialogRules).
    QTest::newRow("not a number") << QStringList{"config", "set", "VALIDITY", "thirty"};
    QTest::newRow("config alone") << QStringList{"config"};
}

void TestMaintenanceCli::usage()
{
    QFETCH(QStringList, args);
    CliHome home;
    const Run r = home.run("admin", args);
    QVERIFY2(r.rc == 2, qPrintable(QString("rc %1\n%2").arg(r.rc).arg(r.err)));
    QVERIFY(r.err.contains("usage:"));
}

void TestMaintenanceCli::backupRestoreRoundTrip()
{
    CliHome home;
    QVERIFY(home.ok);
    // The space in the archive name checks that a path with a space reaches the program as one
    // argument.
    const QString archive = home.file("DB/cli backup.zip");
    Run r = home.run("admin", {"db", "backup", archive});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QVERIFY(QFile::exists(archive));
    // The backup entry names the full path of the database that was backed up. The restore entry
    // further down names only the file.
    QCOMPARE(home.events("Database Backup"),
             QStringList({"admin: Database " + home.file("DB/dbKovraConsole.kdb") + " backed up"}));

    // Restore asks first: without an answer it is declined.
    QTemporaryDir target;
    // Without --yes or --no the restore question gets no answer and is declined. The test expects
    // exit code 1 and an empty target folder.
    r = home.run("admin", {"db", "restore", archive, target.path()});
    QCOMPARE(r.rc, 1);
    QVERIFY(QDir(target.path()).isEmpty());

    r = home.run("admin", {"--yes", "db", "restore", archive, target.path()});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    // The success text is written to stderr, not stdout.
    QVERIFY(r.err.contains("Database restored successfully."));
    QVERIFY(QFile::exists(target.path() + "/dbKovraConsole.kdb"));
    QCOMPARE(home.events("Database Restore"), QStringList({"admin: Database dbKovraConsole.kdb restored"}));

    // A text file as the first entry: refused, nothing extracted.
    const QString textArchive = home.file("Import/readme.zip");
    int err = 0;
    // ZIP_CREATE | ZIP_TRUNCATE makes a new, empty archive even if the file already exists.
    zip_t *za = zip_open(QFile::encodeName(textArchive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    QVERIFY(za);
    // libzip reads a buffer source when zip_close writes the archive, and with freep 0 it never
    // frees the buffer. So the buffer must stay valid until zip_close, and a static array does.
    static const char hello[] = "hello";
    // The length 5 covers "hello" without its terminating zero.
    QVERIFY(zip_file_add(za, "readme.txt", zip_source_buffer(za, hello, 5, 0), 0) >= 0);
    // zip_close writes the archive to disk and returns 0 on success. Only after this does the file
    // exist for the restore command.
    QCOMPARE(zip_close(za), 0);
    QTemporaryDir other;
    r = home.run("admin", {"--yes", "db", "restore", textArchive, other.path()});
    QCOMPARE(r.rc, 1);
    QVERIFY(r.err.contains("Database archive file is not valid."));
    // The archive is refused before anything is extracted, so the new target folder stays empty.
    QVERIFY(QDir(other.path()).isEmpty());
}

void TestMaintenanceCli::configSetFollowsDialogRules()
{
    CliHome home;
    QVERIFY(home.ok);
    // 150 is above the limit and is stored as 120, not refused. Both the printed value and the INI
    // file must show 120, and exactly one change is logged.
    Run r = home.run("admin", {"config", "set", "AUTOLOGOUTTIME", "150"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QVERIFY(r.out.contains("AUTOLOGOUTTIME=120"));
    QFile ini(home.file("KOVRACONSOLE.INI"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    // This saved content is the reference that the refused values below must not change.
    const QByteArray saved = ini.readAll();
    QVERIFY(saved.contains("AUTOLOGOUTTIME=120"));
    QCOMPARE(home.events("Configuration Change").size(), 1);

    // A line break would write keys that nothing may change.
    for (const char *port : {"COM1\nTCPSERVERPORT=1\nTCPSERVER=0", "COM1\rTCPSERVER=0", "COM1\x0bX=1"}) {
        r = home.run("admin", {"config", "set", "COMPORTPORT", QString::fromLatin1(port)});
        QCOMPARE(r.rc, 1);
        QVERIFY2(r.err.contains("COMPORTPORT must be one line without control characters."), qPrintable(r.err));
    }
    QFile after(home.file("KOVRACONSOLE.INI"));   // saving replaces the file: open it anew
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), saved);
    QCOMPARE(home.events("Configuration Change").size(), 1);

    // The lower-case key is accepted as VALIDITY, since the error names it. 500 is outside 1 to
    // 180, so the command ends with 1 and stores nothing.
    r = home.run("admin", {"config", "set", "validity", "500"});
    QCOMPARE(r.rc, 1);
    QVERIFY(r.err.contains("VALIDITY must be from 1 to 180."));
    r = home.run("admin", {"config", "show"});
    // The refused value left VALIDITY at 90. The change count is still 1, from the auto-logout
    // change.
    QVERIFY(r.out.contains("VALIDITY=90"));
    QCOMPARE(home.events("Configuration Change").size(), 1);
}

void TestMaintenanceCli::createAndExport()
{
    CliHome home;
    QVERIFY(home.ok);
    // Creating a database over the one in use is refused with exit code 1. The second create, on a
    // new name, must succeed and leave the file on disk.
    Run r = home.run("admin", {"db", "create", home.file("DB/dbKovraConsole.kdb")});
    QCOMPARE(r.rc, 1);
    QVERIFY(r.err.contains("Cannot overwrite current Database."));
    r = home.run("admin", {"db", "create", home.file("DB/second.kdb")});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QVERIFY(QFile::exists(home.file("DB/second.kdb")));

    // The export is given a .txt name but writes Export/events.xls. It prints that path, so the
    // extension is replaced rather than added.
    r = home.run("admin", {"log", "export", home.file("Export/events.txt")});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QCOMPARE(r.out.trimmed(), home.file("Export/events.xls"));
    QFile xls(home.file("Export/events.xls"));
    QVERIFY(xls.open(QIODevice::ReadOnly));
    // The first eight bytes of the exported file must equal this fixed header.
    QCOMPARE(xls.read(8), QByteArray("\x09\x00\x04\x00\x00\x00\x10\x00", 8));
}

void TestMaintenanceCli::chosenFileInUseIsRefused_data()
{
    QTest::addColumn<QStringList>("args");   // "@" stands for the installation folder
    QTest::addColumn<QString>("text");
    // These are the three refusal texts. The rows below reach the user database, the configuration
    // file and the open database by different commands and paths.
    const QString current = "Cannot overwrite current Database.";
    const QString users = "Cannot overwrite the User Database.";
    const QString ini = "Cannot overwrite the KOVRACONSOLE.INI file.";
    QTest::newRow("create onto the user database") << QStringList{"--yes", "db", "create", "@/udb.kdb"} << users;
    // "DB/.." leads back to the installation folder, so the refusal must compare the resolved
    // path, not the text typed.
    QTest::newRow("create onto the configuration") << QStringList{"--yes", "db", "create", "@/DB/../KOVRACONSOLE.INI"}
                                                   << ini;
    // "DB/./" names the open database by a path that differs only in text.
    QTest::newRow("create onto the open database") << QStringList{"--yes", "db", "create", "@/DB/./dbKovraConsole.kdb"}
                                                   << current;
    QTest::newRow("export onto the open database")
        << QStringList{"--yes", "account", "export", "0000000001", "@/DB/dbKovraConsole.kdb"} << current;
    QTest::newRow("export onto the user database")
        << QStringList{"--yes", "account", "export", "0000000001", "@/Export/../udb.kdb"} << users;
    QTest::newRow("template onto the configuration")
        << QStringList{"--yes", "template", "new", "014", "@/KOVRACONSOLE.INI"} << ini;
    // A backup archive written over the user database is refused like the other commands.
    QTest::newRow("backup onto the user database") << QStringList{"--yes", "db", "backup", "@/udb.kdb"} << users;
}

void TestMaintenanceCli::chosenFileInUseIsRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, text);
    CliHome home;
    QVERIFY(home.ok);
    // The account and its generation "014" give the export and template rows an account number and
    // generation that exist.
    Run r = home.run("admin", {"account", "add", "--number", "0000000001", "--generation", "014"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QFile iniFile(home.file("KOVRACONSOLE.INI"));
    QVERIFY(iniFile.open(QIODevice::ReadOnly));
    // A copy of the configuration before the refused command, to show afterwards that it was not
    // touched.
    const QByteArray ini = iniFile.readAll();
    iniFile.close();
    for (QString &a : args)
        a.replace("@", home.file(QString()).chopped(1));
    r = home.run("admin", args);
    // Every row must be refused with exit code 1. On failure the message shows stdout and stderr.
    QVERIFY2(r.rc == 1, qPrintable(QString("rc %1\n%2%3").arg(r.rc).arg(r.out, r.err)));
    QVERIFY2(r.err.contains(text), qPrintable(r.err));
    // Both databases and the configuration still serve the next command.
    QVERIFY(iniFile.open(QIODevice::ReadOnly));
    QCOMPARE(iniFile.readAll(), ini);
    // A listing that still works and still shows the account shows that the open database was not
    // overwritten.
    r = home.run("admin", {"account", "list"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QVERIFY(r.out.contains("0000000001"));
}

void TestMaintenanceCli::createAsksBeforeReplacing()
{
    CliHome home;
    QVERIFY(home.ok);
    const QString file = home.file("DB/notes.kdb");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // "keep me" is 7 bytes. The size checks below use this to tell the untouched file from a new
    // database.
    f.write("keep me");
    f.close();
    // Without an answer the question is declined and the file stays.
    Run r = home.run("admin", {"db", "create", file});
    // Without --yes or --no the replace question is declined: exit code 1, and the file keeps its
    // content.
    QCOMPARE(r.rc, 1);
    QVERIFY2(r.err.contains("already exists."), qPrintable(r.err));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep me"));
    f.close();
    // --no declines too. Only the size is checked, and 7 means nothing was written.
    r = home.run("admin", {"--no", "db", "create", file});
    QCOMPARE(r.rc, 1);
    QCOMPARE(QFileInfo(file).size(), qint64(7));
    // --yes lets the create replace the file with a new database, which is larger than the 7
    // bytes.
    r = home.run("admin", {"--yes", "db", "create", file});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QVERIFY(QFileInfo(file).size() > 7);
}

// Every test drives a separate kovra-cli process and creates no widgets, so an application without
// a GUI is enough.
QTEST_GUILESS_MAIN(TestMaintenanceCli)
#include "tst_maintenance_cli.moc"

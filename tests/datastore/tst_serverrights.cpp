// The server set up the way the manual tells the administrator: an owner role
// that sets up and fills the database, a consoles' role with only the rights
// its GRANT lines give (taken from the manual itself, run through psql), and
// passwords from a .pgpass file. The consoles' role runs the console; it
// cannot change the tables; a site moves in and out; a backup made with the
// consoles' role restores into a fresh database.
#include "CliRunner.h"
#include "IniFile.h"
#include "KovraHome.h"
#include "PgServer.h"
#include "Schema.h"
#include "TdmdMain.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace kovra;

namespace {

const QString kOwner = QStringLiteral("kovra_owner");
const QString kConsole = QStringLiteral("kovra_console");
const QString kOwnerPassword = QStringLiteral("owner-Pass-1");
const QString kConsolePassword = QStringLiteral("console-Pass-1");
const QString kAdmin = QStringLiteral("rightsadmin");
const QString kAdminPassword = QStringLiteral("rights-pass-1");

// The ```sql block of the manual that holds the consoles' GRANT lines.
QString manualGrants()
{
    QFile f(QStringLiteral(KOVRA_SOURCE_DIR "/docs/manual.md"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression block(QStringLiteral("```sql\\n(.*?)```"),
                                          QRegularExpression::DotMatchesEverythingOption);
    auto it = block.globalMatch(QString::fromUtf8(f.readAll()));
    while (it.hasNext()) {
        const QString sql = it.next().captured(1);
        if (sql.contains(QLatin1String("GRANT CONNECT, TEMPORARY ON DATABASE kovra TO kovra_console")))
            return sql;
    }
    return {};
}

// The grants for another database or role: the manual's names replaced.
QString grantsFor(const QString &database, const QString &role)
{
    QString sql = manualGrants();
    sql.replace(QLatin1String("DATABASE kovra "), QStringLiteral("DATABASE %1 ").arg(database));
    sql.replace(QLatin1String(" TO kovra_console;"), QStringLiteral(" TO %1;").arg(role));
    return sql;
}

} // namespace

class TestServerRights : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void siteMovesOntoTheServerAndBack();
    void consoleRoleRunsTheConsole();
    void consoleRoleCannotChangeTheTables_data();
    void consoleRoleCannotChangeTheTables();
    void lackingARightStopsTheConsole_data();
    void lackingARightStopsTheConsole();
    void backupByTheConsoleRoleRestores();

private:
    QString url(const QString &role, const QString &database = QStringLiteral("kovra")) const
    {
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(role).arg(m_pg.port()).arg(database);
    }
    // A folder made by kovra-cli init; with a url, its console uses that server database.
    QString newFolder(const QString &name, const QString &databaseUrl = {});
    // kovra-cli with the .pgpass file and nothing else of the caller's PostgreSQL settings.
    QProcessEnvironment cliEnvironment(const CliRunner &cli, const QString &password = {}) const;
    CliRun cli(const QString &home, const QStringList &args) const
    {
        const CliRunner r(home);
        return r.run(args, cliEnvironment(r));
    }
    CliRun admin(const QString &home, const QStringList &args) const
    {
        const CliRunner r(home);
        return r.run(QStringList{"--login", kAdmin} + args, cliEnvironment(r, kAdminPassword));
    }
    // psql as the owner on a database, the script on its standard input; stops at the first error.
    QString psqlAsOwner(const QString &database, const QString &script) const;
    // Runs one statement as a role over QPSQL; the server's error text, empty when it ran.
    QString runAs(const QString &role, const QString &password, const QString &sql,
                  const QString &database = QStringLiteral("kovra")) const;
    QProcessEnvironment pgEnvironment() const;

    PgServer m_pg;
    QTemporaryDir m_dir;
    QString m_passFile;
    QString m_serverHome;   // a console on the server as kovra_console
};

QProcessEnvironment TestServerRights::pgEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &key : env.keys())
        if (key.startsWith(QLatin1String("PG")))
            env.remove(key);
    env.insert(QStringLiteral("PGPASSFILE"), m_passFile);
    return env;
}

QProcessEnvironment TestServerRights::cliEnvironment(const CliRunner &cli, const QString &password) const
{
    QProcessEnvironment env = cli.environment(password);
    for (const QString &key : env.keys())
        if (key.startsWith(QLatin1String("PG")))
            env.remove(key);
    env.insert(QStringLiteral("PGPASSFILE"), m_passFile);
    return env;
}

QString TestServerRights::newFolder(const QString &name, const QString &databaseUrl)
{
    const QString home = m_dir.filePath(name);
    const CliRun init = CliRunner(home).init();
    if (init.rc != 0)
        return QString();
    if (!databaseUrl.isEmpty()) {
        IniFile ini(home + QLatin1Char('/') + ConfigFileName());
        if (!ini.writeString(ConfigSection(), QStringLiteral("DATABASEURL"), databaseUrl) || !ini.save())
            return QString();
    }
    return home;
}

QString TestServerRights::psqlAsOwner(const QString &database, const QString &script) const
{
    QProcess p;
    p.setProcessEnvironment(pgEnvironment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(PgServer::binPath("psql"), {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", m_pg.host(), "-p",
                                        QString::number(m_pg.port()), "-U", kOwner, "-d", database});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("psql failed: ") + QString::fromUtf8(p.readAll());
    return QString();
}

QString TestServerRights::runAs(const QString &role, const QString &password, const QString &sql,
                                const QString &database) const
{
    static int serial = 0;
    const QString name = QStringLiteral("rights-%1").arg(++serial);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(m_pg.host());
        db.setPort(m_pg.port());
        db.setUserName(role);
        db.setPassword(password);
        db.setDatabaseName(database);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(sql))
                error = q.lastError().text();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

void TestServerRights::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(!manualGrants().isEmpty(), "the manual holds no ```sql block with the consoles' GRANT lines");
    QCOMPARE(m_pg.createRole(kOwner, kOwnerPassword), QString());
    QCOMPARE(m_pg.createRole(kConsole, kConsolePassword), QString());
    QCOMPARE(m_pg.execute({"CREATE DATABASE kovra OWNER kovra_owner"}), QString());

    // Passwords as the manual says: host:port:database:user:password, mode 0600.
    m_passFile = m_dir.filePath(QStringLiteral("pgpass"));
    QFile pass(m_passFile);
    QVERIFY(pass.open(QIODevice::WriteOnly));
    pass.write(QStringLiteral("127.0.0.1:%1:*:%2:%3\n127.0.0.1:%1:*:%4:%5\n")
                   .arg(m_pg.port())
                   .arg(kOwner, kOwnerPassword, kConsole, kConsolePassword)
                   .toUtf8());
    pass.close();
    QVERIFY(pass.setPermissions(QFile::ReadOwner | QFile::WriteOwner));

    // Set up by the owner with kovra-cli, then the manual's GRANT lines through psql.
    const CliRun init = cli(m_dir.path(), {"db", "server-init", url(kOwner)});
    QVERIFY2(init.rc == 0, qPrintable(init.out + init.err));
    QCOMPARE(psqlAsOwner("kovra", manualGrants()), QString());

    m_serverHome = newFolder("console", url(kConsole));
    QVERIFY(!m_serverHome.isEmpty());
}

// A site on the files moves onto the empty server database (counts equal), a
// second copy is refused, and it comes back into a folder made by init.
void TestServerRights::siteMovesOntoTheServerAndBack()
{
    const QString site = newFolder("site");
    QVERIFY(!site.isEmpty());
    const CliRun add = CliRunner(site).service({"user", "add", kAdmin, "--type", "2", "--first", "Ri", "--last",
                                                "Ghts", "--expires", "2099-01-01"},
                                               kAdminPassword);
    QVERIFY2(add.rc == 0, qPrintable(add.err));
    for (const QString &number : {QStringLiteral("0000000042"), QStringLiteral("0000000043")}) {
        const CliRun r = admin(site, {"--no", "account", "add", "--number", number, "--generation", "014"});
        QVERIFY2(r.rc == 0, qPrintable(r.err));
    }

    // Every table's line: read N, written N.
    auto counts = [](const QString &out) {
        QMap<QString, QPair<int, int>> c;
        static const QRegularExpression line(QStringLiteral("^(tbl\\w+)\\s+read (\\d+), written (\\d+)$"),
                                             QRegularExpression::MultilineOption);
        auto it = line.globalMatch(out);
        while (it.hasNext()) {
            const auto m = it.next();
            c.insert(m.captured(1), {m.captured(2).toInt(), m.captured(3).toInt()});
        }
        return c;
    };
    const CliRun in = cli(m_dir.path(), {"db", "copy", site, url(kOwner)});
    QVERIFY2(in.rc == 0, qPrintable(in.out + in.err));
    const auto inCounts = counts(in.out);
    QCOMPARE(inCounts.value("tblKovra"), qMakePair(2, 2));
    QCOMPARE(inCounts.value("tblUser"), qMakePair(1, 1));
    QVERIFY(inCounts.value("tblKovraOptions").first > 2);
    for (auto it = inCounts.cbegin(); it != inCounts.cend(); ++it)
        QVERIFY2(it.value().first == it.value().second, qPrintable(it.key()));

    const CliRun again = cli(m_dir.path(), {"db", "copy", site, url(kOwner)});
    QVERIFY(again.rc != 0);
    QVERIFY2(again.err.contains("is not empty") && again.err.contains("Nothing was copied."), qPrintable(again.err));

    const QString back = newFolder("back");
    QVERIFY(!back.isEmpty());
    const CliRun out = cli(m_dir.path(), {"db", "copy", url(kOwner), back});
    QVERIFY2(out.rc == 0, qPrintable(out.out + out.err));
    QCOMPARE(counts(out.out), inCounts);
    const CliRun list = admin(back, {"account", "list"});
    QVERIFY2(list.rc == 0 && list.out.contains("0000000042") && list.out.contains("0000000043"),
             qPrintable(list.out + list.err));
}

// The consoles' role with only the manual's rights: the same user logs in at
// the server console, adds, lists and deletes accounts, reads the log, and
// claims and saves with the lost-update check.
void TestServerRights::consoleRoleRunsTheConsole()
{
    const CliRun add = admin(m_serverHome, {"--no", "account", "add", "--number", "0000000044", "--generation", "014"});
    QVERIFY2(add.rc == 0, qPrintable(add.out + add.err));
    const CliRun list = admin(m_serverHome, {"account", "list"});
    QVERIFY2(list.rc == 0, qPrintable(list.err));
    for (const char *number : {"0000000042", "0000000043", "0000000044"})
        QVERIFY2(list.out.contains(number), qPrintable(list.out));
    const CliRun log = admin(m_serverHome, {"log", "list"});
    QVERIFY2(log.rc == 0 && log.out.contains(kAdmin), qPrintable(log.out + log.err));
    const CliRun del = admin(m_serverHome, {"--yes", "account", "delete", "0000000043"});
    QVERIFY2(del.rc == 0, qPrintable(del.out + del.err));
    QVERIFY(!admin(m_serverHome, {"account", "list"}).out.contains("0000000043"));

    // Claims and the save check write tblClaim and lock rows: in this process.
    qputenv("PGPASSFILE", m_passFile.toLocal8Bit());
    SetKovraHome(m_serverHome);
    {
        TdmdMain dm;
        QVERIFY(dm.OpenDatabase());
        QVERIFY(dm.onServer());
        QSqlQuery q = RunSql(dm.accountDatabase(), "SELECT Kovra_ID FROM tblKovra WHERE KovraAccount = ?",
                             {QStringLiteral("0000000044")});
        QVERIFY(q.next());
        const int id = q.value(0).toInt();
        try {
            RecordClaim claim(dm, ClaimKind::Account, id);
            QVERIFY2(claim.held(), qPrintable(claim.refusal()));
            const qint64 stamp = dm.RowStamp(ClaimKind::Account, id);
            QVERIFY(stamp > 0);
            Transaction t(dm.accountDatabase());
            QString refusal;
            QVERIFY2(dm.CheckUnchanged(ClaimKind::Account, id, stamp, &refusal), qPrintable(refusal));
            RunSql(dm.accountDatabase(), "UPDATE tblKovra SET KovraIP = ? WHERE Kovra_ID = ?",
                   {QStringLiteral("127.0.0.9"), id});
            t.commit();
        } catch (const DatabaseError &e) {
            QFAIL(qPrintable(e.text()));
        }
    }
    SetKovraHome(QString());
    qunsetenv("PGPASSFILE");
}

void TestServerRights::consoleRoleCannotChangeTheTables_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("drop") << "DROP TABLE tblKovra";
    QTest::newRow("truncate") << "TRUNCATE tblLog";
    QTest::newRow("alter") << "ALTER TABLE tblUser ADD COLUMN Extra integer";
    QTest::newRow("create") << "CREATE TABLE public.tblExtra (x integer)";
    QTest::newRow("trigger off") << "ALTER TABLE tblKovra DISABLE TRIGGER tblKovra_stamp";
    QTest::newRow("function") << "CREATE OR REPLACE FUNCTION kovra_stamp() RETURNS trigger LANGUAGE plpgsql "
                                 "AS $$ BEGIN RETURN NEW; END $$";
}

void TestServerRights::consoleRoleCannotChangeTheTables()
{
    QFETCH(QString, sql);
    const QString error = runAs(kConsole, kConsolePassword, sql);
    QVERIFY2(error.contains("must be owner") || error.contains("permission denied"), qPrintable(error));
    // The owner may: the refusal is about the role, not the statement.
    QCOMPARE(runAs(kOwner, kOwnerPassword, "SELECT count(*) FROM tblKovra"), QString());
    QCOMPARE(runAs(kConsole, kConsolePassword, "SELECT count(*) FROM tblKovra, tblLog, tblUser"), QString());
}

// The rights are what lets the consoles' role in: a role without any, or
// without TEMPORARY, does not get a console open.
void TestServerRights::lackingARightStopsTheConsole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("error");         // what kovra-cli says
    QTest::addColumn<QString>("serverError");   // what the server logged
    QTest::newRow("no grants") << "kovra_nobody" << QString() << "permission denied for database"
                               << "permission denied for database \"kovra\"";
    QTest::newRow("all but TEMPORARY")
        << "kovra_notemp"
        << grantsFor("kovra", "kovra_notemp") + "REVOKE TEMPORARY ON DATABASE kovra FROM kovra_notemp;\n"
        << "An error occurred while opening the Database."
        << "permission denied to create temporary tables in database \"kovra\"";
}

void TestServerRights::lackingARightStopsTheConsole()
{
    QFETCH(QString, role);
    QFETCH(QString, script);
    QFETCH(QString, error);
    QFETCH(QString, serverError);
    QCOMPARE(m_pg.createRole(role, "other-Pass-1"), QString());
    {
        QFile pass(m_passFile);
        QVERIFY(pass.open(QIODevice::Append));
        pass.write(QStringLiteral("127.0.0.1:%1:*:%2:other-Pass-1\n").arg(m_pg.port()).arg(role).toUtf8());
    }
    if (!script.isEmpty())
        QCOMPARE(psqlAsOwner("kovra", script), QString());
    const QString home = newFolder(role, url(role));
    QVERIFY(!home.isEmpty());
    const CliRun r = admin(home, {"account", "list"});
    QVERIFY(r.rc != 0);
    QVERIFY2(r.err.contains(error), qPrintable(r.out + r.err));
    QVERIFY2(m_pg.logText().contains(serverError), qPrintable(m_pg.logText().right(2000)));
}

// pg_dump with the consoles' role; pg_restore as the owner into a fresh
// database; the manual's grants again; the console works on the copy.
void TestServerRights::backupByTheConsoleRoleRestores()
{
    const QString dump = m_dir.filePath("kovra.dump");
    QProcess p;
    p.setProcessEnvironment(pgEnvironment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(PgServer::binPath("pg_dump"), {"--format=custom", "--file=" + dump, url(kConsole)});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAll().constData());

    QCOMPARE(m_pg.execute({"CREATE DATABASE kovra_restored OWNER kovra_owner"}), QString());
    p.start(PgServer::binPath("pg_restore"), {"--exit-on-error", "--no-owner", "-h", m_pg.host(), "-p",
                                              QString::number(m_pg.port()), "-U", kOwner, "-d", "kovra_restored", dump});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAll().constData());
    QCOMPARE(psqlAsOwner("kovra_restored", grantsFor("kovra_restored", kConsole)), QString());

    const QString home = newFolder("restored", url(kConsole, "kovra_restored"));
    QVERIFY(!home.isEmpty());
    const CliRun list = admin(home, {"account", "list"});
    QVERIFY2(list.rc == 0 && list.out.contains("0000000044") && list.out.contains("127.0.0.9"),
             qPrintable(list.out + list.err));
    const CliRun add = admin(home, {"--no", "account", "add", "--number", "0000000045", "--generation", "014"});
    QVERIFY2(add.rc == 0, qPrintable(add.out + add.err));
}

QTEST_GUILESS_MAIN(TestServerRights)
#include "tst_serverrights.moc"

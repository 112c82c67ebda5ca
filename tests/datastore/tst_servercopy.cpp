// Setting up a server database and moving a site between its folder and a
// server: what db server-init accepts, and that db copy loses nothing, keeps
// every byte and writes all or nothing.
#include "CliRunner.h"
#include "DatabaseCopy.h"
#include "Engine.h"
#include "FailTrigger.h"
#include "IniFile.h"
#include "InstallationFolder.h"
#include "PgServer.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace kovra;

namespace {

const QStringList kTables = {"tblKovra", "tblKovraOptions", "tblReceiver", "tblUser", "tblLog"};

// A connection of the test's own to a server database.
class ServerDb {
public:
    explicit ServerDb(const QString &url) : m_name(QString("tst-servercopy-%1").arg(++s_serial))
    {
        m_db = QSqlDatabase::addDatabase("QPSQL", m_name);
        OpenServer(m_db, url, "tst");
    }
    ~ServerDb()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return m_db; }
    qint64 count(const QString &table)
    {
        QSqlQuery q = RunSql(m_db, QString("SELECT count(*) FROM %1").arg(table));
        return q.next() ? q.value(0).toLongLong() : -1;
    }

private:
    static inline int s_serial = 0;
    QString m_name;
    QSqlDatabase m_db;
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every row of the users and the log, as text, in key order.
QStringList rowsOf(QSqlDatabase db, const QString &table, const QString &key, const QStringList &columns)
{
    QStringList out;
    QSqlQuery q = RunSql(db, QString("SELECT %1 FROM %2 ORDER BY %3").arg(columns.join(", "), table, key));
    while (q.next()) {
        QStringList fields;
        for (int i = 0; i < columns.size(); ++i)
            fields << (q.value(i).isNull() ? "<null>" : q.value(i).toString());
        out << fields.join('|');
    }
    return out;
}

const QStringList kUserColumns = {"User_ID", "UserLoginName", "UserFirstName", "UserLastName", "UserPassword",
                                  "UserExpireDate", "UserNew", "UserType", "UserTypeAuth"};
const QStringList kLogColumns = {"Event_ID", "EventTime", "\"User\"", "Event", "EventDescription"};

} // namespace

class TestServerCopy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void serverInitSetsUpOnlyAnEmptyDatabase();
    void serverTablesKeepTheFileWidths();
    void addressesThatAreRefused_data();
    void addressesThatAreRefused();
    void roundTripKeepsEveryByte();
    void targetMustBeEmpty();
    void failedCopyWritesNothing();

private:
    std::unique_ptr<PgServer> m_pg;
    int m_databases = 0;
    QString freshDatabase(bool setUp = true);
};

void TestServerCopy::initTestCase() { m_pg = std::make_unique<PgServer>(); }

QString TestServerCopy::freshDatabase(bool setUp)
{
    const QString name = QString("copy_%1").arg(++m_databases);
    [&] { QCOMPARE(m_pg->createDatabase(name), QString()); }();
    const QString url = m_pg->url(name);
    if (setUp)
        [&] { QCOMPARE(ServerInit(url), QString()); }();
    return url;
}

void TestServerCopy::serverInitSetsUpOnlyAnEmptyDatabase()
{
    const QString url = freshDatabase(false);
    CliRunner cli(QDir::tempPath());
    CliRun r = cli.run({"db", "server-init", url});
    QCOMPARE(r.rc, 0);
    QVERIFY2(r.out.contains("Set up the Kovra Console tables"), qPrintable(r.out));
    {
        ServerDb s(url);
        // Nothing but what a fresh installation folder holds: every table empty.
        for (const QString &t : kTables)
            QCOMPARE(s.count(t), 0);
    }
    // Run again, it refuses and changes nothing.
    r = cli.run({"db", "server-init", url});
    QCOMPARE(r.rc, 1);
    QVERIFY2(r.err.contains("already holds tables"), qPrintable(r.err));

    // A database holding anything else is not touched either.
    const QString other = freshDatabase(false);
    QCOMPARE(m_pg->execute({"CREATE TABLE payroll (id integer)"}, other.section('/', -1)), QString());
    r = cli.run({"db", "server-init", other});
    QCOMPARE(r.rc, 1);
    QVERIFY2(r.err.contains("payroll"), qPrintable(r.err));
    ServerDb s(other);
    QCOMPARE(ServerEngine().storedTables(s.db()), QStringList{"payroll"});
}

void TestServerCopy::serverTablesKeepTheFileWidths()
{
    ServerDb s(freshDatabase());
    QSqlDatabase db = s.db();
    // One character over: refused, never cut, as on the file.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, RunSql(db, "INSERT INTO tblKovra (KovraAccount) VALUES (?)",
                                                   {QString("00000000001")}));
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             RunSql(db, "INSERT INTO tblLog (\"User\") VALUES (?)", {QString(31, 'u')}));
    RunSql(db, "INSERT INTO tblKovra (KovraAccount) VALUES (?)", {QString("00000000AB")});
    // Account numbers and logins compare without regard to case; "COLLATE BINARY" still tells them apart.
    QCOMPARE(RunSql(db, "SELECT count(*) FROM tblKovra WHERE KovraAccount = ?", {QString("00000000ab")}).next(),
             true);
    QSqlQuery nocase = RunSql(db, "SELECT count(*) FROM tblKovra WHERE KovraAccount = ?", {QString("00000000ab")});
    QVERIFY(nocase.next());
    QCOMPARE(nocase.value(0).toInt(), 1);
    QSqlQuery binary = RunSql(db, "SELECT count(*) FROM tblKovra WHERE KovraAccount = ? COLLATE BINARY",
                              {QString("00000000ab")});
    QVERIFY(binary.next());
    QCOMPARE(binary.value(0).toInt(), 0);
    // Keys come from identity columns, after the ones a copy brought along.
    RunSql(db, "INSERT INTO tblReceiver (Receiver_ID, ReceiverIP) VALUES (40, '127.0.0.40')");
    ServerEngine().keysTaken(db, "tblReceiver", "Receiver_ID");
    QCOMPARE(InsertRow(db, "INSERT INTO tblReceiver (ReceiverIP) VALUES (?)", {QString("127.0.0.41")}, "Receiver_ID"),
             41);
}

void TestServerCopy::addressesThatAreRefused_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("problem");   // empty: usable
    QTest::newRow("plain") << "postgresql://kovra@db.example:5432/station" << "";
    QTest::newRow("tls") << "postgresql://kovra@db.example/station?sslmode=verify-full&sslrootcert=/etc/k/root.crt"
                         << "";
    QTest::newRow("password in the address") << "postgresql://kovra:secret@db.example/station" << "password";
    QTest::newRow("password parameter") << "postgresql://kovra@db.example/station?password=secret" << "password";
    QTest::newRow("other scheme") << "mysql://kovra@db.example/station" << "not a server address";
    QTest::newRow("no database") << "postgresql://kovra@db.example" << "names no database";
    QTest::newRow("parameter smuggling") << "postgresql://kovra@db.example/station?sslmode=disable%3Bhost%3Devil"
                                         << "cannot be passed on";
}

void TestServerCopy::addressesThatAreRefused()
{
    QFETCH(QString, url);
    QFETCH(QString, problem);
    const QString got = ServerUrlProblem(url);
    if (problem.isEmpty())
        QCOMPARE(got, QString());
    else
        QVERIFY2(got.contains(problem), qPrintable(got));
    // A refused address never reaches the server, and no password is ever shown.
    QVERIFY(!ServerUrlDisplay(url).contains("secret"));
}

void TestServerCopy::roundTripKeepsEveryByte()
{
    // A site on the files with accounts of several generations, odd values,
    // a receiver, users and a log.
    QTemporaryDir folderA;
    CliRunner a(folderA.path());
    QCOMPARE(a.init().rc, 0);
    const QStringList numbers = {"0000000041", "00000000AB", "0000000043"};
    const QStringList generations = {"014", "010", "012"};
    for (int i = 0; i < numbers.size(); ++i)
        QCOMPARE(a.service({"--no", "account", "add", "--number", numbers[i], "--generation", generations[i], "--ip",
                            QString("127.0.0.%1").arg(41 + i)})
                     .rc,
                 0);
    QCOMPARE(a.service({"account", "set-option", "0000000041", "026", "alarm's \"desk\"@example.com"}).rc, 0);
    QCOMPARE(a.service({"receiver", "add", "--ip", "127.0.0.9", "--name", "Main desk", "--password", "12AB"}).rc, 0);
    QCOMPARE(a.service({"user", "add", "Alice01", "--type", "2", "--first", "Ålice", "--last", "O'Neill"},
                       "alice-Pass-1")
                 .rc,
             0);

    // Folder -> server: the counts read and written are printed and equal.
    const QString url = freshDatabase();
    CliRunner anywhere(QDir::tempPath());
    CliRun r = anywhere.run({"db", "copy", folderA.path(), url});
    QCOMPARE(r.rc, 0);
    for (const QString &t : kTables) {
        const QRegularExpression line(t + R"(\s+read (\d+), written (\d+))");
        const auto m = line.match(r.out);
        QVERIFY2(m.hasMatch(), qPrintable(r.out));
        QCOMPARE(m.captured(1), m.captured(2));
    }
    QVERIFY(r.out.contains("tblKovraOptions  read 2"));   // three accounts' option rows, not none

    // Server -> a new folder, through a console of the server on the way.
    QTemporaryDir folderB;
    CliRunner b(folderB.path());
    QCOMPARE(b.init().rc, 0);
    QCOMPARE(anywhere.run({"db", "copy", url, folderB.path()}).rc, 0);

    // Every account exports byte for byte the same from both folders and from the server.
    QTemporaryDir serverHome;
    CliRunner s(serverHome.path());
    QCOMPARE(s.init().rc, 0);
    IniFile ini(serverHome.filePath("KOVRACONSOLE.INI"));
    QVERIFY(ini.writeString(ConfigSection(), "DATABASEURL", url) && ini.save());
    for (const QString &n : numbers) {
        QByteArray first;
        for (CliRunner *site : {&a, &s, &b}) {
            const QString file = QDir(site->home()).filePath(n + ".kva");
            QCOMPARE(site->service({"--yes", "account", "export", n, file}).rc, 0);
            const QByteArray bytes = readAll(file);
            if (first.isEmpty())
                first = bytes;
            QCOMPARE(bytes, first);
        }
        QVERIFY(first.size() > 1000);
    }
    // Users (their password hashes too) and the log come back as they were.
    auto fileRows = [](const QString &folder, const QString &table, const QString &key, const QStringList &cols) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "tst-servercopy-file");
        QStringList rows;
        {
            OpenExclusive(db, folder + "/udb.kdb");
            rows = rowsOf(db, table, key, cols);
            db.close();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("tst-servercopy-file");
        return rows;
    };
    const QStringList usersA = fileRows(folderA.path(), "tblUser", "User_ID", kUserColumns);
    QCOMPARE(usersA.size(), 1);
    QVERIFY(usersA.first().contains("Ålice|O'Neill"));
    QCOMPARE(fileRows(folderB.path(), "tblUser", "User_ID", kUserColumns), usersA);
    // The exports above were logged after the copies; the log as copied is the same.
    const QStringList logA = fileRows(folderA.path(), "tblLog", "Event_ID", kLogColumns);
    const QStringList logB = fileRows(folderB.path(), "tblLog", "Event_ID", kLogColumns);
    QVERIFY(logB.size() >= 3);
    QCOMPARE(logB.mid(0, logB.size() - numbers.size()), logA.mid(0, logB.size() - numbers.size()));
}

void TestServerCopy::targetMustBeEmpty()
{
    QTemporaryDir folder;
    CliRunner site(folder.path());
    QCOMPARE(site.init().rc, 0);
    QCOMPARE(site.service({"--no", "account", "add", "--number", "0000000051", "--generation", "014"}).rc, 0);
    const QString url = freshDatabase();
    CliRunner anywhere(QDir::tempPath());
    QCOMPARE(anywhere.run({"db", "copy", folder.path(), url}).rc, 0);
    const CliRun again = anywhere.run({"db", "copy", folder.path(), url});
    QCOMPARE(again.rc, 1);
    QVERIFY2(again.err.contains("is not empty (tblKovra holds 1 rows)"), qPrintable(again.err));
    ServerDb s(url);
    QCOMPARE(s.count("tblKovra"), 1);
    QCOMPARE(s.count("tblKovraOptions"), 85);

    // Neither side may be something else.
    const CliRun noFolder = anywhere.run({"db", "copy", folder.path() + "/nowhere", url});
    QCOMPARE(noFolder.rc, 1);
    QVERIFY2(noFolder.err.contains("is not an installation folder"), qPrintable(noFolder.err));
    const CliRun bare = anywhere.run({"db", "copy", folder.path(), freshDatabase(false)});
    QCOMPARE(bare.rc, 1);
    QVERIFY2(bare.err.contains("db server-init"), qPrintable(bare.err));
}

void TestServerCopy::failedCopyWritesNothing()
{
    QTemporaryDir folder;
    CliRunner site(folder.path());
    QCOMPARE(site.init().rc, 0);
    for (const char *n : {"0000000061", "0000000062"})
        QCOMPARE(site.service({"--no", "account", "add", "--number", n, "--generation", "014"}).rc, 0);
    const QString url = freshDatabase();
    {
        // The last table of the copy fails: what came before must go too.
        ServerDb s(url);
        AddFailTrigger(s.db(), "copy_fails", "INSERT", "tblLog", "1", "disk full");
    }
    CliRunner anywhere(QDir::tempPath());
    const CliRun r = anywhere.run({"db", "copy", folder.path(), url});
    QCOMPARE(r.rc, 1);
    QVERIFY2(r.err.contains("disk full") && r.err.contains("Nothing was copied."), qPrintable(r.err));
    ServerDb s(url);
    for (const QString &t : kTables)
        QCOMPARE(s.count(t), 0);
}

QTEST_GUILESS_MAIN(TestServerCopy)
#include "tst_servercopy.moc"

// The throw-away PostgreSQL server the shared-database tests stand on: each one
// its own, reachable as it says, and gone when its owner goes, however it goes.
#include "PgServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QUrl>
#include <QtTest>

#include <QScopeGuard>

#include <memory>

#include <signal.h>
#include <unistd.h>

using namespace kovra;

namespace {

const char kServeArg[] = "--serve-until-killed";

bool accepts(int port)
{
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", quint16(port));
    return socket.waitForConnected(1000);
}

// Alive and not a zombie waiting for a parent that no longer reaps it.
bool running(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z';
}

QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> found;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == parent)
            found << pid;
    }
    return found;
}

// Opens a connection from the parts of a postgresql:// address.
class UrlConnection {
public:
    UrlConnection(const QString &url, const QString &password = {})
        : m_name(QString("tst-pgserver-%1").arg(++s_serial))
    {
        const QUrl u(url);
        m_db = QSqlDatabase::addDatabase("QPSQL", m_name);
        m_db.setHostName(u.host());
        m_db.setPort(u.port());
        m_db.setUserName(u.userName());
        m_db.setDatabaseName(u.path(QUrl::FullyDecoded).mid(1));
        if (!password.isNull())
            m_db.setPassword(password);
        m_db.open();
    }
    ~UrlConnection()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_db.isOpen(); }
    QString error() const { return m_db.lastError().text(); }
    QVariant value(const QString &sql)
    {
        QSqlQuery q(m_db);
        if (!q.exec(sql) || !q.next())
            return QString("query failed: " + q.lastError().text());
        return q.value(0);
    }

private:
    static inline int s_serial = 0;
    QString m_name;
    QSqlDatabase m_db;
};

} // namespace

class TestPgServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_pg = std::make_unique<PgServer>(); }
    void cleanupTestCase() { m_pg.reset(); }

    void twoServersRunSideBySide();
    void createdDatabaseIsReachableThroughUrl_data();
    void createdDatabaseIsReachableThroughUrl();
    void createDatabaseReportsTheServersError();
    void rolesLogInWithTheirOwnPasswordOnly();
    void serverProgramsRunAgainstThisServer();
    void destroyedServerLeavesNothing();
    void killedOwnerTakesItsServerAlong();

private:
    std::unique_ptr<PgServer> m_pg;
};

void TestPgServer::twoServersRunSideBySide()
{
    PgServer other;
    QVERIFY(other.port() != m_pg->port());
    QVERIFY(other.dataDir() != m_pg->dataDir());
    for (const PgServer *pg : {m_pg.get(), &other}) {
        UrlConnection c(pg->url("postgres"));
        QVERIFY2(c.isOpen(), qPrintable(c.error()));
        // Each answers for itself, not the other one.
        QCOMPARE(c.value("SELECT inet_server_port()").toInt(), pg->port());
        QCOMPARE(c.value("SELECT current_setting('data_directory')").toString(),
                 QFileInfo(pg->dataDir()).canonicalFilePath());
    }
}

void TestPgServer::createdDatabaseIsReachableThroughUrl_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "kovra_plain";
    QTest::newRow("capitals and a hyphen") << "Kovra-Main";   // kept as given, not folded
    QTest::newRow("space") << "kovra station";                // percent-encoded in the address
}

void TestPgServer::createdDatabaseIsReachableThroughUrl()
{
    QFETCH(QString, name);
    QCOMPARE(m_pg->createDatabase(name), QString());

    const QString url = m_pg->url(name);
    const QUrl parsed(url);
    QCOMPARE(parsed.scheme(), QString("postgresql"));
    QCOMPARE(parsed.host(), QString("127.0.0.1"));
    QVERIFY(parsed.password().isEmpty());

    UrlConnection c(url);
    QVERIFY2(c.isOpen(), qPrintable(c.error()));
    QCOMPARE(c.value("SELECT current_database()").toString(), name);
    QCOMPARE(c.value("SELECT current_user").toString(), PgServer::adminUser());
    QCOMPARE(c.value("SELECT rolsuper FROM pg_roles WHERE rolname = current_user").toBool(), true);

    // An address of a database never created leads nowhere.
    UrlConnection missing(m_pg->url(name + "_missing"));
    QVERIFY(!missing.isOpen());
}

void TestPgServer::createDatabaseReportsTheServersError()
{
    QCOMPARE(m_pg->createDatabase("kovra_twice"), QString());
    const QString again = m_pg->createDatabase("kovra_twice");
    QVERIFY2(again.contains("already exists"), qPrintable(again));
    const QString bad = m_pg->execute({"SELECT 1", "SELECT * FROM no_such_table", "CREATE DATABASE kovra_after"});
    QVERIFY2(bad.contains("no_such_table"), qPrintable(bad));
    // The statements after the failing one were not run.
    UrlConnection after(m_pg->url("kovra_after"));
    QVERIFY(!after.isOpen());
}

void TestPgServer::rolesLogInWithTheirOwnPasswordOnly()
{
    const QString password = "clerk's pass";   // a quote inside must reach the server intact
    QCOMPARE(m_pg->createRole("kovra_clerk", password), QString());
    QUrl clerk(m_pg->url("postgres"));
    clerk.setUserName("kovra_clerk");
    const QString url = clerk.toString();

    {
        UrlConnection right(url, password);
        QVERIFY2(right.isOpen(), qPrintable(right.error()));
        QCOMPARE(right.value("SELECT current_user").toString(), QString("kovra_clerk"));
        QCOMPARE(right.value("SELECT rolsuper FROM pg_roles WHERE rolname = current_user").toBool(), false);
    }
    UrlConnection wrong(url, "clerks pass");
    QVERIFY(!wrong.isOpen());
    QVERIFY2(wrong.error().contains("password authentication failed"), qPrintable(wrong.error()));
    UrlConnection none(url);
    QVERIFY(!none.isOpen());
}

void TestPgServer::serverProgramsRunAgainstThisServer()
{
    QProcess psql;
    psql.setProcessEnvironment(m_pg->environment());
    psql.start(PgServer::binPath("psql"), {"-X", "-t", "-A", "-d", "postgres", "-c", "SHOW port"});
    QVERIFY(psql.waitForFinished(30000));
    QVERIFY2(psql.exitCode() == 0, psql.readAllStandardError().constData());
    QCOMPARE(psql.readAllStandardOutput().trimmed(), QByteArray::number(m_pg->port()));
}

void TestPgServer::destroyedServerLeavesNothing()
{
    int port = 0;
    qint64 pid = 0;
    QString folder;
    QList<qint64> children;
    std::unique_ptr<UrlConnection> client;   // its backend must go with the server
    {
        PgServer pg;
        port = pg.port();
        pid = pg.pid();
        folder = pg.folder();
        client = std::make_unique<UrlConnection>(pg.url("postgres"));
        QVERIFY2(client->isOpen(), qPrintable(client->error()));
        QVERIFY(accepts(port));
        QVERIFY(running(pid));
        QVERIFY(QFileInfo::exists(pg.dataDir() + "/PG_VERSION"));
        children = childrenOf(pid);
        QVERIFY(!children.isEmpty());
    }
    QVERIFY(!accepts(port));
    QVERIFY(!running(pid));
    for (qint64 child : children)
        QVERIFY2(!running(child), qPrintable(QString("server process %1 still runs").arg(child)));
    QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
}

void TestPgServer::killedOwnerTakesItsServerAlong()
{
    QProcess owner;
    owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner.start(QCoreApplication::applicationFilePath(), {kServeArg});
    QVERIFY(owner.waitForStarted(10000));
    QByteArray line;
    QElapsedTimer clock;
    clock.start();
    while (!line.endsWith('\n') && clock.elapsed() < 60000 && owner.state() == QProcess::Running) {
        owner.waitForReadyRead(1000);
        line += owner.readAll();
    }
    const QList<QByteArray> parts = line.trimmed().split(' ');
    QVERIFY2(parts.size() == 3, line.constData());
    const int port = parts.at(0).toInt();
    const qint64 pid = parts.at(1).toLongLong();
    const QString folder = QString::fromLocal8Bit(parts.at(2));
    // Should the server outlive its owner after all, it must not outlive the test.
    const auto tidy = qScopeGuard([pid, folder] {
        if (running(pid)) {
            ::kill(pid_t(pid), SIGQUIT);
            (void)QTest::qWaitFor([pid] { return !running(pid); }, 5000);
        }
        if (folder.contains("/kovra-pg-"))   // nobody else removes a killed owner's folder
            QDir(folder).removeRecursively();
    });
    QVERIFY(accepts(port));
    const QList<qint64> children = childrenOf(pid);
    QVERIFY(!children.isEmpty());

    owner.kill();   // SIGKILL: no destructor runs
    QVERIFY(owner.waitForFinished(10000));

    QTRY_VERIFY_WITH_TIMEOUT(!running(pid), 10000);
    QVERIFY(!accepts(port));
    for (qint64 child : children)
        QTRY_VERIFY2_WITH_TIMEOUT(!running(child), qPrintable(QString("server process %1 still runs").arg(child)),
                                  10000);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], kServeArg) == 0) {
        // The owner that gets killed: starts a server, says where it is, waits.
        PgServer pg;
        const QByteArray where = QByteArray::number(pg.port()) + ' ' + QByteArray::number(pg.pid()) + ' '
            + QFile::encodeName(pg.folder()) + '\n';
        if (::write(1, where.constData(), size_t(where.size())) != where.size())
            return 1;
        for (;;)
            ::pause();
    }
    TestPgServer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pgserver.moc"

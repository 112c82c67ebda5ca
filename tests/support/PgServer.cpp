/*
 * Starts a private PostgreSQL server for tests. It finds the server programs, creates a temporary
 * folder, runs initdb there and replaces the client authentication file. It then starts postgres
 * on a free loopback port, retrying when the port is lost. As root, both programs run as the user
 * postgres, and the server is tied to the test process by a parent-death signal. Any setup failure
 * stops the server, removes the folder and ends the process; other members build connection URLs
 * and environments and run SQL on short-lived connections.
 */
#include "PgServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstring>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovra {

namespace {

// How long one start attempt waits for the server to report ready before it is stopped.
constexpr int kStartSeconds = 20;
constexpr int kStartAttempts = 4;   // a free port may be taken before the server binds it

// Appended to fatal messages about missing programs or a missing user.
const char kInstallHint[] = "run ./kovra (it installs the postgresql package)";

// Who initdb and the server run as: PostgreSQL refuses root.
struct ServerUser {
    // drop is true only when running as root; uid and gid are then those of the user postgres.
    bool drop = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

ServerUser serverUser()
{
    // Not root: the programs run as the current user, with nothing to drop.
    if (geteuid() != 0)
        return {};
    const passwd *pw = getpwnam("postgres");
    if (!pw)
        qFatal("PgServer: as root the server must run as the user \"postgres\", which does not exist: %s",
               kInstallHint);
    return {true, pw->pw_uid, pw->pw_gid};
}

void writeStderr(const char *text)
{
    // A plain write to descriptor 2, usable between fork and exec; its result is discarded.
    const ssize_t ignored = ::write(2, text, strlen(text));
    (void)ignored;
}

// Runs in the child between fork and exec: async-signal-safe calls only.
void prepareChild(const ServerUser &user, pid_t dieWith)
{
    if (user.drop) {
        // Supplementary groups and the group must go while still root, since after setuid the
        // process could no longer change them. Exit code 126 marks a failure before exec.
        if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) {
            writeStderr("PgServer: could not become the user postgres\n");
            _exit(126);
        }
    }
    // dieWith 0, as for initdb, sets no parent-death signal; the server passes the test process's
    // pid.
    if (dieWith != 0) {
        // After setuid: a change of credentials clears the parent-death signal.
        // SIGQUIT is the server's immediate shutdown, which takes its children along.
        if (prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0) {
            writeStderr("PgServer: could not set the parent-death signal\n");
            _exit(126);
        }
        if (getppid() != dieWith)   // the test process died before the line above
            _exit(1);
    }
}

QProcessEnvironment serverEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Every inherited PG* variable is removed, so the caller's settings cannot steer initdb or
    // postgres.
    for (const QString &key : env.keys())
        if (key.startsWith(QLatin1String("PG")))
            env.remove(key);
    env.insert("LC_ALL", "C.UTF-8");   // messages in English, whatever the machine's locale
    // LANGUAGE can override LC_ALL for message translations, so it goes too.
    env.remove("LANGUAGE");
    return env;
}

bool hasServerPrograms(const QString &dir)
{
    for (const char *program : {"initdb", "postgres"})
        if (!QFileInfo(dir + "/" + program).isExecutable())
            return false;
    // An empty dir would have built the paths /initdb and /postgres, so it is rejected even when
    // those exist.
    return !dir.isEmpty();
}

QString findBinDir()
{
    // Debian: /usr/lib/postgresql/<major>/bin, the newest first.
    QDir lib("/usr/lib/postgresql");
    // Majors sort numerically, newest first: 16 before 15 before 9. A name that is not a number
    // counts as 0 and comes last.
    QStringList majors = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(majors.begin(), majors.end(),
              [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &major : majors)
        if (hasServerPrograms(lib.filePath(major + "/bin")))
            return lib.filePath(major + "/bin");

    QProcess config;
    // Second source: pg_config, given 10 s and used only after a normal zero exit.
    config.start("pg_config", {"--bindir"});
    if (config.waitForFinished(10000) && config.exitStatus() == QProcess::NormalExit && config.exitCode() == 0) {
        const QString dir = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
        if (hasServerPrograms(dir))
            return dir;
    }

    const QString initdb = QStandardPaths::findExecutable("initdb");
    if (!initdb.isEmpty()) {
        // canonicalFilePath follows symbolic links, so postgres is looked for next to the real
        // initdb, not next to a link in PATH.
        const QString dir = QFileInfo(QFileInfo(initdb).canonicalFilePath()).path();
        if (hasServerPrograms(dir))
            return dir;
    }
    return {};
}

// The user postgres must reach the folder: every folder above it searchable by others.
QString tempBase(const ServerUser &user)
{
    const QString base = QDir::tempPath();
    if (!user.drop)
        return base;
    // Walks from the resolved temp folder up to the folder just below /. One folder without the
    // others-execute bit sends everything to /tmp. Example: /home/u/tmp with /home/u at mode 0700
    // yields /tmp.
    for (QString dir = QFileInfo(base).canonicalFilePath(); !dir.isEmpty() && dir != "/";
         dir = QFileInfo(dir).path()) {
        struct stat st;
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return QStringLiteral("/tmp");
    }
    return base;
}

bool giveTo(const ServerUser &user, const QString &path)
{
    // Without a user change there is nothing to hand over, which counts as success.
    return !user.drop || ::chown(QFile::encodeName(path).constData(), user.uid, user.gid) == 0;
}

// Quote characters are doubled inside: a"b becomes "a""b", and O'Brien becomes 'O''Brien'.
QString quotedIdentifier(QString name) { return '"' + name.replace('"', "\"\"") + '"'; }
QString quotedLiteral(QString text) { return '\'' + text.replace('\'', "''") + '\''; }

int freePort()
{
    QTcpServer probe;
    // Port 0 lets the system choose. The probe frees the port when it goes out of scope, so
    // another process can take it before postgres binds it, hence the retries.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// The superuser logs in without a password; every other role needs its own.
const char kHba[] =
    "local all kovra_admin trust\n"
    "host  all kovra_admin 127.0.0.1/32 trust\n"
    "local all all scram-sha-256\n"
    "host  all all 127.0.0.1/32 scram-sha-256\n";

} // namespace

QString PgServer::binDir()
{
    // The search runs once per process, but each call still ends the process when nothing was
    // found.
    static const QString dir = findBinDir();
    if (dir.isEmpty())
        qFatal("PgServer: the PostgreSQL server programs (initdb, postgres) were not found in "
               "/usr/lib/postgresql/*/bin, pg_config --bindir or PATH: %s", kInstallHint);
    return dir;
}

QString PgServer::binPath(const QString &program) { return binDir() + "/" + program; }

// Checks for the programs before any folder is made, so a failure leaves nothing behind.
static QString folderTemplate()
{
    // Called for its check alone; the returned path is ignored.
    PgServer::binDir();
    // QTemporaryDir replaces the trailing XXXXXX with random characters.
    return tempBase(serverUser()) + "/kovra-pg-XXXXXX";
}

PgServer::PgServer()
    : m_dir(folderTemplate())
{
    const QString initdb = binPath("initdb");
    if (!m_dir.isValid())
        qFatal("PgServer: could not create a temporary folder: %s", qPrintable(m_dir.errorString()));
    const ServerUser user = serverUser();
    // The socket folder is made here so both it and the top folder belong to the server user
    // before initdb creates the data folder inside.
    if (!QDir(folder()).mkpath("socket") || !giveTo(user, folder()) || !giveTo(user, socketDir()))
        fail("could not hand " + folder() + " to the user postgres");

    QProcess init;
    init.setProcessEnvironment(serverEnvironment());
    init.setWorkingDirectory(folder());
    init.setProcessChannelMode(QProcess::MergedChannels);
    // initdb runs as the server user but gets no parent-death signal.
    init.setChildProcessModifier([user] { prepareChild(user, 0); });
    // trust serves only the bootstrap, since the file written below replaces its rules; --no-sync
    // skips flushing to disk.
    init.start(initdb, {"-D", dataDir(), "-U", adminUser(), "--auth=trust", "--encoding=UTF8",
                        "--locale=C.UTF-8", "--no-sync"});
    if (!init.waitForFinished(60000) || init.exitStatus() != QProcess::NormalExit || init.exitCode() != 0)
        fail("initdb failed (" + init.errorString() + "):\n" + QString::fromLocal8Bit(init.readAll()));

    // Rewritten in place: the file stays the server user's.
    QFile hba(dataDir() + "/pg_hba.conf");
    // sizeof counts the terminating NUL, so one byte less is written and checked.
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate) || hba.write(kHba) != qint64(sizeof kHba - 1))
        fail("could not write " + hba.fileName());
    hba.close();

    QString why;
    // Up to kStartAttempts tries, each on a new port; why keeps the reason of the last failure.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (startOnce(&why))
            return;
    }
    fail("the server did not start: " + why + "\n--- server log ---\n" + logText());
}

// qFatal skips the destructor: the folder goes first.
void PgServer::fail(const QString &why)
{
    stop();
    m_dir.remove();
    qFatal("PgServer: %s", qPrintable(why));
}

// Only the server is stopped here; the QTemporaryDir member, destroyed after this body, then
// removes the folder once the server has ended.
PgServer::~PgServer() { stop(); }

QString PgServer::socketDir() const { return folder() + "/socket"; }
QString PgServer::dataDir() const { return folder() + "/data"; }

bool PgServer::startOnce(QString *why)
{
    // A fresh port on each attempt.
    m_port = freePort();
    if (m_port == 0) {
        *why = "no free port on 127.0.0.1";
        return false;
    }
    const ServerUser user = serverUser();
    // The test process's pid, which the child compares with its parent after setting the death
    // signal.
    const pid_t self = getpid();
    // A new QProcess per attempt replaces any previous one.
    m_server = std::make_unique<QProcess>();
    m_server->setProcessEnvironment(serverEnvironment());
    m_server->setWorkingDirectory(folder());
    m_server->setStandardInputFile(QProcess::nullDevice());
    // A file, not a pipe: a pipe nobody reads would stall the server once full.
    m_server->setStandardOutputFile(folder() + "/server.log", QIODevice::Append);
    // Both streams append to one log, so the output of earlier failed attempts stays in it for the
    // failure message.
    m_server->setStandardErrorFile(folder() + "/server.log", QIODevice::Append);
    m_server->setChildProcessModifier([user, self] { prepareChild(user, self); });
    // TCP on loopback only, the socket in the test folder, and durability settings off, since the
    // data is thrown away.
    m_server->start(binPath("postgres"),
                    {"-D", dataDir(), "-p", QString::number(m_port),
                     "-c", "listen_addresses=127.0.0.1",
                     "-c", "unix_socket_directories=" + socketDir(),
                     "-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off",
                     "-c", "shared_buffers=16MB", "-c", "max_connections=40", "-c", "autovacuum=off"});
    // Started means exec succeeded, not that the server accepts connections; readiness is polled
    // below.
    if (!m_server->waitForStarted(10000)) {
        *why = "postgres could not be started: " + m_server->errorString();
        m_server.reset();
        return false;
    }

    QElapsedTimer clock;
    clock.start();
    // Polls about every 25 ms for up to 20 s: an exited server fails the attempt at once, and a
    // ready one ends it.
    while (clock.elapsed() < kStartSeconds * 1000) {
        if (m_server->state() == QProcess::NotRunning) {
            *why = QString("postgres ended with code %1").arg(m_server->exitCode());
            m_server.reset();
            return false;
        }
        if (isReady())
            return true;
        m_server->waitForFinished(25);   // a pause that ends early if the server gives up
    }
    *why = QString("not ready within %1 s").arg(kStartSeconds);
    // A server that never got ready is shut down before the next attempt.
    stop();
    return false;
}

// The server's own word, as pg_ctl reads it: its lock file names our process and
// says "ready". An answer on the port alone could come from another server that
// took the port first, while ours is still failing to bind it.
bool PgServer::isReady() const
{
    QFile lock(dataDir() + "/postmaster.pid");
    if (!lock.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = lock.readAll().split('\n');
    return lines.size() > 7 && lines.at(0).trimmed().toLongLong() == m_server->processId()
        && lines.at(3).trimmed().toInt() == m_port && lines.at(7).trimmed() == "ready";
}

void PgServer::stop()
{
    // Not started, or already stopped: nothing to do.
    if (!m_server)
        return;
    if (m_server->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_server->processId()), SIGQUIT);   // immediate shutdown; its children go first
        // If SIGQUIT does not end it within 15 s, it is killed and given 5 s more.
        if (!m_server->waitForFinished(15000)) {
            m_server->kill();
            m_server->waitForFinished(5000);
        }
    }
    // Reset after stopping, so later calls of stop return at once.
    m_server.reset();
}

QString PgServer::url(const QString &dbname) const
{
    // The database name is percent-encoded so any name fits the URL path; no password is included.
    return QString("postgresql://%1@%2:%3/%4")
        .arg(adminUser(), host(), QString::number(m_port), QString::fromLatin1(QUrl::toPercentEncoding(dbname)));
}

QString PgServer::execute(const QStringList &statements, const QString &dbname) const
{
    // The atomic serial gives each call its own connection name, so calls never share one, even
    // from several threads.
    static std::atomic<int> serial{0};
    const QString connection = QString("kovra-pgserver-%1").arg(++serial);
    QString error;
    {
        // A connection lasts one call: it is opened, used and removed before returning.
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", connection);
        if (!db.isValid()) {
            error = "Qt's PostgreSQL driver (QPSQL) is not available: install libqt6sql6-psql";
        } else {
            db.setHostName(host());
            db.setPort(m_port);
            db.setUserName(adminUser());
            db.setDatabaseName(dbname);
            if (!db.open()) {
                error = db.lastError().text();
            } else {
                QSqlQuery query(db);
                // Statements run in order on one connection. The first failure stops the rest and
                // is returned prefixed with its statement; an empty result means all succeeded.
                for (const QString &statement : statements) {
                    if (!query.exec(statement)) {
                        error = statement + ": " + query.lastError().text();
                        break;
                    }
                }
            }
            db.close();
        }
    }
    // Removed only after the inner scope released db, since Qt expects no handle of the connection
    // still in use.
    QSqlDatabase::removeDatabase(connection);
    return error;
}

QString PgServer::createDatabase(const QString &name) const
{
    // Quoted, so the name keeps its case and may hold any characters.
    return execute({"CREATE DATABASE " + quotedIdentifier(name)});
}

QString PgServer::createRole(const QString &name, const QString &password) const
{
    // Such a role must log in with this password: the authentication rules ask one of every role
    // but kovra_admin.
    return execute({"CREATE ROLE " + quotedIdentifier(name) + " LOGIN PASSWORD " + quotedLiteral(password)});
}

QString PgServer::logText() const
{
    QFile log(folder() + "/server.log");
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // Empty when there is no log yet.
    return QString::fromUtf8(log.readAll());
}

QProcessEnvironment PgServer::environment() const
{
    // Starts from the cleaned environment, so only these three PG variables direct client programs
    // such as psql to this server.
    QProcessEnvironment env = serverEnvironment();
    env.insert("PGHOST", host());
    env.insert("PGPORT", QString::number(m_port));
    env.insert("PGUSER", adminUser());
    return env;
}

} // namespace kovra

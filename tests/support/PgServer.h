#pragma once
// A throw-away PostgreSQL server for one test: a fresh cluster in a temporary
// folder, listening on a free port of 127.0.0.1 and on a socket inside that
// folder. It stops when the object goes, and, started as a direct child with a
// parent-death signal, when the test process dies in any way (kill -9 too).
//
//   PgServer pg;                                   // fails the test run loudly if it cannot start
//   QCOMPARE(pg.createDatabase("kovra"), QString());
//   db.setHostName(pg.host()); db.setPort(pg.port()); db.setUserName(pg.adminUser());
//
// Make it in the thread that outlives the test (the main thread): the server's
// parent-death signal follows the thread that started it.
// The superuser (adminUser()) logs in without a password; roles made by
// createRole() must give theirs. Under root the cluster belongs to the user
// "postgres" (PostgreSQL refuses to run as root), otherwise to the current user.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace kovra {

class PgServer {
public:
    PgServer();    // starts; qFatal with the reason when it cannot
    ~PgServer();   // stops the server and removes its folder
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString socketDir() const;
    QString dataDir() const;
    QString folder() const { return m_dir.path(); }   // everything of this server lives here
    static QString adminUser() { return QStringLiteral("kovra_admin"); }
    qint64 pid() const { return m_server ? m_server->processId() : 0; }   // the postmaster

    // postgresql://kovra_admin@127.0.0.1:PORT/DBNAME
    QString url(const QString &dbname) const;

    // Empty on success, else the server's error text.
    QString createDatabase(const QString &name) const;
    QString createRole(const QString &name, const QString &password) const;
    // Runs the statements, one after another, as the superuser on dbname.
    QString execute(const QStringList &statements, const QString &dbname = QStringLiteral("postgres")) const;

    QString logText() const;   // the server's own log, for diagnostics

    // The installed server programs (initdb, pg_dump, psql, ...) and the
    // environment that points them at this server (PGHOST, PGPORT, PGUSER).
    static QString binDir();   // qFatal when PostgreSQL is not installed
    static QString binPath(const QString &program);
    QProcessEnvironment environment() const;

private:
    bool startOnce(QString *why);
    bool isReady() const;
    [[noreturn]] void fail(const QString &why);
    void stop();

    QTemporaryDir m_dir;
    int m_port = 0;
    std::unique_ptr<QProcess> m_server;
};

} // namespace kovra

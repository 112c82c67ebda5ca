/*
 * Builds throw-away installations for tests. Each InstallationFolder creates the files in a
 * temporary folder and copies in a service password file made once per process. When tests run on
 * the server, it points the configuration at a fresh database on a shared test PostgreSQL server.
 * It then sets the process home and opens a TdmdMain over it. The query helpers read through that
 * module's account or user database connection.
 */
#include "InstallationFolder.h"

#include "DatabaseCopy.h"
#include "IniFile.h"
#include "Installation.h"
#include "KovraHome.h"
#include "PgServer.h"
#include "ServicePassword.h"

#include <QFile>
#include <QSqlQuery>
#include <QtTest>

namespace kovra {

QString TestServicePassword() { return QStringLiteral("svc-Test#2026"); }

namespace {

// The hash is slow on purpose; made once per process through the real path and
// copied into each folder.
QString servicePasswordFile()
{
    // The function-local statics keep the source folder alive for the whole process and run the
    // hashing lambda only on the first call.
    static QTemporaryDir dir;
    static const QString file = [] {
        const QString error = SetServicePassword(dir.path(), TestServicePassword());
        if (!error.isEmpty())
            qFatal("InstallationFolder: %s", qPrintable(error));
        return ServicePasswordFile(dir.path());
    }();
    return file;
}

// One throw-away server per test process, stopped when the application ends
// (and by its parent-death signal if the process dies first).
PgServer *g_server = nullptr;

PgServer &testServer()
{
    if (!g_server) {
        g_server = new PgServer;
        // The routine runs when the application object is destroyed, and deleting the server stops
        // it.
        qAddPostRoutine([] {
            delete g_server;
            g_server = nullptr;
        });
    }
    return *g_server;
}

} // namespace

bool TestsOnServer() { return qEnvironmentVariable("KOVRA_TEST_ENGINE") == QLatin1String("server"); }

QString NewServerDatabase()
{
    // Names are numbered per process, kovra_test_1, kovra_test_2 and so on, so each call gets a
    // new database.
    static int n = 0;
    const QString name = QStringLiteral("kovra_test_%1").arg(++n);
    PgServer &pg = testServer();
    QString error = pg.createDatabase(name);
    const QString url = pg.url(name);
    // ServerInit only runs when the database was created; whichever error comes first is fatal.
    if (error.isEmpty())
        error = ServerInit(url);
    if (!error.isEmpty())
        qFatal("NewServerDatabase: %s", qPrintable(error));
    return url;
}

InstallationFolder::InstallationFolder(bool openAccountDatabase)
{
    QString error = CreateInstallation(m_dir.path());
    const QString target = ServicePasswordFile(m_dir.path());
    // Each step runs only while no error has occurred, so the first failure is the one reported.
    if (error.isEmpty() && !QFile::copy(servicePasswordFile(), target))
        error = "cannot copy the service password file";
    if (error.isEmpty() && TestsOnServer()) {
        m_databaseUrl = NewServerDatabase();
        IniFile ini(m_dir.path() + QStringLiteral("/") + ConfigFileName());
        if (!ini.writeString(ConfigSection(), QStringLiteral("DATABASEURL"), m_databaseUrl) || !ini.save())
            error = "cannot write DATABASEURL";
    }
    if (!error.isEmpty())
        qFatal("InstallationFolder: %s", qPrintable(error));
    // The home is set only after the folder is complete, and before reopen creates the module.
    SetKovraHome(m_dir.path());
    reopen(openAccountDatabase);
}

InstallationFolder::~InstallationFolder()
{
    // The module goes before the home is cleared; m_dir, declared first, is destroyed last, after
    // the module.
    m_db.reset();
    SetKovraHome(QString());
}

void InstallationFolder::reopen(bool openAccountDatabase)
{
    // The old module is destroyed before the new one is built, so two never exist at once.
    m_db.reset();
    m_db = std::make_unique<TdmdMain>();
    if (openAccountDatabase && !m_db->OpenDatabase())
        qFatal("InstallationFolder: the account database did not open");
}

int InstallationFolder::addAccount(const QString &number, const QString &generationCode)
{
    return m_db->AddDefaultOptions(DefaultAccountValues(number, generationCode));
}

QString InstallationFolder::optionValue(int accountId, const QString &optionNumber)
{
    return m_db->GetOptionValue(accountId, optionNumber);
}

int InstallationFolder::optionRowCount(int accountId)
{
    QSqlQuery q = RunSql(m_db->accountDatabase(), "SELECT count(*) FROM tblKovraOptions WHERE Kovra_ID = ?", {accountId});
    // -1 when the query yields no row.
    return q.next() ? q.value(0).toInt() : -1;
}

QString InstallationFolder::accountField(int accountId, const QString &column)
{
    // The column name is spliced into the SQL text, so it must be a real column of tblKovra.
    QSqlQuery q = RunSql(m_db->accountDatabase(), QString("SELECT %1 FROM tblKovra WHERE Kovra_ID = ?").arg(column),
                         {accountId});
    return q.next() ? q.value(0).toString() : QString();
}

int InstallationFolder::rowCount(const QString &table)
{
    // Only tblUser and tblLog are read from the user database; every other name goes to the
    // account database.
    const bool users = table == "tblUser" || table == "tblLog";
    QSqlQuery q = RunSql(users ? m_db->userDatabase() : m_db->accountDatabase(),
                         QString("SELECT count(*) FROM %1").arg(table));
    return q.next() ? q.value(0).toInt() : -1;
}

} // namespace kovra

/*
 * Sets up a module simulator listening on a loopback port and a private in-memory SQLite database.
 * The database holds one account whose options point the link at that simulator. The link is then
 * wired to the database, and its log events are recorded. Tests call apply to load the stored
 * settings into the link, and read or change option rows through the accessors. Every accessor
 * queries the fixture's own named connection.
 */
#include "ModuleSimFixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace kovra {

ModuleSimFixture::ModuleSimFixture(Generation generation, const QString &key, const QString &installerCode)
    : sim(generation), m_connection(QStringLiteral("simfixture-") + QUuid::createUuid().toString(QUuid::Id128))
{
    // An empty key becomes 32 zero characters, and any other is upper-cased. The same string goes
    // to the simulator, the account row and options 004 and 005.
    const QString k = key.isEmpty() ? QString(32, QLatin1Char('0')) : key.toUpper();
    sim.setKey(k);
    sim.setInstallerCode(installerCode);
    // Port 0 lets the system pick a free port, which sim.port() reads back for option 013.
    if (!sim.listen(QHostAddress::LocalHost, 0))
        qFatal("simulator cannot listen: %s", qPrintable(sim.errorString()));

    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    // The database lives only as long as this connection stays open.
    d.setDatabaseName(QStringLiteral(":memory:"));
    if (!d.open())
        qFatal("cannot open the fixture database");
    QSqlQuery q(d);
    q.exec(QStringLiteral("CREATE TABLE tblKovra (Kovra_ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "KovraAccount TEXT, KovraIP TEXT, KovraKey TEXT, KovraMAC TEXT)"));
    // OptionNumber compares case-insensitively, so lookups by number ignore case.
    q.exec(QStringLiteral("CREATE TABLE tblKovraOptions (KovraOption_ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "Kovra_ID INTEGER, OptionNumber TEXT COLLATE NOCASE, KovraOptionOldValue TEXT, "
                          "KovraOptionValue TEXT, KovraOptionTempValue TEXT)"));
    // As an installation's database has it: the link finds rows by account and number.
    q.exec(QStringLiteral("CREATE INDEX idxKovraOptionsAccount ON tblKovraOptions (Kovra_ID, OptionNumber)"));
    q.prepare(QStringLiteral("INSERT INTO tblKovra (KovraAccount, KovraIP, KovraKey, KovraMAC) VALUES (?, ?, ?, ?)"));
    q.addBindValue(accountNumber());
    q.addBindValue(QStringLiteral("127.0.0.1"));
    q.addBindValue(k);
    q.addBindValue(QStringLiteral("02C0DE000000"));
    q.exec();
    // The new account's Kovra_ID, used by every later query of the fixture.
    m_accountId = q.lastInsertId().toInt();
    // All option inserts run in a single transaction.
    d.transaction();
    QSqlQuery ins(d);
    ins.prepare(QStringLiteral("INSERT INTO tblKovraOptions (Kovra_ID, OptionNumber, KovraOptionOldValue, "
                               "KovraOptionValue, KovraOptionTempValue) VALUES (?, ?, '', ?, '')"));
    // Each catalogue entry of the generation gets a row with its default, except the four options
    // below that tie the account to this fixture.
    for (const CatalogueEntry &e : CatalogueEntries(generation)) {
        QString v = e.OptionDefault;
        // The key is split in halves: for a 32-character key, 004 gets characters 0 to 15 and 005
        // characters 16 to 31.
        if (e.OptionNumber == QLatin1String("004"))
            v = k.left(16);
        else if (e.OptionNumber == QLatin1String("005"))
            v = k.mid(16);
        else if (e.OptionNumber == QLatin1String("006"))
            v = installerCode;
        else if (e.OptionNumber == QLatin1String("013"))
            v = QString::number(sim.port());
        ins.addBindValue(m_accountId);
        ins.addBindValue(e.OptionNumber);
        ins.addBindValue(v);
        ins.exec();
    }
    d.commit();

    link.setAccountDatabase(d);
    // The lambda captures this, so the link must not log after the fixture is gone; the destructor
    // closes the link first.
    link.setLogWriter([this](int code, const QString &subject) { events << qMakePair(code, subject); });
    link.setReadTimeout(400);
    link.setWatchdogTimeout(600);   // the read timer ends a silent wait first, as in service
}

ModuleSimFixture::~ModuleSimFixture()
{
    // The link is closed and detached from the database before the connection itself is closed and
    // removed.
    link.CloseConnection();
    link.setAccountDatabase(QSqlDatabase());
    {
        // The handle lives in its own scope so it is released before removeDatabase, which expects
        // no copy still in use.
        QSqlDatabase d = QSqlDatabase::database(m_connection, false);
        d.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// The false argument returns the named connection without opening it again.
QSqlDatabase ModuleSimFixture::db() const { return QSqlDatabase::database(m_connection, false); }

// Reads one column of the option row for an account and number, or an empty string when the query
// fails or no row matches. The column name is spliced into the SQL.
static QString column(const QSqlDatabase &d, int id, const QString &number, const char *col)
{
    QSqlQuery q(d);
    q.prepare(QStringLiteral("SELECT %1 FROM tblKovraOptions WHERE Kovra_ID = ? AND OptionNumber = ?")
                  .arg(QLatin1String(col)));
    q.addBindValue(id);
    q.addBindValue(number);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

QString ModuleSimFixture::optionValue(const QString &number) const
{
    return column(db(), m_accountId, number, "KovraOptionValue");
}

QString ModuleSimFixture::tempValue(const QString &number) const
{
    return column(db(), m_accountId, number, "KovraOptionTempValue");
}

void ModuleSimFixture::setOptionValue(const QString &number, const QString &value)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("UPDATE tblKovraOptions SET KovraOptionValue = ? WHERE Kovra_ID = ? AND OptionNumber = ?"));
    q.addBindValue(value);
    q.addBindValue(m_accountId);
    q.addBindValue(number);
    // A number with no row changes nothing and reports nothing.
    q.exec();
}

QString ModuleSimFixture::accountKey() const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT KovraKey FROM tblKovra WHERE Kovra_ID = ?"));
    q.addBindValue(m_accountId);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

LinkSettings ModuleSimFixture::apply()
{
    // Reads the settings from the fixture database and pushes them into the link; the returned
    // copy lets a test check what was applied.
    const LinkSettings s = LoadLinkSettings(db(), m_accountId);
    ApplyLinkSettings(link, s, m_accountId);
    return s;
}

QList<int> ModuleSimFixture::eventCodes() const
{
    // Only the codes of the recorded events, in the order they were logged.
    QList<int> out;
    for (const auto &e : events)
        out << e.first;
    return out;
}

} // namespace kovra

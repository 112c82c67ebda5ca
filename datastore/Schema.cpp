/*
 * Describes the account and user database layouts as table and column specs, and builds indexes,
 * column lists, the canonical column-name lookup, schema creation and the schema check from them.
 * Every statement goes through RunSql, which passes the SQL through the connection's engine
 * adaptation and turns any failure into DatabaseError. OpenExclusive opens an SQLite file locked
 * to this process in write-ahead mode. Transaction nests per connection: the outermost level
 * begins the engine's transaction and inner levels are savepoints. Each Transaction must end in
 * commit(); otherwise its destructor rolls it back.
 */
#include "Schema.h"

#include "Engine.h"

#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <atomic>

namespace kovra {

QList<TableSpec> SchemaTableSpecs(DatabaseKind kind)
{
    using C = ColumnSpec;
    // A text column takes a width and an optional case-insensitive flag, which defaults to off;
    // key and integer columns carry width 0.
    auto text = [](const char *name, int width, bool noCase = false) {
        return C{QLatin1String(name), C::Text, width, noCase};
    };
    auto key = [](const char *name) { return C{QLatin1String(name), C::Key, 0, false}; };
    auto integer = [](const char *name) { return C{QLatin1String(name), C::Integer, 0, false}; };
    // OptionDescription is 80 wide: option 041's description has 76 characters.
    const QList<C> catalogue = {text("OptionNumber", 3, true), text("OptionName", 30), text("OptionPanelType", 2),
                                text("OptionTypeValidation", 2), text("OptionDefault", 64),
                                text("OptionEffect", 20), text("OptionDescription", 80)};
    // Only the User kind gets the user tables; every other kind falls through to the account
    // layout.
    if (kind == DatabaseKind::User) {
        return {
            {QStringLiteral("tblUser"),
             {key("User_ID"), text("UserLoginName", 30, true), text("UserFirstName", 35), text("UserLastName", 50),
              text("UserPassword", 64, true), text("UserExpireDate", 0), integer("UserNew"), integer("UserType"),
              text("UserTypeAuth", 64)}},
            {QStringLiteral("tblLog"),
             {key("Event_ID"), text("EventTime", 0), text("User", 30), text("Event", 200),
              text("EventDescription", 255)}},
        };
    }
    // tblOptions and tblTemplate share one column list, so a change to the catalogue columns
    // reaches both tables.
    return {
        {QStringLiteral("tblKovra"),
         {key("Kovra_ID"), text("KovraAccount", 10, true), text("KovraIP", 15), text("KovraKey", 32),
          text("KovraMAC", 12), text("Receiver1", 15, true), text("Receiver2", 15, true), text("Receiver3", 15, true),
          text("Receiver1Gateway", 50), text("Receiver2Gateway", 50), text("Receiver3Gateway", 50),
          text("Receiver1Port", 50), text("Receiver2Port", 50), text("Receiver3Port", 50)}},
        {QStringLiteral("tblKovraOptions"),
         {key("KovraOption_ID"), integer("Kovra_ID"), text("OptionNumber", 3, true), text("KovraOptionOldValue", 64),
          text("KovraOptionValue", 64), text("KovraOptionTempValue", 64)}},
        {QStringLiteral("tblReceiver"),
         {key("Receiver_ID"), text("ReceiverIP", 15, true), text("ReceiverName", 50), integer("ReceiverType"),
          text("ReceiverDescription", 120), text("ReceiverPassword", 4), integer("ReceiverPort")}},
        {QStringLiteral("tblOptions"), catalogue},
        {QStringLiteral("tblTemplate"), catalogue},
    };
}

QStringList SchemaIndexes(DatabaseKind kind)
{
    // The user database gets no extra indexes.
    if (kind == DatabaseKind::User)
        return {};
    return {QStringLiteral("CREATE INDEX idxKovraOptionsAccount ON tblKovraOptions (Kovra_ID, OptionNumber)"),
            // The accounts page sorts by these (ties by the key).
            QStringLiteral("CREATE INDEX idxKovraAccount ON tblKovra (KovraAccount, Kovra_ID)"),
            QStringLiteral("CREATE INDEX idxKovraIP ON tblKovra (KovraIP, Kovra_ID)"),
            QStringLiteral("CREATE INDEX idxKovraKey ON tblKovra (KovraKey, Kovra_ID)")};
}

// Columns come back in declaration order; a table not in the layout gives an empty list.
QStringList SchemaColumns(DatabaseKind kind, const QString &table)
{
    QStringList out;
    for (const TableSpec &t : SchemaTableSpecs(kind))
        if (t.name == table)
            for (const ColumnSpec &c : t.columns)
                out << c.name;
    return out;
}

QString CanonicalColumnName(const QString &name)
{
    // The map is built once from both layouts, keyed by lower case. A name such as OptionNumber
    // that appears in several tables maps to the same spelling, so a later insert overwriting an
    // earlier one changes nothing.
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> h;
        for (DatabaseKind kind : {DatabaseKind::Account, DatabaseKind::User})
            for (const TableSpec &t : SchemaTableSpecs(kind))
                for (const ColumnSpec &c : t.columns)
                    h.insert(c.name.toLower(), c.name);
        // The calculated columns of the lists.
        for (const char *name : {"UserTypeName", "ReceiverTypeName"})
            h.insert(QString::fromLatin1(name).toLower(), QString::fromLatin1(name));
        return h;
    }();
    // Example: "kovraaccount" gives "KovraAccount", while a name not in the map comes back
    // unchanged.
    return names.value(name.toLower(), name);
}

// The statements always come from the file engine, whatever the connection is; CreateSchema
// instead asks the connection's own engine.
QStringList SchemaStatements(DatabaseKind kind) { return FileEngine().schemaStatements(kind); }

QStringList SchemaTables(DatabaseKind kind)
{
    QStringList out;
    for (const TableSpec &t : SchemaTableSpecs(kind))
        out << t.name;
    return out;
}

void CreateSchema(QSqlDatabase db, DatabaseKind kind)
{
    // All statements run in one transaction: if any RunSql throws, commit is never reached and the
    // Transaction destructor rolls back the tables already created.
    Transaction t(db);
    for (const QString &sql : EngineOf(db).schemaStatements(kind))
        RunSql(db, sql);
    t.commit();
}

bool HasSchema(QSqlDatabase db, DatabaseKind kind)
{
    for (const QString &name : SchemaTables(kind)) {
        QSqlQuery q(db);
        // A real read, so a damaged file or a missing table both count as "cannot open".
        if (!q.exec(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(name)))
            return false;
    }
    return true;
}

QString UserTypeName(int userType)
{
    // These numbers and names must match UserTypeNameSql; an unknown type gives an empty string,
    // like the SQL's ELSE ''.
    switch (userType) {
    case 1: return QStringLiteral("Supervisor");
    case 2: return QStringLiteral("Administrator");
    case 3: return QStringLiteral("User");
    default: return QString();
    }
}

QString ReceiverTypeName(int receiverType)
{
    switch (receiverType) {
    case 1: return QStringLiteral("Brenta");
    case 2: return QStringLiteral("KV5 Server V1");
    default: return QString();
    }
}

QString UserTypeNameSql(const QString &column)
{
    // The CASE must give the same names as UserTypeName, so that a list computed in SQL and a
    // value computed in code agree.
    return QStringLiteral("CASE %1 WHEN 1 THEN 'Supervisor' WHEN 2 THEN 'Administrator' "
                          "WHEN 3 THEN 'User' ELSE '' END AS UserTypeName")
        .arg(column);
}

QString ReceiverTypeNameSql(const QString &column)
{
    return QStringLiteral("CASE %1 WHEN 1 THEN 'Brenta' WHEN 2 THEN 'KV5 Server V1' ELSE '' END AS ReceiverTypeName")
        .arg(column);
}

QString UserListSelect()
{
    // Rows with UserType 1 (Supervisor) are left out of the list.
    return QStringLiteral("SELECT User_ID, UserLoginName, UserFirstName, UserLastName, UserPassword, UserExpireDate, "
                          "UserNew, UserType, UserTypeAuth, %1 FROM tblUser WHERE UserType<>1 ORDER BY User_ID")
        .arg(UserTypeNameSql());
}

QString ReceiverListSelect()
{
    return QStringLiteral("SELECT Receiver_ID, ReceiverIP, ReceiverName, ReceiverType, ReceiverDescription, "
                          "ReceiverPassword, ReceiverPort, %1 FROM tblReceiver ORDER BY Receiver_ID")
        .arg(ReceiverTypeNameSql());
}

void OpenExclusive(QSqlDatabase &db, const QString &path)
{
    // Any earlier connection is closed first, so a failed open leaves the handle closed.
    if (db.isOpen())
        db.close();
    // The existence check comes before open because SQLite would otherwise create an empty file at
    // the path.
    if (!QFileInfo(path).isFile())
        throw DatabaseError(QStringLiteral("Database file %1 does not exist.").arg(path));
    db.setDatabaseName(path);
    // Fail at once when another process holds the file rather than waiting for it.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    if (!db.open())
        throw DatabaseError(db.lastError().text());
    QSqlQuery q(db);
    // Write-ahead log without shared memory (exclusive mode): each commit is
    // atomic and needs one short log append instead of flushing the file; a
    // power cut may lose the last commits but never leaves half of one.
    // Closing folds the log back, so a closed .kdb is complete on its own.
    const char *steps[] = {"PRAGMA locking_mode=EXCLUSIVE", "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                           "BEGIN EXCLUSIVE", "SELECT count(*) FROM sqlite_master", "COMMIT"};
    // The order matters: the exclusive locking mode comes before WAL so that WAL runs without
    // shared memory, and BEGIN EXCLUSIVE with a read takes the lock now, so a held file fails here
    // rather than at the first write.
    for (const char *sql : steps) {
        if (!q.exec(QLatin1String(sql))) {
            const QString err = q.lastError().text();
            q.finish();
            // After a failure, any open transaction is ended and the connection closed before
            // throwing; an empty driver message is replaced by a general one.
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
            throw DatabaseError(err.isEmpty() ? QStringLiteral("The database could not be opened.") : err);
        }
        q.finish();
    }
}

QSqlQuery RunSql(QSqlDatabase db, const QString &sql, const QVariantList &values, bool forwardOnly)
{
    QSqlQuery q(db);
    q.setForwardOnly(forwardOnly);
    // With no values the SQL runs unprepared; otherwise each value binds to the placeholder at its
    // position, in order. The returned query is still active on its result.
    if (values.isEmpty()) {
        // Run as it stands: a server prepares only queries, not definitions.
        if (!q.exec(EngineOf(db).adapt(sql)))
            throw DatabaseError(q.lastError().text());
        return q;
    }
    if (!q.prepare(EngineOf(db).adapt(sql)))
        throw DatabaseError(q.lastError().text());
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec())
        throw DatabaseError(q.lastError().text());
    return q;
}

int InsertRow(QSqlDatabase db, const QString &sql, const QVariantList &values, const QString &idColumn)
{
    return EngineOf(db).insertRow(db, sql, values, idColumn);
}

namespace {
// The counter is shared across connections, so every Transaction gets a distinct savepoint name.
std::atomic<int> g_savepoint{0};

// Open transaction levels per connection: the outermost begins the engine's
// transaction, the inner ones are savepoints.
QHash<QString, int> &depths()
{
    static QHash<QString, int> d;
    return d;
}

// With raise false, errors are ignored; the destructor relies on this, because it must not throw.
void runAll(QSqlDatabase db, const QString &statements, bool raise)
{
    for (const QString &sql : statements.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QSqlQuery q(db);
        if (!q.exec(sql) && raise)
            throw DatabaseError(q.lastError().text());
    }
}
} // namespace

// The statements come back as a list that this class uses as begin, commit and rollback, in that
// order. The depth is raised only after the begin succeeds, so a refused begin leaves the count as
// it was.
Transaction::Transaction(QSqlDatabase db) : m_db(db)
{
    m_name = QStringLiteral("kovra_sp%1").arg(++g_savepoint);
    int &depth = depths()[m_db.connectionName()];
    m_statements = EngineOf(m_db).transactionStatements(m_name, depth == 0);
    runAll(m_db, m_statements.at(0), true);
    ++depth;
}

// A transaction not committed is rolled back on scope exit, and its level is given back.
Transaction::~Transaction()
{
    if (m_done)
        return;
    --depths()[m_db.connectionName()];
    runAll(m_db, m_statements.at(2), false);
}

void Transaction::commit()
{
    // If the commit statements throw, m_done stays false, so the destructor still rolls back and
    // lowers the depth.
    runAll(m_db, m_statements.at(1), true);
    --depths()[m_db.connectionName()];
    m_done = true;
}

} // namespace kovra

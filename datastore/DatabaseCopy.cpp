/*
 * Copies a site's data table by table from one place to another, where a place is an installation
 * folder with two database files or a server database named by a postgres URL. Place opens and
 * checks one side, holding one Connection per file, or a single Connection for both kinds on a
 * server. copyTable streams each table in key windows and writes it in batched inserts.
 * CopyDatabase refuses a target whose tables hold rows, wraps each target database in one
 * transaction and commits only after every table's read and written counts match. ServerInit sets
 * up the schema in an empty server database.
 */
#include "DatabaseCopy.h"

#include "Engine.h"
#include "Schema.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <atomic>
#include <memory>

namespace kovra {

namespace {

// Numbers the connection names, so connections made at the same time, on any thread, never share a
// name.
std::atomic<int> g_connection{0};

// The tables a site's data lives in, in an order that keeps references whole.
struct CopyTable {
    DatabaseKind kind;
    const char *name;
    const char *key;
};
const CopyTable kTables[] = {
    {DatabaseKind::Account, "tblKovra", "Kovra_ID"},
    {DatabaseKind::Account, "tblKovraOptions", "KovraOption_ID"},
    {DatabaseKind::Account, "tblReceiver", "Receiver_ID"},
    {DatabaseKind::User, "tblUser", "User_ID"},
    {DatabaseKind::User, "tblLog", "Event_ID"},
};

// Rows per statement: few round trips, far below every engine's bound on values.
constexpr int kBatchRows = 1000;

// Columns come from the schema, not the database, so both sides get the same list in the same
// order. "User" is quoted because USER is reserved in SQL. An unknown table gives an empty list.
QStringList columnsOf(DatabaseKind kind, const QString &table)
{
    for (const TableSpec &t : SchemaTableSpecs(kind))
        if (t.name == table) {
            QStringList out;
            for (const ColumnSpec &c : t.columns)
                out << (c.name == QLatin1String("User") ? QStringLiteral("\"User\"") : c.name);
            return out;
        }
    return {};
}

// An open connection that goes away with the object.
class Connection {
public:
    Connection() : m_name(QStringLiteral("kovra_copy_%1").arg(++g_connection)) {}
    ~Connection()
    {
        if (m_db.isValid())
            m_db.close();
        // The handle is dropped before removeDatabase, which expects no QSqlDatabase of that name
        // to be left in use.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    void openFile(const QString &path)
    {
        m_db = QSqlDatabase::addDatabase(FileEngine().driver(), m_name);
        OpenExclusive(m_db, path);
    }
    void openServer(const QString &url)
    {
        m_db = QSqlDatabase::addDatabase(ServerEngine().driver(), m_name);
        OpenServer(m_db, url, QStringLiteral("copy-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    }
    QSqlDatabase db() const { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// One side of a copy: a folder's two files, or one server database for both kinds.
class Place {
public:
    QString open(const QString &place)
    {
        if (IsServerLocation(place)) {
            const QString problem = ServerUrlProblem(place);
            if (!problem.isEmpty())
                return problem;
            m_account = std::make_unique<Connection>();
            m_account->openServer(place);
            m_shown = ServerUrlDisplay(place);
            for (DatabaseKind kind : {DatabaseKind::Account, DatabaseKind::User})
                if (!hasStoredTables(kind))
                    return QStringLiteral("The database %1 holds no Kovra Console tables; set it up with "
                                          "kovra-cli db server-init first.")
                        .arg(m_shown);
            return QString();
        }
        const QDir dir(place);
        m_shown = QDir::toNativeSeparators(dir.absolutePath());
        const QString accounts = dir.filePath(QStringLiteral("DB/dbKovraConsole.kdb"));
        const QString users = dir.filePath(QStringLiteral("udb.kdb"));
        // Both files are checked before any connection opens them.
        if (!QFileInfo(accounts).isFile() || !QFileInfo(users).isFile())
            return QStringLiteral("%1 is not an installation folder (it needs udb.kdb and DB/dbKovraConsole.kdb); "
                                  "create one with kovra-cli init.")
                .arg(m_shown);
        m_account = std::make_unique<Connection>();
        m_account->openFile(accounts);
        m_users = std::make_unique<Connection>();
        m_users->openFile(users);
        if (!HasSchema(m_account->db(), DatabaseKind::Account) || !HasSchema(m_users->db(), DatabaseKind::User))
            return QStringLiteral("%1 holds no Kovra Console database.").arg(m_shown);
        return QString();
    }
    QSqlDatabase db(DatabaseKind kind) const
    {
        // A folder gives the user kind its own connection. A server place has no m_users, so it
        // answers both kinds with the account connection.
        return kind == DatabaseKind::User && m_users ? m_users->db() : m_account->db();
    }
    QString shown() const { return m_shown; }

private:
    bool hasStoredTables(DatabaseKind kind) const
    {
        // Stored names are compared in lower case. tblOptions and tblTemplate are not required.
        const QStringList stored = EngineOf(m_account->db()).storedTables(m_account->db());
        for (const TableSpec &t : SchemaTableSpecs(kind))
            if (t.name != QLatin1String("tblOptions") && t.name != QLatin1String("tblTemplate") &&
                !stored.contains(t.name.toLower()))
                return false;
        return true;
    }

    std::unique_ptr<Connection> m_account;
    std::unique_ptr<Connection> m_users;
    QString m_shown;
};

qint64 rowCount(QSqlDatabase db, const QString &table)
{
    // An empty result counts as 0 rows.
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT count(*) FROM %1").arg(table));
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Copies one table in key order, a window of rows at a time, so neither side
// holds the whole table in memory.
void copyTable(const CopyTable &t, QSqlDatabase from, QSqlDatabase to, CopiedTable *count)
{
    const QString table = QLatin1String(t.name);
    const QString key = QLatin1String(t.key);
    const QStringList columns = columnsOf(t.kind, table);
    // Keyset paging: each window takes up to 25000 rows (kBatchRows × 25) whose keys lie above the
    // last one seen, so no window repeats a row.
    const QString select = QStringLiteral("SELECT %1 FROM %2 WHERE %3 > ? ORDER BY %3 LIMIT %4")
                               .arg(columns.join(QStringLiteral(", ")), table, key)
                               .arg(kBatchRows * 25);
    // One placeholder group per row: three columns give "(?,?,?)", and insertSql(2) repeats it as
    // "(?,?,?),(?,?,?)".
    const QString row = QLatin1Char('(') + QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(',')) +
                        QLatin1Char(')');
    auto insertSql = [&](int rows) {
        return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
            .arg(table, columns.join(QStringLiteral(", ")), QStringList(rows, row).join(QLatin1Char(',')));
    };
    // The full batch is prepared once: the server plans it once, not per batch.
    QSqlQuery fullBatch(to);
    if (!fullBatch.prepare(EngineOf(to).adapt(insertSql(kBatchRows))))
        throw DatabaseError(fullBatch.lastError().text());
    qint64 last = -1;
    QVariantList pending;
    int pendingRows = 0;
    // Only a batch of exactly kBatchRows rows uses the prepared statement; a shorter last batch
    // builds a statement of its own size. written counts what the target reports, and CopyDatabase
    // checks it against read.
    auto flush = [&](int rows) {
        if (rows == kBatchRows) {
            for (int i = 0; i < pending.size(); ++i)
                fullBatch.bindValue(i, pending.at(i));
            if (!fullBatch.exec())
                throw DatabaseError(fullBatch.lastError().text());
            count->written += fullBatch.numRowsAffected();
        } else if (rows > 0) {
            count->written += RunSql(to, insertSql(rows), pending).numRowsAffected();
        }
        pending.clear();
        pendingRows = 0;
    };
    for (;;) {
        QSqlQuery q = RunSql(from, select, {last});
        int got = 0;
        while (q.next()) {
            ++got;
            ++count->read;
            // Values are appended row by row and column by column, matching the order of the
            // placeholders.
            for (int i = 0; i < columns.size(); ++i)
                pending << q.value(i);
            // Column 0 is read as the row's key, so the next window starts after the last row
            // seen.
            last = q.value(0).toLongLong();
            if (++pendingRows == kBatchRows)
                flush(kBatchRows);
        }
        // Only an empty window ends the loop, so a short window still costs one more query. For
        // example, with 2500 rows the first window reads all of them and writes two full batches.
        // The second window finds none, and flush(500) writes the rest.
        if (got == 0)
            break;
    }
    flush(pendingRows);
    EngineOf(to).keysTaken(to, table, key);
}

} // namespace

bool IsServerLocation(const QString &place)
{
    // The prefix test ignores case, so "PostgreSQL:…" and "postgres:…" both count as server
    // places; anything else is taken as a folder.
    return place.startsWith(QLatin1String("postgresql:"), Qt::CaseInsensitive) ||
           place.startsWith(QLatin1String("postgres:"), Qt::CaseInsensitive);
}

QString ServerInit(const QString &url)
{
    const QString problem = ServerUrlProblem(url);
    if (!problem.isEmpty())
        return problem;
    try {
        Connection c;
        c.openServer(url);
        QSqlDatabase db = c.db();
        const QStringList stored = ServerEngine().storedTables(db);
        // Only an empty database is set up; the message names up to five of the tables found.
        if (!stored.isEmpty())
            return QStringLiteral("The database %1 already holds tables (%2); db server-init sets up only an "
                                  "empty database.")
                .arg(ServerUrlDisplay(url), stored.mid(0, 5).join(QStringLiteral(", ")));
        // The schema statements of both kinds run in one transaction, committed after the last
        // one.
        Transaction t(db);
        for (DatabaseKind kind : {DatabaseKind::Account, DatabaseKind::User})
            for (const QString &sql : ServerEngine().schemaStatements(kind))
                RunSql(db, sql);
        t.commit();
    } catch (const DatabaseError &e) {
        // A database failure comes back as its text; an empty string means success.
        return e.text();
    }
    return QString();
}

QString CopyDatabase(const QString &fromPlace, const QString &toPlace, QList<CopiedTable> *counts)
{
    // counts is emptied first; afterwards it holds every table copied so far, even when the copy
    // fails.
    counts->clear();
    try {
        Place from;
        Place to;
        QString problem = from.open(fromPlace);
        // The target is opened only when the source opened without a problem.
        if (problem.isEmpty())
            problem = to.open(toPlace);
        if (!problem.isEmpty())
            return problem;
        // A row in any target table stops the copy before a transaction begins.
        for (const CopyTable &t : kTables) {
            const qint64 n = rowCount(to.db(t.kind), QLatin1String(t.name));
            if (n > 0)
                return QStringLiteral("%1 is not empty (%2 holds %3 rows); db copy writes only into an empty "
                                      "database. Nothing was copied.")
                    .arg(to.shown(), QLatin1String(t.name))
                    .arg(n);
        }
        // One transaction per target database: all of it lands, or nothing.
        Transaction accounts(to.db(DatabaseKind::Account));
        std::unique_ptr<Transaction> users;
        // A server target answers both kinds with one connection, so one transaction covers it; a
        // folder's two files need two transactions.
        if (to.db(DatabaseKind::User).connectionName() != to.db(DatabaseKind::Account).connectionName())
            users = std::make_unique<Transaction>(to.db(DatabaseKind::User));
        for (const CopyTable &t : kTables) {
            CopiedTable c;
            c.table = QLatin1String(t.name);
            copyTable(t, from.db(t.kind), to.db(t.kind), &c);
            counts->append(c);
            // This return leaves before the commits below.
            if (c.read != c.written)
                return QStringLiteral("%1: %2 rows read but %3 written; nothing was copied.")
                    .arg(c.table)
                    .arg(c.read)
                    .arg(c.written);
        }
        if (users)
            users->commit();
        accounts.commit();
    } catch (const DatabaseError &e) {
        return e.text() + QStringLiteral(" Nothing was copied.");
    }
    return QString();
}

} // namespace kovra

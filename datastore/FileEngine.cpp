// The embedded engine: SQLite files opened exclusively by one console.
#include "Engine.h"

#include <QSqlError>
#include <QSqlQuery>

namespace kovra {

namespace {

// Builds the column definition for one spec. A Key becomes an autoincrementing integer primary key
// and an Integer a plain INTEGER. A Text with width 0 is an unbounded TEXT with no collation.
// Otherwise, for name Email, width 50 and noCase, the result is "Email TEXT COLLATE NOCASE
// CHECK(Email IS NULL OR length(Email) <= 50)".
QString columnSql(const ColumnSpec &c)
{
    switch (c.kind) {
    case ColumnSpec::Key: return c.name + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    case ColumnSpec::Integer: return c.name + QStringLiteral(" INTEGER");
    // Text leaves the switch so the width and collation handling below applies to it.
    case ColumnSpec::Text: break;
    }
    const QString &name = c.name;
    if (c.width == 0)
        return name + QStringLiteral(" TEXT");
    // The CHECK makes the engine refuse longer texts, never cut them.
    return QStringLiteral("%1 TEXT%2 CHECK(%1 IS NULL OR length(%1) <= %3)")
        .arg(name, c.noCase ? QStringLiteral(" COLLATE NOCASE") : QString())
        .arg(c.width);
}

// The engine for a file that only one console opens. Claims, releases, row stamps, change checks
// and listening therefore do nothing and report no conflict.
class SqliteEngine final : public Engine {
public:
    QString driver() const override { return QStringLiteral("QSQLITE"); }
    bool shared() const override { return false; }
    // Statements pass through unchanged and names are quoted with double quotes.
    QString adapt(const QString &sql) const override { return sql; }
    QString quoteName(const QString &name) const override { return QLatin1Char('"') + name + QLatin1Char('"'); }

    // Emits one CREATE TABLE per table spec first, then the index statements, so each index is
    // created after its table.
    QStringList schemaStatements(DatabaseKind kind) const override
    {
        QStringList out;
        for (const TableSpec &t : SchemaTableSpecs(kind)) {
            QStringList cols;
            for (const ColumnSpec &c : t.columns)
                cols << columnSql(c);
            out << QStringLiteral("CREATE TABLE %1 (\n  %2\n)").arg(t.name, cols.join(QStringLiteral(",\n  ")));
        }
        out << SchemaIndexes(kind);
        return out;
    }

    // Lists user tables by name, leaving out SQLite's own "sqlite…" tables. A failing query yields
    // an empty list.
    QStringList storedTables(QSqlDatabase db) const override
    {
        QStringList out;
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                  "AND name NOT LIKE 'sqlite%' ORDER BY name")))
            while (q.next())
                out << q.value(0).toString();
        return out;
    }

    QList<ColumnInfo> columns(QSqlDatabase db, const QString &table) const override
    {
        QList<ColumnInfo> out;
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)))
            while (q.next())
                out << ColumnInfo{q.value(1).toString(), q.value(2).toString(), q.value(5).toInt() > 0};
        return out;
    }

    void prepareSession(QSqlDatabase, DatabaseKind) const override {}

    // Returns begin, commit and rollback in that order. The rollback also releases the savepoint,
    // because ROLLBACK TO leaves it on the stack.
    QStringList transactionStatements(const QString &savepoint, bool) const override
    {
        // Savepoints at every level: the outermost one begins the transaction.
        return {QStringLiteral("SAVEPOINT ") + savepoint, QStringLiteral("RELEASE ") + savepoint,
                QStringLiteral("ROLLBACK TO %1;RELEASE %1").arg(savepoint)};
    }

    // The new key comes from lastInsertId. An invalid id converts to 0.
    int insertRow(QSqlDatabase db, const QString &sql, const QVariantList &values, const QString &) const override
    {
        return RunSql(db, sql, values).lastInsertId().toInt();
    }

    // AUTOINCREMENT already counts on from the largest key inserted.
    void keysTaken(QSqlDatabase, const QString &, const QString &) const override {}
    bool logsWorkstation() const override { return false; }
    // SQLite orders NULL before any other value in ascending sorts.
    bool nullsSortFirst() const override { return true; }
    // Rewrites each index statement to IF NOT EXISTS, so indexes already present are skipped and
    // only missing ones are added.
    void addMissingIndexes(QSqlDatabase db, DatabaseKind kind) const override
    {
        for (QString sql : SchemaIndexes(kind)) {
            sql.replace(QLatin1String("CREATE INDEX "), QLatin1String("CREATE INDEX IF NOT EXISTS "));
            QSqlQuery q(db);
            q.exec(sql);   // a read-only file lists without them, only slower
        }
    }
    void identify(QSqlDatabase, const QString &, const QString &) const override {}
    // The exclusive opening already keeps every other console out.
    bool claim(QSqlDatabase, ClaimKind, int, ChangeMark *) const override { return true; }
    void release(QSqlDatabase, ClaimKind, int) const override {}
    // No other console can change rows, so every row has stamp 0 and nothing counts as changed.
    qint64 rowStamp(QSqlDatabase, const QString &, const QString &, int) const override { return 0; }
    bool changedSince(QSqlDatabase, const QString &, const QString &, int, qint64, ChangeMark *) const override
    {
        return false;
    }
    void listen(QSqlDatabase, const QList<ChangeTopic> &) const override {}
};

} // namespace

// One function-local instance, built on the first call and shared by every caller.
const Engine &FileEngine()
{
    static const SqliteEngine engine;
    return engine;
}

} // namespace kovra

#include "PagedListModel.h"

#include "Engine.h"
#include "Schema.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace kovra {

QString ListSpec::orderBy() const
{
    // Ties go by the key in the same direction, so one index on (field, key)
    // serves both directions.
    const QString dir = descending ? QStringLiteral(" DESC") : QString();
    if (orderField.isEmpty())
        return key + dir;
    return orderField + dir + QStringLiteral(", ") + key + dir;
}

QString ListSpec::selectSql() const
{
    QString sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + table;
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return sql + QStringLiteral(" ORDER BY ") + orderBy();
}

PagedListModel::PagedListModel(QObject *parent) : QAbstractTableModel(parent) {}

QSqlQuery PagedListModel::run(const QString &sql, const QVariantList &values) const
{
    return RunSql(m_db, sql, values, true);
}

qint64 PagedListModel::countOf(const QString &sql, const QVariantList &values) const
{
    QSqlQuery q = run(sql, values);
    const qint64 n = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return n;
}

QString PagedListModel::whereAnd(const QString &condition) const
{
    QString w = condition;
    if (!m_spec.where.isEmpty())
        w = QStringLiteral("(") + m_spec.where + QLatin1Char(')') +
            (condition.isEmpty() ? QString() : QStringLiteral(" AND ") + condition);
    return QStringLiteral(" FROM ") + m_spec.table + (w.isEmpty() ? QString() : QStringLiteral(" WHERE ") + w);
}

QString PagedListModel::order(bool reversed) const
{
    ListSpec s = m_spec;
    s.descending = m_spec.descending != reversed;
    return s.orderBy();
}

namespace {
// Every row read carries its key and its order value after the columns shown,
// so a later read can go on from it by the index.
constexpr int kExtraColumns = 2;

QString rowColumns(const ListSpec &spec)
{
    const QString orderValue = spec.orderField.isEmpty() ? spec.key : spec.orderField;
    return spec.columns + QStringLiteral(", ") + spec.key + QStringLiteral(" AS kovra_row_key, ") + orderValue +
           QStringLiteral(" AS kovra_row_order");
}
} // namespace

void PagedListModel::reset(const ListSpec &spec)
{
    m_spec = spec;
    m_cache.clear();
    m_reads = 0;
}

void PagedListModel::setList(const QSqlDatabase &db, const ListSpec &spec)
{
    beginResetModel();
    m_db = db;
    reset(spec);
    m_rows = 0;
    m_fields.clear();
    if (m_db.isOpen()) {
        try {
            m_rows = int(countOf(QStringLiteral("SELECT COUNT(*)") + whereAnd(QString()), {}));
            readWindow(0);
        } catch (const DatabaseError &) {
            m_rows = 0;
            m_cache.clear();
            endResetModel();
            throw;
        }
    }
    endResetModel();
}

void PagedListModel::setOrder(const ListSpec &spec)
{
    beginResetModel();
    reset(spec);
    if (m_db.isOpen() && !m_fields.isEmpty()) {
        try {
            readWindow(0);
        } catch (const DatabaseError &) {
            // Shown empty; the next load says what went wrong.
        }
    }
    endResetModel();
}

void PagedListModel::clear()
{
    beginResetModel();
    m_db = QSqlDatabase();
    m_rows = 0;
    m_fields.clear();
    m_cache.clear();
    endResetModel();
}

QVector<QVariant> PagedListModel::rowValues(const QSqlQuery &q) const
{
    const int n = int(m_fields.size()) + kExtraColumns;
    QVector<QVariant> row(n);
    for (int c = 0; c < n; ++c)
        row[c] = q.value(c);
    return row;
}

void PagedListModel::keep(int row, QVector<QVariant> &&values) const
{
    if (row < 0 || row >= m_rows)
        return;
    m_cache.insert(row, std::move(values));
}

void PagedListModel::readWindow(int first) const
{
    // The rows skipped are counted in the order's index alone; only the
    // window's own rows are read from the table (a server would otherwise
    // read every skipped one).
    const QString sql = QStringLiteral("SELECT ") + rowColumns(m_spec) + QStringLiteral(" FROM ") + m_spec.table +
                        QStringLiteral(" JOIN (SELECT ") + m_spec.key + QStringLiteral(" AS kovra_page_key") +
                        whereAnd(QString()) + QStringLiteral(" ORDER BY ") + order(false) +
                        QStringLiteral(" LIMIT ? OFFSET ?) kovra_page ON ") + m_spec.key +
                        QStringLiteral(" = kovra_page_key ORDER BY ") + order(false);
    QSqlQuery q = run(sql, {kWindowRows, first});
    if (m_fields.isEmpty()) {
        const QSqlRecord record = q.record();
        auto *self = const_cast<PagedListModel *>(this);
        for (int c = 0; c < record.count() - kExtraColumns; ++c)
            // Field names as the schema spells them, whatever case the engine reports.
            self->m_fields << CanonicalColumnName(record.fieldName(c));
    }
    if (m_cache.size() > kRowsKept)
        m_cache.clear();
    ++m_reads;
    for (int row = first; q.next(); ++row)
        keep(row, rowValues(q));
    q.finish();
}

bool PagedListModel::readBeside(int anchor, bool forward) const
{
    const QVector<QVariant> &a = m_cache[anchor];
    const qint64 key = a.at(m_fields.size()).toLongLong();
    const QVariant value = a.at(m_fields.size() + 1);
    // Later in the list's order is "greater" ascending and "smaller" descending.
    const QString beyond = (forward != m_spec.descending) ? QStringLiteral(" > ") : QStringLiteral(" < ");
    QString condition;
    QVariantList values;
    if (m_spec.orderField.isEmpty()) {
        condition = m_spec.key + beyond + QLatin1Char('?');
        values = {key};
    } else if (value.isNull()) {
        // Within the NULLs, which stand together at one end; past them the
        // window read takes over.
        condition = m_spec.orderField + QStringLiteral(" IS NULL AND ") + m_spec.key + beyond + QLatin1Char('?');
        values = {key};
    } else {
        condition = QStringLiteral("(") + m_spec.orderField + QStringLiteral(", ") + m_spec.key + QLatin1Char(')') +
                    beyond + QStringLiteral("(?, ?)");
        values = {value, key};
    }
    values << kWindowRows;
    QSqlQuery q = run(QStringLiteral("SELECT ") + rowColumns(m_spec) + whereAnd(condition) +
                          QStringLiteral(" ORDER BY ") + order(!forward) + QStringLiteral(" LIMIT ?"),
                      values);
    if (m_cache.size() > kRowsKept) {
        QVector<QVariant> kept = m_cache.value(anchor);
        m_cache.clear();
        m_cache.insert(anchor, kept);
    }
    ++m_reads;
    int row = anchor;
    bool found = false;
    while (q.next()) {
        row += forward ? 1 : -1;
        if (row < 0 || row >= m_rows)
            break;
        keep(row, rowValues(q));
        found = true;
    }
    q.finish();
    return found;
}

void PagedListModel::readRows(int row) const
{
    // Near rows already read (scrolling, or the screen around a record just
    // found) the index leads on from them; a jump reads a window by its place.
    for (int d = 1; d < kWindowRows; ++d) {
        if (m_cache.contains(row - d) && !m_cache.contains(row - d + 1)) {
            if (readBeside(row - d, true) && m_cache.contains(row))
                return;
            break;
        }
        if (m_cache.contains(row + d) && !m_cache.contains(row + d - 1)) {
            if (readBeside(row + d, false) && m_cache.contains(row))
                return;
            break;
        }
    }
    readWindow(row - row % kWindowRows);
}

const QVector<QVariant> *PagedListModel::rowAt(int row) const
{
    if (row < 0 || row >= m_rows || !m_db.isOpen())
        return nullptr;
    auto it = m_cache.constFind(row);
    if (it == m_cache.constEnd()) {
        try {
            readRows(row);
        } catch (const DatabaseError &) {
            // Shown empty; the next load says what went wrong.
            return nullptr;
        }
        it = m_cache.constFind(row);
        // Rows deleted elsewhere since the count: empty until the next refresh.
        if (it == m_cache.constEnd())
            return nullptr;
    }
    return &it.value();
}

int PagedListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }
int PagedListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_fields.size()); }

QVariant PagedListModel::value(int row, int column) const
{
    if (column < 0 || column >= m_fields.size())
        return {};
    const QVector<QVariant> *r = rowAt(row);
    return r ? r->at(column) : QVariant();
}

QVariant PagedListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return value(index.row(), index.column());
}

QVariant PagedListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_fields.size())
        return m_fields.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

int PagedListModel::fieldIndex(const QString &field) const
{
    for (int c = 0; c < m_fields.size(); ++c)
        if (m_fields.at(c).compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

int PagedListModel::rank(const QVariant &value, qint64 key) const
{
    const QString before = m_spec.descending ? QStringLiteral(" > ?") : QStringLiteral(" < ?");
    const QString &k = m_spec.key;
    const QString &f = m_spec.orderField;
    auto count = [&](const QString &condition) {
        return QStringLiteral("(SELECT COUNT(*)") + whereAnd(condition) + QLatin1Char(')');
    };
    if (f.isEmpty())
        return int(countOf(QStringLiteral("SELECT ") + count(k + before), {key}));
    // Where NULLs stand differs by engine; each engine's ORDER BY puts them at
    // one end, and so does this count.
    const bool nullsFirst = EngineOf(m_db).nullsSortFirst() != m_spec.descending;
    if (value.isNull()) {
        QString sql = QStringLiteral("SELECT ") + count(f + QStringLiteral(" IS NULL AND ") + k + before);
        if (!nullsFirst)
            sql += QStringLiteral(" + ") + count(f + QStringLiteral(" IS NOT NULL"));
        return int(countOf(sql, {key}));
    }
    QString sql = QStringLiteral("SELECT ") + count(f + before) + QStringLiteral(" + ") +
                  count(f + QStringLiteral(" = ? AND ") + k + before);
    if (nullsFirst)
        sql += QStringLiteral(" + ") + count(f + QStringLiteral(" IS NULL"));
    return int(countOf(sql, {value, value, key}));
}

int PagedListModel::placeFound(QSqlQuery &q) const
{
    if (!q.next())
        return -1;
    QVector<QVariant> values = rowValues(q);
    q.finish();   // one statement at a time on the connection
    const int keyAt = int(m_fields.size());
    const qint64 key = values.at(keyAt).toLongLong();
    // A row on or near the screen is already placed; only a row further off
    // is counted for.
    for (auto it = m_cache.constBegin(); it != m_cache.constEnd(); ++it)
        if (it.value().at(keyAt).toLongLong() == key)
            return it.key();
    const int row = rank(values.at(keyAt + 1), key);
    // The grid shows the row next: it and its neighbours follow from it.
    if (!m_cache.contains(row))
        keep(row, std::move(values));
    return row < m_rows ? row : -1;
}

int PagedListModel::rowOfKey(qint64 key) const
{
    if (!m_db.isOpen() || m_rows == 0 || m_fields.isEmpty())
        return -1;
    try {
        QSqlQuery q = run(QStringLiteral("SELECT ") + rowColumns(m_spec) + whereAnd(m_spec.key + QStringLiteral(" = ?")),
                          {key});
        return placeFound(q);
    } catch (const DatabaseError &) {
        return -1;
    }
}

int PagedListModel::firstRowStartingWith(const QString &field, const QString &prefix) const
{
    const int column = fieldIndex(field);
    if (!m_db.isOpen() || m_rows == 0 || prefix.isEmpty() || column < 0)
        return -1;
    // The list's own spelling of the field goes into the SQL, never the caller's.
    const QString &f = m_fields.at(column);
    try {
        // A range the field's index answers: every text that starts with the
        // prefix sorts between the prefix and the prefix followed by the
        // highest character, in either engine's collation.
        QSqlQuery q = run(QStringLiteral("SELECT ") + rowColumns(m_spec) +
                              whereAnd(f + QStringLiteral(" >= ? AND ") + f + QStringLiteral(" < ?")) +
                              QStringLiteral(" ORDER BY ") + order(false) + QStringLiteral(" LIMIT 1"),
                          {prefix, prefix + QChar(0xFFFF)});
        return placeFound(q);
    } catch (const DatabaseError &) {
        return -1;
    }
}

} // namespace kovra

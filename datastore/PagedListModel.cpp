#include "PagedListModel.h"

#include "Engine.h"
#include "Schema.h"

#include <QSqlError>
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

namespace {

QSqlQuery runForward(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(EngineOf(db).adapt(sql)))
        throw DatabaseError(q.lastError().text());
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec())
        throw DatabaseError(q.lastError().text());
    return q;
}

qint64 countOf(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q = runForward(db, sql, values);
    return q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace

QString PagedListModel::whereAnd(const QString &condition) const
{
    QString w = condition;
    if (!m_spec.where.isEmpty())
        w = QStringLiteral("(") + m_spec.where + QLatin1Char(')') +
            (condition.isEmpty() ? QString() : QStringLiteral(" AND ") + condition);
    return QStringLiteral(" FROM ") + m_spec.table + (w.isEmpty() ? QString() : QStringLiteral(" WHERE ") + w);
}

void PagedListModel::setList(const QSqlDatabase &db, const ListSpec &spec)
{
    beginResetModel();
    m_db = db;
    m_spec = spec;
    m_rows = 0;
    m_fields.clear();
    m_blocks.clear();
    m_recent.clear();
    m_blocksRead = 0;
    if (m_db.isOpen()) {
        try {
            m_rows = int(countOf(m_db, QStringLiteral("SELECT COUNT(*)") + whereAnd(QString()), {}));
            readBlock(0);
        } catch (const DatabaseError &) {
            m_rows = 0;
            m_blocks.clear();
            endResetModel();
            throw;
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
    m_blocks.clear();
    m_recent.clear();
    endResetModel();
}

void PagedListModel::readBlock(int block) const
{
    // The rows skipped are counted in the order's index alone; only the block's
    // own rows are read from the table (a server would read every skipped one).
    const QString sql = QStringLiteral("SELECT ") + m_spec.columns + QStringLiteral(" FROM ") + m_spec.table +
                        QStringLiteral(" JOIN (SELECT ") + m_spec.key + QStringLiteral(" AS kovra_page_key") +
                        whereAnd(QString()) + QStringLiteral(" ORDER BY ") + m_spec.orderBy() +
                        QStringLiteral(" LIMIT ? OFFSET ?) kovra_page ON ") + m_spec.key +
                        QStringLiteral(" = kovra_page_key ORDER BY ") + m_spec.orderBy();
    QSqlQuery q = runForward(m_db, sql, {kBlockRows, block * kBlockRows});
    const QSqlRecord record = q.record();
    if (m_fields.isEmpty())
        for (int c = 0; c < record.count(); ++c)
            // Field names as the schema spells them, whatever case the engine reports.
            const_cast<PagedListModel *>(this)->m_fields << CanonicalColumnName(record.fieldName(c));
    const int columns = record.count();
    QVector<QVector<QVariant>> rows;
    rows.reserve(kBlockRows);
    while (q.next()) {
        QVector<QVariant> row(columns);
        for (int c = 0; c < columns; ++c)
            row[c] = q.value(c);
        rows.append(std::move(row));
    }
    m_blocks.insert(block, std::move(rows));
    m_recent.removeOne(block);
    m_recent.append(block);
    while (m_recent.size() > kBlocksKept)
        m_blocks.remove(m_recent.takeFirst());
    ++m_blocksRead;
}

const QVector<QVariant> *PagedListModel::rowAt(int row) const
{
    if (row < 0 || row >= m_rows || !m_db.isOpen())
        return nullptr;
    const int block = row / kBlockRows;
    auto it = m_blocks.constFind(block);
    if (it == m_blocks.constEnd()) {
        try {
            readBlock(block);
        } catch (const DatabaseError &) {
            // Shown empty; the next load says what went wrong.
            return nullptr;
        }
        it = m_blocks.constFind(block);
    } else if (m_recent.last() != block) {
        m_recent.removeOne(block);
        m_recent.append(block);
    }
    const int at = row % kBlockRows;
    // Rows deleted elsewhere since the count: empty until the next refresh.
    return at < it->size() ? &it->at(at) : nullptr;
}

int PagedListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }
int PagedListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_fields.size()); }

QVariant PagedListModel::value(int row, int column) const
{
    const QVector<QVariant> *r = rowAt(row);
    return r && column >= 0 && column < r->size() ? r->at(column) : QVariant();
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
        return int(countOf(m_db, QStringLiteral("SELECT ") + count(k + before), {key}));
    // Where NULLs stand differs by engine; each engine's ORDER BY puts them at
    // one end, and so does this count.
    const bool nullsFirst = EngineOf(m_db).nullsSortFirst() != m_spec.descending;
    if (value.isNull()) {
        QString sql = QStringLiteral("SELECT ") + count(f + QStringLiteral(" IS NULL AND ") + k + before);
        if (!nullsFirst)
            sql += QStringLiteral(" + ") + count(f + QStringLiteral(" IS NOT NULL"));
        return int(countOf(m_db, sql, {key}));
    }
    QString sql = QStringLiteral("SELECT ") + count(f + before) + QStringLiteral(" + ") +
                  count(f + QStringLiteral(" = ? AND ") + k + before);
    if (nullsFirst)
        sql += QStringLiteral(" + ") + count(f + QStringLiteral(" IS NULL"));
    return int(countOf(m_db, sql, {value, value, key}));
}

int PagedListModel::rowOfKey(qint64 key) const
{
    if (!m_db.isOpen() || m_rows == 0)
        return -1;
    try {
        const QString f = m_spec.orderField.isEmpty() ? m_spec.key : m_spec.orderField;
        QSqlQuery q = runForward(m_db, QStringLiteral("SELECT ") + f + whereAnd(m_spec.key + QStringLiteral(" = ?")),
                                 {key});
        if (!q.next())
            return -1;
        return rank(q.value(0), key);
    } catch (const DatabaseError &) {
        return -1;
    }
}

int PagedListModel::firstRowStartingWith(const QString &field, const QString &prefix) const
{
    if (!m_db.isOpen() || m_rows == 0 || prefix.isEmpty() || fieldIndex(field) < 0)
        return -1;
    try {
        // A range the field's index answers: every text that starts with the
        // prefix sorts between the prefix and the prefix followed by the
        // highest character, in either engine's collation.
        const QString f = m_spec.orderField.isEmpty() ? m_spec.key : m_spec.orderField;
        QSqlQuery q = runForward(m_db,
                                 QStringLiteral("SELECT ") + m_spec.key + QStringLiteral(", ") + f +
                                     whereAnd(field + QStringLiteral(" >= ? AND ") + field + QStringLiteral(" < ?")) +
                                     QStringLiteral(" ORDER BY ") + m_spec.orderBy() + QStringLiteral(" LIMIT 1"),
                                 {prefix, prefix + QChar(0xFFFF)});
        if (!q.next())
            return -1;
        return rank(q.value(1), q.value(0).toLongLong());
    } catch (const DatabaseError &) {
        return -1;
    }
}

} // namespace kovra

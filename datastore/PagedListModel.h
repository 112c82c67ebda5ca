#pragma once
// A table's rows in a fixed order, read from the database only where the
// grid looks: the count once per load, then blocks of rows as they come into
// view (a few blocks kept). Finding a row (by key, by prefix) asks the
// database, which answers from the index on the order column, so 100,000
// accounts cost what 100 do. The same on the files and on the server.
#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace kovra {

// What a list shows. Every text is SQL written by the program, never typed by
// a person; values travel as parameters.
struct ListSpec {
    QString table;          // FROM
    QString columns;        // the select list (may hold expressions with AS)
    QString key;            // unique integer key: the last tie-break
    QString where;          // filter without values; empty: every row
    QString orderField;     // a plain column; empty: by the key alone
    bool descending = false;
    // The query as a whole, in the list's order (for exports and benches).
    QString selectSql() const;
    QString orderBy() const;
};

class PagedListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PagedListModel(QObject *parent = nullptr);

    // Counts the rows and reads the first block; a closed database gives an
    // empty list. Throws DatabaseError when the engine refuses the query.
    void setList(const QSqlDatabase &db, const ListSpec &spec);
    void clear();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int fieldIndex(const QString &field) const;   // -1 when not listed
    QVariant value(int row, int column) const;
    // The row holding this key in the list's order; -1 when it is not listed.
    int rowOfKey(qint64 key) const;
    // The first row, in the list's order, whose field starts with the prefix
    // (as the field compares: a NOCASE field ignores case); -1 when none.
    int firstRowStartingWith(const QString &field, const QString &prefix) const;
    // Blocks read since the last load (the grid should read only what it shows).
    int blocksRead() const { return m_blocksRead; }

private:
    static constexpr int kBlockRows = 128;
    static constexpr int kBlocksKept = 32;

    const QVector<QVariant> *rowAt(int row) const;
    void readBlock(int block) const;
    QString whereAnd(const QString &condition) const;
    // Rows before (value, key) in the list's order.
    int rank(const QVariant &value, qint64 key) const;

    QSqlDatabase m_db;
    ListSpec m_spec;
    int m_rows = 0;
    QStringList m_fields;
    mutable QHash<int, QVector<QVector<QVariant>>> m_blocks;
    mutable QList<int> m_recent;   // blocks kept, most recent last
    mutable int m_blocksRead = 0;
};

} // namespace kovra

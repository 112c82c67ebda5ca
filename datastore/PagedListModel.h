#pragma once
// A table's rows in a fixed order, read from the database only where the
// grid looks: the count once per load, then windows of rows as they come into
// view (a few thousand rows kept). Finding a row (by key, by prefix) asks the
// database, which answers from the index on the order column, so 100,000
// accounts cost what 100 do. The same on the files and on the server.
#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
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

    // Counts the rows and reads the first screenful; a closed database gives
    // an empty list. Throws DatabaseError when the engine refuses the query.
    void setList(const QSqlDatabase &db, const ListSpec &spec);
    // The same rows in another order: nothing is counted again.
    void setOrder(const ListSpec &spec);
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
    // Reads of rows from the database since the last load (the grid should
    // read only what it shows).
    int readsDone() const { return m_reads; }

private:
    static constexpr int kWindowRows = 128;
    static constexpr int kRowsKept = 4096;

    const QVector<QVariant> *rowAt(int row) const;
    QSqlQuery run(const QString &sql, const QVariantList &values) const;
    qint64 countOf(const QString &sql, const QVariantList &values) const;
    void reset(const ListSpec &spec);
    void readRows(int row) const;
    // Rows after (forward) or before an anchor row, by the order's index from
    // the anchor's values; false when it found none.
    bool readBeside(int anchor, bool forward) const;
    void readWindow(int first) const;
    void keep(int row, QVector<QVariant> &&values) const;
    QVector<QVariant> rowValues(const QSqlQuery &q) const;
    QString whereAnd(const QString &condition) const;
    QString order(bool reversed) const;
    // Rows before (value, key) in the list's order.
    int rank(const QVariant &value, qint64 key) const;
    // Keeps the row found at its place; its place, or -1.
    int placeFound(QSqlQuery &q) const;

    QSqlDatabase m_db;
    ListSpec m_spec;
    int m_rows = 0;
    QStringList m_fields;
    int m_keyColumn = -1;
    int m_orderColumn = -1;
    mutable QHash<int, QVector<QVariant>> m_cache;
    mutable int m_reads = 0;
};

} // namespace kovra

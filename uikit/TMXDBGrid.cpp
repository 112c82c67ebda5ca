/*
 * Shows an item model through an identity proxy that renames header fields to their titles and
 * greys and locks read-only cells, while m_columns decides which source columns are visible, their
 * order and their widths. applyColumns() enforces that list after setSourceModel, setColumns, a
 * model reset or a layout change; columns() reads the header back into the same form for saving.
 * Fields are matched case-insensitively against the source model's horizontal header text
 * everywhere.
 */
#include "TMXDBGrid.h"

#include <algorithm>

#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QPalette>
#include <QScrollBar>

namespace kovra {

// Reads the grid's private column list and read-only state as a friend, so changes to them show at
// the next repaint.
class GridProxy : public QIdentityProxyModel {
public:
    GridProxy(TMXDBGrid *grid) : QIdentityProxyModel(grid), m_grid(grid) {}

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole) {
            // The source header holds the field name; the first GridColumn with a matching field
            // supplies the title, and fields without one keep their name.
            const QString field = QIdentityProxyModel::headerData(section, o, role).toString();
            for (const GridColumn &c : m_grid->m_columns)
                if (c.field.compare(field, Qt::CaseInsensitive) == 0)
                    return c.title;
        }
        // The row indicator is a narrow strip; row numbers would not fit it.
        if (o == Qt::Vertical && role == Qt::DisplayRole)
            return QVariant();
        return QIdentityProxyModel::headerData(section, o, role);
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Read-only cells take the palette's Button colour; the empty-set check skips the header
        // lookup when no single field is read-only.
        if (role == Qt::BackgroundRole && index.isValid()
            && (m_grid->m_readOnly || (!m_grid->m_readOnlyFields.isEmpty() && m_grid->isFieldReadOnly(fieldOf(index)))))
            return m_grid->palette().color(QPalette::Button);
        return QIdentityProxyModel::data(index, role);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QIdentityProxyModel::flags(index);
        // The same test as the colouring, so a cell looks read-only exactly when it cannot be
        // edited.
        if (m_grid->m_readOnly || (!m_grid->m_readOnlyFields.isEmpty() && m_grid->isFieldReadOnly(fieldOf(index))))
            f &= ~Qt::ItemIsEditable;
        return f;
    }

    QString fieldOf(const QModelIndex &index) const
    {
        // Reads the source header, not the proxy's, so the renamed titles never interfere with
        // field matching.
        return sourceModel() ? sourceModel()->headerData(index.column(), Qt::Horizontal).toString() : QString();
    }

private:
    TMXDBGrid *m_grid;
};

TMXDBGrid::TMXDBGrid(QWidget *parent) : QTableView(parent), m_proxy(new GridProxy(this))
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // A fixed 14-pixel strip serves as the row indicator, matching the empty vertical header text
    // in the proxy.
    verticalHeader()->setFixedWidth(14);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setStretchLastSection(true);
    setModel(m_proxy);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        Q_EMIT titleClicked(fieldName(section));
    });
    // After a reset or layout change the header's hidden, moved and sized sections are brought
    // back in line with m_columns.
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &TMXDBGrid::applyColumns);
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &TMXDBGrid::applyColumns);
    // Reports -1 when the current index becomes invalid, as currentRow() does.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &cur, const QModelIndex &) { Q_EMIT currentRowChanged(cur.isValid() ? cur.row() : -1); });
}

void TMXDBGrid::setSourceModel(QAbstractItemModel *model)
{
    m_proxy->setSourceModel(model);
    applyColumns();
}

QAbstractItemModel *TMXDBGrid::sourceModel() const { return m_proxy->sourceModel(); }

void TMXDBGrid::setColumns(const QList<GridColumn> &columns)
{
    m_columns = columns;
    applyColumns();
}

QList<GridColumn> TMXDBGrid::columns() const
{
    QList<GridColumn> out;
    QList<GridColumn> absent;
    const QHeaderView *h = horizontalHeader();
    // Position count minus hidden minus one is the last shown visual position; its logical column
    // is the one the header stretches, or -1 when stretching is off.
    const int stretched = h->stretchLastSection() ? columnAtPosition(h->count() - h->hiddenSectionCount() - 1) : -1;
    QList<QPair<int, GridColumn>> shown;
    for (const GridColumn &gc : m_columns) {
        const int c = columnOfField(gc.field);
        // Fields the model lacks keep their designed entries and go at the end; with no model
        // loaded every column is absent, so the designed list comes back in order.
        if (c < 0) {
            absent.append(gc);
            continue;
        }
        GridColumn now = gc;
        // A stretched last column is as wide as the window happens to be: its
        // own width is the one it was given.
        if (c != stretched)
            now.width = columnWidth(c);
        shown.append({h->visualIndex(c), now});
    }
    // Sorting by visual index gives the order after any dragging; stable sort keeps equal keys in
    // list order.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &s : shown)
        out.append(s.second);
    return out + absent;
}

void TMXDBGrid::applyColumns()
{
    // Without a model or a column list nothing is hidden or moved, so the model's own columns show
    // as they are.
    if (!m_proxy->sourceModel() || m_columns.isEmpty())
        return;
    QHeaderView *h = horizontalHeader();
    const int n = m_proxy->columnCount();
    // Source columns that appear nowhere in m_columns are hidden.
    for (int c = 0; c < n; ++c)
        setColumnHidden(c, columnOfFieldInList(c) < 0);
    int position = 0;
    for (const GridColumn &gc : m_columns) {
        const int c = columnOfField(gc.field);
        if (c < 0)
            continue;
        // Each listed field is moved to the next position in turn, so listed columns end up
        // leftmost in list order. Example: source A, B, C and list B, A hides C, puts B at 0 and A
        // at 1.
        h->moveSection(h->visualIndex(c), position++);
        setColumnWidth(c, gc.width);
    }
}

// Returns the column's index in m_columns, or -1 when its field is not listed.
int TMXDBGrid::columnOfFieldInList(int column) const
{
    const QString f = fieldName(column);
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].field.compare(f, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TMXDBGrid::setGridReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    // Editable grids start editing on double click or the platform edit key.
    setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // The proxy's colours and flags change without any model signal, so the viewport is repainted
    // by hand.
    viewport()->update();
}

void TMXDBGrid::setFieldReadOnly(const QString &field, bool readOnly)
{
    // Stored lower-cased so that lookup in isFieldReadOnly is case-insensitive.
    if (readOnly)
        m_readOnlyFields.insert(field.toLower());
    else
        m_readOnlyFields.remove(field.toLower());
    viewport()->update();
}

bool TMXDBGrid::isFieldReadOnly(const QString &field) const { return m_readOnlyFields.contains(field.toLower()); }

QString TMXDBGrid::fieldName(int column) const
{
    if (!m_proxy->sourceModel() || column < 0)
        return {};
    return m_proxy->sourceModel()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

int TMXDBGrid::columnOfField(const QString &field) const
{
    if (!m_proxy->sourceModel())
        return -1;
    const int n = m_proxy->sourceModel()->columnCount();
    for (int c = 0; c < n; ++c)
        if (fieldName(c).compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

QString TMXDBGrid::titleOfColumn(int column) const
{
    // Goes through the proxy, so it returns the column's title rather than its field name.
    return m_proxy->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

int TMXDBGrid::columnAtPosition(int position) const
{
    const QHeaderView *h = horizontalHeader();
    int shown = 0;
    // Walks visual positions and counts only shown sections; -1 when the position lies beyond the
    // last shown column.
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (h->isSectionHidden(logical))
            continue;
        if (shown++ == position)
            return logical;
    }
    return -1;
}

int TMXDBGrid::currentRow() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

void TMXDBGrid::setCurrentRow(int row)
{
    // Rows outside the proxy's range are ignored and the selection stays as it was.
    if (row < 0 || row >= m_proxy->rowCount()) {
        return;
    }
    // The current cell goes to the leftmost shown column, or column 0 when none is shown.
    int col = columnAtPosition(0);
    if (col < 0)
        col = 0;
    const QModelIndex idx = m_proxy->index(row, col);
    // ClearAndSelect with Rows replaces any earlier selection with the whole row.
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(idx);
}

QVariant TMXDBGrid::value(int row, const QString &field) const
{
    const int c = columnOfField(field);
    if (row < 0 || c < 0)
        return {};
    // Row numbers equal source rows because the proxy is an identity proxy; EditRole gives the
    // stored value rather than its display text.
    return m_proxy->sourceModel()->index(row, c).data(Qt::EditRole);
}

int TMXDBGrid::rowCount() const { return m_proxy->rowCount(); }

QPoint TMXDBGrid::scrollPosition() const
{
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void TMXDBGrid::setScrollPosition(const QPoint &position)
{
    // The ranges follow the rows only once they are laid out.
    doItemsLayout();
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
}

} // namespace kovra

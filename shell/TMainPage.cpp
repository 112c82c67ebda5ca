/*
 * Holds the behaviour every main-window page shares around a PagedListModel that the page owns. A
 * page's constructor builds its controls and calls setUpGrid, which binds the grid to the model
 * and runs rowChanged and writeCounter on each row change. addPopup must follow setUpGrid because
 * it uses m_grid. load fills the model from the page's listDatabase and listSpec, then choose
 * selects the kept record by key, else the old row number. resort, reload and refresh are all
 * built on these same steps.
 */
#include "TMainPage.h"

#include "Controls.h"
#include "MainModeTable.h"
#include "MainWindowOps.h"
#include "MessageDialogs.h"
#include "TdmdMain.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace kovra {

// Returns an empty list for an unknown field, else one string per row the model holds.
QStringList ColumnValues(const PagedListModel *model, const QString &field)
{
    QStringList out;
    const int c = model->fieldIndex(field);
    if (c < 0)
        return out;
    const int n = model->rowCount();
    out.reserve(n);
    for (int r = 0; r < n; ++r)
        out << model->value(r, c).toString();
    return out;
}

TMainPage::TMainPage(TdmdMain &dm, const QString &objectName, const QString &caption, QWidget *parent)
    : QWidget(parent), m_dm(dm), m_caption(caption)
{
    // applyModeRule matches this name against the rule's page list.
    setObjectName(objectName);
    m_model = new PagedListModel(this);
}

void TMainPage::setUpGrid(TMXDBGrid *grid, const char *idField, const QList<GridColumn> &columns)
{
    m_grid = grid;
    m_idField = idField;
    m_grid->setSourceModel(m_model);
    m_grid->setColumns(columns);
    // The grid never edits in place. Changes go through the pages' windows and commands.
    m_grid->setGridReadOnly(true);
    // Every row change updates the side panel first and then the counter.
    connect(m_grid, &TMXDBGrid::currentRowChanged, this, [this] {
        rowChanged();
        writeCounter();
    });
}

void TMainPage::setCounter(QLabel *counter)
{
    m_counter = counter;
    m_counter->setWordWrap(false);   // changes on every scroll: no relayout
}

QGroupBox *TMainPage::makeEntriesBox(const QString &name, const QString &title, const QString &prefix, bool counter)
{
    auto *box = MakeGroupBox(name, title, this);
    auto *l = new QHBoxLayout(box);
    auto *add = MakeButton(QStringLiteral("btn%1Add").arg(prefix), QStringLiteral("&Add "), box);
    auto *edit = MakeButton(QStringLiteral("btn%1Edit").arg(prefix), QStringLiteral("&Edit "), box);
    auto *del = MakeButton(QStringLiteral("btn%1Delete").arg(prefix), QStringLiteral("&Delete "), box);
    for (QPushButton *b : {add, edit, del})
        l->addWidget(b);
    if (counter) {
        auto *label = MakeLabel(QStringLiteral("lbl%1CurrentEntry").arg(prefix), QStringLiteral("No Entries"), box);
        setCounter(label);
        l->addWidget(label, 1);
    } else {
        l->addStretch();
    }
    // The lambdas call the virtual methods, so each page's overrides run.
    connect(add, &QPushButton::clicked, this, [this] { addEntry(); });
    connect(edit, &QPushButton::clicked, this, [this] { editEntry(); });
    connect(del, &QPushButton::clicked, this, [this] { deleteEntry(); });
    return box;
}

QGroupBox *TMainPage::makeSearchBox(const QString &name, const QString &title, QLineEdit *edit, int width)
{
    auto *box = MakeGroupBox(name, title, this);
    auto *l = new QHBoxLayout(box);
    // Reparents the edit into the box.
    edit->setParent(box);
    l->addWidget(edit);
    box->setFixedWidth(width);
    return box;
}

QMenu *TMainPage::addPopup(const QString &name)
{
    m_popup = new QMenu(this);
    m_popup->setObjectName(name);
    // The menu is shown at the click point, mapped from the viewport to screen coordinates.
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { m_popup->popup(m_grid->viewport()->mapToGlobal(p)); });
    return m_popup;
}

int TMainPage::currentId() const
{
    // An invalid value, such as when no row is current, gives -1.
    const QVariant v = m_grid->currentValue(QLatin1String(m_idField));
    return v.isValid() ? v.toInt() : -1;
}

// A page is offered only when the rule lists its object name.
void TMainPage::applyModeRule(const ModeRule &rule) { m_offered = rule.pages.contains(objectName()); }

void TMainPage::load(int keepId)
{
    // The row number is taken before the model is reset.
    const int oldRow = m_grid->currentRow();
    const QSqlDatabase db = listDatabase();
    // A database that is not open empties the list instead of querying.
    if (db.isOpen()) {
        try {
            m_model->setList(db, listSpec());
        } catch (const DatabaseError &) {
            m_model->clear();   // the page stays usable; the commands report the engine's error
        }
    } else {
        m_model->clear();
    }
    choose(keepId, oldRow);
}

void TMainPage::resort()
{
    const int keepId = currentId();
    const int oldRow = m_grid->currentRow();
    // setOrder reorders the rows already loaded, using the new spec.
    m_model->setOrder(listSpec());
    choose(keepId, oldRow);
}

void TMainPage::choose(int keepId, int oldRow)
{
    // With keepId 17 at row 5, row 5 is chosen. Otherwise the old row is clamped: old row 8 with 3
    // rows gives 2, old row -1 with 4 rows gives 0, and an empty model gives -1, so nothing is
    // selected.
    int row = keepId >= 0 ? m_model->rowOfKey(keepId) : -1;
    // rowsLoaded runs after the key is looked up but before a row is selected.
    rowsLoaded();
    if (row < 0)
        row = qMin(qMax(0, oldRow), m_model->rowCount() - 1);
    if (row < 0 && m_model->rowCount() > 0)
        row = 0;
    if (row >= 0)
        m_grid->setCurrentRow(row);
    // Runs even when no row was selected, so the side panel and counter match the new rows.
    rowChanged();
    writeCounter();
}

void TMainPage::refresh()
{
    // The scroll position is read before load moves it.
    const QPoint scrolled = m_grid->scrollPosition();
    // A reset lays the designed columns out again: keep the ones dragged since.
    const QList<GridColumn> shown = m_grid->columns();
    // The columns are restored only if they had been laid out before the load and exist after it,
    // so the first load keeps the designed columns.
    const bool laidOut = m_model->columnCount() > 0;
    load(currentId());
    if (laidOut && m_model->columnCount() > 0)
        m_grid->setColumns(shown);
    m_grid->setScrollPosition(scrolled);
}

void TMainPage::selectByPrefix(const QString &field, const QString &text)
{
    const int row = m_model->firstRowStartingWith(field, text);
    // No match leaves the selection where it was.
    if (row >= 0)
        m_grid->setCurrentRow(row);
}

bool TMainPage::editableRow() const
{
    if (!m_dm.databaseOpen()) {
        ShowTimedError(QStringLiteral("No Database Loaded."), kNoticeLifetime);
        return false;
    }
    return m_grid->currentRow() >= 0;
}

void TMainPage::showingErrors(const std::function<void()> &change)
{
    try {
        // Only DatabaseError is caught. Any other exception propagates to the caller.
        change();
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
}

void TMainPage::writeCounter()
{
    // Row 2 of 10 writes EntryCounter(3, 10); with no row it writes EntryCounter(0, n). Pages
    // without a counter skip this.
    if (m_counter)
        m_counter->setText(EntryCounter(m_grid->currentRow() + 1, m_grid->rowCount()));
}

} // namespace kovra

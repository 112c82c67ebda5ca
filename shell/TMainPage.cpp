#include "TMainPage.h"

#include "MainModeTable.h"
#include "MainWindowOps.h"
#include "MessageDialogs.h"
#include "TdmdMain.h"

#include <QLabel>
#include <QMenu>
#include <QSqlQueryModel>
#include <QSqlRecord>

namespace kovra {

namespace {

int rowOfId(QSqlQueryModel *model, const char *field, int id)
{
    if (id < 0)
        return -1;
    const int c = model->record().indexOf(QLatin1String(field));
    if (c < 0)
        return -1;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, c).data().toInt() == id)
            return r;
    return -1;
}

} // namespace

QStringList ColumnValues(QSqlQueryModel *model, const QString &field)
{
    QStringList out;
    const int c = model->record().indexOf(field);
    if (c < 0)
        return out;
    const int n = model->rowCount();
    out.reserve(n);
    for (int r = 0; r < n; ++r)
        out << model->record(r).value(c).toString();
    return out;
}

void NotAvailableInThisVersion()
{
    ShowTimedInfo(QStringLiteral("Not available in this version."), kNoticeLifetime);
}

TMainPage::TMainPage(TdmdMain &dm, const QString &objectName, const QString &caption, QWidget *parent)
    : QWidget(parent), m_dm(dm), m_caption(caption)
{
    setObjectName(objectName);
    m_model = new QSqlQueryModel(this);
}

void TMainPage::setUpGrid(TMXDBGrid *grid, const char *idField, const QList<GridColumn> &columns)
{
    m_grid = grid;
    m_idField = idField;
    m_grid->setSourceModel(m_model);
    m_grid->setColumns(columns);
    m_grid->setGridReadOnly(true);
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

QMenu *TMainPage::addPopup(const QString &name)
{
    m_popup = new QMenu(this);
    m_popup->setObjectName(name);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { m_popup->popup(m_grid->viewport()->mapToGlobal(p)); });
    return m_popup;
}

int TMainPage::currentId() const
{
    const QVariant v = m_grid->currentValue(QLatin1String(m_idField));
    return v.isValid() ? v.toInt() : -1;
}

void TMainPage::applyModeRule(const ModeRule &rule) { m_offered = rule.pages.contains(objectName()); }

void TMainPage::load(int keepId)
{
    const int oldRow = m_grid->currentRow();
    const QSqlDatabase db = listDatabase();
    if (db.isOpen()) {
        m_model->setQuery(listQuery(), db);
        m_grid->fetchAll();
    } else {
        m_model->clear();
    }
    rowsLoaded();
    int row = rowOfId(m_model, m_idField, keepId);
    if (row < 0)
        row = qMin(qMax(0, oldRow), m_model->rowCount() - 1);
    if (row < 0 && m_model->rowCount() > 0)
        row = 0;
    if (row >= 0)
        m_grid->setCurrentRow(row);
    rowChanged();
    writeCounter();
}

void TMainPage::writeCounter()
{
    if (m_counter)
        m_counter->setText(EntryCounter(m_grid->currentRow() + 1, m_grid->rowCount()));
}

} // namespace kovra

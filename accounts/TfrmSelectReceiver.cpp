/*
 * Shows the receivers that ReceiverPicker lists in a read-only table where one row is selected at
 * a time, and keeps the row chosen. The constructor only builds the widgets. The rows are read
 * once, on the first show or on an earlier accept(), and are not refreshed afterwards. Select, a
 * double-click and a direct accept() all go through the same checks, and only a row that
 * ReceiverPicker::MaySelect allows is stored in m_selected before the window closes with OK.
 */
#include "TfrmSelectReceiver.h"

#include "MessageDialogs.h"
#include "Schema.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kovra {

TfrmSelectReceiver::TfrmSelectReceiver(TdmdMain &dm, int mode, QWidget *parent)
    : TBaseForm(parent), m_picker(dm, mode)
{
    setObjectName("TfrmSelectReceiver");
    setCaption(QStringLiteral("Select Receiver"));
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(QStringLiteral("Select Receiver IP Address"), this);
    heading->setObjectName("lblHeading");
    layout->addWidget(heading);

    m_dbgSelectReceiver = new QTableWidget(0, 3, this);
    m_dbgSelectReceiver->setObjectName("dbgSelectReceiver");
    m_dbgSelectReceiver->setHorizontalHeaderLabels(
        {QStringLiteral("Receiver IP"), QStringLiteral("Receiver Name"), QStringLiteral("Number Of Kovras Assigned")});
    m_dbgSelectReceiver->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_dbgSelectReceiver->setSelectionMode(QAbstractItemView::SingleSelection);
    m_dbgSelectReceiver->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_dbgSelectReceiver->verticalHeader()->hide();
    m_dbgSelectReceiver->verticalHeader()->setDefaultSectionSize(m_dbgSelectReceiver->fontMetrics().height() + 6);
    m_dbgSelectReceiver->horizontalHeader()->setStretchLastSection(true);
    m_dbgSelectReceiver->setColumnWidth(0, 130);
    m_dbgSelectReceiver->setColumnWidth(1, 180);
    layout->addWidget(m_dbgSelectReceiver);
    // A double-click takes the same path as Select, checks included.
    connect(m_dbgSelectReceiver, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });

    addDoneCancelRow(layout, QStringLiteral("&Select"), &m_btnDone, &m_btnCancel);
    resize(520, 300);
}

void TfrmSelectReceiver::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    if (!m_filled)
        fill();
}

void TfrmSelectReceiver::fill()
{
    // Set before the query, so a failed read is not retried on the next show or on accept(); the
    // table then stays empty and accept() rejects.
    m_filled = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        m_list = m_picker.receivers();
    } catch (const DatabaseError &e) {
        // Every path restores the override cursor once, or the wait cursor would stay set after
        // the error.
        QApplication::restoreOverrideCursor();
        ShowError(e.text());
        return;
    }
    m_dbgSelectReceiver->setRowCount(int(m_list.size()));
    for (int r = 0; r < m_list.size(); ++r) {
        const ReceiverChoice &c = m_list.at(r);
        m_dbgSelectReceiver->setItem(r, 0, new QTableWidgetItem(c.address));
        m_dbgSelectReceiver->setItem(r, 1, new QTableWidgetItem(c.name));
        m_dbgSelectReceiver->setItem(r, 2, new QTableWidgetItem(QString::number(c.accountCount)));
    }
    // Selecting row 0 also makes it current, so Select works without a click.
    if (!m_list.isEmpty())
        m_dbgSelectReceiver->selectRow(0);
    QApplication::restoreOverrideCursor();
}

void TfrmSelectReceiver::accept()
{
    if (!m_filled)
        fill();
    const int row = m_dbgSelectReceiver->currentRow();
    if (m_list.isEmpty() || row < 0) {
        reject();   // an empty list closes without effect
        return;
    }
    // A row that MaySelect refuses leaves the window open with nothing stored.
    if (!ReceiverPicker::MaySelect(m_list.at(row)))
        return;
    m_selected = m_list.at(row);
    TBaseForm::accept();
}

} // namespace kovra

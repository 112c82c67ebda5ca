/*
 * A dialog that lists the accounts assignable to one receiver address in a read-only grid, next to
 * three IP Receiver check boxes. accept passes the current row's Kovra_ID, the box states and the
 * displayed table entries to SelectKovra::select. The dialog then stays open, rejects or accepts
 * according to the outcome, which outcome() returns afterwards. Create New Kovra calls the
 * createAccount callback and, when that yields a new id, reloads the list with that account
 * selected.
 */
#include "TfrmSelectKovra.h"

#include "MessageDialogs.h"
#include "Schema.h"
#include "TMXDBGrid.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace kovra {

TfrmSelectKovra::TfrmSelectKovra(TdmdMain &dm, const QString &receiverAddress,
                                 const QList<ReceiverTableEntry> &displayed, QWidget *parent)
    : TBaseForm(parent), m_select(dm, receiverAddress), m_displayed(displayed)
{
    setObjectName(QStringLiteral("TfrmSelectKovra"));
    setCaption(QStringLiteral("Select Kovra Account"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto *layout = new QVBoxLayout(this);
    m_model = new QStandardItemModel(this);
    // The model holds three columns, but the grid shows only account and IP. Kovra_ID stays hidden
    // and is read back by name in accept.
    m_model->setHorizontalHeaderLabels({QStringLiteral("Kovra_ID"), QStringLiteral("KovraAccount"),
                                        QStringLiteral("KovraIP")});
    m_dbgSelectReceiver = new TMXDBGrid(this);
    m_dbgSelectReceiver->setObjectName(QStringLiteral("dbgSelectReceiver"));
    m_dbgSelectReceiver->setSourceModel(m_model);
    m_dbgSelectReceiver->setColumns({{QStringLiteral("KovraAccount"), QStringLiteral("Kovra Account"), 130},
                                     {QStringLiteral("KovraIP"), QStringLiteral("Kovra IP Address"), 130}});
    m_dbgSelectReceiver->setGridReadOnly(true);
    layout->addWidget(m_dbgSelectReceiver, 1);
    layout->addWidget(new QLabel(QStringLiteral("Select the Receiver(s) to be assigned to the Account:"), this));
    auto *boxes = new QHBoxLayout;
    // Box i is labelled i + 1, with mnemonics &1 to &3. The array order is the order in which the
    // states are passed to select.
    for (int i = 0; i < 3; ++i) {
        m_cbxIPReceiver[i] = new QCheckBox(QStringLiteral("IP Receiver &%1").arg(i + 1), this);
        m_cbxIPReceiver[i]->setObjectName(QStringLiteral("cbxIPReceiver%1").arg(i + 1));
        boxes->addWidget(m_cbxIPReceiver[i]);
    }
    layout->addLayout(boxes);
    auto *buttons = new QHBoxLayout;
    m_btnCreateKovra = new QPushButton(QStringLiteral("Create &New Kovra"), this);
    m_btnCreateKovra->setObjectName(QStringLiteral("btnCreateKovra"));
    m_btnCreateKovra->setAutoDefault(false);
    m_btnDone = new QPushButton(QStringLiteral("&Select"), this);
    m_btnDone->setObjectName(QStringLiteral("btnDone"));
    // Select is the default button, so Enter accepts. The other buttons have autoDefault off so
    // that focus on them does not take Enter over.
    m_btnDone->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setAutoDefault(false);
    buttons->addWidget(m_btnCreateKovra);
    buttons->addStretch(1);
    buttons->addWidget(m_btnDone);
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons);
    connect(m_btnDone, &QPushButton::clicked, this, &TfrmSelectKovra::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_btnCreateKovra, &QPushButton::clicked, this, [this] {
        // An unset callback, or a result of 0 or less, leaves the list as it is.
        const int id = createAccount ? createAccount() : 0;
        if (id > 0)
            reload(id);
    });
    // No account normally has id 0, so the first row becomes current.
    reload(0);
    resize(420, 360);
}

void TfrmSelectKovra::reload(int selectId)
{
    // Every reload starts from an empty model. After a database error, the rows appended before it
    // stay.
    m_model->removeRows(0, m_model->rowCount());
    int selectRow = 0;
    try {
        const QList<SelectableAccount> list = m_select.accounts();
        for (const SelectableAccount &a : list) {
            // rowCount before the append is the index this account is about to get. If the wanted
            // id comes third, rowCount is 2 and row 2 becomes current. If the id is not found, row
            // 0 does.
            if (a.Kovra_ID == selectId)
                selectRow = m_model->rowCount();
            m_model->appendRow({new QStandardItem(QString::number(a.Kovra_ID)), new QStandardItem(a.KovraAccount),
                                new QStandardItem(a.KovraIP)});
        }
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    // An empty list leaves no current row, and accept then passes id 0.
    if (m_model->rowCount() > 0)
        m_dbgSelectReceiver->setCurrentRow(selectRow);
}

void TfrmSelectKovra::accept()
{
    const int row = m_dbgSelectReceiver->currentRow();
    // With no current row, id 0 goes to select, which decides the outcome.
    const int id = row >= 0 ? m_dbgSelectReceiver->value(row, QStringLiteral("Kovra_ID")).toInt() : 0;
    const bool boxes[3] = {m_cbxIPReceiver[0]->isChecked(), m_cbxIPReceiver[1]->isChecked(),
                           m_cbxIPReceiver[2]->isChecked()};
    try {
        // On a database error m_outcome keeps its earlier value and the window stays open.
        m_outcome = m_select.select(id, boxes, m_displayed);
    } catch (const DatabaseError &e) {
        ShowError(e.text());
        return;
    }
    switch (m_outcome.result) {
    case SelectKovraResult::KeepOpen: return;
    // The base-class calls close the dialog without re-entering this accept override.
    case SelectKovraResult::Closed: TBaseForm::reject(); return;
    case SelectKovraResult::Assigned: TBaseForm::accept(); return;
    }
}

} // namespace kovra

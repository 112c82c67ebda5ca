/*
 * Shows the accounts held in one receiver's table and runs its commands. The commands are get and
 * merge, set, add, delete, delete all, load and save. ReceiverKovraTable (m_table) holds the rows
 * and the rules, and this window only calls it. After each command, refresh copies m_table's rows
 * into ReceiverEntryModel for the grid, then re-enables the buttons from m_table's state and
 * updates the entry label. m_table also reports through three callbacks: running state, connection
 * state and row changes. While a command is running, every way of closing the window is blocked.
 * The grid's column layout is restored on the first show and saved whenever the window finishes.
 */
#include "TfrmReceiverKovraTable.h"

#include "GridLayout.h"
#include "MessageDialogs.h"
#include "ReceiverEntryModel.h"
#include "Schema.h"
#include "TMXDBGrid.h"
#include "TMXHexEdit.h"
#include "TdmdMain.h"
#include "TfrmSelectKovra.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace kovra {

namespace {
// This is the settings section that the grid's column layout is restored from on the first show
// and saved to in done().
const char *const kGridSection = "TfrmReceiverKovraTabledbgKovra";

// autoDefault is off so that none of the side buttons becomes the button that Enter presses.
QPushButton *button(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}
// The receiver details are display-only. They come from the constructor's ReceiverInfo and are
// never refreshed.
QLineEdit *readOnlyField(const char *name, const QString &text, QWidget *parent)
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    return e;
}
} // namespace

TfrmReceiverKovraTable::TfrmReceiverKovraTable(TdmdMain &dm, const ReceiverInfo &receiver, bool serviceLogin,
                                               QWidget *parent)
    : TBaseForm(parent), m_dm(dm), m_table(dm, receiver)
{
    setObjectName(QStringLiteral("TfrmReceiverKovraTable"));
    // The claim is made before any widget is built. A refusal and a database error both go to
    // refuseOpening with their text, and construction carries on after either one.
    try {
        const QString refusal = m_table.claim();
        if (!refusal.isEmpty())
            refuseOpening(refusal);
    } catch (const DatabaseError &e) {
        refuseOpening(e.text());
    }
    setCaption(QStringLiteral("Receiver Kovra Table"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto *layout = new QVBoxLayout(this);

    auto *info = new QGridLayout;
    info->addWidget(new QLabel(QStringLiteral("IP Address"), this), 0, 0);
    info->addWidget(readOnlyField("edtIPAddress", receiver.address, this), 0, 1);
    info->addWidget(new QLabel(QStringLiteral("Receiver Name"), this), 0, 2);
    info->addWidget(readOnlyField("edtReceiverName", receiver.name, this), 0, 3);
    info->addWidget(new QLabel(QStringLiteral("Receiver Type"), this), 1, 0);
    info->addWidget(readOnlyField("edtReceiverType", receiver.typeName, this), 1, 1);
    info->addWidget(new QLabel(QStringLiteral("Port"), this), 1, 2);
    info->addWidget(readOnlyField("edtReceiverPort", QString::number(receiver.port), this), 1, 3);
    m_lblStatus = new QLabel(QStringLiteral("Disconnected"), this);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    // The status label spans both info rows in the fifth column. It reads Disconnected until
    // connectionChanged reports otherwise.
    info->addWidget(m_lblStatus, 0, 4, 2, 1);
    layout->addLayout(info);

    auto *middle = new QHBoxLayout;
    m_model = new ReceiverEntryModel(this);
    m_dbgKovra = new TMXDBGrid(this);
    m_dbgKovra->setObjectName(QStringLiteral("dbgKovra"));
    m_dbgKovra->setSourceModel(m_model);
    m_dbgKovra->setColumns({{QStringLiteral("KovraAccount"), QStringLiteral("Account"), 110},
                            {QStringLiteral("KovraIP"), QStringLiteral("IP Address"), 110},
                            {QStringLiteral("Software"), QStringLiteral("Software"), 70},
                            {QStringLiteral("Supervised"), QStringLiteral("Supervised"), 70},
                            {QStringLiteral("Present"), QStringLiteral("Present"), 60}});
    // The grid is read-only; rows change only through m_table's commands.
    m_dbgKovra->setGridReadOnly(true);
    m_dbgKovra->horizontalHeader()->setStretchLastSection(true);
    m_dbgKovra->setContextMenuPolicy(Qt::CustomContextMenu);
    middle->addWidget(m_dbgKovra, 1);

    auto *side = new QVBoxLayout;
    m_btnGetIPTable = button("btnGetIPTable", QStringLiteral("  &Get And Merge IP Table"), this);
    m_btnSetIPTable = button("btnSetIPTable", QStringLiteral("  &Set IP Table"), this);
    m_edtAccountNumber = new TMXHexEdit(this);
    m_edtAccountNumber->setObjectName(QStringLiteral("edtAccountNumber"));
    m_edtAccountNumber->setMaxLength(10);
    m_edtAccountNumber->setPlaceholderText(QStringLiteral("Search By Account Number"));
    m_btnAdd = button("btnAdd", QStringLiteral("&Add "), this);
    m_btnDelete = button("btnDelete", QStringLiteral("&Delete "), this);
    m_btnDeleteAll = button("btnDeleteAll", QStringLiteral("Delete ALL"), this);
    m_btnLoadKovraTable = button("btnLoadKovraTable", QStringLiteral("&Load"), this);
    m_btnSaveKovraTable = button("btnSaveKovraTable", QStringLiteral("Sa&ve"), this);
    m_btnDone = button("btnDone", QStringLiteral("Do&ne"), this);
    side->addWidget(m_btnGetIPTable);
    side->addWidget(m_btnSetIPTable);
    side->addSpacing(8);
    side->addWidget(new QLabel(QStringLiteral("Search By Account Number"), this));
    side->addWidget(m_edtAccountNumber);
    side->addSpacing(8);
    side->addWidget(m_btnAdd);
    side->addWidget(m_btnDelete);
    side->addWidget(m_btnDeleteAll);
    side->addSpacing(8);
    side->addWidget(m_btnLoadKovraTable);
    side->addWidget(m_btnSaveKovraTable);
    side->addStretch(1);
    side->addWidget(m_btnDone);
    middle->addLayout(side);
    layout->addLayout(middle, 1);

    m_lblCurrentEntry = new QLabel(this);
    m_lblCurrentEntry->setObjectName(QStringLiteral("lblCurrentEntry"));
    layout->addWidget(m_lblCurrentEntry);

    m_ppmKovraTable = new QMenu(this);
    m_ppmKovraTable->setObjectName(QStringLiteral("ppmKovraTable"));
    QAction *load = m_ppmKovraTable->addAction(QStringLiteral("&Load Kovra Table"));
    load->setObjectName(QStringLiteral("itmLoadKovraTable"));
    QAction *save = m_ppmKovraTable->addAction(QStringLiteral("Sa&ve Kovra Table"));
    save->setObjectName(QStringLiteral("itmSaveKovraTable"));

    // Delete ALL is shown only for a service login, but its enabled state still follows
    // deleteEnabled.
    m_btnDeleteAll->setVisible(serviceLogin);
    // This sets the starting enabled state before any command has run.
    updateCommands();

    // These callbacks do not call refresh. A row change only reloads the model and the label, and
    // button state is recomputed only when the running state changes.
    m_table.commandRunning = [this](bool running) { commandRunning(running); };
    m_table.connectionChanged = [this](bool online) {
        m_lblStatus->setText(online ? QStringLiteral("Online") : QStringLiteral("Disconnected"));
    };
    m_table.rowsChanged = [this] {
        m_model->setRows(m_table.rows());
        updateLabel();
    };
    connect(m_btnGetIPTable, &QPushButton::clicked, this, &TfrmReceiverKovraTable::getIPTable);
    connect(m_btnSetIPTable, &QPushButton::clicked, this, &TfrmReceiverKovraTable::setIPTable);
    connect(m_btnAdd, &QPushButton::clicked, this, &TfrmReceiverKovraTable::add);
    connect(m_btnDelete, &QPushButton::clicked, this, &TfrmReceiverKovraTable::deleteEntry);
    connect(m_btnDeleteAll, &QPushButton::clicked, this, &TfrmReceiverKovraTable::deleteAll);
    // Load replaces the rows, so a refresh follows it. Save only writes, so the grid is left as it
    // is.
    const auto loadTable = [this] {
        m_table.LoadTable();
        refresh();
    };
    const auto saveTable = [this] { m_table.SaveTable(); };
    connect(m_btnLoadKovraTable, &QPushButton::clicked, this, loadTable);
    connect(m_btnSaveKovraTable, &QPushButton::clicked, this, saveTable);
    connect(load, &QAction::triggered, this, loadTable);
    connect(save, &QAction::triggered, this, saveTable);
    connect(m_btnDone, &QPushButton::clicked, this, &QDialog::accept);
    // The search runs on every keystroke.
    connect(m_edtAccountNumber, &QLineEdit::textChanged, this, &TfrmReceiverKovraTable::search);
    connect(m_dbgKovra, &TMXDBGrid::currentRowChanged, this, [this] { updateLabel(); });
    // The popup position arrives in viewport coordinates and is mapped to global screen
    // coordinates.
    connect(m_dbgKovra, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        m_ppmKovraTable->popup(m_dbgKovra->viewport()->mapToGlobal(p));
    });
    resize(640, 440);
    updateLabel();
}

TfrmReceiverKovraTable::~TfrmReceiverKovraTable() = default;

void TfrmReceiverKovraTable::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Show events repeat each time the window is shown again. The guard makes the layout restore
    // and m_table.open() happen only on the first show.
    if (m_shown)
        return;
    m_shown = true;
    RestoreGridLayout(*m_dbgKovra, QLatin1String(kGridSection));
    try {
        // The table is opened only after the window is visible. A database error is shown, and the
        // window stays open.
        m_table.open();
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
}

void TfrmReceiverKovraTable::done(int result)
{
    // However the window closes (Done, Escape, the auto-logout), the layout is kept.
    if (m_shown)
        SaveGridLayout(*m_dbgKovra, QLatin1String(kGridSection));
    TBaseForm::done(result);
}

void TfrmReceiverKovraTable::closeEvent(QCloseEvent *event)
{
    // While m_table is busy, the close box is ignored. reject blocks Escape in the same way, and
    // commandRunning disables Done.
    if (m_table.busy()) {
        event->ignore();
        return;
    }
    TBaseForm::closeEvent(event);
}

void TfrmReceiverKovraTable::reject()
{
    if (!m_table.busy())
        TBaseForm::reject();
}

int TfrmReceiverKovraTable::currentRow() const { return m_dbgKovra->currentRow(); }

// The model is reloaded first, then the current row is clamped to the table. For example, with 4
// rows left, a current value of 4 becomes 3. An empty table skips the selection, because the upper
// bound would be -1.
void TfrmReceiverKovraTable::refresh(int current)
{
    m_model->setRows(m_table.rows());
    if (!m_table.rows().isEmpty())
        m_dbgKovra->setCurrentRow(qBound(0, current, int(m_table.rows().size()) - 1));
    updateCommands();
    updateLabel();
}

void TfrmReceiverKovraTable::updateCommands()
{
    // Every command needs m_table to be idle. Add, Delete, Delete ALL and Set also need m_table's
    // own condition, and Delete ALL uses the same condition as Delete.
    const bool idle = !m_table.busy();
    m_btnGetIPTable->setEnabled(idle);
    m_btnAdd->setEnabled(idle && m_table.addEnabled());
    m_btnDelete->setEnabled(idle && m_table.deleteEnabled());
    m_btnDeleteAll->setEnabled(idle && m_table.deleteEnabled());
    m_btnSetIPTable->setEnabled(idle && m_table.setEnabled());
    m_btnLoadKovraTable->setEnabled(idle);
    m_btnSaveKovraTable->setEnabled(idle);
    for (QAction *a : m_ppmKovraTable->actions())
        a->setEnabled(idle);
}

void TfrmReceiverKovraTable::updateLabel()
{
    // The label text is built from the current grid row and the number of rows.
    m_lblCurrentEntry->setText(ReceiverKovraTable::EntryLabel(currentRow(), int(m_table.rows().size())));
}

void TfrmReceiverKovraTable::commandRunning(bool running)
{
    // Only the search field and Done are toggled here. The other controls follow busy() through
    // updateCommands.
    m_edtAccountNumber->setEnabled(!running);
    m_btnDone->setEnabled(!running);
    updateCommands();
}

void TfrmReceiverKovraTable::getIPTable()
{
    try {
        // The refresh below runs after an error too, so the grid and buttons show whatever rows
        // m_table then holds.
        m_table.GetAndMerge();
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    refresh();
}

void TfrmReceiverKovraTable::setIPTable()
{
    try {
        m_table.SetIPTable();
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    refresh();
}

void TfrmReceiverKovraTable::add()
{
    // When AddAllowed is false, the click returns without opening the selection window and without
    // refreshing.
    if (!m_table.AddAllowed())
        return;
    // The selection window gets the receiver's address and the current rows, and this window's
    // createAccount is passed on unchanged.
    TfrmSelectKovra select(m_dm, m_table.receiver().address, m_table.rows(), this);
    select.createAccount = createAccount;
    // A row is appended only when the selection is accepted and reports rowAppended. A cancel
    // still refreshes and selects the first row.
    if (select.exec() == QDialog::Accepted && select.outcome().rowAppended)
        m_table.AppendRow(select.outcome().row);
    refresh(0);
}

void TfrmReceiverKovraTable::deleteEntry()
{
    // The row is read before Delete so that refresh can keep the selection at the same position.
    // If the last row was removed, the position is clamped.
    const int row = currentRow();
    try {
        m_table.Delete(row);
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    refresh(row);
}

void TfrmReceiverKovraTable::deleteAll()
{
    try {
        m_table.DeleteAll();
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    refresh();
}

void TfrmReceiverKovraTable::search(const QString &text)
{
    // FindAccount returns a row index, or a negative value when nothing matches. With no match,
    // the selection stays where it was.
    const int row = m_table.FindAccount(text);
    if (row >= 0)
        m_dbgKovra->setCurrentRow(row);
}

} // namespace kovra

/*
 * Builds the "Kovra Accounts" page: a toolbar, the account grid with a read-only panel of its
 * three receivers, the Add/Edit/Delete box with its counter, a search by account number and a
 * pop-up menu. Rows are read through TMainPage::load from the account database in the order m_sort
 * gives, and each row change fills the receiver panel. The commands check that the page is offered
 * in the current mode and that a database is open before they open a modal window. After a window
 * closes, the list is reloaded on the account's id, which may be new, so the same record stays
 * selected. Saving an account can lead on to programming, and programming can lead on to updating
 * the receivers.
 */
#include "TAccountsPage.h"

#include "AccountFileCommands.h"
#include "Controls.h"
#include "MainModeTable.h"
#include "MessageDialogs.h"
#include "TfrmKovraAccount.h"
#include "TfrmKovraOptionTemplate.h"
#include "TfrmSelectProgramming.h"
#include "TfrmKovraRemoteProgram.h"
#include "TfrmReceiverUpdate.h"
#include "TMXHexEdit.h"
#include "TdmdMain.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace kovra {

TAccountsPage::TAccountsPage(TdmdMain &dm, QWidget *parent)
    : TMainPage(dm, QLatin1String(kPageAccounts), QStringLiteral(" Kovra Accounts "), parent)
{
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(4, 4, 4, 4);

    auto *bar = new QHBoxLayout;
    auto *btnOptions = MakeButton(QStringLiteral("btnKovraOptions"), QStringLiteral("Kovra Te&mplate"), this);
    auto *btnProgram = MakeButton(QStringLiteral("btnRemoteProgram"), QStringLiteral("Kovra &Programming"), this);
    auto *btnUpdate = MakeButton(QStringLiteral("btnUpdateReceivers"), QStringLiteral("&Update Receivers"), this);
    bar->addWidget(btnOptions);
    bar->addWidget(btnProgram);
    bar->addWidget(btnUpdate);
    bar->addStretch();
    connect(btnOptions, &QPushButton::clicked, this, &TAccountsPage::kovraTemplate);
    connect(btnProgram, &QPushButton::clicked, this, &TAccountsPage::programming);
    connect(btnUpdate, &QPushButton::clicked, this, &TAccountsPage::updateReceivers);
    l->addLayout(bar);

    auto *mid = new QHBoxLayout;
    auto *grid = new TMXDBGrid(this);
    grid->setObjectName(QStringLiteral("dbgKovra"));
    // "Kovra_ID" becomes the id column that currentId() reads, and the number after each caption
    // is the column's width.
    setUpGrid(grid, "Kovra_ID",
              {{QStringLiteral("KovraAccount"), QStringLiteral("Account"), 92},
               {QStringLiteral("KovraIP"), QStringLiteral("IP Address"), 90},
               {QStringLiteral("KovraKey"), QStringLiteral("Encryption Key"), 230}});
    connect(grid, &QAbstractItemView::doubleClicked, this, &TAccountsPage::editEntry);
    // A title click asks m_sort to change the order. The rows are not re-read.
    connect(grid, &TMXDBGrid::titleClicked, this, &TAccountsPage::titleClicked);
    mid->addWidget(grid, 1);

    auto *side = MakeGroupBox(QStringLiteral("grpAccountInformation"), QString(), this);
    auto *sl = new QVBoxLayout(side);
    sl->addWidget(MakeLabel(QStringLiteral("lblAdditionalAccount"), QStringLiteral("Additional Account\nInformation:"), side));
    // Builds three read-only boxes named dbeReceiver1 to dbeReceiver3. rowChanged fills them from
    // the fields Receiver1 to Receiver3 of the current row.
    for (int i = 0; i < 3; ++i) {
        sl->addWidget(MakeLabel(QStringLiteral("lblReceiver%1").arg(i + 1), QStringLiteral("IP Receiver %1").arg(i + 1), side));
        m_edtReceiver[i] = new QLineEdit(side);
        m_edtReceiver[i]->setObjectName(QStringLiteral("dbeReceiver%1").arg(i + 1));
        m_edtReceiver[i]->setReadOnly(true);
        sl->addWidget(m_edtReceiver[i]);
    }
    sl->addStretch();
    side->setFixedWidth(140);
    mid->addWidget(side);
    l->addLayout(mid, 1);

    auto *bottom = new QHBoxLayout;
    // The "Kovra" prefix names the buttons btnKovraAdd, btnKovraEdit and btnKovraDelete and the
    // counter lblKovraCurrentEntry. The buttons call this page's addEntry, editEntry and
    // deleteEntry overrides.
    bottom->addWidget(makeEntriesBox(QStringLiteral("grpKovraEntries"), QStringLiteral(" Kovra Entries"),
                                     QStringLiteral("Kovra"), true), 1);
    // The edit is created without a parent because makeSearchBox reparents it into its box. Every
    // keystroke runs the search; the edit takes at most 10 characters.
    m_edtAccountNumber = new TMXHexEdit;
    m_edtAccountNumber->setObjectName(QStringLiteral("edtAccountNumber"));
    m_edtAccountNumber->setMaxLength(10);
    connect(m_edtAccountNumber, &QLineEdit::textChanged, this, &TAccountsPage::search);
    bottom->addWidget(makeSearchBox(QStringLiteral("grpSearchAccount"), QStringLiteral(" Search By Account Number "),
                                    m_edtAccountNumber, 190));
    l->addLayout(bottom);

    // Must come after setUpGrid, because addPopup hooks the context menu onto m_grid.
    QMenu *pop = addPopup(QStringLiteral("popKovra"));
    connect(AddMenuItem(pop, QStringLiteral("popEditKovra"), QStringLiteral("&Edit Kovra Account")), &QAction::triggered, this, &TAccountsPage::editEntry);
    connect(AddMenuItem(pop, QStringLiteral("popAddKovra"), QStringLiteral("&Add Kovra Account")), &QAction::triggered, this, &TAccountsPage::addEntry);
    pop->addSeparator();
    connect(AddMenuItem(pop, QStringLiteral("popDeleteKovra"), QStringLiteral("&Delete Kovra Account")), &QAction::triggered, this, &TAccountsPage::deleteEntry);
    pop->addSeparator();
    connect(AddMenuItem(pop, QStringLiteral("popKovraTemplate"), QStringLiteral("Kovra &Template")), &QAction::triggered, this, &TAccountsPage::kovraTemplate);
    pop->addSeparator();
    connect(AddMenuItem(pop, QStringLiteral("popExportAccount"), QStringLiteral("E&xport Account")), &QAction::triggered, this, &TAccountsPage::exportAccount);
    connect(AddMenuItem(pop, QStringLiteral("popImportAccount"), QStringLiteral("&Import Account")), &QAction::triggered, this, &TAccountsPage::importAccount);
    pop->addSeparator();
    connect(AddMenuItem(pop, QStringLiteral("popProgramming"), QStringLiteral("Kovra P&rogramming")), &QAction::triggered, this, &TAccountsPage::programming);
    pop->addSeparator();
    connect(AddMenuItem(pop, QStringLiteral("popUpdateReceivers"), QStringLiteral("Update Receivers")), &QAction::triggered, this, &TAccountsPage::updateReceivers);
}

// The spec carries the current sort, so load and resort both order the rows by it.
ListSpec TAccountsPage::listSpec() const { return AccountListSpec(m_sort); }
// With no database open, the default connection is not open, so load clears the list instead of
// querying.
QSqlDatabase TAccountsPage::listDatabase() const { return m_dm.databaseOpen() ? m_dm.accountDatabase() : QSqlDatabase(); }

void TAccountsPage::rowChanged()
{
    // Copies the current row's Receiver1, Receiver2 and Receiver3 into the three side boxes, in
    // that order.
    for (int i = 0; i < 3; ++i)
        m_edtReceiver[i]->setText(m_grid->currentValue(QStringLiteral("Receiver%1").arg(i + 1)).toString());
}

void TAccountsPage::titleClicked(const QString &field)
{
    // resort runs only when m_sort reports that the click changed the order; it keeps the current
    // record selected.
    if (m_sort.click(field, m_grid->rowCount()))
        resort();
}

void TAccountsPage::search(const QString &text) { selectByPrefix(QStringLiteral("KovraAccount"), text); }

// ---- commands: the account windows plug in here ----------------------------------

void TAccountsPage::addEntry()
{
    // A page not offered in this mode ignores the command silently. A closed database gets the
    // timed notice.
    if (!offered())
        return;
    if (!m_dm.databaseOpen()) {
        ShowTimedError(QStringLiteral("No Database Loaded."), kNoticeLifetime);
        return;
    }
    // Add mode is given account id 0.
    openAccountEditor(TfrmKovraAccount::Add, 0);
}

void TAccountsPage::editEntry()
{
    // editableRow shows the notice when no database is open and refuses when no row is selected.
    if (editableRow())
        openAccountEditor(TfrmKovraAccount::Edit, currentId());
}

int TAccountsPage::runAccountEditor(int mode, int accountId, int *savedId)
{
    // savedId is preset to the id passed in, so the caller has a value even before the editor
    // reports one.
    int result = 0;
    *savedId = accountId;
    {
        // The editor lives in an inner scope, so it is destroyed before the list is reloaded. Its
        // accountId() is read while it still exists.
        TfrmKovraAccount editor(m_dm, TfrmKovraAccount::Mode(mode), accountId, window());
        result = editor.exec();
        *savedId = editor.accountId();
    }
    // An add or an upgrade gives the account a new id: keep it selected.
    load(*savedId > 0 ? *savedId : accountId);
    return result;
}

void TAccountsPage::openAccountEditor(int mode, int accountId)
{
    int savedId = 0;
    // Only the Changed result offers programming. Cancelled and any other result stop here.
    if (runAccountEditor(mode, accountId, &savedId) != TfrmKovraAccount::Changed)
        return;
    TfrmSelectProgramming prompt(window());
    // When accepted, programming() acts on the current row, which load(savedId) has just moved to
    // the saved account.
    if (prompt.exec() == QDialog::Accepted)
        programming();
}

int TAccountsPage::createAccount()
{
    // Unlike addEntry, a closed database returns 0 without a notice, and offered() is not checked.
    if (!m_dm.databaseOpen())
        return 0;
    int savedId = 0;
    const int result = runAccountEditor(TfrmKovraAccount::Add, 0, &savedId);
    // A cancelled editor gives 0 even if it reported an id. A save that reports id 42 gives 42,
    // and a save that reports 0 gives 0.
    return result != TfrmKovraAccount::Cancelled && savedId > 0 ? savedId : 0;
}

void TAccountsPage::deleteEntry()
{
    const int id = currentId();
    // currentId() is -1 when no row is selected. DeleteAccountEntry's database errors are shown
    // rather than thrown.
    if (id >= 0)
        showingErrors([&] { DeleteAccountEntry(m_dm, id); });
}

void TAccountsPage::kovraTemplate()
{
    if (!offered())
        return;
    if (!m_dm.databaseOpen()) {
        ShowTimedError(QStringLiteral("No Database Loaded."), kNoticeLifetime);
        return;
    }
    try {
        // The template catalogue must be loaded before the template window opens. On a database
        // error the message is shown and the window is not opened.
        m_dm.LoadTemplateCatalogue(QStringLiteral("014"));
    } catch (const DatabaseError &e) {
        ShowError(e.text());
        return;
    }
    TfrmKovraOptionTemplate w(m_dm, window());
    w.exec();
}

void TAccountsPage::programming()
{
    // Needs the page to be offered and a row to be selected.
    if (!offered() || m_grid->currentRow() < 0)
        return;
    int result = TfrmKovraRemoteProgram::Closed;
    int kovraId = currentId();
    {
        TfrmKovraRemoteProgram w(m_dm, kovraId, window());
        result = w.exec();
        kovraId = w.kovraId();   // a newer module may have moved the account to a new id
    }
    // The list is reloaded whatever the window's result was, so an account moved to a new id is
    // still selected.
    load(kovraId);
    if (result != TfrmKovraRemoteProgram::Programmed)
        return;
    if (AskQuestion(QStringLiteral("Programming Complete"),
                    QStringLiteral("You have programmed the Kovra. Would you like to update IP Receiver(s)?"),
                    MessageKind::YesNo))
        return;
    TfrmReceiverUpdate update(m_dm, kovraId, false, this);
    update.exec();
}

void TAccountsPage::updateReceivers()
{
    if (!offered() || m_grid->currentRow() < 0)
        return;
    // The account by its id, not by whatever row is current when the window runs.
    TfrmReceiverUpdate w(m_dm, currentId(), true, this);
    w.exec();
}

void TAccountsPage::exportAccount()
{
    const int id = currentId();
    if (!m_dm.databaseOpen() || id < 0)
        return;
    // The wait cursor lasts for the whole export and is restored when the function returns.
    WaitCursorScope cursor;
    ExportAccountCommand(m_dm, id);
}

void TAccountsPage::importAccount()
{
    if (!m_dm.databaseOpen())
        return;
    // id is written by ImportAccountCommand, which also receives m_lastImportFolder.
    int id = -1;
    bool ok = false;
    {
        // The inner scope restores the cursor before the list is reloaded.
        WaitCursorScope cursor;
        ok = ImportAccountCommand(m_dm, m_lastImportFolder, &id);
    }
    // Only a successful import reloads the list, selecting the imported account.
    if (ok)
        load(id);
}

} // namespace kovra

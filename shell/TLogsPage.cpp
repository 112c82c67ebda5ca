/*
 * Builds the "Logs" page, which reads the event list from the user database and shows the selected
 * event's description beside it. The three base-class command slots are reused: addEntry deletes
 * every entry, editEntry exports to Excel and deleteEntry deletes one entry. applyModeRule stores
 * three flags from the mode rule and the commands check them again, so a command the mode forbids
 * does nothing however it is triggered.
 */
#include "TLogsPage.h"

#include "Controls.h"
#include "MainModeTable.h"
#include "MainWindowOps.h"
#include "MaintenanceCommands.h"
#include "MessageDialogs.h"
#include "TdmdMain.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kovra {

TLogsPage::TLogsPage(TdmdMain &dm, QWidget *parent)
    : TMainPage(dm, QLatin1String(kPageLogs), QStringLiteral(" Logs "), parent)
{
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(4, 4, 4, 4);

    auto *bar = new QHBoxLayout;
    m_btnSaveToExcel = MakeButton(QStringLiteral("btnSaveToExcel"), QStringLiteral("&Export Logs to Excel "), this);
    // Export is wired to editEntry.
    connect(m_btnSaveToExcel, &QPushButton::clicked, this, &TLogsPage::editEntry);
    bar->addWidget(m_btnSaveToExcel);
    bar->addStretch();
    l->addLayout(bar);

    auto *mid = new QHBoxLayout;
    auto *grid = new TMXDBGrid(this);
    grid->setObjectName(QStringLiteral("dbgLog"));
    // "Event_ID" is the key that currentId() and the delete command use.
    setUpGrid(grid, "Event_ID",
              {{QStringLiteral("EventTime"), QStringLiteral("Event Time"), 140},
               {QStringLiteral("User"), QStringLiteral("User"), 90},
               {QStringLiteral("Event"), QStringLiteral("Event"), 160}});
    mid->addWidget(grid, 1);

    auto *side = MakeGroupBox(QStringLiteral("grpEventDescription"), QString(), this);
    auto *sl = new QVBoxLayout(side);
    sl->addWidget(MakeLabel(QStringLiteral("lblEventDescription"), QStringLiteral("Event Description:"), side));
    m_DBMemo2 = new QPlainTextEdit(side);
    m_DBMemo2->setObjectName(QStringLiteral("DBMemo2"));
    // The audit log is never edited by hand.
    m_DBMemo2->setReadOnly(true);
    // Disabled in the modes that may not use it, yet still read there: keep
    // the enabled colours instead of the pale grey on grey of a disabled box.
    QPalette memo = m_DBMemo2->palette();
    // Copies the active Text and Base colours into the Disabled group.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::Base})
        memo.setColor(QPalette::Disabled, role, memo.color(QPalette::Active, role));
    m_DBMemo2->setPalette(memo);
    sl->addWidget(m_DBMemo2, 1);
    side->setFixedWidth(140);
    mid->addWidget(side);
    l->addLayout(mid, 1);

    auto *entries = MakeGroupBox(QStringLiteral("grpLogEntries"), QStringLiteral(" Log Entries"), this);
    auto *el = new QHBoxLayout(entries);
    m_btnLogDelete = MakeButton(QStringLiteral("btnLogDelete"), QStringLiteral("&Delete"), entries);
    m_btnLogDeleteAll = MakeButton(QStringLiteral("btnLogDeleteAll"), QStringLiteral("Delete &All "), entries);
    auto *counter = MakeLabel(QStringLiteral("lblLogCurrentEntry"), QStringLiteral("No Entries"), entries);
    // The entries box is built by hand here, not with makeEntriesBox, so the counter is registered
    // directly.
    setCounter(counter);
    el->addWidget(m_btnLogDelete);
    el->addWidget(m_btnLogDeleteAll);
    el->addWidget(counter, 1);
    connect(m_btnLogDelete, &QPushButton::clicked, this, &TLogsPage::deleteEntry);
    // Delete All is wired to addEntry.
    connect(m_btnLogDeleteAll, &QPushButton::clicked, this, &TLogsPage::addEntry);
    l->addWidget(entries);

    QMenu *pop = addPopup(QStringLiteral("popLog"));
    connect(AddMenuItem(pop, QStringLiteral("popDeleteLog"), QStringLiteral("&Delete Log Entry")), &QAction::triggered, this, &TLogsPage::deleteEntry);
    pop->addSeparator();
    connect(AddMenuItem(pop, QStringLiteral("popDeleteAllLogs"), QStringLiteral("Delete &All Logs")), &QAction::triggered, this, &TLogsPage::addEntry);
    pop->addSeparator();
    connect(AddMenuItem(pop, QStringLiteral("popExportLogs"), QStringLiteral("Export Logs to Excel")), &QAction::triggered, this, &TLogsPage::editEntry);
}

void TLogsPage::applyModeRule(const ModeRule &rule)
{
    TMainPage::applyModeRule(rule);
    // The flags are kept so the slots can refuse even when they are reached from a button or menu
    // item that is hidden.
    m_logCommands = rule.logCommands;
    m_saveToExcel = rule.saveToExcel;
    m_descriptionAllowed = rule.memo2Enabled;
    m_btnLogDelete->setVisible(m_logCommands);
    m_btnLogDeleteAll->setVisible(m_logCommands);
    // Every non-separator menu item follows logCommands, so the menu's export item is hidden
    // without logCommands even when saveToExcel is set. The separators stay visible.
    for (QAction *a : popup()->actions())
        if (!a->isSeparator())
            a->setVisible(m_logCommands);
    m_btnSaveToExcel->setVisible(m_saveToExcel);
    // Sets the mode's permission only. enableDescription later also requires at least one row.
    m_DBMemo2->setEnabled(m_descriptionAllowed);
}

void TLogsPage::refreshState()
{
    // The memo's enabled state is updated before the base class writes the counter.
    enableDescription();
    TMainPage::refreshState();
}

ListSpec TLogsPage::listSpec() const { return LogListSpec(); }
// Logs live in the user database, not in the account database that the other pages read.
QSqlDatabase TLogsPage::listDatabase() const { return m_dm.userDatabaseOpen() ? m_dm.userDatabase() : QSqlDatabase(); }

// For example, an empty list disables the memo even when the mode allows it.
void TLogsPage::enableDescription() { m_DBMemo2->setEnabled(m_grid->rowCount() > 0 && m_descriptionAllowed); }

void TLogsPage::rowChanged()
{
    enableDescription();
    m_DBMemo2->setPlainText(m_grid->currentValue(QStringLiteral("EventDescription")).toString());
}

void TLogsPage::addEntry()
{
    if (!m_logCommands)
        return;
    showingErrors([&] {
        // load(-1) keeps no key, so choose falls back to the old row number within the rows that
        // remain.
        if (DeleteAllLogsAsked(m_dm))
            load(-1);
    });
}

void TLogsPage::editEntry()
{
    if (!m_saveToExcel)
        return;
    // The export's outcome is not used here.
    RunExportLogs(m_dm, window());
}

void TLogsPage::deleteEntry()
{
    const int id = currentId();
    // Needs both the mode's permission and a selected row.
    if (m_logCommands && id >= 0)
        showingErrors([&] { DeleteLogEntryAsked(m_dm, id); });
}

} // namespace kovra

/*
 * Builds the "IP Receivers" page over the account database: the receiver grid, a panel with an
 * editable description and a read-only password, Add/Edit/Delete, a search by IP address, a pop-up
 * menu and the Receiver Kovra Table button. applyModeRule applies three-state control rules and
 * remembers whether the table may open, and that permission is passed to the receiver editor. The
 * description memo records which receiver its text belongs to, so a reload during typing keeps the
 * text and the save goes to that receiver when the memo loses focus. The table window is given the
 * receiver's details, read by its own query.
 */
#include "TReceiversPage.h"

#include "Controls.h"
#include "MainModeTable.h"
#include "MainWindowOps.h"
#include "MessageDialogs.h"
#include "LoginState.h"
#include "ReceiverCommands.h"
#include "Schema.h"
#include "TdmdMain.h"
#include "TfrmReceiver.h"
#include "TfrmReceiverKovraTable.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTextDocument>
#include <QVBoxLayout>

namespace kovra {

TReceiversPage::TReceiversPage(TdmdMain &dm, QWidget *parent)
    : TMainPage(dm, QLatin1String(kPageReceivers), QStringLiteral(" IP Receivers "), parent)
{
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(4, 4, 4, 4);

    auto *bar = new QHBoxLayout;
    m_btnKovraTable = MakeButton(QStringLiteral("btnKovraTable"), QStringLiteral("Receiver Kovra &Table"), this);
    connect(m_btnKovraTable, &QPushButton::clicked, this, &TReceiversPage::receiverTable);
    bar->addWidget(m_btnKovraTable);
    bar->addStretch();
    l->addLayout(bar);

    auto *mid = new QHBoxLayout;
    auto *grid = new TMXDBGrid(this);
    grid->setObjectName(QStringLiteral("dbgReceiver"));
    setUpGrid(grid, "Receiver_ID",
              {{QStringLiteral("ReceiverIP"), QStringLiteral("Receiver IP"), 110},
               {QStringLiteral("ReceiverName"), QStringLiteral("Receiver Name"), 160},
               {QStringLiteral("ReceiverTypeName"), QStringLiteral("Receiver Type"), 110}});
    connect(grid, &QAbstractItemView::doubleClicked, this, &TReceiversPage::editEntry);
    mid->addWidget(grid, 1);

    auto *side = MakeGroupBox(QStringLiteral("grpReceiverInformation"), QString(), this);
    auto *sl = new QVBoxLayout(side);
    sl->addWidget(MakeLabel(QStringLiteral("lblAdditionalInformation"), QStringLiteral("Additional Information:"), side));
    sl->addWidget(MakeLabel(QStringLiteral("lblReceiverDescription"), QStringLiteral("Receiver Description"), side));
    m_DBMemo1 = new QPlainTextEdit(side);
    m_DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    // The page filters the memo's events to swallow Enter and to save when the memo loses focus.
    m_DBMemo1->installEventFilter(this);
    sl->addWidget(m_DBMemo1, 1);
    sl->addWidget(MakeLabel(QStringLiteral("lblReceiverPassword"), QStringLiteral("Receiver Password"), side));
    m_edtReceiverPassword = new QLineEdit(side);
    m_edtReceiverPassword->setObjectName(QStringLiteral("dbeReceiverPassword"));
    m_edtReceiverPassword->setReadOnly(true);
    sl->addWidget(m_edtReceiverPassword);
    side->setFixedWidth(140);
    mid->addWidget(side);
    l->addLayout(mid, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(makeEntriesBox(QStringLiteral("grpReceiverEntries"), QStringLiteral(" Receiver Entries"),
                                     QStringLiteral("Receiver"), true), 1);
    m_edtReceiverIPAddress = new QLineEdit;
    m_edtReceiverIPAddress->setObjectName(QStringLiteral("edtReceiverIPAddress"));
    m_edtReceiverIPAddress->setMaxLength(20);
    connect(m_edtReceiverIPAddress, &QLineEdit::textChanged, this, &TReceiversPage::search);
    bottom->addWidget(makeSearchBox(QStringLiteral("grpSearchReceiver"), QStringLiteral("Search By Receiver IP Address"),
                                    m_edtReceiverIPAddress, 190));
    l->addLayout(bottom);

    QMenu *pop = addPopup(QStringLiteral("popReceiver"));
    connect(AddMenuItem(pop, QStringLiteral("popAddReceiver"), QStringLiteral("&Add Receiver")), &QAction::triggered, this, &TReceiversPage::addEntry);
    connect(AddMenuItem(pop, QStringLiteral("popEditReceiver"), QStringLiteral("&Edit Receiver")), &QAction::triggered, this, &TReceiversPage::editEntry);
    pop->addSeparator();
    connect(AddMenuItem(pop, QStringLiteral("popDeleteReceiver"), QStringLiteral("&Delete Receiver")), &QAction::triggered, this, &TReceiversPage::deleteEntry);
    pop->addSeparator();
    connect(AddMenuItem(pop, QStringLiteral("popReceiverTable"), QStringLiteral("&Receiver Kovra Table")), &QAction::triggered, this, &TReceiversPage::receiverTable);
}

void TReceiversPage::applyModeRule(const ModeRule &rule)
{
    TMainPage::applyModeRule(rule);
    // -1 leaves a property unchanged, 1 turns it on and any other value turns it off. For example,
    // shown 0 with enabled -1 hides the control and keeps its enabled state.
    auto apply = [](auto *w, const ControlRule &r) {
        if (r.shown >= 0)
            w->setVisible(r.shown == 1);
        if (r.enabled >= 0)
            w->setEnabled(r.enabled == 1);
    };
    apply(m_btnKovraTable, rule.kovraTable);
    // The receiver editor's table button follows the same rule (hidden for the User role).
    m_tableAllowed = rule.kovraTable.shown == 1;
    // The pop-up's table item is found by its object name and follows its own rule.
    apply(popup()->findChild<QAction *>(QStringLiteral("popReceiverTable")), rule.receiverPopupTable);
}

void TReceiversPage::refreshState()
{
    m_DBMemo1->setEnabled(m_grid->rowCount() > 0);
    TMainPage::refreshState();
}

ListSpec TReceiversPage::listSpec() const { return ReceiverListSpec(); }
QSqlDatabase TReceiversPage::listDatabase() const { return m_dm.databaseOpen() ? m_dm.accountDatabase() : QSqlDatabase(); }

void TReceiversPage::rowChanged()
{
    m_DBMemo1->setEnabled(m_grid->rowCount() > 0);
    // A refresh while the description is being typed keeps the typing; it is
    // saved when the box is left.
    const int id = currentId();
    // The same receiver with unsaved typing keeps the memo's text. A different receiver, or an
    // unmodified memo, is overwritten.
    if (id >= 0 && id == m_memo1ReceiverId && m_DBMemo1->document()->isModified())
        return;
    m_memo1ReceiverId = id;
    // Signals are blocked while the text is replaced, and the modified flag is cleared, so the
    // next reload may replace the text again.
    m_DBMemo1->blockSignals(true);
    m_DBMemo1->setPlainText(m_grid->currentValue(QStringLiteral("ReceiverDescription")).toString());
    m_DBMemo1->document()->setModified(false);
    m_DBMemo1->blockSignals(false);
    m_edtReceiverPassword->setText(m_grid->currentValue(QStringLiteral("ReceiverPassword")).toString());
}

bool TReceiversPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_DBMemo1) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return true;   // the description is one paragraph
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the memo saves it. Other events continue to the base filter.
            saveDescription();
        }
    }
    return TMainPage::eventFilter(watched, event);
}

void TReceiversPage::saveDescription()
{
    // Nothing is saved when the memo holds no receiver or no database is open.
    if (m_memo1ReceiverId < 0 || !m_dm.databaseOpen())
        return;
    const QString text = m_DBMemo1->toPlainText();
    // The flag is cleared even when nothing is written, so a later reload can replace the text.
    m_DBMemo1->document()->setModified(false);
    // Text equal to the grid's stored description is not written.
    if (text == m_grid->currentValue(QStringLiteral("ReceiverDescription")).toString())
        return;
    showingErrors([&] {
        SaveReceiverDescription(m_dm, m_memo1ReceiverId, text);
        // The reload keeps the edited receiver selected.
        load(m_memo1ReceiverId);
    });
}

void TReceiversPage::search(const QString &text) { selectByPrefix(QStringLiteral("ReceiverIP"), text); }

// ---- commands: the receiver windows plug in here ------------------------------------

void TReceiversPage::addEntry()
{
    if (!offered() || !m_dm.databaseOpen())
        return;
    TfrmReceiver w(m_dm, TfrmReceiver::Add, 0, m_tableAllowed, this);
    // After an accepted add, the new receiver reported by the editor's outcome is selected.
    if (w.exec() == QDialog::Accepted)
        load(w.outcome().receiverId);
}

void TReceiversPage::editEntry()
{
    if (!editableRow())
        return;
    const int id = currentId();
    TfrmReceiver w(m_dm, TfrmReceiver::Edit, id, m_tableAllowed, this);
    // The editor's viewKovraTable signal opens the table while the editor is still open, for the
    // receiver id it sends.
    connect(&w, &TfrmReceiver::viewKovraTable, this, [this](int receiverId) { openKovraTable(receiverId); });
    if (w.exec() == QDialog::Accepted)
        load(id);
}

void TReceiversPage::deleteEntry()
{
    const int id = currentId();
    if (id < 0)
        return;
    showingErrors([&] {
        // receiverDeleted is emitted only when DeleteReceiverEntry returns true.
        if (DeleteReceiverEntry(m_dm, id))
            Q_EMIT receiverDeleted();
    });
}

void TReceiversPage::receiverTable()
{
    // Needs the page to be offered, the table to be allowed and a row to be selected.
    if (!offered() || !m_tableAllowed || m_grid->currentRow() < 0)
        return;
    openKovraTable(currentId());
}

void TReceiversPage::openKovraTable(int receiverId)
{
    ReceiverInfo info;
    showingErrors([&] {
        // Reads the receiver's details directly. A query error is shown and info stays empty.
        QSqlQuery q = RunSql(m_dm.accountDatabase(),
                             QStringLiteral("SELECT ReceiverIP, ReceiverName, ReceiverType, ReceiverPort, "
                                            "ReceiverPassword FROM tblReceiver WHERE Receiver_ID = ?"),
                             {receiverId});
        if (q.next())
            info = {q.value(0).toString(), q.value(1).toString(), ReceiverTypeName(q.value(2).toInt()),
                    quint16(q.value(3).toUInt()), q.value(4).toString()};
    });
    // No matching row, or a failed query, leaves the address empty, so no window opens.
    if (info.address.isEmpty())
        return;
    TfrmReceiverKovraTable w(m_dm, info, Login().ServiceLogin, this);
    w.createAccount = createAccount;
    w.exec();
}

} // namespace kovra

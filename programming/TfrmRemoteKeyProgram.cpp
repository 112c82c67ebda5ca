/*
 * A dialog that programs a new encryption key into a module through a KeyProgramming operation.
 * The constructor claims the account and refuses to open with the refusal text or a database
 * error. It then builds two 32-digit hex edits that share a Copy/Paste context menu and fills them
 * from the operation's keys. setNewKey pushes the edited keys into the operation, disables every
 * control and sets m_busy while the module is programmed, then closes or stays open by the
 * returned KeyWindowAction.
 */
#include "TfrmRemoteKeyProgram.h"

#include "Controls.h"
#include "TMXHexEdit.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace kovra {

TfrmRemoteKeyProgram::TfrmRemoteKeyProgram(TdmdMain &dm, TdmdCommunication &link, int kovraId,
                                           const QString &existingKey, KeyProgrammingHost *host, QWidget *parent)
    : TBaseForm(parent), m_op(dm, link, kovraId, existingKey, host)
{
    setObjectName(QStringLiteral("TfrmRemoteKeyProgram"));
    // An empty string from claim means the account is now held. Any other text, or a database
    // error, goes to refuseOpening.
    try {
        const QString refusal = m_op.claim();
        if (!refusal.isEmpty())
            refuseOpening(refusal);
    } catch (const DatabaseError &e) {
        refuseOpening(e.text());
    }
    // The window's own caption holds a " | " of its own; the title still goes in front.
    setWindowTitle(ApplicationTitle() + QLatin1String(" | ") + Caption());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    m_edtOldKey = makeKeyEdit("edtOldKey");
    m_edtOldKey->setToolTip(QStringLiteral("Please provide correct\nexisting Encryption Key "));
    m_edtKey = makeKeyEdit("edtKey");
    auto *lblOldKey = MakeLabel(QStringLiteral("lblOldKey"), QStringLiteral("Existing Encryption Key "), this);
    lblOldKey->setWordWrap(false);
    lblOldKey->setBuddy(m_edtOldKey);
    auto *lblKey = MakeLabel(QStringLiteral("lblKey"), QStringLiteral("Encryption Key to be programmed"), this);
    lblKey->setWordWrap(false);
    lblKey->setBuddy(m_edtKey);
    m_btnGenerateKey = MakeButton(QStringLiteral("btnGenerateKey"), QStringLiteral("Generate a &Key"), this);
    grid->addWidget(lblOldKey, 0, 0);
    grid->addWidget(m_edtOldKey, 0, 1);
    grid->addWidget(lblKey, 1, 0);
    grid->addWidget(m_edtKey, 1, 1);
    grid->addWidget(m_btnGenerateKey, 1, 2);
    layout->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    m_btnSetOption = MakeButton(QStringLiteral("btnSetOption"), QStringLiteral("S&et the New Key"), this);
    m_btnDone = MakeButton(QStringLiteral("btnDone"), QStringLiteral("&Save"), this);
    m_btnCancel = MakeButton(QStringLiteral("btnCancel"), QStringLiteral("&Cancel"), this);
    buttons->addWidget(m_btnSetOption);
    buttons->addStretch(1);
    buttons->addWidget(m_btnDone);
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons);

    m_keyMenu = new QMenu(this);
    m_keyMenu->setObjectName(QStringLiteral("ppmKey"));
    m_itmCopyKey = AddMenuItem(m_keyMenu, QStringLiteral("itmCopyKey"), QStringLiteral("&Copy Key"));
    m_itmPasteKey = AddMenuItem(m_keyMenu, QStringLiteral("itmPasteKey"), QStringLiteral("&Paste Key"));
    // Copy and Paste act on m_menuEdit, the edit whose menu showKeyMenu opened last. Both do
    // nothing while it is still null.
    connect(m_itmCopyKey, &QAction::triggered, this, [this] {
        if (m_menuEdit)
            QGuiApplication::clipboard()->setText(m_menuEdit->text());
    });
    connect(m_itmPasteKey, &QAction::triggered, this, [this] {
        if (!m_menuEdit)
            return;
        // The paste goes through the operation, so only text that pasteKey accepts lands. The edit
        // then shows the key as the operation stored it, upper case. Rejected text leaves the edit
        // unchanged.
        const bool existing = m_menuEdit == m_edtOldKey;
        if (m_op.pasteKey(QGuiApplication::clipboard()->text(),
                          existing ? KeyProgramming::Field::Existing : KeyProgramming::Field::Proposed))
            m_menuEdit->setText(existing ? m_op.existingKey() : m_op.proposedKey());
    });
    for (TMXHexEdit *e : {m_edtOldKey, m_edtKey})
        connect(e, &QWidget::customContextMenuRequested, this, [this, e](const QPoint &pos) { showKeyMenu(e, pos); });

    // The generated key also becomes the operation's proposed key before it is shown.
    connect(m_btnGenerateKey, &QPushButton::clicked, this, [this] { m_edtKey->setText(m_op.generateKey()); });
    connect(m_btnSetOption, &QPushButton::clicked, this, &TfrmRemoteKeyProgram::setNewKey);
    // "&Save" only closes: nothing was programmed by it, so nothing is stored.
    connect(m_btnDone, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(m_btnCancel, &QPushButton::clicked, this, &TfrmRemoteKeyProgram::reject);

    // The operation has already normalised the key passed in, so an empty existing key shows as 32
    // zeros.
    m_edtOldKey->setText(m_op.existingKey());
    m_edtKey->setText(m_op.proposedKey());
    setFixedSize(sizeHint());
}

TMXHexEdit *TfrmRemoteKeyProgram::makeKeyEdit(const char *name)
{
    auto *e = new TMXHexEdit(this);
    e->setObjectName(QLatin1String(name));
    // 32 digits are the two 16-digit halves that the key change sends separately. The minimum
    // width of 33 'D' characters leaves room for all 32 digits with one to spare.
    e->setMaxLength(32);
    e->setContextMenuPolicy(Qt::CustomContextMenu);
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QString(33, QLatin1Char('D'))));
    return e;
}

void TfrmRemoteKeyProgram::showKeyMenu(TMXHexEdit *edit, const QPoint &pos)
{
    m_menuEdit = edit;
    const QClipboard *clipboard = QGuiApplication::clipboard();
    // Paste is enabled whenever the clipboard holds any text. Whether that text is a valid key is
    // checked only when Paste is chosen.
    m_itmPasteKey->setEnabled(clipboard && !clipboard->text().isEmpty());
    // pos is in the edit's coordinates, so it is mapped to the screen before the popup is placed.
    m_keyMenu->popup(edit->mapToGlobal(pos));
}

void TfrmRemoteKeyProgram::enableControls(bool on)
{
    // Cancel and Save go off too, so nothing in the window can be pressed during programming.
    for (QWidget *w : std::initializer_list<QWidget *>{m_edtOldKey, m_edtKey, m_btnGenerateKey, m_btnSetOption,
                                                       m_btnDone, m_btnCancel})
        w->setEnabled(on);
}

void TfrmRemoteKeyProgram::setNewKey()
{
    // The typed keys reach the operation only here. setExistingKey normalises its input, so an
    // emptied field is sent as the zero key.
    m_op.setExistingKey(m_edtOldKey->text());
    m_op.setProposedKey(m_edtKey->text());
    // m_busy makes reject return early for the whole time setNewKey runs.
    m_busy = true;
    enableControls(false);
    const KeyWindowAction action = m_op.setNewKey();
    enableControls(true);
    m_busy = false;
    // After a change that stopped halfway this is the key the module holds now.
    m_edtOldKey->setText(m_op.existingKey());
    switch (action) {
    // acceptClose stores the programmed key and counts it as an edit. It returns false if nothing
    // was programmed.
    case KeyWindowAction::CloseAccepted:
        // A key the database refused stays on screen (the operation said so).
        if (m_op.acceptClose())
            accept();
        break;
    // m_busy is already false here, so reject goes through to the base class.
    case KeyWindowAction::CloseCancelled:
        reject();
        break;
    case KeyWindowAction::StayOpen:
        break;
    }
}

void TfrmRemoteKeyProgram::reject()
{
    if (m_busy)
        return;
    TBaseForm::reject();
}

} // namespace kovra

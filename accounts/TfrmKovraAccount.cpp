/*
 * Builds an account window that edits one account's number, key, installer code, module address,
 * ports, generation and up to three receivers, and hands all rules to AccountEditor. The
 * constructor builds the widgets, asks the editor to claim and load the account, copies the loaded
 * AccountInput into the controls with fillControls, and only then connects the edit signals that
 * set the changed mark. Save reads the controls back through readControls into a fresh
 * AccountInput, and the editor's outcome decides whether the window stays open or closes with
 * Cancelled, Changed or Unchanged. Receiver buttons work on 1-based receiver numbers over 0-based
 * arrays.
 */
#include "TfrmKovraAccount.h"

#include "MessageDialogs.h"
#include "Schema.h"
#include "TMXHexEdit.h"
#include "TMXIPEdit.h"
#include "TdmdMain.h"
#include "TfrmSelectReceiver.h"

#include <QClipboard>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kovra {
namespace {

// The two arrays are parallel by index: radio button i shows kGenerationCaptions[i], and
// readControls and generationClicked use kGenerationCodes[i] as the stored code.
const char *const kGenerationCodes[] = {"010", "011", "012", "013", "014"};
const char *const kGenerationCaptions[] = {"V1.0x", "V1.1x", "V1.2x", "V1.3x", "V1.4x"};

// The validator accepts zero to five digits, so an empty field is allowed and reads back as 0
// through toLongLong. The width fits seven zeros plus a 10 pixel margin.
QLineEdit *portEdit(const QString &name, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(5);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), e));
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 10);
    return e;
}

// The context menu is off by default. The key field turns it back on to get its own copy and paste
// menu.
TMXHexEdit *hexEdit(const QString &name, int length, QChar fill, QWidget *parent)
{
    auto *e = new TMXHexEdit(parent);
    e->setObjectName(name);
    e->setFixedLength(length, fill);
    e->setContextMenuPolicy(Qt::NoContextMenu);
    return e;
}

// A part that is empty or not a number reads as 0. Values above 255 pass through unchanged here,
// which is why accept clamps the parts before reading.
void readAddress(const TMXIPEdit *edit, long long out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = edit->part(i)->text().toLongLong();
}

void writeAddress(TMXIPEdit *edit, const long long in[4])
{
    for (int i = 0; i < 4; ++i)
        edit->part(i)->setText(QString::number(in[i]));
}

} // namespace

// The controls are built before claim and load, because fillControls writes into them even when
// loading fails.
TfrmKovraAccount::TfrmKovraAccount(TdmdMain &dm, Mode mode, int accountId, QWidget *parent)
    : TBaseForm(parent), m_editor(dm, AccountEditor::Mode(mode), accountId), m_accountId(accountId)
{
    setObjectName("TfrmKovraAccount");
    setCaption(QStringLiteral("Kovra Account"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto *layout = new QVBoxLayout(this);

    auto *account = new QGroupBox(this);
    auto *form = new QFormLayout(account);
    m_edtAccountNumber = hexEdit("edtAccountNumber", 10, QLatin1Char('F'), account);
    m_edtAccountNumber->setFixedWidth(m_edtAccountNumber->fontMetrics().horizontalAdvance(QString(12, QLatin1Char('D'))) + 10);
    form->addRow(QStringLiteral("Account Number"), m_edtAccountNumber);
    m_edtKey = hexEdit("edtKey", 32, QLatin1Char('0'), account);
    m_edtKey->setMinimumWidth(m_edtKey->fontMetrics().horizontalAdvance(QString(34, QLatin1Char('D'))));
    m_edtKey->setContextMenuPolicy(Qt::CustomContextMenu);
    m_btnGenerateKey = new QPushButton(QStringLiteral("&Generate A Key"), account);
    m_btnGenerateKey->setObjectName("btnGenerateKey");
    m_btnGenerateKey->setAutoDefault(false);
    auto *keyRow = new QHBoxLayout;
    keyRow->addWidget(m_edtKey, 1);
    keyRow->addWidget(m_btnGenerateKey);
    form->addRow(QStringLiteral("Encryption Key"), keyRow);
    m_edtPassword = hexEdit("edtPassword", 4, QLatin1Char('0'), account);
    m_edtPassword->setFixedWidth(m_edtPassword->fontMetrics().horizontalAdvance(QStringLiteral("DDDDDD")) + 10);
    form->addRow(QStringLiteral("Installer's Code"), m_edtPassword);
    m_edtIPAddress = new TMXIPEdit(QStringLiteral("edtIPAddress"), account);
    form->addRow(QStringLiteral("IP Address"), m_edtIPAddress);
    m_edtConsolePort = portEdit("edtConsolePort", account);
    form->addRow(QStringLiteral("Console Port"), m_edtConsolePort);
    m_edtKovraPort = portEdit("edtKovraPort", account);
    form->addRow(QStringLiteral("Receiver Remote Port"), m_edtKovraPort);
    auto *versions = new QHBoxLayout;
    for (int i = 0; i < 5; ++i) {
        m_rbtVersion[i] = new QRadioButton(QString::fromLatin1(kGenerationCaptions[i]), account);
        // Object names follow the index, so i = 2 gives "rbtV120".
        m_rbtVersion[i]->setObjectName(QStringLiteral("rbtV1") + QString::number(i) + QLatin1Char('0'));
        versions->addWidget(m_rbtVersion[i]);
        // The lambda captures i by value, so each button reports its own index.
        connect(m_rbtVersion[i], &QRadioButton::clicked, this, [this, i] { generationClicked(i); });
    }
    versions->addStretch(1);
    form->addRow(QString(), versions);
    layout->addWidget(account);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName("tabReceivers");
    for (int r = 0; r < 3; ++r) {
        const QString n = QString::number(r + 1);
        auto *page = new QWidget(m_tabs);
        page->setObjectName("tbsReceiver" + n);
        auto *grid = new QGridLayout(page);
        m_edtIPR[r] = new TMXIPEdit("edtIPR" + n, page);
        m_edtGWR[r] = new TMXIPEdit("edtGWR" + n, page);
        m_edtReceiverPort[r] = portEdit("edtReceiver" + n + "Port", page);
        grid->addWidget(new QLabel(QStringLiteral("IP Address"), page), 0, 0);
        grid->addWidget(m_edtIPR[r], 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Gateway"), page), 1, 0);
        grid->addWidget(m_edtGWR[r], 1, 1);
        grid->addWidget(new QLabel(QStringLiteral("Receiver Console Port"), page), 2, 0);
        grid->addWidget(m_edtReceiverPort[r], 2, 1);
        auto *select = new QPushButton(QStringLiteral("Select &Receiver ") + n, page);
        select->setObjectName("btnSelectRec" + n);
        select->setAutoDefault(false);
        auto *clear = new QPushButton(QStringLiteral("Cle&ar Receiver ") + n, page);
        clear->setObjectName("btnClearReceiver" + n);
        clear->setAutoDefault(false);
        grid->addWidget(select, 0, 2);
        grid->addWidget(clear, 1, 2);
        grid->setColumnStretch(1, 1);
        connect(select, &QPushButton::clicked, this, [this, r] { selectReceiver(r + 1); });
        connect(clear, &QPushButton::clicked, this, [this, r] { clearReceiver(r + 1); });
        m_tabs->addTab(page, QStringLiteral("Receiver &") + n);
    }
    layout->addWidget(m_tabs);

    // The helper creates the Save and Cancel buttons and stores them through the two pointers.
    addDoneCancelRow(layout, QStringLiteral("&Save"), &m_btnDone, &m_btnCancel);

    m_keyMenu = new QMenu(this);
    QAction *copy = m_keyMenu->addAction(QStringLiteral("&Copy Key"), this, &TfrmKovraAccount::copyKey);
    copy->setObjectName("itmCopyKey");
    m_itmPasteKey = m_keyMenu->addAction(QStringLiteral("&Paste Key"), this, &TfrmKovraAccount::pasteKey);
    m_itmPasteKey->setObjectName("itmPasteKey");
    // Paste starts disabled. showKeyMenu re-enables it each time the menu opens if the clipboard
    // holds text.
    m_itmPasteKey->setEnabled(false);
    connect(m_edtKey, &QWidget::customContextMenuRequested, this, &TfrmKovraAccount::showKeyMenu);
    // setText does not emit textEdited, so the generated key sets the changed mark explicitly.
    connect(m_btnGenerateKey, &QPushButton::clicked, this, [this] {
        m_edtKey->setText(AccountEditor::GenerateKey());
        m_editor.setChangedMark();
    });

    // If the claim is refused, the load fails, or a DatabaseError is thrown, in keeps its default
    // values and those are what the controls show.
    AccountInput in;
    try {
        // Another console editing or programming the account keeps it.
        const QString refusal = m_editor.claim();
        // A non-empty refusal means the account is held elsewhere. The load is skipped and the
        // refusal is shown instead.
        if (!refusal.isEmpty())
            refuseOpening(refusal);
        else if (!m_editor.load(in))
            ShowTimedError(QStringLiteral("Cannot locate the account."), kNoticeLifetime);
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    fillControls(in);

    // Only the fields that describe the module and its receivers set the changed mark.
    auto mark = [this] {
        if (!m_filling)
            m_editor.setChangedMark();
    };
    // The casts give the initializer list a single element type, QLineEdit *. Port fields and
    // generation buttons are not connected here and do not set the mark by editing.
    for (QLineEdit *e : {static_cast<QLineEdit *>(m_edtAccountNumber), static_cast<QLineEdit *>(m_edtKey),
                         static_cast<QLineEdit *>(m_edtPassword)})
        connect(e, &QLineEdit::textEdited, this, mark);
    // Each address edit has four part fields, and a user edit in any part sets the mark.
    for (TMXIPEdit *e : {m_edtIPAddress, m_edtIPR[0], m_edtIPR[1], m_edtIPR[2], m_edtGWR[0], m_edtGWR[1], m_edtGWR[2]})
        for (int i = 0; i < 4; ++i)
            connect(e->part(i), &QLineEdit::textEdited, this, mark);
    m_edtAccountNumber->setFocus();
}

// m_filling brackets every write so that connected handlers can tell filling apart from typing.
void TfrmKovraAccount::fillControls(const AccountInput &in)
{
    m_filling = true;
    m_edtAccountNumber->setText(in.accountNumber);
    m_edtKey->setText(in.key);
    m_edtPassword->setText(in.installerCode);
    writeAddress(m_edtIPAddress, in.moduleAddress);
    m_edtConsolePort->setText(QString::number(in.consolePort));
    m_edtKovraPort->setText(QString::number(in.remotePort));
    const int g = AccountEditor::GenerationIndex(in.generation);
    // An unknown generation code gives a negative index, and the first button (V1.0x) is checked
    // instead.
    m_rbtVersion[g < 0 ? 0 : g]->setChecked(true);
    for (int r = 0; r < 3; ++r) {
        writeAddress(m_edtIPR[r], in.receivers[r].address);
        writeAddress(m_edtGWR[r], in.receivers[r].gateway);
        m_edtReceiverPort[r]->setText(QString::number(in.receivers[r].port));
    }
    m_filling = false;
}

// Empty port fields read as 0. If no generation button is checked, generation keeps AccountInput's
// default.
AccountInput TfrmKovraAccount::readControls() const
{
    AccountInput in;
    in.accountNumber = m_edtAccountNumber->text();
    in.key = m_edtKey->text();
    in.installerCode = m_edtPassword->text();
    readAddress(m_edtIPAddress, in.moduleAddress);
    in.consolePort = m_edtConsolePort->text().toLongLong();
    in.remotePort = m_edtKovraPort->text().toLongLong();
    for (int i = 0; i < 5; ++i)
        if (m_rbtVersion[i]->isChecked())
            in.generation = QString::fromLatin1(kGenerationCodes[i]);
    for (int r = 0; r < 3; ++r) {
        readAddress(m_edtIPR[r], in.receivers[r].address);
        readAddress(m_edtGWR[r], in.receivers[r].gateway);
        in.receivers[r].port = m_edtReceiverPort[r]->text().toLongLong();
    }
    return in;
}

// Only a new account gets an installer code derived from the generation. In Edit mode the existing
// code stays. setText here does not set the changed mark.
void TfrmKovraAccount::generationClicked(int index)
{
    if (m_editor.mode() != AccountEditor::Add)
        return;
    m_edtPassword->setText(AccountEditor::InstallerCodeForGeneration(QString::fromLatin1(kGenerationCodes[index])));
}

// receiver is 1..3, so index receiver - 1 selects the tab's controls. Cancelling the picker
// changes nothing, and the gateway is never touched.
void TfrmKovraAccount::selectReceiver(int receiver)
{
    TfrmSelectReceiver picker(m_editor.database(), receiver, this);
    if (picker.exec() != QDialog::Accepted)
        return;
    const ReceiverChoice &c = picker.selected();
    m_edtIPR[receiver - 1]->setText(c.address);
    m_edtReceiverPort[receiver - 1]->setText(picker.selectedPort());
    // The chosen Receiver_ID is kept for chosenReceiver, which the opener reads after the window
    // closes.
    m_receiverIds[receiver - 1] = c.receiverId;
    m_editor.setChangedMark();
}

void TfrmKovraAccount::clearReceiver(int receiver)
{
    const long long zero[4] = {0, 0, 0, 0};
    writeAddress(m_edtIPR[receiver - 1], zero);
    writeAddress(m_edtGWR[receiver - 1], zero);
    m_edtReceiverPort[receiver - 1]->setText(QStringLiteral("3064"));
    m_receiverIds[receiver - 1] = 0;
    m_editor.setChangedMark();
}

// pos arrives in the key field's coordinates and is mapped to global coordinates for popup.
void TfrmKovraAccount::showKeyMenu(const QPoint &pos)
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    m_itmPasteKey->setEnabled(clipboard && !clipboard->text().isEmpty());
    m_keyMenu->popup(m_edtKey->mapToGlobal(pos));
}

void TfrmKovraAccount::copyKey()
{
    // The whole key is selected to show what is copied. The clipboard receives the full text
    // whatever the selection was.
    m_edtKey->selectAll();
    QGuiApplication::clipboard()->setText(m_edtKey->text());
}

void TfrmKovraAccount::pasteKey()
{
    const QString text = QGuiApplication::clipboard()->text();
    // Text that IsPastableKey rejects is ignored without a message. Accepted text is stored upper
    // case.
    if (!AccountEditor::IsPastableKey(text))
        return;
    m_edtKey->setText(text.toUpper());
    m_editor.setChangedMark();
}

void TfrmKovraAccount::accept()
{
    // Parts above 255 are saved as 255: show that before the checks, so a
    // refusal that keeps the window open shows what would be stored.
    for (TMXIPEdit *e : {m_edtIPAddress, m_edtIPR[0], m_edtIPR[1], m_edtIPR[2], m_edtGWR[0], m_edtGWR[1], m_edtGWR[2]})
        e->clampParts();
    // Any DatabaseError from save leaves the window open with its input.
    AccountSaveOutcome out;
    try {
        out = m_editor.save(readControls());
    } catch (const DatabaseError &e) {
        ShowError(e.text());   // the transaction was rolled back; the input stays
        return;
    }
    // The id is stored before the switch, so accountId() returns the new id after an add or
    // upgrade even when the window stays open.
    m_accountId = out.accountId;
    // KeepOpen returns without calling done. The other three results close the window with the
    // matching Result value, and Changed equals QDialog::Accepted.
    switch (out.result) {
    case AccountEditorResult::KeepOpen:
        return;
    case AccountEditorResult::Cancelled:
        done(Cancelled);
        return;
    case AccountEditorResult::Changed:
        done(Changed);
        return;
    case AccountEditorResult::Unchanged:
        done(Unchanged);
        return;
    }
}

} // namespace kovra

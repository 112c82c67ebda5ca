/*
 * Login dialog that hands each attempt to an owned LoginFlow and maps its outcome to the LoginOk,
 * LoginAbort and LoginCancel results. Enter moves from the name to the password and from the
 * password to OK; no default button is involved. done runs once per showing, guarded by m_closing,
 * and before a cancel closes the window it may show a notice and pause. showEvent restarts the
 * flow and resets both flags, and exec turns any other result into LoginCancel.
 */
#include "TfrmLogin.h"

#include "Controls.h"
#include "TMXPasswordEdit.h"
#include "LoginFlow.h"
#include "LoginState.h"
#include "MainWindowHooks.h"
#include "MessageDialogs.h"
#include "TdmdMain.h"

#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kovra {

TfrmLogin::TfrmLogin(TdmdMain &dm, QWidget *parent)
    : TBaseForm(parent), m_dm(dm), m_flow(new LoginFlow(dm))
{
    setObjectName("TfrmLogin");
    setCaption("Login");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    m_edtLoginName = new QLineEdit(this);
    m_edtLoginName->setObjectName("edtLoginName");
    m_edtLoginName->setMaxLength(30);
    m_edtPassword = new TMXPasswordEdit(QStringLiteral("edtPassword"), 30, this);
    auto *lblLoginName = new QLabel(QStringLiteral("Login Name"), this);
    lblLoginName->setBuddy(m_edtLoginName);
    auto *lblPassword = new QLabel(QStringLiteral("Password"), this);
    lblPassword->setBuddy(m_edtPassword);
    grid->addWidget(lblLoginName, 0, 0);
    grid->addWidget(m_edtLoginName, 0, 1);
    grid->addWidget(lblPassword, 1, 0);
    grid->addWidget(m_edtPassword, 1, 1);
    grid->setColumnMinimumWidth(1, 220);
    layout->addLayout(grid);

    // Enter is handled by the boxes themselves, never by a default button.
    const ButtonRow buttons = MakeButtonRow(this, EnterKey::Ignored);
    m_btnOK = buttons.ok;
    m_btnCancel = buttons.cancel;
    layout->addLayout(buttons.layout);

    // OK is enabled only for a password of at least 8 characters; a 7-character password leaves it
    // disabled. The login name is not checked here.
    connect(m_edtPassword, &QLineEdit::textChanged, this, &TfrmLogin::updateOk);
    connect(m_btnOK, &QPushButton::clicked, this, &TfrmLogin::okClicked);
    // Cancel goes through done, so it gets the same notice, pause and debug-button handling as
    // every other close.
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { done(LoginCancel); });
    m_edtLoginName->installEventFilter(this);
    m_edtPassword->installEventFilter(this);
    updateOk();
    setFixedSize(sizeHint());
}

TfrmLogin::~TfrmLogin() { delete m_flow; }

int TfrmLogin::failures() const { return m_flow->failures(); }

// QDialog's own codes, such as Rejected (0) or Accepted (1), come back as LoginCancel (102).
int TfrmLogin::exec()
{
    const int r = TBaseForm::exec();
    return (r == LoginOk || r == LoginAbort) ? r : LoginCancel;
}

// Flags are reset on every showing, so a dialog that closed once can close again; the flow is
// restarted before the name field gets focus.
void TfrmLogin::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    m_flow->start();
    m_closing = false;
    m_endingShown = false;
    m_edtLoginName->setFocus();
}

void TfrmLogin::updateOk() { m_btnOK->setEnabled(m_edtPassword->text().size() >= 8); }

// Return or Enter in the name field moves to the password only when a name is typed; in the
// password field it clicks OK only while OK is enabled. Both cases consume the key.
bool TfrmLogin::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_edtLoginName) {
                if (!m_edtLoginName->text().isEmpty())
                    m_edtPassword->setFocus();
                return true;
            }
            if (watched == m_edtPassword) {
                if (m_btnOK->isEnabled())
                    m_btnOK->click();
                return true;
            }
        }
    }
    return TBaseForm::eventFilter(watched, event);
}

// Clicks after closing has begun, or while OK is disabled, are ignored. A DatabaseError is shown
// and the dialog stays open.
void TfrmLogin::okClicked()
{
    if (m_closing || !m_btnOK->isEnabled())
        return;
    LoginFlow::Attempt attempt;
    try {
        attempt = m_flow->tryLogin(m_edtLoginName->text(), m_edtPassword->text());
    } catch (const DatabaseError &e) {
        ShowError(e.text());
        return;
    }
    switch (attempt) {
    // Clearing the password also disables OK through updateOk until 8 characters are typed again.
    case LoginFlow::Attempt::TryAgain:
        m_edtPassword->clear();
        m_edtPassword->setFocus();
        return;
    case LoginFlow::Attempt::Refused:
        // The refusal has already been explained, so done must not add the "Login cancelled"
        // notice.
        m_endingShown = true;
        done(LoginCancel);
        return;
    case LoginFlow::Attempt::Admitted:
        break;
    }
    // Reached only for Admitted: the database gate decides between LoginOk, LoginAbort and a
    // cancel.
    switch (m_flow->databaseGate()) {
    case LoginFlow::Gate::Ok:
        done(LoginOk);
        break;
    case LoginFlow::Gate::Abort:
        done(LoginAbort);
        break;
    case LoginFlow::Gate::Terminate:
        // The application has been asked to end; the window goes with Cancel.
        m_endingShown = true;
        done(LoginCancel);
        break;
    }
}

void TfrmLogin::reject() { done(LoginCancel); }

// m_closing makes this run once: a reject or click arriving during the nested wait loop below
// returns at once. The pause needs all three conditions: no ending shown, AnnounceLoginCancelled
// returning true, and a positive pause, so setCancelPauseMs(0) skips it.
void TfrmLogin::done(int result)
{
    if (m_closing)
        return;
    m_closing = true;
    if (result != LoginOk && result != LoginAbort) {
        result = LoginCancel;
        if (!m_endingShown && AnnounceLoginCancelled() && m_cancelPauseMs > 0) {
            // Let the notice be read before the window (and at start-up the console) goes.
            QEventLoop wait;
            QTimer::singleShot(m_cancelPauseMs, &wait, &QEventLoop::quit);
            wait.exec();
        }
    }
    // On every close, cancel included, the main window's debug button follows whether the login is
    // the service login.
    if (MainWindowHooks *main = MainWindow())
        main->setDebugButtonVisible(Login().ServiceLogin);
    TBaseForm::done(result);
}

} // namespace kovra

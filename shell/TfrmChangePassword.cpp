/*
 * Dialog in which the logged-in user changes their own password through old, new and verification
 * fields with OK and Cancel. Each edit of any field runs PasswordChangeRules, whose result alone
 * enables the verification field and OK. accept goes on only while OK is enabled and closes the
 * dialog only when ChangeOwnPassword reports a change. ShowForcedPasswordChange reuses the dialog
 * for an expired password by filling in and locking the old one.
 */
#include "TfrmChangePassword.h"

#include "Controls.h"
#include "TMXPasswordEdit.h"
#include "LoginFlow.h"
#include "MessageDialogs.h"
#include "TdmdMain.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kovra {
TfrmChangePassword::TfrmChangePassword(TdmdMain &dm, QWidget *parent) : TBaseForm(parent), m_dm(dm)
{
    setObjectName("TfrmChangePassword");
    setCaption("Change Password");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    m_edtOldPassword = new TMXPasswordEdit(QStringLiteral("edtOldPassword"), 30, this);
    m_edtPassword = new TMXPasswordEdit(QStringLiteral("edtPassword"), 30, this);
    m_edtVerifyPassword = new TMXPasswordEdit(QStringLiteral("edtVerifyPassword"), 30, this);
    auto *lblOld = new QLabel(QStringLiteral("Old password"), this);
    lblOld->setObjectName("lblOldPassword");
    auto *lblNew = new QLabel(QStringLiteral("New password"), this);
    lblNew->setObjectName("lblPassword");
    m_lblVerifyPassword = new QLabel(QStringLiteral("New password re-entered for verification"), this);
    m_lblVerifyPassword->setObjectName("lblVerifyPassword");
    grid->addWidget(lblOld, 0, 0);
    grid->addWidget(m_edtOldPassword, 0, 1);
    grid->addWidget(lblNew, 1, 0);
    grid->addWidget(m_edtPassword, 1, 1);
    grid->addWidget(m_lblVerifyPassword, 2, 0);
    grid->addWidget(m_edtVerifyPassword, 2, 1);
    grid->setColumnMinimumWidth(1, 200);
    layout->addLayout(grid);

    const ButtonRow buttons = MakeButtonRow(this);
    m_btnOK = buttons.ok;
    m_btnCancel = buttons.cancel;
    layout->addLayout(buttons.layout);

    // OK goes to the accept override, so the enabled check and the password change run on every
    // path to acceptance.
    connect(m_btnOK, &QPushButton::clicked, this, &TfrmChangePassword::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_edtPassword, &QLineEdit::textChanged, this, &TfrmChangePassword::updateRules);
    connect(m_edtVerifyPassword, &QLineEdit::textChanged, this, &TfrmChangePassword::updateRules);
    connect(m_edtOldPassword, &QLineEdit::textChanged, this, &TfrmChangePassword::updateRules);
    // Only the old-password field is filtered, for its own Escape handling.
    m_edtOldPassword->installEventFilter(this);
    // Run once so that, before the size is fixed, the controls already match three empty fields.
    updateRules();
    setFixedSize(sizeHint());
}

// setText fires textChanged, so updateRules runs with the given password; disabling the field
// keeps it from being edited, and focus moves to the new password.
void TfrmChangePassword::setForcedOldPassword(const QString &oldPassword)
{
    m_edtOldPassword->setText(oldPassword);
    m_edtOldPassword->setEnabled(false);
    m_edtPassword->setFocus();
}

void TfrmChangePassword::updateRules()
{
    const PasswordChangeState s =
        PasswordChangeRules(m_edtOldPassword->text(), m_edtPassword->text(), m_edtVerifyPassword->text());
    m_edtVerifyPassword->setEnabled(s.verifyEnabled);
    m_lblVerifyPassword->setEnabled(s.verifyEnabled);
    m_btnOK->setEnabled(s.okEnabled);
}

// Escape in a non-empty old-password field clears just that field; in an empty one it rejects the
// dialog. Returning true consumes the key, so QDialog's own Escape handling does not also reject.
bool TfrmChangePassword::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edtOldPassword && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        if (m_edtOldPassword->text().isEmpty())
            reject();
        else
            m_edtOldPassword->clear();
        return true;
    }
    return TBaseForm::eventFilter(watched, event);
}

// A DatabaseError is shown and the dialog stays open. When ChangeOwnPassword returns false, focus
// goes back to the old password; only a true result reaches TBaseForm::accept.
void TfrmChangePassword::accept()
{
    if (!m_btnOK->isEnabled())
        return;   // Enter in a box while OK is not offered
    bool changed = false;
    try {
        changed = ChangeOwnPassword(m_dm, m_edtOldPassword->text(), m_edtPassword->text());
    } catch (const DatabaseError &e) {
        ShowError(e.text());
        return;
    }
    if (!changed) {
        m_edtOldPassword->setFocus();
        return;
    }
    TBaseForm::accept();
}

// The dialog is parented to whichever window is active; the result is true only for
// QDialog::Accepted.
bool ShowForcedPasswordChange(TdmdMain &dm, const QString &oldPassword)
{
    TfrmChangePassword window(dm, QApplication::activeWindow());
    window.setForcedOldPassword(oldPassword);
    return window.exec() == QDialog::Accepted;
}

} // namespace kovra

/*
 * Asks for the first service password of an installation folder, in a modal dialog. The dialog
 * shows a text naming the folder, the service login and the hash file, then two password edits, a
 * problem label and OK/Cancel. updateRules runs on every edit and once at construction: it shows
 * one problem at a time and enables OK only for a valid password typed the same way twice.
 * AskServicePassword shows the dialog over the active window and returns the password, or an empty
 * string when cancelled.
 */
#include "TfrmServicePassword.h"

#include "Controls.h"
#include "ServicePassword.h"
#include "TMXPasswordEdit.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kovra {

TfrmServicePassword::TfrmServicePassword(const QString &folder, QWidget *parent) : TBaseForm(parent)
{
    setObjectName("TfrmServicePassword");
    setCaption("Service Password");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *layout = new QVBoxLayout(this);
    auto *intro = MakeLabel(
        QStringLiteral("lblIntro"),
        QStringLiteral("The installation folder %1 has no service password yet.\n\n"
                       "Choose the password of the service login \"%2\". It logs in as an Administrator "
                       "that sees every user, so that the first Administrator can be added in User Management. "
                       "Only a salted hash of it is kept, in %3, readable by you alone.\n\n"
                       "A forgotten service password is replaced with:\n"
                       "kovra-cli --home \"%1\" service-password reset")
            .arg(QDir::toNativeSeparators(folder), ServiceLoginName(),
                 QDir::toNativeSeparators(ServicePasswordFile(folder))),
        this);
    // Selectable so the reset command in the text can be copied.
    intro->setTextInteractionFlags(Qt::TextSelectableByMouse);
    intro->setMinimumWidth(420);
    layout->addWidget(intro);

    auto *grid = new QGridLayout;
    m_edtPassword = new TMXPasswordEdit(QStringLiteral("edtPassword"), 30, this);
    m_edtVerifyPassword = new TMXPasswordEdit(QStringLiteral("edtVerifyPassword"), 30, this);
    auto *lblLogin = new QLabel(QStringLiteral("Login Name"), this);
    auto *edtLogin = new QLineEdit(ServiceLoginName(), this);
    edtLogin->setObjectName("edtLoginName");
    edtLogin->setReadOnly(true);
    // NoFocus keeps tabbing between the two password fields only.
    edtLogin->setFocusPolicy(Qt::NoFocus);
    auto *lblNew = new QLabel(QStringLiteral("Service password (8 to 30 characters)"), this);
    auto *lblVerify = new QLabel(QStringLiteral("Service password re-entered for verification"), this);
    grid->addWidget(lblLogin, 0, 0);
    grid->addWidget(edtLogin, 0, 1);
    grid->addWidget(lblNew, 1, 0);
    grid->addWidget(m_edtPassword, 1, 1);
    grid->addWidget(lblVerify, 2, 0);
    grid->addWidget(m_edtVerifyPassword, 2, 1);
    grid->setColumnMinimumWidth(1, 200);
    layout->addLayout(grid);
    m_lblProblem = MakeLabel(QStringLiteral("lblProblem"), QString(), this);
    layout->addWidget(m_lblProblem);

    const ButtonRow buttons = MakeButtonRow(this);
    m_btnOK = buttons.ok;
    layout->addLayout(buttons.layout);
    connect(m_btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_edtPassword, &QLineEdit::textChanged, this, &TfrmServicePassword::updateRules);
    connect(m_edtVerifyPassword, &QLineEdit::textChanged, this, &TfrmServicePassword::updateRules);
    m_edtPassword->setFocus();
    // Run once so OK starts disabled, since both fields are empty.
    updateRules();
}

QString TfrmServicePassword::password() const { return m_edtPassword->text(); }

void TfrmServicePassword::updateRules()
{
    const QString password = m_edtPassword->text();
    // An empty password reports nothing, so the new dialog opens with no error text.
    QString problem = password.isEmpty() ? QString() : ServicePasswordProblem(password);
    // A mismatch is reported only while the password itself passes and the second field has text,
    // so the label never holds two messages.
    if (problem.isEmpty() && !m_edtVerifyPassword->text().isEmpty() && m_edtVerifyPassword->text() != password)
        problem = QStringLiteral("The two passwords differ.");
    m_lblProblem->setText(problem);
    // OK is decided apart from the label: a valid password with an empty second field shows no
    // problem, yet OK stays off because "" differs from the password.
    m_btnOK->setEnabled(!password.isEmpty() && ServicePasswordProblem(password).isEmpty()
                        && m_edtVerifyPassword->text() == password);
}

QString AskServicePassword(const QString &folder)
{
    TfrmServicePassword window(folder, QApplication::activeWindow());
    // OK needs a non-empty password, so an empty result always means the dialog was cancelled.
    return window.exec() == QDialog::Accepted ? window.password() : QString();
}

} // namespace kovra

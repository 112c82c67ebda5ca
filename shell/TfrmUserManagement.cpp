/*
 * Dialog for adding or editing one user, with every check and database write left to a UserEditor.
 * The constructor asks the editor to load a UserInput and copies it into the controls. On Save,
 * accept reads the controls back into a UserInput and passes it to the editor's save. If the
 * outcome is not saved, focus goes to the field the editor names and the dialog stays open;
 * otherwise the base class closes it. The login name can be edited only in Add mode.
 */
#include "TfrmUserManagement.h"

#include "Controls.h"
#include "TMXDateEdit.h"
#include "TMXPasswordEdit.h"
#include "MessageDialogs.h"
#include "TdmdMain.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kovra {
namespace {

// Every free-text field shares the editor's maximum length, so a control cuts input at the same
// limit the UserEditor works with.
QLineEdit *textEdit(const char *name, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(UserEditor::MaxLength);
    return e;
}

} // namespace

TfrmUserManagement::TfrmUserManagement(TdmdMain &dm, Mode mode, int loggedInUserType, int userId,
                                       QWidget *parent)
    : TBaseForm(parent), m_editor(dm, UserEditor::Mode(mode), loggedInUserType, userId)
{
    setObjectName("TfrmUserManagement");
    setCaption("User Management");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral(" User Information "), this);
    group->setObjectName("grpUserInformation");
    auto *form = new QFormLayout(group);

    m_edtUserLogin = textEdit("edtUserLogin", group);
    m_edtUserFirstName = textEdit("edtUserFirstName", group);
    m_edtUserLastName = textEdit("edtUserLastName", group);
    m_cbxUserType = new QComboBox(group);
    m_cbxUserType->setObjectName("cbxUserType");
    // Each item carries its user type as item data beside the shown name, in the editor's order;
    // input.typeIndex later indexes this list.
    for (const UserTypeChoice &c : m_editor.typeChoices())
        m_cbxUserType->addItem(c.name, c.type);
    m_edtExpirationDate = new TMXDateEdit(QStringLiteral("edtExpirationDate"), group);
    m_edtExpirationDate->setCalendarPopup(true);
    m_edtExpirationDate->setMinimumDate(QDate(2002, 12, 1));
    m_edtExpirationDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_edtPassword = new TMXPasswordEdit(QStringLiteral("edtPassword"), UserEditor::MaxLength, group);
    m_edtVerifyPassword = new TMXPasswordEdit(QStringLiteral("edtVerifyPassword"), UserEditor::MaxLength, group);

    form->addRow(QStringLiteral("User Login Name"), m_edtUserLogin);
    form->addRow(QStringLiteral("First Name"), m_edtUserFirstName);
    form->addRow(QStringLiteral("Last Name"), m_edtUserLastName);
    form->addRow(QStringLiteral("Select User Type"), m_cbxUserType);
    form->addRow(QStringLiteral("Password Expire Date"), m_edtExpirationDate);
    form->addRow(QStringLiteral("Password"), m_edtPassword);
    form->addRow(QStringLiteral("Re-enter Password"), m_edtVerifyPassword);
    layout->addWidget(group);

    const ButtonRow buttons = MakeButtonRow(this, EnterKey::PressesOk, QStringLiteral("btnDone"), QStringLiteral("&Save"));
    m_btnDone = buttons.ok;
    m_btnCancel = buttons.cancel;
    m_btnCancel->setAutoDefault(false);   // Enter on Cancel still saves
    layout->addLayout(buttons.layout);
    connect(m_btnDone, &QPushButton::clicked, this, &TfrmUserManagement::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    UserInput input;
    // A database error while loading is shown but not rethrown, so the form still opens with
    // whatever input holds after the failed load.
    try {
        m_editor.load(input);
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    m_edtUserLogin->setText(input.loginName);
    m_edtUserLogin->setEnabled(mode == Add);
    m_edtUserFirstName->setText(input.firstName);
    m_edtUserLastName->setText(input.lastName);
    // With no type choices there is no item to point at, so -1 leaves the combo blank instead of
    // selecting a missing index.
    m_cbxUserType->setCurrentIndex(m_cbxUserType->count() ? input.typeIndex : -1);
    // A user without a valid expiry date starts from today.
    m_edtExpirationDate->setDate(input.expireDate.isValid() ? input.expireDate : QDate::currentDate());
    m_edtPassword->setText(input.password);
    m_edtVerifyPassword->setText(input.verifyPassword);
    (mode == Add ? m_edtUserLogin : m_edtUserFirstName)->setFocus();
    // The width is at least 380 pixels and the height is what the layout needs; for example, a
    // hint of 300x260 becomes 380x260.
    resize(sizeHint().expandedTo(QSize(380, 0)));
}

UserInput TfrmUserManagement::readControls() const
{
    UserInput in;
    in.loginName = m_edtUserLogin->text();
    in.firstName = m_edtUserFirstName->text();
    in.lastName = m_edtUserLastName->text();
    in.typeIndex = m_cbxUserType->currentIndex();
    in.expireDate = m_edtExpirationDate->date();
    in.password = m_edtPassword->text();
    in.verifyPassword = m_edtVerifyPassword->text();
    return in;
}

// Maps the field the editor blames to its control; None gives null, and accept then moves no
// focus.
QWidget *TfrmUserManagement::fieldWidget(UserField field) const
{
    switch (field) {
    case UserField::LoginName: return m_edtUserLogin;
    case UserField::FirstName: return m_edtUserFirstName;
    case UserField::LastName: return m_edtUserLastName;
    case UserField::Password: return m_edtPassword;
    case UserField::VerifyPassword: return m_edtVerifyPassword;
    case UserField::None: break;
    }
    return nullptr;
}

// Replaces QDialog's accept for Save and Enter, so the dialog closes only after the editor reports
// the user saved.
void TfrmUserManagement::accept()
{
    const UserEditor::Outcome out = m_editor.save(readControls());
    if (!out.saved) {
        if (QWidget *w = fieldWidget(out.focus))
            w->setFocus();
        return;
    }
    TBaseForm::accept();
}

} // namespace kovra

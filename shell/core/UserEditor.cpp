/*
 * Edits one row of tblUser, adding or updating a user. UserTypeChoices decides which user types
 * the logged-in role may assign, and the editor keeps that list so that a type index in the form
 * always refers to it. load() fills the form and takes a change stamp. save() then checks the
 * input in order, stops at the first problem and reports it with the field at fault, and only then
 * writes the record, compares the stamp in edit mode, and logs the change. UserDataValid is a
 * separate check of a stored user's type authorisation.
 */
#include "UserEditor.h"

#include "LoginState.h"
#include "MessageDialogs.h"
#include "TdmdMain.h"

namespace kovra {

QList<UserTypeChoice> UserTypeChoices(int loggedInUserType, bool serviceLogin)
{
    const UserTypeChoice supervisor{QStringLiteral("Supervisor"), ModeSupervisor};
    const UserTypeChoice administrator{QStringLiteral("Administrator"), ModeAdministrator};
    const UserTypeChoice user{QStringLiteral("User"), ModeUser};
    // A service login may assign every type; a supervisor may assign Administrator or User; an
    // administrator may assign only User. Any other type gets an empty list, so save() always
    // fails at the type check.
    if (serviceLogin)
        return {supervisor, administrator, user};
    if (loggedInUserType == ModeSupervisor)
        return {administrator, user};
    if (loggedInUserType == ModeAdministrator)
        return {user};
    return {};
}

UserEditor::UserEditor(TdmdMain &dm, Mode mode, int loggedInUserType, int userId)
    : m_dm(dm), m_mode(mode), m_userId(userId),
      m_choices(UserTypeChoices(loggedInUserType, Login().ServiceLogin))
{
}

bool UserEditor::load(UserInput &input) const
{
    // Starts from a blank input, so fields not loaded below keep their defaults.
    input = UserInput();
    if (m_mode == Add) {
        input.loginName = QStringLiteral("NewLogin");
        input.expireDate = QDate::currentDate();
        return true;
    }
    // The stamp is taken before the row is read; save() compares it to detect a change made by
    // someone else in the meantime.
    m_stamp = m_dm.UserStamp(m_userId);
    QSqlQuery q = RunSql(m_dm.userDatabase(),
                         QStringLiteral("SELECT UserLoginName, UserFirstName, UserLastName, UserType, "
                                        "UserExpireDate, UserPassword FROM tblUser WHERE User_ID = ?"),
                         {m_userId});
    if (!q.next())
        return false;
    input.loginName = q.value(0).toString();
    input.firstName = q.value(1).toString();
    input.lastName = q.value(2).toString();
    const int type = q.value(3).toInt();
    // When the stored type is not among this editor's choices, typeIndex keeps its default.
    for (int i = 0; i < m_choices.size(); ++i)
        if (m_choices.at(i).type == type)
            input.typeIndex = i;
    input.expireDate = ReadStoredDate(q.value(4));
    // The login name read from the row is the decryption key, so the password must be decrypted
    // after that name is loaded.
    input.password = DecryptPassword(input.loginName, HexToBytes(q.value(5).toString()));
    // Filling the check field lets an edit that leaves the password unchanged pass the match test
    // in save().
    input.verifyPassword = input.password;
    return true;
}

UserEditor::Outcome UserEditor::save(const UserInput &in)
{
    // Each failure shows its message and returns the field to point at; nothing is written.
    auto fail = [](const QString &text, UserField field) {
        ShowError(text);
        return Outcome{false, field};
    };

    QString loginName = in.loginName;
    // In add mode, a name shorter than MinLoginLength or already present is refused before any
    // other field is checked.
    if (m_mode == Add) {
        if (in.loginName.isEmpty())
            return fail(QStringLiteral("Please provide a Login Name."), UserField::LoginName);
        if (in.loginName.size() < MinLoginLength)
            return fail(QStringLiteral("Login Name should be at least ") + QString::number(MinLoginLength) +
                            QStringLiteral(" characters long."),
                        UserField::LoginName);
        if (UserLoginExists(m_dm.userDatabase(), in.loginName))
            return fail(QStringLiteral("This Login Name already exists. Please provide another one."),
                        UserField::LoginName);
    } else {
        // The stored name, not the box: the password key derives from it.
        QSqlQuery q = RunSql(m_dm.userDatabase(),
                             QStringLiteral("SELECT UserLoginName FROM tblUser WHERE User_ID = ?"), {m_userId});
        if (!q.next())
            return fail(QStringLiteral("Invalid User Data."), UserField::None);
        // Any login name typed in edit mode is ignored.
        loginName = q.value(0).toString();
    }
    if (in.firstName.isEmpty())
        return fail(QStringLiteral("Please provide a User First Name."), UserField::FirstName);
    if (in.lastName.isEmpty())
        return fail(QStringLiteral("Please provide a User Last Name."), UserField::LastName);
    if (in.password.isEmpty())
        return fail(QStringLiteral("Please provide a Password."), UserField::Password);
    if (in.password.size() < MinPasswordLength)
        return fail(QStringLiteral("Password should be at least ") + QString::number(MinPasswordLength) +
                        QStringLiteral(" characters long."),
                    UserField::Password);
    if (in.verifyPassword != in.password)
        return fail(QStringLiteral("Please re-enter the correct Password."), UserField::VerifyPassword);
    // Also catches an empty choice list, where no index is in range.
    if (in.typeIndex < 0 || in.typeIndex >= m_choices.size())
        return fail(QStringLiteral("Please select a User Type."), UserField::None);

    UserRecord record;
    record.UserLoginName = loginName;
    record.UserFirstName = in.firstName;
    record.UserLastName = in.lastName;
    record.password = in.password;
    record.UserType = m_choices.at(in.typeIndex).type;
    record.UserExpireDate = in.expireDate;
    try {
        if (m_mode == Add) {
            // The new id is kept, so a later save from this editor works on the row just added.
            m_userId = m_dm.AddUser(record);
            m_dm.WriteLogEvent(12, loginName);
        } else {
            Transaction t(m_dm.userDatabase());
            QString refusal;
            // The stamp is checked inside the transaction, and a refusal returns before
            // UpdateUser, so nothing is committed.
            if (!m_dm.CheckUserUnchanged(m_userId, m_stamp, &refusal))
                return fail(refusal, UserField::None);
            m_dm.UpdateUser(m_userId, record);
            t.commit();
            // The stamp is refreshed after the commit, so a second save from the same editor
            // passes the check.
            m_stamp = m_dm.UserStamp(m_userId);
            m_dm.WriteLogEvent(13, loginName);
        }
    } catch (const DatabaseError &e) {
        return fail(e.text(), UserField::None);
    }
    return Outcome{true, UserField::None};
}

bool UserDataValid(TdmdMain &dm, int userId)
{
    QSqlQuery q = RunSql(dm.userDatabase(),
                         QStringLiteral("SELECT UserLoginName, UserType, UserTypeAuth FROM tblUser WHERE User_ID = ?"),
                         {userId});
    // A missing row and a failed authorisation check give the same notice.
    if (q.next() && CheckTypeAuth(q.value(0).toString(), q.value(2).toString(), q.value(1).toInt()))
        return true;
    ShowTimedError(QStringLiteral("Invalid User Data."), kNoticeLifetime);
    return false;
}

} // namespace kovra

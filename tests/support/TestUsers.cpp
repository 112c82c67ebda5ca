/*
 * Both forms of AddTestUser build the same UserRecord, with a fixed first and last name. One hands
 * it to the data module's AddUser, the other to the free AddUser on the given database.
 * SetTestLogin writes the role into both the user type and the current mode, and it clears the
 * service-login flag.
 */
#include "TestUsers.h"

#include "LoginState.h"

#include "TdmdMain.h"
#include "UserStore.h"

namespace kovra {

namespace {
UserRecord record(const QString &login, const QString &password, int type, const QDate &expires)
{
    UserRecord u;
    u.UserLoginName = login;
    u.UserFirstName = QStringLiteral("Dave");
    u.UserLastName = QStringLiteral("Miller");
    u.password = password;
    u.UserType = type;
    u.UserExpireDate = expires;
    return u;
}
} // namespace

int AddTestUser(TdmdMain &db, const QString &login, const QString &password, int type, const QDate &expires)
{
    return db.AddUser(record(login, password, type, expires));
}

int AddTestUser(QSqlDatabase users, const QString &login, const QString &password, int type, const QDate &expires)
{
    return AddUser(users, record(login, password, type, expires));
}

void SetTestLogin(int type, const QString &name)
{
    LoginState &s = Login();
    s.CurrentUserName = name;
    s.CurrentUserType = type;
    s.CurrentMode = type;
    s.ServiceLogin = false;
}

} // namespace kovra

/*
 * Hands the shell-only front-end requests, the forced password change and the service-password
 * choice, to their windows.
 */
#include "ConsoleFrontEnd.h"
#include "TfrmChangePassword.h"
#include "TfrmServicePassword.h"

namespace kovra {

bool ConsoleFrontEnd::changeExpiredPassword(TdmdMain &dm, const QString &oldPassword)
{
    return ShowForcedPasswordChange(dm, oldPassword);
}

QString ConsoleFrontEnd::chooseServicePassword(const QString &folder) { return AskServicePassword(folder); }

} // namespace kovra

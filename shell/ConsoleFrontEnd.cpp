#include "ConsoleFrontEnd.h"
#include "TfrmChangePassword.h"

namespace kovra {

bool ConsoleFrontEnd::changeExpiredPassword(TdmdMain &dm, const QString &oldPassword)
{
    return ShowForcedPasswordChange(dm, oldPassword);
}

} // namespace kovra

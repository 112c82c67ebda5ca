/*
 * Overwrites the login state with a default one, calls ResetFrontEnd, then sets an empty
 * installation-folder override.
 */
#include "ProcessState.h"

#include "KovraHome.h"
#include "LoginState.h"
#include "MessageDialogs.h"

namespace kovra {

void ResetProcessState()
{
    Login() = LoginState();
    ResetFrontEnd();
    SetKovraHome(QString());
}

} // namespace kovra

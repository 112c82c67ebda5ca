#include "NotBuiltYet.h"

#include "MessageDialogs.h"

namespace kovra {

void NotBuiltYet(const char *window)
{
    Q_UNUSED(window);   // names the call site for the issue that removes it
    ShowTimedInfo(QStringLiteral("Not available in this version."), kNoticeLifetime);
}

} // namespace kovra

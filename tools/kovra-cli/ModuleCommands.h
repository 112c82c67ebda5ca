#pragma once
// kovra-cli module ...: programming a module from the terminal with the
// account's link settings.
#include <QStringList>

namespace kovra {

class CliContext;

// Exit status: 0 for a finished operation, otherwise 10 + the CommResult
// (12 no reply, 15 cancelled, 16 rejected ...); 1 refused, 2 usage.
int RunModuleCommand(CliContext &ctx, const QStringList &args);
// module upload NUMBER FILE [--tftp-port P]: 0 when the module fetched the whole
// file, 11 no connection, 12 no request or an aborted transfer, 1 refused.
int RunModuleUpload(CliContext &ctx, const QStringList &args);

} // namespace kovra

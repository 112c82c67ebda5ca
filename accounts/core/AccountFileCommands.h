#pragma once
// The account export and import commands of the main window (Tools menu),
// without widgets: the file dialogs, the busy flag, the exchange-file
// operations, the audit events and the notices.
#include <QString>

namespace kovra {

class TdmdMain;

// Save dialog, the busy flag, ExportAccount, event and notice. True when the
// file was written.
bool ExportAccountCommand(TdmdMain &dm, int kovraId);
// Open dialog (Import/ first, then the folder last chosen), ImportAccount,
// event and notice. True when imported; *importedId is the account now selected.
bool ImportAccountCommand(TdmdMain &dm, QString &lastFolder, int *importedId);

} // namespace kovra

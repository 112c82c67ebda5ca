/*
 * Maintenance menu entry points. Each database command ignores its parent widget and returns its
 * command's outcome unchanged. Log export reads the user database into the home folder's Export
 * path.
 */
#include "MaintenanceCommands.h"
#include "KovraHome.h"
#include "TdmdMain.h"
#include "TfrmConfiguration.h"

#include <QDialog>

namespace kovra {

OpenOutcome RunOpenDatabase(TdmdMain &dm, QWidget *)
{
    return OpenDatabaseCommand(dm);
}

OpenOutcome RunCreateDatabase(TdmdMain &dm, QWidget *)
{
    return CreateDatabaseCommand(dm);
}

CompactOutcome RunCompactAndRepair(TdmdMain &dm, QWidget *)
{
    return CompactCommand(dm);
}

BackupOutcome RunBackup(TdmdMain &dm, QWidget *)
{
    return BackupCommand(dm);
}

RestoreOutcome RunRestore(TdmdMain &dm, QWidget *)
{
    return RestoreCommand(dm);
}

ExportOutcome RunExportLogs(TdmdMain &dm, QWidget *)
{
    return ExportLogsToExcel(dm.userDatabase(), HomePath(QStringLiteral("Export")));
}

// Runs the configuration window modally and returns exec()'s result code.
int RunConfigure(TdmdMain &dm, QWidget *parent)
{
    TfrmConfiguration dialog(dm, parent);
    return dialog.exec();
}

} // namespace kovra

/*
 * Runs account export and import behind file dialogs. Export reads the account number and proposes
 * a file from it. It refuses a file in use, writes under a busy scope and a progress notice, and
 * logs event 118 on success. Import opens a file and imports it under a busy scope. It logs event
 * 119 with the imported account's number and lists any options that took defaults. A DatabaseError
 * in either command becomes a failure instead of escaping.
 */
#include "AccountFileCommands.h"

#include "ConsoleBusy.h"
#include "ExchangeFiles.h"
#include "FilesInUse.h"
#include "KovraHome.h"
#include "MessageDialogs.h"
#include "Schema.h"
#include "TdmdMain.h"

#include <QFileInfo>
#include <QSqlQuery>

namespace kovra {

namespace {
QString accountFilter() { return QStringLiteral("Kovra Account Files (*.kva)|*.kva"); }
} // namespace

bool ExportAccountCommand(TdmdMain &dm, int kovraId)
{
    QString number;
    {
        QSqlQuery q = RunSql(dm.accountDatabase(), QStringLiteral("SELECT KovraAccount FROM tblKovra WHERE Kovra_ID = ?"),
                             {kovraId});
        // An id with no account row returns false before any dialog or notice.
        if (!q.next())
            return false;
        number = q.value(0).toString();
    }
    const QString proposed = DefaultExportFileName(number);
    FileDialogRequest r;
    r.title = QStringLiteral("Export Kovra Account");
    r.filter = accountFilter();
    r.defaultSuffix = QStringLiteral("kva");
    // The proposed path is split so the dialog opens in its folder with its name filled in.
    r.folder = QFileInfo(proposed).absolutePath();
    r.fileName = QFileInfo(proposed).fileName();
    r.confirmOverwrite = true;
    const QString file = SaveFileName(r);
    // Cancelling, or choosing a file in use, returns false with no failure notice.
    if (file.isEmpty() || RefuseFileInUse(file))
        return false;
    bool ok = false;
    {
        ConsoleBusyScope busy;   // holds off the auto-logout
        ProgressScope progress(QStringLiteral("Please Wait ..."), false);
        try {
            ok = ExportAccount(dm, file, kovraId);
        } catch (const DatabaseError &) {
            // A database error counts as a plain failure; only the generic notice below is shown.
            ok = false;
        }
    }
    if (ok) {
        dm.WriteLogEvent(118, number);
        ShowTimedInfo(QStringLiteral("Account information exported successfully."), kNoticeLifetime);
    } else {
        ShowTimedError(QStringLiteral("Exporting the Kovra Account has failed."), kNoticeLifetime);
    }
    return ok;
}

bool ImportAccountCommand(TdmdMain &dm, QString &lastFolder, int *importedId)
{
    FileDialogRequest r;
    r.title = QStringLiteral("Import Kovra Account");
    r.filter = accountFilter();
    r.defaultSuffix = QStringLiteral("kva");
    r.folder = lastFolder.isEmpty() ? HomePath(QStringLiteral("Import")) : lastFolder;
    r.mustExist = true;
    const QString file = OpenFileName(r);
    if (file.isEmpty())
        return false;
    // The folder is remembered as soon as a file is chosen, even if the import then fails.
    lastFolder = QFileInfo(file).absolutePath();
    int id = 0;
    bool ok = false;
    QStringList defaulted;
    {
        ConsoleBusyScope busy;   // holds off the auto-logout
        try {
            ok = ImportAccount(dm, file, &id, &defaulted);
        } catch (const DatabaseError &e) {
            // The import ran in one transaction, so nothing was kept.
            ShowError(e.text());
            ok = false;
        }
    }
    // A false result without an exception returns quietly here, with no event or notice.
    if (!ok)
        return false;
    QString number;
    {
        QSqlQuery q = RunSql(dm.accountDatabase(), QStringLiteral("SELECT KovraAccount FROM tblKovra WHERE Kovra_ID = ?"), {id});
        // When no row is found the number stays empty, and the event is still written.
        if (q.next())
            number = q.value(0).toString();
    }
    dm.WriteLogEvent(119, number);
    QString notice = QStringLiteral("Kovra Account has been imported successfully.");
    // Two defaulted options "013" and "00A" are listed as "option(s) 013, 00A".
    if (!defaulted.isEmpty())
        notice += QStringLiteral("\nThe file had no value for option(s) %1: they have their default values.")
                      .arg(defaulted.join(QStringLiteral(", ")));
    ShowTimedInfo(notice, kNoticeLifetime);
    if (importedId)
        *importedId = id;
    return true;
}

} // namespace kovra

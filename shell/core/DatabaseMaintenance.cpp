/*
 * Runs the main window's maintenance commands: open, create, compact and repair, backup and
 * restore. Most commands come in two parts: one function asks through a dialog, and a second does
 * the steps for a path that is already chosen. The local flows close the account database around
 * file work, reopen it afterwards and open the user database before they return. They report an
 * outcome enum from which the main window applies the mode, and ModesAfterOpen gives that sequence
 * for open and create. On a server, open, create and restore only explain the administrator's
 * steps, compaction vacuums the server and backup writes a dump. The state shared across calls is
 * an archive error flag and the last backup and restore folders.
 */
#include "DatabaseMaintenance.h"
#include "ConsoleBusy.h"
#include "DatabaseArchive.h"
#include "DatabaseCompaction.h"
#include "FilesInUse.h"
#include "KovraHome.h"
#include "LoginState.h"
#include "MainWindowHooks.h"
#include "MessageDialogs.h"
#include "ServerMaintenance.h"
#include "TdmdMain.h"
#include "Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace kovra {

namespace {
// Once set to true it stays true until ClearArchiveErrorFlag, so one failing message among many
// marks the whole archive run as failed.
std::atomic<bool> g_archiveError{false};
} // namespace

// ---- Flags --------------------------------------------------------------------


bool ArchiveErrorFlag() { return g_archiveError.load(); }
void ClearArchiveErrorFlag() { g_archiveError = false; }

// A nonzero code or the warnings phrase marks the run failed. The text is always traced, the code
// only when it is nonzero; for example, (0, "3 warnings were given") sets the flag and writes one
// trace line.
void ArchiveMessage(int errorCode, const QString &text)
{
    if (errorCode != 0 || text.contains(QLatin1String("warnings were given")))
        g_archiveError = true;
    KOVRA_TRACE(QStringLiteral("ZipMessage : ") + text);
    if (errorCode != 0)
        KOVRA_TRACE(QStringLiteral("ZipMessage : ErrorCode ") + QString::number(errorCode));
}

// ---- Command flows ----------------------------------------------------------------

namespace {

// These are kept only for this run and are set from the chosen archive's folder. While empty, the
// dialogs start in the DB folder.
QString g_backupFolder;
QString g_restoreFolder;

QString dbFolder() { return HomePath(QStringLiteral("DB")); }
QString databaseFilter() { return QStringLiteral("Kovra Console Database (*.kdb)"); }
QString backupFilter() { return QStringLiteral("Database Backup Files (*.zip)"); }

// This is the mode the main window shows; without a main window, the login state's current mode is
// used.
int appliedMode()
{
    if (MainWindowHooks *w = MainWindow())
        return w->mode();
    return Login().CurrentMode;
}

void setLabel(const QString &text)
{
    if (MainWindowHooks *w = MainWindow())
        w->setCurrentDatabaseLabel(text);
}

// The main window applies the mode itself from the outcome (ModesAfterOpen).
void noteOpened(const QString &path)
{
    setLabel(path);
    // Coming from No Database, the mode becomes the logged-in user's type; any other mode is kept
    // as it is.
    if (Login().CurrentMode == ModeNoDatabase)
        Login().CurrentMode = Login().CurrentUserType;
}

// OpenDatabase as the maintenance steps run it: an engine error is shown and
// counts as not open.
bool reopenDatabase(TdmdMain &dm)
{
    try {
        return dm.OpenDatabase();
    } catch (const DatabaseError &e) {
        ShowError(e.text());
        return false;
    }
}

QString serverName(const TdmdMain &dm) { return ServerUrlDisplay(dm.settings().databaseUrl); }

// On a server the console neither chooses, creates nor restores the database.
bool explainedOnServer(const TdmdMain &dm, ServerTask task)
{
    if (!dm.onServer())
        return false;
    ShowInfo(ServerTaskText(task, serverName(dm)));
    return true;
}

// Server backups are dump files and local ones zip archives. Restore uses the zip filter alone
// because it never runs on a server.
QString backupFilter(const TdmdMain &dm)
{
    return dm.onServer() ? QStringLiteral("Database Backup Files (*.dump)") : backupFilter();
}

// VACUUM (ANALYZE) of the server's tables, on whichever connection is open.
int compactServer(TdmdMain &dm)
{
    ProgressScope progress(QString(), false);
    // The account connection is preferred; when it is closed, the user connection is used instead.
    const QSqlDatabase db = dm.accountDatabase().isOpen() ? dm.accountDatabase() : dm.userDatabase();
    const QString error = ServerCompact(db);
    // An empty error text means success and gives 1. Otherwise the failure is traced, the error is
    // shown in full, a timed notice follows and the result is 0.
    if (error.isEmpty())
        return 1;
    KOVRA_TRACE(QStringLiteral("Compact and repair of %1 failed: %2").arg(serverName(dm), error));
    ShowError(error);
    ShowTimedError(QStringLiteral("Compacting and repairing the Database has failed."), kNoticeLifetime);
    return 0;
}

FileDialogRequest databaseDialog(const QString &title)
{
    FileDialogRequest r;
    r.title = title;
    r.folder = dbFolder();
    r.filter = databaseFilter();
    return r;
}

} // namespace

// For example, Opened while No Database is shown and CurrentMode is administrator gives {Unknown,
// administrator}; from any other shown mode it gives just {CurrentMode}. Cancelled, Refused,
// CreateFailed and OnServer fall to the default and give an empty list, so the shown mode stays.
QList<int> ModesAfterOpen(OpenOutcome outcome, int shownMode)
{
    switch (outcome) {
    case OpenOutcome::Opened:
        // Unknown is the passing state between No Database and the user's mode.
        if (shownMode == ModeNoDatabase)
            return {ModeUnknown, Login().CurrentMode};
        return {Login().CurrentMode};
    case OpenOutcome::NotOpened:
        return {ModeNoDatabase};   // CurrentMode keeps its value for the next open
    default:
        return {};
    }
}

// Each text names the server, says how the task is done outside the console and ends with "Nothing
// was changed."; a task outside the switch gets only the first and last parts.
QString ServerTaskText(ServerTask task, const QString &server)
{
    const QString where = QStringLiteral("The accounts and users are kept on the database server %1. ").arg(server);
    const QString unchanged = QStringLiteral(" Nothing was changed.");
    switch (task) {
    case ServerTask::Open:
        return where
            + QStringLiteral("Another server database is chosen with DATABASEURL in KOVRACONSOLE.INI; the console "
                             "then opens it at its next start.")
            + unchanged;
    case ServerTask::Create:
        return where
            + QStringLiteral("A new server database is set up with kovra-cli db server-init URL and chosen with "
                             "DATABASEURL in KOVRACONSOLE.INI.")
            + unchanged;
    case ServerTask::Restore:
        return where
            + QStringLiteral("A backup is restored with pg_restore --dbname=URL ARCHIVE into a new, empty database "
                             "on the server, which DATABASEURL in KOVRACONSOLE.INI then names.")
            + unchanged;
    }
    return where + unchanged;
}

// Server names are built from the database URL and local ones from the current database path; both
// also take the given time.
QString ProposedBackupFile(const TdmdMain &dm, const QDateTime &now)
{
    return dm.onServer() ? ProposedServerBackupName(dm.settings().databaseUrl, now)
                         : ProposedBackupName(dm.CurrentDatabasePath(), now);
}

QString LastBackupFolder() { return g_backupFolder; }
QString LastRestoreFolder() { return g_restoreFolder; }

// A cancelled dialog still calls OpenUserDatabase, as the other non-server exits do, so the user
// database is open afterwards.
OpenOutcome OpenDatabaseCommand(TdmdMain &dm)
{
    if (explainedOnServer(dm, ServerTask::Open))
        return OpenOutcome::OnServer;
    FileDialogRequest r = databaseDialog(QStringLiteral("Open Database"));
    r.mustExist = true;
    const QString chosen = OpenFileName(r);
    if (chosen.isEmpty()) {
        dm.OpenUserDatabase();
        return OpenOutcome::Cancelled;
    }
    return OpenDatabaseFile(dm, chosen);
}

OpenOutcome OpenDatabaseFile(TdmdMain &dm, const QString &path)
{
    if (explainedOnServer(dm, ServerTask::Open))
        return OpenOutcome::OnServer;
    // The old database is closed and the new path recorded before opening, so after a failure
    // CurrentDatabasePath names the file that failed.
    dm.CloseDatabase();
    dm.SetCurrentDatabasePath(path);
    bool opened = false;
    // raised separates an engine error from a plain false return. Only an error leaves
    // needsDatabase set afterwards, which makes the login's database gate ask for a file again.
    bool raised = false;
    try {
        opened = dm.OpenDatabase();
    } catch (const DatabaseError &) {
        raised = true;
    }
    dm.setNeedsDatabase(false);
    OpenOutcome out = OpenOutcome::Opened;
    if (opened) {
        noteOpened(dm.CurrentDatabasePath());
    } else {
        setLabel(QStringLiteral("No Database loaded."));
        ShowTimedError(QStringLiteral("An error occurred while opening the Database."), kNoticeLifetime);
        if (raised)
            dm.setNeedsDatabase(true);
        out = OpenOutcome::NotOpened;
    }
    dm.OpenUserDatabase();
    return out;
}

OpenOutcome CreateDatabaseCommand(TdmdMain &dm)
{
    if (explainedOnServer(dm, ServerTask::Create))
        return OpenOutcome::OnServer;
    FileDialogRequest r = databaseDialog(QStringLiteral("Create New Database"));
    r.defaultSuffix = QStringLiteral("kdb");
    r.confirmOverwrite = true;
    const QString chosen = SaveFileName(r);
    if (chosen.isEmpty()) {
        dm.OpenUserDatabase();
        return OpenOutcome::Cancelled;
    }
    return CreateDatabaseFile(dm, chosen);
}

OpenOutcome CreateDatabaseFile(TdmdMain &dm, const QString &path)
{
    if (explainedOnServer(dm, ServerTask::Create))
        return OpenOutcome::OnServer;
    // The database in use (even when it failed to open), the user database and
    // the configuration, under any spelling.
    const bool current = SameFile(path, dm.CurrentDatabasePath());
    if (current)
        ShowTimedError(FileInUseText(FileInUse::AccountDatabase), kNoticeLifetime);
    // The current database gets its own notice. RefuseFileInUse covers the console's other files,
    // and either way nothing is written.
    if (current || RefuseFileInUse(path)) {
        dm.OpenUserDatabase();
        return OpenOutcome::Refused;
    }
    // Copy beside the target first, so a failed copy leaves an existing file as it was.
    const QString partial = path + QStringLiteral(".part");
    // A .part file left from an earlier attempt is removed, because QFile::copy does not overwrite
    // an existing file.
    QFile::remove(partial);
    // A replaced file keeps the mode its owner gave it; a new database is the owner's alone.
    const QFileDevice::Permissions mode = QFileInfo::exists(path)
        ? QFile::permissions(path)
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // There are three steps, each run only if the previous one succeeded: copy the "bdb" file from
    // the home folder, set the chosen mode, then move the result onto the target with ReplaceFile.
    bool copied = QFile::copy(HomePath(QStringLiteral("bdb")), partial) && QFile::setPermissions(partial, mode)
        && ReplaceFile(partial, path);
    // This runs whether the chain finished or stopped midway, so no .part file is left behind by
    // this call.
    QFile::remove(partial);
    if (!copied) {
        ShowTimedError(QStringLiteral("Could not create the Database."), kNoticeLifetime);
        dm.OpenUserDatabase();
        return OpenOutcome::CreateFailed;
    }
    ShowInfo(QStringLiteral("The new Database was created."));
    // The new file becomes the current database even if it then fails to open; the label then
    // reports the loading error.
    dm.CloseDatabase();
    dm.SetCurrentDatabasePath(path);
    bool opened = false;
    try {
        opened = dm.OpenDatabase();
    } catch (const DatabaseError &) {
        ShowTimedError(QStringLiteral("Error Opening Created Database."), kNoticeLifetime);
    }
    if (opened)
        noteOpened(dm.CurrentDatabasePath());
    else
        setLabel(QStringLiteral("Error Loading New Database."));
    dm.OpenUserDatabase();
    return opened ? OpenOutcome::Opened : OpenOutcome::NotOpened;
}

int CompactAndRepairDatabase(TdmdMain &dm, const QString &file)
{
    if (dm.onServer())
        return compactServer(dm);   // other consoles keep working meanwhile
    // In No Database mode there is nothing open, so both the close and the reopen around the
    // compaction are skipped.
    const bool noDatabase = appliedMode() == ModeNoDatabase;
    int result = 0;
    {
        ProgressScope progress(QString(), false);
        if (!noDatabase)
            dm.CloseDatabase();
        QString error;
        if (CompactDatabaseFile(file, &error)) {
            result = 1;
        } else {
            KOVRA_TRACE(QStringLiteral("Compact and repair of %1 failed: %2").arg(file, error));
            ShowTimedError(QStringLiteral("Compacting and repairing the Database has failed."), kNoticeLifetime);
        }
    }
    // A failed reopen is shown by reopenDatabase but does not change the result, which reflects
    // the compaction alone.
    if (!noDatabase)
        reopenDatabase(dm);
    dm.OpenUserDatabase();
    return result;
}

CompactOutcome CompactCommand(TdmdMain &dm)
{
    if (dm.onServer())
        return CompactChosenFile(dm, QString());   // one database, no file to choose
    FileDialogRequest r = databaseDialog(QStringLiteral("Select Database to Compact And Repair"));
    r.mustExist = true;
    const QString chosen = OpenFileName(r);
    if (chosen.isEmpty())
        return CompactOutcome::Cancelled;
    return CompactChosenFile(dm, chosen);
}

CompactOutcome CompactChosenFile(TdmdMain &dm, const QString &file)
{
    const QString done = QStringLiteral("User Database compacted and repaired sucessfully.");
    if (dm.onServer()) {
        // Accounts and users are one database there: no second question.
        if (!CompactAndRepairDatabase(dm, file))
            return CompactOutcome::Failed;
        ShowTimedInfo(QStringLiteral("Database compacted and repaired succesfully."), kNoticeLifetime);
        return CompactOutcome::CompactedWithUserDatabase;
    }
    // Choosing the user database itself compacts it once, with no question.
    if (QFileInfo(file).fileName() == QLatin1String("udb.kdb")) {
        if (!CompactAndRepairDatabase(dm, file))
            return CompactOutcome::Failed;
        ShowTimedInfo(done, kNoticeLifetime);
        return CompactOutcome::Compacted;
    }
    if (!CompactAndRepairDatabase(dm, file))
        return CompactOutcome::Failed;
    // When AskQuestion returns true, the user database is left alone; otherwise udb.kdb in the
    // home folder is compacted next.
    if (AskQuestion(QStringLiteral("Database Compact and Repair"),
                    QStringLiteral("Database compacted and repaired succesfully. Do you wish to Compact and "
                                   "Repair the User Database as well?"),
                    MessageKind::YesNo))
        return CompactOutcome::Compacted;
    // A failure here has already shown its notice, and the outcome stays Compacted for the first
    // file.
    if (!CompactAndRepairDatabase(dm, HomePath(QStringLiteral("udb.kdb"))))
        return CompactOutcome::Compacted;
    ShowTimedInfo(done, kNoticeLifetime);
    return CompactOutcome::CompactedWithUserDatabase;
}

BackupOutcome BackupCommand(TdmdMain &dm)
{
    // This is checked before compacting, because the local compaction and the archive both work on
    // the current database path.
    if (!dm.databaseOpen()) {
        ShowTimedError(QStringLiteral("No Database Loaded."), kNoticeLifetime);
        return BackupOutcome::NoDatabase;
    }
    // A dump holds no free space: compacting first gains nothing on a server.
    if (!dm.onServer() && !CompactAndRepairDatabase(dm, dm.CurrentDatabasePath()))
        return BackupOutcome::CompactFailed;
    FileDialogRequest r;
    r.title = QStringLiteral("Database Backup");
    // The dialog starts in this run's last backup folder, else in the DB folder.
    r.folder = g_backupFolder.isEmpty() ? dbFolder() : g_backupFolder;
    r.fileName = ProposedBackupFile(dm, QDateTime::currentDateTime());
    r.filter = backupFilter(dm);
    r.defaultSuffix = dm.onServer() ? QStringLiteral("dump") : QStringLiteral("zip");
    r.confirmOverwrite = true;
    const QString chosen = SaveFileName(r);
    if (chosen.isEmpty())
        return BackupOutcome::Cancelled;
    return BackupToArchive(dm, chosen);
}

BackupOutcome BackupToArchive(TdmdMain &dm, const QString &archive)
{
    if (!dm.databaseOpen()) {
        ShowTimedError(QStringLiteral("No Database Loaded."), kNoticeLifetime);
        return BackupOutcome::NoDatabase;
    }
    // An archive path that names a file the console uses is refused before anything is closed.
    if (RefuseFileInUse(archive))
        return BackupOutcome::Refused;
    const QString database = dm.CurrentDatabasePath();
    if (dm.onServer()) {
        // pg_dump reads one consistent snapshot while the consoles go on working.
        QString error;
        {
            WaitCursorScope cursor;
            ConsoleBusyScope busy;
            ProgressScope progress(QString(), false);
            // The folder is remembered before the dump runs, so it is kept even when the dump
            // fails.
            g_backupFolder = QFileInfo(archive).absolutePath();
            error = ServerBackup(dm.settings().databaseUrl, archive);
        }
        // Event 9 is logged whether the dump succeeded or not.
        dm.WriteLogEvent(9, database);
        if (!error.isEmpty()) {
            KOVRA_TRACE(QStringLiteral("Backup of %1 failed: %2").arg(database, error));
            ShowError(error);
            ShowTimedError(QStringLiteral("Database Backup failed."), kNoticeLifetime);
            return BackupOutcome::Failed;
        }
        ShowTimedInfo(QStringLiteral("Database Backup finished successfully."), kNoticeLifetime);
        return BackupOutcome::Succeeded;
    }
    BackupOutcome out = BackupOutcome::Failed;
    {
        WaitCursorScope cursor;
        ConsoleBusyScope busy;
        ProgressScope progress(QString(), false);
        // The database file is closed while it is archived and reopened inside the same busy
        // scope.
        dm.CloseDatabase();
        // An older archive of that name is not deleted first: the archive
        // writer replaces it only with a complete new one.
        g_backupFolder = QFileInfo(archive).absolutePath();
        // Clearing the flag first means only this archive's messages decide the outcome. A failed
        // CreateBackupArchive passes its error to ArchiveMessage, which sets the flag only for a
        // nonzero code or the warnings phrase.
        ClearArchiveErrorFlag();
        ArchiveError error;
        if (!CreateBackupArchive(archive, database, &error))
            ArchiveMessage(error.code, error.text);
        reopenDatabase(dm);
        dm.OpenUserDatabase();
        dm.WriteLogEvent(9, database);
        if (ArchiveErrorFlag()) {
            ShowTimedError(QStringLiteral("Database Backup failed."), kNoticeLifetime);
        } else {
            ShowTimedInfo(QStringLiteral("Database Backup finished successfully."), kNoticeLifetime);
            out = BackupOutcome::Succeeded;
        }
    }
    // If reopenDatabase failed inside the scope, each database that is still closed gets one more
    // open attempt here.
    if (!dm.databaseOpen())
        reopenDatabase(dm);
    if (!dm.userDatabaseOpen())
        dm.OpenUserDatabase();
    return out;
}

RestoreOutcome RestoreCommand(TdmdMain &dm)
{
    if (explainedOnServer(dm, ServerTask::Restore))
        return RestoreOutcome::OnServer;
    // A true answer ends the command before any file dialog, with Declined.
    if (AskQuestion(QStringLiteral("Confirmation"),
                    QStringLiteral("You are about to restore the Database. All current data will be replaced. Do you "
                                   "want to continue?"),
                    MessageKind::YesNo))
        return RestoreOutcome::Declined;
    FileDialogRequest r;
    r.title = QStringLiteral("Database Restore");
    r.folder = g_restoreFolder.isEmpty() ? dbFolder() : g_restoreFolder;
    r.filter = backupFilter();
    r.mustExist = true;
    const QString chosen = OpenFileName(r);
    if (chosen.isEmpty())
        return RestoreOutcome::Cancelled;
    // The empty folder makes RestoreFromArchive ask for the extraction folder.
    return RestoreFromArchive(dm, chosen, QString());
}

RestoreOutcome RestoreFromArchive(TdmdMain &dm, const QString &archive, const QString &folder)
{
    if (explainedOnServer(dm, ServerTask::Restore))
        return RestoreOutcome::OnServer;
    // The folder is remembered even if the archive then proves invalid.
    g_restoreFolder = QFileInfo(archive).absolutePath();
    RestoreOutcome out = RestoreOutcome::NotValid;
    {
        ConsoleBusyScope busy;   // set from here on: the steps below may wait on dialogs
        // There are three cases: an archive that cannot be listed (NotRestored, error flagged),
        // one with no entries (NotValid), or one with entries.
        const ArchiveListing listing = ReadArchiveEntries(archive);
        if (!listing.opened) {
            // A truncated or damaged archive cannot even be listed.
            ArchiveMessage(1, listing.error);
            ShowTimedError(QStringLiteral("Database not restored."), kNoticeLifetime);
            out = RestoreOutcome::NotRestored;
        } else if (listing.entries.isEmpty()) {
            ShowTimedError(QStringLiteral("Database archive file is not valid."), kNoticeLifetime);
        } else {
            const QString target = folder.isEmpty()
                ? SelectFolder(QStringLiteral("Please select folder to extract Database to."), dbFolder())
                : folder;
            // The account database is closed before the folder check, so the NoFolder and
            // invalid-entry exits also pass through the reopen at the end.
            dm.CloseDatabase();
            // Only the first entry is checked, and it must be a .kdb file rather than a directory;
            // for example, "DB/data.kdb" passes while "DB/" and "notes.txt" do not.
            const QString entry = listing.entries.first();
            if (target.isEmpty()) {
                out = RestoreOutcome::NoFolder;
            } else if (QFileInfo(entry).suffix().toLower() == QLatin1String("kdb") && !entry.endsWith('/')) {
                WaitCursorScope cursor;
                ClearArchiveErrorFlag();
                QString error;
                const ExtractResult x = ExtractArchive(archive, target, &error);
                if (x != ExtractResult::Ok)
                    ArchiveMessage(1, error);
                if (x == ExtractResult::Unsafe) {
                    // Names that would land outside the folder: refused, nothing written.
                    ShowTimedError(QStringLiteral("Database archive file is not valid."), kNoticeLifetime);
                } else if (ArchiveErrorFlag()) {
                    ShowTimedError(QStringLiteral("Database not restored."), kNoticeLifetime);
                    out = RestoreOutcome::NotRestored;
                } else {
                    // A successful restore ends the session. With a main window the user is logged
                    // out; without one the login state becomes unattended.
                    if (MainWindowHooks *w = MainWindow()) {
                        w->logOut(true);
                    } else {
                        Login().CurrentUserType = ModeUnattended;
                        Login().CurrentMode = ModeUnattended;
                    }
                    ShowTimedInfo(QStringLiteral("Database restored successfully.\r\nPlease log in to view the "
                                                 "restored Database."),
                                  kNoticeLifetime);
                    // The restored database is not opened here; needsDatabase makes the next
                    // login's gate open a database again.
                    dm.setNeedsDatabase(true);
                    dm.OpenUserDatabase();
                    dm.WriteLogEvent(8, entry);
                    return RestoreOutcome::Restored;
                }
            } else {
                ShowTimedError(QStringLiteral("Database archive file is not valid."), kNoticeLifetime);
            }
        }
    }
    // Every outcome except Restored reaches this point: the user database is opened, and the
    // account database is reopened unless the shown mode is No Database.
    dm.OpenUserDatabase();
    if (appliedMode() != ModeNoDatabase)
        reopenDatabase(dm);
    return out;
}

} // namespace kovra

#pragma once
// The maintenance commands of the main window: open, create, compact and
// repair, backup and restore. The file operations beneath them live with the
// data store (DatabaseCompaction.h, DatabaseArchive.h).
#include "ConsoleBusy.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace kovra {

// ---- Archive error flag ----------------------------------------------------
// Set by any archive message with an error code (or one that says "warnings
// were given"); cleared before each archive run.
bool ArchiveErrorFlag();
void ClearArchiveErrorFlag();
// The archive component's message handler; also writes the trace lines.
void ArchiveMessage(int errorCode, const QString &text);

// ---- Command flows ------------------------------------------------------------
// The maintenance commands of the main window. They talk to the user through
// the dialog seam, write the log events and set the database label through
// MainWindow() when a main window exists; the window applies the mode from
// the outcome they return.

class TdmdMain;

enum class OpenOutcome {
    Cancelled,     // the dialog was cancelled; nothing changed
    Opened,        // the account database is open
    NotOpened,     // it could not be opened; mode No Database
    Refused,       // create: the chosen path is a file the console uses (databases, configuration)
    CreateFailed,  // create: the template could not be copied
    OnServer,      // the database is on a server: explained, nothing changed
};

// Open Database: the open dialog, then OpenDatabaseFile.
OpenOutcome OpenDatabaseCommand(TdmdMain &dm);
OpenOutcome OpenDatabaseFile(TdmdMain &dm, const QString &path);
// Create New Database: the save dialog, then CreateDatabaseFile.
OpenOutcome CreateDatabaseCommand(TdmdMain &dm);
OpenOutcome CreateDatabaseFile(TdmdMain &dm, const QString &path);
// The modes the main window applies, in order, after an open or create that
// ended in `outcome` while it showed `shownMode`.
QList<int> ModesAfterOpen(OpenOutcome outcome, int shownMode);

// 1 on success, 0 on failure (the failure notice shown). Closes and reopens the
// databases around the compaction unless the console is in mode No Database.
// On a server the file is not used: the server's tables are vacuumed.
int CompactAndRepairDatabase(TdmdMain &dm, const QString &file);

enum class CompactOutcome { Cancelled, Failed, Compacted, CompactedWithUserDatabase };
CompactOutcome CompactCommand(TdmdMain &dm);
CompactOutcome CompactChosenFile(TdmdMain &dm, const QString &file);

enum class BackupOutcome { NoDatabase, CompactFailed, Cancelled, Refused, Failed, Succeeded };
BackupOutcome BackupCommand(TdmdMain &dm);
// Steps after the dialog: archive the account database into `archive` (on a
// server a pg_dump archive of the server database).
BackupOutcome BackupToArchive(TdmdMain &dm, const QString &archive);
// The file name the backup dialog proposes, without folder.
QString ProposedBackupFile(const TdmdMain &dm, const QDateTime &now);

// What the console says instead of opening, creating or restoring a database
// on a server, where the server's administrator does these.
enum class ServerTask { Open, Create, Restore };
QString ServerTaskText(ServerTask task, const QString &server);

enum class RestoreOutcome { Declined, Cancelled, NotValid, NoFolder, NotRestored, Restored, OnServer };
RestoreOutcome RestoreCommand(TdmdMain &dm);
// Steps after the confirmation: `folder` empty means the folder dialog asks.
RestoreOutcome RestoreFromArchive(TdmdMain &dm, const QString &archive, const QString &folder);

// Folders the backup and restore dialogs remember within one run.
QString LastBackupFolder();
QString LastRestoreFolder();

} // namespace kovra

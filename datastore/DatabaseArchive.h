#pragma once
// Backup archives of a database: a ZIP file with the database as its one
// entry, and the extraction of such an archive into a folder.
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kovra {

// "KovraConsole Database Backup -" + database file name without its last four
// characters + yyMMdd + "-" + hhmmss + ".zip".
QString ProposedBackupName(const QString &databasePath, const QDateTime &now);

// What the archive library reported when it failed: its error code and text.
struct ArchiveError {
    int code = 0;
    QString text;
};

// One entry (the file's name without folders), deflated at level 9, no
// password. False when creating it failed (`error` says why); no half archive
// is left under the name.
bool CreateBackupArchive(const QString &archive, const QString &file, ArchiveError *error = nullptr);

struct ArchiveListing {
    bool opened = false;       // false: not a readable ZIP archive (truncated, corrupt, missing)
    QString error;             // the archive library's text when not opened
    QStringList entries;       // entry names in archive order
};
ArchiveListing ReadArchiveEntries(const QString &archive);

enum class ExtractResult {
    Ok,
    Unsafe,   // an entry would land outside the folder (absolute, "..", link) or on a file in use
              // (FilesInUse.h), a name comes twice, or the archive is too large (entries, size,
              // compression ratio); nothing written
    Failed,   // reading or writing failed; the folder is as it was
};
// Extracts every entry into `folder`, replacing existing files, all or
// nothing: every entry is written to a temporary file beside its target (one
// file open at a time) and every new target name is taken before the first
// existing file is replaced; replaced files (and a database's -wal, -shm and
// -journal files) are kept aside until every entry is in place and put back
// on any failure.
ExtractResult ExtractArchive(const QString &archive, const QString &folder, QString *error = nullptr);

// Whether an entry name stays inside the folder it is extracted into.
bool IsSafeEntryName(const QString &name);

} // namespace kovra

/*
 * Decides whether a path the user wants to write names one of the console's own files: the user
 * database udb.kdb in the home folder, the configuration file, or the file of any open database
 * connection. A database's -wal, -shm and -journal files count as the database. SameFile compares
 * device and inode when both files exist. When neither exists it compares where each path would
 * land. RefuseFileInUse joins FileInUseAt with the timed refusal.
 */
#include "FilesInUse.h"

#include "IniFile.h"
#include "KovraHome.h"
#include "MessageDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QStringList>

#include <sys/stat.h>

namespace kovra {

namespace {

// Where a path would land: its folder resolved through links, then its name.
// A dangling link counts as the file it points to, since writing creates that.
QString landingPath(const QString &path)
{
    // Follows at most 40 links, so a link loop ends. If the folder does not exist, its canonical
    // path is empty and the cleaned absolute path is used instead.
    QFileInfo fi(path);
    for (int hops = 0; fi.isSymLink() && hops < 40; ++hops)
        fi = QFileInfo(fi.symLinkTarget());
    const QString folder = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? QDir::cleanPath(fi.absolutePath()) : folder) + QLatin1Char('/') + fi.fileName();
}

// stat follows links, so a link and its target compare equal.
bool statFile(const QString &path, struct stat *st)
{
    return ::stat(QFile::encodeName(path).constData(), st) == 0;
}

bool databaseOrSidecar(const QString &path, const QString &database)
{
    // The empty suffix matches the database file itself.
    for (const char *side : {"", "-wal", "-shm", "-journal"}) {
        if (SameFile(path, database + QLatin1String(side)))
            return true;
    }
    return false;
}

// The files of every database connection of this process that is open now.
QStringList openDatabaseFiles()
{
    QStringList files;
    for (const QString &name : QSqlDatabase::connectionNames()) {
        const QSqlDatabase db = QSqlDatabase::database(name, false);
        // Closed, unnamed and in-memory connections have no file to protect.
        if (db.isOpen() && !db.databaseName().isEmpty() && db.databaseName() != QLatin1String(":memory:"))
            files << db.databaseName();
    }
    return files;
}

} // namespace

bool SameFile(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    struct stat sa, sb;
    const bool hasA = statFile(a, &sa);
    const bool hasB = statFile(b, &sb);
    // Same device and inode also catches hard links and relative or ".." spellings.
    if (hasA && hasB)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // An existing file and a missing one are never the same file.
    if (hasA != hasB)
        return false;
    return landingPath(a) == landingPath(b);
}

FileInUse FileInUseAt(const QString &path)
{
    // The user database is checked whether or not it is open right now.
    const QString users = HomePath(QStringLiteral("udb.kdb"));
    if (databaseOrSidecar(path, users))
        return FileInUse::UserDatabase;
    if (SameFile(path, ConfigFilePath()))
        return FileInUse::Configuration;
    for (const QString &file : openDatabaseFiles()) {
        if (databaseOrSidecar(path, file))
            return SameFile(file, users) ? FileInUse::UserDatabase : FileInUse::AccountDatabase;
    }
    return FileInUse::None;
}

QString FileInUseText(FileInUse which)
{
    switch (which) {
    case FileInUse::None: break;
    case FileInUse::AccountDatabase: return QStringLiteral("Cannot overwrite current Database.");
    case FileInUse::UserDatabase: return QStringLiteral("Cannot overwrite the User Database.");
    case FileInUse::Configuration: return QStringLiteral("Cannot overwrite the KOVRACONSOLE.INI file.");
    }
    return QString();
}

bool RefuseFileInUse(const QString &path)
{
    const FileInUse which = FileInUseAt(path);
    if (which == FileInUse::None)
        return false;
    ShowTimedError(FileInUseText(which), -5000);
    return true;
}

} // namespace kovra

/*
 * Creates the folders and database files of an installation. createDatabase opens a uniquely named
 * SQLite connection, builds the schema of one database kind, and deletes the file again when that
 * fails. CreateInstallation runs its steps in a fixed order: it refuses an existing udb.kdb,
 * checks the service password, makes the folders, copies or builds bdb, copies that to the account
 * database, writes default settings, sets the password, and creates udb.kdb last.
 * PrepareInstallation calls it only for a folder that does not exist yet.
 */
#include "Installation.h"

#include "IniFile.h"
#include "Schema.h"
#include "UserFiles.h"
#include "ServicePassword.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <atomic>

namespace kovra {

namespace {

// Numbers the temporary connection names, e.g. the first call uses kovra_create_1; being atomic,
// calls from different threads still get distinct names.
std::atomic<int> g_connection{0};

QString createDatabase(const QString &path, DatabaseKind kind)
{
    if (QFileInfo::exists(path))
        return QStringLiteral("%1 already exists.").arg(QDir::toNativeSeparators(path));
    const QString name = QStringLiteral("kovra_create_%1").arg(++g_connection);
    QString error;
    {
        // The handle lives in this inner block so it is destroyed before removeDatabase below; Qt
        // expects no handle of a connection to remain when the connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            error = QStringLiteral("Cannot create %1.").arg(QDir::toNativeSeparators(path));
        } else {
            try {
                // Schema failures arrive as DatabaseError and become the returned text.
                CreateSchema(db, kind);
            } catch (const DatabaseError &e) {
                error = QStringLiteral("Cannot create %1: %2").arg(QDir::toNativeSeparators(path), e.text());
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    // Deleting the partial file lets a retry pass the existence check above instead of being
    // refused.
    if (!error.isEmpty())
        QFile::remove(path);
    else
        QFile::setPermissions(path, kPrivateFileMode);   // passwords and keys live in it
    return error;
}

} // namespace

QString CreateUserDatabaseFile(const QString &path) { return createDatabase(path, DatabaseKind::User); }
QString CreateAccountDatabaseFile(const QString &path) { return createDatabase(path, DatabaseKind::Account); }

QString CreateInstallation(const QString &folder, const QString &templates, const QString &servicePassword)
{
    // Each early return leaves what earlier steps made in place; only PrepareInstallation removes
    // it, and only for a folder it created.
    QDir dir(folder);
    if (dir.exists(QStringLiteral("udb.kdb")))
        return QStringLiteral("An installation already exists in %1 (udb.kdb is present).")
            .arg(QDir::toNativeSeparators(dir.absolutePath()));
    // A null text means no password was given; an empty but non-null text is still checked.
    if (!servicePassword.isNull()) {
        const QString problem = ServicePasswordProblem(servicePassword);
        if (!problem.isEmpty())
            return problem;
    }
    // Folders made here are their owner's alone; one that exists keeps its mode.
    const auto makeFolder = [&dir](const QString &sub) {
        if (dir.exists(sub))
            return QFileInfo(dir.filePath(sub)).isDir();
        // An existing entry counts only when it is a folder; mkpath also makes any missing
        // parents.
        return dir.mkpath(sub) && QFile::setPermissions(dir.filePath(sub), kPrivateFolderMode);
    };
    if (!makeFolder(QStringLiteral(".")))
        return QStringLiteral("Cannot create the folder %1.").arg(QDir::toNativeSeparators(folder));
    // DB must exist before the account database is copied into it below.
    for (const char *sub : {"DB", "Export", "Import", "UPLOAD"})
        if (!makeFolder(QLatin1String(sub)))
            return QStringLiteral("Cannot create the folder %1.")
                .arg(QDir::toNativeSeparators(dir.filePath(QLatin1String(sub))));

    const QString bdb = dir.filePath(QStringLiteral("bdb"));
    const QString accounts = dir.filePath(QStringLiteral("DB/dbKovraConsole.kdb"));
    const QString shipped = templates.isEmpty() ? QString() : QDir(templates).filePath(QStringLiteral("bdb"));
    // A template is copied only when bdb is absent and the template is a regular file; otherwise
    // bdb is built in the next step.
    if (!QFileInfo::exists(bdb) && !shipped.isEmpty() && QFileInfo(shipped).isFile()) {
        if (!QFile::copy(shipped, bdb))
            return QStringLiteral("Cannot create %1.").arg(QDir::toNativeSeparators(bdb));
        // The shipped file is read-only for the user; the copy is theirs alone.
        QFile::setPermissions(bdb, kPrivateFileMode);
    }
    if (!QFileInfo::exists(bdb)) {
        const QString e = CreateAccountDatabaseFile(bdb);
        if (!e.isEmpty())
            return e;
    }
    // The account database starts as a copy of bdb, which the steps above have made sure exists.
    if (!QFileInfo::exists(accounts)) {
        if (!QFile::copy(bdb, accounts))
            return QStringLiteral("Cannot create %1.").arg(QDir::toNativeSeparators(accounts));
        QFile::setPermissions(accounts, kPrivateFileMode);
    }
    const QString ini = dir.filePath(QStringLiteral("KOVRACONSOLE.INI"));
    // An existing KOVRACONSOLE.INI is kept unchanged.
    if (!QFileInfo::exists(ini)) {
        QString error;
        if (!WriteDefaultSettings(ini, &error))
            return QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(ini), error);
    }
    if (!servicePassword.isNull()) {
        const QString e = SetServicePassword(dir.absolutePath(), servicePassword);
        if (!e.isEmpty())
            return e;
    }
    // The user database last: its presence marks a complete installation.
    return CreateUserDatabaseFile(dir.filePath(QStringLiteral("udb.kdb")));
}

FirstStart PrepareInstallation(const QString &folder, const QString &templates)
{
    FirstStart out;
    // Any existing path, even a plain file, gives Ready with no error.
    if (QFileInfo::exists(folder))
        return out;
    out.error = CreateInstallation(folder, templates);
    out.state = out.error.isEmpty() ? FirstStart::Created : FirstStart::Failed;
    // A half-made folder would turn the next start into the user-database
    // error; it did not exist before, so nothing of the user's is in it.
    if (out.state == FirstStart::Failed)
        QDir(folder).removeRecursively();
    return out;
}

} // namespace kovra

#pragma once
// A fresh installation folder: udb.kdb, bdb (empty account database),
// DB/dbKovraConsole.kdb, Export/, Import/, UPLOAD/ and KOVRACONSOLE.INI.
#include <QString>

namespace kovra {

// Creates the folder's contents. Returns an empty text on success, else the
// reason; refuses when udb.kdb already exists there (nothing is changed).
// `templates`, when given, is a folder of shipped files (the empty account
// database "bdb") that are copied instead of built; it is only read.
// `servicePassword`, when given, becomes the folder's service password (see
// ServicePassword.h); it is checked before anything is made.
QString CreateInstallation(const QString &folder, const QString &templates = QString(),
                           const QString &servicePassword = QString());

// First start of an installed console: a folder that does not exist at all is
// created from the templates. A folder that exists is left alone, even when it
// lacks udb.kdb, so that the user-database error still reports it.
struct FirstStart {
    enum State { Ready, Created, Failed } state = Ready;
    QString error;   // Failed: why
};
FirstStart PrepareInstallation(const QString &folder, const QString &templates);

// Creates one empty database file with every table of its kind; refuses to
// overwrite. Empty text on success.
QString CreateUserDatabaseFile(const QString &path);
QString CreateAccountDatabaseFile(const QString &path);

} // namespace kovra

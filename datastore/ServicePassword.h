#pragma once
// The built-in service login's password. Every installation folder chooses its
// own when it is made; only a salted PBKDF2 hash of it is kept, in a file of the
// folder that only its owner may read. Nothing of it is compiled in.
#include <QString>

namespace kovra {

// "kovraservice": the login name of the built-in service login.
QString ServiceLoginName();

// The file in an installation folder that holds the hash.
QString ServicePasswordFile(const QString &folder);
bool HasServicePassword(const QString &folder);

// Why a password cannot be the service password (empty when it can): it has
// to pass the login window's rules (8 to 30 characters).
QString ServicePasswordProblem(const QString &password);

// Stores a fresh salted hash of the password (replacing any earlier one),
// readable and writable by the owner alone. Empty text on success, else why.
QString SetServicePassword(const QString &folder, const QString &password);

// Whether the password matches the folder's hash. False when the folder has
// none, or the file is damaged.
bool CheckServicePassword(const QString &folder, const QString &password);

// The service login in the current installation folder (KovraHome()).
bool IsServiceLogin(const QString &loginName, const QString &password);

} // namespace kovra

#pragma once
// The files the console itself lives on: every database it has open, the user
// database and KOVRACONSOLE.INI. A file the user chooses to write (new
// database, account export, template, log export, backup) must never be one of
// them, whatever the spelling of its path (relative, "..", links, hard links,
// case on a file system that ignores it).
#include <QString>

namespace kovra {

// Whether both paths name the same file, or would once created.
bool SameFile(const QString &a, const QString &b);

enum class FileInUse { None, AccountDatabase, UserDatabase, Configuration };
// Which of the console's files `path` names; a database's -wal, -shm and
// -journal files count as the database.
FileInUse FileInUseAt(const QString &path);
QString FileInUseText(FileInUse which);   // the refusal the user reads

// Shows the refusal as a timed notice and returns true when `path` is in use.
bool RefuseFileInUse(const QString &path);

} // namespace kovra

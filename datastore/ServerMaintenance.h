#pragma once
// Maintenance of a database on a PostgreSQL server: a backup is a pg_dump
// archive, compaction is VACUUM (ANALYZE). Creating, choosing and restoring a
// server database are the server administrator's work (db server-init,
// DATABASEURL, pg_restore), never the console's.
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

namespace kovra {

// The pg_dump to run: on PATH, else the newest under /usr/lib/postgresql.
// Empty when none is installed.
QString PgDumpProgram();

// "KovraConsole Database Backup -kovra260101-120000.dump" for the server
// database named by the address (its database name takes the file's place).
QString ProposedServerBackupName(const QString &url, const QDateTime &now);

// Writes a custom-format archive of the database at `url` into `file`: pg_dump
// writes a temporary file beside it, which then replaces `file` (a new file is
// the owner's alone, a replaced one keeps its mode). Passwords come from
// libpq's own sources (PGPASSWORD, ~/.pgpass), never from the command line.
// Empty on success, else why (pg_dump's own error text); no file is left then.
// The event loop runs while pg_dump works.
QString ServerBackup(const QString &url, const QString &file, const QString &program = PgDumpProgram());

// VACUUM (ANALYZE) of the console's tables. Empty on success, else why. A
// table this role may not vacuum fails the whole run before anything is done:
// the server would only skip it with a warning.
QString ServerCompact(QSqlDatabase db);

// The console's tables on the server (the session's own tables left out).
QStringList ServerTables(QSqlDatabase db);

} // namespace kovra

#pragma once
// Compaction of a database file: the engine rebuilds it into a temporary file
// beside it, which then replaces the original.
#include <QString>

namespace kovra {

// "acc.kdb" -> "acc_TEMP.kdb": the last four characters stay at the end.
QString CompactTempName(const QString &file);
// Rebuilds `file` through SQLite into the temporary file and moves the result
// over the original. The temporary file never outlives the call. `error` gets
// the engine's text on failure.
bool CompactDatabaseFile(const QString &file, QString *error = nullptr);

// Replaces `target` by `source` in one step (a rename in the same folder);
// false, with `target` untouched, when that is not possible.
bool ReplaceFile(const QString &source, const QString &target);

} // namespace kovra

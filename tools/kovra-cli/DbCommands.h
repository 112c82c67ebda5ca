#pragma once
// kovra-cli: database maintenance, the log spreadsheet and the configuration.
//   db backup [FILE] | db restore ARCHIVE DIR | db compact FILE | db create FILE
//   log export FILE
//   config show | config set KEY VALUE
#include <QString>
#include <QStringList>

namespace kovra {

class CliContext;

int RunDbCommand(CliContext &ctx, const QStringList &args);
int RunLogExport(CliContext &ctx, const QStringList &args);
int RunConfigCommand(CliContext &ctx, const QStringList &args);

// A file named on the command line, treated as the console's save dialog
// treats it: a file the console uses is refused, an existing one is replaced
// only when the question (caption as the dialog's title) is answered Yes.
// False, with the message shown, when nothing may be written.
bool MayWriteChosenFile(const QString &caption, const QString &file);

} // namespace kovra

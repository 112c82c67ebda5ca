#pragma once
// The one table of kovra-cli's commands: each row names its words, its
// arguments, its handler and who may run it. Dispatch, --help and the access
// check of CliContext::begin() all read it. Adding a command: write the
// handler in its group's file, declare it and add its row in CommandTable.cpp.
#include "CliContext.h"
#include "MainModeTable.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kovra {

// args: what follows the command's words on the line.
using CliHandler = int (*)(CliContext &ctx, const QStringList &args);

struct CliCommand {
    const char *group;       // first word ("account")
    const char *verb;        // second word ("add"); empty for one-word commands ("status")
    const char *arguments;   // what follows the words, for usage lines and --help
    const char *summary;     // the --help line
    CliHandler handler;
    CliAccess access;        // what begin() opens
    ModeCommand role;        // with CliAccess::Login: what the user's mode must offer
    bool accountDatabase;    // begin() opens the account database too
};

const QList<CliCommand> &CliCommands();

QString CliCommandName(const CliCommand &command);   // "account add"
QString CliSynopsis(const CliCommand &command);      // "account add --number N ..."
// The whole help, or a group's help with its notes.
QString CliHelp();
QString CliGroupHelp(const QString &group);
// A group's notes (exit codes, rules) and the note on OPTION, as --help gives them.
QString CliGroupNotes(const QString &group);
QString CliOptionNote();
// kovra-cli(1) in roff, written from the same table (the build calls
// "kovra-cli --man-page VERSION DATE").
QString CliManPage(const QString &version, const QString &date);

// Runs the command the words name (args: everything after the global options).
int RunCli(CliContext &ctx, const QStringList &args);

} // namespace kovra

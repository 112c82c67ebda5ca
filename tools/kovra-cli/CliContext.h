#pragma once
// What every kovra-cli command gets: the parsed global options, the terminal
// dialog backend, the data module opened on the installation folder, the
// logged-in user (Login() state) and helpers for output and exit codes.
//
// A command handler (one row of CommandTable.cpp) looks like this:
//
//   int ThingShow(CliContext &ctx, const QStringList &args)   // args after "thing show"
//   {
//       if (args.size() != 1)
//           return ctx.usage();                        // the row's synopsis
//       if (!ctx.checkValue("NUMBER", ValueForm::AccountNumber, args.first()))
//           return ExitRefused;                        // "NUMBER: 10 hexadecimal digits"
//       if (int rc = ctx.begin())                      // opens, logs in, checks the row's role
//           return rc;
//       ...                                            // ctx.db() is TdmdMain
//       return ctx.refuse("why not");                  // or ExitOk
//   }
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include "ValueRules.h"

#include <memory>

namespace kovra {

class TdmdMain;
class TerminalDialogs;

enum CliExit : int {
    ExitOk = 0,        // done
    ExitRefused = 1,   // the operation was refused or failed; the message was printed
    ExitUsage = 2,     // bad command line; a usage text was printed
    ExitSomeFailed = 3,   // a command run on several accounts: at least one failed
};

// How questions are answered: --yes, --no, or a prompt on a terminal (without a
// terminal a question counts as declined and the command says so).
enum class CliAnswer { Ask, Yes, No };

struct CliOptions {
    QString home;                       // installation folder in use
    QString login;                      // --login NAME; empty: nobody logs in
    CliAnswer answer = CliAnswer::Ask;
    bool trace = false;                 // --trace: trace lines to stderr (service login only)
};

// What a command opens before it runs; with Login, the command's row names what
// the logged-in role's mode must offer (the console's mode table decides).
enum class CliAccess {
    None,            // no database, no login (init, template files)
    UserDatabase,    // user database open, no login (status)
    Login,           // logged in, role checked
};

struct CliCommand;

class CliContext {
public:
    CliContext(const CliOptions &options, TerminalDialogs &dialogs);
    ~CliContext();
    CliContext(const CliContext &) = delete;
    CliContext &operator=(const CliContext &) = delete;

    const CliOptions &options() const { return m_options; }
    TerminalDialogs &dialogs() { return m_dialogs; }

    // The table row being run; set by the dispatcher.
    void setCommand(const CliCommand *command);
    const CliCommand *command() const { return m_row; }

    // Opens what the command's row asks for (user database; the account
    // database when the row says so), logs in with --login and checks the
    // role. Returns ExitOk, or the exit code after the message was printed.
    int begin();

    // The data module; valid after a successful begin() with access above None.
    TdmdMain &db();
    bool hasDb() const { return m_db != nullptr; }
    bool accountDatabaseOpen() const;

    // Role check on its own (begin() calls it); prints the refusal.
    bool allowed();

    // --trace on a command that does not log in: prints the refusal, true.
    bool traceRefused();

    // A value from the command line must have the form the console's control
    // would give it; otherwise prints "NAME: rule" and returns false.
    bool checkValue(const QString &name, ValueForm form, const QString &value);

    // Output. Tables go to stdout as aligned columns.
    QTextStream &out() { return m_out; }
    void printTable(const QStringList &headers, const QList<QStringList> &rows);

    // Exit helpers: both print to stderr.
    int refuse(const QString &message);      // "Error: message", ExitRefused
    int usage(const QString &synopsis);      // "usage: kovra-cli synopsis", ExitUsage
    int usage();                             // the same with the current row's synopsis

    // File dialogs of the next operation are answered with these paths, in
    // order; with none queued a file dialog counts as cancelled.
    void queueFile(const QString &path);

    // Ctrl-C seen while a cancellable progress was running.
    bool cancelRequested() const;

    // The command being run, for messages ("account delete").
    void setCommandName(const QString &name) { m_command = name; }
    QString commandName() const { return m_command; }

private:
    bool openUserDatabase();
    bool openAccounts();
    bool logIn();
    bool startTrace();   // --trace after the login: service login only

    CliOptions m_options;
    TerminalDialogs &m_dialogs;
    std::unique_ptr<TdmdMain> m_db;
    QTextStream m_out;
    QString m_command;
    const CliCommand *m_row = nullptr;
    bool m_loggedIn = false;
};

// Small argument helpers shared by the command files.
// Takes "--name VALUE" out of args; false when the flag is absent. A flag
// without a value sets *missingValue.
bool TakeOption(QStringList &args, const QString &name, QString *value, bool *missingValue);
bool TakeFlag(QStringList &args, const QString &name);

} // namespace kovra

/*
 * Holds the kovra-cli command table and everything built from it: dispatch, usage synopses and
 * help text. Each row names its group, verb, argument synopsis, summary, handler, access level,
 * the mode command the logged-in role must offer, and whether the account database is needed.
 * RunCli picks rows by the first argument, matches a one- or two-word verb, stores the row on the
 * context, refuses --trace on rows without a login and calls the handler with the arguments left
 * after the verb. Help and dispatch read the same rows, so a new row appears in both.
 */
#include "CommandTable.h"

#include "DbCommands.h"

#include <QTextStream>

namespace kovra {

// Handlers, one file per group.
int InitFolder(CliContext &, const QStringList &);
int DbServerInit(CliContext &, const QStringList &);
int DbCopy(CliContext &, const QStringList &);
int ShowStatus(CliContext &, const QStringList &);
int ResetServicePassword(CliContext &, const QStringList &);
int UserAdd(CliContext &, const QStringList &);
int UserList(CliContext &, const QStringList &);
int AccountAdd(CliContext &, const QStringList &);
int AccountList(CliContext &, const QStringList &);
int AccountShow(CliContext &, const QStringList &);
int AccountEdit(CliContext &, const QStringList &);
int AccountSetOption(CliContext &, const QStringList &);
int AccountDelete(CliContext &, const QStringList &);
int AccountUpgrade(CliContext &, const QStringList &);
int AccountExport(CliContext &, const QStringList &);
int AccountImport(CliContext &, const QStringList &);
int TemplateNew(CliContext &, const QStringList &);
int TemplateShow(CliContext &, const QStringList &);
int TemplateEdit(CliContext &, const QStringList &);
int TemplatePrint(CliContext &, const QStringList &);
int LogList(CliContext &, const QStringList &);
int ModuleGet(CliContext &, const QStringList &);
int ModuleSet(CliContext &, const QStringList &);
int ModuleGetAll(CliContext &, const QStringList &);
int ModuleSetAll(CliContext &, const QStringList &);
int ModuleImport(CliContext &, const QStringList &);
int ModuleTemplate(CliContext &, const QStringList &);
int ModulePrint(CliContext &, const QStringList &);
int ModuleReset(CliContext &, const QStringList &);
int ModuleChangeKey(CliContext &, const QStringList &);
int ModuleLeadOut(CliContext &, const QStringList &);
int ModuleUpload(CliContext &, const QStringList &);
int ReceiverAdd(CliContext &, const QStringList &);
int ReceiverEdit(CliContext &, const QStringList &);
int ReceiverDelete(CliContext &, const QStringList &);
int ReceiverList(CliContext &, const QStringList &);
int ReceiverTableGet(CliContext &, const QStringList &);
int ReceiverTableSet(CliContext &, const QStringList &);
int ReceiverTableDelete(CliContext &, const QStringList &);
int ReceiverTableSave(CliContext &, const QStringList &);
int ReceiverTableLoad(CliContext &, const QStringList &);
int ReceiverUpdateRun(CliContext &, const QStringList &);

namespace {

// The maintenance and configuration files take their verb as the first argument.
int dbVerb(CliContext &ctx, const QStringList &args)
{
    // Puts the row's verb back in front, so RunDbCommand gets e.g. {"backup", FILE}. ctx.command()
    // is the row that RunCli set just before calling the handler.
    return RunDbCommand(ctx, QStringList{QString::fromLatin1(ctx.command()->verb)} + args);
}
int configVerb(CliContext &ctx, const QStringList &args)
{
    // The same for the config group: "config set KEY VALUE" reaches RunConfigCommand as {"set",
    // KEY, VALUE}.
    return RunConfigCommand(ctx, QStringList{QString::fromLatin1(ctx.command()->verb)} + args);
}

// Short names keep each row of kCommands compact.
constexpr auto None = CliAccess::None;
constexpr auto UserDb = CliAccess::UserDatabase;
constexpr auto Login = CliAccess::Login;
constexpr auto Accounts = ModeCommand::AccountsPage;
constexpr auto Receivers = ModeCommand::ReceiversPage;
constexpr auto NoRole = ModeCommand::AccountsPage;   // not read: these rows need no login

// Argument synopses shared by rows that take one account, or several accounts or --all.
const char *const kNumber = "NUMBER";
const char *const kNumbers = "NUMBER...|--all";

// Row order is the order of the help listing. A group whose only row has an empty verb (init,
// status) runs its handler with every argument after the group. service-password has one row but a
// non-empty verb, so it goes through verb matching. Verbs containing a space are matched as two
// words by RunCli. The role is read only for Login rows, and the account-database flag only after
// a Login row's role check in begin(), so None and UserDatabase rows carry NoRole and false.
const QList<CliCommand> kCommands = {
    // group, verb, arguments, summary, handler, access, role, account database
    {"init", "", "DIR",
     "create a fresh installation folder; its service password from KOVRA_NEW_PASSWORD or a prompt", InitFolder, None, NoRole, false},
    {"status", "", "", "what the installation folder holds", ShowStatus, UserDb, NoRole, false},
    {"service-password", "reset", "",
     "choose a new password for the service login (from KOVRA_NEW_PASSWORD or a prompt; needs no login)",
     ResetServicePassword, None, NoRole, false},
    {"user", "add", "LOGIN --type 1|2|3 --first F --last L [--expires YYYY-MM-DD]",
     "add a user (password from KOVRA_NEW_PASSWORD or a prompt)", UserAdd, Login, ModeCommand::UsersPage, false},
    {"user", "list", "", "list users", UserList, Login, ModeCommand::UsersPage, false},
    {"account", "add",
     "--number N --generation 010..014 [--ip A] [--key K] [--installer-code C] [--console-port P] "
     "[--remote-port P] [--receiver1..3 IP] [--gateway1..3 IP] [--receiver-port1..3 P] [--template FILE]",
     "add an account; every value as the account editor takes it", AccountAdd, Login, Accounts, true},
    {"account", "list", "", "list accounts", AccountList, Login, Accounts, true},
    {"account", "show", kNumber, "account row and every option (number and name)", AccountShow, Login, Accounts,
     true},
    {"account", "edit",
     "NUMBER [--number N] [--generation 010..014] [--ip A] [--key K] [--installer-code C] [--console-port P] "
     "[--remote-port P] [--receiver1..3 IP] [--gateway1..3 IP] [--receiver-port1..3 P]",
     "change an account's fields as the account editor does (asks before an upgrade)", AccountEdit, Login, Accounts,
     true},
    {"account", "set-option", "NUMBER OPTION VALUE", "change one option value as the option editor does",
     AccountSetOption, Login, Accounts, true},
    {"account", "delete", kNumber, "delete an account (asks first)", AccountDelete, Login, Accounts, true},
    {"account", "upgrade", "NUMBER 011|012|013|014", "move an account to a newer generation", AccountUpgrade,
     Login, Accounts, true},
    {"account", "export", "NUMBER [FILE]", "write an account file (.kva)", AccountExport, Login,
     ModeCommand::ExportAccount, true},
    {"account", "import", "FILE", "read an account file", AccountImport, Login, ModeCommand::ImportAccount, true},
    {"template", "new", "010|011|012|013|014 FILE", "catalogue defaults saved as a template file", TemplateNew,
     Login, Accounts, true},
    {"template", "show", "FILE", "list a template file (number and name)", TemplateShow, None, NoRole, false},
    {"template", "edit", "FILE OPTION VALUE", "change one option of a template file as the option editor does",
     TemplateEdit, Login, Accounts, true},
    {"template", "print", "FILE PDF", "print a template file as the template window does, into a PDF file",
     TemplatePrint, Login, Accounts, true},
    {"log", "list", "[--last N]", "audit log entries", LogList, Login, ModeCommand::LogsPage, false},
    {"log", "export", "FILE", "audit log as a spreadsheet", RunLogExport, Login, ModeCommand::ExportLogs, false},
    {"db", "backup", "[FILE]", "back up the account database", dbVerb, Login, ModeCommand::BackupDatabase, true},
    {"db", "restore", "ARCHIVE DIR", "restore a backup archive into a folder", dbVerb, Login,
     ModeCommand::RestoreDatabase, false},
    {"db", "compact", "[FILE]", "compact and repair a database file (on a server: VACUUM, no FILE)", dbVerb, Login, ModeCommand::CompactDatabase,
     true},
    {"db", "create", "FILE", "create a new account database", dbVerb, Login, ModeCommand::CreateDatabase, true},
    {"db", "server-init", "URL", "set up the tables on an empty server database (postgresql://USER@HOST:PORT/DB)",
     DbServerInit, None, NoRole, false},
    {"db", "copy", "FROM TO",
     "copy accounts, options, receivers, users and log between installation folders and server URLs "
     "(the target must be empty)",
     DbCopy, None, NoRole, false},
    {"config", "show", "", "the configuration", configVerb, Login, ModeCommand::Configure, false},
    {"config", "set", "KEY VALUE", "change one configuration key", configVerb, Login, ModeCommand::Configure, false},
    {"module", "get", "NUMBER OPTION", "read one option from the module", ModuleGet, Login, Accounts, true},
    {"module", "set", "NUMBER OPTION [VALUE]",
     "write the database value (or VALUE, stored once the module holds it), then read it back", ModuleSet, Login,
     Accounts, true},
    {"module", "get-all", kNumbers, "read every option", ModuleGetAll, Login, Accounts, true},
    {"module", "set-all", kNumbers, "write every option, then read all back", ModuleSetAll, Login, Accounts, true},
    {"module", "import", "NUMBER [OPTION]",
     "the module values last read (get, get-all) into the database: one option or all", ModuleImport, Login,
     Accounts, true},
    {"module", "template", "NUMBER FILE", "the account's option values saved as a template file (.tpl)",
     ModuleTemplate, Login, Accounts, true},
    {"module", "print", "NUMBER PDF", "print the account's option values as the programming window does, into a PDF",
     ModulePrint, Login, Accounts, true},
    {"module", "reset", kNumber, "restart the module", ModuleReset, Login, Accounts, true},
    {"module", "change-key", "NUMBER KEY", "program a new 32-digit encryption key and store it", ModuleChangeKey,
     Login, Accounts, true},
    {"module", "lead-out", kNumber, "end the console session", ModuleLeadOut, Login, Accounts, true},
    {"module", "upload", "NUMBER FILE [--tftp-port P]",
     "new firmware: the module fetches FILE by TFTP from this machine (port: option 020, else 69)", ModuleUpload,
     Login, Accounts, true},
    {"receiver", "add", "--ip A [--name N] [--description D] [--password HHHH] [--type 1|2] [--port P]",
     "add an IP receiver", ReceiverAdd, Login, Receivers, true},
    {"receiver", "edit", "IP [--ip A] [--name N] [--description D] [--password HHHH] [--type 1|2] [--port P]",
     "change a receiver; a new address follows into its accounts", ReceiverEdit, Login, Receivers, true},
    {"receiver", "delete", "IP", "delete a receiver (asks first)", ReceiverDelete, Login, Receivers, true},
    {"receiver", "list", "", "list receivers", ReceiverList, Login, Receivers, true},
    {"receiver", "table get", "IP [FILE]", "read the receiver's table merged with the database (FILE: save it)",
     ReceiverTableGet, Login, ModeCommand::ReceiverTable, true},
    {"receiver", "table set", "IP", "write the database's accounts into the receiver's table (asks first)",
     ReceiverTableSet, Login, ModeCommand::ReceiverTable, true},
    {"receiver", "table delete", "IP ACCOUNT", "delete one account from the receiver and its assignment",
     ReceiverTableDelete, Login, ModeCommand::ReceiverTable, true},
    {"receiver", "table save", "IP FILE", "read and merge, then save as a table file (.tbl)", ReceiverTableSave,
     Login, ModeCommand::ReceiverTable, true},
    {"receiver", "table load", "FILE", "list a table file (never written to a receiver)", ReceiverTableLoad, None,
     NoRole, false},
    {"receiver", "update", kNumber, "bring the account's receivers' tables up to date", ReceiverUpdateRun, Login,
     Receivers, true},
};

// Appended to CliHelp. It is also added to the help of any group that takes an OPTION argument,
// and to the account and template groups.
const char *const kOptionNote =
    "OPTION is a display number (\"026\") or an option name (\"EMail1\"); every listing\n"
    "shows both.\n";

// Extra help text for one group, shown after its command list.
struct GroupNotes {
    const char *group;
    const char *notes;
};
// Looked up by group name; CliGroupHelp appends every match, while CliGroupNotes returns the
// first.
const GroupNotes kNotes[] = {
    {"module",
     "The account's link settings are used: module address (KovraIP), console port\n"
     "(option 019, else 3064), installer code (006), software version (806) and the\n"
     "encryption key (004, 005).\n"
     "set with VALUE: the value rules of account set-option; VALUE is written over\n"
     "the settings in force and stored only when the module reads back VALUE. The\n"
     "installer code (006) and console port (019) are set only this way. An option\n"
     "that takes effect after a reset is offered the reset at once (--yes), over\n"
     "the settings the module still uses.\n"
     "After a finished transfer a table shows option number, name, database value,\n"
     "module value and whether they agree. Ctrl-C cancels. Exit status: 0 done;\n"
     "10 + result otherwise (10 no link, 11 connect failed, 12 no reply, 15 cancelled,\n"
     "16 rejected, 17 wrong version, 18 update required); 1 refused (also a value that\n"
     "cannot be written: nothing is sent), 2 usage.\n"
     "get-all, set-all: several accounts, or --all (every account by number), run one\n"
     "after another, each in its own session, ended by a lead-out as the window's\n"
     "close does. Every number is checked before anything is sent. Instead of the\n"
     "table each account gets a line (number, then \"ok\" or what failed), then\n"
     "\"N accounts: X done, Y failed\"; a failure does not stop the rest, Ctrl-C does.\n"
     "Exit status with several: 0 all done, 3 any failed.\n"
     "import: the rules of the window's Import Value / Import All Values on the\n"
     "values the last get or get-all stored; an account number another account has\n"
     "is refused (1) and nothing is imported. A string option (e-mail, SMTP) whose\n"
     "module value was read empty is never imported here: the window knows it was\n"
     "read, a separate command cannot tell it from a value never read. Reading\n"
     "(get, get-all, set ...) replaces the values last read.\n"
     "template, print: no module needed; an existing FILE is replaced only after\n"
     "the question (--yes).\n"
     "upload: log lines on stdout, progress on stderr when it is a terminal; 0 only\n"
     "when the module fetched the whole file, 11 no connection, 12 no request or\n"
     "transfer aborted.\n"},
    {"account", "Values are refused unless the account editor could hold them: --number 10\n"
                "hexadecimal digits, addresses four parts 0-255, ports 1-65535, --key 32 and\n"
                "--installer-code 4 hexadecimal digits.\n"},
};

// Head of the full help; commandLines appends every row, then CliHelp adds the option note and the
// exit codes.
const char *const kGlobal =
    "usage: kovra-cli [--home DIR] [--login NAME] [--yes|--no] [--trace] COMMAND ...\n"
    "\n"
    "Global options (anywhere on the line):\n"
    "  --home DIR      installation folder (else KOVRA_HOME, else the default folder)\n"
    "  --login NAME    log in as NAME; password from KOVRA_PASSWORD or a prompt\n"
    "  --yes, --no     answer every question; without them a terminal is asked and\n"
    "                  without a terminal questions count as declined\n"
    "  --trace         device-link trace lines to stderr; needs the service login\n"
    "Progress (texts, percentages) is drawn on stderr only when it is a terminal.\n"
    "\n"
    "Commands (kovra-cli GROUP --help for one group):\n";

// Lists the rows of one group, or all rows when the group is empty, each with its summary starting
// at column 44. Words are added with a trailing space. Once the line plus the next word would
// exceed 79 characters, the trailing space is cut and the synopsis continues on a new line. That
// line is indented by two, plus the command name, plus one, so continuation words sit under the
// first argument. Example: "account add" continues at column 14.
QString commandLines(const QString &group)
{
    QString out;
    for (const CliCommand &c : kCommands) {
        if (!group.isEmpty() && group != QLatin1String(c.group))
            continue;
        // Long synopses wrap at word boundaries under their command's words.
        QString synopsis = QStringLiteral("  ");
        QString line = synopsis;
        const QString indent(QStringLiteral("  ").size() + CliCommandName(c).size() + 1, QLatin1Char(' '));
        for (const QString &word : CliSynopsis(c).split(QLatin1Char(' '))) {
            // The trimmed check prevents a wrap at the start of a line, so the first word, and a
            // word too long for the room after the indent, still go on the current line.
            if (line.size() + word.size() > 79 && line.trimmed().size() > 0) {
                synopsis.chop(1);
                synopsis += QLatin1Char('\n') + indent;
                line = indent;
            }
            synopsis += word + QLatin1Char(' ');
            line += word + QLatin1Char(' ');
        }
        synopsis.chop(1);
        // A one-line synopsis shorter than 44 characters gets its summary on the same line, padded
        // to column 44. Longer ones put the summary on the next line after 44 spaces. Example: "
        // user list" is 11 characters, so 33 spaces follow it.
        if (!synopsis.contains(QLatin1Char('\n')) && synopsis.size() < 44)
            out += synopsis.leftJustified(44) + QLatin1String(c.summary) + QLatin1Char('\n');
        else
            out += synopsis + QLatin1Char('\n') + QString(44, QLatin1Char(' ')) + QLatin1String(c.summary)
                + QLatin1Char('\n');
    }
    return out;
}

// The help spellings accepted right after a group name.
bool isHelp(const QString &a) { return a == QLatin1String("--help") || a == QLatin1String("-h") || a == QLatin1String("help"); }

} // namespace

// Exposes the static table, which lives for the whole run.
const QList<CliCommand> &CliCommands() { return kCommands; }

// An empty verb gives the group alone ("status"); otherwise it gives group and verb, e.g.
// "receiver table get". Through setCommand, this name also labels refusals.
QString CliCommandName(const CliCommand &c)
{
    return *c.verb ? QLatin1String(c.group) + QLatin1Char(' ') + QLatin1String(c.verb) : QString::fromLatin1(c.group);
}

// The command name followed by its argument synopsis, if there is one; used by usage() and by the
// help listing.
QString CliSynopsis(const CliCommand &c)
{
    return *c.arguments ? CliCommandName(c) + QLatin1Char(' ') + QLatin1String(c.arguments) : CliCommandName(c);
}

// Global usage, every command, the option note and the general exit codes.
QString CliHelp()
{
    return QLatin1String(kGlobal) + commandLines(QString()) + QLatin1Char('\n') + QLatin1String(kOptionNote)
        + QStringLiteral("Exit status: 0 done, 1 refused or failed (message printed), 2 usage error;\n"
                         "module commands: see kovra-cli module --help.\n");
}

// Builds the group header, that group's commands, the option note when any row's arguments mention
// OPTION or the group is account or template, and then the group's notes.
QString CliGroupHelp(const QString &group)
{
    QString out = QStringLiteral("usage: kovra-cli %1 COMMAND ...\n\n").arg(group) + commandLines(group);
    bool options = false;
    for (const CliCommand &c : kCommands)
        options = options || (group == QLatin1String(c.group) && QString::fromLatin1(c.arguments).contains(QLatin1String("OPTION")));
    if (options || group == QLatin1String("account") || group == QLatin1String("template"))
        out += QLatin1Char('\n') + QLatin1String(kOptionNote);
    for (const GroupNotes &n : kNotes)
        if (group == QLatin1String(n.group))
            out += QLatin1Char('\n') + QLatin1String(n.notes);
    return out;
}

// Empty when the group has no notes.
QString CliGroupNotes(const QString &group)
{
    for (const GroupNotes &n : kNotes)
        if (group == QLatin1String(n.group))
            return QString::fromLatin1(n.notes);
    return QString();
}

QString CliOptionNote() { return QString::fromLatin1(kOptionNote); }

// argsIn must hold at least the group name, since takeFirst() needs a non-empty list. The group is
// stored as the command name first, so any message before a row is found names the group. An
// unknown group prints the full help and gives ExitUsage.
int RunCli(CliContext &ctx, const QStringList &argsIn)
{
    QStringList args = argsIn;
    const QString group = args.takeFirst();
    ctx.setCommandName(group);
    QList<const CliCommand *> rows;
    for (const CliCommand &c : kCommands)
        if (group == QLatin1String(c.group))
            rows << &c;
    QTextStream err(stderr);
    if (rows.isEmpty()) {
        err << "kovra-cli: unknown command \"" << group << "\"\n" << CliHelp();
        return ExitUsage;
    }
    // A group with a single verb-less row sends every remaining argument, help flags included,
    // straight to its handler.
    if (rows.size() == 1 && !*rows.first()->verb) {
        ctx.setCommand(rows.first());
        if (ctx.traceRefused())
            return ExitRefused;
        return rows.first()->handler(ctx, args);
    }
    // Help is recognised only directly after the group name.
    if (!args.isEmpty() && isHelp(args.first())) {
        QTextStream(stdout) << CliGroupHelp(group);
        return ExitOk;
    }
    // With no argument the verb is empty, and no multi-row group in the table has an empty verb.
    // So "kovra-cli db" ends in the db group help with ExitUsage and no unknown-command line.
    const QString verb = args.isEmpty() ? QString() : args.takeFirst();
    for (const CliCommand *c : rows) {
        if (verb == QLatin1String(c->verb)) {
            ctx.setCommand(c);
            if (ctx.traceRefused())
                return ExitRefused;
            return c->handler(ctx, args);
        }
    }
    // Two-word verbs ("receiver table get").
    if (!args.isEmpty()) {
        const QString twoWords = verb + QLatin1Char(' ') + args.first();
        for (const CliCommand *c : rows) {
            if (twoWords == QLatin1String(c->verb)) {
                args.removeFirst();
                ctx.setCommand(c);
                if (ctx.traceRefused())
                    return ExitRefused;
                return c->handler(ctx, args);
            }
        }
    }
    // Without a verb only the group help is printed; with one, the unknown verb is named first.
    if (!verb.isEmpty())
        err << "kovra-cli: unknown " << group << " command \"" << verb << "\"\n";
    err << CliGroupHelp(group);
    return ExitUsage;
}

} // namespace kovra

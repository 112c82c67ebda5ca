// The maintenance commands run the same flows as the console's menus: the same
// questions (answered by --yes/--no), messages, log events and role rules.
#include "DbCommands.h"
#include "CliContext.h"

#include "ConfigurationOps.h"
#include "DatabaseArchive.h"
#include "DatabaseCopy.h"
#include "Engine.h"
#include "DatabaseMaintenance.h"
#include "IniFile.h"
#include "FilesInUse.h"
#include "KovraHome.h"
#include "MessageDialogs.h"
#include "TDataSetToExcel.h"
#include "TdmdMain.h"

#include <QDir>
#include <QFileInfo>

namespace kovra {

namespace {

QString absolute(const QString &path) { return QFileInfo(path).absoluteFilePath(); }

const char *kDbSynopsis = "db backup [FILE] | db restore ARCHIVE DIR | db compact [FILE] | db create FILE";

} // namespace

int RunDbCommand(CliContext &ctx, const QStringList &argsIn)
{
    // argsIn is const and takeFirst() below removes the verb, so the words are worked on in a
    // copy.
    QStringList args = argsIn;
    // Shown when no verb is given or the verb is none of the four below.
    const QString synopsis = QString::fromLatin1(kDbSynopsis);
    if (args.isEmpty())
        return ctx.usage(synopsis);
    const QString verb = args.takeFirst();
    // Set from the verb as typed, before any usage check, so even an unknown verb such as "db foo"
    // is named here.
    ctx.setCommandName(QStringLiteral("db ") + verb);

    if (verb == QLatin1String("backup")) {
        // Each branch checks its argument count before ctx.begin(), so a usage error returns
        // before begin() does its access check or opens anything.
        if (args.size() > 1)
            return ctx.usage(QStringLiteral("db backup [FILE]"));
        // Tools > Database Tools > Backup: Administrators and Users.
        if (int rc = ctx.begin())
            return rc;
        // Without FILE the name comes from ProposedBackupFile for the open database and the
        // current time, placed under DB/ in the installation folder. A given FILE is made absolute
        // against the working directory.
        const QString file = args.isEmpty()
            ? HomePath(QStringLiteral("DB/") + ProposedBackupFile(ctx.db(), QDateTime::currentDateTime()))
            : absolute(args.first());
        ctx.queueFile(file);
        // Any outcome other than Succeeded is ExitRefused. The path is printed only after a
        // successful backup.
        if (BackupCommand(ctx.db()) != BackupOutcome::Succeeded)
            return ExitRefused;
        ctx.out() << file << Qt::endl;
        return ExitOk;
    }
    if (verb == QLatin1String("restore")) {
        if (args.size() != 2)
            return ctx.usage(QStringLiteral("db restore ARCHIVE DIR"));
        // Restore replaces the data of every user: Administrators only.
        if (int rc = ctx.begin())
            return rc;
        // On a server the folder check below is skipped and no paths are queued, so the flow's
        // explanation is shown even when DIR does not exist.
        if (ctx.db().onServer())   // explained; nothing is read or written
            return RestoreCommand(ctx.db()) == RestoreOutcome::Restored ? ExitOk : ExitRefused;
        // Only DIR is checked here; whether ARCHIVE exists is left to the restore flow.
        if (!QFileInfo(args.at(1)).isDir())
            return ctx.refuse(QStringLiteral("%1 is not a folder.").arg(args.at(1)));
        // The archive is queued before the folder, matching the order of the two arguments.
        ctx.queueFile(absolute(args.at(0)));
        ctx.queueFile(absolute(args.at(1)));
        return RestoreCommand(ctx.db()) == RestoreOutcome::Restored ? ExitOk : ExitRefused;
    }
    if (verb == QLatin1String("compact")) {
        if (args.size() > 1)
            return ctx.usage(QStringLiteral("db compact [FILE]"));
        // begin() has to come first: onServer() asks the opened database, so the FILE rules below
        // can only be checked after it.
        if (int rc = ctx.begin())
            return rc;
        // A server database is one; a file has to be named.
        if (ctx.db().onServer() && !args.isEmpty())
            return ctx.refuse(QStringLiteral("The database is on a server: db compact takes no FILE there."));
        if (!ctx.db().onServer() && args.isEmpty())
            return ctx.usage(QStringLiteral("db compact FILE"));
        // On a server an empty path is passed, since the server database is the only one.
        const CompactOutcome out = CompactChosenFile(ctx.db(), args.isEmpty() ? QString() : absolute(args.first()));
        // Any outcome other than Failed counts as done, so only a failure gives ExitRefused.
        return out == CompactOutcome::Failed ? ExitRefused : ExitOk;
    }
    if (verb == QLatin1String("create")) {
        if (args.size() != 1)
            return ctx.usage(QStringLiteral("db create FILE"));
        if (int rc = ctx.begin())
            return rc;
        const QString file = absolute(args.first());
        // The open database keeps its own refusal text; a server explains before anything is asked.
        if (!ctx.db().onServer() && !SameFile(file, ctx.db().CurrentDatabasePath())
            && !MayWriteChosenFile(QStringLiteral("Create New Database"), file))
            return ctx.refuse(QStringLiteral("Nothing created."));
        return CreateDatabaseFile(ctx.db(), file) == OpenOutcome::Opened ? ExitOk : ExitRefused;
    }
    return ctx.usage(synopsis);
}

bool MayWriteChosenFile(const QString &caption, const QString &file)
{
    // A file the console uses is refused first, before any question about replacing it.
    if (RefuseFileInUse(file))
        return false;
    // A file that does not exist yet needs no question; AskQuestion is reached only for an
    // existing one.
    return !QFileInfo::exists(file)
        || !AskQuestion(caption,
                        QStringLiteral("%1 already exists.\r\nDo you want to replace it?").arg(QDir::toNativeSeparators(file)),
                        MessageKind::YesNo);
}

int RunLogExport(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return ctx.usage(QStringLiteral("log export FILE"));
    if (int rc = ctx.begin())
        return rc;
    // The absolute path goes to ctx before the export runs. ExportLogsToExcel itself is given only
    // the user database and the Export folder.
    ctx.queueFile(absolute(args.first()));
    const ExportOutcome out = ExportLogsToExcel(ctx.db().userDatabase(), HomePath(QStringLiteral("Export")));
    if (out != ExportOutcome::Exported)
        return ExitRefused;
    // What is printed is the name XlsFileName derives from the given path, not the path as typed.
    ctx.out() << TDataSetToExcel::XlsFileName(absolute(args.first())) << Qt::endl;
    return ExitOk;
}

namespace {

// One key that "config set" accepts. A key is a number when min <= max, checked against that
// range. Otherwise it is text, and only emptiness and the INI check apply.
struct Key {
    const char *name;
    int min;
    int max;   // min > max: text
};

// The keys the configuration dialog writes; values within the dialog's ranges.
const Key kKeys[] = {
    {"AUTOLOGOUTTIME", 60, 1200},   // seconds; stored as whole minutes times 60
    {"AUTOLOGOUT", 0, 1},
    {"NOPASSWORDEXPIRE", 0, 1},
    {"VALIDITY", ExpireMin, ExpireMax},
    {"COMPORTPORT", 1, 0},
    {"COMPORTBAUDS", 0, 13},
    {"COMPORTCUSTOMBAUDS", 1, 4000000},
    {"COMPORTDATABITS", 0, 3},
};

// Prints the eight keys of kKeys and TCPSERVERPORT and TCPSERVER as KEY=VALUE lines. DATABASEURL
// is added only when one is set, passed through ServerUrlDisplay. The last three are shown but are
// not in kKeys, so "config set" rejects them.
void printSettings(CliContext &ctx, const Settings &s)
{
    QTextStream &o = ctx.out();
    o << "AUTOLOGOUTTIME=" << s.autoLogoutTime << '\n'
      << "AUTOLOGOUT=" << (s.noAutoLogout ? 1 : 0) << '\n'
      << "NOPASSWORDEXPIRE=" << (s.noPasswordExpire ? 1 : 0) << '\n'
      << "VALIDITY=" << s.validity << '\n'
      << "COMPORTPORT=" << s.comPortPort << '\n'
      << "COMPORTBAUDS=" << s.comPortBauds << '\n'
      << "COMPORTCUSTOMBAUDS=" << s.comPortCustomBauds << '\n'
      << "COMPORTDATABITS=" << s.comPortDataBits << '\n'
      << "TCPSERVERPORT=" << s.tcpServerPort << '\n'
      << "TCPSERVER=" << (s.tcpServer ? 1 : 0) << '\n';
    if (!s.databaseUrl.isEmpty())
        o << "DATABASEURL=" << ServerUrlDisplay(s.databaseUrl) << '\n';
    o.flush();
}

} // namespace

int RunConfigCommand(CliContext &ctx, const QStringList &argsIn)
{
    QStringList args = argsIn;
    const QString synopsis = QStringLiteral("config show | config set KEY VALUE");
    if (args.isEmpty())
        return ctx.usage(synopsis);
    const QString verb = args.takeFirst();
    ctx.setCommandName(QStringLiteral("config ") + verb);
    if (verb == QLatin1String("show")) {
        if (!args.isEmpty())
            return ctx.usage(synopsis);
        if (int rc = ctx.begin())
            return rc;
        printSettings(ctx, ctx.db().settings());
        return ExitOk;
    }
    if (verb != QLatin1String("set") || args.size() != 2)
        return ctx.usage(synopsis);
    // Key names are matched without regard to case ("validity" becomes "VALIDITY"); the value is
    // kept as typed.
    const QString keyName = args.at(0).toUpper();
    const QString value = args.at(1);
    const Key *key = nullptr;
    for (const Key &k : kKeys)
        if (keyName == QLatin1String(k.name))
            key = &k;
    if (!key) {
        QStringList names;
        for (const Key &k : kKeys)
            names << QString::fromLatin1(k.name);
        return ctx.usage(QStringLiteral("config set KEY VALUE (KEY: %1)").arg(names.join(QStringLiteral(", "))));
    }
    int number = 0;
    // Numbers are parsed before begin(), so "config set VALIDITY abc" is a usage error without any
    // login. The range is checked after begin() and gives a refusal. For the text key COMPORTPORT,
    // number stays 0.
    if (key->min <= key->max) {
        bool ok = false;
        number = value.toInt(&ok);
        if (!ok)
            return ctx.usage(QStringLiteral("config set %1 NUMBER").arg(keyName));
    }
    if (int rc = ctx.begin())
        return rc;
    // For example "config set AUTOLOGOUTTIME 30" is refused with "AUTOLOGOUTTIME must be from 60
    // to 1200."
    if (key->min <= key->max && (number < key->min || number > key->max))
        return ctx.refuse(QStringLiteral("%1 must be from %2 to %3.").arg(keyName).arg(key->min).arg(key->max));
    if (key->min > key->max && value.trimmed().isEmpty())
        return ctx.refuse(QStringLiteral("%1 must not be empty.").arg(keyName));
    // A line break would write further keys, including those the dialog keeps read-only.
    if (!IniTextProblem(ConfigSection(), keyName, value).isEmpty())
        return ctx.refuse(QStringLiteral("%1 must be one line without control characters.").arg(keyName));

    // Changed as the dialog would change it, then written by the dialog's OK.
    Settings &s = ctx.db().settings();
    // The COM port keys go straight into the Settings. The input below is built from s only
    // afterwards, so it already carries that change.
    if (keyName == QLatin1String("COMPORTPORT"))
        s.comPortPort = value.trimmed();
    else if (keyName == QLatin1String("COMPORTBAUDS"))
        s.comPortBauds = number;
    else if (keyName == QLatin1String("COMPORTCUSTOMBAUDS"))
        s.comPortCustomBauds = number;
    else if (keyName == QLatin1String("COMPORTDATABITS"))
        s.comPortDataBits = number;
    ConfigurationInput in = InputFromSettings(s);
    // Seconds become whole minutes by integer division: 150 gives 2, and the 30 left over are
    // dropped.
    if (keyName == QLatin1String("AUTOLOGOUTTIME"))
        in.autoLogoutMinutes = number / 60;
    else if (keyName == QLatin1String("AUTOLOGOUT"))
        in.noAutoLogout = number != 0;
    else if (keyName == QLatin1String("NOPASSWORDEXPIRE"))
        in.passwordNeverExpires = number != 0;
    else if (keyName == QLatin1String("VALIDITY"))
        in.expireDays = number;
    // A false result from ApplyConfiguration is ExitRefused. On success the same Settings object
    // is printed again.
    if (!ApplyConfiguration(ctx.db(), in))
        return ExitRefused;
    printSettings(ctx, s);
    return ExitOk;
}

// The server's own rights decide who may set it up or fill it: no login here.
int DbServerInit(CliContext &ctx, const QStringList &args)
{
    // The single argument is the server location handed to ServerInit; a non-empty error text
    // becomes the refusal.
    if (args.size() != 1)
        return ctx.usage();
    const QString error = ServerInit(args.first());
    if (!error.isEmpty())
        return ctx.refuse(error);
    ctx.out() << "Set up the Kovra Console tables in " << ServerUrlDisplay(args.first()) << '\n';
    return ExitOk;
}

int DbCopy(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2)
        return ctx.usage();
    // The per-table counts are printed even when CopyDatabase returns an error, so the tables done
    // before the failure are shown ahead of the refusal.
    QList<CopiedTable> counts;
    const QString error = CopyDatabase(args.at(0), args.at(1), &counts);
    for (const CopiedTable &c : counts)
        ctx.out() << c.table.leftJustified(16) << " read " << c.read << ", written " << c.written << '\n';
    if (!error.isEmpty())
        return ctx.refuse(error);
    // A server target is shown through ServerUrlDisplay; a file target is printed as it was given.
    ctx.out() << "Copied into " << (IsServerLocation(args.at(1)) ? ServerUrlDisplay(args.at(1)) : args.at(1))
              << '\n';
    return ExitOk;
}

} // namespace kovra

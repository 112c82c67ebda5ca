// init DIR, status, service-password reset
#include "CliContext.h"

#include "Installation.h"
#include "KovraHome.h"
#include "MessageDialogs.h"
#include "Schema.h"
#include "ServicePassword.h"
#include "TdmdMain.h"
#include "TerminalDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <cstdio>
#include <unistd.h>

namespace kovra {
namespace {

// A path relative to the installation folder. folder decides whether status tests isDir() or
// isFile(), and whether a trailing slash is printed.
struct Item {
    const char *name;
    bool folder;
};
// Listed by init after creating a folder and checked by status, both in this order. The listing
// comes from this table, not from the disk.
const Item kContents[] = {
    {"udb.kdb", false}, {"bdb", false},     {"DB/dbKovraConsole.kdb", false}, {"KOVRACONSOLE.INI", false},
    {"service.pwd", false}, {"DB", true},   {"Export", true},   {"Import", true},   {"UPLOAD", true},
};

int countRows(QSqlDatabase db, const char *table)
{
    // The table name is put into the SQL text itself, so only the fixed names given in this file
    // are passed. With no row to read the count is 0.
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)));
    return q.next() ? q.value(0).toInt() : 0;
}

// The new service password: KOVRA_NEW_PASSWORD, else asked twice on a
// terminal, else one line of standard input. Empty (after the message) when
// there is none or it is unfit.
QString newServicePassword(CliContext &ctx)
{
    QString password;
    // Once the variable is set it is used even if empty; an empty value still goes through the
    // check below and is refused there.
    if (qEnvironmentVariableIsSet("KOVRA_NEW_PASSWORD")) {
        password = qEnvironmentVariable("KOVRA_NEW_PASSWORD");
    } else {
        // The second, matching prompt is asked only when standard input is a terminal. Piped input
        // gives a single line.
        const bool terminal = isatty(fileno(stdin));
        password = TerminalDialogs::readSecret(
            QStringLiteral("New service password for %1 (8 to 30 characters): ").arg(ServiceLoginName()));
        if (terminal && TerminalDialogs::readSecret(QStringLiteral("Service password re-entered for verification: "))
                            != password) {
            // The message is shown by refuse(); its return value is dropped, and the empty string
            // tells the caller to return ExitRefused.
            ctx.refuse(QStringLiteral("The two passwords differ; nothing was changed."));
            return QString();
        }
    }
    // The same check applies to all three sources of the password.
    const QString problem = ServicePasswordProblem(password);
    if (!problem.isEmpty()) {
        ctx.refuse(problem + QStringLiteral(" Set it with KOVRA_NEW_PASSWORD or type it when asked."));
        return QString();
    }
    return password;
}

void describeServiceLogin(CliContext &ctx, const QString &folder)
{
    ctx.out() << "Service login: " << ServiceLoginName() << ", with the password just chosen (only a hash of it is kept in "
              << QDir::toNativeSeparators(ServicePasswordFile(folder)) << ").\n"
              << "Log in with it once to add the first Administrator; a forgotten password is replaced with\n"
              << "  kovra-cli --home " << QDir::toNativeSeparators(folder) << " service-password reset\n";
}

} // namespace

int InitFolder(CliContext &ctx, const QStringList &args)
{
    // An argument starting with "--" is treated as a usage error, not as a folder name.
    if (args.size() != 1 || args.first().startsWith(QLatin1String("--")))
        return ctx.usage();
    // A relative folder is resolved against the working directory.
    const QString folder = QDir(args.first()).absolutePath();
    // An existing installation is refused before a password is asked for.
    if (QFileInfo::exists(folder + QStringLiteral("/udb.kdb")))
        return ctx.refuse(CreateInstallation(folder));
    const QString password = newServicePassword(ctx);
    if (password.isEmpty())
        return ExitRefused;
    const QString error = CreateInstallation(folder, QString(), password);
    if (!error.isEmpty())
        return ctx.refuse(error);
    ctx.out() << "Created installation folder " << QDir::toNativeSeparators(folder) << '\n';
    for (const Item &i : kContents)
        ctx.out() << "  " << i.name << (i.folder ? "/" : "") << '\n';
    describeServiceLogin(ctx, folder);
    return ExitOk;
}

// Needs write access to the folder, not the old password: whoever may replace
// the folder's files could replace the user database as well.
int ResetServicePassword(CliContext &ctx, const QStringList &args)
{
    if (!args.isEmpty())
        return ctx.usage();
    const QString home = ctx.options().home;
    // udb.kdb as a regular file is the sign of an installation, the same test ShowStatus uses.
    if (!QFileInfo(home + QStringLiteral("/udb.kdb")).isFile())
        return ctx.refuse(QStringLiteral("No installation in %1: run \"kovra-cli init %1\" first.")
                              .arg(QDir::toNativeSeparators(home)));
    const QString password = newServicePassword(ctx);
    if (password.isEmpty())
        return ExitRefused;
    const QString error = SetServicePassword(home, password);
    if (!error.isEmpty())
        return ctx.refuse(error);
    ctx.out() << "The service password of " << QDir::toNativeSeparators(home) << " was set.\n";
    describeServiceLogin(ctx, home);
    return ExitOk;
}

int ShowStatus(CliContext &ctx, const QStringList &args)
{
    if (!args.isEmpty())
        return ctx.usage();
    const QString home = ctx.options().home;
    ctx.out() << "Installation folder: " << QDir::toNativeSeparators(home) << '\n';
    // The table is printed before the installation check. For a missing installation all items
    // show as "missing", then the refusal follows with ExitRefused.
    QList<QStringList> rows;
    for (const Item &i : kContents) {
        const QFileInfo fi(home + QLatin1Char('/') + QLatin1String(i.name));
        const bool present = i.folder ? fi.isDir() : fi.isFile();
        rows << QStringList{QLatin1String(i.name) + (i.folder ? "/" : ""),
                            present ? (i.folder ? QStringLiteral("present") : QString::number(fi.size()) + " bytes")
                                    : QStringLiteral("missing")};
    }
    ctx.printTable({QStringLiteral("Item"), QStringLiteral("State")}, rows);
    if (!QFileInfo(home + QStringLiteral("/udb.kdb")).isFile())
        return ctx.refuse(QStringLiteral("No installation in %1: run \"kovra-cli init %1\" first.")
                              .arg(QDir::toNativeSeparators(home)));

    // Only the user database counts need begin(); the file listing above works without it.
    if (int rc = ctx.begin())
        return rc;
    TdmdMain &dm = ctx.db();
    ctx.out() << "Users: " << countRows(dm.userDatabase(), "tblUser") << '\n';
    ctx.out() << "Log entries: " << dm.LogCount() << '\n';
    // The account database of a fresh folder is there too; count it when it opens.
    bool open = false;
    try {
        // OpenDatabase() is tried only when the default account database file exists, because &&
        // stops at false. A fresh folder without it prints "not open".
        open = QFileInfo::exists(dm.defaultDatabasePath()) && dm.OpenDatabase();
    } catch (const DatabaseError &e) {
        // Flushed first so that the lines already printed come before the error message.
        ctx.out().flush();
        ShowError(QStringLiteral("An error occurred while opening the Database."));
        return ExitRefused;
    }
    if (open) {
        ctx.out() << "Account database: " << QDir::toNativeSeparators(dm.CurrentDatabasePath()) << '\n';
        ctx.out() << "Accounts: " << dm.AccountCount() << '\n';
        ctx.out() << "Receivers: " << countRows(dm.accountDatabase(), "tblReceiver") << '\n';
    } else {
        ctx.out() << "Account database: not open\n";
    }
    ctx.out().flush();
    return ExitOk;
}

} // namespace kovra

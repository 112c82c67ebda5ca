// kovra-cli: the console's operations from a terminal, for scripting and tests.
#include "CliContext.h"
#include "KovraHome.h"
#include "TerminalDialogs.h"
#include "Trace.h"

#include "CommandTable.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <memory>

using namespace kovra;

namespace {

int usageError(const QString &message)
{
    QTextStream err(stderr);
    if (!message.isEmpty())
        err << "kovra-cli: " << message << "\n";
    err << CliHelp();
    return ExitUsage;
}

} // namespace

// Parses the global options, builds a CliContext and hands the remaining words to RunCli.
int main(int argc, char **argv)
{
    // Printing draws text, which needs the GUI application (offscreen, no display).
    bool printing = false;
    // Looks for "template print" or "module print" as adjacent words anywhere in the line. This
    // happens before the application exists because the application class is chosen at
    // construction; i + 1 < argc keeps argv[i + 1] in range.
    for (int i = 1; i + 1 < argc; ++i)
        printing = printing
            || ((qstrcmp(argv[i], "template") == 0 || qstrcmp(argv[i], "module") == 0)
                && qstrcmp(argv[i + 1], "print") == 0);
    // offscreen is set only when the user has not chosen a platform.
    if (printing && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application(printing ? new QGuiApplication(argc, argv)
                                                            : new QCoreApplication(argc, argv));
    QCoreApplication &app = *application;
    QCoreApplication::setApplicationName("kovra-cli");

    QStringList args = app.arguments().mid(1);
    CliOptions options;
    QStringList rest;
    bool help = false;
    // Global options may appear anywhere; every other word goes into rest in order. --help and
    // --man-page count only before the first command word.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // The value is the next word, so "--home /x list" sets home to /x and leaves "list".
        if (a == "--home" || a == "--login") {
            if (i + 1 >= args.size())
                return usageError(QStringLiteral("%1 needs a value").arg(a));
            (a == "--home" ? options.home : options.login) = args.at(++i);
        } else if (a == "--yes" || a == "-y") {
            // Giving both --yes and --no is a usage error, whichever comes first.
            if (options.answer == CliAnswer::No)
                return usageError("--yes and --no exclude each other");
            options.answer = CliAnswer::Yes;
        } else if (a == "--no") {
            if (options.answer == CliAnswer::Yes)
                return usageError("--yes and --no exclude each other");
            options.answer = CliAnswer::No;
        } else if (a == "--trace") {
            options.trace = true;
        } else if (a == "--man-page" && rest.isEmpty() && i + 2 < args.size()) {
            // For the build: kovra-cli(1) from the command table.
            QTextStream(stdout) << CliManPage(args.at(i + 1), args.at(i + 2));
            return ExitOk;
        } else if ((a == "--help" || a == "-h") && rest.isEmpty()) {
            help = true;
        } else {
            rest << a;
        }
    }
    // --help wins over any command given with it.
    if (help) {
        QTextStream(stdout) << CliHelp();
        return ExitOk;
    }
    if (rest.isEmpty())
        return usageError("no command given");

    // After this, options.home holds the folder KovraHome resolves, whether or not --home was
    // given.
    if (!options.home.isEmpty())
        SetKovraHome(options.home);
    options.home = KovraHome();

    // --trace starts only after the service login (CliContext::begin).
    TerminalDialogs dialogs(options.answer);
    // dialogs is declared before ctx, so it outlives it; ctx is destroyed at the end of the inner
    // block.
    int rc = ExitRefused;
    {
        CliContext ctx(options, dialogs);
        // An exception becomes a refusal that carries its text, instead of ending the process.
        try {
            rc = RunCli(ctx, rest);
        } catch (const std::exception &e) {
            // Engine and file errors end the command; the transaction was rolled back.
            rc = ctx.refuse(QString::fromLocal8Bit(e.what()));
        }
    }
    // Cleared only after the context has gone.
    SetTraceSink(nullptr);
    return rc;
}

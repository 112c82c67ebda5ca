// Kovra Console: start-up and the message loop.
#include "MainStartup.h"
#include "ConsoleFrontEnd.h"
#include "TfrmMain.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// Answered before Qt is started, so it needs no display.
const char kUsage[] =
    "Usage: kovra-console [-U]\n"
    "\n"
    "The management console for Kovra IP alarm communicators and their receivers.\n"
    "\n"
    "  -U         start unattended: no login window, only the Logs page until\n"
    "             someone logs in (any case; only as the first argument)\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "\n"
    "The installation folder is $KOVRA_HOME, else ~/.local/share/KovraConsole;\n"
    "a new one is made on the first start, which asks for its service password.\n"
    "See kovra-console(1) and kovra-cli(1).\n";

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kovra-console %s\n", KOVRA_VERSION);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kovra Console"));
    // No display name: the platform would append it to every caption, which
    // already starts with the application title.
    QApplication::setApplicationVersion(QStringLiteral(KOVRA_VERSION));
    // Closing the main window ends the console, whatever else is open.
    QApplication::setQuitOnLastWindowClosed(false);

    kovra::ConsoleFrontEnd frontEnd;
    kovra::SetFrontEnd(&frontEnd);

    int rc = 0;
    {
        auto session = kovra::StartConsole(QApplication::arguments().mid(1));
        if (session->terminate || !session->main) {
            // The notice that says why stays until it has run out or been clicked.
            kovra::WaitForTimedMessages();
            rc = 1;
        } else {
            QObject::connect(session->main.get(), &kovra::TfrmMain::closed, &app, &QCoreApplication::quit,
                             Qt::QueuedConnection);
            session->main->show();
            rc = app.exec();
        }
    }
    kovra::SetFrontEnd(nullptr);
    return rc;
}

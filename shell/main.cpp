// Kovra Console: start-up and the message loop.
#include "MainStartup.h"
#include "ConsoleFrontEnd.h"
#include "TfrmMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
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

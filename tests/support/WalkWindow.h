#pragma once
// The shell of the walk-through programs (not tests): the console's widget
// dialogs, the installation folder in KOVRA_HOME opened as the console opens
// it, and one window for the thing named on the command line.
#include "TWidgetDialogBackend.h"
#include "TdmdMain.h"

#include <QApplication>
#include <cstdio>
#include <functional>

namespace kovra {

// open(dm, argument) shows the window and returns the exit code: 0, or 1
// after saying that the thing named is not there.
inline int RunWalkWindow(int argc, char **argv, const char *usage,
                         const std::function<int(TdmdMain &, const QString &)> &open)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    TWidgetDialogBackend dialogs;
    SetFrontEnd(&dialogs);
    int rc = 1;
    {
        TdmdMain dm;
        if (dm.userDatabaseOpen() && dm.OpenDatabase())
            rc = open(dm, QString::fromLocal8Bit(argv[1]));
    }
    SetFrontEnd(nullptr);
    return rc;
}

} // namespace kovra

// Opens the programming window for one account of the installation folder in
// KOVRA_HOME, with the console's widget dialogs, as the main window does:
//   walk_programming ACCOUNT_NUMBER
// For walk-throughs under Xvfb (scripts/walk_programming.sh); not a test.
#include "KovraHome.h"
#include "TWidgetDialogBackend.h"
#include "TdmdMain.h"
#include "TfrmKovraRemoteProgram.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: walk_programming ACCOUNT_NUMBER\n");
        return 2;
    }
    kovra::TWidgetDialogBackend dialogs;
    kovra::SetFrontEnd(&dialogs);
    int rc = 1;
    {
        kovra::TdmdMain dm;
        if (dm.userDatabaseOpen() && dm.OpenDatabase()) {
            const QString id = dm.FindAccountId(QString::fromLocal8Bit(argv[1]));
            if (!id.isEmpty()) {
                kovra::TfrmKovraRemoteProgram w(dm, id.toInt());
                const int result = w.exec();
                std::printf("window closed: %s\n",
                            result == kovra::TfrmKovraRemoteProgram::Programmed ? "programmed" : "ok");
                rc = 0;
            } else {
                std::fprintf(stderr, "no account %s\n", argv[1]);
            }
        }
    }
    kovra::SetFrontEnd(nullptr);
    return rc;
}

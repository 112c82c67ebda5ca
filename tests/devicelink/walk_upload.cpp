// Opens the code upload window for one account of the installation folder in
// KOVRA_HOME, with the console's widget dialogs, as the programming window will:
//   walk_upload ACCOUNT_NUMBER
// For walk-throughs under Xvfb (scripts/walk_upload.sh); not a test.
#include "KovraHome.h"
#include "TWidgetDialogBackend.h"
#include "TdmdCommunication.h"
#include "TdmdMain.h"
#include "TfrmKovraUpload.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: walk_upload ACCOUNT_NUMBER\n");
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
                kovra::TdmdCommunication link;
                kovra::TfrmKovraUpload w(id.toInt(), dm, &link);
                w.exec();
                rc = 0;
            } else {
                std::fprintf(stderr, "no account %s\n", argv[1]);
            }
        }
    }
    kovra::SetFrontEnd(nullptr);
    return rc;
}

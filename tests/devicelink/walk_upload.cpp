// Opens the code upload window for one account of the installation folder in
// KOVRA_HOME, with the console's widget dialogs, as the programming window does:
//   walk_upload ACCOUNT_NUMBER
// For walk-throughs under Xvfb (scripts/walk_upload.sh); not a test.
#include "TdmdCommunication.h"
#include "TfrmKovraUpload.h"
#include "WalkWindow.h"

int main(int argc, char **argv)
{
    return kovra::RunWalkWindow(argc, argv, "walk_upload ACCOUNT_NUMBER", [](kovra::TdmdMain &dm, const QString &number) {
        const QString id = dm.FindAccountId(number);
        if (id.isEmpty()) {
            std::fprintf(stderr, "no account %s\n", qPrintable(number));
            return 1;
        }
        kovra::TdmdCommunication link;
        kovra::TfrmKovraUpload w(id.toInt(), dm, &link);
        w.exec();
        return 0;
    });
}

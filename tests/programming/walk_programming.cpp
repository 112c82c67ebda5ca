// Opens the programming window for one account of the installation folder in
// KOVRA_HOME, with the console's widget dialogs, as the main window does:
//   walk_programming ACCOUNT_NUMBER
// For walk-throughs under Xvfb (scripts/walk_programming.sh); not a test.
#include "TfrmKovraRemoteProgram.h"
#include "WalkWindow.h"

int main(int argc, char **argv)
{
    return kovra::RunWalkWindow(argc, argv, "walk_programming ACCOUNT_NUMBER", [](kovra::TdmdMain &dm, const QString &number) {
        const QString id = dm.FindAccountId(number);
        if (id.isEmpty()) {
            std::fprintf(stderr, "no account %s\n", qPrintable(number));
            return 1;
        }
        kovra::TfrmKovraRemoteProgram w(dm, id.toInt());
        const int result = w.exec();
        std::printf("window closed: %s\n", result == kovra::TfrmKovraRemoteProgram::Programmed ? "programmed" : "ok");
        return 0;
    });
}

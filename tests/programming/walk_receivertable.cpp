// Opens the receiver table window for one receiver of the installation folder
// in KOVRA_HOME, with the console's widget dialogs, as after the service login:
//   walk_receivertable RECEIVER_IP
// For walk-throughs under Xvfb (scripts/walk_receivertable.sh); not a test.
#include "Schema.h"
#include "TWidgetDialogBackend.h"
#include "TdmdMain.h"
#include "TfrmReceiverKovraTable.h"

#include <QApplication>
#include <QSqlQuery>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: walk_receivertable RECEIVER_IP\n");
        return 2;
    }
    kovra::TWidgetDialogBackend dialogs;
    kovra::SetFrontEnd(&dialogs);
    int rc = 1;
    {
        kovra::TdmdMain dm;
        if (dm.userDatabaseOpen() && dm.OpenDatabase()) {
            QSqlQuery q = kovra::RunSql(dm.accountDatabase(),
                                        QStringLiteral("SELECT ReceiverName, ReceiverType, ReceiverPort, "
                                                       "ReceiverPassword FROM tblReceiver WHERE ReceiverIP = ?"),
                                        {QString::fromLocal8Bit(argv[1])});
            if (q.next()) {
                const kovra::ReceiverInfo info{QString::fromLocal8Bit(argv[1]), q.value(0).toString(),
                                               kovra::ReceiverTypeName(q.value(1).toInt()),
                                               quint16(q.value(2).toUInt()), q.value(3).toString()};
                kovra::TfrmReceiverKovraTable w(dm, info, true);
                w.exec();
                rc = 0;
            } else {
                std::fprintf(stderr, "no receiver %s\n", argv[1]);
            }
        }
    }
    kovra::SetFrontEnd(nullptr);
    return rc;
}

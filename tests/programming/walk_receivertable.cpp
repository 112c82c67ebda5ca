// Opens the receiver table window for one receiver of the installation folder
// in KOVRA_HOME, with the console's widget dialogs, as after the service login:
//   walk_receivertable RECEIVER_IP
// For walk-throughs under Xvfb (scripts/walk_receivertable.sh); not a test.
#include "Schema.h"
#include "TfrmReceiverKovraTable.h"
#include "WalkWindow.h"

#include <QSqlQuery>

int main(int argc, char **argv)
{
    return kovra::RunWalkWindow(argc, argv, "walk_receivertable RECEIVER_IP", [](kovra::TdmdMain &dm, const QString &ip) {
        QSqlQuery q = kovra::RunSql(dm.accountDatabase(),
                                    QStringLiteral("SELECT ReceiverName, ReceiverType, ReceiverPort, "
                                                   "ReceiverPassword FROM tblReceiver WHERE ReceiverIP = ?"),
                                    {ip});
        if (!q.next()) {
            std::fprintf(stderr, "no receiver %s\n", qPrintable(ip));
            return 1;
        }
        const kovra::ReceiverInfo info{ip, q.value(0).toString(), kovra::ReceiverTypeName(q.value(1).toInt()),
                                       quint16(q.value(2).toUInt()), q.value(3).toString()};
        kovra::TfrmReceiverKovraTable w(dm, info, true);
        w.exec();
        return 0;
    });
}

#include "ReceiverCommands.h"

#include "MessageDialogs.h"
#include "Schema.h"
#include "TdmdMain.h"

#include <QSqlQuery>

namespace kovra {

bool DeleteReceiverEntry(TdmdMain &dm, int receiverId)
{
    QString ip;
    {
        QSqlQuery q = RunSql(dm.accountDatabase(), QStringLiteral("SELECT ReceiverIP FROM tblReceiver WHERE Receiver_ID = ?"),
                             {receiverId});
        if (!q.next())
            return false;
        ip = q.value(0).toString();
    }
    if (AskQuestion(QStringLiteral("Confirmation"), QStringLiteral("Are you sure you want to delete the entry?"),
                    MessageKind::YesNo))
        return false;
    RunSql(dm.accountDatabase(), QStringLiteral("DELETE FROM tblReceiver WHERE Receiver_ID = ?"), {receiverId});
    dm.WriteLogEvent(114, ip);
    Q_EMIT dm.receiversChanged();
    return true;
}

void SaveReceiverDescription(TdmdMain &dm, int receiverId, const QString &text)
{
    RunSql(dm.accountDatabase(), QStringLiteral("UPDATE tblReceiver SET ReceiverDescription = ? WHERE Receiver_ID = ?"),
           {Text(text.left(120)), receiverId});
}

} // namespace kovra

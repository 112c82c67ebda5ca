/*
 * Looks up, deletes and describes rows of tblReceiver in the account database, apart from the
 * receiver editor. Delete first reads the row's address, then claims the receiver, then asks the
 * user, and only then removes the row, logs the event and emits receiversChanged.
 */
#include "ReceiverCommands.h"

#include "MessageDialogs.h"
#include "Schema.h"
#include "TdmdMain.h"

#include <QSqlQuery>

namespace kovra {

int ReceiverIdOf(TdmdMain &dm, const QString &address)
{
    // COLLATE BINARY makes the address match exact, so case or other collation differences never
    // make two addresses equal; only the first matching row's id is returned.
    QSqlQuery q = RunSql(dm.accountDatabase(),
                         QStringLiteral("SELECT Receiver_ID FROM tblReceiver WHERE ReceiverIP = ? COLLATE BINARY"),
                         {Text(address)});
    return q.next() ? q.value(0).toInt() : 0;
}

bool DeleteReceiverEntry(TdmdMain &dm, int receiverId)
{
    // The address is read before the delete because the row is gone afterwards and the logged
    // event needs it.
    QString ip;
    {
        QSqlQuery q = RunSql(dm.accountDatabase(), QStringLiteral("SELECT ReceiverIP FROM tblReceiver WHERE Receiver_ID = ?"),
                             {receiverId});
        // An id with no row ends here, before any claim or question.
        if (!q.next())
            return false;
        ip = q.value(0).toString();
    }
    RecordClaim claim(dm, ClaimKind::Receiver, receiverId);
    // When the claim is refused its text is shown and nothing is asked or deleted.
    if (!claim.held()) {
        ShowError(claim.refusal());
        return false;
    }
    // When AskQuestion returns true, the row is kept.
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
    // left(120) cuts longer text, so "abc…" of 130 characters is stored as its first 120. No
    // claim, event or signal goes with this update.
    RunSql(dm.accountDatabase(), QStringLiteral("UPDATE tblReceiver SET ReceiverDescription = ? WHERE Receiver_ID = ?"),
           {Text(text.left(120)), receiverId});
}

} // namespace kovra

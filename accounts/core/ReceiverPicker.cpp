/*
 * Reads the receiver list for the picker and decides whether a receiver may be chosen. receivers()
 * pairs each tblReceiver row with the number of accounts that name its address. portOf() looks up
 * the console port by address, and MaySelect() refuses a receiver whose count has reached
 * MaxAccounts.
 */
#include "ReceiverPicker.h"

#include "MessageDialogs.h"
#include "Schema.h"
#include "TdmdMain.h"

#include <QSqlQuery>

namespace kovra {

QList<ReceiverChoice> ReceiverPicker::receivers() const
{
    // An account that uses the same receiver twice is still one account of its table.
    QSqlQuery q = RunSql(m_dm.accountDatabase(),
                         QStringLiteral("SELECT r.Receiver_ID, r.ReceiverIP, r.ReceiverName, "
                                        "(SELECT count(*) FROM tblKovra k WHERE k.Receiver1 = r.ReceiverIP "
                                        "OR k.Receiver2 = r.ReceiverIP OR k.Receiver3 = r.ReceiverIP) "
                                        "FROM tblReceiver r ORDER BY r.Receiver_ID"));
    QList<ReceiverChoice> out;
    while (q.next())
        out << ReceiverChoice{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toInt()};
    return out;
}

QString ReceiverPicker::portOf(const QString &address) const
{
    QSqlQuery q = RunSql(m_dm.accountDatabase(),
                         QStringLiteral("SELECT ReceiverPort FROM tblReceiver WHERE ReceiverIP = :RecIP"), {Text(address)});
    return q.next() ? q.value(0).toString() : QStringLiteral("3064");
}

bool ReceiverPicker::MaySelect(const ReceiverChoice &choice)
{
    // The count includes the account being edited, so a receiver at exactly MaxAccounts is refused
    // even for an account that already uses it.
    if (choice.accountCount >= MaxAccounts) {
        ShowTimedError(QStringLiteral("The Receiver You have selected has already maximum number of Kovra's assigned"),
                       3000);
        return false;
    }
    return true;
}

} // namespace kovra

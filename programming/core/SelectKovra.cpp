/*
 * Lists the accounts this receiver address is not yet in, and assigns one to it. For each ticked
 * box, the account's matching Receiver column and slot option take the address in one transaction.
 * The event is then logged and accountsChanged emitted, and a table row is built unless the window
 * already lists the account.
 */
#include "SelectKovra.h"

#include "MessageDialogs.h"
#include "Schema.h"
#include "TdmdMain.h"

#include <QSqlQuery>

namespace kovra {

namespace {
// Slot option for each box: box n (0 to 2) pairs with Receiver column n+1, so box 1 writes
// Receiver2 and option 00B.
const char *const kSlotOption[3] = {"007", "00B", "00F"};
}

SelectKovra::SelectKovra(TdmdMain &dm, const QString &receiverAddress) : m_dm(dm), m_address(receiverAddress) {}

QList<SelectableAccount> SelectKovra::accounts() const
{
    QList<SelectableAccount> list;
    // Binary collation makes the match case-sensitive, so an account whose receiver holds the
    // address in other letter case still shows.
    QSqlQuery q = RunSql(m_dm.accountDatabase(),
                         QStringLiteral("SELECT Kovra_ID, KovraAccount, KovraIP, KovraKey, KovraMAC FROM tblKovra "
                                        "WHERE Receiver1 <> ? COLLATE BINARY AND Receiver2 <> ? COLLATE BINARY "
                                        "AND Receiver3 <> ? COLLATE BINARY ORDER BY KovraAccount"),
                         {Text(m_address), Text(m_address), Text(m_address)});
    while (q.next())
        list.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                     q.value(4).toString()});
    return list;
}

SelectKovraOutcome SelectKovra::select(int kovraId, const bool boxes[3], const QList<ReceiverTableEntry> &displayed)
{
    SelectKovraOutcome out;
    // No account chosen (an empty list gives 0): the window closes with nothing written.
    if (kovraId <= 0) {
        out.result = SelectKovraResult::Closed;
        return out;
    }
    // No box ticked: the result stays KeepOpen and nothing is written.
    if (!boxes[0] && !boxes[1] && !boxes[2]) {
        ShowTimedError(QStringLiteral("Please select at least one Receiver."), 3000);
        return out;
    }
    QSqlDatabase db = m_dm.accountDatabase();
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT KovraAccount, KovraIP, KovraKey, KovraMAC FROM tblKovra "
                                            "WHERE Kovra_ID = ?"),
                         {kovraId});
    if (!q.next()) {
        out.result = SelectKovraResult::Closed;
        return out;
    }
    const QString account = q.value(0).toString();
    bool listed = false;
    // The table match ignores letter case, unlike the receiver match in accounts().
    for (const ReceiverTableEntry &r : displayed)
        listed = listed || r.KovraAccount.compare(account, Qt::CaseInsensitive) == 0;
    if (listed)
        ShowTimedInfo(QStringLiteral("This Account already exists on the Brenta. \r\nAssigning Receiver to Kovra "
                                     "Account."),
                      3000);
    WaitCursorScope cursor;
    {
        // Every ticked box is updated in one transaction, so columns and options are committed
        // together.
        Transaction tx(db);
        for (int n = 0; n < 3; ++n) {
            if (!boxes[n])
                continue;
            RunSql(db, QStringLiteral("UPDATE tblKovra SET Receiver%1 = ? WHERE Kovra_ID = ?").arg(n + 1),
                   {Text(m_address), kovraId});
            RunSql(db,
                   QStringLiteral("UPDATE tblKovraOptions SET KovraOptionValue = ? WHERE Kovra_ID = ? AND "
                                  "OptionNumber = ?"),
                   {Text(m_address), kovraId, QLatin1String(kSlotOption[n])});
        }
        tx.commit();
    }
    // q still stands on the account's record, so its IP, key and MAC fill the appended row.
    if (!listed) {
        ReceiverTableEntry &r = out.row;
        r.Kovra_ID = kovraId;
        r.KovraAccount = account;
        r.KovraIP = q.value(1).toString();
        r.KovraKey = q.value(2).toString();
        r.KovraMAC = q.value(3).toString();
        // Options 327 and 326 hold hex text: "1A" gives 26, and text that does not parse gives 0;
        // only the low 16 bits are kept.
        r.Test = quint16(m_dm.GetOptionValue(kovraId, QStringLiteral("327")).toUInt(nullptr, 16));
        r.Software = quint16(m_dm.GetOptionValue(kovraId, QStringLiteral("326")).toUInt(nullptr, 16));
        out.rowAppended = true;
    }
    m_dm.WriteLogEvent(120, m_address, account);
    Q_EMIT m_dm.accountsChanged();
    out.result = SelectKovraResult::Assigned;
    return out;
}

} // namespace kovra

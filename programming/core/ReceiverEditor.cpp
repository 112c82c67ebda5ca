/*
 * Holds one receiver's add or edit, from reading the row to writing it in one transaction. An
 * editor is built for Add or Edit. In Edit mode claim() takes the receiver, load() fills the input
 * and remembers the address and row stamp, and save() checks and writes it. When an edit changes
 * the address, save() carries the new address into every account slot column and receiver option
 * row that held the old one. m_previousAddress and m_stamp are what load() and each save() leave
 * for the next save.
 */
#include "ReceiverEditor.h"

#include "MessageDialogs.h"
#include "Schema.h"
#include "TdmdMain.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace kovra {

namespace {
// Bounds v to lo..hi inclusive, e.g. clamp(300, 0, 255) is 255.
long long clamp(long long v, long long lo, long long hi) { return v < lo ? lo : (v > hi ? hi : v); }
// The account columns of the three receiver slots.
const char *const kSlotColumn[3] = {"Receiver1", "Receiver2", "Receiver3"};
} // namespace

ReceiverEditor::ReceiverEditor(TdmdMain &dm, Mode mode, int receiverId)
    : m_dm(dm), m_mode(mode), m_receiverId(receiverId)
{
}

// The order is the stored encoding: ReceiverType holds position plus one, so "Brenta" is 1.
QStringList ReceiverEditor::TypeNames()
{
    return {QStringLiteral("Brenta"), QStringLiteral("KV5 Server V1")};
}

// Pads on the right, e.g. "b7" becomes "B700", and cuts, e.g. "12345" becomes "1234".
QString ReceiverEditor::PasswordText(const QString &typed)
{
    QString s = typed.left(4).toUpper();
    while (s.size() < 4)
        s += QLatin1Char('0');
    return s;
}

bool ReceiverEditor::IsPasswordInput(const QString &typed)
{
    // The empty string matches, so a field being cleared while typing still counts as valid input.
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{0,4}$"));
    return re.match(typed).hasMatch();
}

QString ReceiverEditor::DottedAddress(const long long parts[4])
{
    QStringList p;
    for (int i = 0; i < 4; ++i)
        p << QString::number(clamp(parts[i], 0, 255));
    return p.join(QLatin1Char('.'));
}

QString ReceiverEditor::claim()
{
    // Add mode has no stored row, so it claims nothing and reports no refusal.
    if (m_mode != Edit)
        return QString();
    return m_claim.take(m_dm, ClaimKind::Receiver, m_receiverId);
}

bool ReceiverEditor::load(ReceiverInput &input)
{
    // Resetting first means Add mode, and a failed read, leave the struct at its defaults.
    input = ReceiverInput();
    if (m_mode == Add)
        return true;
    // The stamp is taken before the row is read, so any change made after this point is caught by
    // save().
    m_stamp = m_dm.RowStamp(ClaimKind::Receiver, m_receiverId);
    QSqlQuery q = RunSql(m_dm.accountDatabase(),
                         QStringLiteral("SELECT ReceiverIP, ReceiverName, ReceiverDescription, ReceiverPassword, "
                                        "ReceiverType, ReceiverPort FROM tblReceiver WHERE Receiver_ID = ?"),
                         {m_receiverId});
    if (!q.next())
        return false;
    m_previousAddress = q.value(0).toString();
    // Missing parts become 0 and non-numeric parts turn into 0 through toLongLong, e.g. "10.1"
    // gives {10, 1, 0, 0}.
    const QStringList parts = m_previousAddress.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i)
        input.address[i] = i < parts.size() ? parts.at(i).toLongLong() : 0;
    input.name = q.value(1).toString();
    input.description = q.value(2).toString();
    input.password = q.value(3).toString();
    const int type = q.value(4).toInt();
    // A stored type of 2 gives index 1 ("KV5 Server V1"). Values outside 1..size fall back to
    // index 0.
    input.typeIndex = type >= 1 && type <= TypeNames().size() ? type - 1 : 0;
    input.port = q.value(5).toLongLong();
    return true;
}

ReceiverSaveOutcome ReceiverEditor::save(const ReceiverInput &input)
{
    ReceiverSaveOutcome out;
    out.address = DottedAddress(input.address);
    // A port of 0 is stored as 1, and 70000 as 65535.
    const long long port = clamp(input.port, 1, 65535);

    // An edit that keeps its own address skips the check, because ReceiverExists would otherwise
    // find the receiver itself.
    if ((m_mode == Add || out.address != m_previousAddress) && m_dm.ReceiverExists(out.address)) {
        // Shown every time, even while the same text is on screen.
        ShowTimedError(QStringLiteral(" Receiver IP Address ") + out.address + QStringLiteral(" has already exists.")
                           + QStringLiteral(" Please provide another IP Address."),
                       4000);
        // saved stays false, and out carries only the address.
        return out;
    }
    out.name = input.name.isEmpty() ? QStringLiteral("No Name") : input.name.left(kNameLength);
    out.description =
        input.description.isEmpty() ? QStringLiteral("No Description") : input.description.left(kDescriptionLength);
    const QString password = PasswordText(input.password);
    // An out-of-range index is bounded first, e.g. index 5 with two names stores type 2.
    const int type = qBound(0, input.typeIndex, int(TypeNames().size()) - 1) + 1;

    QSqlDatabase db = m_dm.accountDatabase();
    Transaction tx(db);
    const QVariantList values = {Text(out.address), Text(out.name), Text(out.description), Text(password), type,
                                 int(port)};
    if (m_mode == Add) {
        out.receiverId = InsertRow(db,
                                   QStringLiteral("INSERT INTO tblReceiver (ReceiverIP, ReceiverName, "
                                                  "ReceiverDescription, ReceiverPassword, ReceiverType, ReceiverPort) "
                                                  "VALUES (?,?,?,?,?,?)"),
                                   values, QStringLiteral("Receiver_ID"));
    } else {
        // Another console's save after load() is not overwritten.
        QString refusal;
        // On refusal the function returns before tx.commit(), so the update is not committed by
        // this function.
        if (!m_dm.CheckUnchanged(ClaimKind::Receiver, m_receiverId, m_stamp, &refusal)) {
            ShowError(refusal);
            return out;
        }
        QVariantList v = values;
        v << m_receiverId;
        RunSql(db,
               QStringLiteral("UPDATE tblReceiver SET ReceiverIP = ?, ReceiverName = ?, ReceiverDescription = ?, "
                              "ReceiverPassword = ?, ReceiverType = ?, ReceiverPort = ? WHERE Receiver_ID = ?"),
               v);
        out.receiverId = m_receiverId;
        // The accounts that report to this receiver follow its new address: the
        // option rows and the account columns the picker, the table window and
        // the receiver update read must stay alike.
        if (out.address != m_previousAddress && !m_previousAddress.isEmpty()) {
            // The count has to come before the updates, because afterwards no row holds the old
            // address any more.
            QSqlQuery n = RunSql(db,
                                 QStringLiteral("SELECT COUNT(*) FROM tblKovra WHERE Receiver1 = ? COLLATE BINARY "
                                                "OR Receiver2 = ? COLLATE BINARY OR Receiver3 = ? COLLATE BINARY "
                                                "OR Kovra_ID IN (SELECT Kovra_ID FROM tblKovraOptions WHERE "
                                                "OptionNumber IN ('007','00B','00F') AND KovraOptionValue = ? "
                                                "COLLATE BINARY)"),
                                 {Text(m_previousAddress), Text(m_previousAddress), Text(m_previousAddress), Text(m_previousAddress)});
            out.accountsMoved = n.next() ? n.value(0).toInt() : 0;
            // Option numbers 007, 00B and 00F go with Receiver1, Receiver2 and Receiver3, the same
            // pairing that ReceiverKovraTable's slot options use.
            RunSql(db,
                   QStringLiteral("UPDATE tblKovraOptions SET KovraOptionValue = ? WHERE KovraOptionValue = ? "
                                  "COLLATE BINARY AND OptionNumber IN ('007', '00B', '00F')"),
                   {Text(out.address), Text(m_previousAddress)});
            for (int i = 0; i < 3; ++i)
                RunSql(db,
                       QStringLiteral("UPDATE tblKovra SET %1 = ? WHERE %1 = ? COLLATE BINARY")
                           .arg(QLatin1String(kSlotColumn[i])),
                       {Text(out.address), Text(m_previousAddress)});
        }
    }
    tx.commit();
    if (m_mode == Edit)
        m_stamp = m_dm.RowStamp(ClaimKind::Receiver, m_receiverId);
    out.saved = true;
    // Edits and adds log different event codes.
    m_dm.WriteLogEvent(m_mode == Edit ? 113 : 112, out.address);
    Q_EMIT m_dm.receiversChanged();
    if (out.accountsMoved > 0)
        Q_EMIT m_dm.accountsChanged();
    // Later saves compare against the address that is now stored, not the one load() read.
    m_previousAddress = out.address;
    return out;
}

} // namespace kovra

/*
 * Runs the receiver update for one account. loadTargets reads the account's three receiver
 * addresses and ports from its record. run then walks receivers 1 to 3. For each one, updateOne
 * claims the receiver, connects, reads its IP table with the stored password, adds the account's
 * row and writes the table back. Every step is reported through the line hook, with failures
 * marked. run keeps the console busy for the whole walk, disconnects after each receiver and again
 * on any exit, and checks the cancel flag only before receivers 2 and 3.
 */
#include "ReceiverUpdate.h"

#include "ConsoleBusy.h"
#include "ReceiverCommands.h"
#include "Schema.h"
#include "TdmdMain.h"

#include <QCoreApplication>
#include <QSqlQuery>

namespace kovra {

namespace {
// Marks a target with no address; updateOne reports such a target as not defined and counts it as
// a success.
const QString kUndefined = QStringLiteral("0.0.0.0");
// The texts differ slightly per receiver, as users know them.
const char *const kGetText[3] = {"getting the IP Table...", "getting the IP Table.", "getting the IP Table.."};
const char *const kSetText[3] = {"setting the IP Table...", "setting the IP Table.", "setting the IP Table."};
} // namespace

ReceiverUpdate::ReceiverUpdate(TdmdMain &dm, int kovraId) : m_dm(dm), m_kovraId(kovraId) {}

void ReceiverUpdate::loadTargets(bool unknownAsUndefined)
{
    QSqlQuery q = RunSql(m_dm.accountDatabase(),
                         QStringLiteral("SELECT Receiver1, Receiver2, Receiver3, Receiver1Port, Receiver2Port, "
                                        "Receiver3Port FROM tblKovra WHERE Kovra_ID = ?"),
                         {m_kovraId});
    if (!q.next())
        return;
    for (int i = 0; i < 3; ++i) {
        targets[i].address = q.value(i).toString().isEmpty() ? kUndefined : q.value(i).toString();
        bool ok = false;
        const uint port = q.value(3 + i).toString().toUInt(&ok);
        // Ports are read from columns 3 to 5 as text; anything that is not a whole number from 1
        // to 65535 falls back to 3064, so "0", "70000" and "" all give 3064.
        targets[i].port = ok && port >= 1 && port <= 65535 ? quint16(port) : 3064;
        // This runs after the empty-address fallback, so it only turns a real but unlisted address
        // into 0.0.0.0.
        if (unknownAsUndefined && !m_dm.ReceiverExists(targets[i].address))
            targets[i].address = kUndefined;
    }
}

void ReceiverUpdate::say(const QString &text, bool failure)
{
    if (line)
        line(text, failure);
}

// Returns true for an undefined target and for a completed write, and false for a refused claim or
// any failed step.
bool ReceiverUpdate::updateOne(int n)
{
    const ReceiverTarget &t = targets[n];
    const QString prefix = QStringLiteral("IP Receiver %1 (").arg(n + 1);
    const QString label = prefix + t.address + QStringLiteral(") - ");
    if (t.address == kUndefined) {
        say(label + QStringLiteral("not defined."), true);
        return true;
    }
    // The receiver's table is written: no other console may write it meanwhile.
    RecordClaim claim;
    // When ReceiverIdOf gives 0 for the address, the update goes ahead without a claim.
    if (const int receiverId = ReceiverIdOf(m_dm, t.address)) {
        claim = RecordClaim(m_dm, ClaimKind::Receiver, receiverId);
        if (!claim.held()) {
            say(label + claim.refusal(), true);
            return false;
        }
    }
    say(prefix + t.address + QLatin1Char(':') + QString::number(t.port) + QStringLiteral(") - ")
        + QStringLiteral("trying to connect..."));
    if (!m_link.ConnectReceiver(t.address, t.port)) {
        say(label + QStringLiteral("cannot connect."), true);
        return false;
    }
    say(label + QStringLiteral("connected."));
    say(label + QLatin1String(kGetText[n]));
    // If a ReceiverPasswordError comes out of the steps below, run catches it and reports a failed
    // get for this receiver.
    const QString password = m_dm.GetReceiverPassword(t.address);
    if (!m_link.LoadIPTable(password)) {
        say(label + QStringLiteral("get the IP Table has failed."), true);
        return false;
    }
    say(label + QStringLiteral("IP Table has been received."));
    say(QStringLiteral("Trying to update the IP Table."));
    QSqlQuery q = RunSql(m_dm.accountDatabase(),
                         QStringLiteral("SELECT KovraAccount, KovraIP, KovraKey, KovraMAC FROM tblKovra "
                                        "WHERE Kovra_ID = ?"),
                         {m_kovraId});
    ReceiverAccount account;
    if (q.next())
        account = {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
    // A missing account record takes the same path as a refused add and shows the same notice.
    if (!q.isValid() || !m_link.AddAccountToTable(account)) {
        say(QStringLiteral("Error during updating the IP Table - Table has already maximum number of entries."),
            true);
        return false;
    }
    say(QStringLiteral("IP Table has been updated."));
    say(label + QLatin1String(kSetText[n]));
    if (!m_link.SaveIPTable(password)) {
        say(label + QStringLiteral("setting the IP Table has failed."), true);
        return false;
    }
    // Logged once the receiver holds it, so a failed write is never recorded as an update.
    m_dm.WriteLogEvent(116, t.address);
    say(label + QStringLiteral("the IP Table set successfully."));
    return true;
}

bool ReceiverUpdate::run()
{
    // Connecting and the steps between receivers show no progress window: the
    // auto-logout waits for the run instead of closing the window under it.
    ConsoleBusyScope busy;
    m_cancel = false;
    bool allOk = true;
    // Disconnects on every way out of run, including the cancel return, in addition to the
    // disconnect after each receiver.
    struct Disconnect {
        ReceiverTableLink &l;
        ~Disconnect() { l.DisconnectReceiver(); }
    } disconnectAtEnd{m_link};
    for (int n = 0; n < 3; ++n) {
        // Receiver 1 always starts, and the receiver running when Cancel is clicked is allowed to
        // finish.
        if (n > 0 && m_cancel) {
            say(QStringLiteral("Update Cancelled by User."), true);
            return false;
        }
        try {
            // updateOne is evaluated first, so a failure on one receiver never skips the ones
            // after it.
            allOk = updateOne(n) && allOk;
        } catch (const ReceiverPasswordError &) {
            say(QStringLiteral("IP Receiver %1 (").arg(n + 1) + targets[n].address + QStringLiteral(") - ")
                    + QStringLiteral("get the IP Table has failed."),
                true);
            allOk = false;
        }
        m_link.DisconnectReceiver();
        QCoreApplication::processEvents();   // a Cancel click takes effect here
    }
    return allOk;
}

} // namespace kovra

/*
 * The key change behind the key window. It holds the existing and proposed keys as upper-case
 * 32-digit hex strings, sends each to the link as two 16-digit halves, and turns the link's result
 * into a KeyWindowAction. setNewKey validates the keys, sets the installer code and account on the
 * link, and runs the change. It first resumes from a previously unconfirmed key if the module
 * answers to that key. Partial results go through partialChange, which stores whatever key the
 * module holds. storeKey writes to the database and counts edits through the host, while
 * acceptClose stores m_programmedKey, which only crOk sets.
 */
#include "KeyProgramming.h"

#include "AccountEditor.h"
#include "Cipher.h"
#include "ConsoleBusy.h"
#include "LinkSettings.h"
#include "MessageDialogs.h"
#include "Schema.h"
#include "TdmdCommunication.h"
#include "TdmdMain.h"

namespace kovra {

namespace {
QString normalKey(const QString &key)
{
    // An account without a key talks unencrypted: its key is the zero key, never two empty halves.
    const QString k = key.trimmed().toUpper();
    // The key is trimmed and upper-cased first, so a key of spaces also becomes 32 '0' characters.
    return k.isEmpty() ? QString(32, QLatin1Char('0')) : k;
}
} // namespace

KeyProgramming::KeyProgramming(TdmdMain &dm, TdmdCommunication &link, int kovraId, const QString &existingKey,
                               KeyProgrammingHost *host)
    : m_dm(dm), m_link(link), m_kovraId(kovraId), m_host(host), m_existingKey(normalKey(existingKey)),
      m_proposedKey(m_existingKey)
{
}

QString KeyProgramming::claim()
{
    return m_claim.take(m_dm, ClaimKind::Account, m_kovraId);
}

void KeyProgramming::setExistingKey(const QString &key) { m_existingKey = normalKey(key); }

QString KeyProgramming::generateKey()
{
    m_proposedKey = AccountEditor::GenerateKey();
    return m_proposedKey;
}

bool KeyProgramming::pasteKey(const QString &text, Field into)
{
    // The text is checked as given, without trimming, and upper-cased only after it passes.
    if (!AccountEditor::IsPastableKey(text))
        return false;
    (into == Field::Existing ? m_existingKey : m_proposedKey) = text.toUpper();
    return true;
}

CommResult KeyProgramming::change(QString *held, QString *unconfirmed)
{
    const QString &o = m_existingKey;
    const QString &n = m_proposedKey;
    TdmdCommunication::KeyChangeProgress p;
    // For a 32-digit key, left(16) gives digits 1–16 and mid(16) digits 17–32. The progress record
    // reports what the module holds even when the change fails.
    const CommResult r = m_link.ChangeEncryptionKey(caption(), o.left(16), o.mid(16), n.left(16), n.mid(16), &p);
    *held = p.heldKey;
    *unconfirmed = p.unconfirmedKey;
    return r;
}

bool KeyProgramming::moduleHolds(const QString &key)
{
    // Clearing SessionOpen makes LeadInOut start a session with the given key. On success the
    // session is left open and flagged so the key change continues in it; on failure the
    // connection is closed.
    m_link.SessionOpen = false;
    const CommResult r = m_link.LeadInOut(key, SessionEncrypted(key.left(16), key.mid(16)), nullptr, true);
    if (r != crOk) {
        m_link.CloseConnection();
        return false;
    }
    m_link.SessionOpen = true;   // the key change goes on in this session
    return true;
}

bool KeyProgramming::storeKey(const QString &key)
{
    if (!StoreEncryptionKey(m_dm.accountDatabase(), m_kovraId, key)) {
        // The module holds this key: a database that keeps another locks the console out.
        ShowError(QStringLiteral("The Encryption Key %1 is programmed into the Kovra but could not be saved in the "
                                 "database. Please write it down.")
                      .arg(key));
        return false;
    }
    // An edit is counted only when the stored key differs from the current existing key, so
    // storing the same key again counts nothing.
    if (key != m_existingKey)
        countEdit();
    // The stored key becomes the existing key, so the next change starts from it.
    m_existingKey = key;
    return true;
}

void KeyProgramming::countEdit()
{
    // Without a programming window each change counts as its first edit.
    const int edits = m_host ? m_host->countEdit() : 1;
    // The log is written only when the count is exactly 1, the first saved edit. A host that
    // returns 2 logs nothing.
    if (edits != 1)
        return;
    QSqlQuery q = RunSql(m_dm.accountDatabase(), QStringLiteral("SELECT KovraAccount FROM tblKovra WHERE Kovra_ID = ?"),
                         {m_kovraId});
    // The account name is read for the log entry. It is empty if the row is missing.
    m_dm.WriteLogEvent(110, q.next() ? q.value(0).toString() : QString());
}

void KeyProgramming::tellHost(const QString &key)
{
    if (m_host)
        m_host->moduleKeyChanged(key);
}

KeyWindowAction KeyProgramming::partialChange(const QString &startKey, const QString &held,
                                              const QString &unconfirmed)
{
    // The unconfirmed key is remembered for the resume check on the next press.
    m_unconfirmedKey = unconfirmed;
    // The host hears of the key only when the module has moved off the key this press started
    // from.
    if (held != startKey)
        tellHost(held);
    // storeKey shows its own error, so a failed store only keeps the window open.
    if (held != m_existingKey && !storeKey(held))
        return KeyWindowAction::StayOpen;
    QString text;
    if (held != startKey)
        text = QStringLiteral("The Kovra now holds the first half of the new Encryption Key: its key is now %1. "
                              "The database was updated to this key.")
                   .arg(held);
    else
        text = QStringLiteral("The database keeps the existing Encryption Key.");
    if (!unconfirmed.isEmpty())
        text += QStringLiteral(" The Kovra did not confirm its last write and may hold %1 instead.").arg(unconfirmed);
    ShowError(text + QLatin1Char(' ') + m_retryAdvice);
    return KeyWindowAction::StayOpen;
}

KeyWindowAction KeyProgramming::setNewKey()
{
    // The result is reset first, so an early return reports crNoLink.
    m_lastResult = crNoLink;
    if (!AccountEditor::IsPastableKey(m_existingKey)) {
        ShowError(QStringLiteral("The existing Encryption Key must be 32 hexadecimal digits. Nothing was sent."));
        return KeyWindowAction::StayOpen;
    }
    // The auto-logout waits until the module holds a key the database knows.
    ConsoleBusyScope busy;
    // The host's installer code is used first. The account's option 006 is read only when that
    // code is empty. The link's code changes only when one of the two is found.
    QString code = m_host ? m_host->moduleInstallerCode() : QString();
    if (!code.isEmpty() || ReadOptionValue(m_dm.accountDatabase(), m_kovraId, QStringLiteral("006"), &code))
        m_link.InstallerCode = code;
    m_link.setCurrentAccount(m_kovraId);

    // The key is copied now because the resume path below can replace m_existingKey through
    // storeKey.
    const QString startKey = m_existingKey;
    QString held, unconfirmed;
    CommResult r = change(&held, &unconfirmed);
    // The resume runs only when an earlier press left an unconfirmed key, this attempt got no
    // reply, and the module still reports the current key with nothing unconfirmed. It also needs
    // a session opened with the unconfirmed key to succeed.
    if (r == crNoReply && !m_unconfirmedKey.isEmpty() && held == m_existingKey && unconfirmed.isEmpty()
        && moduleHolds(m_unconfirmedKey)) {
        // The write whose acknowledgement was lost had been taken: go on from there.
        const QString taken = m_unconfirmedKey;
        m_unconfirmedKey.clear();
        tellHost(taken);
        if (!storeKey(taken)) {
            m_link.CloseConnection();
            return KeyWindowAction::StayOpen;
        }
        // If the taken key was already the target, the change is complete. Otherwise change runs
        // again, now starting from the taken key, which storeKey made the existing key.
        if (taken == m_proposedKey) {
            m_link.CloseConnection();
            r = crOk;
        } else {
            r = change(&held, &unconfirmed);
        }
    }
    // After a resume this records the result of the second change, not the first.
    m_lastResult = r;
    // The module may no longer hold the key this press started from.
    if (r != crOk && (held != startKey || !unconfirmed.isEmpty()))
        return partialChange(startKey, held, unconfirmed);

    switch (r) {
    // Only this case sets m_programmedKey, which acceptClose depends on.
    case crOk:
        m_unconfirmedKey.clear();
        m_programmedKey = m_proposedKey;
        tellHost(m_programmedKey);
        ShowTimedInfo(QStringLiteral("Set Option finished successfully."), kNoticeLifetime);
        if (m_host)
            m_host->keyProgrammed();
        return KeyWindowAction::CloseAccepted;
    case crNoReply:
        ShowTimedError(QString::fromLatin1(CommResultMessage(r)), kNoticeLifetime);
        // The module may hold a key the database does not: the window keeps it on screen.
        return m_unconfirmedKey.isEmpty() ? KeyWindowAction::CloseCancelled : KeyWindowAction::StayOpen;
    case crCancelled:
        ShowTimedError(QString::fromLatin1(CommResultMessage(r)), kNoticeLifetime);
        return KeyWindowAction::CloseCancelled;
    case crRejected:
        ShowTimedError(QString::fromLatin1(CommResultMessage(r)), kNoticeLifetime);
        return KeyWindowAction::StayOpen;
    // Other results, such as crNoLink, keep the window open with no notice from here.
    default:
        return KeyWindowAction::StayOpen;
    }
}

bool KeyProgramming::acceptClose()
{
    // With nothing programmed, false is returned without touching the database.
    if (m_programmedKey.isEmpty())
        return false;
    return storeKey(m_programmedKey);
}

} // namespace kovra

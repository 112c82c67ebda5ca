#pragma once
// The key window's rules without its widgets: the existing and the proposed
// key, the key change on the module, what each result means, and storing the
// key the module ends up holding.
#include "CommResult.h"

#include "TdmdMain.h"

#include <QString>

namespace kovra {

class TdmdCommunication;

// The programming window's side of a key change made from it.
class KeyProgrammingHost {
public:
    virtual ~KeyProgrammingHost() = default;
    // The module took a new key: it needs a reset before the key is in use everywhere.
    virtual void keyProgrammed() = 0;
    // One more saved edit; returns the window's edit count after it.
    virtual int countEdit() = 0;
    // The module holds this key now (the whole new key, or half of it after a
    // change that stopped halfway): later exchanges must use it.
    virtual void moduleKeyChanged(const QString &key) { Q_UNUSED(key); }
    // The installer code the module holds; empty: the account's option 006.
    virtual QString moduleInstallerCode() const { return QString(); }
};

// What the key window does after "S&et the New Key".
enum class KeyWindowAction {
    CloseAccepted,    // the module holds the proposed key: store it and close
    CloseCancelled,
    StayOpen,
};

class KeyProgramming {
public:
    // The link is connected to the data module and carries the module's host
    // and console port. An empty existing key is the zero key.
    KeyProgramming(TdmdMain &dm, TdmdCommunication &link, int kovraId, const QString &existingKey,
                   KeyProgrammingHost *host = nullptr);

    static QString caption() { return QStringLiteral("Changing Encryption Key. Please wait..."); }

    // Claims the account for as long as this object lives (a programming
    // window of this console holding it already is no obstacle). Empty when
    // held, else the refusal.
    QString claim();

    // Keys as typed, kept upper case.
    QString existingKey() const { return m_existingKey; }
    void setExistingKey(const QString &key);
    QString proposedKey() const { return m_proposedKey; }
    void setProposedKey(const QString &key) { m_proposedKey = key.trimmed().toUpper(); }

    // A new random key (a GUID as 32 upper-case hex digits) as the proposed key.
    QString generateKey();
    enum class Field { Existing, Proposed };
    // Takes the text only when it is exactly 32 hex digits; false otherwise.
    bool pasteKey(const QString &text, Field into = Field::Proposed);

    // Programs the proposed key into the module and shows the result's notice.
    // When the module takes only part of it, the key it holds is stored at
    // once, becomes the existing key and the window stays open for a retry.
    KeyWindowAction setNewKey();
    // Closing as accepted: the programmed key goes into the database (KovraKey,
    // options 004 and 005 together) and counts as an edit when it is a new key.
    // False when nothing was programmed or the database refused (shown).
    bool acceptClose();

    // The result of the last key change on the module.
    CommResult lastResult() const { return m_lastResult; }
    // How the user finishes a change that stopped halfway (the window's button by default).
    void setRetryAdvice(const QString &text) { m_retryAdvice = text; }

    // A write went out unacknowledged: the module may hold this key instead.
    QString unconfirmedKey() const { return m_unconfirmedKey; }

private:
    CommResult change(QString *held, QString *unconfirmed);
    bool moduleHolds(const QString &key);
    bool storeKey(const QString &key);
    KeyWindowAction partialChange(const QString &startKey, const QString &held, const QString &unconfirmed);
    void countEdit();
    void tellHost(const QString &key);

    TdmdMain &m_dm;
    TdmdCommunication &m_link;
    int m_kovraId;
    KeyProgrammingHost *m_host;
    RecordClaim m_claim;
    QString m_existingKey;
    QString m_proposedKey;
    QString m_programmedKey;    // what a successful change left in the module
    QString m_unconfirmedKey;
    CommResult m_lastResult = crNoLink;
    // The window's retry also tries the unconfirmed key when the stored one gets no answer.
    QString m_retryAdvice = QStringLiteral("Press \"Set the New Key\" again to finish the change.");
};

} // namespace kovra

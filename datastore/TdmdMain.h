#pragma once
// The data module: both database connections (account database and user
// database), the shared queries, account and option persistence, the audit
// log, the database lifecycle and the configuration. No widgets.
//
// Engine errors surface as DatabaseError (Schema.h); every operation that
// changes several rows runs in one Transaction, so a failure leaves the
// database as it was.
#include "Engine.h"
#include "IniFile.h"
#include "Schema.h"
#include "UserStore.h"

#include <QObject>
#include <QTimer>
#include <QSqlDatabase>
#include <QString>
#include <utility>

namespace kovra {

// The values the account editor hands to the creation operations; all text.
struct AccountValues {
    QString accountNumber;   // KovraAccount, option 003
    QString key;             // KovraKey; options 004 (1..16) and 005 (17..32)
    QString moduleAddress;   // KovraIP, option 001
    QString receiver[3];     // Receiver1..3, options 007, 00B, 00F
    QString gateway[3];      // Receiver1Gateway..3, options 008, 00C, 010
    QString receiverPort[3]; // Receiver1Port..3
    QString installerCode;   // option 006
    QString remotePort;      // option 00A
    QString consolePort;     // option 013
    QString generationCode;  // "010".."014": catalogue; option 326
};

// Account values for a new account of that generation taken from the
// catalogue's defaults (key, addresses, installer code, ports).
AccountValues DefaultAccountValues(const QString &accountNumber, const QString &generationCode);

// Whether the account number may be used with this generation code or option 326 value.
bool IsAccountCodeValid(const QString &accountNumber, const QString &versionText);
// The decimal number left-padded with "0" to the width.
QString PadNumber(int number, int width);

// Audit event name and description for a code (X, Y the subject texts). Code
// 15 takes the current user's name. Unknown codes give two empty texts.
struct LogEventText {
    QString event;
    QString description;
};
LogEventText LogEventTexts(int code, const QString &x, const QString &y, const QString &currentUser);

// Events beyond the catalogue's codes: a security console also records who
// failed to log in and that audit entries were removed.
enum : int {
    LogUserLoginFailed = 123,   // X the login name typed
    LogEntriesDeleted = 124,    // X how many
};

class TdmdMain : public QObject {
    Q_OBJECT
public:
    // Creation as at start-up: sets the needs-database flag, reads the
    // configuration and opens the user database (see terminationRequested()).
    explicit TdmdMain(QObject *parent = nullptr);
    ~TdmdMain() override;   // CloseDatabase

    QSqlDatabase accountDatabase() const { return m_account; }
    QSqlDatabase userDatabase() const { return m_users; }
    // The engine of both connections: the files, or the server DATABASEURL names.
    const Engine &engine() const { return *m_engine; }
    bool onServer() const { return m_engine->shared(); }

    // ---- several consoles on one server -----------------------------------
    // Claims an account (Kovra_ID) or a receiver (Receiver_ID) for this console
    // until ReleaseClaim or the end of the connection. False with the refusal
    // ("Account 0000000042 is in use by USER on HOST since 10:42.") when
    // another console holds it. Always granted on the files.
    bool Claim(ClaimKind kind, int id, QString *refusal);
    void ReleaseClaim(ClaimKind kind, int id);
    // Stamp of an account, receiver or user row as read now (0 on the files).
    qint64 RowStamp(ClaimKind kind, int id);
    qint64 UserStamp(int userId);
    // Inside the saving transaction: false with the refusal when another
    // console changed the row after the stamp was read; nothing is then saved.
    bool CheckUnchanged(ClaimKind kind, int id, qint64 stamp, QString *refusal);
    bool CheckUserUnchanged(int userId, qint64 stamp, QString *refusal);

    // ---- lifecycle and configuration -------------------------------------
    void ReadConfiguration();
    // Writes the configuration; on failure shows the write-error notice and
    // returns false (the settings in memory stay in force).
    bool SaveConfiguration();
    Settings &settings() { return m_settings; }
    const Settings &settings() const { return m_settings; }

    // Opens udb.kdb. A missing or unopenable file shows its error box and sets
    // terminationRequested(); the console then ends.
    bool OpenUserDatabase();
    // Opens the account database (CurrentDatabasePath, else DB/dbKovraConsole.kdb)
    // and the user database, and refills tblOptions. The caller clears the
    // needs-database flag after a successful open. Returns false when a file is missing (notice shown)
    // or a table cannot be opened. Throws DatabaseError when a connection cannot
    // be opened (another process holds the file); callers report it.
    bool OpenDatabase();
    // Closes both connections; errors are ignored. Nothing is logged afterwards
    // until OpenUserDatabase.
    void CloseDatabase();

    bool databaseOpen() const { return m_databaseOpen; }
    bool userDatabaseOpen() const { return m_userDatabaseOpen; }
    bool needsDatabase() const { return m_needsDatabase; }
    void setNeedsDatabase(bool needs) { m_needsDatabase = needs; }
    bool terminationRequested() const { return m_terminationRequested; }
    QString CurrentDatabasePath() const { return m_currentDatabasePath; }
    void SetCurrentDatabasePath(const QString &path) { m_currentDatabasePath = path; }
    QString userDatabasePath() const { return m_userDatabasePath; }
    QString defaultDatabasePath() const;   // installation folder + DB/dbKovraConsole.kdb

    // The generation the template table was filled for ("010".."014").
    QString templateGeneration() const { return m_templateGeneration; }
    void setTemplateGeneration(const QString &code) { m_templateGeneration = code; }

    // ---- accounts and options -------------------------------------------
    bool AccountExists(const QString &accountNumber);
    QString FindAccountId(const QString &accountNumber);   // decimal text or empty
    bool ReceiverExists(const QString &receiverAddress);
    QString GetReceiverPassword(const QString &receiverAddress);   // "B7D2" when unknown
    QString GetOptionValue(int accountId, const QString &optionNumber);
    QString GetAccountVersion(int accountId);
    void SetOptionValue(int accountId, const QString &optionNumber, const QString &value);
    void SetOptionValueById(int optionRowId, const QString &value);

    // Create an account; return its Kovra_ID.
    int AddDefaultOptions(const AccountValues &values);
    int AddTemplateOptions(const AccountValues &values, const QString &templateGeneration);
    // Move an account to another generation keeping its values; the id changes.
    // False (with "Could not copy Kovra." shown) for a code outside "011".."014".
    bool UpgradeAccount(int accountId, const QString &oldGeneration, int *newAccountId, const QString &newGeneration);
    bool RebuildAccount(const QString &accountNumber, const QString &temporaryNumber, int *newAccountId,
                        const QString &generationCode);
    // Removes the account and its option rows; logs event 111.
    void DeleteAccount(int accountId);
    int AccountCount();

    // Fills tblTemplate from the catalogue of the code (display numbers) and
    // makes it the template generation.
    void LoadTemplateCatalogue(const QString &generationCode);
    // Empties tblOptions and fills it from the 1.4x catalogue.
    void RefillOptionCatalogue();

    // ---- audit log ------------------------------------------------------
    // Appends one entry; nothing when the user database is closed.
    void WriteLogEvent(int code, const QString &x = QString(), const QString &y = QString());
    // Both return how many entries went.
    int DeleteLogEntry(int eventId);
    int DeleteAllLogEntries();
    int LogCount();

    // ---- users ----------------------------------------------------------
    bool VerifyPassword(const QString &loginName, const QString &storedPassword);
    int LookupUser(const QString &loginName, const QString &storedPassword);
    int AddUser(const UserRecord &user);
    void UpdateUser(int userId, const UserRecord &user);
    void DeleteUser(int userId);
    // Changes the current user's password (stored form) with expiry = today + VALIDITY.
    int SetNewPassword(const QString &loginName, const QString &storedPassword);
    // The decision after a login for the current user; shows "Cannot locate
    // User Name ..." when the row is missing.
    PasswordExpiry CheckPasswordExpiry();

signals:
    void accountsChanged();
    void receiversChanged();
    void usersChanged();
    void logChanged();

private:
    void openConnection(QSqlDatabase &db, const QString &path, DatabaseKind kind);
    void identifyUser();
    void heard(const QString &name, int source);
    bool checkUnchanged(const QString &table, const QString &idColumn, const QString &label, int id, qint64 stamp,
                        QString *refusal);
    int insertAccountRow(const AccountValues &values, const QString receivers[3], const QString gateways[3]);

    const Engine *m_engine = nullptr;
    QString m_sessionMark;
    QString m_identified;   // the user the server connections record changes for
    int m_heard = 0;   // topics heard from other consoles, one bit each
    QTimer *m_heardTimer = nullptr;
    QString m_accountConnection;
    QString m_userConnection;
    QSqlDatabase m_account;
    QSqlDatabase m_users;
    Settings m_settings;
    QString m_currentDatabasePath;
    QString m_userDatabasePath;
    QString m_templateGeneration = QStringLiteral("014");
    bool m_databaseOpen = false;
    bool m_userDatabaseOpen = false;
    bool m_needsDatabase = true;
    bool m_terminationRequested = false;
};

// A claim for as long as the object lives: a window or command that changes an
// account or receiver, or talks to its module, holds one.
//
//   RecordClaim claim(dm, ClaimKind::Account, kovraId);
//   if (!claim.held())
//       return refuse(claim.refusal());
class RecordClaim {
public:
    RecordClaim() = default;   // holds nothing
    RecordClaim(TdmdMain &dm, ClaimKind kind, int id) : m_dm(&dm), m_kind(kind), m_id(id)
    {
        m_held = dm.Claim(kind, id, &m_refusal);
    }
    ~RecordClaim()
    {
        if (m_held)
            m_dm->ReleaseClaim(m_kind, m_id);
    }
    RecordClaim(const RecordClaim &) = delete;
    RecordClaim &operator=(const RecordClaim &) = delete;
    RecordClaim(RecordClaim &&other) noexcept { *this = std::move(other); }
    RecordClaim &operator=(RecordClaim &&other) noexcept
    {
        if (this != &other) {
            if (m_held)
                m_dm->ReleaseClaim(m_kind, m_id);
            m_dm = other.m_dm;
            m_kind = other.m_kind;
            m_id = other.m_id;
            m_held = std::exchange(other.m_held, false);
            m_refusal = other.m_refusal;
        }
        return *this;
    }
    bool held() const { return m_held; }
    QString refusal() const { return m_refusal; }
    // Claims the record unless a claim is held already: empty when held, else
    // the refusal ("Account ... is in use by ...").
    QString take(TdmdMain &dm, ClaimKind kind, int id)
    {
        if (!m_held)
            *this = RecordClaim(dm, kind, id);
        return m_held ? QString() : m_refusal;
    }

private:
    TdmdMain *m_dm = nullptr;
    ClaimKind m_kind = ClaimKind::Account;
    int m_id = 0;
    bool m_held = false;
    QString m_refusal;
};

} // namespace kovra

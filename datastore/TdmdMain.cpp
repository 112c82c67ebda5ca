/*
 * TdmdMain owns two named connections, to the account database and to the user database. They are
 * exclusive SQLite files, or server connections when the settings give databaseUrl. The
 * constructor opens only the user database, for login. OpenDatabase later reopens both, and
 * CloseDatabase closes both. After its own writes, and after batched notifications from other
 * sessions, it emits accountsChanged, receiversChanged, usersChanged or logChanged. On a shared
 * engine, claims and row stamps let several consoles hold a record and refuse to save over another
 * console's later change.
 */
#include "TdmdMain.h"

#include "KovraHome.h"
#include "LoginState.h"
#include "MessageDialogs.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSysInfo>
#include <QSqlDriver>
#include <QTimer>
#include <QUuid>
#include <atomic>

namespace kovra {

namespace {
// Shared by every instance, and atomic, so instances made on different threads still draw distinct
// numbers.
std::atomic<int> g_instance{0};
}

TdmdMain::TdmdMain(QObject *parent) : QObject(parent)
{
    // Connection names are unique per instance: tests and tools create several.
    const int n = ++g_instance;
    // The third instance, for example, uses "kovra_account_3" and "kovra_users_3".
    m_accountConnection = QStringLiteral("kovra_account_%1").arg(n);
    m_userConnection = QStringLiteral("kovra_users_%1").arg(n);
    m_needsDatabase = true;
    ReadConfiguration();
    m_engine = m_settings.databaseUrl.isEmpty() ? &FileEngine() : &ServerEngine();
    // A fresh UUID for each instance, passed to OpenServer for every server connection this
    // instance opens.
    m_sessionMark = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_account = QSqlDatabase::addDatabase(m_engine->driver(), m_accountConnection);
    m_users = QSqlDatabase::addDatabase(m_engine->driver(), m_userConnection);
    // A burst of changes elsewhere (a copy, an import) refreshes the lists once.
    m_heardTimer = new QTimer(this);
    m_heardTimer->setSingleShot(true);
    // heard() starts the timer only when it is idle, so notifications arriving within 200 ms of
    // the first are merged into one emission per topic.
    m_heardTimer->setInterval(200);
    connect(m_heardTimer, &QTimer::timeout, this, [this] {
        // exchange reads the bits and clears them. Users and Log notices in one window emit
        // usersChanged and then logChanged once each, and later notices start a new batch.
        const int heard = std::exchange(m_heard, 0);
        if (heard & (1 << int(ChangeTopic::Accounts)))
            emit accountsChanged();
        if (heard & (1 << int(ChangeTopic::Receivers)))
            emit receiversChanged();
        if (heard & (1 << int(ChangeTopic::Users)))
            emit usersChanged();
        if (heard & (1 << int(ChangeTopic::Log)))
            emit logChanged();
    });
    // Only on a shared engine. Both drivers feed heard(), whichever connection the notification
    // came on.
    if (m_engine->shared())
        for (QSqlDatabase *db : {&m_account, &m_users})
            connect(db->driver(), &QSqlDriver::notification, this,
                    [this](const QString &name, QSqlDriver::NotificationSource source, const QVariant &) {
                        heard(name, int(source));
                    });
    // Reports its failures by dialog and m_terminationRequested instead of throwing out of the
    // constructor.
    OpenUserDatabase();
}

TdmdMain::~TdmdMain()
{
    // Both handles are reset before removeDatabase, so this object holds no copy of a connection
    // while it is removed.
    CloseDatabase();
    m_account = QSqlDatabase();
    m_users = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_accountConnection);
    QSqlDatabase::removeDatabase(m_userConnection);
}

void TdmdMain::ReadConfiguration() { m_settings = ReadSettings(ConfigFilePath()); }

bool TdmdMain::SaveConfiguration()
{
    if (SaveSettings(m_settings, ConfigFilePath()))
        return true;
    // The settings stay changed in memory even though the file was not written.
    ShowTimedError(WriteErrorText(), kNoticeLifetime);
    return false;
}

QString TdmdMain::defaultDatabasePath() const { return HomePath(QStringLiteral("DB/dbKovraConsole.kdb")); }

void TdmdMain::openConnection(QSqlDatabase &db, const QString &path, DatabaseKind kind)
{
    // The path is the SQLite file here. No listening is set up, so no notifications arrive.
    if (!m_engine->shared()) {
        OpenExclusive(db, path);
        return;
    }
    // The path is ignored. Both kinds connect to the same databaseUrl, and each listens only to
    // its own topics.
    OpenServer(db, m_settings.databaseUrl, m_sessionMark);
    m_engine->prepareSession(db, kind);
    if (kind == DatabaseKind::Account)
        m_engine->listen(db, {ChangeTopic::Accounts, ChangeTopic::Receivers});
    else
        m_engine->listen(db, {ChangeTopic::Users, ChangeTopic::Log});
    // A new connection has no identity yet. Clearing this makes the next identifyUser send it
    // again.
    m_identified.clear();
}

// Names that match no topic set no bit but still start the timer, which then emits nothing.
void TdmdMain::heard(const QString &name, int source)
{
    // This console's own changes already refreshed what it shows.
    if (source == int(QSqlDriver::SelfSource))
        return;
    for (ChangeTopic t : {ChangeTopic::Accounts, ChangeTopic::Receivers, ChangeTopic::Users, ChangeTopic::Log})
        if (name == NotificationName(t))
            m_heard |= 1 << int(t);
    if (!m_heardTimer->isActive())
        m_heardTimer->start();
}

// Remembered per user, not per connection. That is why openConnection clears m_identified.
void TdmdMain::identifyUser()
{
    const QString user = Login().CurrentUserName;
    if (!m_engine->shared() || user == m_identified)
        return;
    const QString host = QSysInfo::machineHostName();
    if (m_account.isOpen())
        m_engine->identify(m_account, user, host);
    if (m_users.isOpen())
        m_engine->identify(m_users, user, host);
    m_identified = user;
}

bool TdmdMain::OpenUserDatabase()
{
    // On the server every failure is fatal: the flag asks the application to end.
    if (m_engine->shared()) {
        m_userDatabasePath = ServerUrlDisplay(m_settings.databaseUrl);
        m_userDatabaseOpen = false;
        try {
            openConnection(m_users, QString(), DatabaseKind::User);
        } catch (const DatabaseError &e) {
            ShowError(e.text() + QStringLiteral("\nApplication will terminate."));
            m_terminationRequested = true;
            return false;
        }
        // The connection works, but the database has no console tables.
        if (!HasSchema(m_users, DatabaseKind::User)) {
            ShowError(QStringLiteral("The database %1 holds no Kovra Console tables; set it up with "
                                     "kovra-cli db server-init. Application will terminate.")
                          .arg(m_userDatabasePath));
            m_users.close();
            m_terminationRequested = true;
            return false;
        }
        m_userDatabaseOpen = true;
        emit usersChanged();
        emit logChanged();
        return true;
    }
    // Must exist beforehand, since OpenExclusive will not create a file.
    m_userDatabasePath = HomePath(QStringLiteral("udb.kdb"));
    if (!QFileInfo(m_userDatabasePath).isFile()) {
        ShowError(QStringLiteral("User Database is missing. Please re-install the Kovra Console."));
        m_terminationRequested = true;
        return false;
    }
    m_userDatabaseOpen = false;
    try {
        OpenExclusive(m_users, m_userDatabasePath);
    } catch (const DatabaseError &) {
        ShowError(QStringLiteral("An error occured while opening the user database. Application will terminate."));
        m_terminationRequested = true;
        return false;
    }
    // Unlike the cases above, a file that is not a console database only shows a timed error, and
    // both connections are closed.
    if (!HasSchema(m_users, DatabaseKind::User)) {
        ShowTimedError(QStringLiteral("This is not a Kovra Database file."), kNoticeLifetime);
        CloseDatabase();
        return false;
    }
    m_userDatabaseOpen = true;
    emit usersChanged();
    emit logChanged();
    return true;
}

// Uses m_currentDatabasePath, or the default file when that is empty. The file engine requires
// both the account file and udb.kdb to exist. When one is missing, only the account connection is
// closed.
bool TdmdMain::OpenDatabase()
{
    QString accountPath;
    if (m_engine->shared()) {
        accountPath = ServerUrlDisplay(m_settings.databaseUrl);
        m_userDatabasePath = accountPath;
    } else {
        accountPath = m_currentDatabasePath.isEmpty() ? defaultDatabasePath() : m_currentDatabasePath;
        m_userDatabasePath = HomePath(QStringLiteral("udb.kdb"));
        if (!QFileInfo(accountPath).isFile() || !QFileInfo(m_userDatabasePath).isFile()) {
            ShowTimedError(QStringLiteral("Kovra Console Database File ") + accountPath +
                               QStringLiteral(" doesn't exist. Please Restore Database File First."),
                           10000);
            m_databaseOpen = false;
            m_account.close();
            emit accountsChanged();
            emit receiversChanged();
            return false;
        }
    }
    m_currentDatabasePath = accountPath;
    // Everything is marked closed first, so a throw below leaves no flag claiming an open
    // database.
    m_databaseOpen = false;
    m_userDatabaseOpen = false;
    m_account.close();
    m_users.close();
    // Connection failures (locked by another process, not a database, no
    // server) reach the caller.
    openConnection(m_users, m_userDatabasePath, DatabaseKind::User);
    // If the account connection fails, the user connection is closed before the error goes on, so
    // the pair never stays half open.
    try {
        openConnection(m_account, accountPath, DatabaseKind::Account);
    } catch (const DatabaseError &) {
        m_users.close();
        throw;
    }
    // A missing schema in either database closes both, with no message from here.
    if (!HasSchema(m_account, DatabaseKind::Account) || !HasSchema(m_users, DatabaseKind::User)) {
        CloseDatabase();
        return false;
    }
    // Runs only after both schemas are confirmed.
    m_engine->addMissingIndexes(m_account, DatabaseKind::Account);
    m_databaseOpen = true;
    m_userDatabaseOpen = true;
    RefillOptionCatalogue();
    emit accountsChanged();
    emit receiversChanged();
    emit usersChanged();
    emit logChanged();
    return true;
}

void TdmdMain::CloseDatabase()
{
    m_account.close();
    m_users.close();
    m_databaseOpen = false;
    m_userDatabaseOpen = false;
}

// ---- audit log -------------------------------------------------------------

LogEventText LogEventTexts(int code, const QString &x, const QString &y, const QString &currentUser)
{
    // Maps an event code to its event name and description. Codes without a case, such as 7 or
    // 117, give a default LogEventText. y is used only by 120 and 121, and currentUser only by 15.
    // For example, code 120 with x "R1" and y "42" gives "IP Receiver R1 Kovra 42 added to the
    // table".
    auto t = [](const char *event, const QString &description) {
        return LogEventText{QString::fromLatin1(event), description};
    };
    const QString kovraAccount = QStringLiteral("Kovra Account ");
    const QString ipReceiver = QStringLiteral("IP Receiver ");
    switch (code) {
    case 0: return t("User Login", "User " + x + " logged in");
    case 1: return t("User Logout", "User " + x + " logged out");
    case 2: return t("User Password Change", "User " + x + " changed password");
    case 3: return t("Mode - Supervisor", QStringLiteral("Mode - Supervisor"));
    case 4: return t("Mode - Administrator", QStringLiteral("Mode - Administrator"));
    case 5: return t("Mode - User", QStringLiteral("Mode - User"));
    case 6: return t("Mode - Unattended", QStringLiteral("Mode - Unattended"));
    case 8: return t("Database Restore", "Database " + x + " restored");
    case 9: return t("Database Backup", "Database " + x + " backed up");
    case 10: return t("Configuration Change", QStringLiteral("Configuration Changed"));
    case 11: return t("Auto-Logout", QStringLiteral("Auto-Logout"));
    case 12: return t("New User Added", "New User - " + x + " added");
    case 13: return t("Edit User's data", "User " + x + " data edited");
    case 14: return t("User Deleted", "User - " + x + " deleted");
    case 15: return t("Application Closed", "Application closed by " + currentUser);
    case 105: return t("Kovra Programming Start", "Kovra Programming " + x + " started");
    case 106: return t("Kovra Programming Finish", "Kovra Programming " + x + " finished");
    case 107: return t("Kovra Programming Failed", "Kovra Programming " + x + " failed");
    case 108: return t("Code Upload", "Kovra " + x + " code uploaded");
    case 109: return t("Kovra Account Create", kovraAccount + x + " created");
    case 110: return t("Kovra Account Edit", kovraAccount + x + " edited");
    case 111: return t("Kovra Account Delete", kovraAccount + x + " deleted");
    case 112: return t("IP Receiver Added", ipReceiver + x + " added");
    case 113: return t("IP Receiver Edited", ipReceiver + x + " edited");
    case 114: return t("IP Receiver Deleted", ipReceiver + x + " deleted");
    case 115: return t("Receiver Kovra Table Edit", ipReceiver + x + " Kovra table edited");
    case 116: return t("IP Receiver Update", ipReceiver + x + " updated");
    case 118: return t("Kovra Account Export", kovraAccount + x + " exported");
    case 119: return t("Kovra Account Import", kovraAccount + x + " imported");
    case 120: return t("Receiver Kovra Table Edit", ipReceiver + x + " Kovra " + y + " added to the table");
    case 121: return t("Receiver Kovra Table Edit", ipReceiver + x + " Kovra " + y + " deleted from the table");
    case 122: return t("Receiver Kovra Table Edit", ipReceiver + x + " " + "Kovra table set.");
    case LogUserLoginFailed: return t("User Login Failed", "User " + x + " login failed");
    case LogEntriesDeleted: return t("Log Entries Deleted", "Log entries deleted: " + x);
    default: return LogEventText{};
    }
}

void TdmdMain::WriteLogEvent(int code, const QString &x, const QString &y)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString user = Login().CurrentUserName;
    const LogEventText text = LogEventTexts(code, x, y, user);
    // The text is built anyway, but nothing is written and no signal is sent while the user
    // database is closed.
    if (!m_userDatabaseOpen)
        return;
    identifyUser();
    // The Workstation column is filled only when the engine asks for it.
    if (m_engine->logsWorkstation())
        RunSql(m_users,
               QStringLiteral("INSERT INTO tblLog (EventTime, \"User\", Event, EventDescription, Workstation) "
                              "VALUES (?, ?, ?, ?, ?)"),
               {now.toString(Qt::ISODate), Text(user), Text(text.event), Text(text.description),
                Text(QSysInfo::machineHostName())});
    else
        RunSql(m_users,
               QStringLiteral("INSERT INTO tblLog (EventTime, \"User\", Event, EventDescription) VALUES (?, ?, ?, ?)"),
               {now.toString(Qt::ISODate), Text(user), Text(text.event), Text(text.description)});
    emit logChanged();
}

int TdmdMain::DeleteLogEntry(int eventId)
{
    // Gives 0 for an id that does not exist. logChanged is emitted in every case.
    const int deleted = RunSql(m_users, QStringLiteral("DELETE FROM tblLog WHERE Event_ID = ?"), {eventId})
                            .numRowsAffected();
    emit logChanged();
    return deleted;
}

int TdmdMain::DeleteAllLogEntries()
{
    const int deleted = RunSql(m_users, QStringLiteral("DELETE FROM tblLog")).numRowsAffected();
    emit logChanged();
    return deleted;
}

int TdmdMain::LogCount()
{
    QSqlQuery q = RunSql(m_users, QStringLiteral("SELECT count(*) FROM tblLog"));
    // A query that returns no row counts as 0.
    return q.next() ? q.value(0).toInt() : 0;
}

// ---- several consoles -------------------------------------------------------

namespace {

QString claimSubject(QSqlDatabase db, ClaimKind kind, int id)
{
    QSqlQuery q = kind == ClaimKind::Account
                      ? RunSql(db, QStringLiteral("SELECT KovraAccount FROM tblKovra WHERE Kovra_ID = ?"), {id})
                      : RunSql(db, QStringLiteral("SELECT ReceiverIP FROM tblReceiver WHERE Receiver_ID = ?"), {id});
    // Falls back to the number when the row is gone, as in "Receiver 17".
    const QString name = q.next() ? q.value(0).toString() : QString::number(id);
    return (kind == ClaimKind::Account ? QStringLiteral("Account ") : QStringLiteral("Receiver ")) + name;
}

QString markText(const ChangeMark &m)
{
    // With no user and no host this is "another console". A host adds " on host".
    QString who = m.user.isEmpty() ? QStringLiteral("another console") : m.user;
    if (!m.host.isEmpty())
        who += QStringLiteral(" on ") + m.host;
    return who;
}

} // namespace

bool TdmdMain::Claim(ClaimKind kind, int id, QString *refusal)
{
    // Granted at once when there is nothing shared to hold, or the account database is closed.
    // refusal may be null.
    if (!m_engine->shared() || !m_account.isOpen())
        return true;
    identifyUser();
    ChangeMark holder;
    if (m_engine->claim(m_account, kind, id, &holder))
        return true;
    if (refusal) {
        *refusal = QStringLiteral("%1 is in use by %2").arg(claimSubject(m_account, kind, id), markText(holder));
        if (holder.when.isValid())
            *refusal += QStringLiteral(" since ") + holder.when.toString(QStringLiteral("HH:mm"));
        *refusal += QLatin1Char('.');
    }
    return false;
}

void TdmdMain::ReleaseClaim(ClaimKind kind, int id)
{
    // Does nothing in the cases where Claim granted without asking the engine.
    if (m_engine->shared() && m_account.isOpen())
        m_engine->release(m_account, kind, id);
}

qint64 TdmdMain::RowStamp(ClaimKind kind, int id)
{
    // The stamp to pass back to CheckUnchanged when saving.
    return kind == ClaimKind::Account ? m_engine->rowStamp(m_account, QStringLiteral("tblKovra"),
                                                           QStringLiteral("Kovra_ID"), id)
                                      : m_engine->rowStamp(m_account, QStringLiteral("tblReceiver"),
                                                           QStringLiteral("Receiver_ID"), id);
}

qint64 TdmdMain::UserStamp(int userId)
{
    return m_engine->rowStamp(m_users, QStringLiteral("tblUser"), QStringLiteral("User_ID"), userId);
}

bool TdmdMain::checkUnchanged(const QString &table, const QString &idColumn, const QString &label, int id,
                              qint64 stamp, QString *refusal)
{
    identifyUser();
    // Only tblUser lives in the user database. Every other table is looked up on the account
    // connection.
    QSqlDatabase db = table == QLatin1String("tblUser") ? m_users : m_account;
    ChangeMark by;
    // True means no change since the stamp, so the save may go ahead.
    if (!m_engine->changedSince(db, table, idColumn, id, stamp, &by))
        return true;
    if (refusal)
        *refusal = QStringLiteral("%1 was changed by %2 at %3 after you opened it; nothing was saved. "
                                  "Open it again to see the changes.")
                       .arg(label, markText(by), by.when.toString(QStringLiteral("HH:mm:ss")));
    return false;
}

bool TdmdMain::CheckUnchanged(ClaimKind kind, int id, qint64 stamp, QString *refusal)
{
    const QString label = claimSubject(m_account, kind, id);
    return kind == ClaimKind::Account
               ? checkUnchanged(QStringLiteral("tblKovra"), QStringLiteral("Kovra_ID"), label, id, stamp, refusal)
               : checkUnchanged(QStringLiteral("tblReceiver"), QStringLiteral("Receiver_ID"), label, id, stamp,
                                refusal);
}

bool TdmdMain::CheckUserUnchanged(int userId, qint64 stamp, QString *refusal)
{
    QSqlQuery q = RunSql(m_users, QStringLiteral("SELECT UserLoginName FROM tblUser WHERE User_ID = ?"), {userId});
    // Labels the user by login name, or by id when the row is gone.
    const QString label = QStringLiteral("User ") + (q.next() ? q.value(0).toString() : QString::number(userId));
    return checkUnchanged(QStringLiteral("tblUser"), QStringLiteral("User_ID"), label, userId, stamp, refusal);
}

// ---- users -----------------------------------------------------------------

bool TdmdMain::VerifyPassword(const QString &loginName, const QString &storedPassword)
{
    // These forwarders pass m_users. Those that change users emit usersChanged after the call, so
    // a call that throws emits nothing.
    return kovra::VerifyPassword(m_users, loginName, storedPassword);
}

int TdmdMain::LookupUser(const QString &loginName, const QString &storedPassword)
{
    return kovra::LookupUser(m_users, loginName, storedPassword);
}

int TdmdMain::AddUser(const UserRecord &user)
{
    const int id = kovra::AddUser(m_users, user);
    emit usersChanged();
    return id;
}

void TdmdMain::UpdateUser(int userId, const UserRecord &user)
{
    kovra::UpdateUser(m_users, userId, user);
    emit usersChanged();
}

void TdmdMain::DeleteUser(int userId)
{
    RunSql(m_users, QStringLiteral("DELETE FROM tblUser WHERE User_ID = ?"), {userId});
    emit usersChanged();
}

int TdmdMain::SetNewPassword(const QString &loginName, const QString &storedPassword)
{
    // The new password's validity comes from the settings.
    const int rows = kovra::SetNewPassword(m_users, loginName, storedPassword, m_settings.validity);
    emit usersChanged();
    return rows;
}

PasswordExpiry TdmdMain::CheckPasswordExpiry()
{
    const LoginState &login = Login();
    const PasswordExpiry r = kovra::CheckPasswordExpiry(m_users, login.CurrentUserName, login.ServiceLogin,
                                                        m_settings.noPasswordExpire);
    // UserNotFound is shown to the user as well as returned.
    if (r == PasswordExpiry::UserNotFound)
        ShowTimedError(UserNotFoundText(login.CurrentUserName), kNoticeLifetime);
    return r;
}

} // namespace kovra

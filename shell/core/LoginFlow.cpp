/*
 * Handles the console login. EnsureServicePassword asks for a service password for a folder that
 * has a user database but no such password. LoginFlow counts failed attempts across tryLogin
 * calls, with start resetting the count. tryLogin checks a name and password against the service
 * login or the user table and, on success, fills the shared login state. databaseGate makes sure
 * an account database is open, and may mark the console No Database. CheckPasswordExpiry can force
 * a password change, whose rules and database write are PasswordChangeRules and ChangeOwnPassword.
 */
#include "LoginFlow.h"

#include "KovraHome.h"
#include "LoginState.h"
#include "MainWindowHooks.h"
#include "MessageDialogs.h"
#include "ServicePassword.h"
#include "TdmdMain.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>

namespace kovra {
namespace {

// The console stays up when the login was opened from its main window, so the
// start-up texts' "Application terminated." would be untrue there.
QString endingText(const QString &text)
{
    if (MainWindow())
        return text;
    return text + QStringLiteral("\r\nApplication terminated.");
}

// The third failed attempt refuses the login; start() resets the count.
const int MaxFailures = 3;

} // namespace

// A folder with no udb.kdb file, or one that already has a service password, counts as Present and
// nothing is asked.
ServicePasswordSetup EnsureServicePassword(const QString &folder)
{
    if (HasServicePassword(folder) || !QFileInfo(QDir(folder).filePath(QStringLiteral("udb.kdb"))).isFile())
        return ServicePasswordSetup::Present;
    for (;;) {
        const QString password = Front().chooseServicePassword(folder);
        if (password.isEmpty())
            break;
        const QString error = SetServicePassword(folder, password);
        if (error.isEmpty())
            return ServicePasswordSetup::Chosen;
        ShowError(error);
        // A password the rules refuse may be chosen again; a file that cannot be written stays so.
        if (!ServicePasswordProblem(password).isEmpty())
            continue;
        return ServicePasswordSetup::Failed;
    }
    // This is reached only when the window was cancelled, which yields an empty password.
    ShowInfo(QStringLiteral("No service password was chosen, so the service login \"%1\" stays locked. "
                            "The console asks again at its next start; or, as the owner of the folder, run:\r\n"
                            "kovra-cli --home \"%2\" service-password reset")
                 .arg(ServiceLoginName(), QDir::toNativeSeparators(folder)));
    return ServicePasswordSetup::Declined;
}

LoginFlow::LoginFlow(TdmdMain &dm) : m_dm(dm) {}

void LoginFlow::start()
{
    // ServiceLogin is also cleared, so the service flag from an earlier session does not carry
    // into this one.
    m_failures = 0;
    Login().ServiceLogin = false;
}

LoginFlow::Attempt LoginFlow::tryLogin(const QString &name, const QString &password)
{
    LoginState &state = Login();
    // The cipher is computed on every attempt. Its upper-case hex goes to LookupUser, and on
    // success the cipher becomes the session's stored password.
    const QByteArray cipher = EncryptPassword(name, password);
    int type = 0;
    // The service login skips the user table and always gets administrator.
    if (IsServiceLogin(name, password)) {
        state.ServiceLogin = true;
        type = ModeAdministrator;
    } else {
        type = m_dm.LookupUser(name, QString::fromLatin1(cipher.toHex().toUpper()));
    }

    // A LookupUser result of 0 means no match; each miss is logged with the name that was tried.
    if (type == 0) {
        m_dm.WriteLogEvent(LogUserLoginFailed, name);
        ++m_failures;
        if (m_failures >= MaxFailures) {
            // In unattended mode the refusal is silent. Otherwise the ending notice is shown, and
            // events are processed at once so it is painted before returning.
            if (!(MainWindow() && MainWindow()->mode() == ModeUnattended)) {
                CloseTimedMessages();   // the last "invalid Password" is superseded
                ShowTimedError(endingText(QStringLiteral("You are not allowed to run the program.")), kNoticeLifetime);
                QCoreApplication::processEvents();
            }
            return Attempt::Refused;
        }
        ShowTimedError(QStringLiteral("You have entered an invalid Password and/or Login name. Please remember "
                                      "that the Password and Login Name are case sensitive. Please try again."),
                       kNoticeLifetime);
        return Attempt::TryAgain;
    }

    state.CurrentUserName = name;
    state.CurrentUserPassword = cipher;
    state.CurrentUserType = type;
    state.CurrentMode = type;
    // Service logins write no event 0.
    if (!state.ServiceLogin)
        m_dm.WriteLogEvent(0, name);
    return Attempt::Admitted;
}

QString LoginFlow::chooseDatabaseFile()
{
    FileDialogRequest request;
    request.title = QStringLiteral("Kovra Console | Please Select a Database");
    request.folder = HomePath(QStringLiteral("DB"));
    request.filter = QStringLiteral("Kovra Database Files (*.kdb)");
    request.defaultSuffix = QStringLiteral("kdb");
    request.mustExist = true;
    // Offer the database in use (after a log-out), else the folder's own one.
    for (const QString &candidate : {m_dm.CurrentDatabasePath(), m_dm.defaultDatabasePath()})
        if (!candidate.isEmpty() && QFileInfo(candidate).isFile()) {
            request.fileName = candidate;
            break;
        }
    return OpenFileName(request);
}

LoginFlow::Gate LoginFlow::databaseGate()
{
    LoginState &state = Login();
    // Supervisor mode passes without a database, as does an open database that no earlier failure
    // marked as needed.
    if (state.CurrentMode == ModeSupervisor || (!m_dm.needsDatabase() && m_dm.databaseOpen()))
        return Gate::Ok;

    // A server holds one database: nothing to choose.
    const QString path = m_dm.onServer() ? ServerUrlDisplay(m_dm.settings().databaseUrl) : chooseDatabaseFile();
    if (path.isEmpty()) {
        ShowError(QStringLiteral("You must select a Database.\r\nApplication terminated."));
        Front().requestTermination();
        return Gate::Terminate;
    }

    m_dm.CloseDatabase();
    m_dm.SetCurrentDatabasePath(path);
    bool raised = false;
    try {
        m_dm.OpenDatabase();
    } catch (const DatabaseError &) {
        raised = true;
    }
    m_dm.setNeedsDatabase(false);

    Gate result = Gate::Ok;
    // An engine error is shown as a message box, a plain failure to open as a timed notice. Both
    // leave No Database mode with needsDatabase set, so the gate asks again next time.
    if (raised || !m_dm.databaseOpen()) {
        const QString text = QStringLiteral("An error occurred while opening the Database.");
        if (raised)
            ShowError(text);
        else
            ShowTimedError(text, kNoticeLifetime);
        // The path is set to the label text, which the main window then shows as the current
        // database.
        m_dm.SetCurrentDatabasePath(QStringLiteral("No Database loaded."));
        m_dm.OpenUserDatabase();
        m_dm.setNeedsDatabase(true);
        state.CurrentMode = ModeNoDatabase;
        result = Gate::Abort;
    }
    if (MainWindow())
        MainWindow()->setCurrentDatabaseLabel(m_dm.CurrentDatabasePath());
    return result;
}

bool AnnounceLoginCancelled()
{
    // When the main window is unattended, nothing is shown and the result is false.
    if (MainWindow() && MainWindow()->mode() == ModeUnattended)
        return false;
    ShowTimedError(endingText(QStringLiteral("Login cancelled.")), kNoticeLifetime);
    QCoreApplication::processEvents();
    return true;
}

bool CheckPasswordExpiry(TdmdMain &dm)
{
    PasswordExpiry expiry;
    try {
        expiry = dm.CheckPasswordExpiry();
    } catch (const DatabaseError &e) {
        ShowError(e.text());
        return false;
    }
    // Valid passes and UserNotFound fails silently. Any other result forces a change, with the old
    // password recovered from the session's stored cipher.
    if (expiry == PasswordExpiry::Valid)
        return true;
    if (expiry == PasswordExpiry::UserNotFound)
        return false;

    const LoginState &state = Login();
    ShowInfo(QStringLiteral("Your Password has expired. Please change your Password."));
    const QString oldPassword = DecryptPassword(state.CurrentUserName, state.CurrentUserPassword);
    if (!Front().changeExpiredPassword(dm, oldPassword))
        return false;
    AnnouncePasswordChanged(dm);
    return true;
}

void AnnouncePasswordChanged(TdmdMain &dm)
{
    dm.WriteLogEvent(2, Login().CurrentUserName);
    ShowTimedInfo(QStringLiteral("Your Password has been changed succesfully."), kNoticeLifetime);
}

PasswordChangeState PasswordChangeRules(const QString &oldPassword, const QString &newPassword,
                                        const QString &verifyPassword)
{
    PasswordChangeState s;
    // For example, old "abc12345" and new "abc12345" disables verify, as does the 4-character
    // "xyz9"; new "xyz98765" verified as "xyz98765" enables OK.
    s.verifyEnabled = newPassword.size() >= 8 && newPassword != oldPassword;
    // OK also needs the verification box to be in force: a verification typed
    // earlier must not confirm a new password that was shortened afterwards.
    s.okEnabled = s.verifyEnabled && !newPassword.isEmpty() && verifyPassword == newPassword;
    return s;
}

bool ChangeOwnPassword(TdmdMain &dm, const QString &oldPassword, const QString &newPassword)
{
    LoginState &state = Login();
    const QString name = state.CurrentUserName;
    // The old password is checked against the database before anything changes.
    if (!dm.VerifyPassword(name, StoredPassword(name, oldPassword))) {
        ShowTimedError(QStringLiteral("Please provide the correct Old Password."), kNoticeLifetime);
        return false;
    }
    // Passing the new password as its own verification tests only its length and that it differs
    // from the old one.
    if (!PasswordChangeRules(oldPassword, newPassword, newPassword).okEnabled)
        return false;   // the window never offers OK for such a password

    // Only the logged-in user's own row: names that differ only in letter case
    // belong to other users.
    RunSql(dm.userDatabase(),
           QStringLiteral("UPDATE tblUser SET UserPassword = ?, UserExpireDate = ? "
                          "WHERE UserLoginName = ? COLLATE BINARY"),
           {Text(StoredPassword(name, newPassword)),
            QDate::currentDate().addDays(dm.settings().validity).toString(Qt::ISODate), Text(name)});
    // The session cipher now matches the new password, which a later DecryptPassword relies on.
    // The new expiry is today plus the validity setting in days; for example, 90 days from 1 March
    // gives 30 May.
    state.CurrentUserPassword = EncryptPassword(name, newPassword);
    // This is emitted only after both the row and the session have changed.
    emit dm.usersChanged();
    return true;
}

} // namespace kovra

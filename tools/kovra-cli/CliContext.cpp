/*
 * Holds what a kovra-cli command handler works with and brings a command to the point where it may
 * run. begin() reads the access level of the row set by setCommand and goes only as far as that
 * level needs: nothing for None, the user database for UserDatabase, and for Login also the login,
 * the optional trace sink, the role check and, when the row asks, the account database. The data
 * module is created on first need and kept, so a later begin() reuses it and the earlier login.
 * refuse() and usage() flush stdout before writing to stderr and return the exit code the handler
 * passes on.
 */
#include "CliContext.h"
#include "CommandTable.h"

#include "LoginState.h"
#include "MainModeTable.h"
#include "MessageDialogs.h"
#include "ServicePassword.h"
#include "TdmdMain.h"
#include "TerminalDialogs.h"
#include "Trace.h"
#include "UserStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace kovra {
namespace {

// Turns a login mode into the role named in refusals; 0, the mode before any login, and any
// unlisted value read as nobody logged in.
QString roleName(int type)
{
    switch (type) {
    case ModeSupervisor: return QStringLiteral("Supervisor");
    case ModeAdministrator: return QStringLiteral("Administrator");
    case ModeUser: return QStringLiteral("User");
    default: return QStringLiteral("nobody logged in");
    }
}

// The login window's OK stays disabled below this length.
constexpr int kMinPasswordLength = 8;

// A set variable is used even when it is empty, which gives an empty password that logIn rejects
// by its length; only an unset variable leads to the prompt.
QString passwordFromEnvironment(const char *variable, const QString &prompt)
{
    if (qEnvironmentVariableIsSet(variable))
        return qEnvironmentVariable(variable);
    return TerminalDialogs::readSecret(prompt);
}

} // namespace

// Only stores its inputs; nothing is opened until begin() runs.
CliContext::CliContext(const CliOptions &options, TerminalDialogs &dialogs)
    : m_options(options), m_dialogs(dialogs), m_out(stdout)
{
}

// Flushes stdout so output a handler left buffered is written before the process exits.
CliContext::~CliContext()
{
    m_out.flush();
}

// Precondition: begin() created the data module (access above None), or hasDb() is true; Q_ASSERT
// checks this only in debug builds.
TdmdMain &CliContext::db()
{
    Q_ASSERT(m_db);
    return *m_db;
}

// Gives false instead of dereferencing when no data module was created yet.
bool CliContext::accountDatabaseOpen() const { return m_db && m_db->databaseOpen(); }

void CliContext::queueFile(const QString &path) { m_dialogs.queueFile(path); }

bool CliContext::cancelRequested() const { return CancelRequested(); }

// Flushing stdout first keeps the order on a shared terminal, so output printed so far appears
// before the error line. An empty message prints nothing but still yields ExitRefused.
int CliContext::refuse(const QString &message)
{
    m_out.flush();
    if (!message.isEmpty())
        QTextStream(stderr) << "Error: " << message << Qt::endl;
    return ExitRefused;
}

// Without a row this falls back to the bare command name, e.g. the group that RunCli stored before
// it found a verb.
int CliContext::usage() { return usage(m_row ? CliSynopsis(*m_row) : m_command); }

// A null row keeps the previous command name, so messages still name the group.
void CliContext::setCommand(const CliCommand *command)
{
    m_row = command;
    if (command)
        m_command = CliCommandName(*command);
}

// Prints the refusal itself but returns bool, so the caller returns ExitRefused; a bad value
// prints "Error: NAME: " followed by the form's rule.
bool CliContext::checkValue(const QString &name, ValueForm form, const QString &value)
{
    if (HasValueForm(form, value))
        return true;
    refuse(name + QStringLiteral(": ") + ValueFormRule(form));
    return false;
}

int CliContext::usage(const QString &synopsis)
{
    m_out.flush();
    QTextStream(stderr) << "usage: kovra-cli " << synopsis << Qt::endl
                        << "(kovra-cli --help lists every command)" << Qt::endl;
    return ExitUsage;
}

// Each column is as wide as its longest cell or header. Cells beyond the header count are ignored
// and missing cells print empty. Two spaces separate columns, the last column is not padded, and
// trimmed() drops the trailing blanks. Example: headers NUMBER, NAME and a row 0A1B2C3D4E, x give
// column 0 a width of 10, so the header line is "NUMBER      NAME".
void CliContext::printTable(const QStringList &headers, const QList<QStringList> &rows)
{
    QList<int> widths;
    for (const QString &h : headers)
        widths << h.size();
    for (const QStringList &r : rows)
        for (int i = 0; i < r.size() && i < widths.size(); ++i)
            widths[i] = qMax(widths[i], r.at(i).size());
    auto line = [&](const QStringList &cells) {
        QString s;
        for (int i = 0; i < headers.size(); ++i) {
            const QString c = cells.value(i);
            s += i + 1 < headers.size() ? c.leftJustified(widths[i]) + QStringLiteral("  ") : c;
        }
        m_out << s.trimmed() << '\n';
    };
    line(headers);
    for (const QStringList &r : rows)
        line(r);
    m_out.flush();
}

// Creates the data module only once; later calls only report whether its user database is open. A
// creation that requested termination counts as a failure.
bool CliContext::openUserDatabase()
{
    if (m_db)
        return m_db->userDatabaseOpen();
    // TdmdMain's creation reads the configuration and opens udb.kdb; its
    // failures are reported through the seam (and a held file is one of them).
    m_db = std::make_unique<TdmdMain>();
    return !m_db->terminationRequested() && m_db->userDatabaseOpen();
}

// Precondition: openUserDatabase() created m_db. If OpenDatabase() returns false while the
// database reports itself open, that still counts as success. The error text is shown only when a
// database file exists at the current path, or at the default path when no current path is set.
// Both failure paths reopen the user database, and only success clears the needs-database flag.
bool CliContext::openAccounts()
{
    if (m_db->databaseOpen())
        return true;
    try {
        if (!m_db->OpenDatabase()) {
            if (m_db->databaseOpen())
                return true;
            // A missing file was reported by OpenDatabase itself; a table that
            // would not open is the caller's to report.
            if (QFileInfo::exists(m_db->CurrentDatabasePath().isEmpty() ? m_db->defaultDatabasePath()
                                                                         : m_db->CurrentDatabasePath()))
                ShowError(QStringLiteral("An error occurred while opening the Database."));
            m_db->OpenUserDatabase();   // keep the log writable
            return false;
        }
    } catch (const DatabaseError &) {
        ShowError(QStringLiteral("An error occurred while opening the Database."));
        m_db->OpenUserDatabase();
        return false;
    }
    m_db->setNeedsDatabase(false);
    return true;
}

// Logs in once per context; later calls return true. A password shorter than kMinPasswordLength is
// never looked up and fails with the same message as a wrong one. The service login is tried
// before the user table, gets Administrator mode and writes no login event. LookupUser returns the
// user's mode, with 0 meaning no match. The login state is filled before the expiry check, so a
// refused expiry leaves it set while m_loggedIn stays false.
bool CliContext::logIn()
{
    if (m_loggedIn)
        return true;
    const QString name = m_options.login;
    if (name.isEmpty()) {
        refuse(QStringLiteral("\"%1\" needs a login: --login NAME (password from KOVRA_PASSWORD or a prompt).")
                   .arg(m_command));
        return false;
    }
    const QString password = passwordFromEnvironment("KOVRA_PASSWORD", QStringLiteral("Password for %1: ").arg(name));

    LoginState &state = Login();
    state.ServiceLogin = false;
    int type = 0;
    if (password.size() >= kMinPasswordLength) {
        if (IsServiceLogin(name, password)) {
            state.ServiceLogin = true;
            type = ModeAdministrator;
        } else {
            type = m_db->LookupUser(name, StoredPassword(name, password));
        }
    }
    if (type == 0) {
        ShowTimedError(QStringLiteral("You have entered an invalid Password and/or Login name. Please remember "
                                      "that the Password and Login Name are case sensitive. Please try again."),
                       kNoticeLifetime);
        return false;
    }
    state.CurrentUserName = name;
    state.CurrentUserPassword = EncryptPassword(name, password);
    state.CurrentUserType = type;
    state.CurrentMode = type;
    if (!state.ServiceLogin)
        m_db->WriteLogEvent(0, name);

    // Only Valid, or an expired password that was successfully replaced, goes on to set
    // m_loggedIn; UserNotFound ends the login with its own message.
    switch (m_db->CheckPasswordExpiry()) {
    case PasswordExpiry::Valid:
        break;
    case PasswordExpiry::UserNotFound:
        ShowTimedError(UserNotFoundText(name), kNoticeLifetime);
        return false;
    case PasswordExpiry::Expired: {
        ShowInfo(QStringLiteral("Your Password has expired. Please change your Password."));
        // The forced change of the console, with the new password from
        // KOVRA_NEW_PASSWORD or a prompt; the same rules as its window.
        QString fresh;
        if (qEnvironmentVariableIsSet("KOVRA_NEW_PASSWORD")) {
            fresh = qEnvironmentVariable("KOVRA_NEW_PASSWORD");
        } else if (isatty(fileno(stdin))) {
            fresh = TerminalDialogs::readSecret(QStringLiteral("New password: "));
            if (TerminalDialogs::readSecret(QStringLiteral("New password re-entered for verification: ")) != fresh)
                fresh.clear();
        }
        // An empty value, from mismatched prompts or from having neither a terminal nor the
        // variable, fails here, as does reusing the current password. On success both the stored
        // and the session password change, and event 2 is logged.
        if (fresh.size() < kMinPasswordLength || fresh == password) {
            ShowError(QStringLiteral("You did not change your Password. Access denied."));
            return false;
        }
        m_db->SetNewPassword(name, StoredPassword(name, fresh));
        state.CurrentUserPassword = EncryptPassword(name, fresh);
        m_db->WriteLogEvent(2, name);
        ShowTimedInfo(QStringLiteral("Your Password has been changed succesfully."), kNoticeLifetime);
        break;
    }
    }
    m_loggedIn = true;
    return true;
}

// RunCli calls this before the handler. It prints a refusal and returns true when --trace is given
// and either no row is set or the row's access is not Login.
bool CliContext::traceRefused()
{
    if (!m_options.trace || (m_row && m_row->access == CliAccess::Login))
        return false;
    refuse(QStringLiteral("--trace needs the service login, and \"%1\" does not log in.").arg(m_command));
    return true;
}

bool CliContext::startTrace()
{
    // The trace shows the traffic of modules and receivers: only for the login
    // the console shows its trace window to.
    if (!Login().ServiceLogin) {
        refuse(QStringLiteral("--trace needs the service login, as the console's trace window does."));
        return false;
    }
    // Every trace line goes to stderr under one static mutex, so calls made at the same time write
    // whole lines one after another.
    SetTraceSink([](const QString &line) {
        static QMutex mutex;
        QMutexLocker lock(&mutex);
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    });
    return true;
}

// Rows that need no login, and a context without a row, always pass; otherwise ModeOffers decides
// from the logged-in mode and the row's role.
bool CliContext::allowed()
{
    const int mode = Login().CurrentMode;
    if (!m_row || m_row->access != CliAccess::Login || ModeOffers(mode, m_row->role))
        return true;
    refuse(QStringLiteral("\"%1\" is not available to the %2 role.").arg(m_command, roleName(mode)));
    return false;
}

// The order matters. startTrace reads ServiceLogin, which only logIn sets. The role is checked
// before the account database is opened, so a refused role never opens it.
int CliContext::begin()
{
    const CliAccess access = m_row ? m_row->access : CliAccess::None;
    if (access == CliAccess::None)
        return ExitOk;
    if (!openUserDatabase())
        return ExitRefused;
    if (access == CliAccess::UserDatabase)
        return ExitOk;
    if (!logIn())
        return ExitRefused;
    if (m_options.trace && !startTrace())
        return ExitRefused;
    if (!allowed())
        return ExitRefused;
    if (m_row->accountDatabase && !openAccounts())
        return ExitRefused;
    return ExitOk;
}

bool TakeOption(QStringList &args, const QString &name, QString *value, bool *missingValue)
{
    const int i = args.indexOf(name);
    if (i < 0)
        return false;
    if (i + 1 >= args.size()) {
        if (missingValue)
            *missingValue = true;
        args.removeAt(i);
        return false;
    }
    *value = args.at(i + 1);
    args.remove(i, 2);
    return true;
}

// Removes every occurrence, so a repeated flag counts once.
bool TakeFlag(QStringList &args, const QString &name)
{
    return args.removeAll(name) > 0;
}

} // namespace kovra

/*
 * Describes what each application mode offers in the main window and answers lookups against that
 * description. buildTable builds six rows in mode order, so a row's index equals its mode code,
 * and ModeRuleFor reaches it by that index. Outlook groups are shared constants, and only the
 * login group changes with the login state. ModeOffers reads the same rows, so front ends without
 * the window's menus get the same permissions. OutlookGroupForPage keeps a separate table of group
 * positions, which has to agree with the order of each row's outlook list.
 */
#include "MainModeTable.h"

#include "LoginState.h"

#include <QDateTime>
#include <QLocale>

namespace kovra {

namespace {

// Menu entries by object name (their captions are the main window's).
const QString kLogIn = QStringLiteral("itmLogin");
const QString kLogOut = QStringLiteral("itmLogout");
const QString kOpen = QStringLiteral("itmOpenDatabase");
const QString kCreate = QStringLiteral("itmCreateDatabase");
const QString kChange = QStringLiteral("itmChangePassword");
const QString kExit = QStringLiteral("itmExit");
const QString kViewAccounts = QStringLiteral("itmViewAccounts");
const QString kViewReceivers = QStringLiteral("itmViewReceivers");
const QString kViewUsers = QStringLiteral("itmViewUsers");
const QString kViewLogs = QStringLiteral("itmViewLogs");
const QString kConfigure = QStringLiteral("itmConfigure");
const QString kExport = QStringLiteral("itmExportAccount");
const QString kImport = QStringLiteral("itmImportAccount");
const QString kTools = QStringLiteral("itmDatabaseTools");
const QString kCompact = QStringLiteral("itmCompact");
const QString kBackup = QStringLiteral("itmBackup");
const QString kRestore = QStringLiteral("itmRestore");

// Outlook items: object name and caption, each written here only.
struct OutlookItemText {
    const char *name;
    const char *caption;
};
// OutlookItemCaption scans this table in order, and a caption is returned exactly as written here,
// trailing spaces included.
const OutlookItemText kOutlookItems[] = {
    {"oliLogIn", "Log in"},
    {"oliLogOut", "Log out"},
    {"oliAddAccount", "Add Account"},
    {"oliEditAccount", "Edit Account"},
    {"oliDeleteAccount", "Delete Account"},
    {"oliKovraTemplate", "Kovra Template"},
    {"oliProgramming", "Kovra Programming"},
    {"oliUpdateReceivers", "Update Receivers"},
    {"oliAddReceiver", "Add Receiver"},
    {"oliEditReceiver", "Edit Receiver"},
    {"oliDeleteReceiver", "Delete Receiver"},
    {"oliReceiverTable", "Receiver Kovra Table"},
    {"oliAddUser", "Add User"},
    {"oliEditUser", "Edit User"},
    {"oliDeleteUser", "Delete User"},
    {"oliChangePassword", "Change Your Password  "},
    {"oliDeleteLog", "Delete Log Entry"},
    {"oliDeleteAllLogs", "Delete All Logs"},
    {"oliExportLogs", "Export Logs To Excel"},
};

// Every row's first outlook group comes from here: no page, and a single item that swaps between
// log in and log out with the login state.
OutlookGroupRule loginGroup(bool loggedIn)
{
    return {QStringLiteral("Login/Logout"), QString(), {loggedIn ? QStringLiteral("oliLogOut") : QStringLiteral("oliLogIn")}};
}

// Groups reused by several rows. The User variants drop oliReceiverTable and keep only the
// own-password change, and kLogsEmpty gives the Logs group without any items.
const OutlookGroupRule kAccounts{QStringLiteral("Kovra Accounts"), QLatin1String(kPageAccounts),
                                 {QStringLiteral("oliAddAccount"), QStringLiteral("oliEditAccount"),
                                  QStringLiteral("oliDeleteAccount"), QStringLiteral("oliKovraTemplate"),
                                  QStringLiteral("oliProgramming"), QStringLiteral("oliUpdateReceivers")}};
const OutlookGroupRule kReceiversAdmin{QStringLiteral("IP Receivers"), QLatin1String(kPageReceivers),
                                       {QStringLiteral("oliAddReceiver"), QStringLiteral("oliEditReceiver"),
                                        QStringLiteral("oliDeleteReceiver"), QStringLiteral("oliReceiverTable")}};
const OutlookGroupRule kReceiversUser{QStringLiteral("IP Receivers"), QLatin1String(kPageReceivers),
                                      {QStringLiteral("oliAddReceiver"), QStringLiteral("oliEditReceiver"),
                                       QStringLiteral("oliDeleteReceiver")}};
const OutlookGroupRule kUsersAll{QStringLiteral("User Management"), QLatin1String(kPageUsers),
                                 {QStringLiteral("oliAddUser"), QStringLiteral("oliEditUser"),
                                  QStringLiteral("oliDeleteUser"), QStringLiteral("oliChangePassword")}};
const OutlookGroupRule kUsersOwn{QStringLiteral("User Management"), QLatin1String(kPageUsers),
                                 {QStringLiteral("oliChangePassword")}};
const OutlookGroupRule kLogsAll{QStringLiteral("Logs"), QLatin1String(kPageLogs),
                                {QStringLiteral("oliDeleteLog"), QStringLiteral("oliDeleteAllLogs"),
                                 QStringLiteral("oliExportLogs")}};
const OutlookGroupRule kLogsEmpty{QStringLiteral("Logs"), QLatin1String(kPageLogs), {}};

// Rows are appended in the order of their mode codes 0..5; inserting or reordering a row would
// make ModeRuleFor return the wrong row for a code.
QList<ModeRule> buildTable()
{
    QList<ModeRule> t;
    ModeRule r;

    // Resetting r before each row stops fields set for the previous row from leaking into this
    // one; unset fields keep the defaults, which leave controls unchanged or hidden.
    r = ModeRule();
    r.mode = 0;
    r.statusText = QStringLiteral("Mode - Unknown");
    r.loginButton = LoginButton::LogIn;
    // A ControlRule is {shown, enabled}: {0, 0} hides and disables the control, and {1, 0} shows
    // it greyed out.
    r.config = {0, 0};
    r.about = {1, 0};
    r.exit = {1, 1};
    r.kovraTable = {0, 0};
    r.fileMenu = {kLogIn, kExit};
    r.userFilterChanged = true;
    r.outlook = {loginGroup(false)};
    t << r;

    r = ModeRule();
    r.mode = 1;
    r.statusText = QStringLiteral("Mode - Supervisor");
    r.loginButton = LoginButton::LogOut;
    r.config = {0, 0};
    r.about = {1, 1};
    r.exit = {1, 1};
    r.pages = {kPageUsers, kPageLogs};
    r.activePage = kPageUsers;
    r.kovraTable = {0, 0};
    r.fileMenu = {kLogOut, kChange, kExit};
    r.viewMenu = {kViewUsers, kViewLogs};
    r.helpMenu = true;
    r.userFilterChanged = true;
    // Because userFilterChanged is set, this condition replaces the user list's filter, so a
    // Supervisor does not see users of type 1.
    r.userFilter = QStringLiteral("UserType<>1");
    r.loggedUserPrefix = QStringLiteral("Supervisor ");
    r.logEvent = 3;
    r.outlook = {loginGroup(true), kUsersAll, kLogsEmpty};
    t << r;

    r = ModeRule();
    r.mode = 2;
    r.statusText = QStringLiteral("Mode - Administrator");
    r.loginButton = LoginButton::LogOut;
    r.config = {1, 1};
    r.about = {1, 1};
    r.exit = {1, 1};
    r.debugAllowed = true;
    r.logCommands = true;
    r.saveToExcel = true;
    r.memo2Enabled = true;
    r.pages = {kPageAccounts, kPageReceivers, kPageUsers, kPageLogs};
    r.activePage = kPageAccounts;
    r.kovraTable = {1, 1};
    // Shown again here: a User session before would otherwise leave the
    // entry hidden for the Administrator who logs in next.
    r.receiverPopupTable = {1, 1};
    r.fileMenu = {kLogOut, kChange, kOpen, kCreate, kExit};
    r.viewMenu = {kViewAccounts, kViewReceivers, kViewUsers, kViewLogs};
    r.toolsMenu = {kConfigure, kExport, kImport, kTools, kCompact, kBackup, kRestore};
    r.helpMenu = true;
    r.userFilterChanged = true;
    // The Administrator's list leaves out both type 1 and type 2 users.
    r.userFilter = QStringLiteral("UserType<>1 AND UserType<>2");
    r.loggedUserPrefix = QStringLiteral("Administrator ");
    r.logEvent = 4;
    r.outlook = {loginGroup(true), kAccounts, kReceiversAdmin, kUsersAll, kLogsAll};
    t << r;

    // userFilterChanged stays false, so the user list keeps whatever filter it had; the Users page
    // is not shown, but the own-password item is still reachable through the outlook.
    r = ModeRule();
    r.mode = 3;
    r.statusText = QStringLiteral("Mode - User");
    r.loginButton = LoginButton::LogOut;
    r.config = {0, 0};
    r.about = {1, 1};
    r.exit = {1, 1};
    r.pages = {kPageAccounts, kPageReceivers, kPageLogs};
    r.activePage = kPageAccounts;
    r.kovraTable = {0, 0};
    r.receiverPopupTable = {0, 0};
    r.fileMenu = {kLogOut, kChange, kOpen, kCreate, kExit};
    r.viewMenu = {kViewAccounts, kViewReceivers, kViewLogs};
    r.toolsMenu = {kExport, kImport, kTools, kCompact, kBackup};
    r.helpMenu = true;
    r.loggedUserPrefix = QStringLiteral("User ");
    r.logEvent = 5;
    // In this row Logs comes before User Management, so Logs is group 4 and the own-password group
    // is 5; OutlookGroupForPage's User column depends on this order.
    r.outlook = {loginGroup(true), kAccounts, kReceiversUser, kLogsEmpty, kUsersOwn};
    t << r;

    // The Exit button stays visible but disabled, and with no loggedUserPrefix the logged-user
    // pane is emptied.
    r = ModeRule();
    r.mode = 4;
    r.statusText = QStringLiteral("Mode - Unattended");
    r.loginButton = LoginButton::LogIn;
    r.config = {0, 0};
    r.about = {1, 0};
    r.exit = {1, 0};
    r.pages = {kPageLogs};
    r.fileMenu = {kLogIn, kExit};
    r.userFilterChanged = true;
    r.logEvent = 6;
    r.outlook = {loginGroup(false)};
    t << r;

    // loginButton and logEvent keep their defaults here, so the login button is left as it is and
    // no audit event is written; for About and Exit only the visibility is set.
    r = ModeRule();
    r.mode = 5;
    r.statusText = QStringLiteral("Mode - No Database");
    r.config = {0, 0};
    r.about = {1, -1};
    r.exit = {1, -1};
    r.pages = {kPageLogs};
    r.kovraTable = {0, 0};
    r.fileMenu = {kLogOut, kOpen, kCreate, kExit};
    r.toolsMenu = {kTools, kCompact, kRestore};
    r.userFilterChanged = true;
    r.outlook = {loginGroup(true)};
    t << r;
    return t;
}

} // namespace

// The table is built once, on first use, and lives for the whole program, so the returned
// reference stays valid. A code such as -1 or 6 gets row 0, the Unknown row.
const ModeRule &ModeRuleFor(int mode)
{
    static const QList<ModeRule> table = buildTable();
    if (mode < 0 || mode >= table.size())
        return table.first();
    return table[mode];
}

// A name missing from the table comes back unchanged, so the caller always has some text to show.
QString OutlookItemCaption(const QString &name)
{
    for (const OutlookItemText &t : kOutlookItems)
        if (name == QLatin1String(t.name))
            return QString::fromLatin1(t.caption);
    return name;
}

int OutlookGroupForPage(int mode, const QString &pageName)
{
    // Columns: Supervisor, Administrator, User, Unattended.
    struct Row {
        const char *page;
        int group[4];
    };
    // Column index is mode - 1 for modes 1..4. For example, mode 3 (User) with kPageLogs reads
    // group[2] = 4, which is the Logs group in that row's outlook list.
    static const Row rows[] = {
        {kPageAccounts, {2, 2, 2, 2}},
        {kPageReceivers, {3, 3, 3, 3}},
        {kPageUsers, {2, 4, 0, 0}},
        {kPageLogs, {3, 5, 4, 2}},
    };
    // Modes 0 and 5 have no column here, so they always get 0.
    if (mode < 1 || mode > 4)
        return 0;
    for (const Row &r : rows)
        if (pageName == QLatin1String(r.page))
            return r.group[mode - 1];
    return 0;
}

// Every answer comes from the mode's row. Configure needs both an enabled Config button and
// itmConfigure in the Tools menu, which only the Administrator row has. An unknown code reads the
// Unknown row, which has no pages and no tools, so every command is refused.
bool ModeOffers(int mode, ModeCommand command)
{
    const ModeRule &r = ModeRuleFor(mode);
    switch (command) {
    case ModeCommand::AccountsPage: return r.pages.contains(QLatin1String(kPageAccounts));
    case ModeCommand::UsersPage: return r.pages.contains(QLatin1String(kPageUsers));
    case ModeCommand::LogsPage: return r.pages.contains(QLatin1String(kPageLogs));
    case ModeCommand::Configure: return r.config.enabled == 1 && r.toolsMenu.contains(kConfigure);
    case ModeCommand::ExportAccount: return r.toolsMenu.contains(kExport);
    case ModeCommand::ImportAccount: return r.toolsMenu.contains(kImport);
    case ModeCommand::CompactDatabase: return r.toolsMenu.contains(kCompact);
    case ModeCommand::BackupDatabase: return r.toolsMenu.contains(kBackup);
    case ModeCommand::RestoreDatabase: return r.toolsMenu.contains(kRestore);
    case ModeCommand::CreateDatabase: return r.fileMenu.contains(kCreate);
    case ModeCommand::ExportLogs: return r.saveToExcel;
    case ModeCommand::ReceiversPage: return r.pages.contains(QLatin1String(kPageReceivers));
    case ModeCommand::ReceiverTable: return r.kovraTable.shown == 1;
    }
    // Reached only for a command value outside the listed enumerators.
    return false;
}

QString LoginText(const QString &userName)
{
    // The clock and the system locale are read on each call, so the text follows the machine's
    // short time and date formats, time first.
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale l = QLocale::system();
    return userName + QStringLiteral(" logged on at ") + l.toString(now.time(), QLocale::ShortFormat)
        + QLatin1Char(' ') + l.toString(now.date(), QLocale::ShortFormat);
}

} // namespace kovra

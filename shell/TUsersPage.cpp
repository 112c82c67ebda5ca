/*
 * Builds the user-management page: a grid of users, a "Manage Users" entries box, two search boxes
 * and a popup menu, all wired to this page's add, edit, delete and search methods. The grid,
 * model, currentId, reload and load come from TMainPage; this class supplies what to list through
 * listSpec and listDatabase. applyModeRule stores the mode's user filter before reloading, so the
 * list is rebuilt with the filter of the new mode. Add and edit run the user editor modally, then
 * reload the list or load the edited user's id.
 */
#include "TUsersPage.h"

#include "Controls.h"
#include "LoginState.h"
#include "MainModeTable.h"
#include "MainWindowOps.h"
#include "MessageDialogs.h"
#include "TdmdMain.h"
#include "TfrmUserManagement.h"
#include "UserEditor.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace kovra {

TUsersPage::TUsersPage(TdmdMain &dm, QWidget *parent)
    : TMainPage(dm, QLatin1String(kPageUsers), QStringLiteral(" User Management"), parent)
{
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(4, 4, 4, 4);

    auto *grid = new TMXDBGrid(this);
    grid->setObjectName(QStringLiteral("dbgUser"));
    setUpGrid(grid, "User_ID",
              {{QStringLiteral("UserLoginName"), QStringLiteral("Login Name"), 100},
               {QStringLiteral("UserFirstName"), QStringLiteral("First Name"), 100},
               {QStringLiteral("UserLastName"), QStringLiteral("Last Name"), 100},
               {QStringLiteral("UserTypeName"), QStringLiteral("User Type"), 90},
               {QStringLiteral("UserExpireDate"), QStringLiteral("Password Expiration Date"), 150}});
    connect(grid, &QAbstractItemView::doubleClicked, this, &TUsersPage::editEntry);
    l->addWidget(grid, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(makeEntriesBox(QStringLiteral("grpManageUsers"), QStringLiteral(" Manage Users "),
                                     QStringLiteral("User"), false), 1);

    // Used only while the constructor runs, so capturing bottom by reference is sound; field is a
    // string literal and keeps its storage after the constructor returns. Each box allows at most
    // 30 characters and searches its own column on every keystroke.
    auto addSearch = [&](const QString &group, const QString &title, const QString &name, const char *field) {
        auto *e = new QLineEdit;
        e->setObjectName(name);
        e->setMaxLength(30);
        e->setContextMenuPolicy(Qt::NoContextMenu);
        connect(e, &QLineEdit::textChanged, this, [this, field](const QString &t) { search(t, field); });
        bottom->addWidget(makeSearchBox(group, title, e, 150));
        return e;
    };
    m_edtLoginName = addSearch(QStringLiteral("grpSearchLogin"), QStringLiteral("Search By Login Name"),
                               QStringLiteral("edtLoginName"), "UserLoginName");
    m_edtLastName = addSearch(QStringLiteral("grpSearchLastName"), QStringLiteral("Search By Last Name"),
                              QStringLiteral("edtLastName"), "UserLastName");
    l->addLayout(bottom);

    QMenu *pop = addPopup(QStringLiteral("popUser"));
    connect(AddMenuItem(pop, QStringLiteral("popAddUser"), QStringLiteral("&Add User")), &QAction::triggered, this, &TUsersPage::addEntry);
    connect(AddMenuItem(pop, QStringLiteral("popEditUser"), QStringLiteral("&Edit User")), &QAction::triggered, this, &TUsersPage::editEntry);
    pop->addSeparator();
    connect(AddMenuItem(pop, QStringLiteral("popDeleteUser"), QStringLiteral("&Delete User")), &QAction::triggered, this, &TUsersPage::deleteEntry);
}

// The base rule is applied first. The filter is replaced only when the rule marks it changed, so a
// rule without a new filter keeps the previous one, and the list is reloaded either way.
void TUsersPage::applyModeRule(const ModeRule &rule)
{
    TMainPage::applyModeRule(rule);
    if (rule.userFilterChanged)
        m_userFilter = rule.userFilter;
    reload();
}

// The service login sees every user.
ListSpec TUsersPage::listSpec() const { return UserListSpec(Login().ServiceLogin ? QString() : m_userFilter); }
// When the user database is not open this returns a default-constructed QSqlDatabase, which is not
// a valid connection.
QSqlDatabase TUsersPage::listDatabase() const { return m_dm.userDatabaseOpen() ? m_dm.userDatabase() : QSqlDatabase(); }

// Clearing a box (empty text) leaves the selection where it is. Repaints are held off while the
// current row moves, and UserSearchRow is given the current row together with the column's values
// and the typed text.
void TUsersPage::search(const QString &text, const char *field)
{
    if (text.isEmpty())
        return;
    m_grid->setUpdatesEnabled(false);
    m_grid->setCurrentRow(UserSearchRow(ColumnValues(m_model, QLatin1String(field)), text, m_grid->currentRow()));
    m_grid->setUpdatesEnabled(true);
}

// The editor lives in its own block, so it is destroyed before reload runs. Add mode passes 0 as
// the user id, and the list is reloaded whatever the editor's result.
void TUsersPage::addEntry()
{
    {
        TfrmUserManagement editor(m_dm, TfrmUserManagement::Add, Login().CurrentUserType, 0, window());
        editor.exec();
    }
    reload();
}

// A negative id or a user that fails UserDataValid opens nothing. After the editor closes, load is
// called with the edited id rather than a plain reload.
void TUsersPage::editEntry()
{
    const int id = currentId();
    if (id < 0 || !UserDataValid(m_dm, id))
        return;
    {
        TfrmUserManagement editor(m_dm, TfrmUserManagement::Edit, Login().CurrentUserType, id, window());
        editor.exec();
    }
    load(id);
}

// Nothing is reloaded here; TfrmMain connects TdmdMain::usersChanged to this page's refresh.
void TUsersPage::deleteEntry()
{
    const int id = currentId();
    if (id >= 0)
        showingErrors([&] { DeleteUserEntry(m_dm, id); });
}

} // namespace kovra

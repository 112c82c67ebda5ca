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
    auto *manage = MakeGroupBox(QStringLiteral("grpManageUsers"), QStringLiteral(" Manage Users "), this);
    auto *ml = new QHBoxLayout(manage);
    auto *add = MakeButton(QStringLiteral("btnUserAdd"), QStringLiteral("&Add "), manage);
    auto *edit = MakeButton(QStringLiteral("btnUserEdit"), QStringLiteral("&Edit "), manage);
    auto *del = MakeButton(QStringLiteral("btnUserDelete"), QStringLiteral("&Delete "), manage);
    for (QPushButton *b : {add, edit, del})
        ml->addWidget(b);
    ml->addStretch();
    connect(add, &QPushButton::clicked, this, &TUsersPage::addEntry);
    connect(edit, &QPushButton::clicked, this, &TUsersPage::editEntry);
    connect(del, &QPushButton::clicked, this, &TUsersPage::deleteEntry);
    bottom->addWidget(manage, 1);

    auto addSearch = [&](const QString &group, const QString &title, const QString &name, const char *field) {
        auto *g = MakeGroupBox(group, title, this);
        auto *gl = new QHBoxLayout(g);
        auto *e = new QLineEdit(g);
        e->setObjectName(name);
        e->setMaxLength(30);
        e->setContextMenuPolicy(Qt::NoContextMenu);
        gl->addWidget(e);
        g->setFixedWidth(150);
        connect(e, &QLineEdit::textChanged, this, [this, field](const QString &t) { search(t, field); });
        bottom->addWidget(g);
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

void TUsersPage::applyModeRule(const ModeRule &rule)
{
    TMainPage::applyModeRule(rule);
    if (rule.userFilterChanged)
        m_userFilter = rule.userFilter;
    reload();
}

// The service login sees every user.
QString TUsersPage::listQuery() const { return UserListQuery(Login().ServiceLogin ? QString() : m_userFilter); }
QSqlDatabase TUsersPage::listDatabase() const { return m_dm.userDatabaseOpen() ? m_dm.userDatabase() : QSqlDatabase(); }

void TUsersPage::search(const QString &text, const char *field)
{
    if (text.isEmpty())
        return;
    m_grid->setUpdatesEnabled(false);
    m_grid->setCurrentRow(UserSearchRow(ColumnValues(m_model, QLatin1String(field)), text, m_grid->currentRow()));
    m_grid->setUpdatesEnabled(true);
}

void TUsersPage::addEntry()
{
    {
        TfrmUserManagement editor(m_dm, TfrmUserManagement::Add, Login().CurrentUserType, 0, window());
        editor.exec();
    }
    reload();
}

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

void TUsersPage::deleteEntry()
{
    const int id = currentId();
    if (id < 0)
        return;
    try {
        DeleteUserEntry(m_dm, id);
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
}

} // namespace kovra

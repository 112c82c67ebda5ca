/*
 * Main console window: a top button panel, a QToolBox of command groups on the left, tabbed pages
 * for accounts, receivers, users and logs, menus and a status bar. applyModeRule takes one
 * ModeRule and sets button, menu, tab, status-pane and command-group visibility from it, then
 * passes it to every page. Login, logout, database commands and auto-logout change state by
 * calling SetMode on the TApplicationMode object built with this window. Command-group items are
 * found by object name in m_outlookCommands, and the add, edit and delete commands act on
 * whichever page is current. Window placement is read from the configuration file at construction
 * and written on close.
 */
#include "TfrmMain.h"

#include "TMXPathLabel.h"

#include "AutoLogout.h"
#include "ConsoleBusy.h"
#include "Controls.h"
#include "DatabaseMaintenance.h"
#include "Help.h"
#include "IniFile.h"
#include "LoginFlow.h"
#include "LoginState.h"
#include "MainModeTable.h"
#include "MainWindowOps.h"
#include "MaintenanceCommands.h"
#include "MessageDialogs.h"
#include "TAccountsPage.h"
#include "TApplicationMode.h"
#include "TBaseForm.h"
#include "TLogsPage.h"
#include "TMXMessageDialog.h"
#include "TReceiversPage.h"
#include "TUsersPage.h"
#include "TdmdMain.h"
#include "TfrmAbout.h"
#include "TfrmChangePassword.h"
#include "TfrmDebug.h"
#include "TfrmLogin.h"
#include "TfrmProgress.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkInterface>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBox>
#include <QVBoxLayout>

namespace kovra {

namespace {
// Shared by the login button and the File menu's login and logout items.
const QString kLogInCaption = QStringLiteral("&Log in");
const QString kLogOutCaption = QStringLiteral("&Log out");
}

// The mode object exists before any build step, since the constructor's later steps set its
// UserType and mode.
TfrmMain::TfrmMain(TdmdMain &dm, QWidget *parent)
    : QMainWindow(parent), m_dm(dm), m_mode(std::make_unique<TApplicationMode>(*this))
{
    setObjectName(QStringLiteral("TfrmMain"));
    setWindowTitle(ApplyCaptionRule(QStringLiteral("Main")));
    setMinimumSize(790, 570);
    resize(790, 570);

    auto *central = new QWidget(this);
    auto *cl = new QVBoxLayout(central);
    cl->setContentsMargins(4, 4, 4, 0);
    cl->setSpacing(4);
    setCentralWidget(central);

    // The build steps create m_outlook, m_pgcMain and the status panes, which the layout below and
    // the mode setup need, so they must run first.
    buildTopPanel();
    buildPages();
    buildMenus();
    buildStatusBar();

    auto *middle = new QHBoxLayout;
    middle->setSpacing(4);
    middle->addWidget(m_outlook);
    middle->addWidget(m_pgcMain, 1);
    // The top panel was parented to the central widget and is fetched back by its object name.
    cl->addWidget(findChild<QWidget *>(QStringLiteral("pnlTop")));
    cl->addLayout(middle, 1);

    // Single-shot, 50 ms: started after a login or logout chosen from a command group, it opens
    // group 2 once control is back in the event loop; starting it again restarts the wait.
    m_tmrRefresh = new QTimer(this);
    m_tmrRefresh->setObjectName(QStringLiteral("tmrRefresh"));
    m_tmrRefresh->setSingleShot(true);
    m_tmrRefresh->setInterval(50);
    connect(m_tmrRefresh, &QTimer::timeout, this, [this] { openOutlookGroupIndex(2); });

    // Changes here or at another console: the lists stay where the person left them.
    connect(&m_dm, &TdmdMain::accountsChanged, m_accounts, &TMainPage::refresh);
    connect(&m_dm, &TdmdMain::receiversChanged, m_receivers, &TMainPage::refresh);
    connect(&m_dm, &TdmdMain::usersChanged, m_users, &TMainPage::refresh);
    connect(&m_dm, &TdmdMain::logChanged, m_logs, &TMainPage::refresh);

    // Creation order: mode, input hook, address pane, configuration again,
    // database label.
    m_mode->UserType = std::uint8_t(Login().CurrentUserType);
    // Pages are loaded before the first mode is set.
    refreshAll();
    m_mode->SetMode(Login().CurrentMode);
    m_autoLogout = new AutoLogout(m_dm, this);
    QStringList addresses;
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            addresses << a.toString();
    if (addresses.isEmpty())
        addresses << QStringLiteral("127.0.0.1");
    m_stpIPAddress->setText(LocalAddressText(addresses));
    m_dm.ReadConfiguration();
    // With a database open or a current path set, the label shows the current path, or the default
    // path when the current path is empty; otherwise it shows "No Database loaded."
    setCurrentDatabaseLabel(m_dm.databaseOpen() || !m_dm.CurrentDatabasePath().isEmpty()
                                ? (m_dm.CurrentDatabasePath().isEmpty() ? m_dm.defaultDatabasePath()
                                                                        : m_dm.CurrentDatabasePath())
                                : QStringLiteral("No Database loaded."));
    // Runs last so that saved placement overrides the 790 x 570 set above.
    restorePlacement();
}

TfrmMain::~TfrmMain()
{
    // The debug window has no parent and would outlive this window; data() is null when it is
    // already gone, and deleting null does nothing.
    delete m_debugWindow.data();
}

// ---- construction ----------------------------------------------------------

void TfrmMain::buildTopPanel()
{
    auto *panel = new QWidget(centralWidget());
    panel->setObjectName(QStringLiteral("pnlTop"));
    auto *l = new QHBoxLayout(panel);
    l->setContentsMargins(0, 0, 0, 0);
    m_btnLogin = MakeButton(QStringLiteral("btnLogin"), QStringLiteral("L&og out"), panel);
    m_btnConfig = MakeButton(QStringLiteral("btnConfig"), QStringLiteral("Co&nfigure"), panel);
    m_btnRefresh = MakeButton(QStringLiteral("btnRefresh"), QStringLiteral("&Refresh"), panel);
    m_btnDebug = MakeButton(QStringLiteral("btnDebug"), QStringLiteral("Debug"), panel);
    m_btnAbout = MakeButton(QStringLiteral("btnAbout"), QStringLiteral("A&bout"), panel);
    m_btnExit = MakeButton(QStringLiteral("btnExit"), QStringLiteral("E&xit"), panel);
    // Refresh and Debug start hidden; applyModeRule hides Refresh again and shows Debug only for
    // the service login.
    m_btnRefresh->hide();
    m_btnDebug->hide();
    m_lblCurrentDatabase = new TMXPathLabel(QStringLiteral("lblCurrentDatabase"), panel);
    for (QPushButton *b : {m_btnLogin, m_btnConfig, m_btnRefresh, m_btnDebug, m_btnAbout, m_btnExit})
        l->addWidget(b);
    l->addSpacing(8);
    l->addWidget(m_lblCurrentDatabase, 1);

    connect(m_btnLogin, &QPushButton::clicked, this, [this] { loginOrLogout(); });
    connect(m_btnConfig, &QPushButton::clicked, this, &TfrmMain::configure);
    connect(m_btnRefresh, &QPushButton::clicked, this, &TfrmMain::refreshAll);
    connect(m_btnDebug, &QPushButton::clicked, this, &TfrmMain::debugWindow);
    connect(m_btnAbout, &QPushButton::clicked, this, &TfrmMain::about);
    connect(m_btnExit, &QPushButton::clicked, this, &QWidget::close);

    m_outlook = new QToolBox(this);
    m_outlook->setObjectName(QStringLiteral("OutlookBar"));
    m_outlook->setFixedWidth(165);
    // Ignored while groups are rebuilt or opened by rule, and for index -1 of an empty box. A
    // group shows the page named by its "page" property; groups without one open nothing.
    connect(m_outlook, &QToolBox::currentChanged, this, [this](int index) {
        if (m_rebuildingOutlook || index < 0)
            return;
        const QString pageName = m_outlook->widget(index)->property("page").toString();
        // A User's own group holds only the password change: it opens no page.
        if (pageName == QLatin1String(kPageUsers) && Login().CurrentUserType == ModeUser)
            return;
        if (!pageName.isEmpty())
            showPage(pageName);
    });

    // Outlook items by object name; their captions live in the mode table.
    m_outlookCommands = {
        {QStringLiteral("oliLogIn"), [this] { loginOrLogout(true); }},
        {QStringLiteral("oliLogOut"), [this] { loginOrLogout(true); }},
        {QStringLiteral("oliAddAccount"), [this] { addEntry(); }},
        {QStringLiteral("oliEditAccount"), [this] { editEntry(); }},
        {QStringLiteral("oliDeleteAccount"), [this] { deleteEntry(); }},
        {QStringLiteral("oliKovraTemplate"), [this] { kovraTemplate(); }},
        {QStringLiteral("oliProgramming"), [this] { programming(); }},
        {QStringLiteral("oliUpdateReceivers"), [this] { updateReceivers(); }},
        {QStringLiteral("oliAddReceiver"), [this] { addEntry(); }},
        {QStringLiteral("oliEditReceiver"), [this] { editEntry(); }},
        {QStringLiteral("oliDeleteReceiver"), [this] { deleteEntry(); }},
        {QStringLiteral("oliReceiverTable"), [this] { receiverTable(); }},
        {QStringLiteral("oliAddUser"), [this] { addEntry(); }},
        {QStringLiteral("oliEditUser"), [this] { editEntry(); }},
        {QStringLiteral("oliDeleteUser"), [this] { deleteEntry(); }},
        {QStringLiteral("oliChangePassword"), [this] { changePassword(); }},
        {QStringLiteral("oliDeleteLog"), [this] { deleteEntry(); }},
        {QStringLiteral("oliDeleteAllLogs"), [this] { addEntry(); }},
        {QStringLiteral("oliExportLogs"), [this] { editEntry(); }},
    };
}

void TfrmMain::buildMenus()
{
    QMenuBar *bar = menuBar();
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    // Both entries call loginOrLogout, which chooses by m_loginButtonLogsOut rather than by the
    // entry clicked.
    connect(AddMenuItem(file, QStringLiteral("itmLogin"), kLogInCaption), &QAction::triggered, this, [this] { loginOrLogout(); });
    connect(AddMenuItem(file, QStringLiteral("itmLogout"), kLogOutCaption), &QAction::triggered, this, [this] { loginOrLogout(); });
    file->addSeparator();
    connect(AddMenuItem(file, QStringLiteral("itmOpenDatabase"), QStringLiteral("&Open Database")), &QAction::triggered, this, &TfrmMain::openDatabase);
    connect(AddMenuItem(file, QStringLiteral("itmCreateDatabase"), QStringLiteral("C&reate New Database")), &QAction::triggered, this, &TfrmMain::createDatabase);
    file->addSeparator();
    connect(AddMenuItem(file, QStringLiteral("itmChangePassword"), QStringLiteral("&Change Password")), &QAction::triggered, this, &TfrmMain::changePassword);
    file->addSeparator();
    connect(AddMenuItem(file, QStringLiteral("itmExit"), QStringLiteral("E&xit")), &QAction::triggered, this, &QWidget::close);

    QMenu *view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mnuView"));
    connect(AddMenuItem(view, QStringLiteral("itmViewAccounts"), QStringLiteral("&Kovra Accounts")), &QAction::triggered, this, [this] { showPage(QLatin1String(kPageAccounts)); });
    connect(AddMenuItem(view, QStringLiteral("itmViewReceivers"), QStringLiteral("&IP Receivers")), &QAction::triggered, this, [this] { showPage(QLatin1String(kPageReceivers)); });
    connect(AddMenuItem(view, QStringLiteral("itmViewUsers"), QStringLiteral("User &Management")), &QAction::triggered, this, [this] { showPage(QLatin1String(kPageUsers)); });
    connect(AddMenuItem(view, QStringLiteral("itmViewLogs"), QStringLiteral("&Logs")), &QAction::triggered, this, [this] { showPage(QLatin1String(kPageLogs)); });

    QMenu *tools = bar->addMenu(QStringLiteral("Tool&s"));
    tools->setObjectName(QStringLiteral("mnuTools"));
    connect(AddMenuItem(tools, QStringLiteral("itmConfigure"), QStringLiteral("Co&nfigure")), &QAction::triggered, this, &TfrmMain::configure);
    connect(AddMenuItem(tools, QStringLiteral("itmExportAccount"), QStringLiteral("&Export Kovra Account")), &QAction::triggered, this, &TfrmMain::exportAccount);
    connect(AddMenuItem(tools, QStringLiteral("itmImportAccount"), QStringLiteral("&Import Kovra Account")), &QAction::triggered, this, &TfrmMain::importAccount);
    tools->addSeparator();
    QMenu *dbTools = tools->addMenu(QStringLiteral("&Database Tools"));
    dbTools->setObjectName(QStringLiteral("mnuDatabaseTools"));
    // The submenu's own action gets a name because applyMenu shows or hides actions by object
    // name.
    dbTools->menuAction()->setObjectName(QStringLiteral("itmDatabaseTools"));
    connect(AddMenuItem(dbTools, QStringLiteral("itmCompact"), QStringLiteral("Database &Compact And Repair")), &QAction::triggered, this, &TfrmMain::compactDatabase);
    dbTools->addSeparator();
    connect(AddMenuItem(dbTools, QStringLiteral("itmBackup"), QStringLiteral("Database &Backup")), &QAction::triggered, this, &TfrmMain::backupDatabase);
    connect(AddMenuItem(dbTools, QStringLiteral("itmRestore"), QStringLiteral("Database &Restore")), &QAction::triggered, this, &TfrmMain::restoreDatabase);

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    QAction *itmHelp = AddMenuItem(help, QStringLiteral("itmHelp"), QStringLiteral("&Kovra Console Help"));
    itmHelp->setShortcut(QKeySequence::HelpContents);   // F1
    connect(itmHelp, &QAction::triggered, this, &TfrmMain::help);
    help->addSeparator();
    connect(AddMenuItem(help, QStringLiteral("itmAbout"), QStringLiteral("A&bout")), &QAction::triggered, this, &TfrmMain::about);
}

void TfrmMain::buildPages()
{
    // Pages are created without a parent; addTab reparents them to the tab widget. The order of
    // m_pages is the tab order and the order every loop over pages follows.
    m_pgcMain = new QTabWidget(this);
    m_pgcMain->setObjectName(QStringLiteral("pgcMain"));
    m_accounts = new TAccountsPage(m_dm);
    m_receivers = new TReceiversPage(m_dm);
    m_users = new TUsersPage(m_dm);
    m_logs = new TLogsPage(m_dm);
    m_pages = {m_accounts, m_receivers, m_users, m_logs};
    for (TMainPage *p : m_pages)
        m_pgcMain->addTab(p, p->caption());
    connect(m_pgcMain, &QTabWidget::currentChanged, this, [this] { pageChanged(); });
    // The receivers page learns of account creation only through this callback, which returns the
    // accounts page's result.
    connect(m_receivers, &TReceiversPage::receiverDeleted, this, &TfrmMain::receiverDeleted);
    // "Create New Kovra" in a receiver's account assignment.
    m_receivers->createAccount = [this] { return m_accounts->createAccount(); };
}

void TfrmMain::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    m_stpMode = MakeLabel(QStringLiteral("stpMode"), QString(), bar);
    m_stpLoggedUser = MakeLabel(QStringLiteral("stpLoggedUser"), QString(), bar);
    m_stpIPAddress = MakeLabel(QStringLiteral("stpIPAddress"), QStringLiteral("Local IP - "), bar);
    // Panes change with every mode: no wrapping, no relayout.
    for (QLabel *pane : {m_stpMode, m_stpLoggedUser, m_stpIPAddress})
        pane->setWordWrap(false);
    // The mode pane keeps at least 170 pixels, the user pane takes the spare width, and the
    // address pane stays at the right.
    m_stpMode->setMinimumWidth(170);
    bar->addWidget(m_stpMode);
    bar->addWidget(m_stpLoggedUser, 1);
    bar->addPermanentWidget(m_stpIPAddress);
}

// ---- mode --------------------------------------------------------------------

int TfrmMain::mode() const { return m_mode->Mode; }
void TfrmMain::setMode(int mode) { m_mode->SetMode(mode); }

// SetMode is called once for each mode in list order.
void TfrmMain::applyModes(const QList<int> &modes)
{
    for (int m : modes)
        m_mode->SetMode(m);
}

void TfrmMain::applyLoginMode()
{
    // UserType is set before SetMode runs.
    m_mode->UserType = std::uint8_t(Login().CurrentUserType);
    m_mode->SetMode(Login().CurrentMode);
}

// The log event is written only when asked, while the user name is still set; type and mode then
// both become ModeUnattended, in the login state and in the mode object.
void TfrmMain::logOut(bool logEvent)
{
    if (logEvent)
        m_dm.WriteLogEvent(1, Login().CurrentUserName);
    Login().CurrentUserType = ModeUnattended;
    Login().CurrentMode = ModeUnattended;
    m_mode->UserType = ModeUnattended;
    m_mode->SetMode(ModeUnattended);
}

// Pages are matched by object name; no match returns null.
TMainPage *TfrmMain::page(const QString &pageName) const
{
    for (TMainPage *p : m_pages)
        if (p->objectName() == pageName)
            return p;
    return nullptr;
}

// A page counts as shown only when it exists and its tab is visible.
bool TfrmMain::pageShown(const QString &pageName) const
{
    TMainPage *p = page(pageName);
    return p && m_pgcMain->isTabVisible(m_pgcMain->indexOf(p));
}

QStringList TfrmMain::shownPages() const
{
    QStringList out;
    for (TMainPage *p : m_pages)
        if (pageShown(p->objectName()))
            out << p->objectName();
    return out;
}

// Empty when no tab is current or the current tab is hidden, which makes currentPage null.
QString TfrmMain::currentPageName() const
{
    QWidget *w = m_pgcMain->currentWidget();
    if (!w || !pageShown(w->objectName()))
        return {};
    return w->objectName();
}

TMainPage *TfrmMain::currentPage() const { return page(currentPageName()); }

void TfrmMain::applyModeRule(const ModeRule &rule)
{
    // A ControlRule field of -1 leaves the widget as it is, 1 shows or enables it, and any other
    // value hides or disables it; shown 0 with enabled -1 hides the button and leaves its enabled
    // state alone.
    auto apply = [](QWidget *w, const ControlRule &r) {
        if (r.shown >= 0)
            w->setVisible(r.shown == 1);
        if (r.enabled >= 0)
            w->setEnabled(r.enabled == 1);
    };
    m_stpMode->setText(rule.statusText);
    // The caption and m_loginButtonLogsOut change only when the rule names a state; the flag
    // decides what loginOrLogout does.
    if (rule.loginButton != LoginButton::Unchanged) {
        m_loginButtonLogsOut = rule.loginButton == LoginButton::LogOut;
        m_btnLogin->setText(m_loginButtonLogsOut ? kLogOutCaption : kLogInCaption);
    }
    apply(m_btnConfig, rule.config);
    m_btnDebug->setVisible(rule.debugAllowed && Login().ServiceLogin);
    apply(m_btnAbout, rule.about);
    apply(m_btnExit, rule.exit);
    m_btnRefresh->hide();

    // Pages: show the mode's pages before hiding the others, so that the tab
    // widget never has to pick a page the mode does not offer.
    m_pgcMain->blockSignals(true);
    // Signals stay blocked until the tabs are settled, so currentChanged does not call pageChanged
    // midway; pageChanged is called once at the end instead.
    for (TMainPage *p : m_pages)
        if (rule.pages.contains(p->objectName()))
            m_pgcMain->setTabVisible(m_pgcMain->indexOf(p), true);
    for (TMainPage *p : m_pages)
        if (!rule.pages.contains(p->objectName()))
            m_pgcMain->setTabVisible(m_pgcMain->indexOf(p), false);
    // A rule with no pages hides the whole tab widget.
    m_pgcMain->setVisible(!rule.pages.isEmpty());
    // An active page in the rule wins. Otherwise, when the current tab is missing from the rule's
    // pages, the first listed page is selected: pages {Receivers, Users} with Accounts current
    // selects Receivers.
    if (!rule.activePage.isEmpty()) {
        if (TMainPage *p = page(rule.activePage))
            m_pgcMain->setCurrentWidget(p);
    } else if (!rule.pages.isEmpty()
               && (!m_pgcMain->currentWidget() || !rule.pages.contains(m_pgcMain->currentWidget()->objectName()))) {
        if (TMainPage *p = page(rule.pages.first()))
            m_pgcMain->setCurrentWidget(p);
    }
    m_pgcMain->blockSignals(false);

    // Entries by object name; a visible entry inside a hidden menu stays unreachable.
    auto applyMenu = [](QMenu *m, const QStringList &entries) {
        // Each non-separator action, and each in one level of submenu, is visible exactly when its
        // object name is listed; a menu whose list is empty is hidden entirely.
        for (QAction *a : m->actions()) {
            if (a->isSeparator())
                continue;
            a->setVisible(entries.contains(a->objectName()));
            if (QMenu *sub = a->menu())
                for (QAction *s : sub->actions())
                    if (!s->isSeparator())
                        s->setVisible(entries.contains(s->objectName()));
        }
        m->menuAction()->setVisible(!entries.isEmpty());
    };
    applyMenu(menu(QStringLiteral("mnuFile")), rule.fileMenu);
    applyMenu(menu(QStringLiteral("mnuView")), rule.viewMenu);
    applyMenu(menu(QStringLiteral("mnuTools")), rule.toolsMenu);
    menu(QStringLiteral("mnuHelp"))->menuAction()->setVisible(rule.helpMenu);

    // The user pane is empty when the rule has no prefix.
    m_stpLoggedUser->setText(rule.loggedUserPrefix.isEmpty() ? QString()
                                                             : rule.loggedUserPrefix + LoginText(Login().CurrentUserName));
    // Groups are rebuilt before pageChanged runs, so the group it opens exists in the new set.
    rebuildOutlook(rule);
    for (TMainPage *p : m_pages)
        p->applyModeRule(rule);
    pageChanged();
}

// The flag stops currentChanged from switching pages during the rebuild. Items go from last to
// first and each widget is deleted here, since QToolBox::removeItem does not delete it.
void TfrmMain::rebuildOutlook(const ModeRule &rule)
{
    m_rebuildingOutlook = true;
    while (m_outlook->count() > 0) {
        QWidget *w = m_outlook->widget(m_outlook->count() - 1);
        m_outlook->removeItem(m_outlook->count() - 1);
        delete w;
    }
    for (const OutlookGroupRule &g : rule.outlook) {
        auto *list = new QListWidget;
        // The caption loses its spaces and slashes: "IP Receivers" gives "grpIPReceivers".
        list->setObjectName(QStringLiteral("grp") + QString(g.caption).remove(QLatin1Char(' ')).remove(QLatin1Char('/')));
        list->setProperty("page", g.page);
        for (const QString &name : g.items) {
            auto *item = new QListWidgetItem(OutlookItemCaption(name), list);
            // The caption is for display; the object name kept in UserRole is the key into
            // m_outlookCommands.
            item->setData(Qt::UserRole, name);
        }
        list->setFrameShape(QFrame::NoFrame);
        connect(list, &QListWidget::itemClicked, this,
                [this](QListWidgetItem *item) { outlookItem(item->data(Qt::UserRole).toString()); });
        m_outlook->addItem(list, g.caption);
    }
    const bool loggedIn = rule.mode != ModeUnknown && rule.mode != ModeUnattended;
    // When logged in with at least two groups the second opens; otherwise the first.
    m_outlook->setCurrentIndex(loggedIn && m_outlook->count() >= 2 ? 1 : 0);
    m_rebuildingOutlook = false;
}

void TfrmMain::openOutlookGroupIndex(int group)
{
    // group counts from 1; 0 or anything above count is ignored.
    if (group < 1 || group > m_outlook->count())
        return;
    m_rebuildingOutlook = true;   // opening by rule must not switch the page again
    m_outlook->setCurrentIndex(group - 1);
    m_rebuildingOutlook = false;
}

QStringList TfrmMain::outlookGroups() const
{
    QStringList out;
    for (int i = 0; i < m_outlook->count(); ++i)
        out << m_outlook->itemText(i);
    return out;
}

// group counts from 1; an index with no widget gives an empty list.
QStringList TfrmMain::outlookItems(int group) const
{
    QStringList out;
    if (auto *list = qobject_cast<QListWidget *>(m_outlook->widget(group - 1)))
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
    return out;
}

// Counts from 1, and gives 0 when there are no groups.
int TfrmMain::openOutlookGroup() const { return m_outlook->count() ? m_outlook->currentIndex() + 1 : 0; }

QAction *TfrmMain::action(const QString &objectName) const { return findChild<QAction *>(objectName); }
QMenu *TfrmMain::menu(const QString &objectName) const { return findChild<QMenu *>(objectName); }

// ---- pages ----------------------------------------------------------------------

void TfrmMain::showPage(const QString &pageName)
{
    // Hidden pages are not shown. When the page is already current, setCurrentWidget would emit
    // nothing, so pageChanged is called directly.
    if (!pageShown(pageName))
        return;
    TMainPage *p = page(pageName);
    if (m_pgcMain->currentWidget() == p)
        pageChanged();
    else
        m_pgcMain->setCurrentWidget(p);
}

// The mode's group for the page is opened, the users page reloads each time it is shown, and every
// page, not only the current one, gets refreshState.
void TfrmMain::pageChanged()
{
    const QString name = currentPageName();
    if (name.isEmpty())
        return;
    openOutlookGroupIndex(OutlookGroupForPage(mode(), name));
    if (name == QLatin1String(kPageUsers))
        m_users->reload();
    for (TMainPage *p : m_pages)
        p->refreshState();
}

void TfrmMain::refreshAll()
{
    for (TMainPage *p : m_pages)
        p->reload();
}

// The account row is kept across the reload and clamped: row 7 with 6 rows left becomes row 5, and
// an empty grid gives -1. The progress notice stays up until the function returns.
void TfrmMain::receiverDeleted()
{
    TMXDBGrid *accounts = m_accounts->grid();
    const int row = accounts->currentRow();
    ProgressScope progress(QStringLiteral("Please Wait ..."), false);
    m_accounts->load(-1);
    accounts->setCurrentRow(qMin(row, accounts->rowCount() - 1));
}

// ---- commands ----------------------------------------------------------------

void TfrmMain::loginOrLogout(bool fromOutlook)
{
    // The window is restored and raised first, so the question or login dialog opens over a
    // visible window.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    if (m_loginButtonLogsOut) {
        if (!AskQuestion(QStringLiteral("Confirmation"), QStringLiteral("Do you really want to log out?"), MessageKind::YesNo))
            logOut(true);
    } else {
        int result = LoginCancel;
        {
            // The dialog is destroyed before any mode changes below.
            TfrmLogin login(m_dm, this);
            result = login.exec();
        }
        // With No Database shown and a database now open, the mode goes to ModeUnknown first. The
        // login mode is applied only when CheckPasswordExpiry succeeds; otherwise an error is
        // shown and no new mode is set.
        if (result == LoginOk) {
            // The login may have opened an account database while No Database showed.
            if (mode() == ModeNoDatabase && m_dm.databaseOpen())
                m_mode->SetMode(ModeUnknown);
            if (CheckPasswordExpiry(m_dm))
                applyLoginMode();
            else
                ShowError(QStringLiteral("You did not change your Password. Access denied."));
        } else if (result == LoginAbort) {
            // SetMode is called with the user type and then with ModeNoDatabase, so the window
            // ends in No Database.
            m_mode->UserType = std::uint8_t(Login().CurrentUserType);
            m_mode->SetMode(Login().CurrentUserType);
            m_mode->SetMode(ModeNoDatabase);
        }
    }
    if (fromOutlook)
        m_tmrRefresh->start();
}

void TfrmMain::addEntry()
{
    // With no current page (none shown, or the current tab hidden) nothing happens.
    if (TMainPage *p = currentPage())
        p->addEntry();
}

void TfrmMain::editEntry()
{
    if (TMainPage *p = currentPage())
        p->editEntry();
}

void TfrmMain::deleteEntry()
{
    if (TMainPage *p = currentPage())
        p->deleteEntry();
}

void TfrmMain::kovraTemplate() { m_accounts->kovraTemplate(); }
void TfrmMain::programming() { m_accounts->programming(); }
void TfrmMain::updateReceivers() { m_accounts->updateReceivers(); }
void TfrmMain::exportAccount() { m_accounts->exportAccount(); }
void TfrmMain::importAccount() { m_accounts->importAccount(); }
void TfrmMain::receiverTable() { m_receivers->receiverTable(); }
void TfrmMain::exportLogs() { RunExportLogs(m_dm, this); }
void TfrmMain::configure() { RunConfigure(m_dm, this); }
void TfrmMain::about() { ShowAbout(this); }
void TfrmMain::help() { OpenManual(this); }

void TfrmMain::changePassword()
{
    // The dialog is destroyed before the change is announced.
    int result = QDialog::Rejected;
    {
        TfrmChangePassword dlg(m_dm, this);
        result = dlg.exec();
    }
    if (result == QDialog::Accepted)
        AnnouncePasswordChanged(m_dm);
}

void TfrmMain::debugWindow()
{
    // Only the service login may open it. One window is created without a parent and reused; once
    // it is deleted the guarded pointer is null and a new one is made.
    if (!Login().ServiceLogin)
        return;
    if (!m_debugWindow)
        m_debugWindow = new TfrmDebug(nullptr);
    m_debugWindow->show();
    m_debugWindow->raise();
    m_debugWindow->activateWindow();
}

void TfrmMain::openDatabase()
{
    // The mode shown before opening is kept for ModesAfterOpen, and every page reloads afterwards.
    const int shown = mode();
    applyModes(ModesAfterOpen(RunOpenDatabase(m_dm, this), shown));
    refreshAll();
}

void TfrmMain::createDatabase()
{
    const int shown = mode();
    applyModes(ModesAfterOpen(RunCreateDatabase(m_dm, this), shown));
    refreshAll();
}

void TfrmMain::compactDatabase()
{
    RunCompactAndRepair(m_dm, this);
    refreshAll();
}

void TfrmMain::backupDatabase()
{
    RunBackup(m_dm, this);
    refreshAll();
}

void TfrmMain::restoreDatabase()
{
    RunRestore(m_dm, this);
    refreshAll();
}

void TfrmMain::outlookItem(const QString &name)
{
    // Names with no command do nothing.
    const auto it = m_outlookCommands.find(name);
    if (it != m_outlookCommands.end())
        it->second();
}

void TfrmMain::setCurrentDatabaseLabel(const QString &path) { m_lblCurrentDatabase->setPath(path); }

void TfrmMain::setDebugButtonVisible(bool visible) { m_btnDebug->setVisible(visible); }

// Returns false, closing nothing, while the console is busy or a progress window is visible.
// Otherwise it closes open questions and message dialogs, prepares and rejects every other visible
// dialog apart from message and progress windows, closes the debug window and shows a timed
// notice.
bool TfrmMain::closeWindowsForAutoLogout()
{
    if (ConsoleBusy())
        return false;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmProgress *>(w) && w->isVisible())
            return false;
    if (mode() == ModeNoDatabase)
        m_dm.setNeedsDatabase(true);
    // Questions and file dialogs first: they sit on top of the windows below.
    Front().closeOpenQuestions();
    TMXMessageDialog::declineAll();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *dlg = qobject_cast<QDialog *>(w);
        if (!dlg || !dlg->isVisible() || qobject_cast<TMXMessageDialog *>(w) || qobject_cast<TfrmProgress *>(w))
            continue;
        if (auto *form = qobject_cast<TBaseForm *>(w))
            form->prepareAutoLogout();   // e.g. the template window forgets its unsaved mark
        dlg->reject();
    }
    if (m_debugWindow)
        m_debugWindow->close();
    ShowTimedInfo(QStringLiteral("Auto-Logout."), kNoticeLifetime);
    return true;
}

// ---- closing and placement ----------------------------------------------------

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // When quitting is refused the event is ignored, and placement is still saved unless the mode
    // is unattended. On quit the parentless debug window is closed explicitly before closed is
    // emitted.
    if (!QuitRequested(m_dm, mode())) {
        if (mode() != ModeUnattended)
            savePlacement();
        event->ignore();
        return;
    }
    savePlacement();
    if (m_debugWindow)
        m_debugWindow->close();
    event->accept();
    Q_EMIT closed();
}

void TfrmMain::restorePlacement()
{
    const IniFile ini(ConfigFilePath());
    const QString s = placementSection();
    // Without a saved Width the window keeps its constructed size and position.
    if (!ini.hasKey(s, QStringLiteral("Width")))
        return;
    // Saved sizes never go below the minimum: a saved Width of 600 becomes 790.
    const int w = qMax(minimumWidth(), ini.readInteger(s, QStringLiteral("Width"), width()));
    const int h = qMax(minimumHeight(), ini.readInteger(s, QStringLiteral("Height"), height()));
    const int left = ini.readInteger(s, QStringLiteral("Left"), pos().x());
    const int top = ini.readInteger(s, QStringLiteral("Top"), pos().y());
    resize(w, h);
    // Keep the window reachable when the screen shrank since it was saved.
    QRect r(left, top, w, h);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        // A saved rectangle entirely outside the primary screen's available area is moved to that
        // area's top-left.
        if (!avail.intersects(r))
            r.moveTopLeft(avail.topLeft());
    }
    move(r.topLeft());
    if (ini.readBool(s, QStringLiteral("Maximized"), false))
        setWindowState(windowState() | Qt::WindowMaximized);
}

bool TfrmMain::savePlacement()
{
    IniFile ini(ConfigFilePath());
    const QString s = placementSection();
    // normalGeometry keeps a maximized window's restored size; geometry is used when it is not
    // valid. The maximized state is stored separately.
    const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    ini.writeInteger(s, QStringLiteral("Left"), g.x());
    ini.writeInteger(s, QStringLiteral("Top"), g.y());
    ini.writeInteger(s, QStringLiteral("Width"), g.width());
    ini.writeInteger(s, QStringLiteral("Height"), g.height());
    ini.writeBool(s, QStringLiteral("Maximized"), isMaximized());
    // A failed save shows a timed error and returns false.
    if (ini.save())
        return true;
    ShowTimedError(WriteErrorText(), kNoticeLifetime);
    return false;
}

} // namespace kovra

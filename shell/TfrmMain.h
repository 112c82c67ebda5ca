#pragma once
// "Kovra Console | Main": the console's one main window. It holds the menus,
// the outlook bar, the status bar, its placement and the windows it opened;
// the four pages (accounts, receivers, users, logs) hold their own lists and
// commands. The mode (TApplicationMode) decides what is offered.
#include "MainWindowHooks.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolBox;

namespace kovra {

class AutoLogout;
class TMXPathLabel;
class TAccountsPage;
class TApplicationMode;
class TLogsPage;
class TMainPage;
class TReceiversPage;
class TUsersPage;
class TdmdMain;
struct ModeRule;

class TfrmMain : public QMainWindow, public MainWindowHooks {
    Q_OBJECT
public:
    explicit TfrmMain(TdmdMain &dm, QWidget *parent = nullptr);
    ~TfrmMain() override;

    TApplicationMode &applicationMode() { return *m_mode; }
    TdmdMain &dm() { return m_dm; }
    AutoLogout *autoLogout() const { return m_autoLogout; }

    // ---- MainWindowHooks -------------------------------------------------
    int mode() const override;
    void logOut(bool logEvent) override;
    bool closeWindowsForAutoLogout() override;
    void setCurrentDatabaseLabel(const QString &path) override;
    void setDebugButtonVisible(bool visible) override;
    void refreshAll() override;

    void setMode(int mode);
    void applyLoginMode();

    // ---- commands (every source ends here) -------------------------------
    void loginOrLogout(bool fromOutlook = false);
    // Add, Edit and Delete of the page shown.
    void addEntry();
    void editEntry();
    void deleteEntry();
    void showPage(const QString &pageName);   // View entries and outlook groups
    QString currentPageName() const;
    void kovraTemplate();
    void programming();
    void updateReceivers();
    void receiverTable();
    void exportAccount();
    void importAccount();
    void configure();
    void about();
    void help();
    void changePassword();
    void debugWindow();
    void openDatabase();
    void createDatabase();
    void compactDatabase();
    void backupDatabase();
    void restoreDatabase();
    void exportLogs();
    // Outlook item by its object name (e.g. "oliAddAccount").
    void outlookItem(const QString &name);

    // ---- what tests and the mode read ----------------------------------
    QToolBox *outlookBar() const { return m_outlook; }
    QStringList outlookGroups() const;
    QStringList outlookItems(int group) const;   // 1-based, captions as shown
    int openOutlookGroup() const;                // 1-based, 0 when none
    QStringList shownPages() const;
    QAction *action(const QString &objectName) const;
    QMenu *menu(const QString &objectName) const;
    // Window placement in KOVRACONSOLE.INI.
    void restorePlacement();
    bool savePlacement();
    QString placementSection() const { return QStringLiteral("TfrmMain"); }

Q_SIGNALS:
    // The window closed after the quit rule let it go: the console ends.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    friend class TApplicationMode;
    void buildTopPanel();
    void buildMenus();
    void buildPages();
    void buildStatusBar();
    void applyModeRule(const ModeRule &rule);
    void applyModes(const QList<int> &modes);
    void rebuildOutlook(const ModeRule &rule);
    void openOutlookGroupIndex(int group);
    void pageChanged();
    TMainPage *page(const QString &pageName) const;
    TMainPage *currentPage() const;
    bool pageShown(const QString &pageName) const;
    void receiverDeleted();

    TdmdMain &m_dm;
    std::unique_ptr<TApplicationMode> m_mode;
    AutoLogout *m_autoLogout = nullptr;
    bool m_rebuildingOutlook = false;
    // What btnLogin does: its caption changes only in the modes that set one.
    bool m_loginButtonLogsOut = false;
    std::map<QString, std::function<void()>> m_outlookCommands;

    QPushButton *m_btnLogin = nullptr;
    QPushButton *m_btnConfig = nullptr;
    QPushButton *m_btnRefresh = nullptr;
    QPushButton *m_btnDebug = nullptr;
    QPushButton *m_btnAbout = nullptr;
    QPushButton *m_btnExit = nullptr;
    TMXPathLabel *m_lblCurrentDatabase = nullptr;
    QToolBox *m_outlook = nullptr;
    QTimer *m_tmrRefresh = nullptr;
    QTabWidget *m_pgcMain = nullptr;

    TAccountsPage *m_accounts = nullptr;
    TReceiversPage *m_receivers = nullptr;
    TUsersPage *m_users = nullptr;
    TLogsPage *m_logs = nullptr;
    QList<TMainPage *> m_pages;   // design order

    QLabel *m_stpMode = nullptr;
    QLabel *m_stpLoggedUser = nullptr;
    QLabel *m_stpIPAddress = nullptr;

    QPointer<QWidget> m_debugWindow;
};

} // namespace kovra

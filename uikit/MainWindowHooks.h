#pragma once
// What core code may ask of the main window while it exists. The main window
// (or a test's stand-in) is registered for its lifetime by constructing this
// base; MainWindow() is null before it is created (start-up, login at start,
// kovra-cli, tests of other windows). Modes are applied by the main window
// itself from what the core's flows return; nothing here sets one.
#include <QString>

namespace kovra {

class MainWindowHooks {
public:
    MainWindowHooks();
    virtual ~MainWindowHooks();
    MainWindowHooks(const MainWindowHooks &) = delete;
    MainWindowHooks &operator=(const MainWindowHooks &) = delete;

    virtual int mode() const = 0;                       // the mode last applied
    virtual void logOut(bool logEvent) = 0;
    virtual bool closeWindowsForAutoLogout() = 0;
    virtual void setCurrentDatabaseLabel(const QString &path) = 0;
    virtual void setDebugButtonVisible(bool visible) = 0;
    virtual void refreshAll() = 0;                      // re-read every page and counter
};

MainWindowHooks *MainWindow();

} // namespace kovra

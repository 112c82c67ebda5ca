/*
 * Holds the process-wide state behind the message seam: the installed front end, a built-in
 * fallback, the text of the last deduplicated timed notice and the registered main window. Every
 * free function goes through Front(), which picks the installed front end or the fallback at each
 * call, so installing another one takes effect on the next call. ShowMessageDialog adds the "no
 * second copy" rule for negative lifetimes before reaching the front end, and TimedMessageClosed
 * lifts it again. MainWindowHooks registers itself in its constructor and unregisters in its
 * destructor.
 */
#include "MessageDialogs.h"
#include "MainWindowHooks.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTextStream>

namespace kovra {
namespace {

// Used until a front end installs its own: writes to stderr, declines questions.
class NullProgress : public ProgressSink {
public:
    void begin(const QString &, bool) override {}
    void setText(const QString &) override {}
    void setPercent(int) override {}
    bool cancelled() override { return false; }
    void end() override {}
};

class StderrFrontEnd : public FrontEnd {
public:
    bool showMessage(const QString &caption, const QString &text, MessageKind kind, bool,
                     int) override
    {
        QTextStream(stderr) << caption << ": " << text << Qt::endl;
        // OneButton reports false (not declined); OkCancel and YesNo report true, so every
        // question asked of the fallback counts as declined.
        return kind != MessageKind::OneButton;
    }
    QString openFileName(const FileDialogRequest &) override { return {}; }
    QString saveFileName(const FileDialogRequest &) override { return {}; }
    QString selectFolder(const QString &, const QString &) override { return {}; }
    ProgressSink &progress() override { return m_progress; }

private:
    NullProgress m_progress;
};

// A static object, so Front() has something to return before any front end is installed and after
// SetFrontEnd(nullptr) or ResetFrontEnd().
StderrFrontEnd g_fallback;
FrontEnd *g_frontEnd = nullptr;
QString g_lastTimedMessage;
MainWindowHooks *g_mainWindow = nullptr;

} // namespace

bool FrontEnd::changeExpiredPassword(TdmdMain &, const QString &) { return false; }
QString FrontEnd::chooseServicePassword(const QString &) { return QString(); }

void FrontEnd::requestTermination()
{
    // Queued, the quit runs once the event loop processes it, so a request made before exec()
    // still ends the loop; with no application object nothing happens.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

FrontEnd *SetFrontEnd(FrontEnd *frontEnd)
{
    FrontEnd *old = g_frontEnd;
    g_frontEnd = frontEnd;
    return old;
}

FrontEnd &Front()
{
    return g_frontEnd ? *g_frontEnd : static_cast<FrontEnd &>(g_fallback);
}

void ResetFrontEnd()
{
    g_frontEnd = nullptr;
    g_lastTimedMessage.clear();
}

bool ShowMessageDialog(const QString &caption, const QString &text, MessageKind kind,
                       bool infoStyle, int lifetimeMs)
{
    // A negative lifetime turns on deduplication: the same text as the last timed notice is not
    // shown again and the call reports declined. Example: -5000 twice with one text shows it once
    // for 5000 ms. Only the latest text is remembered, so a different notice in between lets the
    // first one appear again.
    if (lifetimeMs < 0) {
        if (text == g_lastTimedMessage)
            return true;
        g_lastTimedMessage = text;
        lifetimeMs = -lifetimeMs;
    }
    const bool declined = Front().showMessage(caption, text, kind, infoStyle, lifetimeMs);
    // Timed notices always report true, whatever the front end returned; only modal calls pass the
    // person's answer on.
    return lifetimeMs != 0 ? true : declined;
}

void ShowInfo(const QString &text) { ShowMessageDialog("Information", text, MessageKind::OneButton, true, 0); }
void ShowTimedInfo(const QString &text, int lifetimeMs) { ShowMessageDialog("Information", text, MessageKind::OneButton, true, lifetimeMs); }
void ShowError(const QString &text) { ShowMessageDialog("Error", text, MessageKind::OneButton, false, 0); }
void ShowTimedError(const QString &text, int lifetimeMs) { ShowMessageDialog("Error", text, MessageKind::OneButton, false, lifetimeMs); }
bool AskQuestion(const QString &caption, const QString &text, MessageKind kind) { return ShowMessageDialog(caption, text, kind, true, 0); }

QString LastTimedMessage() { return g_lastTimedMessage; }

void TimedMessageClosed(const QString &text)
{
    // Any timed notice closing clears the mark, as its own timer or button does.
    Q_UNUSED(text);
    // The mark is cleared whichever notice closed, even one whose text is not the remembered one.
    g_lastTimedMessage.clear();
}

void ResetLastTimedMessage() { g_lastTimedMessage.clear(); }
void CloseTimedMessages() { Front().closeTimedMessages(); }
void WaitForTimedMessages() { Front().waitForTimedMessages(); }

QString OpenFileName(const FileDialogRequest &request) { return Front().openFileName(request); }
QString SaveFileName(const FileDialogRequest &request) { return Front().saveFileName(request); }
QString SelectFolder(const QString &title, const QString &folder) { return Front().selectFolder(title, folder); }
bool PrintReport(const ReportData &report) { return Front().printReport(report); }

// ProgressScope keeps no state of its own: each call reaches Front().progress() at the moment it
// is made.
ProgressScope::ProgressScope(const QString &text, bool cancelButton) { Front().progress().begin(text, cancelButton); }
ProgressScope::~ProgressScope() { Front().progress().end(); }
void ProgressScope::setText(const QString &text) { Front().progress().setText(text); }
void ProgressScope::setPercent(int percent) { Front().progress().setPercent(percent); }
bool ProgressScope::cancelled() { return Front().progress().cancelled(); }

// ---- the main window -----------------------------------------------------------

MainWindowHooks::MainWindowHooks() { g_mainWindow = this; }

MainWindowHooks::~MainWindowHooks()
{
    // Only the registered instance clears the pointer, so destroying an older window does not
    // unregister a newer one that replaced it.
    if (g_mainWindow == this)
        g_mainWindow = nullptr;
}

MainWindowHooks *MainWindow() { return g_mainWindow; }

} // namespace kovra

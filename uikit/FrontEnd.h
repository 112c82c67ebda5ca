#pragma once
// What a front end provides to the rest of the console: messages, questions,
// file dialogs, the progress window, the wait cursor, the forced password
// change, the first service password and the end of the application. Widgets in the console, the terminal
// in kovra-cli, a scripted answerer in tests; one is installed for the whole
// process. Core code reaches it only through the free functions of
// MessageDialogs.h and Front().
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace kovra {

class TdmdMain;

enum class MessageKind : std::uint8_t { OneButton = 0, OkCancel = 1, YesNo = 2 };

struct FileDialogRequest {
    QString title;
    QString folder;          // folder to start in
    QString fileName;        // proposed name (save dialogs)
    QString filter;          // e.g. "Kovra Account Files (*.kva)"
    QString defaultSuffix;   // e.g. "kva"
    bool confirmOverwrite = false;
    bool mustExist = false;
};

// A banded report as the print form draws it: page header (heading and one
// label/value line), a column header and one line per row, on every page.
struct ReportData {
    QString title;            // document name
    QString heading;
    bool headingCentered = false;
    QString subLabel;         // e.g. "Template:"
    QString subValue;         // e.g. the template's name
    QStringList columns;
    QList<QStringList> rows;
};

// The progress window: a text line, a percentage bar and a Cancel button whose
// flag long operations poll between steps.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void begin(const QString &text, bool cancelButton) = 0;
    virtual void setText(const QString &text) = 0;
    virtual void setPercent(int percent) = 0;
    virtual bool cancelled() = 0;   // also lets pending UI events run
    virtual void end() = 0;
};

class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // ---- messages and dialogs ---------------------------------------------
    // lifetimeMs > 0: timed notice, shown without waiting; the front end must
    // call TimedMessageClosed() when it goes away. lifetimeMs == 0: modal.
    // Returns true when the person declined (No / Cancel).
    virtual bool showMessage(const QString &caption, const QString &text, MessageKind kind,
                             bool infoStyle, int lifetimeMs) = 0;
    virtual QString openFileName(const FileDialogRequest &request) = 0;   // empty: cancelled
    virtual QString saveFileName(const FileDialogRequest &request) = 0;   // empty: cancelled
    virtual QString selectFolder(const QString &title, const QString &folder) = 0;
    virtual ProgressSink &progress() = 0;
    // The printer dialog and the print: true when the report was printed,
    // false when the dialog was cancelled or printing failed.
    virtual bool printReport(const ReportData &report) { Q_UNUSED(report); return false; }
    // Auto-logout: close every open question as No/Cancel.
    virtual void closeOpenQuestions() {}
    // Closes the timed notices still on screen (each reports TimedMessageClosed).
    virtual void closeTimedMessages() {}
    // Returns once no timed notice is on screen any more (lifetime or click);
    // the event loop runs meanwhile.
    virtual void waitForTimedMessages() {}

    // ---- the rest of what the console asks of a person or the desktop --------
    // The hourglass while archives are written or read.
    virtual void setWaitCursor(bool on) { Q_UNUSED(on); }
    // An expired password: the change-password window with the old password
    // filled in and locked. True when a new password was saved; a front end
    // that cannot offer the window leaves the password expired.
    virtual bool changeExpiredPassword(TdmdMain &dm, const QString &oldPassword);
    // An installation folder without a service password: the one the person
    // chose (typed twice, 8 to 30 characters), or empty when they declined. A
    // front end that cannot ask declines.
    virtual QString chooseServicePassword(const QString &folder);
    // Asks the application to end. The default quits as soon as the event loop
    // runs, so that a request made before it starts still ends the console.
    virtual void requestTermination();
};

// Installs a front end for the whole process; returns the previous one.
// Null goes back to the built-in one (stderr, every question declined).
FrontEnd *SetFrontEnd(FrontEnd *frontEnd);
FrontEnd &Front();

// Puts the seam back as a fresh process has it: no front end installed, no
// timed notice on screen.
void ResetFrontEnd();

// RAII over the wait cursor.
class WaitCursorScope {
public:
    WaitCursorScope() { Front().setWaitCursor(true); }
    ~WaitCursorScope() { Front().setWaitCursor(false); }
    WaitCursorScope(const WaitCursorScope &) = delete;
    WaitCursorScope &operator=(const WaitCursorScope &) = delete;
};

} // namespace kovra

#pragma once
// The one seam through which every message, question, file dialog and progress
// window of the console passes. Core code calls the free functions below; the
// installed front end (FrontEnd.h) decides how they reach a person (widgets,
// terminal) or a test (scripted answers).
#include "FrontEnd.h"

#include <QString>
#include <QStringList>

namespace kovra {

// Message dialogs. All return true when the person declined; timed ones
// return true at once.
bool ShowMessageDialog(const QString &caption, const QString &text, MessageKind kind,
                       bool infoStyle, int lifetimeMs);
void ShowInfo(const QString &text);
void ShowTimedInfo(const QString &text, int lifetimeMs);
void ShowError(const QString &text);
void ShowTimedError(const QString &text, int lifetimeMs);
bool AskQuestion(const QString &caption, const QString &text, MessageKind kind);

// A negative lifetime means "no second copy while this text is on screen".
// The console's notices stay 5 seconds and are never shown twice at once.
inline constexpr int kNoticeLifetime = -5000;
QString LastTimedMessage();
void TimedMessageClosed(const QString &text);   // called by backends when a timed notice closes
void ResetLastTimedMessage();
// An outcome that replaces what was said before (e.g. the end of a login)
// clears the older notices first, so they do not stack above it.
void CloseTimedMessages();
// A process that ends keeps its last notices readable until they have gone.
void WaitForTimedMessages();

QString OpenFileName(const FileDialogRequest &request);
QString SaveFileName(const FileDialogRequest &request);
QString SelectFolder(const QString &title, const QString &folder);
bool PrintReport(const ReportData &report);

// RAII over the process-wide progress window.
class ProgressScope {
public:
    explicit ProgressScope(const QString &text, bool cancelButton = true);
    ~ProgressScope();
    ProgressScope(const ProgressScope &) = delete;
    ProgressScope &operator=(const ProgressScope &) = delete;
    void setText(const QString &text);
    void setPercent(int percent);
    bool cancelled();
};

} // namespace kovra

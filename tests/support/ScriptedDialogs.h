#pragma once
// Test front end: records everything shown and answers questions and file
// dialogs from queues; counts termination requests instead of quitting.
// Installed for its lifetime.
#include "MessageDialogs.h"

#include <functional>

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

namespace kovra {

struct ShownMessage {
    QString caption;
    QString text;
    MessageKind kind;
    bool infoStyle;
    int lifetimeMs;   // as the backend received it (positive for timed notices)
};

class ScriptedDialogs : public FrontEnd {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    // Question answers: true = decline (No/Cancel), false = agree (Yes/OK).
    // An unscripted question fails the test via qWarning and is declined.
    void answerYes() { m_answers.enqueue(false); }
    void answerNo() { m_answers.enqueue(true); }
    void queueFile(const QString &path) { m_files.enqueue(path); }   // "" = dialog cancelled
    // Counted from this call on.
    void cancelProgressAfter(int polls)
    {
        m_cancelAfter = polls;
        m_polls = 0;
    }
    // The printer dialog "prints" to this PDF file; "" or nothing queued = cancelled.
    void queuePrintFile(const QString &pdfPath) { m_printFiles.enqueue(pdfPath); }
    const QList<ReportData> &printedReports() const { return m_reports; }
    // What happens when a password has expired; without one the password is
    // left unchanged, as with a window closed by Cancel.
    using ExpiredPasswordChange = std::function<bool(TdmdMain &dm, const QString &oldPassword)>;
    void onExpiredPassword(ExpiredPasswordChange change) { m_expiredChange = std::move(change); }
    // Answers for the first start's service-password dialog ("" = declined);
    // nothing queued declines. Each request records the folder it named.
    void queueServicePassword(const QString &password) { m_servicePasswords.enqueue(password); }
    const QStringList &servicePasswordRequests() const { return m_servicePasswordRequests; }

    // Timed notices stay "on screen" until this is called, as they would for 5 s.
    void closeTimedMessages() override;
    // Records the wait and lets the notices run out.
    void waitForTimedMessages() override;
    // The timed notices on screen now, and those that a wait let run out.
    const QStringList &openTimedMessages() const { return m_openTimed; }
    const QStringList &waitedFor() const { return m_waitedFor; }

    const QList<ShownMessage> &shown() const { return m_shown; }
    QStringList texts() const;
    QString lastText() const { return m_shown.isEmpty() ? QString() : m_shown.last().text; }
    bool unansweredQuestion() const { return m_unanswered; }
    int pendingAnswers() const { return int(m_answers.size()); }
    const QList<FileDialogRequest> &fileRequests() const { return m_fileRequests; }
    const QStringList &progressTexts() const { return m_progressTexts; }
    const QList<int> &progressPercents() const { return m_percents; }
    int terminations() const { return m_terminations; }
    void clear();

    bool showMessage(const QString &caption, const QString &text, MessageKind kind,
                     bool infoStyle, int lifetimeMs) override;
    QString openFileName(const FileDialogRequest &request) override;
    QString saveFileName(const FileDialogRequest &request) override;
    QString selectFolder(const QString &title, const QString &folder) override;
    ProgressSink &progress() override { return m_progress; }
    bool printReport(const ReportData &report) override;
    bool changeExpiredPassword(TdmdMain &dm, const QString &oldPassword) override;
    QString chooseServicePassword(const QString &folder) override;
    void requestTermination() override { ++m_terminations; }
    // The wait cursor: how deep it is set now, and how often it was set.
    void setWaitCursor(bool on) override
    {
        m_waitDepth += on ? 1 : -1;
        m_waitCursors += on ? 1 : 0;
    }
    int waitCursorDepth() const { return m_waitDepth; }
    int waitCursorsShown() const { return m_waitCursors; }

private:
    class Progress : public ProgressSink {
    public:
        explicit Progress(ScriptedDialogs &owner) : m_owner(owner) {}
        void begin(const QString &text, bool cancelButton) override;
        void setText(const QString &text) override;
        void setPercent(int percent) override;
        bool cancelled() override;
        void end() override;
        bool active = false;
        bool cancelButton = false;
    private:
        ScriptedDialogs &m_owner;
    };
    QString nextFile();

    FrontEnd *m_previous;
    QList<ShownMessage> m_shown;
    QQueue<bool> m_answers;
    QQueue<QString> m_files;
    QQueue<QString> m_printFiles;
    QList<ReportData> m_reports;
    QList<FileDialogRequest> m_fileRequests;
    QStringList m_progressTexts;
    QList<int> m_percents;
    QStringList m_openTimed;
    ExpiredPasswordChange m_expiredChange;
    QQueue<QString> m_servicePasswords;
    QStringList m_servicePasswordRequests;
    int m_terminations = 0;
    int m_waitDepth = 0;
    int m_waitCursors = 0;
    QStringList m_waitedFor;
    int m_cancelAfter = -1;
    int m_polls = 0;
    bool m_unanswered = false;
    Progress m_progress{*this};
};

} // namespace kovra

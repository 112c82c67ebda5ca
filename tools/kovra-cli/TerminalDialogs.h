#pragma once
// Terminal backend of the dialog seam for kovra-cli: notices to stderr,
// questions answered by --yes/--no or a prompt, file dialogs answered from the
// command's arguments, progress lines to stderr when it is a terminal, Ctrl-C
// as the Cancel button.
#include "MessageDialogs.h"

#include <QQueue>
#include <QString>

namespace kovra {

enum class CliAnswer;

class TerminalDialogs : public FrontEnd {
public:
    explicit TerminalDialogs(CliAnswer answer);
    ~TerminalDialogs() override;

    void queueFile(const QString &path) { m_files.enqueue(path); }
    // The printer of the terminal: the next report is written to this PDF file.
    void queuePrintFile(const QString &pdfPath) { m_printFiles.enqueue(pdfPath); }
    // The next question is answered by the command itself (true = decline),
    // e.g. "load a template?" by whether --template was given.
    void queueAnswer(bool declined) { m_answers.enqueue(declined); }
    // Set when a question had to be declined because nobody could answer it.
    bool declinedUnasked() const { return m_declinedUnasked; }
    // The last error notice shown, so a run over several accounts can report
    // each one's failure on its own line.
    QString lastError() const { return m_lastError; }
    void clearLastError() { m_lastError.clear(); }

    bool showMessage(const QString &caption, const QString &text, MessageKind kind,
                     bool infoStyle, int lifetimeMs) override;
    QString openFileName(const FileDialogRequest &request) override;
    QString saveFileName(const FileDialogRequest &request) override;
    QString selectFolder(const QString &title, const QString &folder) override;
    ProgressSink &progress() override { return m_progress; }
    bool printReport(const ReportData &report) override;

    // Reads a line from the terminal without echo (stdin when it is no terminal).
    static QString readSecret(const QString &prompt);
    // Progress (texts, percentages) is drawn only when stderr is a terminal.
    static bool progressDrawn();

private:
    class Progress : public ProgressSink {
    public:
        void begin(const QString &text, bool cancelButton) override;
        void setText(const QString &text) override;
        void setPercent(int percent) override;
        bool cancelled() override;
        void end() override;

    private:
        QString m_text;
        int m_percent = -1;
        int m_depth = 0;
    };

    FrontEnd *m_previous;
    CliAnswer m_answer;
    QQueue<QString> m_files;
    QQueue<QString> m_printFiles;
    QQueue<bool> m_answers;
    Progress m_progress;
    bool m_declinedUnasked = false;
    QString m_lastError;
};

// True once Ctrl-C was pressed while a progress with a Cancel button was running.
bool CancelRequested();

} // namespace kovra

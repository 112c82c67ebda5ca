#pragma once
// The widget front end: message dialogs, file dialogs, the progress window and
// the wait cursor of the console (ConsoleFrontEnd adds the shell's windows).
#include "MessageDialogs.h"

#include <QPointer>

class QFileDialog;

namespace kovra {

class TfrmProgress;

class TWidgetDialogBackend : public FrontEnd {
public:
    TWidgetDialogBackend();
    ~TWidgetDialogBackend() override;

    bool showMessage(const QString &caption, const QString &text, MessageKind kind,
                     bool infoStyle, int lifetimeMs) override;
    QString openFileName(const FileDialogRequest &request) override;
    QString saveFileName(const FileDialogRequest &request) override;
    QString selectFolder(const QString &title, const QString &folder) override;
    ProgressSink &progress() override;
    bool printReport(const ReportData &report) override;
    void closeOpenQuestions() override;
    void setWaitCursor(bool on) override;
    void closeTimedMessages() override;
    void waitForTimedMessages() override;

    // The progress window while an operation shows it, else null.
    TfrmProgress *activeProgress() const;
    // "Kovra Account Files (*.kva)|*.kva" style filters become Qt filters.
    static QString QtFilter(const QString &filter);

private:
    QString runFileDialog(const FileDialogRequest &request, bool save);

    TfrmProgress *m_progress = nullptr;
    QPointer<QFileDialog> m_fileDialog;
};

} // namespace kovra

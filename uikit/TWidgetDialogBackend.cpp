/*
 * Implements the front-end calls with Qt widgets. Messages go to TMXMessageDialog, file and folder
 * choices run a non-native QFileDialog, printing goes through QPrintDialog and TfrmPrint, and a
 * progress window is created on first use. While a file dialog runs, m_fileDialog points at it, so
 * closeOpenQuestions can reject it along with any open message dialogs. Timed notices are found
 * through openDialogs, then either declined or waited out by a polling event loop.
 */
#include "TWidgetDialogBackend.h"

#include <QApplication>

#include "TBaseForm.h"
#include "TMXMessageDialog.h"
#include "TfrmPrint.h"
#include "TfrmProgress.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QHeaderView>
#include <QPrintDialog>
#include <QPrinter>
#include <QStringList>
#include <QTimer>
#include <QTreeView>

namespace kovra {

namespace {

// Qt's own file dialog opens small, with a size column too narrow for its
// figures ("36....KiB"): give it room and fit the detail columns to their text.
void ReadableColumns(QFileDialog &dlg)
{
    // The dialog is at least 760x440, keeping any larger size hint.
    dlg.resize(dlg.sizeHint().expandedTo(QSize(760, 440)));
    // If no tree view by that name exists, only the resize applies. Column 0 (the name) stretches,
    // and the other columns fit their contents.
    if (auto *tree = dlg.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = tree->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int c = 1; c < header->count(); ++c)
            header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
}

} // namespace

TWidgetDialogBackend::TWidgetDialogBackend() = default;

// The backend owns the progress window, which is created lazily in progress().
TWidgetDialogBackend::~TWidgetDialogBackend() { delete m_progress; }

bool TWidgetDialogBackend::showMessage(const QString &caption, const QString &text,
                                       MessageKind kind, bool infoStyle, int lifetimeMs)
{
    return TMXMessageDialog::Execute(caption, text, kind, infoStyle, lifetimeMs);
}

// Example: "Text files|*.txt;*.log|All|*" becomes "Text files (*.txt *.log);;All (*)". A
// description that already has "(" is kept as it is. A trailing description without patterns is
// dropped, and a filter with no "|" is returned unchanged.
QString TWidgetDialogBackend::QtFilter(const QString &filter)
{
    if (!filter.contains(QLatin1Char('|')))
        return filter;
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString desc = parts[i];
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        out << (desc.contains(QLatin1Char('(')) ? desc : desc + QLatin1String(" (") + patterns + QLatin1Char(')'));
    }
    return out.join(QLatin1String(";;"));
}

QString TWidgetDialogBackend::runFileDialog(const FileDialogRequest &request, bool save)
{
    QFileDialog dlg(nullptr, ApplyCaptionRule(request.title), request.folder, QtFilter(request.filter));
    // The non-native dialog is the one whose child widgets ReadableColumns looks for.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (save) {
        dlg.setFileMode(QFileDialog::AnyFile);
        if (!request.confirmOverwrite)
            dlg.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dlg.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    }
    if (!request.defaultSuffix.isEmpty())
        dlg.setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty())
        dlg.selectFile(request.fileName);
    ReadableColumns(dlg);
    // This points at a stack object only while exec() runs, so it is cleared as soon as exec()
    // returns.
    m_fileDialog = &dlg;
    const int r = dlg.exec();
    m_fileDialog = nullptr;
    // A cancelled dialog, or one with no selection, yields an empty string.
    if (r != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().first();
}

bool TWidgetDialogBackend::printReport(const ReportData &report)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(report.title);
    TfrmPrint::PreparePage(printer);
    QPrintDialog dlg(&printer);
    dlg.setWindowTitle(ApplyCaptionRule(QStringLiteral("Print")));
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // render returns 0 when the painter cannot begin on the printer, which becomes false here.
    return TfrmPrint(report).render(printer) > 0;
}

QString TWidgetDialogBackend::openFileName(const FileDialogRequest &request) { return runFileDialog(request, false); }
QString TWidgetDialogBackend::saveFileName(const FileDialogRequest &request) { return runFileDialog(request, true); }

QString TWidgetDialogBackend::selectFolder(const QString &title, const QString &folder)
{
    QFileDialog dlg(nullptr, ApplyCaptionRule(title), folder);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly);
    ReadableColumns(dlg);
    m_fileDialog = &dlg;
    const int r = dlg.exec();
    m_fileDialog = nullptr;
    if (r != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().first();
}

ProgressSink &TWidgetDialogBackend::progress()
{
    if (!m_progress)
        m_progress = new TfrmProgress;
    return *m_progress;
}

TfrmProgress *TWidgetDialogBackend::activeProgress() const
{
    return (m_progress && m_progress->isActive()) ? m_progress : nullptr;
}

void TWidgetDialogBackend::closeOpenQuestions()
{
    // m_fileDialog is null when no file or folder dialog is running.
    if (m_fileDialog)
        m_fileDialog->reject();
    TMXMessageDialog::declineAll();
}

void TWidgetDialogBackend::setWaitCursor(bool on)
{
    // Override cursors stack, so each call with on must be matched by one with off.
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TWidgetDialogBackend::closeTimedMessages()
{
    // Declining a timed notice presses its Done or No/Cancel button, depending on its kind.
    for (TMXMessageDialog *d : TMXMessageDialog::openDialogs())
        if (d->isTimed())
            d->decline();
}

void TWidgetDialogBackend::waitForTimedMessages()
{
    auto anyOpen = [] {
        for (TMXMessageDialog *d : TMXMessageDialog::openDialogs())
            if (d->isTimed())
                return true;
        return false;
    };
    // Returns at once when no timed notice is open, without starting a loop.
    if (!anyOpen())
        return;
    // Each notice closes by its own timer or button; poll rather than wire
    // every dialog, since one may open while waiting.
    QEventLoop loop;
    QTimer poll;
    // A nested event loop keeps timers and clicks flowing. The check runs every 50 ms, and the
    // loop quits once no timed notice is visible, including any that opened during the wait.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!anyOpen())
            loop.quit();
    });
    poll.start(50);
    loop.exec();
}

} // namespace kovra

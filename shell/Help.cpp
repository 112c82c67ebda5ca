#include "Help.h"

#include "KovraHome.h"
#include "MessageDialogs.h"
#include "TfrmHelp.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace kovra {
namespace {

UrlOpener &opener()
{
    static UrlOpener current;
    return current;
}

// The installation folder's copy, else the one an installed program keeps
// with its templates (the package does not put the manual in users' folders).
QString manualFile(const QString &name)
{
    const QString home = HomePath(name);
    const QString shipped = TemplatesFolder();
    if (QFileInfo(home).isFile() || shipped.isEmpty())
        return home;
    return shipped + QLatin1Char('/') + name;
}

// The console's own window with the Markdown manual (one at most).
bool showInViewer(QWidget *parent, const QFileInfo &markdown)
{
    if (!markdown.isFile())
        return false;
    if (TfrmHelp *open = TfrmHelp::current()) {
        open->raise();
        open->activateWindow();
        return true;
    }
    auto *window = new TfrmHelp(parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (!window->loadMarkdown(markdown.absoluteFilePath())) {
        delete window;
        return false;
    }
    window->show();
    return true;
}

void reportUnopened(const QString &path)
{
    ShowTimedError(QStringLiteral("The Help file ") + QDir::toNativeSeparators(path) + QStringLiteral(" could not be opened."),
                   kNoticeLifetime);
}

// A local file handed to the desktop. Qt only learns whether xdg-open started;
// xdg-open's exit status says whether anything could show the file ("no
// method available" when no PDF viewer is installed), so it is run here and
// `failed` is called when it gives up.
bool openWithDesktop(const QUrl &url, std::function<void()> failed)
{
    const QString xdg = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdg.isEmpty())
        return QDesktopServices::openUrl(url);
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(xdg);
    process->setArguments({url.toLocalFile()});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (status != QProcess::NormalExit || code != 0)
                             failed();
                     });
    process->start();
    if (!process->waitForStarted(5000)) {
        delete process;
        return false;
    }
    return true;
}

} // namespace

UrlOpener SetUrlOpener(UrlOpener next)
{
    UrlOpener previous = opener();
    opener() = std::move(next);
    return previous;
}

bool OpenUrl(const QUrl &url)
{
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

ManualOutcome OpenManual(QWidget *parent)
{
    const QFileInfo pdf(manualFile(QStringLiteral("Kovra_Console_Manual.pdf")));
    const QFileInfo markdown(manualFile(QStringLiteral("Kovra_Console_Manual.md")));
    if (!pdf.isFile() && !markdown.isFile()) {
        ShowTimedError(QStringLiteral("Help file is missing. Please re-install the Kovra Console."), kNoticeLifetime);
        return ManualOutcome::Missing;
    }
    if (pdf.isFile()) {
        const QUrl url = QUrl::fromLocalFile(pdf.absoluteFilePath());
        if (opener()) {
            if (opener()(url))
                return ManualOutcome::Desktop;
        } else {
            // Whatever makes the desktop give up later, the manual is still shown.
            QPointer<QWidget> owner(parent);
            const QString pdfPath = pdf.absoluteFilePath();
            auto fallBack = [owner, markdown, pdfPath] {
                if (!showInViewer(owner, markdown))
                    reportUnopened(pdfPath);
            };
            if (openWithDesktop(url, fallBack))
                return ManualOutcome::Desktop;
        }
    }

    // Qt renders the Markdown itself, so this never depends on the desktop
    // having a viewer (a plain text editor at best) for it.
    if (showInViewer(parent, markdown))
        return ManualOutcome::Viewer;
    reportUnopened(pdf.isFile() ? pdf.absoluteFilePath() : markdown.absoluteFilePath());
    return ManualOutcome::Failed;
}

} // namespace kovra

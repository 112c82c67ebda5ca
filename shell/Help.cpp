#include "Help.h"

#include "KovraHome.h"
#include "MessageDialogs.h"
#include "TfrmHelp.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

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
    if (pdf.isFile() && OpenUrl(QUrl::fromLocalFile(pdf.absoluteFilePath())))
        return ManualOutcome::Desktop;

    // Qt renders the Markdown itself, so this never depends on the desktop
    // having a viewer (a plain text editor at best) for it.
    if (markdown.isFile()) {
        if (TfrmHelp *open = TfrmHelp::current()) {
            open->raise();
            open->activateWindow();
            return ManualOutcome::Viewer;
        }
        auto *window = new TfrmHelp(parent);
        window->setAttribute(Qt::WA_DeleteOnClose);
        if (window->loadMarkdown(markdown.absoluteFilePath())) {
            window->show();
            return ManualOutcome::Viewer;
        }
        delete window;
    }
    const QString path = pdf.isFile() ? pdf.absoluteFilePath() : markdown.absoluteFilePath();
    ShowTimedError(QStringLiteral("The Help file ") + QDir::toNativeSeparators(path) + QStringLiteral(" could not be opened."),
                   kNoticeLifetime);
    return ManualOutcome::Failed;
}

} // namespace kovra

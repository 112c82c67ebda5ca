#include "Help.h"

#include "KovraHome.h"
#include "MessageDialogs.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace kovra {
namespace {

UrlOpener &opener()
{
    static UrlOpener current;
    return current;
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

QString ManualPath()
{
    // The PDF first: in the installation folder, else where the package put it
    // (an installed console keeps its manual under share/, not in the user's
    // folder). The Markdown source serves where no PDF was made.
    const QString shipped = TemplatesFolder();
    QStringList candidates{HomePath(QStringLiteral("Kovra_Console_Manual.pdf"))};
    if (!shipped.isEmpty())
        candidates << shipped + QStringLiteral("/Kovra_Console_Manual.pdf");
    candidates << HomePath(QStringLiteral("Kovra_Console_Manual.md"));
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile())
            return info.absoluteFilePath();
    }
    return {};
}

void OpenManual()
{
    const QString path = ManualPath();
    if (path.isEmpty()) {
        ShowTimedError("Help file is missing. Please re-install the Kovra Console.", -5000);
        return;
    }
    OpenUrl(QUrl::fromLocalFile(path));
}

} // namespace kovra

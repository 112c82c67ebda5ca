/*
 * Finds the installation folder and the shipped templates folder, caching each in a process-wide
 * string that a setter can override.
 */
#include "KovraHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kovra {
namespace {
// Empty means not yet resolved; KovraHome fills it on first use.
QString g_home;
QString g_templates;
}

QString ResolveKovraHome()
{
    const QString env = qEnvironmentVariable("KOVRA_HOME");
    // A relative KOVRA_HOME is made absolute against the current folder.
    if (!env.isEmpty())
        return QDir::cleanPath(QDir(env).absolutePath());
    if (QCoreApplication::instance()) {
        const QString exeDir = QCoreApplication::applicationDirPath();
        // Only a build tree lacks a templates folder beside the executable, so only there is a
        // writable executable folder used.
        if (QFileInfo(exeDir).isWritable() && TemplatesFolder(exeDir).isEmpty())
            return QDir::cleanPath(exeDir);
    }
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + "/.local/share";
    return QDir::cleanPath(data + "/KovraConsole");
}

QString TemplatesFolder(const QString &exeDir)
{
    const QString dir = QDir::cleanPath(exeDir + QStringLiteral("/../share/kovra-console"));
    return QFileInfo(dir).isDir() ? dir : QString();
}

void SetTemplatesFolder(const QString &folder) { g_templates = folder; }

QString TemplatesFolder()
{
    if (!g_templates.isEmpty())
        return g_templates;
    return QCoreApplication::instance() ? TemplatesFolder(QCoreApplication::applicationDirPath()) : QString();
}

void SetKovraHome(const QString &folder)
{
    // An empty folder clears the override, so the next KovraHome call resolves the folder again.
    g_home = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
}

QString KovraHome()
{
    if (g_home.isEmpty())
        g_home = ResolveKovraHome();
    return g_home;
}

QString HomePath(const QString &relative) { return KovraHome() + QLatin1Char('/') + relative; }

} // namespace kovra

#include "ManualPdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

namespace kovra {
namespace {

// Widest image in layout pixels (96 per inch): A4 less the 2 cm margins the
// printout keeps is about 640.
constexpr qreal kMaxImageWidth = 600;

// Loads every image the text refers to and scales the wide ones down to the
// page. Returns the first image that cannot be read, so a missing screenshot
// fails the build instead of leaving a hole in the manual.
QString loadImages(QTextDocument &doc, const QDir &base)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            const QString name = format.name();
            const QString path = QUrl(name).isRelative() ? base.filePath(name) : QUrl(name).toLocalFile();
            QImage image(path);
            if (image.isNull())
                return QDir::toNativeSeparators(path);
            doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
            if (image.width() > kMaxImageWidth) {
                format.setWidth(kMaxImageWidth);
                format.setHeight(image.height() * kMaxImageWidth / image.width());
                QTextCursor cursor(&doc);
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                cursor.setCharFormat(format);
            }
        }
    }
    return {};
}

} // namespace

QString WriteManualPdf(const QString &markdownPath, const QString &pdfPath)
{
    QFile in(markdownPath);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read %1.").arg(QDir::toNativeSeparators(markdownPath));
    const QString text = QString::fromUtf8(in.readAll());

    QTextDocument doc;
    doc.setMarkdown(text, QTextDocument::MarkdownDialectGitHub);
    // Code blocks do not wrap on screen; on paper a long command line would
    // run off the page.
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (format.nonBreakableLines()) {
            format.setNonBreakableLines(false);
            QTextCursor(block).setBlockFormat(format);
        }
    }
    const QString missing = loadImages(doc, QFileInfo(markdownPath).absoluteDir());
    if (!missing.isEmpty())
        return QStringLiteral("Cannot read the image %1.").arg(missing);

    // Written beside the target and moved into place only when complete.
    QSaveFile out(pdfPath);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write %1.").arg(QDir::toNativeSeparators(pdfPath));
    {
        QPdfWriter writer(&out);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(300);
        writer.setTitle(QStringLiteral("Kovra Console User Manual"));
        writer.setCreator(QStringLiteral("Kovra Console"));
        doc.print(&writer);
    }
    if (!out.commit())
        return QStringLiteral("Cannot write %1.").arg(QDir::toNativeSeparators(pdfPath));
    return {};
}

} // namespace kovra

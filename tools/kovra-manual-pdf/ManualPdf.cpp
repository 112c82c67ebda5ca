#include "ManualPdf.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>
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

// A4 in layout pixels (96 per inch), the height in whole pixels so that the
// layout's page breaks (in 1/64 pixel) fall exactly where pageOf() counts
// them. The 2 cm margin is the root frame's, which the layout keeps on every
// page; the page number sits in the bottom one.
constexpr qreal kPageWidth = 210 / 25.4 * 96;
constexpr qreal kPageHeight = int(297 / 25.4 * 96);
constexpr qreal kMargin = 20 / 25.4 * 96;

// Headings the contents list: chapters and sections, not the smaller ones.
constexpr int kContentsDepth = 3;

int pageOf(qreal y) { return int(y / kPageHeight); }

// Top and bottom of a block's first line, in document coordinates. A line
// that would cross a page break is moved down inside its block, so the
// block's own top does not tell the page.
QRectF firstLine(QTextDocument &doc, const QTextBlock &block)
{
    const QRectF r = doc.documentLayout()->blockBoundingRect(block);
    const QTextLayout *layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return r;
    const QTextLine line = layout->lineAt(0);
    return QRectF(r.left(), r.top() + line.y(), r.width(), line.height());
}

// Lays the whole document out afresh. After a change of format or text the
// layout only redoes the part around it, and on pages the blocks after it
// can keep positions from before the change.
void relayout(QTextDocument &doc) { doc.setPageSize(doc.pageSize()); }

bool isHeading(const QTextBlock &block) { return block.blockFormat().headingLevel() > 0; }

// A heading at the foot of a page with its text on the next goes over too.
// Layout changes with every break, so each heading is checked after the
// breaks before it are in place.
void keepHeadingsWithText(QTextDocument &doc)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (!isHeading(block) || block.blockFormat().pageBreakPolicy().testFlag(QTextFormat::PageBreak_AlwaysBefore))
            continue;
        QTextBlock next = block.next();
        // Headings in a row and rules between count with the heading.
        while (next.isValid() && (isHeading(next) || next.text().isEmpty()))
            next = next.next();
        if (!next.isValid())
            break;
        const int headingPage = pageOf(firstLine(doc, block).top());
        if (pageOf(firstLine(doc, next).bottom() - 0.5) == headingPage)
            continue;
        QTextBlockFormat format = block.blockFormat();
        format.setPageBreakPolicy(format.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
        QTextCursor(block).setBlockFormat(format);
        relayout(doc);
    }
}

struct ContentsEntry {
    QTextBlock heading;
    QTextTableCell pageCell;
};

// A "Contents" list of the headings with their page numbers, placed after the
// title and its introduction. The numbers are filled in by fillContents()
// once the pages are final; chapters start on a fresh page after the list.
QList<ContentsEntry> insertContents(QTextDocument &doc)
{
    QTextBlock first;
    int rows = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level < 2 || level > kContentsDepth)
            continue;
        if (!first.isValid())
            first = block;
        ++rows;
    }
    if (rows == 0)
        return {};

    QTextCursor cursor(first);
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.insertBlock();   // the first chapter keeps its own block and format
    cursor.movePosition(QTextCursor::PreviousBlock);
    QTextBlockFormat titleFormat;
    titleFormat.setHeadingLevel(2);
    titleFormat.setTopMargin(12);
    titleFormat.setBottomMargin(6);
    QTextCharFormat titleChars;
    titleChars.setFontWeight(QFont::Bold);
    titleChars.setFontPointSize(doc.defaultFont().pointSizeF() * 1.5);
    cursor.setBlockFormat(titleFormat);
    cursor.insertText(QStringLiteral("Contents"), titleChars);

    QTextTableFormat tableFormat;
    tableFormat.setBorder(0);
    tableFormat.setCellPadding(1);
    tableFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    tableFormat.setColumnWidthConstraints({QTextLength(QTextLength::PercentageLength, 90),
                                           QTextLength(QTextLength::PercentageLength, 10)});
    cursor.movePosition(QTextCursor::EndOfBlock);
    QTextTable *table = cursor.insertTable(rows, 2, tableFormat);

    QList<ContentsEntry> entries;
    int row = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level < 2 || level > kContentsDepth || block.text() == QLatin1String("Contents"))
            continue;
        if (table->cellAt(block.position()).isValid())
            continue;   // the list's own cells
        QTextCursor name = table->cellAt(row, 0).firstCursorPosition();
        QTextBlockFormat indent;
        indent.setLeftMargin((level - 2) * 18);
        name.setBlockFormat(indent);
        QTextCharFormat chars;
        chars.setFontWeight(level == 2 ? QFont::Bold : QFont::Normal);
        name.insertText(block.text(), chars);
        QTextCursor number = table->cellAt(row, 1).firstCursorPosition();
        QTextBlockFormat right;
        right.setAlignment(Qt::AlignRight);
        number.setBlockFormat(right);
        entries.append({block, table->cellAt(row, 1)});
        ++row;
    }
    // The first chapter starts on the page after the list.
    QTextBlockFormat chapter = entries.first().heading.blockFormat();
    chapter.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor(entries.first().heading).setBlockFormat(chapter);
    return entries;
}

// Writes each heading's page number (counted from 1) into the list; true when
// a number changed, so that the caller lays out again.
bool fillContents(QTextDocument &doc, const QList<ContentsEntry> &entries)
{
    bool changed = false;
    for (const ContentsEntry &e : entries) {
        const QString page = QString::number(pageOf(firstLine(doc, e.heading).top()) + 1);
        QTextCursor cursor = e.pageCell.firstCursorPosition();
        cursor.setPosition(e.pageCell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        if (cursor.selectedText() == page)
            continue;
        cursor.insertText(page);
        changed = true;
    }
    if (changed)
        relayout(doc);
    return changed;
}

// Qt stamps the PDF with the time of writing. A build of the same sources
// must give the same file: the date comes from SOURCE_DATE_EPOCH when it is
// set, written over in place so that the cross-reference offsets stay right.
void stampFromSourceDate(QByteArray &pdf)
{
    bool ok = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&ok);
    if (!ok)
        return;
    const QDateTime when = QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC);
    // "/CreationDate (D:20261213113000+01'00')": the same length in UTC.
    static const QRegularExpression date(QStringLiteral("/CreationDate \\(D:\\d{14}([^)]*)\\)"));
    QString text = QString::fromLatin1(pdf);
    const QRegularExpressionMatch m = date.match(text);
    if (!m.hasMatch())
        return;
    QString zone;
    for (const char *utc : {"Z", "+00'00", "+00'00'"})
        if (qstrlen(utc) == size_t(m.capturedLength(1)))
            zone = QLatin1String(utc);
    if (zone.isEmpty())
        return;
    text.replace(m.capturedStart(), m.capturedLength(),
                 QStringLiteral("/CreationDate (D:%1%2)").arg(when.toString(QStringLiteral("yyyyMMddHHmmss")), zone));
    pdf = text.toLatin1();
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

    // Laid out on pages here rather than by QTextDocument::print(), so that
    // the breaks checked below are the ones printed.
    doc.setDocumentMargin(kMargin);
    doc.setPageSize(QSizeF(kPageWidth, kPageHeight));
    const QList<ContentsEntry> contents = insertContents(doc);
    relayout(doc);
    keepHeadingsWithText(doc);
    // The numbers are right-aligned in a cell of their own, so filling them
    // in moves nothing; the loop only guards against that changing.
    for (int pass = 0; pass < 3 && fillContents(doc, contents); ++pass)
        keepHeadingsWithText(doc);

    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(300);
        writer.setTitle(QStringLiteral("Kovra Console User Manual"));
        writer.setCreator(QStringLiteral("Kovra Console"));
        QPainter painter(&writer);
        // In layout pixels like the text: a point size would be taken at the
        // writer's resolution and then scaled once more.
        QFont footer = doc.defaultFont();
        footer.setPixelSize(qRound(footer.pointSizeF() * 96 / 72));
        const qreal scale = writer.width() / kPageWidth;
        painter.scale(scale, scale);
        const int pages = doc.pageCount();
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                writer.newPage();
            painter.save();
            painter.translate(0, -page * kPageHeight);
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = QRectF(0, page * kPageHeight, kPageWidth, kPageHeight);
            painter.setClipRect(context.clip);
            doc.documentLayout()->draw(&painter, context);
            painter.restore();
            painter.setFont(footer);
            painter.drawText(QRectF(kMargin, kPageHeight - kMargin, kPageWidth - 2 * kMargin, kMargin / 2),
                             Qt::AlignCenter, QString::number(page + 1));
        }
    }
    QByteArray bytes = pdf.data();
    stampFromSourceDate(bytes);

    // Written beside the target and moved into place only when complete.
    QSaveFile out(pdfPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return QStringLiteral("Cannot write %1.").arg(QDir::toNativeSeparators(pdfPath));
    if (!out.commit())
        return QStringLiteral("Cannot write %1.").arg(QDir::toNativeSeparators(pdfPath));
    return {};
}

} // namespace kovra

#include "TfrmPrint.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace kovra {

void TfrmPrint::PreparePage(QPagedPaintDevice &device)
{
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape,
                                     QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch));
}

int TfrmPrint::render(QPagedPaintDevice &device) const
{
    QPainter p;
    if (!p.begin(&device))
        return 0;
    // Device pixels throughout: fonts are sized for the device's resolution.
    const qreal width = device.width();
    const qreal height = device.height();

    QFont body(QStringLiteral("Sans Serif"));
    body.setPointSizeF(9);
    // Plain glyphs: a ligature would turn "file" into text that no search finds.
    body.setStyleStrategy(QFont::PreferNoShaping);
    QFont bold = body;
    bold.setBold(true);
    QFont title = body;
    title.setPointSizeF(14);
    title.setBold(true);
    const qreal line = QFontMetricsF(body, &device).height() * 1.25;

    // Number, name, value: the value gets the rest of the line.
    const qreal widths[] = {width * 0.14, width * 0.36, width * 0.50};
    auto drawCells = [&](const QStringList &cells, qreal y) {
        qreal x = 0;
        for (int c = 0; c < cells.size() && c < 3; ++c) {
            const QRectF r(x, y, widths[c] - line / 2, line);
            const QString text = QFontMetricsF(p.font(), &device).elidedText(cells.at(c), Qt::ElideRight, r.width());
            p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
            x += widths[c];
        }
    };
    auto pageHeader = [&]() -> qreal {
        qreal y = 0;
        p.setFont(title);
        const qreal titleHeight = line * 1.6;
        p.drawText(QRectF(0, y, width, titleHeight),
                   (m_report.headingCentered ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, m_report.heading);
        y += titleHeight;
        p.setFont(body);
        if (!m_report.subLabel.isEmpty() || !m_report.subValue.isEmpty()) {
            const qreal labelWidth = QFontMetricsF(body, &device).horizontalAdvance(m_report.subLabel) + line / 2;
            p.drawText(QRectF(0, y, labelWidth, line), Qt::AlignLeft | Qt::AlignVCenter, m_report.subLabel);
            p.drawText(QRectF(labelWidth, y, width - labelWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
                       m_report.subValue);
            y += line;
        }
        y += line * 0.5;
        p.setFont(bold);
        drawCells(m_report.columns, y);
        y += line;
        p.drawLine(QPointF(0, y), QPointF(width, y));
        p.setFont(body);
        return y + line / 4;
    };

    int pages = 1;
    qreal y = pageHeader();
    for (const QStringList &row : m_report.rows) {
        if (y + line > height) {
            device.newPage();
            ++pages;
            y = pageHeader();
        }
        drawCells(row, y);
        y += line;
    }
    p.end();
    return pages;
}

bool TfrmPrint::writePdf(const QString &fileName) const
{
    // Drawn in memory, then written to a temporary file renamed over the old
    // one only when complete; a new file is its owner's alone, an existing one
    // keeps its mode.
    QBuffer drawing;
    drawing.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&drawing);
        pdf.setTitle(m_report.title);
        pdf.setCreator(QStringLiteral("Kovra Console"));
        pdf.setResolution(300);
        PreparePage(pdf);
        if (render(pdf) <= 0)
            return false;
    }
    const QByteArray &bytes = drawing.data();
    const bool exists = QFileInfo::exists(fileName);
    QSaveFile out(fileName);
    // Unbuffered, so that a short write (disk full) shows in the count.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (!exists)
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace kovra

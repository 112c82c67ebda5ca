#pragma once
// The print form: one banded report drawn with QPainter on any paged device
// (a printer, or a PDF for the terminal and the tests). Landscape Letter with
// 0.5 inch margins; the page header and the column header repeat on every
// page, then one line per row. Needs QtGui only, so kovra-cli can use it.
#include "MessageDialogs.h"

class QPagedPaintDevice;

namespace kovra {

class TfrmPrint {
public:
    explicit TfrmPrint(const ReportData &report) : m_report(report) {}

    // Sets the device's page layout (landscape Letter, 0.5 inch margins).
    static void PreparePage(QPagedPaintDevice &device);
    // Draws the report; returns the number of pages (1 even without rows).
    int render(QPagedPaintDevice &device) const;
    // Writes the report as a PDF file; false when the file cannot be written.
    bool writePdf(const QString &fileName) const;

private:
    ReportData m_report;
};

} // namespace kovra

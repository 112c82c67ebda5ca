#pragma once
// The user manual as PDF, typeset by Qt from its Markdown source.
#include <QString>

namespace kovra {

// Reads `markdownPath` (images resolved beside it), writes an A4 PDF to
// `pdfPath`. Empty text on success, else the reason; no half-written file is
// left behind. Needs a QGuiApplication.
QString WriteManualPdf(const QString &markdownPath, const QString &pdfPath);

} // namespace kovra

#pragma once
// The manual and the about window's links, opened by the desktop.
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace kovra {

// How a file or link is handed to the desktop (tests install a recorder).
using UrlOpener = std::function<bool(const QUrl &url)>;
UrlOpener SetUrlOpener(UrlOpener opener);   // returns the previous one
bool OpenUrl(const QUrl &url);

enum class ManualOutcome {
    Desktop,   // the desktop opened the PDF manual
    Viewer,    // the console's help window shows the Markdown manual
    Missing,   // neither file: "Help file is missing..."
    Failed,    // a manual exists but nothing could show it
};

// Opens "Kovra_Console_Manual.pdf" of the installation folder (an installed
// program's own copy when the folder has none) through the desktop; where
// there is none, or the desktop cannot open it, shows "Kovra_Console_Manual.md"
// in the console's own help window (one at most; `parent` owns it).
ManualOutcome OpenManual(QWidget *parent = nullptr);

} // namespace kovra

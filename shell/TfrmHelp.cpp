/*
 * Help window showing a Markdown manual in a text browser with a Done button. loadMarkdown reads
 * the file as UTF-8 and points the browser's search paths and base URL at the file's folder, so
 * relative pictures and links resolve beside the manual. A file-scope pointer remembers the window
 * for current().
 */
#include "TfrmHelp.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace kovra {
namespace {
TfrmHelp *g_current = nullptr;
}

TfrmHelp::TfrmHelp(QWidget *parent) : TBaseForm(parent)
{
    setObjectName("TfrmHelp");
    setCaption("Help");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    // Set on construction; the destructor clears it only while it still names this window.
    g_current = this;

    auto *layout = new QVBoxLayout(this);
    m_txtManual = new QTextBrowser(this);
    m_txtManual->setObjectName("txtManual");
    // Links to the web or mail go to the desktop; links inside the manual stay here.
    m_txtManual->setOpenExternalLinks(true);
    layout->addWidget(m_txtManual, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *btnDone = new QPushButton(QStringLiteral("&Done"), this);
    btnDone->setObjectName("btnDone");
    btnDone->setDefault(true);
    connect(btnDone, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(btnDone);
    layout->addLayout(buttons);
    resize(760, 640);
}

TfrmHelp::~TfrmHelp()
{
    if (g_current == this)
        g_current = nullptr;
}

TfrmHelp *TfrmHelp::current() { return g_current; }

// Returns false when the file cannot be opened, leaving whatever the browser already shows.
bool TfrmHelp::loadMarkdown(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Pictures and relative links are found beside the manual.
    m_txtManual->setSearchPaths({QFileInfo(path).absolutePath()});
    m_txtManual->document()->setBaseUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath() + QLatin1Char('/')));
    m_txtManual->setMarkdown(QString::fromUtf8(f.readAll()));
    return true;
}

} // namespace kovra

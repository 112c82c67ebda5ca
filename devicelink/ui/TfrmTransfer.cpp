/*
 * Shows one transfer's progress at a throttled rate. setProgress stores the latest figures and
 * repaints at once when the transfer is done, when nothing has been painted yet, or when 50 ms
 * have passed. Otherwise a single-shot timer repaints later. flush is the only place that writes
 * to the bar and the labels.
 */
#include "TfrmTransfer.h"

#include "TransferRate.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>

namespace kovra {

namespace {
constexpr int kPaintEveryMs = 50;
// QProgressBar counts in int: large files are shown in kilobytes.
int barUnits(qint64 bytes, qint64 size) { return size > 0x7FFFFFFF ? int(bytes / 1024) : int(bytes); }
} // namespace

TfrmTransfer::TfrmTransfer(const QString &fileName, qint64 size, QWidget *parent)
    : TBaseForm(parent), m_bar(new QProgressBar(this)), m_lblRate(new QLabel(this)), m_lblSent(new QLabel(this)),
      m_size(size)
{
    setObjectName(QStringLiteral("frmTransfer"));
    setCaption(QStringLiteral("%1 %2").arg(QStringLiteral("Writing"), QFileInfo(fileName).fileName()));
    setModal(false);
    m_bar->setObjectName(QStringLiteral("ProgressBar"));
    m_bar->setRange(0, barUnits(size, size));
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_lblRate->setObjectName(QStringLiteral("lblRate"));
    m_lblSent->setObjectName(QStringLiteral("lblSent"));
    m_lblRate->setMinimumWidth(220);

    auto *grid = new QGridLayout(this);
    grid->addWidget(m_bar, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Bytes/Sec:"), this), 1, 0);
    grid->addWidget(m_lblRate, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Sent:"), this), 2, 0);
    grid->addWidget(m_lblSent, 2, 1);
    grid->setColumnStretch(1, 1);
    resize(380, 120);

    m_pending.setSingleShot(true);
    m_pending.setInterval(kPaintEveryMs);
    connect(&m_pending, &QTimer::timeout, this, &TfrmTransfer::flush);
    m_opened.start();
    // This paint also starts m_lastPaint, so updates in the first 50 ms after opening go through
    // the timer. A size of 0 shows as completed at once.
    flush();
}

QString TfrmTransfer::rateText() const { return m_lblRate->text(); }
QString TfrmTransfer::sentText() const { return m_lblSent->text(); }

void TfrmTransfer::setProgress(qint64 bytes, qint64 size)
{
    m_bytes = bytes;
    m_size = size;
    // The final update is always painted at once, so "completed" never waits for the timer.
    if (bytes >= size || !m_lastPaint.isValid() || m_lastPaint.elapsed() >= kPaintEveryMs) {
        flush();
        return;
    }
    // A running timer is not restarted, so a steady stream of updates still paints every 50 ms
    // instead of being put off again and again.
    if (!m_pending.isActive())
        m_pending.start();
}

void TfrmTransfer::flush()
{
    m_pending.stop();
    m_lastPaint.start();
    // The size can change between calls, so the bar's range follows it.
    if (m_bar->maximum() != barUnits(m_size, m_size))
        m_bar->setRange(0, barUnits(m_size, m_size));
    // Bytes are clamped to the size so the value stays within the bar's range.
    m_bar->setValue(barUnits(qMin(m_bytes, m_size), m_size));
    // A small file may be done before the clock can tell: then no figure.
    QString rate = TransferRateText(m_bytes, m_opened.nsecsElapsed());
    if (m_bytes >= m_size)
        rate = rate.isEmpty() ? QStringLiteral("completed") : rate + QStringLiteral("  completed");
    m_lblRate->setText(rate);
    m_lblSent->setText(QStringLiteral("%1 of %2").arg(m_bytes).arg(m_size));
}

} // namespace kovra

#pragma once
// Progress of one firmware transfer: bar, rate and bytes sent. Fed by the
// server's progress signal and repainted at most every few tens of
// milliseconds, so a fast transfer is not slowed by its own display.
#include "TBaseForm.h"

#include <QElapsedTimer>
#include <QTimer>

class QLabel;
class QProgressBar;

namespace kovra {

class TfrmTransfer : public TBaseForm {
    Q_OBJECT
public:
    TfrmTransfer(const QString &fileName, qint64 size, QWidget *parent = nullptr);

    void setProgress(qint64 bytes, qint64 size);
    // Shows the latest figures now (the throttle is skipped).
    void flush();

    QProgressBar *ProgressBar() const { return m_bar; }
    QString rateText() const;
    QString sentText() const;

private:
    QProgressBar *m_bar;
    QLabel *m_lblRate;
    QLabel *m_lblSent;
    QElapsedTimer m_opened;
    QElapsedTimer m_lastPaint;
    QTimer m_pending;
    qint64 m_bytes = 0;
    qint64 m_size = 0;
};

} // namespace kovra

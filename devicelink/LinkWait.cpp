#include "LinkWait.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QEventLoop>

namespace kovra {
namespace {
// Cancel sets a flag without an event of ours: look at it this often.
constexpr int kPollMs = 20;
} // namespace

LinkWait::LinkWait(std::function<bool()> cancelled, QObject *parent)
    : QObject(parent), m_cancelled(std::move(cancelled))
{
    m_poll.setSingleShot(true);
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &LinkWait::wake);
}

void LinkWait::wakeOn(QAbstractSocket *socket)
{
    wakeOn(socket, &QAbstractSocket::readyRead);
    wakeOn(socket, &QAbstractSocket::bytesWritten);
    wakeOn(socket, &QAbstractSocket::connected);
    wakeOn(socket, &QAbstractSocket::disconnected);
    wakeOn(socket, &QAbstractSocket::errorOccurred);
}

void LinkWait::wake()
{
    m_woken = true;
    if (m_loop)
        m_loop->quit();
}

LinkWait::End LinkWait::run(int timeoutMs, const std::function<bool()> &done, const std::function<bool()> &stop,
                            const std::function<void()> &eachSecond)
{
    QElapsedTimer clock;
    clock.start();
    qint64 seconds = 0;
    End end = End::Done;
    QEventLoop loop;
    // A wake-up source may start a wait of its own (nested); give the outer
    // loop back afterwards.
    QEventLoop *outer = m_loop;
    m_loop = &loop;
    for (;;) {
        m_woken = false;
        if (done()) {
            end = End::Done;
            break;
        }
        if (stop && stop()) {
            end = End::Stopped;
            break;
        }
        if (m_cancelled && m_cancelled()) {
            end = End::Cancelled;
            break;
        }
        const qint64 elapsed = clock.elapsed();
        if (elapsed >= timeoutMs) {
            end = End::TimedOut;
            break;
        }
        while (seconds < elapsed / 1000) {
            ++seconds;
            if (eachSecond)
                eachSecond();
        }
        if (m_woken)
            continue;
        m_poll.start();
        loop.exec();
    }
    m_poll.stop();
    m_loop = outer;
    if (outer)
        wake();   // the outer wait lost its poll: let it look again at once
    return end;
}

} // namespace kovra

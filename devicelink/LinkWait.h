#pragma once
// The one wait of the device link. A wait for a module or receiver runs a local
// event loop, so the UI repaints, timers fire and the progress window's Cancel
// works, until the awaited condition holds, another reason stops it, Cancel is
// pressed or the time-out passes. Used by the module transport and meant for the
// receiver protocol and the TFTP server as well.
#include <QObject>
#include <QTimer>
#include <functional>

class QAbstractSocket;
class QEventLoop;

namespace kovra {

class LinkWait : public QObject {
    Q_OBJECT
public:
    enum class End { Done, Stopped, Cancelled, TimedOut };

    // cancelled: asked between loop turns (the progress window's Cancel flag).
    explicit LinkWait(std::function<bool()> cancelled, QObject *parent = nullptr);

    // Socket events end a loop turn at once instead of after the next poll.
    void wakeOn(QAbstractSocket *socket);
    template <typename Sender, typename Signal>
    void wakeOn(const Sender *sender, Signal signal)
    {
        connect(sender, signal, this, &LinkWait::wake);
    }

    // Runs until, checked in this order: done() holds (Done), stop() holds
    // (Stopped), Cancel is pressed (Cancelled), timeoutMs have passed (TimedOut).
    // eachSecond is called once for every full second waited. A time-out or
    // Cancel leaves the socket to the caller, which knows what to close.
    End run(int timeoutMs, const std::function<bool()> &done, const std::function<bool()> &stop = {},
            const std::function<void()> &eachSecond = {});

public Q_SLOTS:
    // Ends the current loop turn so the conditions are checked again; a wake
    // before the loop has started is kept.
    void wake();

private:
    std::function<bool()> m_cancelled;
    QTimer m_poll;
    QEventLoop *m_loop = nullptr;
    bool m_woken = false;
};

} // namespace kovra

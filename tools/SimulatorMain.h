#pragma once
// The simulators' run loop: until Ctrl-C or SIGTERM, then back to main() so that
// it can dump its state.
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <csignal>

namespace kovra {

inline std::atomic<bool> &SimulatorStopFlag()
{
    static std::atomic<bool> stop{false};
    return stop;
}

inline int RunSimulatorUntilStopped(QCoreApplication &app)
{
    // A signal handler may only set a flag; the event loop polls it.
    std::signal(SIGINT, [](int) { SimulatorStopFlag().store(true); });
    std::signal(SIGTERM, [](int) { SimulatorStopFlag().store(true); });
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &app, [&app] {
        if (SimulatorStopFlag().load())
            app.quit();
    });
    stopPoll.start(100);
    return app.exec();
}

} // namespace kovra

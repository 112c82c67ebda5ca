#pragma once
// The simulators' run loop: until Ctrl-C or SIGTERM, then back to main() so that
// it can dump its state.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <csignal>

namespace kovra {

inline std::atomic<bool> &SimulatorStopFlag()
{
    static std::atomic<bool> stop{false};
    return stop;
}

// Parses the command line with a -h/--help of our own: Qt's adds --help-all,
// which lists Qt's internal options, and the man page is written from --help.
// Returns false when the help was printed and the program should end.
inline bool ParseSimulatorArguments(QCommandLineParser &parser, QCoreApplication &app)
{
    const QCommandLineOption help({"h", "help"}, QStringLiteral("Show this help and exit."));
    parser.addOption(help);
    parser.process(app);
    if (!parser.isSet(help))
        return true;
    std::fputs(qPrintable(parser.helpText()), stdout);
    return false;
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

// kovra-receiver-sim: a simulated IP receiver for demonstrations and training.
#include "ReceiverSimulator.h"

#include "SimulatorMain.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

using namespace kovra;

// Builds a receiver simulator from the command line, can load its table first, runs until stopped
// and can save the table at the end. Exit code 2 marks bad arguments or a failed load, and 1 marks
// a failed listen or save.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kovra-receiver-sim"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Simulated IP receiver with a 1024-entry account table."));
    const QCommandLineOption host({"H", "host"}, "Address to listen on (default 127.0.0.1).", "address", "127.0.0.1");
    const QCommandLineOption port({"p", "port"}, "Console port (default 3064; 0 picks a free port).", "port", "3064");
    const QCommandLineOption password("password", "Receiver password, 4 hex digits (default B7D2).", "hex", "B7D2");
    const QCommandLineOption load("load", "Load the table from a receiver table file (.tbl).", "file");
    const QCommandLineOption dump("dump", "Write the table to a receiver table file (.tbl) on exit.", "file");
    const QCommandLineOption noReply("no-reply-at", "Leave request N unanswered.", "n");
    const QCommandLineOption shortReply("short-reply-at", "Cut the reply to request N short.", "n");
    const QCommandLineOption refuse("refuse-at", "Refuse request N (1B).", "n");
    const QCommandLineOption closeAt("close-at", "Drop the connection on request N.", "n");
    const QCommandLineOption extra("extra-bytes", "Follow every reply with N stray bytes.", "n");
    const QCommandLineOption delay("delay", "Delay every reply by MS milliseconds.", "ms");
    const QCommandLineOption split("split", "Write replies in pieces of N bytes.", "n");
    const QCommandLineOption verbose({"v", "verbose"}, "Print every request received.");
    for (const auto &o : {host, port, password, load, dump, noReply, shortReply, refuse, closeAt, extra, delay,
                          split, verbose})
        p.addOption(o);
    if (!ParseSimulatorArguments(p, app))
        return 0;

    // The simulator turns each password character into one byte by its hex value, so anything but
    // 4 hex digits is rejected here.
    if (!QRegularExpression(QStringLiteral("^[0-9A-Fa-f]{4}$")).match(p.value(password)).hasMatch()) {
        std::fprintf(stderr, "--password: 4 hexadecimal digits\n");
        return 2;
    }
    // Upper case keeps the printed password in one form, and the byte values do not depend on
    // case.
    ReceiverSimulator sim(p.value(password).toUpper());
    QString error;
    if (p.isSet(load) && !sim.loadFile(p.value(load), &error)) {
        std::fprintf(stderr, "Cannot load %s: %s\n", qPrintable(p.value(load)), qPrintable(error));
        return 2;
    }
    // toInt turns non-numeric values into 0 rather than the default.
    const auto intOpt = [&](const QCommandLineOption &o, int def) { return p.isSet(o) ? p.value(o).toInt() : def; };
    sim.faults.noReplyAt = intOpt(noReply, -1);
    sim.faults.shortReplyAt = intOpt(shortReply, -1);
    sim.faults.refuseAt = intOpt(refuse, -1);
    sim.faults.closeAt = intOpt(closeAt, -1);
    sim.faults.extraBytes = intOpt(extra, 0);
    sim.faults.delayMs = intOpt(delay, 0);
    // nakAt, fewerEntriesAt and dripMs have no option here and keep their defaults.
    sim.faults.splitReplies = intOpt(split, 0);

    // A port of 0, or one that is not a number, lets the system choose, and the banner then shows
    // the bound port.
    if (!sim.listen(QHostAddress(p.value(host)), quint16(p.value(port).toUInt()))) {
        std::fprintf(stderr, "Cannot listen on %s:%s: %s\n", qPrintable(p.value(host)), qPrintable(p.value(port)),
                     qPrintable(sim.errorString()));
        return 1;
    }
    std::printf("Kovra receiver simulator listening on %s:%u, password %s\n", qPrintable(p.value(host)),
                unsigned(sim.port()), qPrintable(p.value(password).toUpper()));
    std::fflush(stdout);
    if (p.isSet(verbose)) {
        // requestHandled is emitted right after the request was appended, so last() is that
        // request. Refused, unanswered and dropped requests emit nothing and are not printed.
        QObject::connect(&sim, &ReceiverSimulator::requestHandled, [&sim](int command) {
            const ReceiverSimRequest &r = sim.requests().last();
            // start and count stay 0 for commands other than 21 and 22.
            if (command == 0x28)
                std::printf("request 28 delete %s\n", r.account.toHex().toUpper().constData());
            else
                std::printf("request %02X start %d count %d\n", command, r.start, r.count);
            std::fflush(stdout);
        });
    }

    // The table is saved only after the event loop returns, so it holds every write and delete
    // made while running.
    const int rc = RunSimulatorUntilStopped(app);
    if (p.isSet(dump) && !sim.saveFile(p.value(dump), &error)) {
        std::fprintf(stderr, "Cannot write %s: %s\n", qPrintable(p.value(dump)), qPrintable(error));
        return 1;
    }
    return rc;
}

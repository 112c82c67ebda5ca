// kovra-module-sim: a simulated Kovra module for demonstrations and training.
#include "ModuleSimulator.h"
#include "Trace.h"

#include "SimulatorMain.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

using namespace kovra;

// Builds the simulator from the command line, wires its signals to printed lines, runs until
// stopped and can dump option values at the end. It exits with 2 for bad arguments or a failed
// load, and with 1 when listening or dumping fails.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kovra-module-sim"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Simulated Kovra module on a TCP port."));
    const QCommandLineOption host({"H", "host"}, "Address to listen on (default 127.0.0.1).", "address", "127.0.0.1");
    const QCommandLineOption port({"p", "port"}, "Console port (default 3064; 0 picks a free port).", "port", "3064");
    const QCommandLineOption gen({"g", "generation"}, "Firmware generation 010..014 (default 014).", "code", "014");
    const QCommandLineOption installer("installer", "Installer code, 4 hex digits (default: catalogue default).", "code");
    const QCommandLineOption key("key", "Encryption key, 32 hex digits (default: zero, no encryption).", "key");
    const QCommandLineOption version("version-value", "Value of option 326 (software version).", "hex");
    const QCommandLineOption load("load", "Load option values from FILE (lines NNN=value).", "file");
    const QCommandLineOption dump("dump", "Write option values to FILE on exit.", "file");
    const QCommandLineOption noReply("no-reply-after", "Fall silent after N commands.", "n");
    const QCommandLineOption badSum("bad-checksum-at", "Corrupt the checksum of the reply to command N.", "n");
    const QCommandLineOption wrongReply("wrong-reply-at", "Answer command N with a wrong reply command.", "n");
    const QCommandLineOption reRequest("re-request-at", "Ask for a new session instead of answering command N.", "n");
    const QCommandLineOption closeAt("close-at", "Drop the connection on command N.", "n");
    const QCommandLineOption delay("delay", "Delay every reply by MS milliseconds.", "ms");
    const QCommandLineOption leadIn("lead-in-status", "Answer every lead-in with this status (0..255).", "n");
    const QCommandLineOption split("split", "Write replies in pieces of N bytes.", "n");
    const QCommandLineOption verbose({"v", "verbose"}, "Print every command received.");
    const QCommandLineOption firmwareOut("firmware-out", "Keep the firmware fetched by TFTP in FILE.", "file");
    const QCommandLineOption tftpNone("tftp-no-request", "Never ask for the firmware after a start command.");
    const QCommandLineOption tftpName("tftp-name", "Ask for NAME instead of KOVRA5.HEX.", "name");
    const QCommandLineOption tftpStall("tftp-stall-after", "Go silent after N blocks of the firmware.", "n");
    const QCommandLineOption tftpFrom("tftp-from", "Ask for the firmware from this local address.", "address");
    // Every option must be registered before parsing, and the braced list gathers them into one
    // initializer list.
    for (const auto &o : {host, port, gen, installer, key, version, load, dump, noReply, badSum, wrongReply,
                          reRequest, closeAt, delay, leadIn, split, verbose, firmwareOut, tftpNone, tftpName,
                          tftpStall, tftpFrom})
        p.addOption(o);
    // When the shared parser helper returns false, main exits with 0 without starting the
    // simulator.
    if (!ParseSimulatorArguments(p, app))
        return 0;

    // V14 is only the initial value: GenerationFromCode overwrites it, or the run stops with code
    // 2.
    Generation g = Generation::V14;
    if (!GenerationFromCode(p.value(gen), &g)) {
        std::fprintf(stderr, "Unknown generation \"%s\" (use 010 .. 014).\n", qPrintable(p.value(gen)));
        return 2;
    }
    ModuleSimulator sim(g);
    QString error;
    // Values are loaded before the installer, key and version options are applied, so those
    // command-line values override the file.
    if (p.isSet(load) && !sim.loadValues(p.value(load), &error)) {
        std::fprintf(stderr, "Cannot load %s: %s\n", qPrintable(p.value(load)), qPrintable(error));
        return 2;
    }
    if (p.isSet(installer))
        sim.setInstallerCode(p.value(installer));
    if (p.isSet(key))
        sim.setKey(p.value(key));
    if (p.isSet(version))
        sim.setOptionValue(QStringLiteral("326"), p.value(version));
    // QString::toInt gives 0 for text that is not a number, so a value such as --close-at x
    // becomes 0 rather than the default.
    const auto intOpt = [&](const QCommandLineOption &o, int def) { return p.isSet(o) ? p.value(o).toInt() : def; };
    // -1 keeps a per-command fault off, while delay and split use 0 for off.
    sim.faults.noReplyAfter = intOpt(noReply, -1);
    sim.faults.badChecksumAt = intOpt(badSum, -1);
    sim.faults.wrongReplyAt = intOpt(wrongReply, -1);
    sim.faults.reRequestAt = intOpt(reRequest, -1);
    sim.faults.closeAt = intOpt(closeAt, -1);
    sim.faults.delayMs = intOpt(delay, 0);
    sim.faults.leadInStatus = intOpt(leadIn, -1);
    sim.faults.splitReplies = intOpt(split, 0);
    sim.faults.tftpNoRequest = p.isSet(tftpNone);
    // Unset options without a default give empty strings here, as --firmware-out does below.
    sim.faults.tftpFileName = p.value(tftpName);
    sim.faults.tftpStallAfter = intOpt(tftpStall, -1);
    sim.faults.tftpSourceAddress = p.value(tftpFrom);
    sim.setFirmwareOut(p.value(firmwareOut));

    // The module holds the console port it listens on (a free port chosen at
    // random is not known before).
    if (p.value(port).toUInt() != 0)
        sim.setOptionValue(QStringLiteral("013"), p.value(port));
    // A port argument that is not a number converts to 0, which lets the system choose a free
    // port.
    if (!sim.listen(QHostAddress(p.value(host)), quint16(p.value(port).toUInt()))) {
        std::fprintf(stderr, "Cannot listen on %s:%s: %s\n", qPrintable(p.value(host)), qPrintable(p.value(port)),
                     qPrintable(sim.errorString()));
        return 1;
    }
    // sim.port() reports the port actually bound, which differs from the argument when 0 was
    // given.
    std::printf("Kovra module simulator (generation %s) listening on %s:%u, installer code %s, key %s\n",
                qPrintable(p.value(gen)), qPrintable(p.value(host)), unsigned(sim.port()),
                qPrintable(sim.installerCode()), qPrintable(sim.key()));
    // Flushing at once matters when stdout is a pipe, where output would otherwise wait in a
    // buffer.
    std::fflush(stdout);
    // The banner above is printed only once, so later listens are reported through this signal.
    QObject::connect(&sim, &ModuleSimulator::listening, [](quint16 newPort) {
        std::printf("restarted on console port %u\n", unsigned(newPort));
        std::fflush(stdout);
    });
    // Without --verbose no handler is connected, and received commands stay silent.
    if (p.isSet(verbose)) {
        QObject::connect(&sim, &ModuleSimulator::commandReceived, [](const QString &d) {
            std::printf("command %s\n", qPrintable(d));
            std::fflush(stdout);
        });
    }
    // The firmware signals report each stage of the download on its own line, flushed at once so a
    // process reading the output sees it immediately.
    QObject::connect(&sim, &ModuleSimulator::firmwareRequested, [](const QString &name) {
        std::printf("firmware requested: %s\n", qPrintable(name));
        std::fflush(stdout);
    });
    QObject::connect(&sim, &ModuleSimulator::firmwareReceived, [](qint64 bytes) {
        std::printf("firmware received: %lld bytes; restarting\n", static_cast<long long>(bytes));
        std::fflush(stdout);
    });
    QObject::connect(&sim, &ModuleSimulator::firmwareFailed, [](const QString &error) {
        std::printf("firmware download failed: %s\n", qPrintable(error));
        std::fflush(stdout);
    });
    QObject::connect(&sim, &ModuleSimulator::resetRequested, [] {
        std::printf("reset requested\n");
        std::fflush(stdout);
    });

    // Option values are dumped only after the event loop returns, and a failed dump replaces the
    // run's exit code with 1.
    const int rc = RunSimulatorUntilStopped(app);
    if (p.isSet(dump) && !sim.dumpValues(p.value(dump), &error)) {
        std::fprintf(stderr, "Cannot write %s: %s\n", qPrintable(p.value(dump)), qPrintable(error));
        return 1;
    }
    return rc;
}

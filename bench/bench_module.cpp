// Full Get All, and Set All with its verifying Get All, of a 1.4x account
// against the simulated module over loopback: time and commands sent. Beside
// them the floor: one request of the protocol's size and its reply over a
// loopback TCP pair, waited for as the link waits; each figure is also shown
// as a ratio to what its commands would take at that floor.
#include "Framing.h"
#include "LinkWait.h"
#include "MessageDialogs.h"
#include "ModuleSimFixture.h"
#include "ScriptedDialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace kovra;

namespace {
// CPU time of the whole process (console side and simulated module): on a busy
// machine it says more than the wall clock.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// A transport unit as the link sends one: two length bytes, then the body.
constexpr int kUnitBytes = 38;
// Commands per figure: Get All reads 25 option blocks; Set All writes them and
// the verifying Get All reads them back.
constexpr int kGetAllCommands = 25;
constexpr int kSetAllCommands = 50;

QByteArray unit(char fill)
{
    QByteArray u(kUnitBytes, fill);
    u[0] = char(0);
    u[1] = char(kUnitBytes - 2);
    return u;
}

// Median round trip in ms of a 38-byte request answered by a 38-byte reply on
// 127.0.0.1, both ends on this thread's event loop as the simulator is: the
// request is written and waited out, then the reply is waited for until the
// bytes its length announces are in, both through LinkWait on the socket's
// signals, with Nagle off on both ends as the link and the module have it.
// -1 when the pair could not be set up or a reply did not come.
double loopbackFloorMs(int rounds)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return -1;
    QTcpSocket *peer = nullptr;
    const QByteArray reply = unit('r');
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        peer = server.nextPendingConnection();
        peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [&] {
            // Answer each whole request; a request split over segments waits for its rest.
            while (peer->bytesAvailable() >= kUnitBytes) {
                peer->read(kUnitBytes);
                peer->write(reply);
            }
        });
    });

    QTcpSocket client;
    LinkWait wait({});
    wait.wakeOn(&client);
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (wait.run(5000, [&] { return client.state() == QAbstractSocket::ConnectedState && peer; })
        != LinkWait::End::Done)
        return -1;
    client.setSocketOption(QAbstractSocket::LowDelayOption, 1);

    const QByteArray request = unit('q');
    const auto replyIn = [&] {
        if (client.bytesAvailable() < 2)
            return false;
        const QByteArray head = client.peek(2);
        return client.bytesAvailable() >= 2 + Be16At(head, 0);
    };
    QList<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        if (client.write(request) != request.size()
            || wait.run(5000, [&] { return client.bytesToWrite() == 0; }) != LinkWait::End::Done
            || wait.run(5000, replyIn) != LinkWait::End::Done)
            return -1;
        const QByteArray got = client.read(kUnitBytes);
        times << t.nsecsElapsed() / 1e6;
        if (got != reply)
            return -1;
    }
    return median(times);
}

// "x.x" times the floor, or "n/a" without one.
QByteArray ratio(double ms, int commands, double floorMs)
{
    if (floorMs <= 0)
        return "n/a";
    return QByteArray::number(ms / (commands * floorMs), 'f', 1) + "x";
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ScriptedDialogs dialogs;
    struct Result { bool encrypted; double getAll; double setAll; int failures; };
    QList<Result> results;
    constexpr int runs = 20;
    // Measured first and again at the end; the figures are set against the lower,
    // the other one shows how steady the machine was meanwhile.
    const double floorBefore = loopbackFloorMs(2000);
    for (const bool encrypted : {false, true}) {
        ModuleSimFixture fx(Generation::V14, encrypted ? QStringLiteral("00112233445566778899AABBCCDDEEFF") : QString());
        fx.link.setReadTimeout(10000);
        fx.link.setWatchdogTimeout(10000);
        const LinkSettings s = fx.apply();
        QList<double> getAll, setAll, getAllCpu, setAllCpu;
        int getCmds = 0, getFirstCmds = 0, setCmds = 0, failures = 0;
        for (int i = 0; i < runs; ++i) {
            // Get All in a fresh session: lead-in and version check included.
            fx.link.SessionOpen = false;
            fx.sim.clearLog();
            KovraOptionList list = fx.options();
            QElapsedTimer t;
            t.start();
            double cpu = cpuMs();
            failures += fx.link.GetAllOptions(list, "Getting All Options. Please wait...", false, 0, 0, s.Encrypt, s.Key) != crOk;
            getAll << t.nsecsElapsed() / 1e6;
            getAllCpu << cpuMs() - cpu;
            getFirstCmds = fx.sim.commandCount();

            // Set All and the verifying Get All, as the programming window runs them.
            fx.sim.clearLog();
            list = fx.options();
            t.restart();
            cpu = cpuMs();
            failures += fx.link.SetAllOptions(list, "Setting All Options. Please wait...", false, 0, 0, s.Encrypt, s.Key) != crOk;
            failures += fx.link.GetAllOptions(list, "Verifying All Options. Please wait...", false, 0, 0, s.Encrypt, s.Key) != crOk;
            setAll << t.nsecsElapsed() / 1e6;
            setAllCpu << cpuMs() - cpu;
            setCmds = fx.sim.commandCount();
            getCmds = getFirstCmds - 3;   // lead-in and the version check's Locate and Read
        }
        results.append({encrypted, median(getAll), median(setAll), failures});
        std::printf("%s link, 1.4x account, %d runs\n", encrypted ? "encrypted" : "unencrypted", runs);
        std::printf("  Get All: median %.2f ms wall (min %.2f, max %.2f), %.2f ms CPU; %d commands, %d besides lead-in "
                    "and version check\n",
                    median(getAll), *std::min_element(getAll.begin(), getAll.end()),
                    *std::max_element(getAll.begin(), getAll.end()), median(getAllCpu), getFirstCmds, getCmds);
        std::printf("  Set All + verifying Get All (session open): median %.2f ms wall (min %.2f, max %.2f), %.2f ms CPU; "
                    "%d commands\n",
                    median(setAll), *std::min_element(setAll.begin(), setAll.end()),
                    *std::max_element(setAll.begin(), setAll.end()), median(setAllCpu), setCmds);
        if (failures)
            std::printf("  %d transfers failed\n", failures);
    }

    const double floorAfter = loopbackFloorMs(2000);
    QList<double> floors;
    for (double f : {floorBefore, floorAfter})
        if (f > 0)
            floors << f;
    const double floorMs = floors.isEmpty() ? -1 : *std::min_element(floors.begin(), floors.end());
    std::printf("floor: %d-byte request and reply over loopback TCP, LinkWait, median of 2000 round trips: "
                "%.4f ms before, %.4f ms after (-1: failed)\n",
                kUnitBytes, floorBefore, floorAfter);
    for (const Result &r : results)
        std::printf("  %s: Get All %s the floor of %d commands (%.2f ms), Set All + verifying Get All %s the "
                    "floor of %d commands (%.2f ms)\n",
                    r.encrypted ? "encrypted" : "unencrypted", ratio(r.getAll, kGetAllCommands, floorMs).constData(),
                    kGetAllCommands, kGetAllCommands * floorMs, ratio(r.setAll, kSetAllCommands, floorMs).constData(),
                    kSetAllCommands, kSetAllCommands * floorMs);
    return 0;
}

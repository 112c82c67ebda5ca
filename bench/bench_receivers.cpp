// Whole-table read and write of a receiver's 1024 entries against the simulated
// receiver over loopback: commands, bytes and time, beside raw loopback round
// trips of the same sizes in the same run (the floor any protocol code sits on).
#include "ReceiverProtocol.h"
#include "ReceiverSimulator.h"
#include "ScriptedDialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>

using namespace kovra;

namespace {

// Sorts its own copy and takes the element at size/2: the middle one for an odd count (15 runs
// give the eighth smallest), the upper of the two middle ones for an even count, and 0 for an
// empty list.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// Byte counts of one request and of its reply, recorded from the simulator's log in the first run
// so the raw loopback runs replay the same traffic.
struct Exchange {
    int request = 0;
    int reply = 0;
};

// Answers each request of a known size with a reply of the paired size.
class RawPeer : public QObject {
public:
    // Keeps only a running count of received bytes, not the bytes. It answers once the count
    // covers the current step's request size, and the steps wrap so the plan repeats on every run.
    // Example: plan {20→50, 20→14} and 30 bytes in gives one 50-byte reply, leaving 10 pending
    // toward the next step.
    explicit RawPeer(const QList<Exchange> &plan) : m_plan(plan)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = m_server.nextPendingConnection();
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                m_pending += s->bytesAvailable();
                s->readAll();
                // Loops because one readyRead can carry several whole requests, and each needs its
                // own reply in plan order.
                while (m_pending >= m_plan[m_step].request) {
                    m_pending -= m_plan[m_step].request;
                    s->write(QByteArray(m_plan[m_step].reply, 'x'));
                    m_step = (m_step + 1) % m_plan.size();
                }
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    QList<Exchange> m_plan;
    qint64 m_pending = 0;
    int m_step = 0;
};

// Sends each request and waits until at least the reply's size has arrived before sending the
// next, so requests never overlap, as in the protocol runs. Returns the whole plan's wall time in
// ms.
double rawRun(QTcpSocket &client, const QList<Exchange> &plan)
{
    QElapsedTimer t;
    t.start();
    for (const Exchange &e : plan) {
        client.write(QByteArray(e.request, 'y'));
        qint64 got = 0;
        while (got < e.reply) {
            QEventLoop loop;
            QObject::connect(&client, &QIODevice::readyRead, &loop, &QEventLoop::quit);
            // Data that came in before the connect raised no signal this loop can see, so the loop
            // only waits when nothing is buffered.
            if (client.bytesAvailable() == 0)
                loop.exec();
            got += client.readAll().size();
        }
    }
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ScriptedDialogs dialogs;
    constexpr int runs = 15;
    ReceiverSimulator sim;
    sim.listen(QHostAddress::LocalHost);
    // Every entry is zero except byte 37, which is set to 1.
    QByteArray table(ReceiverTableEntries * ReceiverEntrySize, '\0');
    for (int i = 0; i < ReceiverTableEntries; ++i)
        table[i * ReceiverEntrySize + 37] = 1;
    sim.setTable(table);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, sim.port());
    socket.waitForConnected(3000);
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    ReceiverLink link(&socket, QStringLiteral("B7D2"));

    QList<double> reads, writes;
    QList<Exchange> readPlan, writePlan;
    qint64 readOut = 0, readIn = 0, writeOut = 0, writeIn = 0;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        sim.clearRequests();
        QByteArray image;
        QElapsedTimer t;
        t.start();
        failures += !link.GetReceiverTable(image);
        reads << t.nsecsElapsed() / 1e6;
        // Only the first run's log is recorded; later runs only add timings.
        if (i == 0) {
            for (const ReceiverSimRequest &r : sim.requests()) {
                // Reply size is taken as 14 bytes plus the requested entries: a request for 8
                // entries gives 14 + 8 * ReceiverEntrySize.
                const int reply = 14 + r.count * ReceiverEntrySize;
                readPlan << Exchange{int(r.packet.size()), reply};
                readOut += r.packet.size();
                readIn += reply;
            }
        }
        sim.clearRequests();
        t.restart();
        failures += !link.SetReceiverTable(image);
        writes << t.nsecsElapsed() / 1e6;
        if (i == 0) {
            for (const ReceiverSimRequest &r : sim.requests()) {
                // Each write request is answered by a fixed 14-byte reply.
                writePlan << Exchange{int(r.packet.size()), 14};
                writeOut += r.packet.size();
                writeIn += 14;
            }
        }
    }

    // Two peers and two sockets, so the read and write replays each keep their own plan step.
    RawPeer readPeer(readPlan), writePeer(writePlan);
    QList<double> rawReads, rawWrites;
    QTcpSocket r1, r2;
    r1.connectToHost(QHostAddress::LocalHost, readPeer.port());
    r2.connectToHost(QHostAddress::LocalHost, writePeer.port());
    r1.waitForConnected(3000);
    r2.waitForConnected(3000);
    r1.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    r2.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    for (int i = 0; i < runs; ++i) {
        rawReads << rawRun(r1, readPlan);
        rawWrites << rawRun(r2, writePlan);
    }

    std::printf("Receiver table over loopback, %d runs each, median; failures: %d\n", runs, failures);
    std::printf("%-22s %9s %12s %12s %10s %14s %7s\n", "", "commands", "bytes out", "bytes in", "time ms",
                "raw loopback ms", "ratio");
    // Ratio is the protocol's median time over the raw replay's median for the same requests and
    // reply sizes.
    std::printf("%-22s %9d %12lld %12lld %10.2f %14.2f %7.2f\n", "whole-table read", int(readPlan.size()),
                readOut, readIn, median(reads), median(rawReads), median(reads) / median(rawReads));
    std::printf("%-22s %9d %12lld %12lld %10.2f %14.2f %7.2f\n", "whole-table write", int(writePlan.size()),
                writeOut, writeIn, median(writes), median(rawWrites), median(writes) / median(rawWrites));
    // Exit status is 1 if any read or write failed.
    return failures ? 1 : 0;
}

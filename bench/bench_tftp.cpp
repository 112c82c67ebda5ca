// Serving a 4 MB firmware file over loopback: the console's TFTP server beside
// tftp-hpa's in.tftpd, each fetched by curl and by the simulated module's client,
// in one run. Prints the median times and the ratio (ours / in.tftpd; below 1
// means faster). Meaningful in a release build: ./kovra build, then
// build/release/bench/bench_tftp. Needs curl and tftpd-hpa (apt-get install).
#include "TftpClient.h"
#include "TftpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>

using namespace kovra;

namespace {

// Every fetch moves these bytes. The rate figures in print divide by the same constant.
constexpr int kSize = 4 * 1024 * 1024;
constexpr int kRuns = 9;

// Binds an ephemeral UDP port and returns its number. The socket closes on return, leaving the
// port free for in.tftpd to bind.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

struct Figures {
    double median = -1;
    double best = -1;
};

// Failed runs (-1) count as missing; on a shared machine the best run says
// most about the server, the median about what a user sees.
Figures figures(QList<double> v)
{
    v.removeAll(-1);
    std::sort(v.begin(), v.end());
    if (v.isEmpty())
        return {};
    return {v[v.size() / 2], v.first()};
}

// curl fetches the file while this thread's event loop serves it; ms or -1.
double curlFetch(const QString &curl, quint16 port, const QString &out, const QByteArray &expected)
{
    // Deletes the previous output so a leftover file from an earlier run cannot pass the
    // comparison.
    QFile::remove(out);
    QProcess p;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // The loop ends when curl finishes, fails to start, or 120 s pass. A curl still running after
    // that is killed and counted as failed.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    // The clock starts before curl is launched, so each figure includes curl's process start-up
    // for both servers.
    clock.start();
    p.start(curl, {"-sS", "-o", out, QStringLiteral("tftp://127.0.0.1:%1/KOVRA5.HEX").arg(port)});
    loop.exec();
    const double ms = clock.nsecsElapsed() / 1e6;
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    QFile f(out);
    if (p.exitCode() != 0 || !f.open(QIODevice::ReadOnly) || f.readAll() != expected)
        return -1;
    return ms;
}

double simFetch(quint16 port, const QByteArray &expected)
{
    TftpClient client;
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&client, &TftpClient::finished, &loop, [&](bool done) {
        ok = done;
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    // A fetch that cannot start is counted as a failure without entering the loop.
    if (!client.fetch(QHostAddress::LocalHost, QHostAddress::LocalHost, port, "KOVRA5.HEX"))
        return -1;
    loop.exec();
    const double ms = clock.nsecsElapsed() / 1e6;
    // A run counts only if the client reports success and every byte matches.
    return ok && client.data() == expected ? ms : -1;
}

void print(const char *client, const Figures &ours, const Figures &theirs)
{
    // Megabytes per second over 1048576-byte megabytes: 4 MB in 200 ms gives 20.0. A failed figure
    // gives 0.
    const auto rate = [](double ms) { return ms > 0 ? kSize / 1048576.0 / (ms / 1000.0) : 0.0; };
    std::printf("%s\n", client);
    std::printf("  kovra     median %8.1f ms (%5.1f MB/s)  best %8.1f ms (%5.1f MB/s)\n", ours.median,
                rate(ours.median), ours.best, rate(ours.best));
    // Ratios are printed only when in.tftpd has a figure. Below 1 means ours was faster.
    if (theirs.median > 0) {
        std::printf("  in.tftpd  median %8.1f ms (%5.1f MB/s)  best %8.1f ms (%5.1f MB/s)\n", theirs.median,
                    rate(theirs.median), theirs.best, rate(theirs.best));
        std::printf("  ratio kovra/in.tftpd: median %.2f, best %.2f\n", ours.median / theirs.median,
                    ours.best / theirs.best);
    } else {
        std::printf("  in.tftpd  n/a\n");
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // in.tftpd drops to user nobody: the folder and file must be readable by all.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                          | QFileDevice::ExeGroup);
    const QString root = dir.path() + "/srv";
    QDir().mkpath(root);
    // The served folder gets the same permissions as its parent, so others can list it and read
    // from it.
    QFile::setPermissions(root, QFile::permissions(dir.path()));
    QByteArray bytes(kSize, '\0');
    // A fixed seed gives the same file content on every run.
    QRandomGenerator gen(42);
    for (int i = 0; i < kSize; ++i)
        bytes[i] = char(gen.bounded(256));
    {
        QFile f(root + "/KOVRA5.HEX");
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther | QFileDevice::ReadGroup);
    }
    const QString out = dir.path() + "/out.bin";

    TftpServer server;
    server.setRootFolder(root);
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::printf("cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }

    const QString inTftpd = QStandardPaths::findExecutable("in.tftpd", {"/usr/sbin", "/sbin", "/usr/bin"});
    QProcess tftpd;
    quint16 tftpdPort = 0;
    if (!inTftpd.isEmpty()) {
        tftpdPort = freeUdpPort();
        // -L keeps in.tftpd in the foreground as this process's child, -a binds it to the probed
        // port, and -s serves file names relative to root.
        tftpd.start(inTftpd, {"-L", "-a", QStringLiteral("127.0.0.1:%1").arg(tftpdPort), "-s", root});
        // If in.tftpd does not start, the port is reset to 0, which skips every in.tftpd run
        // below.
        if (!tftpd.waitForStarted(5000))
            tftpdPort = 0;
        // A started process has not necessarily bound its port yet, so 300 ms pass before the
        // first fetch.
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
    }
    const QString curl = QStandardPaths::findExecutable("curl");

    std::printf("TFTP, %d bytes over loopback, %d runs each, alternating%s\n", kSize, kRuns,
                inTftpd.isEmpty() ? " (in.tftpd not installed: apt-get install tftpd-hpa)" : "");
    if (!curl.isEmpty()) {
        QList<double> ours, theirs;
        // Each iteration runs ours and then theirs, so load changes during the run affect both
        // sides alike.
        for (int i = 0; i < kRuns; ++i) {
            ours << curlFetch(curl, server.port(), out, bytes);
            if (tftpdPort)
                theirs << curlFetch(curl, tftpdPort, out, bytes);
        }
        print("curl (its default options: blksize 512, tsize)", figures(ours), figures(theirs));
    } else {
        std::printf("curl not installed\n");
    }
    QList<double> ours, theirs;
    for (int i = 0; i < kRuns; ++i) {
        ours << simFetch(server.port(), bytes);
        if (tftpdPort)
            theirs << simFetch(tftpdPort, bytes);
    }
    print("module simulator's client (RFC 1350, in this process)", figures(ours), figures(theirs));

    // Stops in.tftpd if it is running, killing it after 3 s of no exit.
    if (tftpd.state() != QProcess::NotRunning) {
        tftpd.terminate();
        if (!tftpd.waitForFinished(3000)) {
            tftpd.kill();
            tftpd.waitForFinished();
        }
    }
    return 0;
}

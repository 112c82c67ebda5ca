// The TFTP server on its own: whole files in lock step, options, retransmission,
// refusals and the folder check, with hand-made packets, the module's client and
// real clients from the system when they are installed.
#include "TftpClient.h"
#include "TftpServer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

using namespace kovra;

namespace {

QByteArray randomBytes(int size)
{
    // The seed depends only on size, so the same size always yields the same bytes and a failing
    // run repeats with identical data.
    QByteArray b(size, '\0');
    QRandomGenerator gen(quint32(size) * 2654435761u + 7);
    for (int i = 0; i < size; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncate lets a smaller file replace the 1500-byte one written by init(), for example the
    // empty file in servesWholeFile.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A client made of single packets, for what the module's client never does.
struct RawPeer {
    QUdpSocket socket;
    QHostAddress server = QHostAddress::LocalHost;
    quint16 lastPort = 0;
    // Binding to port 0 lets the system pick a free port. lastPort then holds the sender's port of
    // the last packet, which is how tests learn a transfer's own port.
    explicit RawPeer(const QHostAddress &local = QHostAddress::LocalHost) { socket.bind(local, 0); }
    void send(const QByteArray &p, quint16 port) { socket.writeDatagram(p, server, port); }
    // Next packet within ms, or empty.
    QByteArray receive(int ms = 2000)
    {
        // Pending datagrams are checked first, so a packet already queued returns without waiting.
        if (!socket.hasPendingDatagrams() && !QTest::qWaitFor([&] { return socket.hasPendingDatagrams(); }, ms))
            return QByteArray();
        QByteArray p(int(socket.pendingDatagramSize()), '\0');
        QHostAddress from;
        socket.readDatagram(p.data(), p.size(), &from, &lastPort);
        return p;
    }
};

// Only the opcode and error code, the first four bytes, are compared. The message text is not.
QByteArray errorPacket(int code) { return tftp::Error(code, QString()).left(4); }

} // namespace

// Qt Test runs init before and cleanup after each test function and each data row, so every case
// gets a fresh folder and server.
class TestTftpServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void servesWholeFile_data();
    void servesWholeFile();
    void negotiatesOptions_data();
    void negotiatesOptions();
    void lockStepAndRetransmission();
    void givesUpAfterBoundedTries_data();
    void givesUpAfterBoundedTries();
    void strangerGetsUnknownTransferId();
    void refusals_data();
    void refusals();
    void resolveInFolder_data();
    void resolveInFolder();
    void realClient_data();
    void realClient();

private:
    QString upload() const { return m_dir->path() + "/UPLOAD"; }
    // cleanup resets the server before the folder it serves.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TftpServer> m_server;
};

void TestTftpServer::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // UPLOAD is the served root and has a sub folder. UPLOAD2 is a sibling whose name starts the
    // same way, and secret.hex lies outside with a link to it inside. These are the escapes the
    // refusal and folder rows try.
    QDir(m_dir->path()).mkpath("UPLOAD/sub");
    QDir(m_dir->path()).mkpath("UPLOAD2");
    writeFile(upload() + "/KOVRA5.HEX", randomBytes(1500));
    writeFile(m_dir->path() + "/UPLOAD2/KOVRA5.HEX", "sibling");
    writeFile(m_dir->path() + "/secret.hex", "secret");
    QFile::link(m_dir->path() + "/secret.hex", upload() + "/link.hex");
    m_server = std::make_unique<TftpServer>();
    m_server->setRootFolder(upload());
    // A short retransmit wait and few tries keep failures quick. Tests that need other values
    // override them after init.
    m_server->setRetransmitTimeout(200);
    m_server->setMaxTries(5);
    // Port 0 lets the system choose, and m_server->port() reports the port it chose.
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
}

void TestTftpServer::cleanup()
{
    m_server.reset();
    m_dir.reset();
}

void TestTftpServer::servesWholeFile_data()
{
    QTest::addColumn<int>("size");
    // Sizes around the 512-byte block. 511 ends in a short block, 512 needs a trailing empty block
    // to mark the end, 1 MB is 2048 full blocks plus an empty one, and 1 MB + 77 ends with a
    // 77-byte block.
    QTest::newRow("empty") << 0;
    QTest::newRow("one byte") << 1;
    QTest::newRow("one short block") << 511;
    QTest::newRow("one full block, then an empty one") << 512;
    QTest::newRow("1 MB, a multiple of 512") << 1024 * 1024;
    QTest::newRow("1 MB and a bit") << 1024 * 1024 + 77;
}

void TestTftpServer::servesWholeFile()
{
    QFETCH(int, size);
    const QByteArray bytes = randomBytes(size);
    writeFile(upload() + "/KOVRA5.HEX", bytes);
    QSignalSpy finished(m_server.get(), &TftpServer::transferFinished);
    TftpClient client;
    QSignalSpy done(&client, &TftpClient::finished);
    QVERIFY(client.fetch(QHostAddress::LocalHost, QHostAddress::LocalHost, m_server->port(), "KOVRA5.HEX"));
    QVERIFY(done.wait(30000));
    QVERIFY2(done.first().first().toBool(), qPrintable(client.errorString()));
    QCOMPARE(client.data().size(), bytes.size());
    QVERIFY(client.data() == bytes);
    // QTRY is used because the server's signal may come after the client has already finished.
    QTRY_COMPARE(finished.size(), 1);
    const auto info = finished.first().first().value<TftpTransferInfo>();
    QVERIFY(info.completed);
    QCOMPARE(info.bytes, qint64(size));
    QCOMPARE(info.size, qint64(size));
    // The finished transfer is no longer counted as active.
    QCOMPARE(m_server->activeTransfers(), 0);
}

void TestTftpServer::negotiatesOptions_data()
{
    QTest::addColumn<QString>("blksize");
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<QByteArray>("oack");
    QTest::addColumn<int>("firstBlock");
    // the file holds 1500 bytes
    const auto fields = [](const QStringList &f) { return (f.join(QChar(0)) + QChar(0)).toLatin1(); };
    // tsize comes back as the file size, 1500. blksize 70000 is clamped to 65464, so block 1
    // carries the whole file. blksize 4 is dropped, so the default 512 applies. timeout up to 5 is
    // echoed, while 6 and 255 are dropped. The unknown option is never echoed.
    QTest::newRow("blksize 1024, tsize, timeout")
        << "1024" << "2" << fields({"blksize", "1024", "tsize", "1500", "timeout", "2"}) << 1024;
    QTest::newRow("too large: the largest allowed")
        << "70000" << "2" << fields({"blksize", "65464", "tsize", "1500", "timeout", "2"}) << 1500;
    QTest::newRow("too small: ignored") << "4" << "2" << fields({"tsize", "1500", "timeout", "2"}) << 512;
    QTest::newRow("timeout at the bound") << "1024" << "5"
                                          << fields({"blksize", "1024", "tsize", "1500", "timeout", "5"}) << 1024;
    QTest::newRow("timeout above the bound: ignored") << "1024" << "6" << fields({"blksize", "1024", "tsize", "1500"})
                                                      << 1024;
    QTest::newRow("timeout 255: ignored") << "1024" << "255" << fields({"blksize", "1024", "tsize", "1500"}) << 1024;
}

void TestTftpServer::negotiatesOptions()
{
    QFETCH(QString, blksize);
    QFETCH(QString, timeout);
    QFETCH(QByteArray, oack);
    QFETCH(int, firstBlock);
    RawPeer peer;
    peer.send(tftp::Request(tftp::RRQ, "KOVRA5.HEX", "octet",
                            {{"blksize", blksize}, {"tsize", "0"}, {"timeout", timeout}, {"unknown", "1"}}),
              m_server->port());
    const QByteArray reply = peer.receive();
    QCOMPARE(tftp::OpcodeOf(reply), int(tftp::OACK));
    QCOMPARE(reply.mid(2), oack);
    // Acknowledging block 0 on the transfer's port accepts the OACK, and only then does data
    // start.
    peer.send(tftp::Ack(0), peer.lastPort);
    const QByteArray data = peer.receive();
    QCOMPARE(tftp::OpcodeOf(data), int(tftp::DATA));
    QCOMPARE(tftp::BlockOf(data), 1);
    QCOMPARE(data.size() - 4, firstBlock);
}

void TestTftpServer::lockStepAndRetransmission()
{
    // waits long enough that nothing is sent again while the test looks
    m_server->setRetransmitTimeout(500);
    m_server->setMaxTries(20);
    RawPeer peer;
    QSignalSpy status(m_server.get(), &TftpServer::status);
    peer.send(tftp::Request(tftp::RRQ, "KOVRA5.HEX", "octet"), m_server->port());
    // The 1500-byte file from init goes as blocks of 512, 512 and 476 bytes.
    QByteArray p = peer.receive();
    QCOMPARE(tftp::BlockOf(p), 1);
    QCOMPARE(p.size(), 4 + 512);
    const quint16 tid = peer.lastPort;
    QVERIFY(tid != m_server->port());   // each transfer has its own port
    // no ACK: the same block comes again
    p = peer.receive();
    QCOMPARE(tftp::BlockOf(p), 1);
    QCOMPARE(peer.lastPort, tid);
    QVERIFY(!status.isEmpty());
    // a repeated request from the same client starts nothing new
    peer.send(tftp::Request(tftp::RRQ, "KOVRA5.HEX", "octet"), m_server->port());
    QTest::qWait(20);
    QCOMPARE(m_server->activeTransfers(), 1);
    // Queued retransmissions are drained so that the next receive sees only the answer to the ACK
    // below.
    while (peer.socket.hasPendingDatagrams())
        peer.receive();
    // a duplicated ACK is not answered twice
    peer.send(tftp::Ack(1), tid);
    peer.send(tftp::Ack(1), tid);
    p = peer.receive();
    QCOMPARE(tftp::BlockOf(p), 2);
    // The retransmit wait is 500 ms, so silence for 200 ms means the second ACK produced no second
    // block 2.
    QVERIFY(!QTest::qWaitFor([&] { return peer.socket.hasPendingDatagrams(); }, 200));
    peer.send(tftp::Ack(2), tid);
    p = peer.receive();
    QCOMPARE(tftp::BlockOf(p), 3);
    // Last block: 1500 − 1024 = 476 bytes, which is shorter than 512 and so ends the transfer.
    QCOMPARE(p.size(), 4 + 1500 - 1024);
    QSignalSpy finished(m_server.get(), &TftpServer::transferFinished);
    peer.send(tftp::Ack(3), tid);
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(finished.first().first().value<TftpTransferInfo>().completed);
}

void TestTftpServer::givesUpAfterBoundedTries_data()
{
    QTest::addColumn<QString>("timeout");   // the client's timeout option, "" for none
    QTest::newRow("no options") << "";
    // The client asks for 255 s between tries: ignored, the server's own wait holds.
    QTest::newRow("client asks for timeout 255") << "255";
}

void TestTftpServer::givesUpAfterBoundedTries()
{
    QFETCH(QString, timeout);
    // With a 100 ms wait and 3 tries, block 1 is sent three times before the server gives up.
    m_server->setRetransmitTimeout(100);
    m_server->setMaxTries(3);
    RawPeer peer;
    QSignalSpy finished(m_server.get(), &TftpServer::transferFinished);
    QList<QPair<QString, QString>> options;
    if (!timeout.isEmpty())
        options << qMakePair(QStringLiteral("timeout"), timeout);
    peer.send(tftp::Request(tftp::RRQ, "KOVRA5.HEX", "octet", options), m_server->port());
    QVERIFY(finished.wait(5000));
    const auto info = finished.first().first().value<TftpTransferInfo>();
    QVERIFY(!info.completed);
    // The first block still counts as 512 bytes sent, even though it was never acknowledged.
    QCOMPARE(info.bytes, qint64(512));
    QVERIFY(!info.error.isEmpty());
    int dataPackets = 0;
    QByteArray last;
    // Reads DATA packets until the first packet of another kind, which must be the final error.
    while (!(last = peer.receive(100)).isEmpty()) {
        if (tftp::OpcodeOf(last) == tftp::DATA)
            ++dataPackets;
        else
            break;
    }
    QCOMPARE(dataPackets, 3);   // setMaxTries(3)
    // The server ends the transfer with error code 0 to the client.
    QCOMPARE(last.left(4), errorPacket(0));
    QCOMPARE(m_server->activeTransfers(), 0);
}

void TestTftpServer::strangerGetsUnknownTransferId()
{
    RawPeer peer;
    RawPeer stranger;
    peer.send(tftp::Request(tftp::RRQ, "KOVRA5.HEX", "octet"), m_server->port());
    QCOMPARE(tftp::BlockOf(peer.receive()), 1);
    // The stranger's own port does not match the transfer's peer, so it gets error 5 and the
    // transfer is left as it was.
    stranger.send(tftp::Ack(1), peer.lastPort);
    QCOMPARE(stranger.receive().left(4), errorPacket(5));
    peer.send(tftp::Ack(1), peer.lastPort);
    QCOMPARE(tftp::BlockOf(peer.receive()), 2);   // the transfer goes on
}

void TestTftpServer::refusals_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("code");
    const auto rrq = [](const QString &name, const QString &mode = "octet") {
        return tftp::Request(tftp::RRQ, name, mode);
    };
    // The write request gets code 2 but still emits writeRequest, as checked in refusals. The
    // netascii mode gets 0, escapes from the folder get 2, missing files get 1, repeated options
    // get 8 regardless of letter case, and malformed packets get 4.
    QTest::newRow("write request") << tftp::Request(tftp::WRQ, "KOVRA5.HEX", "octet") << 2;
    QTest::newRow("netascii") << rrq("KOVRA5.HEX", "netascii") << 0;
    QTest::newRow("out by ..") << rrq("../secret.hex") << 2;
    QTest::newRow("out by .. and backslashes") << rrq("..\\secret.hex") << 2;
    QTest::newRow("sibling folder with the same start") << rrq("../UPLOAD2/KOVRA5.HEX") << 2;
    QTest::newRow("link out of the folder") << rrq("link.hex") << 2;
    QTest::newRow("the folder itself") << rrq(".") << 2;
    QTest::newRow("a sub-folder") << rrq("sub") << 2;
    QTest::newRow("missing file") << rrq("OTHER.HEX") << 1;
    // The absolute name is taken under the root, so it is simply missing (code 1) rather than
    // outside (code 2).
    QTest::newRow("absolute name stays inside") << rrq("/etc/passwd") << 1;
    QTest::newRow("an option named twice")
        << tftp::Request(tftp::RRQ, "KOVRA5.HEX", "octet", {{"blksize", "1024"}, {"blksize", "512"}}) << 8;
    QTest::newRow("an option named twice, in other letter case")
        << tftp::Request(tftp::RRQ, "KOVRA5.HEX", "octet", {{"timeout", "2"}, {"tsize", "0"}, {"TIMEOUT", "3"}}) << 8;
    QTest::newRow("not a request") << tftp::Ack(1) << 4;
    // Opcode 0 1, the ten-letter name and its zero byte make 13 bytes, with no mode field after
    // them.
    QTest::newRow("no mode") << QByteArray("\0\1KOVRA5.HEX\0", 13) << 4;
}

void TestTftpServer::refusals()
{
    QFETCH(QByteArray, request);
    QFETCH(int, code);
    QSignalSpy started(m_server.get(), &TftpServer::transferStarted);
    QSignalSpy writes(m_server.get(), &TftpServer::writeRequest);
    RawPeer peer;
    peer.send(request, m_server->port());
    const QByteArray reply = peer.receive();
    QCOMPARE(reply.left(4), errorPacket(code));
    // The error comes from the listening port, because no transfer port was opened for a refused
    // request.
    QCOMPARE(peer.lastPort, m_server->port());
    QCOMPARE(started.size(), 0);
    QCOMPARE(m_server->activeTransfers(), 0);
    QCOMPARE(writes.size(), tftp::OpcodeOf(request) == tftp::WRQ ? 1 : 0);
}

void TestTftpServer::resolveInFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");   // relative to the temporary folder; "" outside
    QTest::addColumn<bool>("exists");
    QTest::newRow("the file") << "KOVRA5.HEX" << "UPLOAD/KOVRA5.HEX" << true;
    QTest::newRow("other letter case") << "kovra5.hex" << "UPLOAD/KOVRA5.HEX" << true;
    QTest::newRow("down and up again") << "sub/../KOVRA5.HEX" << "UPLOAD/KOVRA5.HEX" << true;
    QTest::newRow("missing inside") << "sub/NEW.HEX" << "UPLOAD/sub/NEW.HEX" << false;
    QTest::newRow("sibling") << "../UPLOAD2/KOVRA5.HEX" << "" << false;
    QTest::newRow("parent") << ".." << "" << false;
    QTest::newRow("empty") << "" << "" << false;
    QTest::newRow("link out") << "link.hex" << "" << false;
}

void TestTftpServer::resolveInFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QFETCH(bool, exists);
    // found starts opposite to the expected value, so the check passes only if ResolveInFolder
    // sets it.
    bool found = !exists;
    // Results are compared with the canonical path of the temporary folder, since the returned
    // paths are canonical.
    const QString root = QFileInfo(m_dir->path()).canonicalFilePath();
    const QString got = TftpServer::ResolveInFolder(upload(), name, &found);
    // A name outside the root resolves to an empty string. A missing file inside still gets its
    // full path.
    QCOMPARE(got, expected.isEmpty() ? QString() : root + "/" + expected);
    QCOMPARE(found, exists);
}

void TestTftpServer::realClient_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");   // %URL%, %PORT%, %OUT%
    QTest::newRow("curl with options") << "curl" << QStringList{"-sS", "-o", "%OUT%", "%URL%"};
    QTest::newRow("curl, plain RFC 1350") << "curl" << QStringList{"-sS", "--tftp-no-options", "-o", "%OUT%", "%URL%"};
    QTest::newRow("curl, blksize 1468") << "curl" << QStringList{"-sS", "--tftp-blksize", "1468", "-o", "%OUT%", "%URL%"};
    QTest::newRow("tftp-hpa") << "tftp" << QStringList{"-m", "binary", "127.0.0.1", "%PORT%", "-c", "get", "KOVRA5.HEX", "%OUT%"};
}

void TestTftpServer::realClient()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    // The row is skipped when the program is not on PATH, so the test runs wherever the client is
    // missing.
    const QString exe = QStandardPaths::findExecutable(program);
    if (exe.isEmpty())
        QSKIP(qPrintable(program + " is not installed (./kovra test installs it)"));
    const QByteArray bytes = randomBytes(300 * 1024);   // several blocks, last one short
    writeFile(upload() + "/KOVRA5.HEX", bytes);
    const QString out = m_dir->path() + "/out.bin";
    // Placeholders are replaced in place with the server's chosen port and the output path.
    for (QString &a : args) {
        a.replace("%URL%", QStringLiteral("tftp://127.0.0.1:%1/KOVRA5.HEX").arg(m_server->port()));
        a.replace("%PORT%", QString::number(m_server->port()));
        a.replace("%OUT%", out);
    }
    // A longer wait between tries leaves the external client time to answer.
    m_server->setRetransmitTimeout(1000);
    QSignalSpy finished(m_server.get(), &TftpServer::transferFinished);
    QProcess p;
    QEventLoop loop;   // the server answers from this thread's event loop
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // Caps the wait at 60 s in case the client never exits.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    p.start(exe, args);
    loop.exec();
    QCOMPARE(p.state(), QProcess::NotRunning);
    // A non-zero exit shows the client's error output in the failure message.
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray got = f.readAll();
    QCOMPARE(got.size(), bytes.size());
    QVERIFY(got == bytes);
    // The server's own record must also mark the transfer completed.
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(finished.first().first().value<TftpTransferInfo>().completed);
}

QTEST_GUILESS_MAIN(TestTftpServer)
#include "tst_tftpserver.moc"

// The firmware upload operation against the simulated module: the start
// command, the served file, the log, the checks on who asks for what, the wait
// for the module and the endings of a transfer.
#include "FirmwareUpload.h"
#include "ModuleSimulator.h"
#include "ScriptedDialogs.h"
#include "TraceCapture.h"
#include "UserFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kovra;

namespace {

// Runs FirmwareUpload against a ModuleSimulator on loopback and checks how each provoked transfer
// ends. Rig builds the simulator and points the upload at it, cutting the timeouts to seconds. It
// also gathers the log lines, audit entries and session ends that the upload reports. A test
// activates the TFTP server, calls upload with a firmware file, and follows the signals and the
// log while the simulator requests and acknowledges the file, or fails to as its fault switches
// direct. Extra requests come from raw UDP sockets. The last tests cover refusals before any start
// command, clean-up around links, a taken port, write requests and settings read from an account's
// rows.
const QString kKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");
// The dialog text for a module that never asks for the file; it stays the same although Rig cuts
// the start wait to 3000 ms.
const QString kTimeoutError = QStringLiteral("Kovra has not responded in 90 seconds. Transfer failed.");

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    // Binding port 0 lets the system pick a free port; the probe closes when the function returns,
    // leaving that port for the upload's server.
    return probe.localPort();
}

// AES-128 of one block, straight from libcrypto: the start command is checked
// against it rather than against the console's own cipher.
QByteArray aesBlock(const QString &keyHex, QByteArray block)
{
    // Pads or cuts the input to one 16-byte block with zeros, so the three-byte payload in
    // uploadsFirmware_data gains 13 zero bytes.
    block.resize(16, '\0');
    const QByteArray key = QByteArray::fromHex(keyHex.toLatin1());
    // Room for two blocks, although with padding off the update writes exactly 16 bytes and n says
    // so; left(n) keeps only those.
    QByteArray out(32, '\0');
    int n = 0;
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    // ECB mode takes no IV, hence the null last argument.
    EVP_EncryptInit_ex(c, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()), nullptr);
    EVP_CIPHER_CTX_set_padding(c, 0);
    EVP_EncryptUpdate(c, reinterpret_cast<unsigned char *>(out.data()), &n,
                      reinterpret_cast<const unsigned char *>(block.constData()), 16);
    EVP_CIPHER_CTX_free(c);
    return out.left(n);
}

// A module on a loopback port, an upload pointed at it, and what it reports.
struct Rig {
    // Holds the work folder and the firmware files, and is removed along with the rig.
    QTemporaryDir dir;
    ModuleSimulator sim{Generation::V14};
    FirmwareUpload op;
    QStringList log;
    // Records each audit call's code and text, in order.
    QList<QPair<int, QString>> audit;
    // Counts the calls to the session-ended callback.
    int sessionEnds = 0;

    explicit Rig(const QString &key = QString())
    {
        // The simulator always gets a key: with none given it holds 32 zeros, while Encrypt stays
        // false.
        sim.setKey(key.isEmpty() ? QString(32, '0') : key);
        sim.setInstallerCode("D4E9");
        // A short simulator TFTP timeout keeps failing transfers within seconds.
        sim.setTftpTimeout(200);
        // With port 0 the system picks a free TCP port, which sim.port() reads back.
        if (!sim.listen(QHostAddress::LocalHost, 0))
            qFatal("simulator cannot listen");
        const quint16 tftpPort = freeUdpPort();
        // The simulator's option 014 gets the same port as TftpPort, just as LoadUploadSettings
        // maps 014 to TftpPort.
        if (!sim.setOptionValue("014", QString::number(tftpPort)))
            qFatal("option 014 not set");
        UploadSettings s;
        s.ModuleAddress = "127.0.0.1";
        s.ConsolePortText = QString::number(sim.port());
        s.InstallerCode = "D4E9";
        // Encryption is on exactly when a key was given.
        s.Encrypt = !key.isEmpty();
        s.Key = key;
        s.TftpPort = tftpPort;
        s.AccountNumber = "0000000042";
        op.setSettings(s);
        op.setWorkFolder(work());
        op.setServerAddress(QHostAddress::LocalHost);
        // The timings are short: three seconds to wait for the module, a 50 ms completion delay, a
        // three-second connect, and retransmits every 150 ms for three tries.
        op.setStartTimeout(3000);
        op.setCompletionDelay(50);
        op.setConnectTimeout(3000);
        op.server().setRetransmitTimeout(150);
        op.server().setMaxTries(3);
        // Log lines are kept in arrival order, so tests can compare whole sequences.
        QObject::connect(&op, &FirmwareUpload::logLine, [this](const QString &l) { log << l; });
        op.setAuditWriter([this](int code, const QString &x) { audit << qMakePair(code, x); });
        op.setSessionEnded([this] { ++sessionEnds; });
    }
    // Rig does not create this folder; the first upload does, and later uploads clear it.
    QString work() const { return dir.path() + "/UPLOAD"; }
    // Resolves links in the temporary path so it matches the path the server writes in its log; it
    // is empty while the folder does not exist.
    QString canonicalWork() const { return QFileInfo(work()).canonicalFilePath(); }
    QString firmwareFile(int size, const QString &name = "fw.hex")
    {
        QByteArray b(size, '\0');
        // Seeding with size + 11 makes the content depend only on the size, so two files of the
        // same size are equal.
        QRandomGenerator gen(quint32(size) + 11);
        for (int i = 0; i < size; ++i)
            b[i] = char(gen.bounded(256));
        // name may contain a subfolder, such as "UPLOAD/stray.bin", which must already exist.
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(b);
        return path;
    }
    QByteArray bytesOf(const QString &path) const
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // The peer port the module asked from, out of "Received a request from: A:P".
    QString requestPeer() const
    {
        for (const QString &l : log)
            if (l.startsWith("Received a request from: "))
                return l.mid(25);
        return QString();
    }
};

// The log of one start, from connection to waiting, when the work folder did not exist yet; a
// second start lacks the creation line.
QStringList startLines()
{
    return {"Socket connected.",
            "Checking work directory...",
            "Work directory created.",
            "Clearing work directory...",
            "The work directory is clear.",
            "The file has been prepared and placed in the work directory.",
            "Sending Start TFTP command to Kovra...",
            "Start TFTP command sent successfully.",
            "Waiting for the file request from Kovra..."};
}

} // namespace

class TestFirmwareUpload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void uploadsFirmware_data();
    void uploadsFirmware();
    void deniedRequests_data();
    void deniedRequests();
    void timeoutThenSecondUploadClearsAgain();
    void stalledTransferIsAborted();
    void noSecondFetchAfterACompletedTransfer();
    void failuresBeforeTheStart_data();
    void failuresBeforeTheStart();
    void cleanUpNeverFollowsLinks_data();
    void cleanUpNeverFollowsLinks();
    void serverCannotListen();
    void writeRequestOnlyLogged();
    void settingsFromTheAccount();
};

void TestFirmwareUpload::uploadsFirmware_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("startCommand");
    // TFTP ends a transfer with a block shorter than 512 bytes, so a 1 MiB file of 2048 full
    // blocks needs an empty final block, while 1 MiB + 300 ends on a 300-byte block.
    QTest::newRow("plain, 1 MB (a multiple of 512)") << QString() << 1024 * 1024 << QByteArray::fromHex("000302D4E9");
    // Expects two bytes followed by the aesBlock result for the same key.
    QTest::newRow("encrypted, 1 MB and a bit")
        << kKey << 1024 * 1024 + 300 << (QByteArray::fromHex("0010") + aesBlock(kKey, QByteArray::fromHex("02D4E9")));
}

void TestFirmwareUpload::uploadsFirmware()
{
    QFETCH(QString, key);
    QFETCH(int, size);
    QFETCH(QByteArray, startCommand);
    ScriptedDialogs dialogs;
    TraceCapture trace;
    Rig rig(key);
    const QString file = rig.firmwareFile(size);
    QSignalSpy finished(&rig.op, &FirmwareUpload::finished);
    QSignalSpy started(&rig.op, &FirmwareUpload::transferStarted);
    QSignalSpy progress(&rig.op, &FirmwareUpload::transferProgress);
    QSignalSpy closed(&rig.op, &FirmwareUpload::transferClosed);
    QVERIFY(rig.op.activateServer());
    // takeFirst removes the activation line, so the log compared next starts with the upload's own
    // lines.
    QCOMPARE(rig.log.takeFirst(), QStringLiteral("FTP Server set active on port %1.").arg(rig.op.settings().TftpPort));

    // upload returns Waiting at once, after connecting, preparing the work folder and sending the
    // start command.
    QCOMPARE(rig.op.upload(file), FirmwareUpload::Start::Waiting);
    QCOMPARE(rig.log, startLines());
    // One audit entry per start, carrying the account number from the settings.
    QCOMPARE(rig.audit, (QList<QPair<int, QString>>{{108, "0000000042"}}));
    QVERIFY(rig.op.waitingForModule());
    // The command reaches the simulator asynchronously, hence the retrying comparison.
    QTRY_COMPARE(rig.sim.startCommands().size(), 1);
    QCOMPARE(rig.sim.startCommands().first(), startCommand);
    // The trace shows the command as spaced upper-case hex with a space before the bracket; the
    // plain row gives "TFTP Init [00 03 02 D4 E9 ]".
    QVERIFY(trace.has("TFTP Init [" + QString::fromLatin1(startCommand.toHex(' ').toUpper()) + " ]"));

    // Thirty seconds leaves room for more than 2048 blocks over loopback.
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), true);
    // The simulator must hold the file byte for byte.
    QVERIFY(rig.sim.firmware() == rig.bytesOf(file));
    QCOMPARE(started.size(), 1);
    // The module is served the fixed name of the copy in the work folder, not fw.hex.
    QCOMPARE(started.first().at(0).toString(), QStringLiteral("KOVRA5.HEX"));
    QCOMPARE(started.first().at(1).toLongLong(), qint64(size));
    // The last progress report equals the whole size.
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(size));
    QCOMPARE(closed.size(), 1);

    const QString peer = rig.requestPeer();
    QVERIFY(peer.startsWith("127.0.0.1:"));
    const QStringList served = rig.log.mid(startLines().size());
    // Everything logged after the start lines, for the single request served; the granted path is
    // the canonical one.
    QCOMPARE(served, (QStringList{"FTP server get request.",
                                  "Checking the access to the file...",
                                  "Checking done.",
                                  "Received a request from: " + peer,
                                  "Begin transfer of the file.",
                                  peer + " - Read access to " + rig.canonicalWork() + "/KOVRA5.HEX granted",
                                  peer + QStringLiteral(" - Transfer completed - %1 bytes transferred").arg(size)}));
    // completion: the restart notice, the module's session over, nothing left behind
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(dialogs.shown().first().text, QStringLiteral("Kovra Update will be completed in 90 seconds."));
    QCOMPARE(dialogs.shown().first().lifetimeMs, 90000);
    // The restart notice is an information dialog kept up for 90000 ms.
    QVERIFY(dialogs.shown().first().infoStyle);
    QCOMPARE(rig.sessionEnds, 1);
    // The command socket is closed once the transfer completes.
    QCOMPARE(rig.op.CmdPort()->state(), QAbstractSocket::UnconnectedState);
    // Files in the work folder are deleted after success.
    QVERIFY(QDir(rig.work()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    QVERIFY(!rig.op.transferring());
    QVERIFY(rig.op.canClose());
    // The module restarted once, after receiving the whole file.
    QCOMPARE(rig.sim.firmwareRestarts(), 1);
}

void TestFirmwareUpload::deniedRequests_data()
{
    // Empty from and name keep the simulator's usual address and file name, so each row changes
    // one thing.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shownPath");   // relative to the temporary folder
    QTest::newRow("another address") << "127.0.0.2" << "" << "UPLOAD/KOVRA5.HEX";
    QTest::newRow("another name") << "" << "OTHER.HEX" << "UPLOAD/OTHER.HEX";
    // A path leaving the work folder is denied, and the log shows it resolved within the temporary
    // folder.
    QTest::newRow("out of the folder") << "" << "../fw.hex" << "fw.hex";
    // UPLOAD2 begins with the text of UPLOAD, so a check comparing path prefixes only as text
    // would let it through.
    QTest::newRow("sibling folder starting with the same name") << "" << "../UPLOAD2/KOVRA5.HEX" << "UPLOAD2/KOVRA5.HEX";
}

void TestFirmwareUpload::deniedRequests()
{
    QFETCH(QString, from);
    QFETCH(QString, name);
    QFETCH(QString, shownPath);
    ScriptedDialogs dialogs;
    Rig rig;
    QDir(rig.dir.path()).mkpath("UPLOAD2");
    // The sibling file exists, so its denial cannot come from a missing file.
    rig.firmwareFile(600, "UPLOAD2/KOVRA5.HEX");
    rig.sim.faults.tftpSourceAddress = from;
    rig.sim.faults.tftpFileName = name;
    QSignalSpy failed(&rig.sim, &ModuleSimulator::firmwareFailed);
    QSignalSpy reset(&rig.op, &FirmwareUpload::chooserReset);
    QSignalSpy finished(&rig.op, &FirmwareUpload::finished);
    QSignalSpy started(&rig.op, &FirmwareUpload::transferStarted);
    QVERIFY(rig.op.activateServer());
    QCOMPARE(rig.op.upload(rig.firmwareFile(2000)), FirmwareUpload::Start::Waiting);

    // firmwareFailed means the simulator received an ERROR packet for its request.
    QVERIFY(failed.wait(10000));   // the module got an ERROR packet
    const QString peer = rig.requestPeer();
    QVERIFY(peer.startsWith((from.isEmpty() ? "127.0.0.1" : from) + ":"));
    const QString root = QFileInfo(rig.dir.path()).canonicalFilePath();
    // The denial names the resolved path under the canonical temporary folder.
    QVERIFY2(rig.log.contains(peer + " - Read access to " + root + "/" + shownPath + " denied"),
             qPrintable(rig.log.join('\n')));
    QVERIFY(!rig.log.contains("Begin transfer of the file."));
    // the denied request neither stopped the wait for the module nor started anything
    QVERIFY(rig.op.waitingForModule());
    QVERIFY(!rig.op.transferring());
    // With no valid request, the wait ends at the 3000 ms start timeout and finished reports
    // false.
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), false);
    // The chooser is reset once, on the timeout.
    QCOMPARE(reset.size(), 1);
    // The log text ends with a space.
    QCOMPARE(rig.log.last(), QStringLiteral("Kovra Did not respond. "));
    QCOMPARE(dialogs.lastText(), kTimeoutError);
    QCOMPARE(started.size(), 0);
    QVERIFY(rig.sim.firmware().isEmpty());
}

void TestFirmwareUpload::timeoutThenSecondUploadClearsAgain()
{
    ScriptedDialogs dialogs;
    Rig rig;
    // The simulator never requests the file, so the first upload times out.
    rig.sim.faults.tftpNoRequest = true;
    QSignalSpy finished(&rig.op, &FirmwareUpload::finished);
    QSignalSpy reset(&rig.op, &FirmwareUpload::chooserReset);
    QVERIFY(rig.op.activateServer());
    const QString first = rig.firmwareFile(1000, "first.hex");
    QCOMPARE(rig.op.upload(first), FirmwareUpload::Start::Waiting);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reset.size(), 1);
    QCOMPARE(rig.log.last(), QStringLiteral("Kovra Did not respond. "));
    QCOMPARE(dialogs.texts(), QStringList{kTimeoutError});
    // the first file is still in the work folder, with a stray one beside it
    QVERIFY(QFile::exists(rig.work() + "/KOVRA5.HEX"));
    rig.firmwareFile(10, "UPLOAD/stray.bin");
    QDir(rig.work()).mkpath("old");
    rig.firmwareFile(10, "UPLOAD/old/older.bin");
    // Only the owner may read stray.bin; whether it can be deleted depends on the folder's
    // permissions, not the file's.
    QFile::setPermissions(rig.work() + "/stray.bin", QFileDevice::ReadOwner);

    rig.sim.faults.tftpNoRequest = false;
    rig.log.clear();
    finished.clear();
    const QString second = rig.firmwareFile(5000, "second.hex");
    QCOMPARE(rig.op.upload(second), FirmwareUpload::Start::Waiting);
    QStringList expected = startLines();
    // The folder now exists, so the second start does not log its creation.
    expected.removeAll("Work directory created.");
    QCOMPARE(rig.log, expected);
    // Only the new copy remains, because the clean-up removed the stray file.
    QCOMPARE(QDir(rig.work()).entryList(QDir::Files), QStringList{"KOVRA5.HEX"});
    // Files in subfolders are deleted too; entryList above lists files only, so the folder old may
    // stay.
    QVERIFY(!QFile::exists(rig.work() + "/old/older.bin"));
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(rig.sim.firmware() == rig.bytesOf(second));
    QCOMPARE(rig.audit.size(), 2);   // "Code Upload" at each start
}

void TestFirmwareUpload::stalledTransferIsAborted()
{
    ScriptedDialogs dialogs;
    Rig rig;
    // The simulator stalls after three blocks; with 600 ms between retransmits and three tries,
    // the server gives up within seconds.
    rig.sim.faults.tftpStallAfter = 3;
    rig.op.server().setRetransmitTimeout(600);
    QSignalSpy finished(&rig.op, &FirmwareUpload::finished);
    QSignalSpy closed(&rig.op, &FirmwareUpload::transferClosed);
    QVERIFY(rig.op.activateServer());
    QCOMPARE(rig.op.upload(rig.firmwareFile(100000)), FirmwareUpload::Start::Waiting);
    // transferring becomes true once the module's request is being served.
    QTRY_VERIFY(rig.op.transferring());
    // The operation cannot be closed during a transfer.
    QVERIFY(!rig.op.canClose());
    QVERIFY(!rig.op.waitingForModule());

    // a stray request while the module is fetching changes nothing
    QUdpSocket stray;
    QVERIFY(stray.bind(QHostAddress("127.0.0.3"), 0));
    stray.writeDatagram(tftp::Request(tftp::RRQ, "KOVRA5.HEX", "octet"), QHostAddress::LocalHost,
                        rig.op.settings().TftpPort);
    QTRY_VERIFY(rig.log.last().endsWith(" denied"));
    QVERIFY(rig.op.transferring());
    QVERIFY(!rig.op.canClose());
    // A second upload during a transfer is refused as Busy, leaving the first untouched.
    QCOMPARE(rig.op.upload(rig.firmwareFile(10, "again.hex")), FirmwareUpload::Start::Busy);

    QVERIFY(finished.wait(15000));
    QCOMPARE(finished.first().first().toBool(), false);
    const QString peer = rig.requestPeer();
    // 1536 bytes are three 512-byte blocks.
    QVERIFY2(rig.log.contains(peer + " - Transfer aborted - 1536 bytes transferred"), qPrintable(rig.log.join('\n')));
    QVERIFY(rig.log.contains("Status: " + peer + " - no acknowledgement, sending block 3 again"));
    // an error instead of the restart notice; the module keeps its session
    QCOMPARE(dialogs.texts(), QStringList{"The file transfer to Kovra was aborted. Transfer failed."});
    // The session-ended callback is not called after an aborted transfer.
    QCOMPARE(rig.sessionEnds, 0);
    QCOMPARE(closed.size(), 1);
    QVERIFY(rig.op.canClose());
    // There is no restart after a partial file.
    QCOMPARE(rig.sim.firmwareRestarts(), 0);
}

// The file stays in the work folder until the completion steps run; a fetch
// from the module's address in that time must not be served a second time.
void TestFirmwareUpload::noSecondFetchAfterACompletedTransfer()
{
    ScriptedDialogs dialogs;
    Rig rig;
    // 1500 ms between completion and the completion steps leaves time for the extra request below.
    rig.op.setCompletionDelay(1500);
    QSignalSpy finished(&rig.op, &FirmwareUpload::finished);
    QSignalSpy started(&rig.op, &FirmwareUpload::transferStarted);
    QVERIFY(rig.op.activateServer());
    QCOMPARE(rig.op.upload(rig.firmwareFile(3000)), FirmwareUpload::Start::Waiting);
    QTRY_VERIFY_WITH_TIMEOUT(rig.log.last().contains(" - Transfer completed - "), 10000);
    QVERIFY(finished.isEmpty());   // the completion steps are still to come

    QUdpSocket again;
    QVERIFY(again.bind(QHostAddress::LocalHost, 0));
    // Sent from the module's own address, so only the state of the operation can refuse it.
    again.writeDatagram(tftp::Request(tftp::RRQ, "KOVRA5.HEX", "octet"), QHostAddress::LocalHost,
                        rig.op.settings().TftpPort);
    QTRY_VERIFY(again.hasPendingDatagrams());
    QByteArray reply(int(again.pendingDatagramSize()), '\0');
    again.readDatagram(reply.data(), reply.size());
    // The request is answered with a TFTP ERROR packet.
    QCOMPARE(tftp::OpcodeOf(reply), int(tftp::ERROR));
    QVERIFY(rig.log.last().endsWith(" denied"));

    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), true);
    // A short wait lets any second finished signal arrive before the count is checked.
    QTest::qWait(300);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(started.size(), 1);
    QCOMPARE(rig.log.count("Begin transfer of the file."), 1);
    QCOMPARE(rig.sessionEnds, 1);
    QCOMPARE(dialogs.texts(), QStringList{"Kovra Update will be completed in 90 seconds."});
}

void TestFirmwareUpload::failuresBeforeTheStart_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");   // shown through the dialog seam
    QTest::addColumn<QString>("lastLog");
    // message may hold %DIR% and %NAME%, which are replaced once the file's path is known; an
    // empty lastLog means nothing may be logged, and audited tells whether the start was audited
    // before the failure.
    QTest::addColumn<bool>("audited");
    using S = FirmwareUpload::Start;
    QTest::newRow("nothing chosen") << "none" << int(S::NoFile) << "No files have been selected." << "" << false;
    // The chooser's placeholder text counts as no file.
    QTest::newRow("the chooser's text") << "placeholder" << int(S::NoFile) << "No files have been selected." << ""
                                        << false;
    QTest::newRow("missing file") << "missing" << int(S::FileNotFound) << "File not found: %DIR%/gone.hex" << ""
                                  << false;
    // A connection failure is neither logged nor audited, while work-folder and copy failures are
    // both, so the audit follows a successful connection.
    QTest::newRow("module not listening") << "connect" << int(S::ConnectFailed)
                                          << "Cannot connect to the specified IP Address." << "" << false;
    QTest::newRow("work folder is a file") << "workfile" << int(S::WorkFolderFailed) << ""
                                           << "Can't clear the work directory." << true;
    QTest::newRow("file cannot be copied") << "copy" << int(S::CopyFailed) << ""
                                           << "Can't copy file to the work directory." << true;
    // Refused before the module hears anything: it would restart with nothing,
    // or the console would hang on the file or read it without end.
    const QString special =
        "%DIR%/%NAME% is not a regular file (a device, pipe or socket); only ordinary files can be read.";
    QTest::newRow("empty file") << "empty" << int(S::FileRefused) << "%DIR%/%NAME% is empty." << "" << false;
    QTest::newRow("folder") << "folder" << int(S::FileRefused) << "%DIR%/%NAME% is a folder, not a file." << ""
                            << false;
    QTest::newRow("pipe") << "fifo" << int(S::FileRefused) << special << "" << false;
    QTest::newRow("/dev/zero") << "/dev/zero" << int(S::FileRefused) << special << "" << false;
    QTest::newRow("/dev/urandom") << "/dev/urandom" << int(S::FileRefused) << special << "" << false;
    QTest::newRow("/proc/self/environ") << "/proc/self/environ" << int(S::FileRefused) << "%DIR%/%NAME% is empty."
                                        << "" << false;
    // A sparse file one byte over MaxFirmwareFileBytes.
    QTest::newRow("larger than any firmware")
        << "huge" << int(S::FileRefused)
        << QString("%DIR%/%NAME% is too large: %1 bytes, at most %2 bytes are accepted.")
               .arg(MaxFirmwareFileBytes + 1)
               .arg(MaxFirmwareFileBytes)
        << "" << false;
}

void TestFirmwareUpload::failuresBeforeTheStart()
{
    QFETCH(QString, fault);
    QFETCH(int, result);
    QFETCH(QString, message);
    QFETCH(QString, lastLog);
    QFETCH(bool, audited);
    ScriptedDialogs dialogs;
    Rig rig;
    // A valid 100-byte file, unless the fault replaces it.
    QString file = rig.firmwareFile(100);
    if (fault == "none")
        file.clear();
    else if (fault == "placeholder")
        file = "No existing file selected";
    else if (fault == "missing")
        file = rig.dir.path() + "/gone.hex";
    else if (fault == "workfile")
        rig.firmwareFile(1, "UPLOAD");
    else if (fault == "copy") {
        // The clean-up keeps folders, and none can be replaced by the file.
        QVERIFY(QDir().mkpath(rig.work() + "/KOVRA5.HEX/inside"));
    } else if (fault == "empty") {
        file = rig.firmwareFile(0, "empty.hex");
    } else if (fault == "folder") {
        file = rig.dir.path() + "/folder.hex";
        QVERIFY(QDir().mkpath(file));
    } else if (fault == "fifo") {
        file = rig.dir.path() + "/pipe.hex";
        QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
    } else if (fault.startsWith('/')) {
        if (!QFileInfo::exists(fault))
            QSKIP("this system has no such file");
        file = rig.dir.path() + "/device.hex";
        // QFile::link makes a symbolic link named device.hex that points at the system file.
        QVERIFY(QFile::link(fault, file));
    } else if (fault == "huge") {
        file = rig.dir.path() + "/huge.hex";
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(MaxFirmwareFileBytes + 1));   // sparse
    } else if (fault == "connect") {
        // A port that was free a moment ago: after listening and closing, nothing accepts on it,
        // so the connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        UploadSettings s = rig.op.settings();
        s.ConsolePortText = QString::number(probe.serverPort());
        probe.close();
        rig.op.setSettings(s);
    }
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(int(rig.op.upload(file)), result);
    // The refusal must come without waiting on the file, the module or a timeout.
    QVERIFY2(clock.elapsed() < 2000, "a file that cannot be served is refused at once");
    // The placeholders take the temporary folder and the chosen file's name, such as pipe.hex.
    message.replace("%DIR%", rig.dir.path()).replace("%NAME%", QFileInfo(file).fileName());
    QCOMPARE(dialogs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!lastLog.isEmpty())
        QCOMPARE(rig.log.last(), lastLog);
    else
        QVERIFY(rig.log.isEmpty());
    // Only failures after the connection are audited.
    QCOMPARE(rig.audit.size(), audited ? 1 : 0);
    QVERIFY(!rig.op.waitingForModule());
    QTest::qWait(50);
    // The 50 ms wait would let an already sent start command reach the simulator, so the empty
    // list means none was sent.
    QVERIFY(rig.sim.startCommands().isEmpty());
}

namespace {

// Every entry below `folder` (links not followed) with its mode and content.
QStringList tree(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        // lstat reports a link as itself, not its target; entries it cannot read are left out.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        // The line is the path relative to folder, then the mode in octal; the read-only file
        // gives "readonly.txt 400 not the console's: readonly.txt".
        QString line = QDir(folder).relativeFilePath(path) + QString(" %1").arg(st.st_mode & 07777, 0, 8);
        if (S_ISREG(st.st_mode)) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            line += ' ' + QString::fromLatin1(f.readAll());
        }
        out << line;
    }
    // Sorted so that the iterator's order does not matter.
    out.sort();
    return out;
}

bool isThere(const QString &path)
{
    struct stat st;
    // lstat finds a link even when its target is gone, whereas QFile::exists would follow it and
    // report false.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

void TestFirmwareUpload::cleanUpNeverFollowsLinks_data()
{
    QTest::addColumn<QString>("link");     // made in the work folder's place or in it
    QTest::addColumn<QString>("target");   // relative to the folder of other files
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("refusal");  // the log's reason; empty when the upload goes on
    using S = FirmwareUpload::Start;
    const QString isLink = "The work directory %1 is a symbolic link; it is not cleared. Replace it with a folder.";
    // The target "." is the folder of other files itself; a link to it takes the work folder's
    // place.
    QTest::newRow("work folder links to another folder") << "UPLOAD" << "." << int(S::WorkFolderFailed) << isLink;
    // "gone" does not exist, so this link dangles.
    QTest::newRow("work folder links to nothing") << "UPLOAD" << "gone" << int(S::WorkFolderFailed) << isLink;
    QTest::newRow("link to a read-only file") << "UPLOAD/link" << "readonly.txt" << int(S::Waiting) << "";
    QTest::newRow("link to a folder") << "UPLOAD/link" << "." << int(S::Waiting) << "";
    QTest::newRow("link in a sub-folder") << "UPLOAD/sub/link" << "sub/inner.txt" << int(S::Waiting) << "";
}

// The clean-up deletes files of the work folder only: a link is removed
// itself, and a work folder that is a link is refused, whatever it points to.
void TestFirmwareUpload::cleanUpNeverFollowsLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(int, result);
    QFETCH(QString, refusal);
    ScriptedDialogs dialogs;
    Rig rig;
    const QString others = rig.dir.path() + "/others";
    QVERIFY(QDir().mkpath(others + "/sub"));
    for (const char *name : {"readonly.txt", "plain.txt", "sub/inner.txt"}) {
        QFile f(others + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("not the console's: ") + name);
    }
    // The read-only file is set up first, then a snapshot of names, modes and contents is taken
    // for comparison after the upload.
    QVERIFY(QFile::setPermissions(others + "/readonly.txt", QFileDevice::ReadOwner));
    const QStringList before = tree(others);

    // Creates the link's parent folders, such as UPLOAD/sub; for the link UPLOAD itself, the
    // parent is the temporary folder.
    QVERIFY(QDir().mkpath(QFileInfo(rig.dir.path() + "/" + link).path()));
    // cleanPath folds "others/." into "others".
    QVERIFY(::symlink(QFile::encodeName(QDir::cleanPath(others + "/" + target)).constData(),
                      QFile::encodeName(rig.dir.path() + "/" + link).constData())
            == 0);
    QCOMPARE(int(rig.op.upload(rig.firmwareFile(100))), result);

    // Nothing outside the work folder changed, in names, modes or contents.
    QCOMPARE(tree(others), before);
    if (refusal.isEmpty()) {
        QVERIFY2(!isThere(rig.dir.path() + "/" + link), "the link itself is removed");
        QCOMPARE(rig.log.last(), QString("Waiting for the file request from Kovra..."));
    } else {
        // A linked work folder is left in place.
        QVERIFY(isThere(rig.work()));
        // The last two lines give the reason with the work folder's path, then the general
        // failure.
        QCOMPARE(rig.log.mid(rig.log.size() - 2),
                 (QStringList{refusal.arg(rig.work()), "Can't clear the work directory."}));
        QTest::qWait(50);
        QVERIFY(rig.sim.startCommands().isEmpty());
    }
}

void TestFirmwareUpload::serverCannotListen()
{
    Rig rig;
    QUdpSocket holder;
    // Holding the TFTP port first makes the server's bind fail.
    QVERIFY(holder.bind(QHostAddress::LocalHost, rig.op.settings().TftpPort));
    QVERIFY(!rig.op.activateServer());
    QVERIFY(!rig.op.serverActive());
    // There are two lines: the system's reason and the stop notice.
    QCOMPARE(rig.log.size(), 2);
    QVERIFY(!rig.log.first().isEmpty());   // the system's reason
    QCOMPARE(rig.log.last(), QStringLiteral("Error: FTP Server was stopped."));
}

void TestFirmwareUpload::writeRequestOnlyLogged()
{
    Rig rig;
    QVERIFY(rig.op.activateServer());
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    peer.writeDatagram(tftp::Request(tftp::WRQ, "KOVRA5.HEX", "octet"), QHostAddress::LocalHost,
                       rig.op.settings().TftpPort);
    QTRY_VERIFY(peer.hasPendingDatagrams());
    QByteArray reply(int(peer.pendingDatagramSize()), '\0');
    peer.readDatagram(reply.data(), reply.size());
    // A write request is answered with an ERROR packet and only logged, together with its peer's
    // port.
    QCOMPARE(tftp::OpcodeOf(reply), int(tftp::ERROR));
    QCOMPARE(rig.log.last(), QStringLiteral("Write File: KOVRA5.HEX Peer: 127.0.0.1:%1").arg(peer.localPort()));
    // Nothing is written into the work folder.
    QVERIFY(QDir(rig.work()).entryList(QDir::Files).isEmpty());
}

void TestFirmwareUpload::settingsFromTheAccount()
{
    // A named in-memory SQLite connection holds just the two tables that LoadUploadSettings reads
    // here.
    QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "upload-settings");
    d.setDatabaseName(":memory:");
    QVERIFY(d.open());
    {
        QSqlQuery q(d);
        q.exec("CREATE TABLE tblKovra (Kovra_ID INTEGER PRIMARY KEY, KovraAccount TEXT, KovraIP TEXT)");
        q.exec("CREATE TABLE tblKovraOptions (Kovra_ID INTEGER, OptionNumber TEXT, KovraOptionValue TEXT)");
        q.exec("INSERT INTO tblKovra VALUES (1, '0000000042', '10.1.2.3'), (2, '0000000043', '10.1.2.4')");
        q.exec("INSERT INTO tblKovraOptions VALUES (1, '013', '3070'), (1, '014', '6969'), (1, '006', 'a1b2'), "
               "(1, '004', '0000000000000000'), (1, '005', '00000000000000FF'), (2, '004', '0000000000000000'), "
               "(2, '005', '0000000000000000')");
    }
    // For account 1, 013 gives the console port, 014 the TFTP port, 006 the installer code, and
    // 004 with 005 the key.
    UploadSettings s = LoadUploadSettings(d, 1);
    QCOMPARE(s.ModuleAddress, QStringLiteral("10.1.2.3"));
    QCOMPARE(s.ConsolePortText, QStringLiteral("3070"));
    QCOMPARE(s.TftpPort, quint16(6969));
    // The installer code is upper-cased.
    QCOMPARE(s.InstallerCode, QStringLiteral("A1B2"));
    QVERIFY(s.Encrypt);
    // The key joins 004 and 005 in that order, and here it turns encryption on.
    QCOMPARE(s.Key, QStringLiteral("000000000000000000000000000000FF"));
    QCOMPARE(s.AccountNumber, QStringLiteral("0000000042"));
    s = LoadUploadSettings(d, 2);   // no 013, no 014, zero key
    // Account 2 lacks 013 and 014, so the defaults 3064 and 69 apply, and Encrypt stays false.
    QCOMPARE(s.ConsolePortText, QStringLiteral("3064"));
    QCOMPARE(s.TftpPort, quint16(69));
    QVERIFY(!s.Encrypt);
    d.close();
    // The handle is released before removeDatabase, which warns while a connection is still in
    // use.
    d = QSqlDatabase();
    QSqlDatabase::removeDatabase("upload-settings");
}

// Runs every slot under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestFirmwareUpload)
#include "tst_firmwareupload.moc"

// The code upload and transfer windows: controls, the chooser, an upload to the
// simulated module watched through the windows, and closing refused mid-transfer.
#include "InstallationFolder.h"
#include "ModuleSimulator.h"
#include "ScriptedDialogs.h"
#include "TdmdCommunication.h"
#include "TdmdMain.h"
#include "TfrmKovraUpload.h"
#include "TfrmTransfer.h"
#include "TransferRate.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QToolButton>
#include <QUdpSocket>
#include <QtTest>

using namespace kovra;

namespace {

// Binding to port 0 lets the system choose an unused UDP port; the number is read back and the
// probe socket is released on return, so the port is free again when the simulator and the account
// are given it.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// An installation with one account whose module is the simulator.
struct Site {
    // Members are built in declaration order, so tftpPort already holds its port when the
    // constructor body copies it into the simulator and the account.
    ScriptedDialogs dialogs;
    InstallationFolder home;
    ModuleSimulator sim{Generation::V14};
    TdmdCommunication link;
    // Stays 0 until the constructor stores the id AddDefaultOptions returns for the new account.
    int id = 0;
    quint16 tftpPort = freeUdpPort();

    Site()
    {
        // The account below keeps the installer code in lower case, while controlsAndChooser
        // expects the window's password field to show it in upper case.
        sim.setInstallerCode("D4E9");
        sim.setTftpTimeout(200);
        // Port 0 lets the system choose again; sim.port() then gives the number used as the
        // account's console port. qFatal ends the whole test run, since no test here can work
        // without the simulator.
        if (!sim.listen(QHostAddress::LocalHost, 0))
            qFatal("simulator cannot listen");
        // Option "014" carries the same TFTP port for the simulator and, through SetOptionValue
        // below, for the account, so both sides of the upload agree on it.
        sim.setOptionValue("014", QString::number(tftpPort));
        AccountValues v = DefaultAccountValues("0000000042", "014");
        v.moduleAddress = "127.0.0.1";
        v.consolePort = QString::number(sim.port());
        v.installerCode = "d4e9";
        id = home.db().AddDefaultOptions(v);
        home.db().SetOptionValue(id, "014", QString::number(tftpPort));
    }
    // Writes size bytes to Import/new.hex, replacing any earlier file, and returns its path. Byte
    // i is (i*7 + i/512) & 0xFF, so the i/512 term shifts the pattern in each 512-byte block: byte
    // 513 is (3591 + 1) & 0xFF = 8.
    QString firmware(int size)
    {
        QByteArray b(size, '\0');
        for (int i = 0; i < size; ++i)
            b[i] = char((i * 7 + i / 512) & 0xFF);
        const QString path = home.file("Import/new.hex");
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(b);
        return path;
    }
    // The window as the programming window opens it, with short waits.
    std::unique_ptr<TfrmKovraUpload> window()
    {
        // The operation's and its server's waits are shortened so that a finished or stalled
        // upload ends within the tests' QTRY and spy timeouts.
        auto w = std::make_unique<TfrmKovraUpload>(id, home.db(), &link);
        w->operation().setServerAddress(QHostAddress::LocalHost);
        w->operation().setStartTimeout(3000);
        w->operation().setCompletionDelay(1500);
        w->operation().server().setRetransmitTimeout(200);
        w->operation().server().setMaxTries(3);
        return w;
    }
};

QStringList logLines(TfrmKovraUpload &w)
{
    // split keeps empty parts, so an empty log gives one empty string rather than an empty list.
    return w.findChild<QPlainTextEdit *>("memCPMUpload")->toPlainText().split('\n');
}

} // namespace

// Qt Test runs each private slot as a test in declaration order; a slot ending in _data supplies
// the rows of the slot of the same name.
class TestUploadWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void controlsAndChooser();
    void uploadWatchedThroughTheWindows();
    void closingRefusedDuringTransfer();
    void transferFigures_data();
    void transferFigures();
    void rateFromElapsedTime_data();
    void rateFromElapsedTime();
};

void TestUploadWindow::controlsAndChooser()
{
    Site site;
    auto w = site.window();
    w->show();
    QCOMPARE(w->windowTitle(), QStringLiteral("Kovra Console | Kovra Code Upload"));
    auto *ip = w->findChild<QLineEdit *>("edtIPAddress");
    auto *port = w->findChild<QLineEdit *>("edtConsolePort");
    auto *password = w->findChild<QLineEdit *>("edtPassword");
    auto *file = w->findChild<QLineEdit *>("fneUpload");
    QVERIFY(ip && port && password && file);
    QCOMPARE(ip->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(port->text(), QString::number(site.sim.port()));
    QCOMPARE(password->text(), QStringLiteral("D4E9"));
    QVERIFY(ip->isReadOnly() && port->isReadOnly() && password->isReadOnly());
    QCOMPARE(file->text(), QString());
    QCOMPARE(file->placeholderText(), QStringLiteral("No existing file selected"));
    QCOMPARE(w->findChild<QPushButton *>("btnUpload")->text(), QStringLiteral("&Upload"));
    QCOMPARE(w->findChild<QPushButton *>("btnClear")->text(), QStringLiteral("Clear Lo&g"));
    QCOMPARE(w->findChild<QPushButton *>("btnOK")->text(), QStringLiteral("&Done"));
    // Right after opening, the log holds exactly one line, naming the TFTP port chosen by Site,
    // and the server is already active.
    QCOMPARE(logLines(*w), QStringList{QStringLiteral("FTP Server set active on port %1.").arg(site.tftpPort)});
    QVERIFY(w->operation().serverActive());

    auto *browse = w->findChild<QToolButton *>("btnBrowse");
    site.dialogs.queueFile(site.home.file("Import/none.hex"));   // not there: ignored
    browse->click();
    QCOMPARE(file->text(), QString());
    const QString fw = site.firmware(100);
    site.dialogs.queueFile(fw);
    browse->click();
    QCOMPARE(file->text(), fw);
    // fileRequests records every dialog the window opened: last() is the second Browse, first()
    // the first one, which opened with no file name preset.
    const FileDialogRequest req = site.dialogs.fileRequests().last();
    QCOMPARE(req.filter, QStringLiteral("Console Binary Code (*.hex)"));
    QCOMPARE(req.defaultSuffix, QStringLiteral("hex"));
    QCOMPARE(site.dialogs.fileRequests().first().fileName, QString());

    // Enter in the file name uploads, it does not close the window
    file->setText(site.home.file("Import/none.hex"));
    QTest::keyClick(file, Qt::Key_Return);
    // A missing file is reported through the scripted dialogs and the window stays open.
    QCOMPARE(site.dialogs.lastText(), "File not found: " + site.home.file("Import/none.hex"));
    QVERIFY(w->isVisible());

    w->findChild<QPushButton *>("btnClear")->click();
    QCOMPARE(w->findChild<QPlainTextEdit *>("memCPMUpload")->toPlainText(), QString());
    // Done both hides the window and stops the TFTP server.
    w->findChild<QPushButton *>("btnOK")->click();
    QVERIFY(!w->isVisible());
    QVERIFY(!w->operation().serverActive());
}

void TestUploadWindow::uploadWatchedThroughTheWindows()
{
    Site site;
    // Set beforehand so the end of the test can see the finished upload close the session.
    site.link.SessionOpen = true;
    const int size = 200 * 512;   // ends with an empty block
    const QString fw = site.firmware(size);
    auto w = site.window();
    w->show();
    site.dialogs.queueFile(fw);
    w->findChild<QToolButton *>("btnBrowse")->click();
    auto *btnUpload = w->findChild<QPushButton *>("btnUpload");
    // The spy is attached before the click, so a finish that comes early is still caught.
    QSignalSpy finished(&w->operation(), &FirmwareUpload::finished);
    btnUpload->click();
    QVERIFY(!btnUpload->isEnabled());
    QTRY_VERIFY(w->transferWindow());
    // QPointer becomes null when the transfer window is deleted, which is how the test later sees
    // it closed and released.
    QPointer<TfrmTransfer> transfer = w->transferWindow();
    // The title names KOVRA5.HEX, not the chosen new.hex.
    QCOMPARE(transfer->windowTitle(), QStringLiteral("Kovra Console | Writing KOVRA5.HEX"));
    QCOMPARE(transfer->parentWidget(), w.get());
    // the module has all of it; the transfer window shows it full until the completion steps
    QTRY_VERIFY(!w->operation().transferring());
    QVERIFY(transfer);
    QCOMPARE(transfer->sentText(), QStringLiteral("%1 of %1").arg(size));
    QVERIFY(transfer->rateText().endsWith("completed"));
    QCOMPARE(transfer->ProgressBar()->value(), transfer->ProgressBar()->maximum());
    QVERIFY(finished.wait(10000));
    QTRY_VERIFY(!transfer);   // closed and released
    QVERIFY(site.sim.firmware().size() == size);
    // The completed line starts with whatever follows "Received a request from: " in the log's
    // request line; mid(25) skips exactly those 25 characters.
    QVERIFY(logLines(*w).contains(
        QStringLiteral("%1 - Transfer completed - %2 bytes transferred").arg(logLines(*w).filter("Received a request from: ").first().mid(25)).arg(size)));
    QCOMPARE(site.dialogs.lastText(), QStringLiteral("Kovra Update will be completed in 90 seconds."));
    // The finished upload closes the link's session, and the Upload button is enabled again.
    QVERIFY(!site.link.SessionOpen);
    QVERIFY(btnUpload->isEnabled());
    // The upload also writes a 'Code Upload' event naming the account number into tblLog.
    QSqlQuery q(site.home.db().userDatabase());
    QVERIFY(q.exec("SELECT EventDescription FROM tblLog WHERE Event = 'Code Upload'"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("Kovra 0000000042 code uploaded"));
}

void TestUploadWindow::closingRefusedDuringTransfer()
{
    Site site;
    // The simulator's TFTP stall fault is set before the upload starts, so the transfer ends in
    // the abort checked below.
    site.sim.faults.tftpStallAfter = 2;
    auto w = site.window();
    // A longer retransmit timeout than window()'s 200 keeps the transfer running while Escape,
    // close() and Done are tried; with the 3 tries from window() the give-up still comes within
    // the 15000 wait below.
    w->operation().server().setRetransmitTimeout(800);
    w->show();
    w->findChild<QLineEdit *>("fneUpload")->setText(site.firmware(50000));
    QSignalSpy finished(&w->operation(), &FirmwareUpload::finished);
    w->findChild<QPushButton *>("btnUpload")->click();
    QTRY_VERIFY(w->operation().transferring());
    // While transferring, Escape, close() and Done each leave the window open and the server
    // active.
    QTest::keyClick(w.get(), Qt::Key_Escape);
    QVERIFY(w->isVisible());
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    w->findChild<QPushButton *>("btnOK")->click();
    QVERIFY(w->isVisible());
    QVERIFY(w->operation().serverActive());
    QVERIFY(finished.wait(15000));   // the module stalled: the transfer is given up
    QCOMPARE(site.dialogs.lastText(), QStringLiteral("The file transfer to Kovra was aborted. Transfer failed."));
    QTRY_VERIFY(!w->transferWindow());
    // Once the failed transfer has finished, Escape closes the window and stops the server.
    QTest::keyClick(w.get(), Qt::Key_Escape);
    QVERIFY(!w->isVisible());
    QVERIFY(!w->operation().serverActive());
}

void TestUploadWindow::transferFigures_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("completed");
    QTest::newRow("nothing yet") << qint64(0) << qint64(4096) << "0 of 4096" << false;
    QTest::newRow("half") << qint64(2048) << qint64(4096) << "2048 of 4096" << false;
    QTest::newRow("full") << qint64(4096) << qint64(4096) << "4096 of 4096" << true;
    // 3 × 1024³ = 3221225472, above the 2147483647 a 32-bit int holds, so the figures must be
    // carried in 64 bits all the way to the text.
    QTest::newRow("beyond 2 GB") << qint64(3) * 1024 * 1024 * 1024 << qint64(3) * 1024 * 1024 * 1024
                                 << "3221225472 of 3221225472" << true;
}

void TestUploadWindow::transferFigures()
{
    QFETCH(qint64, bytes);
    QFETCH(qint64, size);
    QFETCH(QString, sent);
    QFETCH(bool, completed);
    TfrmTransfer t("/some/where/KOVRA5.HEX", size);
    QCOMPARE(t.windowTitle(), QStringLiteral("Kovra Console | Writing KOVRA5.HEX"));
    // Lets some time pass after construction before the progress calls.
    QTest::qWait(20);
    t.setProgress(1, size);   // throttled or not, the last figures are shown
    t.setProgress(bytes, size);
    // QTRY_COMPARE polls, since the shown figures may be updated after the call returns.
    QTRY_COMPARE(t.sentText(), sent);
    QCOMPARE(t.rateText().endsWith("completed"), completed);
    // No figure at all when too little time has passed to measure one.
    const QString figure = QString(t.rateText()).remove("completed").trimmed();
    if (!figure.isEmpty()) {
        bool ok = false;
        const qint64 rate = figure.toLongLong(&ok);
        QVERIFY2(ok, qPrintable(t.rateText()));
        // A figure appears only once at least a millisecond has passed, so the rate cannot exceed
        // the bytes sent per millisecond, that is bytes * 1000 per second.
        QVERIFY(rate >= 0 && rate <= bytes * 1000);
    }
    // The bar reaches its maximum exactly when the row counts as completed.
    QCOMPARE(t.ProgressBar()->value() == t.ProgressBar()->maximum(), completed);
}

void TestUploadWindow::rateFromElapsedTime_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("ns");
    QTest::addColumn<QString>("rate");
    // A small file done before the millisecond clock ticked showed "0".
    QTest::newRow("done at once") << qint64(36 * 1024) << qint64(0) << QString();
    // 400000 ns is under a millisecond, so no figure is given.
    QTest::newRow("under a millisecond") << qint64(36 * 1024) << qint64(400000) << QString();
    // 36 KiB is 36864 bytes; 36864 / 1.5 ms = 24576 per ms, or 24576000 per second.
    QTest::newRow("36 KiB in 1.5 ms") << qint64(36 * 1024) << qint64(1500000) << "24576000";
    // With time passed but no bytes, the figure is "0", not empty.
    QTest::newRow("nothing yet") << qint64(0) << qint64(2000000000) << "0";
    QTest::newRow("1 MiB in 1 s") << qint64(1048576) << qint64(1000000000) << "1048576";
    // 20 GiB in 10 s is 2 GiB/s, 2147483648, one above the largest 32-bit int.
    QTest::newRow("20 GiB in 10 s") << qint64(20) * 1024 * 1024 * 1024 << qint64(10000000000) << "2147483648";
}

void TestUploadWindow::rateFromElapsedTime()
{
    QFETCH(qint64, bytes);
    QFETCH(qint64, ns);
    QFETCH(QString, rate);
    // An empty expected rate means no figure at all.
    QCOMPARE(TransferRateText(bytes, ns), rate);
}

QTEST_MAIN(TestUploadWindow)
#include "tst_uploadwindow.moc"

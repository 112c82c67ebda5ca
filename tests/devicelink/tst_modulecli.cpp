// kovra-cli module ... as a user runs it: a real process on a temporary
// installation folder, talking to a simulated module in this process.
#include "CliRunner.h"
#include "ModuleSimulator.h"
#include "Hex.h"
#include "UserStore.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

using namespace kovra;

namespace {
const QString kKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");
const QString kAdmin = QStringLiteral("modadmin");
const QString kAdminPassword = QStringLiteral("mod-pass-1");

using Run = CliRun;

// Table rows of the output: display number -> (database, module, agree), cut at
// the header's column starts (values may be empty).
QMap<QString, QStringList> tableRows(const QString &out)
{
    QMap<QString, QStringList> rows;
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    int header = -1;
    for (int i = 0; i < lines.size() && header < 0; ++i)
        if (lines[i].startsWith("Option"))
            header = i;
    if (header < 0)
        return rows;
    const QString &h = lines[header];
    const int db = int(h.indexOf("Database")), mod = int(h.indexOf("Module")), agree = int(h.indexOf("Agree"));
    for (int i = header + 1; i < lines.size(); ++i) {
        const QString &l = lines[i];
        if (!QRegularExpression("^\\d{3} ").match(l).hasMatch())
            continue;
        rows.insert(l.left(3), {l.mid(db, mod - db).trimmed(), l.mid(mod, agree - mod).trimmed(), l.mid(agree).trimmed()});
    }
    return rows;
}
} // namespace

class TestModuleCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void setAllThenEveryValueAgrees();
    void getAndSetOneOption();
    void failuresGiveTenPlusResult_data();
    void failuresGiveTenPlusResult();
    void optionByDisplayNumberOrName_data();
    void optionByDisplayNumberOrName();
    void helpSpeaksOfDisplayNumbers();
    void changeKeyStoresNewKey();
    void traceShowsTrafficButNoPassword();
    void usage_data();
    void usage();
    void uploadServesTheWholeFile();
    void uploadFailures_data();
    void uploadFailures();

private:
    Run admin(const QStringList &args) { return CliRunner(m_home).as(kAdmin, kAdminPassword, args); }
    QTemporaryDir m_dir;
    QString m_home;
    ModuleSimulator m_sim{Generation::V14};
};

void TestModuleCli::initTestCase()
{
    m_home = m_dir.path() + "/home";
    QVERIFY(m_sim.listen(QHostAddress::LocalHost, 0));
    m_sim.setKey(kKey);
    const CliRunner cli(m_home);
    QCOMPARE(cli.init().rc, 0);
    const Run add = cli.service({"user", "add", kAdmin, "--type", "2", "--first", "Mo", "--last", "Dule", "--expires",
                                 "2099-01-01"},
                                kAdminPassword);
    QVERIFY2(add.rc == 0, qPrintable(add.err));
    for (const QString &number : {QStringLiteral("0000000042"), QStringLiteral("0000000043")}) {
        const Run acc = admin({"--no", "account", "add", "--number", number, "--generation", "014", "--ip", "127.0.0.1",
                               "--console-port", QString::number(m_sim.port()), "--key", kKey});
        QVERIFY2(acc.rc == 0, qPrintable(acc.err));
    }
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QString closedPort = QString::number(probe.serverPort());
    probe.close();
    Run acc = admin({"--no", "account", "add", "--number", "0000000044", "--generation", "014", "--ip",
                     "127.0.0.1", "--console-port", closedPort});
    QVERIFY2(acc.rc == 0, qPrintable(acc.err));
    acc = admin({"--no", "account", "add", "--number", "0000000045", "--generation", "013", "--ip", "127.0.0.1",
                 "--console-port", QString::number(m_sim.port()), "--key", kKey});
    QVERIFY2(acc.rc == 0, qPrintable(acc.err));
}

void TestModuleCli::setAllThenEveryValueAgrees()
{
    const Run r = admin({"module", "set-all", "0000000042"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    const auto rows = tableRows(r.out);
    QCOMPARE(rows.size(), 85);
    // The current address (901) is a run-time value, read by itself after the blocks.
    QCOMPARE(rows.value("901").value(1), QStringLiteral("127.0.0.1"));
    for (auto it = rows.begin(); it != rows.end(); ++it)
        if (it.key() != "901")
            QVERIFY2(it.value().value(2) == "yes", qPrintable(it.key() + ": " + it.value().join(" | ")));
    QVERIFY(r.err.contains("Set All Options finished successfully."));
    QCOMPARE(m_sim.optionValue("001"), QStringLiteral("127.0.0.1"));   // the database value went out
    QCOMPARE(m_sim.optionValue("003"), QStringLiteral("0000000042"));
}

void TestModuleCli::getAndSetOneOption()
{
    m_sim.setOptionValue("01A", "module@example.com");
    Run r = admin({"module", "get", "0000000042", "026"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QCOMPARE(tableRows(r.out).value("026"), QStringList({"", "module@example.com", "no"}));
    r = admin({"module", "set", "0000000042", "EMail1"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QCOMPARE(tableRows(r.out).value("026"), QStringList({"", "", "yes"}));
    QCOMPARE(m_sim.optionValue("01A"), QString());
    r = admin({"module", "set", "0000000042", "806"});   // software version
    QCOMPARE(r.rc, 1);
    QVERIFY(r.err.contains("This option is read-only."));
}

void TestModuleCli::failuresGiveTenPlusResult_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("rc");
    QTest::addColumn<QString>("message");
    QTest::newRow("rejected") << "installer" << 16 << "Console session rejected by Kovra.";
    QTest::newRow("wrong key") << "key" << 12
                               << "Communication failed. Please ensure that you are using the correct Encryption Key and Password.";
    QTest::newRow("newer than the console handles") << "version" << 17 << "Incorrect Version of Kovra.";
    QTest::newRow("no module") << "closed" << 11 << "Cannot connect to the specified IP Address.";
    QTest::newRow("account older than module") << "older" << 18 << "account upgrade 0000000045 014";
}

void TestModuleCli::failuresGiveTenPlusResult()
{
    QFETCH(QString, fault);
    QFETCH(int, rc);
    QFETCH(QString, message);
    const QString installer = m_sim.installerCode();
    const QString version = m_sim.optionValue("326");
    if (fault == "installer")
        m_sim.setInstallerCode("1111");
    else if (fault == "key")
        m_sim.setKey(QString(32, 'A'));
    else if (fault == "version")
        m_sim.setOptionValue("326", "0150");
    // 0000000044's console port has no listener
    const Run r = admin({"module", "get-all", fault == "closed" ? "0000000044" : fault == "older" ? "0000000045" : "0000000043"});
    m_sim.setInstallerCode(installer);
    m_sim.setKey(kKey);
    m_sim.setOptionValue("326", version);
    QCOMPARE(r.rc, rc);
    // Said once, and no table of values that were never read.
    QVERIFY2(r.err.count(message) == 1, qPrintable(r.err));
    QVERIFY2(tableRows(r.out).isEmpty(), qPrintable(r.out));
}

void TestModuleCli::optionByDisplayNumberOrName_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("row");   // display number of the row read; empty: refused
    QTest::newRow("display number") << "019" << "019";
    QTest::newRow("name") << "ConsolePort" << "019";
    QTest::newRow("name in other case") << "consoleport" << "019";
    QTest::newRow("display 013 is not option 013") << "013" << "013";
    QTest::newRow("hexadecimal number") << "01A" << "";
    QTest::newRow("no such option") << "999" << "";
}

void TestModuleCli::optionByDisplayNumberOrName()
{
    QFETCH(QString, option);
    QFETCH(QString, row);
    const Run r = admin({"module", "get", "0000000042", option});
    if (row.isEmpty()) {
        QCOMPARE(r.rc, 1);
        QVERIFY2(r.err.contains("display number"), qPrintable(r.err));
        return;
    }
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    const auto rows = tableRows(r.out);
    QCOMPARE(rows.keys(), QStringList{row});
    QVERIFY(r.out.contains(row == "019" ? "ConsolePort" : "Receiver2LocalPort"));
}

void TestModuleCli::helpSpeaksOfDisplayNumbers()
{
    const Run r = CliRunner(m_home).run({"module", "--help"});
    QCOMPARE(r.rc, 0);
    QVERIFY(r.out.contains("display number"));
    QVERIFY(r.out.contains("console port\n(option 019"));
    for (const char *c : {"module get NUMBER OPTION", "module set NUMBER OPTION", "module get-all", "module set-all",
                          "module reset", "module change-key NUMBER KEY", "module lead-out"})
        QVERIFY2(r.out.contains(QLatin1String(c)), c);
}

void TestModuleCli::changeKeyStoresNewKey()
{
    const QString newKey = QStringLiteral("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
    Run r = admin({"module", "change-key", "0000000043", newKey});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QVERIFY(r.out.contains("Set Option finished successfully."));
    QCOMPARE(m_sim.key(), newKey);
    r = admin({"account", "show", "0000000043"});
    QVERIFY(r.out.contains(newKey));
    r = admin({"module", "get", "0000000043", "004"});   // the stored key opens the next session
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QCOMPARE(tableRows(r.out).value("004"), QStringList({newKey.left(16), newKey.left(16), "yes"}));
    r = admin({"log", "list", "--last", "20"});
    QVERIFY(r.out.contains("Kovra Account 0000000043 edited"));
    // back to the shared key for the other cases
    r = admin({"module", "change-key", "0000000043", kKey});
    QCOMPARE(r.rc, 0);
}

// --trace shows what goes over the wire, never the login's password: not its
// bytes, not its stored form.
void TestModuleCli::traceShowsTrafficButNoPassword()
{
    const Run r = admin({"--trace", "module", "get", "0000000042", "026"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QVERIFY(r.err.contains("Remote Data Sent: "));
    QVERIFY(r.err.contains("Message to Encrypt - "));   // the module traffic, enciphered under kKey
    QVERIFY(r.err.contains("Decrypted Data - "));
    const QString clear = HexDump(kAdminPassword.toUtf8()).mid(1).chopped(1);   // "6D 6F ... 31 "
    const QString cipher = HexDump(EncryptPassword(kAdmin, kAdminPassword)).mid(1).chopped(1);
    QVERIFY2(!r.err.contains(clear), qPrintable(r.err));
    QVERIFY2(!r.err.contains(cipher), qPrintable(r.err));
    QVERIFY(!r.err.contains(StoredPassword(kAdmin, kAdminPassword)));
}

void TestModuleCli::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("rc");
    QTest::newRow("no command") << QStringList{"module"} << 2;
    QTest::newRow("unknown command") << QStringList{"module", "fly", "0000000042"} << 2;
    QTest::newRow("get without option") << QStringList{"module", "get", "0000000042"} << 2;
    QTest::newRow("unknown account") << QStringList{"module", "get-all", "00000000FF"} << 1;
    QTest::newRow("unknown option") << QStringList{"module", "get", "0000000042", "999"} << 1;
    QTest::newRow("short key") << QStringList{"module", "change-key", "0000000042", "0123"} << 1;
    QTest::newRow("account number not hexadecimal") << QStringList{"module", "get-all", "XYZ"} << 1;
}

void TestModuleCli::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, rc);
    const int before = m_sim.commandCount();
    QCOMPARE(admin(args).rc, rc);
    QCOMPARE(m_sim.commandCount(), before);   // nothing reached the module
}

void TestModuleCli::uploadServesTheWholeFile()
{
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
    const QString port = QString::number(probe.localPort());
    probe.close();
    QVERIFY(m_sim.setOptionValue("014", port));   // where the module asks for its firmware
    QByteArray firmware;
    for (int i = 0; i < 3000; ++i)
        firmware += QByteArray::number(i * 7919 % 10007) + ":";
    const QString file = m_dir.path() + "/new.hex";
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(firmware);
    f.close();
    const Run r = admin({"module", "upload", "0000000042", file, "--tftp-port", port});
    QVERIFY2(r.rc == 0, qPrintable(r.out + r.err));
    QVERIFY(m_sim.firmware() == firmware);
    QVERIFY(r.out.startsWith(QStringLiteral("FTP Server set active on port %1.\n").arg(port)));
    QVERIFY(r.out.contains("Waiting for the file request from Kovra..."));
    QVERIFY(r.out.contains(QStringLiteral("Transfer completed - %1 bytes transferred").arg(firmware.size())));
    QVERIFY(r.err.contains(QStringLiteral("Sent: %1 of %1").arg(firmware.size())));
    QVERIFY(r.err.contains("Kovra Update will be completed in 90 seconds."));
    QVERIFY(admin({"log", "list", "--last", "20"}).out.contains("Kovra 0000000042 code uploaded"));
}

void TestModuleCli::uploadFailures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("rc");
    QTest::addColumn<QString>("message");
    QTest::newRow("no module") << QStringList{"0000000044", "%FILE%"} << 11 << "Cannot connect to the specified IP Address.";
    QTest::newRow("missing file") << QStringList{"0000000042", "/nonexistent/x.hex"} << 1 << "File not found: /nonexistent/x.hex";
    QTest::newRow("port in use") << QStringList{"0000000042", "%FILE%", "--tftp-port", "%BUSY%"} << 1
                                 << "cannot listen on port";
    QTest::newRow("bad port") << QStringList{"0000000042", "%FILE%", "--tftp-port", "x"} << 2 << "usage:";
    QTest::newRow("no file") << QStringList{"0000000042"} << 2 << "usage:";
}

void TestModuleCli::uploadFailures()
{
    QFETCH(QStringList, args);
    QFETCH(int, rc);
    QFETCH(QString, message);
    QUdpSocket busy;
    QVERIFY(busy.bind(QHostAddress::AnyIPv4, 0));
    QTemporaryDir files;
    QFile f(files.path() + "/fw.hex");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("firmware");
    f.close();
    for (QString &a : args) {
        a.replace("%FILE%", f.fileName());
        a.replace("%BUSY%", QString::number(busy.localPort()));
    }
    if (!args.contains("--tftp-port") && args.size() > 1)
        args << "--tftp-port" << QString::number(busy.localPort() + 1);
    const int before = m_sim.startCommands().size();
    const Run r = admin(QStringList{"module", "upload"} + args);
    QCOMPARE(r.rc, rc);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(m_sim.startCommands().size(), before);   // the module was never told
}

QTEST_GUILESS_MAIN(TestModuleCli)
#include "tst_modulecli.moc"

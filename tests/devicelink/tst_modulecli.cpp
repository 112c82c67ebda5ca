// kovra-cli module ... as a user runs it: a real process on a temporary
// installation folder, talking to a simulated module in this process.
#include "InstallationFolder.h"
#include "CliRunner.h"
#include "ModuleSimulator.h"
#include "Hex.h"
#include "LineFile.h"
#include "UserStore.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

using namespace kovra;

namespace {
// kKey is the key the shared simulator holds and the key each account added in initTestCase is
// given. Tests that change it set it back to kKey.
const QString kKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");
// These are the type 2 user that initTestCase creates through the service login; admin() runs
// commands as this user.
const QString kAdmin = QStringLiteral("modadmin");
const QString kAdminPassword = QStringLiteral("mod-pass-1");

using Run = CliRun;

// Table rows of the output: display number -> (database, module, agree), cut at
// the header's column starts (values may be empty).
QMap<QString, QStringList> tableRows(const QString &out)
{
    // The header is the first line starting with Option, and its Database, Module and Agree
    // positions cut every row below it. For example, with Database at column 30, Module at 50 and
    // Agree at 62, a row's database value is characters 30 to 49, its module value 50 to 61 and
    // its agreement the rest. Each is trimmed, so empty values stay empty.
    QMap<QString, QStringList> rows;
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    int header = -1;
    for (int i = 0; i < lines.size() && header < 0; ++i)
        if (lines[i].startsWith("Option"))
            header = i;
    // Output with no table header, such as a failed command's, gives an empty map, and
    // failuresGiveTenPlusResult relies on that.
    if (header < 0)
        return rows;
    const QString &h = lines[header];
    const int db = int(h.indexOf("Database")), mod = int(h.indexOf("Module")), agree = int(h.indexOf("Agree"));
    for (int i = header + 1; i < lines.size(); ++i) {
        const QString &l = lines[i];
        // Only lines that begin with three digits and a space count as rows. Those three digits,
        // the display number, become the map key.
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
    void valueTheModuleCannotHoldNamed();
    void failuresGiveTenPlusResult_data();
    void failuresGiveTenPlusResult();
    void optionByDisplayNumberOrName_data();
    void optionByDisplayNumberOrName();
    void helpSpeaksOfDisplayNumbers();
    void changeKeyStoresNewKey();
    void setValueOverTheSettingsInForce();
    void setValueRefusedSendsNothing_data();
    void setValueRefusedSendsNothing();
    void traceNeedsTheServiceLogin_data();
    void traceNeedsTheServiceLogin();
    void traceShowsTrafficButNoSecret();
    void usage_data();
    void usage();
    void uploadServesTheWholeFile();
    void uploadFailures_data();
    void uploadFailures();
    void importedFileWithoutALineThenSetAll();

private:
    // Each call starts a new CLI process on m_home, logged in as the administrator created in
    // initTestCase.
    Run admin(const QStringList &args) { return CliRunner(m_home).as(kAdmin, kAdminPassword, args); }
    QTemporaryDir m_dir;
    QString m_home;
    // One simulated V14 module is shared by all tests, which run in declaration order. Tests that
    // change its key, installer code or option values restore them so the next test finds the same
    // module.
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
    // Accounts 0000000042 and 0000000043 both reach the shared simulator with kKey. Tests that
    // need to change an account's key or give it bad values use 0000000043.
    for (const QString &number : {QStringLiteral("0000000042"), QStringLiteral("0000000043")}) {
        const Run acc = admin({"--no", "account", "add", "--number", number, "--generation", "014", "--ip", "127.0.0.1",
                               "--console-port", QString::number(m_sim.port()), "--key", kKey});
        QVERIFY2(acc.rc == 0, qPrintable(acc.err));
    }
    // Listening on port 0 picks a free port. Closing the probe leaves that port with no listener,
    // so account 0000000044 points at a port nobody answers.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QString closedPort = QString::number(probe.serverPort());
    probe.close();
    Run acc = admin({"--no", "account", "add", "--number", "0000000044", "--generation", "014", "--ip",
                     "127.0.0.1", "--console-port", closedPort});
    QVERIFY2(acc.rc == 0, qPrintable(acc.err));
    // Account 0000000045 reaches the same simulator but has generation 013.
    // failuresGiveTenPlusResult expects it to be refused with an account upgrade hint.
    acc = admin({"--no", "account", "add", "--number", "0000000045", "--generation", "013", "--ip", "127.0.0.1",
                 "--console-port", QString::number(m_sim.port()), "--key", kKey});
    QVERIFY2(acc.rc == 0, qPrintable(acc.err));
}

void TestModuleCli::setAllThenEveryValueAgrees()
{
    const Run r = admin({"module", "set-all", "0000000042"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    const auto rows = tableRows(r.out);
    // set-all returns 85 rows, one per display number.
    QCOMPARE(rows.size(), 85);
    // The current address (901) is a run-time value, read by itself after the blocks.
    QCOMPARE(rows.value("901").value(1), QStringLiteral("127.0.0.1"));
    for (auto it = rows.begin(); it != rows.end(); ++it)
        if (it.key() != "901")
            QVERIFY2(it.value().value(2) == "yes", qPrintable(it.key() + ": " + it.value().join(" | ")));
    // The success text goes to stderr. The pattern below matches any line that holds nothing but
    // digits and a percent sign.
    QVERIFY(r.err.contains("Set All Options finished successfully."));
    // stderr is a pipe: the result without the progress window's texts and percentages
    QVERIFY2(!QRegularExpression("^\\s*\\d+%$", QRegularExpression::MultilineOption).match(r.err).hasMatch(),
             qPrintable(r.err));
    QVERIFY2(!r.err.contains("(Ctrl-C cancels)"), qPrintable(r.err));
    QCOMPARE(m_sim.optionValue("001"), QStringLiteral("127.0.0.1"));   // the database value went out
    QCOMPARE(m_sim.optionValue("003"), QStringLiteral("0000000042"));
}

void TestModuleCli::getAndSetOneOption()
{
    // Option 01A appears at display number 026, since 0x1A is 26. The database holds nothing for
    // it, so the module column differs and Agree reads no.
    m_sim.setOptionValue("01A", "module@example.com");
    Run r = admin({"module", "get", "0000000042", "026"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QCOMPARE(tableRows(r.out).value("026"), QStringList({"", "module@example.com", "no"}));
    // Setting by name writes the database value, empty here, so the module's value is cleared and
    // both columns agree.
    r = admin({"module", "set", "0000000042", "EMail1"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QCOMPARE(tableRows(r.out).value("026"), QStringList({"", "", "yes"}));
    QCOMPARE(m_sim.optionValue("01A"), QString());
    r = admin({"module", "set", "0000000042", "806"});   // software version
    QCOMPARE(r.rc, 1);
    QVERIFY(r.err.contains("This option is read-only."));
}

// A stored value the module cannot hold (put there before the editors refused
// it) stops the command with its own reason, never "No link".
void TestModuleCli::valueTheModuleCannotHoldNamed()
{
    const QString euro = QString::fromUtf8("\u20acuro@example.com");
    // setEmail writes option 01A of account 0000000043 straight into the installation's SQLite
    // file, bypassing the editors. It reports success only when exactly one row changed.
    const auto setEmail = [this](const QString &value) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "modulecli-direct");
        db.setDatabaseName(m_home + "/DB/dbKovraConsole.kdb");
        bool ok = db.open();
        {
            // The query lives in its own block so it is destroyed before the connection is closed.
            // db is reset before removeDatabase because Qt warns when a query or handle on the
            // connection is still alive.
            QSqlQuery q(db);
            ok = ok && q.prepare("UPDATE tblKovraOptions SET KovraOptionValue = ? WHERE OptionNumber = '01A' AND "
                                 "Kovra_ID = (SELECT Kovra_ID FROM tblKovra WHERE KovraAccount = '0000000043')");
            q.addBindValue(value);
            ok = ok && q.exec() && q.numRowsAffected() == 1;
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("modulecli-direct");
        return ok;
    };
    QVERIFY(setEmail(euro));
    // Comparing the simulator's byte count before and after proves that set sent nothing.
    const int written = m_sim.bytesWritten();
    const Run set = admin({"module", "set", "0000000043", "026"});
    const Run exported = admin({"account", "export", "0000000043", m_dir.path() + "/euro.kva"});
    // The stored value is cleared before any check, so a failing check cannot leave the euro value
    // behind for later tests.
    QVERIFY(setEmail(""));
    QCOMPARE(set.rc, 1);
    QVERIFY2(set.err.contains("Option 026 (EMail1) cannot be written to the Kovra"), qPrintable(set.err));
    QVERIFY2(!set.err.contains("No link"), qPrintable(set.err));
    QCOMPARE(m_sim.bytesWritten(), written);
    QCOMPARE(exported.rc, 1);
    QVERIFY2(exported.err.contains("holds a character that cannot be written"), qPrintable(exported.err));
    QVERIFY2(!exported.err.contains("No link"), qPrintable(exported.err));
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
    // The simulator's installer code and option 326 are saved, one fault is injected, and all
    // three are restored before any check, so a failing row cannot leave a broken module for the
    // next row.
    const QString installer = m_sim.installerCode();
    const QString version = m_sim.optionValue("326");
    // The closed row uses 0000000044, the older row uses the generation 013 account 0000000045,
    // and every other row uses 0000000043.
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
    // Each row has its own result code. The message must then appear exactly once, so a repeated
    // message fails as well as a missing one.
    QCOMPARE(r.rc, rc);
    // Said once, and no table of values that were never read.
    QVERIFY2(r.err.count(message) == 1, qPrintable(r.err));
    QVERIFY2(tableRows(r.out).isEmpty(), qPrintable(r.out));
}

void TestModuleCli::optionByDisplayNumberOrName_data()
{
    // Display number 019 and the name ConsolePort, in any letter case, reach the same row. Display
    // 013 reads Receiver2LocalPort. 01A is refused even though it is the option shown at display
    // 026.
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
    // keys() must be exactly the one expected row, so a lookup that also read other options fails.
    QCOMPARE(rows.keys(), QStringList{row});
    QVERIFY(r.out.contains(row == "019" ? "ConsolePort" : "Receiver2LocalPort"));
}

void TestModuleCli::helpSpeaksOfDisplayNumbers()
{
    // Help runs with no login.
    const Run r = CliRunner(m_home).run({"module", "--help"});
    QCOMPARE(r.rc, 0);
    QVERIFY(r.out.contains("display number"));
    // The help text must put console port and (option 019 on adjacent lines, so the line break is
    // part of the match.
    QVERIFY(r.out.contains("console port\n(option 019"));
    for (const char *c : {"module get NUMBER OPTION", "module set NUMBER OPTION", "module get-all", "module set-all",
                          "module reset", "module change-key NUMBER KEY", "module lead-out"})
        QVERIFY2(r.out.contains(QLatin1String(c)), c);
}

void TestModuleCli::changeKeyStoresNewKey()
{
    // Account 0000000043 gets a second key. The simulator, the stored account and the next session
    // must all follow it.
    const QString newKey = QStringLiteral("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
    Run r = admin({"module", "change-key", "0000000043", newKey});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QVERIFY(r.out.contains("Set Option finished successfully."));
    QCOMPARE(m_sim.key(), newKey);
    r = admin({"account", "show", "0000000043"});
    QVERIFY(r.out.contains(newKey));
    r = admin({"module", "get", "0000000043", "004"});   // the stored key opens the next session
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    // Option 004 shows the new key's first half in both the database and module columns, and the
    // two agree.
    QCOMPARE(tableRows(r.out).value("004"), QStringList({newKey.left(16), newKey.left(16), "yes"}));
    r = admin({"log", "list", "--last", "20"});
    QVERIFY(r.out.contains("Kovra Account 0000000043 edited"));
    // back to the shared key for the other cases
    r = admin({"module", "change-key", "0000000043", kKey});
    QCOMPARE(r.rc, 0);
}

namespace {
// A module of its own on a free port, and an account reaching it.
struct OwnModule {
    // A simulator of its own lets this test move the module's port and change its installer code
    // without touching m_sim.
    ModuleSimulator sim{Generation::V14};
    QString number;
};

// freePort finds a port by listening on port 0, and that port was free a moment earlier. The probe
// closes when the function returns, and 0 means listening failed.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}
} // namespace

// Installer code and console port decide how the module is reached: the value
// goes out over the session the old ones opened, and the database follows
// only once the module holds it.
void TestModuleCli::setValueOverTheSettingsInForce()
{
    OwnModule m;
    m.number = "0000000046";
    QVERIFY(m.sim.listen(QHostAddress::LocalHost, 0));
    m.sim.setKey(kKey);
    // The account is added with the same installer code D4E9 that the simulator holds, so sessions
    // open from the start.
    m.sim.setInstallerCode("D4E9");
    Run r = admin({"--no", "account", "add", "--number", m.number, "--generation", "014", "--ip", "127.0.0.1",
                   "--console-port", QString::number(m.sim.port()), "--key", kKey, "--installer-code", "D4E9"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));

    // The database value of either would lead in with a code or port the module does not have yet.
    for (const QString &option : {QStringLiteral("006"), QStringLiteral("019")}) {
        // Without a VALUE, both options are refused with a hint naming the command form that takes
        // one, and the simulator receives no command.
        r = admin({"module", "set", m.number, option});
        QCOMPARE(r.rc, 1);
        QVERIFY2(r.err.contains("kovra-cli module set " + m.number + " " + option + " VALUE"), qPrintable(r.err));
    }
    QCOMPARE(m.sim.commandCount(), 0);

    r = admin({"module", "set", m.number, "006", "abcd"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    // The value abcd comes back as ABCD from the module, and both columns then show ABCD.
    QCOMPARE(m.sim.installerCode(), QStringLiteral("ABCD"));
    QCOMPARE(tableRows(r.out).value("006"), QStringList({"ABCD", "ABCD", "yes"}));
    r = admin({"module", "get", m.number, "006"});   // the stored code opens the next session
    QVERIFY2(r.rc == 0, qPrintable(r.err));

    const quint16 newPort = freePort();
    QVERIFY(newPort != 0);
    // A port takes effect after a reset: it is offered at once, over the port still in use.
    r = admin({"--yes", "module", "set", m.number, "019", QString::number(newPort)});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QVERIFY2(r.err.contains("Kovra Reset will be completed in 90 seconds."), qPrintable(r.err));
    QCOMPARE(tableRows(r.out).value("019"),
             QStringList({QString::number(newPort), QString::number(newPort), "yes"}));
    // The port change resets the module exactly once, and QTRY_COMPARE then waits until the
    // simulator listens on newPort.
    QCOMPARE(m.sim.resets(), 1);
    QTRY_COMPARE(m.sim.port(), newPort);
    r = admin({"module", "get", m.number, "019"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QCOMPARE(tableRows(r.out).value("019").value(1), QString::number(newPort));

    // A write the module never confirms stores nothing.
    m.sim.faults.noReplyAfter = m.sim.commandCount() + 4;   // lead-in and version check answered
    r = admin({"module", "set", m.number, "006", "1234"});
    // The unconfirmed write ends with result 12.
    QCOMPARE(r.rc, 12);
    // The fault is switched off before the next command.
    m.sim.faults.noReplyAfter = -1;
    // The simulator's code is set back to ABCD so the stored code can open the get that follows.
    m.sim.setInstallerCode("ABCD");
    r = admin({"module", "get", m.number, "006"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    // The database column still holds ABCD, not 1234.
    QCOMPARE(tableRows(r.out).value("006").value(0), QStringLiteral("ABCD"));
}

void TestModuleCli::setValueRefusedSendsNothing_data()
{
    // Each row gives a value the command must refuse with the given message. For the key half of
    // option 004, the message points to module change-key instead.
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("port not a number") << "019" << "abc" << "abc is no value for option 019";
    QTest::newRow("port the editor would clamp") << "019" << "-5" << "-5 is no value for option 019 (ConsolePort): ";
    QTest::newRow("installer code the editor would pad") << "006" << "12" << "12 is no value for option 006 (InstallerCode): ";
    QTest::newRow("port of another local port") << "019" << "3062" << "Port Conflict. Please use unique local ports.";
    QTest::newRow("installer code too long") << "006" << "12345" << "12345 is no value for option 006";
    QTest::newRow("installer code not hexadecimal") << "006" << "12G4" << "12G4 is no value for option 006";
    QTest::newRow("reserved account number") << "003" << "0000FFFFFF" << "Invalid Account Number";
    QTest::newRow("read-only option") << "806" << "0150" << "This option is read-only.";
    QTest::newRow("key half") << "004" << QString(16, 'A') << "module change-key";
}

void TestModuleCli::setValueRefusedSendsNothing()
{
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(QString, message);
    // The command count taken before the set is compared after it to show that nothing was sent.
    // The get afterwards shows that the database did not take the value either.
    const int before = m_sim.commandCount();
    const Run r = admin({"module", "set", "0000000042", option, value});
    QCOMPARE(r.rc, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(m_sim.commandCount(), before);
    const Run get = admin({"module", "get", "0000000042", option});
    // value(0) is the database column, which must differ from the refused value.
    QVERIFY2(get.rc == 0 && tableRows(get.out).value(option).value(0) != value, qPrintable(get.out + get.err));
}

// --trace is for the service login alone, as the console's trace window is;
// any other login, or a command without one, is refused before anything is sent.
void TestModuleCli::traceNeedsTheServiceLogin_data()
{
    // asAdmin chooses between the administrator login and a run with no login at all.
    QTest::addColumn<bool>("asAdmin");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("administrator") << true << QStringList{"--trace", "module", "get", "0000000042", "026"}
                                   << "--trace needs the service login, as the console's trace window does.";
    QTest::newRow("no login") << false << QStringList{"--trace", "module", "get", "0000000042", "026"}
                              << "\"module get\" needs a login";
    QTest::newRow("a command that does not log in") << false << QStringList{"--trace", "template", "show", "x.tpl"}
                                                    << "--trace needs the service login, and \"template show\" does not log in.";
}

void TestModuleCli::traceNeedsTheServiceLogin()
{
    QFETCH(bool, asAdmin);
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // An unchanged simulator command count and no Remote Data Sent line together show that nothing
    // was sent.
    const int commands = int(m_sim.commands().size());
    const Run r = asAdmin ? admin(args) : CliRunner(m_home).run(args);
    QCOMPARE(r.rc, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(!r.err.contains("Remote Data Sent: "));
    QVERIFY(r.out.isEmpty());
    QCOMPARE(int(m_sim.commands().size()), commands);
}

// With the service login the trace shows the traffic, but no key, installer
// code or password: not as values, not in the plaintext of a message, and not
// the login's own password either.
void TestModuleCli::traceShowsTrafficButNoSecret()
{
    const CliRunner cli(m_home);
    // Placing a recognisable SMTP password in option 020 lets both traces be searched for it, as
    // text and as hex.
    const QString smtp = QStringLiteral("smtp-Secret-9");
    QVERIFY(m_sim.setOptionValue("020", smtp));
    Run r = cli.service({"--trace", "module", "get-all", "0000000042"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QVERIFY(r.err.contains("Remote Data Sent: "));
    QVERIFY2(r.err.contains("Message to Encrypt - [01 **** 7E "), qPrintable(r.err));   // envelope without the code
    QVERIFY(r.err.contains("Decrypted Data - [01 **** 7E "));
    QVERIFY(r.err.contains("Message to Encrypt - <"));   // a message with a secret: its length only
    // Options 004, 005, 006 and 020 are logged with their value masked as ****.
    for (const char *option : {"004", "005", "006", "020"})
        QVERIFY2(r.err.contains(QStringLiteral(" - Changing option %1 to value ****").arg(option)), option);
    // Option 001 appears with the simulator's real value.
    QVERIFY(r.err.contains(" - Changing option 001 to value " + m_sim.optionValue("001")));   // others as they are
    // the new key of a key change is as secret as the old one
    const QString newKey = QStringLiteral("F0E1D2C3B4A5968778695A4B3C2D1E0F");
    // The key change runs under --trace with a new key. It is changed back afterwards without
    // --trace, which leaves 0000000043 on kKey for later tests.
    const Run change = cli.service({"--trace", "module", "change-key", "0000000043", newKey});
    QVERIFY2(change.rc == 0, qPrintable(change.err));
    QCOMPARE(m_sim.key(), newKey);
    QVERIFY(admin({"module", "change-key", "0000000043", kKey}).rc == 0);

    // dump turns hex text into HexDump's form and drops its first and last character, so it can
    // match inside a longer dump of a message.
    const auto dump = [](const QString &hex) { return HexDump(QByteArray::fromHex(hex.toLatin1())).mid(1).chopped(1); };
    const QStringList secrets = {kKey.left(16), kKey.mid(16), newKey.left(16), newKey.mid(16)};
    // Both traces, from get-all and from the key change, are searched for every half of the old
    // and new key, as hex text in any case and as a byte dump.
    for (const QString &trace : {r.err, change.err}) {
        for (const QString &half : secrets) {
            QVERIFY2(!trace.contains(half, Qt::CaseInsensitive), qPrintable(half));
            QVERIFY2(!trace.contains(dump(half)), qPrintable(half));
        }
        QVERIFY(!trace.contains(smtp));
        // Each byte takes three characters in the dump, so the 24 characters after the first one
        // cover eight bytes.
        QVERIFY(!trace.contains(HexDump(smtp.toLatin1()).mid(1, 24)));   // its first eight bytes
        QVERIFY(!trace.contains("[01 D4 E9 "));
        QVERIFY(!trace.contains("5001FF0D040E09") && !trace.contains("50 01 FF 0D 04 0E 09"));   // lead-in with the code
        const QString password = TestServicePassword();
        // The service login's own password must not appear as a byte dump either.
        QVERIFY(!trace.contains(HexDump(password.toUtf8()).mid(1).chopped(1)));
    }
}

void TestModuleCli::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("rc");
    // Usage errors give 2, and a well-formed command that is refused gives 1. In every row the
    // simulator's command count stays the same.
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
    // Binding a UDP socket to port 0 and closing it again yields a free port, which is passed as
    // --tftp-port.
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
    const QString port = QString::number(probe.localPort());
    probe.close();
    QVERIFY(m_sim.setOptionValue("014", port));   // where the module asks for its firmware
    QByteArray firmware;
    // The firmware is 3000 entries, each i * 7919 % 10007 followed by a colon. For i = 2 that is
    // 15838 % 10007 = 5831, written 5831:.
    for (int i = 0; i < 3000; ++i)
        firmware += QByteArray::number(i * 7919 % 10007) + ":";
    const QString file = m_dir.path() + "/new.hex";
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(firmware);
    f.close();
    const Run r = admin({"module", "upload", "0000000042", file, "--tftp-port", port});
    QVERIFY2(r.rc == 0, qPrintable(r.out + r.err));
    // The simulator must have received the file byte for byte, and the reported transfer count is
    // the file's full size.
    QVERIFY(m_sim.firmware() == firmware);
    QVERIFY(r.out.startsWith(QStringLiteral("FTP Server set active on port %1.\n").arg(port)));
    QVERIFY(r.out.contains("Waiting for the file request from Kovra..."));
    QVERIFY(r.out.contains(QStringLiteral("Transfer completed - %1 bytes transferred").arg(firmware.size())));
    // stderr is a pipe here: no transfer progress, only what happened
    QVERIFY2(!r.err.contains("Sent: ") && !r.err.contains("Writing "), qPrintable(r.err));
    // Only the completion notice reaches stderr, and the log records the upload afterwards.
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
    // busy holds a UDP port for the port-in-use row. Below, %FILE% and %BUSY% in each row's
    // arguments are replaced by the firmware file and that port.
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
    // Rows with more than one argument but no port get busy's port plus one. The one-argument row
    // stays without a port and fails as a usage error.
    if (!args.contains("--tftp-port") && args.size() > 1)
        args << "--tftp-port" << QString::number(busy.localPort() + 1);
    // The startCommands count taken here is compared after the run, whatever result code the row
    // expects.
    const int before = m_sim.startCommands().size();
    const Run r = admin(QStringList{"module", "upload"} + args);
    QCOMPARE(r.rc, rc);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(m_sim.startCommands().size(), before);   // the module was never told
}

// An account file that lacks one option line: the import gives that option its
// default and says so, and Set All puts every value at its own option's place,
// the module's board data untouched.
void TestModuleCli::importedFileWithoutALineThenSetAll()
{
    const QString number = "0000000047";
    Run r = admin({"--no", "account", "add", "--number", number, "--generation", "014", "--ip", "127.0.0.1",
                   "--console-port", QString::number(m_sim.port()), "--key", kKey});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    // Display numbers 068, 069 and 072 are options 044, 045 and 048, since 0x44 is 68, 0x45 is 69
    // and 0x48 is 72.
    for (const auto &v : {QStringList{"068", "22"}, QStringList{"069", "33"}, QStringList{"072", "66"}})
        QCOMPARE(admin({"account", "set-option", number, v[0], v[1]}).rc, 0);
    const QString file = m_dir.path() + "/gap.kva";
    // The account is exported and then deleted so the edited file can be imported under the same
    // number.
    QCOMPARE(admin({"account", "export", number, file}).rc, 0);
    QCOMPARE(admin({"--yes", "account", "delete", number}).rc, 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    std::optional<QStringList> lines = DecodeLineFile(f.readAll());
    f.close();
    QVERIFY(lines);
    QCOMPARE(lines->size(), 86);
    // The decoded file has 86 lines, and option 0x44's line sits at index 0x44 - 1 = 67. That
    // line, starting 044*, is removed and the rest is written back encoded.
    QVERIFY(lines->at(0x44 - 1).startsWith("044*"));
    lines->removeAt(0x44 - 1);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(*EncodeLineFile(*lines));
    f.close();

    r = admin({"account", "import", file});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    // The import names the missing option by its display number, 068.
    QVERIFY2(r.err.contains("The file had no value for option(s) 068: they have their default values."),
             qPrintable(r.err));
    // Option 325 is read from the simulator before Set All and must be unchanged after it.
    const QString mac = m_sim.optionValue("325");
    r = admin({"module", "set-all", number});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    // Option 044 gets the default 01 while 045 and 048 keep 33 and 66, so no value shifted into
    // the removed line's place. Options 321 and 326 hold the values shown.
    QCOMPARE(m_sim.optionValue("044"), QStringLiteral("01"));   // the catalogue default
    QCOMPARE(m_sim.optionValue("045"), QStringLiteral("33"));
    QCOMPARE(m_sim.optionValue("048"), QStringLiteral("66"));
    QCOMPARE(m_sim.optionValue("321"), QStringLiteral("00"));
    QCOMPARE(m_sim.optionValue("325"), mac);
    QCOMPARE(m_sim.optionValue("326"), QStringLiteral("0140"));
}

QTEST_GUILESS_MAIN(TestModuleCli)
#include "tst_modulecli.moc"

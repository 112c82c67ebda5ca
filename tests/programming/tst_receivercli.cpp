// kovra-cli receiver ... as a user runs it: a real process on a temporary
// installation folder, talking to a simulated receiver in this process.
#include "CliRunner.h"
#include "ReceiverProtocol.h"
#include "ReceiverSimulator.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kovra;

namespace {
// Logins created in initTestCase and shared by every test: admin() signs in with the first pair,
// and userRoleHasNoTableCommands signs in with the second.
const QString kAdmin = QStringLiteral("rxadmin");
const QString kAdminPassword = QStringLiteral("rx-pass-1");
const QString kUser = QStringLiteral("rxuser");
const QString kUserPassword = QStringLiteral("rx-pass-2");
// The simulator listens on this address, and the receiver named Main is stored with it. Receiver
// commands given kRx therefore reach this process.
const QString kRx = QStringLiteral("127.0.0.1");
} // namespace

class TestReceiverCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void refusedValues_data();
    void refusedValues();
    void setWritesDatabaseAccountsAndGetShowsThem();
    void updateReportsEachReceiver();
    void tableDeleteClearsAssignment();
    void userRoleHasNoTableCommands();

private:
    // Runs the CLI as the admin login against the shared installation in m_home. Each call is a
    // separate process, so nothing but the installation and the simulator carries over between
    // calls.
    CliRun admin(const QStringList &args) { return CliRunner(m_home).as(kAdmin, kAdminPassword, args); }
    // Holds the temporary folder for the whole test case. m_home and the saved table file live
    // under it, so it must outlive every test.
    QTemporaryDir m_dir;
    QString m_home;
    // A single simulator serves all tests, so its table carries over from test to test in
    // declaration order. tableDeleteClearsAssignment re-sets the table when account 0000000042 is
    // not already there.
    ReceiverSimulator m_sim;
};

void TestReceiverCli::initTestCase()
{
    // The home is a subfolder of the temporary folder, and init() sets it up.
    m_home = m_dir.path() + "/home";
    // Listening comes first because the receiver and account records below need the simulator's
    // port.
    QVERIFY(m_sim.listen(QHostAddress(kRx)));
    const CliRunner cli(m_home);
    QCOMPARE(cli.init().rc, 0);
    // Adds two logins of types "2" and "3". userRoleHasNoTableCommands shows that the second may
    // list receivers but not read a table.
    for (const auto &[login, password, type] :
         {std::tuple{kAdmin, kAdminPassword, "2"}, std::tuple{kUser, kUserPassword, "3"}}) {
        const CliRun add = cli.service({"user", "add", login, "--type", type, "--first", "R", "--last", "X",
                                        "--expires", "2099-01-01"},
                                       password);
        QVERIFY2(add.rc == 0, qPrintable(add.err));
    }
    // Storing the simulator's port makes later table commands on kRx connect to it.
    const CliRun rx = admin({"receiver", "add", "--ip", kRx, "--name", "Main", "--port", QString::number(m_sim.port())});
    QVERIFY2(rx.rc == 0, qPrintable(rx.err));
    // The account gets only receiver 2, which is why updateReportsEachReceiver expects receiver 1
    // to be reported as not defined. The add must still succeed with --no given.
    const CliRun acc = admin({"--no", "account", "add", "--number", "0000000042", "--generation", "014", "--ip",
                              "127.0.0.42", "--receiver2", kRx, "--receiver-port2", QString::number(m_sim.port())});
    QVERIFY2(acc.rc == 0, qPrintable(acc.err));
}

void TestReceiverCli::refusedValues_data()
{
    // Each row pairs the refused arguments with a fragment that the error output must contain.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // Only the option prefix is matched here, so the wording after it may change.
    QTest::newRow("address part too big") << QStringList{"receiver", "add", "--ip", "127.0.0.300"} << "--ip: ";
    QTest::newRow("password not hex") << QStringList{"receiver", "add", "--ip", "127.0.0.9", "--password", "XY"}
                                      << "--password: 1 to 4 hexadecimal digits";
    QTest::newRow("unknown type") << QStringList{"receiver", "add", "--ip", "127.0.0.9", "--type", "3"} << "--type: ";
    QTest::newRow("name of 51 characters")
        << QStringList{"receiver", "add", "--ip", "127.0.0.9", "--name", QString(51, 'n')} << "--name: at most 50 characters";
    QTest::newRow("description of 121 characters")
        << QStringList{"receiver", "add", "--ip", "127.0.0.9", "--description", QString(121, 'd')}
        << "--description: at most 120 characters";
    // The row relies on kRx having been added in initTestCase.
    QTest::newRow("duplicate") << QStringList{"receiver", "add", "--ip", "127.0.0.1"}
                               << "Receiver IP Address 127.0.0.1 has already exists.";
    QTest::newRow("unknown receiver") << QStringList{"receiver", "table", "get", "127.0.0.77"}
                                      << "Receiver 127.0.0.77 does not exist.";
}

void TestReceiverCli::refusedValues()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const CliRun r = admin(args);
    // Every refused command must exit with status 1.
    QCOMPARE(r.rc, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // The refusal must come from the CLI's own checks and must not show up as a database
    // constraint message.
    QVERIFY2(!r.err.contains("constraint"), qPrintable(r.err));
    // No refused add may leave a receiver behind; most rows use 127.0.0.9.
    QVERIFY(!admin({"receiver", "list"}).out.contains("127.0.0.9"));
}

void TestReceiverCli::setWritesDatabaseAccountsAndGetShowsThem()
{
    m_sim.clearRequests();
    // --yes answers the overwrite question, so the table is written and the account from
    // initTestCase appears at the simulator.
    const CliRun set = admin({"--yes", "receiver", "table", "set", kRx});
    QVERIFY2(set.rc == 0, qPrintable(set.err));
    QVERIFY(set.err.contains("Setting the Receiver Kovra Table finished successfully."));
    QVERIFY(m_sim.find("0000000042") >= 0);
    // Answering no to the same question ends the command with status 1.
    const CliRun declined = admin({"--no", "receiver", "table", "set", kRx});
    QCOMPARE(declined.rc, 1);

    const QString file = m_dir.path() + "/rx.tbl";
    // The extra file argument saves the table that was read. The output lists the account next to
    // its module address, plus the entry label.
    const CliRun get = admin({"receiver", "table", "get", kRx, file});
    QVERIFY2(get.rc == 0, qPrintable(get.err));
    QVERIFY(get.out.contains(QRegularExpression("0000000042\\s+127\\.0\\.0\\.42")));
    QVERIFY(get.out.contains("Entry 1 of 1 entry."));
    // run() is used instead of as(), so loading the saved file needs no login.
    const CliRun load = CliRunner(m_home).run({"receiver", "table", "load", file});
    QCOMPARE(load.rc, 0);
    QVERIFY(load.out.contains("0000000042"));
}

void TestReceiverCli::updateReportsEachReceiver()
{
    // Only receiver slot 2 is set, so slot 1 is reported on stderr as not defined, while slot 2 is
    // connected and written.
    const CliRun r = admin({"receiver", "update", "0000000042"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QVERIFY(r.out.contains(QStringLiteral("IP Receiver 2 (%1:%2) - trying to connect...").arg(kRx).arg(m_sim.port())));
    QVERIFY(r.out.contains(QStringLiteral("IP Receiver 2 (%1) - the IP Table set successfully.").arg(kRx)));
    QVERIFY(r.err.contains("IP Receiver 1 (0.0.0.0) - not defined."));
    // A receiver that does not answer fails the run.
    m_sim.clearRequests();
    // Makes the simulator leave a request unanswered. It is reset right after the run so that
    // later tests get replies.
    m_sim.faults.noReplyAt = 1;
    const CliRun failed = admin({"receiver", "update", "0000000042"});
    m_sim.faults.noReplyAt = -1;
    QCOMPARE(failed.rc, 1);
    QVERIFY(failed.err.contains("get the IP Table has failed."));
}

void TestReceiverCli::tableDeleteClearsAssignment()
{
    // Works whether or not an earlier test left the entry at the simulator, so the test also
    // passes when run alone.
    QVERIFY(m_sim.find("0000000042") >= 0 || admin({"--yes", "receiver", "table", "set", kRx}).rc == 0);
    const CliRun r = admin({"--yes", "receiver", "table", "delete", kRx, "0000000042"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QCOMPARE(m_sim.find("0000000042"), -1);
    const CliRun show = admin({"account", "show", "0000000042"});
    QVERIFY(show.out.contains("0.0.0.0"));
    QVERIFY(!show.out.contains(QStringLiteral(" %1 ").arg(kRx)));
}

void TestReceiverCli::userRoleHasNoTableCommands()
{
    // The user login can list receivers, but table get is refused with status 1.
    const CliRun list = CliRunner(m_home).as(kUser, kUserPassword, {"receiver", "list"});
    QCOMPARE(list.rc, 0);
    QVERIFY(list.out.contains("Main"));
    const CliRun get = CliRunner(m_home).as(kUser, kUserPassword, {"receiver", "table", "get", kRx});
    QCOMPARE(get.rc, 1);
}

QTEST_MAIN(TestReceiverCli)
#include "tst_receivercli.moc"

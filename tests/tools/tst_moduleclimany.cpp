// kovra-cli's programming commands beyond one transfer on one account: get-all
// and set-all over several accounts (a module each, simulated in this process),
// importing the values last read, and the account's values as a template file
// and a printed PDF.
#include "CliRunner.h"
#include "ModuleSimulator.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace kovra;

namespace {
// Only simulator A is given this key, and account A is added with it; accounts B and Down are
// added with a string of 32 zeros instead.
const QString kKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");
const QString kAdmin = QStringLiteral("manyadmin");
const QString kAdminPassword = QStringLiteral("many-pass-1");
// Accounts: A and B each have a simulated module, Down's port has no listener.
const QString kA = QStringLiteral("0000000051");
const QString kB = QStringLiteral("0000000052");
// Its console port is one that a probe server held and then released in initTestCase, so
// connecting to it fails with kNoConnect.
const QString kDown = QStringLiteral("0000000053");
const QString kNoConnect = QStringLiteral("Cannot connect to the specified IP Address.");

// "account show": the account row's fields and the option values by display number.
struct Shown {
    QMap<QString, QString> fields;
    QMap<QString, QString> options;
};

// Reads the leading field lines up to the first empty line, then skips to the table header that
// begins with Option. Each option's value is cut at the column where that header's Value title
// begins: a row opening "024 " whose text from that column on is "0123" gives options["024"] =
// "0123". Output without the header yields fields only.
Shown parseShow(const QString &out)
{
    Shown s;
    const QStringList lines = out.split('\n');
    int i = 0;
    // A field line splits at column 17: the label before it is trimmed, and the value after it
    // keeps its blanks.
    for (; i < lines.size() && !lines[i].isEmpty(); ++i)
        s.fields.insert(lines[i].left(17).trimmed(), lines[i].mid(17));
    for (; i < lines.size() && !lines[i].startsWith("Option"); ++i) {
    }
    if (i >= lines.size())
        return s;
    // Option names differ in length, so values are cut at this fixed column instead of being split
    // on blanks; that keeps an empty value or one with spaces whole.
    const int value = int(lines[i].indexOf("Value"));
    for (++i; i < lines.size(); ++i)
        if (QRegularExpression("^\\d{3} ").match(lines[i]).hasMatch())
            s.options.insert(lines[i].left(3), lines[i].mid(value).trimmed());
    return s;
}

// The per-account lines of a run over several accounts: number -> rest.
QList<QPair<QString, QString>> accountLines(const QString &out)
{
    QList<QPair<QString, QString>> lines;
    // A line counts as an account's result only when it opens with ten upper-case hexadecimal
    // characters and two blanks, so the closing "N accounts:" summary never matches. The line
    // "0000000051  ok" gives the pair (0000000051, ok).
    static const QRegularExpression line("^([0-9A-F]{10})  (.*)$");
    for (const QString &l : out.split('\n')) {
        const auto m = line.match(l);
        if (m.hasMatch())
            lines << qMakePair(m.captured(1), m.captured(2));
    }
    return lines;
}
} // namespace

// Every test runs the command-line program in its own process against the one home initTestCase
// builds. The home and both simulators last for the whole class, so several tests put back the
// values they change.
class TestModuleCliMany : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void severalAccounts_data();
    void severalAccounts();
    void refusedBeforeAnythingIsSent_data();
    void refusedBeforeAnythingIsSent();
    void ctrlCStopsTheRun();
    void importValuesLastRead_data();
    void importValuesLastRead();
    void importRefusesAnotherAccountsNumber();
    void templateOfTheAccount();
    void printIntoPdf();
    void helpShowsTheCommands();

private:
    CliRun admin(const QStringList &args) const { return CliRunner(m_home).as(kAdmin, kAdminPassword, args); }
    Shown show(const QString &number) const { return parseShow(admin({"account", "show", number}).out); }
    // The total commands both simulators have received; refusedBeforeAnythingIsSent compares it
    // before and after a run to prove nothing was sent.
    int commands() const { return m_simA.commandCount() + m_simB.commandCount(); }

    QTemporaryDir m_dir;
    QString m_home;
    ModuleSimulator m_simA{Generation::V14};
    ModuleSimulator m_simB{Generation::V14};
};

// Order matters: the simulators must be listening before their ports go into the accounts, and the
// home and the administrator must exist before admin() can log in to add them.
void TestModuleCliMany::initTestCase()
{
    m_home = m_dir.path() + "/home";
    QVERIFY(m_simA.listen(QHostAddress::LocalHost, 0));
    QVERIFY(m_simB.listen(QHostAddress::LocalHost, 0));
    m_simA.setKey(kKey);
    const CliRunner cli(m_home);
    QCOMPARE(cli.init().rc, 0);
    const CliRun add = cli.service({"user", "add", kAdmin, "--type", "2", "--first", "Ma", "--last", "Ny",
                                    "--expires", "2099-01-01"},
                                   kAdminPassword);
    QVERIFY2(add.rc == 0, qPrintable(add.err));
    // The probe binds a free port, its number is kept, and closing the probe leaves nothing to
    // accept Down's connection.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QString closedPort = QString::number(probe.serverPort());
    probe.close();
    const QList<QStringList> accounts = {
        {kA, QString::number(m_simA.port()), kKey},
        {kB, QString::number(m_simB.port()), QString(32, '0')},
        {kDown, closedPort, QString(32, '0')},
    };
    // Added out of number order: --all runs them by number.
    for (int i : {2, 0, 1}) {
        const CliRun r = admin({"--no", "account", "add", "--number", accounts[i][0], "--generation", "014", "--ip",
                                "127.0.0.1", "--console-port", accounts[i][1], "--key", accounts[i][2]});
        QVERIFY2(r.rc == 0, qPrintable(r.err));
    }
}

// Each row gives the arguments after "module", the expected result line for each account in
// printed order, and the exit code: 3 as soon as one account failed, 0 when all were done.
void TestModuleCliMany::severalAccounts_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expected");   // per account: "ok" or the start of its failure
    QTest::addColumn<int>("rc");
    // Down comes first to show that a failed account does not stop the ones after it.
    QTest::newRow("get-all, the first module down")
        << QStringList{"get-all", kDown, kA, kB} << QStringList{kDown + " " + kNoConnect, kA + " ok", kB + " ok"} << 3;
    QTest::newRow("set-all, every module there")
        << QStringList{"set-all", kB, kA} << QStringList{kB + " ok", kA + " ok"} << 0;
    // Here Down's failure comes last and still gives exit code 3.
    QTest::newRow("--all in account-number order")
        << QStringList{"get-all", "--all"} << QStringList{kA + " ok", kB + " ok", kDown + " " + kNoConnect} << 3;
    // The lower-case copy names account A again, so only two result lines appear.
    QTest::newRow("a number given twice runs once")
        << QStringList{"get-all", kA, kA.toLower(), kB} << QStringList{kA + " ok", kB + " ok"} << 0;
}

// Checks each result line in order, then the summary built from the same counts: with Down, A and
// B it must read "3 accounts: 2 done, 1 failed".
void TestModuleCliMany::severalAccounts()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    QFETCH(int, rc);
    m_simA.clearLog();
    m_simB.clearLog();
    const CliRun r = admin(QStringList{"module"} + args);
    QVERIFY2(r.rc == rc, qPrintable(r.out + r.err));
    const auto lines = accountLines(r.out);
    QCOMPARE(lines.size(), expected.size());
    int done = 0;
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(lines[i].first + " " + lines[i].second, expected[i]);
        done += lines[i].second == "ok";
    }
    QVERIFY2(r.out.contains(QStringLiteral("%1 accounts: %2 done, %3 failed\n")
                                .arg(expected.size())
                                .arg(done)
                                .arg(expected.size() - done)),
             qPrintable(r.out));
    // No value tables with several accounts.
    QVERIFY2(!r.out.contains("Agree"), qPrintable(r.out));
    // Each module had its own session, and it was ended.
    for (ModuleSimulator *sim : {&m_simA, &m_simB}) {
        // A and B appear in every row, so each simulator must have been contacted.
        QVERIFY(sim->commandCount() > 0);
        QVERIFY(!sim->sessionOpen());
    }
    // set-all writes each account's own number into option 003 of its module, which shows that
    // each module got its own account's values.
    if (args.first() == "set-all") {
        QCOMPARE(m_simA.optionValue("003"), kA);
        QCOMPARE(m_simB.optionValue("003"), kB);
    }
}

// Exit code 1 is for a number that is malformed or has no account, and 2 is for a usage error; the
// message is matched as a fragment of standard error.
void TestModuleCliMany::refusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("rc");
    QTest::addColumn<QString>("message");
    // XYZ comes after two good numbers, so all numbers must be checked before A or B is contacted.
    QTest::newRow("malformed number after good ones")
        << QStringList{"get-all", kA, kB, "XYZ"} << 1 << "NUMBER: ";
    QTest::newRow("unknown account") << QStringList{"set-all", kA, "00000000FF"} << 1
                                     << "Account 00000000FF does not exist.";
    QTest::newRow("--all with numbers") << QStringList{"get-all", "--all", kA} << 2 << "usage: kovra-cli module get-all";
    QTest::newRow("no number") << QStringList{"set-all"} << 2 << "usage: kovra-cli module set-all";
}

// Nothing may reach a module: no result lines are printed and neither simulator's command count
// moves.
void TestModuleCliMany::refusedBeforeAnythingIsSent()
{
    QFETCH(QStringList, args);
    QFETCH(int, rc);
    QFETCH(QString, message);
    const int before = commands();
    const CliRun r = admin(QStringList{"module"} + args);
    QCOMPARE(r.rc, rc);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY2(accountLines(r.out).isEmpty(), qPrintable(r.out));
    QCOMPARE(commands(), before);
}

// Ctrl-C is the Cancel button: the account being programmed is cancelled and
// the ones after it are not tried.
void TestModuleCliMany::ctrlCStopsTheRun()
{
    m_simA.clearLog();
    m_simB.clearLog();
    m_simA.faults.delayMs = 1000;   // time to press Ctrl-C while A is being read
    // A plain QProcess is used so that the run can be signalled while it is still going.
    QProcess p;
    p.setProcessEnvironment(CliRunner(m_home).environment(kAdminPassword));
    QString err;
    connect(&p, &QProcess::readyReadStandardError, this, [&] { err += QString::fromUtf8(p.readAllStandardError()); });
    p.start(CliRunner::program(), {"--login", kAdmin, "module", "get-all", kA, kB});
    // A is being read (its replies come late): the cancellable wait runs.
    QTRY_VERIFY_WITH_TIMEOUT(m_simA.commandCount() > 0, 60000);
    ::kill(pid_t(p.processId()), SIGINT);
    QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 60000);
    m_simA.faults.delayMs = 0;
    // A normal exit means the program handled SIGINT and finished its run, reporting it as a
    // failure with code 3.
    QVERIFY2(p.exitStatus() == QProcess::NormalExit, qPrintable(err));
    QCOMPARE(p.exitCode(), 3);
    const auto lines = accountLines(QString::fromUtf8(p.readAllStandardOutput()));
    // There is one line for A, cancelled while being read, and one for B, never started; B's
    // simulator must have received no command.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].second, QStringLiteral("Programming has been cancelled."));
    QCOMPARE(lines[1].second, QStringLiteral("not tried: the run was cancelled"));
    QCOMPARE(m_simB.commandCount(), 0);
}

// Each row gives the arguments after "module import" and the display numbers expected to take the
// module's value; all the others must keep the database's value.
void TestModuleCliMany::importValuesLastRead_data()
{
    QTest::addColumn<QStringList>("args");      // after "module import"
    QTest::addColumn<QStringList>("imported");  // display numbers whose module value reaches the database
    QTest::newRow("one option by display number") << QStringList{kA, "024"} << QStringList{"024"};
    QTest::newRow("one option by name") << QStringList{kA, "Receiver1IP"} << QStringList{"007"};
    // 026 is missing from this row because the module's value for it is empty.
    QTest::newRow("all") << QStringList{kA} << QStringList{"024", "007", "027"};
}

// The module's values differ from the database's in a number, an address and
// the string options; only what was read and named reaches the database, and
// the account record follows its options.
void TestModuleCliMany::importValuesLastRead()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, imported);
    // set-all first makes the module hold the database's values; changing 026 afterwards makes the
    // database differ from the module there before the module values below are set.
    QCOMPARE(admin({"module", "set-all", kA}).rc, 0);
    QCOMPARE(admin({"account", "set-option", kA, "026", "db@example.com"}).rc, 0);
    const Shown before = show(kA);
    // 024 ReceiverAbsentDebounce, 007 Receiver1IP, 026/027 EMail1/EMail2
    const QMap<QString, QString> module = {{"018", "0100"}, {"007", "127.0.0.9"}, {"01A", ""}, {"01B", "mod@example.com"}};
    for (auto it = module.begin(); it != module.end(); ++it)
        QVERIFY(m_simA.setOptionValue(it.key(), it.value()));
    // Maps each simulator option number used in module to the display number that account show
    // lists it under.
    const QMap<QString, QString> display = {{"018", "024"}, {"007", "007"}, {"01A", "026"}, {"01B", "027"}};
    // get-all stores the values it reads, and import takes them from there, not from the module
    // directly.
    QCOMPARE(admin({"module", "get-all", kA}).rc, 0);

    const CliRun r = admin(QStringList{"module", "import"} + args);
    QVERIFY2(r.rc == 0, qPrintable(r.out + r.err));
    const Shown after = show(kA);
    for (auto it = module.begin(); it != module.end(); ++it) {
        const QString d = display.value(it.key());
        // For the row naming 024, option 024 must read 0100 afterwards, while 007, 026 and 027
        // keep their before values.
        const QString want = imported.contains(d) ? it.value() : before.options.value(d);
        QVERIFY2(after.options.value(d) == want, qPrintable(d + ": " + after.options.value(d)));
    }
    // An empty string value may never have been read: the database keeps its own.
    QCOMPARE(after.options.value("026"), QStringLiteral("db@example.com"));
    QCOMPARE(after.fields.value("Receiver1"), imported.contains("007") ? QStringLiteral("127.0.0.9")
                                                                       : before.fields.value("Receiver1"));

    // The empty string option named on its own: nothing to import.
    const CliRun empty = admin({"module", "import", kA, "026"});
    QCOMPARE(empty.rc, 0);
    QVERIFY2(empty.err.contains("Nothing was imported."), qPrintable(empty.err));
    QCOMPARE(show(kA).options.value("026"), QStringLiteral("db@example.com"));
    // Reading again replaces the values last read.
    QVERIFY(m_simA.setOptionValue("007", before.options.value("007")));
    QVERIFY(m_simA.setOptionValue("018", before.options.value("024")));
    QCOMPARE(admin({"module", "get", kA, "024"}).rc, 0);
    const CliRun again = admin({"module", "import", kA});
    QVERIFY2(again.rc == 0, qPrintable(again.err));
    QCOMPARE(show(kA).options.value("024"), before.options.value("024"));
    QCOMPARE(show(kA).options.value("007"), after.options.value("007"));   // not read since: not imported
    QCOMPARE(admin({"account", "set-option", kA, "007", before.options.value("007")}).rc, 0);
}

// A read whose option 003 holds another account's number blocks the import, both for all options
// and for 003 alone. The account keeps every field and option, even 024, whose read value differs.
void TestModuleCliMany::importRefusesAnotherAccountsNumber()
{
    QCOMPARE(admin({"module", "set-all", kA}).rc, 0);
    const Shown before = show(kA);
    QVERIFY(m_simA.setOptionValue("003", kB));      // another account's number
    QVERIFY(m_simA.setOptionValue("018", "0200"));
    QCOMPARE(admin({"module", "get-all", kA}).rc, 0);
    for (const QStringList &args : {QStringList{kA}, QStringList{kA, "003"}}) {
        const CliRun r = admin(QStringList{"module", "import"} + args);
        QCOMPARE(r.rc, 1);
        QVERIFY2(r.err.contains("The Account ID Number - " + kB + " already exists and cannot  be imported."),
                 qPrintable(r.err));
        const Shown after = show(kA);
        QCOMPARE(after.options, before.options);
        QCOMPARE(after.fields, before.fields);
    }
    QVERIFY(m_simA.setOptionValue("003", kA));
    QVERIFY(m_simA.setOptionValue("018", before.options.value("024")));
}

// The template carries the database's values for B: the 0123 just stored must appear in the file
// without a new module read.
void TestModuleCliMany::templateOfTheAccount()
{
    QCOMPARE(admin({"account", "set-option", kB, "024", "0123"}).rc, 0);
    const QString file = m_dir.path() + "/b.tpl";
    CliRun r = admin({"module", "template", kB, file});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    r = admin({"template", "show", file});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QVERIFY2(QRegularExpression("\\n024 +ReceiverAbsentDebounce +0123\\n").match(r.out).hasMatch(), qPrintable(r.out));
    QVERIFY2(QRegularExpression("\\n003 +AccountCode +" + kB + "\\n").match(r.out).hasMatch(), qPrintable(r.out));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    f.close();

    // An existing file is replaced only after Yes; the console's own files never.
    QCOMPARE(admin({"account", "set-option", kB, "024", "0456"}).rc, 0);
    r = admin({"--no", "module", "template", kB, file});
    QCOMPARE(r.rc, 1);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), written);
    f.close();
    r = admin({"--yes", "module", "template", kB, file});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QVERIFY(admin({"template", "show", file}).out.contains(QRegularExpression("\\n024 +ReceiverAbsentDebounce +0456\\n")));
    // udb.kdb in the home belongs to the console itself; even with --yes the run fails and the
    // file's size stays the same.
    QFile udb(m_home + "/udb.kdb");
    const qint64 size = udb.size();
    r = admin({"--yes", "module", "template", kB, udb.fileName()});
    QCOMPARE(r.rc, 1);
    QCOMPARE(udb.size(), size);
}

// Option 025 is held under 019 in the simulator. Its value 0042 is read but not imported, so the
// page must still show the database's value, and an import after printing and saving a template
// still finds 0042.
void TestModuleCliMany::printIntoPdf()
{
    // 025 ReceiverRestoralDebounce read from the module, not imported yet.
    const QString restoral = show(kA).options.value("025");
    QVERIFY(m_simA.setOptionValue("019", "0042"));
    QCOMPARE(admin({"module", "get-all", kA}).rc, 0);
    const QString pdf = m_dir.path() + "/a.pdf";
    const CliRun r = admin({"module", "print", kA, pdf});
    QVERIFY2(r.rc == 0, qPrintable(r.out + r.err));
    QProcess text;
    // -layout keeps each table row on one text line, so the patterns below can match number, name
    // and value with blanks between them.
    text.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(text.waitForFinished(30000));
    QCOMPARE(text.exitCode(), 0);
    const QString page = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(page.contains("Kovra Option set for Account # " + kA), qPrintable(page));
    QVERIFY2(page.contains("Database : "), qPrintable(page));
    QVERIFY2(page.contains("dbKovraConsole"), qPrintable(page));
    for (const char *column : {"Option Number", "Option Name", "Value"})
        QVERIFY2(page.contains(QLatin1String(column)), column);
    QVERIFY2(QRegularExpression("003 +AccountCode +" + kA).match(page).hasMatch(), qPrintable(page));
    QProcess info;
    info.start("pdfinfo", {pdf});
    QVERIFY(info.waitForFinished(30000));
    QVERIFY(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Title: +Kovra Options\n")));
    QCOMPARE(admin({"module", "print", "00000000FF", pdf}).rc, 1);
    QVERIFY2(page.contains(QRegularExpression("025 +ReceiverRestoralDebounce +" + restoral + "\n")), qPrintable(page));
    // Printing and saving a template keep the values last read for an import.
    QCOMPARE(admin({"--yes", "module", "template", kA, m_dir.path() + "/a.tpl"}).rc, 0);
    QCOMPARE(admin({"module", "import", kA, "025"}).rc, 0);
    QCOMPARE(show(kA).options.value("025"), QStringLiteral("0042"));
    QVERIFY(m_simA.setOptionValue("019", restoral));
    QCOMPARE(admin({"account", "set-option", kA, "025", restoral}).rc, 0);
}

void TestModuleCliMany::helpShowsTheCommands()
{
    // The usage text must name the five commands, the meaning of exit codes 0 and 3, and a note
    // containing "never imported here".
    const CliRun r = CliRunner(m_home).run({"module", "--help"});
    QCOMPARE(r.rc, 0);
    for (const char *c : {"module get-all NUMBER...|--all", "module set-all NUMBER...|--all",
                          "module import NUMBER [OPTION]", "module template NUMBER FILE", "module print NUMBER PDF",
                          "0 all done, 3 any failed", "never imported here"})
        QVERIFY2(r.out.contains(QLatin1String(c)), c);
}

QTEST_GUILESS_MAIN(TestModuleCliMany)
#include "tst_moduleclimany.moc"

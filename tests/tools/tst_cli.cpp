// kovra-cli as a user runs it: a real process on a temporary installation folder.
#include "CliRunner.h"
#include "LineFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using kovra::CliRunner;

namespace {

using Run = kovra::CliRun;

// The built program that every test runs; initTestCase checks that it can be executed.
QString cliPath() { return CliRunner::program(); }

// The administrator that setUp adds, with an expiry far in the future; admin() logs in with these.
const QString kAdmin = QStringLiteral("admin01");
const QString kAdminPassword = QStringLiteral("admin-pass-1");

// A base class of its own, because base classes are constructed in the order they are listed. That
// order makes dir exist before the CliRunner base reads dir.path().
struct TempFolder {
    QTemporaryDir dir;
};

// A temporary installation folder (not created yet) and kovra-cli on it; the
// folder is made before the runner that uses it.
class Cli : private TempFolder, public CliRunner {
public:
    // The "home" subfolder is not created here, so tests can check that a refused command left
    // nothing on disk.
    Cli() : CliRunner(dir.path() + "/home") {}
    QString file(const QString &rel) const { return home() + "/" + rel; }
    QProcessEnvironment env(const QString &password = {}, const QString &newPassword = {}) const
    {
        return environment(password, newPassword);
    }
    using CliRunner::run;
    // As the administrator made by setUp().
    Run admin(const QStringList &args) const { return as(kAdmin, kAdminPassword, args); }

    // A fresh folder with one administrator whose password does not expire soon.
    bool setUp()
    {
        // If init fails, the user add is never tried. That add runs under the service login, and
        // its password argument becomes the new administrator's password, so the result is true
        // only when both runs exit with 0.
        if (init().rc != 0)
            return false;
        return service({"user", "add", kAdmin, "--type", "2", "--first", "Ann", "--last", "Admin", "--expires",
                        "2099-01-01"},
                       kAdminPassword)
                   .rc == 0;
    }

    // Rows of "log list" (without the header) as "User | Event | Description".
    QStringList log() const
    {
        // This run logs in as admin, so each call of log() adds its own User Login row to the log
        // it reads.
        const Run r = admin({"log", "list"});
        QStringList rows;
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        // Starts at 1 to skip the header line.
        for (int i = 1; i < lines.size(); ++i) {
            // Event_ID  date time  User  Event  Description: columns are padded with 2+ blanks
            const QStringList cols = lines.at(i).split(QRegularExpression("\\s{2,}"));
            // Splitting on two or more blanks keeps the date and time together in column 1, with
            // user in 2, event in 3 and the description in 4 and after. The description is
            // rejoined with two blanks. For example, "7  <date> <time>  admin01  User Login  User
            // admin01 logged in" becomes "admin01 | User Login | User admin01 logged in". Shorter
            // rows are dropped.
            if (cols.size() >= 5)
                rows << cols.at(2) + " | " + cols.at(3) + " | " + cols.mid(4).join("  ");
        }
        return rows;
    }

};

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void helpListsEveryCommand();
    void usageErrors_data();
    void usageErrors();
    void valuesOfAnotherFormRefused_data();
    void valuesOfAnotherFormRefused();
    void valuesAtTheEdgesStored();
    void initThenStatus();
    void servicePasswordChosenAtInitAndReset();
    void initRefusesExistingFolder();
    void wrongPasswordRefusedAndNotLogged();
    void roleRules_data();
    void roleRules();
    void expiredPasswordChangedAtLogin();
    void accountRoundTripWithAuditLog();
    void damagedImportChangesNothing_data();
    void damagedImportChangesNothing();
    void questionWithoutTerminalIsDeclined();
    void upgradeAndDowngrade();
    void templateNewAndShow();
    void accountEditAndSetOption();
    void setOptionRefusesWhatItWouldChange_data();
    void setOptionRefusesWhatItWouldChange();
    void templateEditAndPrint();
    void namedFileThatIsNoFileRefused_data();
    void namedFileThatIsNoFileRefused();
    void secondProcessOnSameFolderFails();
};

void TestCli::initTestCase()
{
    // A failure in initTestCase makes QtTest skip every test function, so a missing program is
    // reported once.
    QVERIFY2(QFileInfo(cliPath()).isExecutable(), qPrintable(cliPath()));
}

void TestCli::helpListsEveryCommand()
{
    Cli cli;
    // Help needs no installation folder and no login.
    const Run r = cli.run({"--help"});
    QCOMPARE(r.rc, 0);
    for (const char *c : {"init DIR", "status", "user add", "user list", "account add", "account list",
                          "account show", "account delete", "account upgrade", "account export", "account import",
                          "template new", "template show", "log list", "log export", "db backup", "db restore",
                          "config set", "module get NUMBER OPTION", "module set-all", "display number"})
        QVERIFY2(r.out.contains(QLatin1String(c)), c);
    // A group's help lists only its own commands.
    const Run group = cli.run({"account", "--help"});
    QCOMPARE(group.rc, 0);
    QVERIFY(group.out.contains("account import FILE"));
    // "module get" belongs to another group, so its absence shows that the group help is filtered.
    QVERIFY(!group.out.contains("module get"));
}

void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    // Each row must end with exit code 2 and "usage" on stderr. Examples are a flag without its
    // value at the end, a stray extra argument, and a user type outside 1 to 3.
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"frobnicate"};
    QTest::newRow("init without folder") << QStringList{"init"};
    QTest::newRow("yes and no") << QStringList{"--yes", "--no", "status"};
    QTest::newRow("login without name") << QStringList{"status", "--login"};
    QTest::newRow("account without verb") << QStringList{"account"};
    QTest::newRow("account add without number") << QStringList{"account", "add", "--generation", "014"};
    QTest::newRow("account add without generation") << QStringList{"account", "add", "--number", "0000000001"};
    QTest::newRow("value missing at the end") << QStringList{"account", "add", "--number", "0000000001", "--generation", "014", "--ip"};
    QTest::newRow("unknown account verb") << QStringList{"account", "rename", "0000000001"};
    QTest::newRow("stray argument") << QStringList{"account", "list", "extra"};
    QTest::newRow("user add without type") << QStringList{"user", "add", "someone", "--first", "A", "--last", "B"};
    QTest::newRow("user type 4") << QStringList{"user", "add", "someone", "--type", "4"};
    QTest::newRow("log last not a number") << QStringList{"log", "list", "--last", "many"};
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, args);
    Cli cli;
    const Run r = cli.run(args);
    // Code 2 marks a usage error; a refused value gets 1 instead, as valuesOfAnotherFormRefused
    // checks.
    QCOMPARE(r.rc, 2);
    QVERIFY2(r.err.contains("usage"), qPrintable(r.err));
    // No row may create the home folder, even a row that names a command which would open it.
    QVERIFY(!QFileInfo::exists(cli.home()));   // nothing created on the way
}

void TestCli::valuesOfAnotherFormRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // The base command lacks --number, so each row appends its own number and the field under
    // test.
    const QStringList add{"account", "add", "--generation", "014"};
    const QString number = "--number: 10 hexadecimal digits";
    const QString ip = "--ip: four parts 0-255";
    const QString port = "--console-port: a number 1-65535";
    QTest::newRow("number XYZ") << add + QStringList{"--number", "XYZ"} << number;
    QTest::newRow("number short") << add + QStringList{"--number", "12345"} << number;
    // Eleven digits, one more than the rule allows; the short row has five.
    QTest::newRow("number long") << add + QStringList{"--number", "00000000001"} << number;
    QTest::newRow("generation 015") << QStringList{"account", "add", "--number", "0000000001", "--generation", "015"}
                                    << "--generation: 010, 011, 012, 013 or 014";
    QTest::newRow("ip three parts") << add + QStringList{"--number", "0000000001", "--ip", "10.0.0"} << ip;
    QTest::newRow("ip part 300") << add + QStringList{"--number", "0000000001", "--ip", "300.1.1.1"} << ip;
    QTest::newRow("ip 999s") << add + QStringList{"--number", "0000000001", "--ip", "999.999.999.999"} << ip;
    QTest::newRow("ip negative part") << add + QStringList{"--number", "0000000001", "--ip", "10.-1.0.1"} << ip;
    QTest::newRow("gateway five parts") << add + QStringList{"--number", "0000000001", "--gateway3", "1.2.3.4.5"}
                                        << "--gateway3: four parts 0-255";
    QTest::newRow("key short") << add + QStringList{"--number", "0000000001", "--key", "123"}
                               << "--key: 32 hexadecimal digits";
    QTest::newRow("installer code") << add + QStringList{"--number", "0000000001", "--installer-code", "D4E"}
                                    << "--installer-code: 4 hexadecimal digits";
    // The port rows cover both sides of 1 to 65535 and a non-number.
    QTest::newRow("port -1") << add + QStringList{"--number", "0000000001", "--console-port", "-1"} << port;
    QTest::newRow("port 0") << add + QStringList{"--number", "0000000001", "--console-port", "0"} << port;
    QTest::newRow("port 65536") << add + QStringList{"--number", "0000000001", "--console-port", "65536"} << port;
    QTest::newRow("port text") << add + QStringList{"--number", "0000000001", "--console-port", "x"} << port;
    QTest::newRow("receiver port") << add + QStringList{"--number", "0000000001", "--receiver-port2", "70000"}
                                   << "--receiver-port2: a number 1-65535";
    QTest::newRow("show XYZ") << QStringList{"account", "show", "XYZ"} << "NUMBER: 10 hexadecimal digits";
    QTest::newRow("upgrade to 015") << QStringList{"account", "upgrade", "0000000001", "015"}
                                    << "GENERATION: 010, 011, 012, 013 or 014";
    QTest::newRow("template generation") << QStringList{"template", "new", "019", "x.tpl"}
                                         << "GENERATION: 010, 011, 012, 013 or 014";
}

// A value the console's controls could not hold is refused by name and rule,
// before anything is opened, instead of being clamped or padded.
void TestCli::valuesOfAnotherFormRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    Cli cli;
    const Run r = cli.run(args);
    // Exit code 1 with an "Error: " line and no usage text tells a refused value apart from a
    // usage error.
    QCOMPARE(r.rc, 1);
    QVERIFY2(r.err.contains("Error: " + message), qPrintable(r.err));
    QVERIFY2(!r.err.contains("usage"), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(cli.home()));
}

// The edges of every form are taken as given, hexadecimal in either case.
void TestCli::valuesAtTheEdgesStored()
{
    Cli cli;
    QVERIFY(cli.setUp());
    // Each value sits at a limit of its form: lower-case hex, the address parts 0 and 255, 32 'f'
    // digits, port 65535, remote port 1 and the address 0.0.0.0.
    const Run r = cli.admin({"account", "add", "--number", "00000000b2", "--generation", "014", "--ip",
                             "255.0.0.255", "--key", QString(32, 'f'), "--installer-code", "abcd", "--console-port",
                             "65535", "--remote-port", "1", "--receiver3", "0.0.0.0"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    // The number was given as "00000000b2" and is looked up as "00000000B2", so hex input is
    // stored upper-cased.
    const Run shown = cli.admin({"account", "show", "00000000B2"});
    QVERIFY(shown.out.contains(QRegularExpression("KovraAccount\\s+00000000B2\\n")));
    QVERIFY(shown.out.contains(QRegularExpression("KovraIP\\s+255.0.0.255\\n")));
    // 32 lower-case 'f' digits come back as 32 'F'.
    QVERIFY(shown.out.contains(QRegularExpression("KovraKey\\s+F{32}\\n")));
    // The console port is shown as option 019 and the remote port as option 010, each in its own
    // row with code, name and value.
    QVERIFY(shown.out.contains(QRegularExpression("\\n019\\s+ConsolePort\\s+65535\\n")));
    QVERIFY(shown.out.contains(QRegularExpression("\\n010\\s+Receiver1RemotePort\\s+1\\n")));
    QVERIFY(shown.out.contains(QRegularExpression("\\n006\\s+InstallerCode\\s+ABCD\\n")));
}

void TestCli::initThenStatus()
{
    Cli cli;
    QCOMPARE(cli.init().rc, 0);
    // init alone (no admin yet) lays out the user database, the bdb file, the console database,
    // the ini file and the service-password file.
    for (const char *f : {"udb.kdb", "bdb", "DB/dbKovraConsole.kdb", "KOVRACONSOLE.INI", "service.pwd"})
        QVERIFY2(QFileInfo(cli.file(f)).isFile(), f);
    // Under Qt's permission flags, 0x0077 covers the group and other bits, so service.pwd must
    // grant nothing to anyone but its owner.
    QCOMPARE(QFileInfo(cli.file("service.pwd")).permissions() & 0x0077, QFileDevice::Permissions());
    for (const char *d : {"DB", "Export", "Import", "UPLOAD"})
        QVERIFY2(QFileInfo(cli.file(d)).isDir(), d);
    const Run r = cli.run({"status"});   // no login needed
    QCOMPARE(r.rc, 0);
    QVERIFY(r.out.contains("Users: 0"));
    QVERIFY(r.out.contains("Log entries: 0"));
    QVERIFY(r.out.contains("Accounts: 0"));
    QVERIFY(r.out.contains("Receivers: 0"));
    QVERIFY(!r.out.contains("missing"));

    // A folder without an installation: status says so and fails.
    Cli empty;
    // An existing but empty folder: status reports "missing" on stdout and exits with 1.
    QDir().mkpath(empty.home());
    const Run e = empty.run({"status"});
    QCOMPARE(e.rc, 1);
    QVERIFY(e.out.contains("missing"));
}

void TestCli::servicePasswordChosenAtInitAndReset()
{
    Cli cli;
    // No password to be had (no terminal, no KOVRA_NEW_PASSWORD): nothing is made.
    const Run none = cli.run({"init", cli.home()});
    QCOMPARE(none.rc, 1);
    QVERIFY2(none.err.contains("KOVRA_NEW_PASSWORD"), qPrintable(none.err));
    QVERIFY(!QFileInfo::exists(cli.home()));
    // A password given through the environment but refused still leaves no folder behind.
    QCOMPARE(cli.run({"init", cli.home()}, cli.env({}, "seven77")).rc, 1);
    QVERIFY(!QFileInfo::exists(cli.home()));

    const Run made = cli.init();
    QCOMPARE(made.rc, 0);
    // init reports the service-password reset on stdout, and the runner's service login then works
    // with the password init chose.
    QVERIFY(made.out.contains("service-password reset"));
    QCOMPARE(cli.service({"user", "list"}).rc, 0);
    // The old compiled-in development password logs in nowhere.
    QCOMPARE(cli.as("kovraservice", "KovraDev#2026", {"user", "list"}).rc, 1);

    // Reset: no login, no old password; the folder's owner chooses a new one.
    const Run reset = cli.run({"service-password", "reset"}, cli.env({}, "Reset-Pass-2027"));
    QCOMPARE(reset.rc, 0);
    QCOMPARE(cli.service({"user", "list"}).rc, 1);
    QCOMPARE(cli.as("kovraservice", "Reset-Pass-2027", {"user", "list"}).rc, 0);
    // An unfit one changes nothing.
    QCOMPARE(cli.run({"service-password", "reset"}, cli.env({}, "short")).rc, 1);
    QCOMPARE(cli.as("kovraservice", "Reset-Pass-2027", {"user", "list"}).rc, 0);

    // Not an installation folder: refused, nothing written.
    Cli empty;
    QDir().mkpath(empty.home());
    // The reset refuses a folder without an installation and does not create service.pwd there.
    QCOMPARE(empty.run({"service-password", "reset"}, empty.env({}, "Reset-Pass-2027")).rc, 1);
    QVERIFY(!QFileInfo::exists(empty.file("service.pwd")));
}

void TestCli::initRefusesExistingFolder()
{
    Cli cli;
    QVERIFY(cli.setUp());
    // A byte-for-byte snapshot of the user database, compared after the refused init.
    const QByteArray before = [&] { QFile f(cli.file("udb.kdb")); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    const Run r = cli.run({"init", cli.home()});
    QCOMPARE(r.rc, 1);
    QVERIFY(r.err.contains("already exists"));
    QFile f(cli.file("udb.kdb"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    QCOMPARE(cli.admin({"user", "list"}).rc, 0);   // the administrator is still there
}

void TestCli::wrongPasswordRefusedAndNotLogged()
{
    Cli cli;
    QVERIFY(cli.setUp());
    // The baseline already holds the login row that this log() call made.
    const QStringList logBefore = cli.log();
    QCOMPARE(logBefore.count(kAdmin + " | User Login | User " + kAdmin + " logged in"), 1);   // log() logged in once

    const QString invalid = "You have entered an invalid Password and/or Login name.";
    // Each case must get the same message: a wrong password, the name in upper case, the first
    // seven characters of the right password, and an unknown name. The reply does not tell which
    // part was wrong.
    struct Case { QString login, password; } cases[] = {
        {kAdmin, "wrong-password"},
        {kAdmin.toUpper(), kAdminPassword},   // names compare with case
        {kAdmin, kAdminPassword.left(7)},
        {"nobody99", kAdminPassword},
    };
    for (const Case &c : cases) {
        const Run r = cli.run({"--login", c.login, "account", "list"}, cli.env(c.password));
        QCOMPARE(r.rc, 1);
        QVERIFY2(r.err.contains(invalid), qPrintable(r.err));
        // A refused login prints nothing on stdout.
        QVERIFY(r.out.isEmpty());
    }
    // Nothing was logged for the failures: only the next log() call's own login is new.
    QStringList after = cli.log();
    // One more row: the login made by this second log() call.
    QCOMPARE(after.size(), logBefore.size() + 1);
    QVERIFY(after.last().endsWith("User Login | User " + kAdmin + " logged in"));
}

void TestCli::roleRules_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("rc");
    QTest::addColumn<QString>("message");
    const QStringList addUser{"user", "add", "other01", "--type", "3", "--first", "O", "--last", "P"};
    // Type 3 is the User role, 1 the Supervisor and 2 the Administrator, as the messages in these
    // rows name them.
    QTest::newRow("user may not add users") << 3 << addUser << 1 << "not available to the User role";
    QTest::newRow("user may not list users") << 3 << QStringList{"user", "list"} << 1 << "not available to the User role";
    QTest::newRow("user may list accounts") << 3 << QStringList{"account", "list"} << 0 << "";
    QTest::newRow("user may read the log") << 3 << QStringList{"log", "list"} << 0 << "";
    QTest::newRow("supervisor has no accounts") << 1 << QStringList{"account", "list"} << 1
                                                << "not available to the Supervisor role";
    QTest::newRow("supervisor adds a user") << 1 << addUser << 0 << "";
    QTest::newRow("supervisor may not add a supervisor")
        << 1 << QStringList{"user", "add", "other01", "--type", "1", "--first", "O", "--last", "P"} << 1
        << "Only the built-in service login may add a Supervisor.";
    QTest::newRow("administrator may not add an administrator")
        << 2 << QStringList{"user", "add", "other01", "--type", "2", "--first", "O", "--last", "P"} << 1
        << "may not add a user of type Administrator";
    QTest::newRow("administrator adds a user") << 2 << addUser << 0 << "";
    // "abc" has three characters, under the five the message asks for.
    QTest::newRow("user editor check") << 2
        << QStringList{"user", "add", "abc", "--type", "3", "--first", "O", "--last", "P"} << 1
        << "Login Name should be at least 5 characters long.";
    // No --first is given, so the editor's first-name check refuses the add.
    QTest::newRow("user editor check: first name") << 2
        << QStringList{"user", "add", "other01", "--type", "3", "--last", "P"} << 1
        << "Please provide a User First Name.";
}

void TestCli::roleRules()
{
    QFETCH(int, type);
    QFETCH(QStringList, command);
    QFETCH(int, rc);
    QFETCH(QString, message);
    Cli cli;
    QVERIFY(cli.setUp());
    // For example, type 3 gives the login "person03" and the password "person-pass-3". The login
    // is long enough for the five-character rule, and the user is set to expire far in the future.
    const QString login = "person0" + QString::number(type);
    const QString password = "person-pass-" + QString::number(type);
    QCOMPARE(cli.service({"user", "add", login, "--type", QString::number(type), "--first", "P", "--last", "Q",
                          "--expires", "2099-12-31"},
                         password)
                 .rc,
             0);
    // The second password is the one that a "user add" command gives to other01.
    const Run r = cli.run(QStringList{"--login", login} + command, cli.env(password, "other-pass-1"));
    QVERIFY2(r.rc == rc, qPrintable(r.err));
    if (!message.isEmpty())
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // other01 may appear in the list only after a user add that succeeded, so a refused add must
    // leave no user behind.
    const bool added = command.mid(0, 2) == QStringList{"user", "add"} && rc == 0;
    const Run list = cli.service({"user", "list"});
    QCOMPARE(list.out.contains("other01"), added);
}

void TestCli::expiredPasswordChangedAtLogin()
{
    Cli cli;
    QVERIFY(cli.setUp());
    // Without --expires the password expires today, as in the user editor.
    QCOMPARE(cli.admin({"user", "add", "fresh01", "--type", "3", "--first", "F", "--last", "L"}).rc, 1);   // needs a password
    QCOMPARE(cli.run({"--login", kAdmin, "user", "add", "fresh01", "--type", "3", "--first", "F", "--last", "L"},
                     cli.env(kAdminPassword, "first-pass-1"))
                 .rc,
             0);
    const QStringList list{"--login", "fresh01", "account", "list"};
    // The first login with the expired password has no new password to change to, so both messages
    // appear and nothing is printed on stdout.
    Run r = cli.run(list, cli.env("first-pass-1"));
    QCOMPARE(r.rc, 1);
    QVERIFY(r.err.contains("Your Password has expired. Please change your Password."));
    QVERIFY(r.err.contains("You did not change your Password. Access denied."));
    QVERIFY(r.out.isEmpty());
    r = cli.run(list, cli.env("first-pass-1", "first-pass-1"));   // the same password is no change
    QCOMPARE(r.rc, 1);
    // A new password that differs from the old one passes. From then on, only the new one logs in.
    r = cli.run(list, cli.env("first-pass-1", "second-pass-2"));
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QVERIFY(r.err.contains("Your Password has been changed succesfully."));
    QCOMPARE(cli.run(list, cli.env("first-pass-1")).rc, 1);
    QCOMPARE(cli.run(list, cli.env("second-pass-2")).rc, 0);
    // Exactly one password-change event for the successful change; the refused attempts log none.
    QCOMPARE(cli.log().filter("fresh01 | User Password Change | User fresh01 changed password").size(), 1);
}

void TestCli::accountRoundTripWithAuditLog()
{
    Cli cli;
    QVERIFY(cli.setUp());
    const QString number = "00000000A1";
    Run r = cli.admin({"account", "add", "--number", "A1FFFFFFFF", "--generation", "014", "--ip", "10.0.0.5", "--key",
                       "0123456789ABCDEF0123456789ABCDEF", "--receiver1", "10.0.0.1", "--gateway1", "10.0.0.254",
                       "--console-port", "3070"});
    QCOMPARE(r.rc, 1);   // six trailing F: the editor's own check refuses it
    QVERIFY(r.err.contains("Invalid Account Number."));
    r = cli.admin({"account", "add", "--number", number, "--generation", "014", "--ip", "10.0.0.5", "--key",
                   "0123456789ABCDEF0123456789ABCDEF", "--receiver1", "10.0.0.1", "--gateway1", "10.0.0.254",
                   "--console-port", "3070"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    // Same number, other generation: the add is still refused by number.
    r = cli.admin({"account", "add", "--number", number, "--generation", "012"});
    QCOMPARE(r.rc, 1);
    QVERIFY(r.err.contains("Account Number 00000000A1 already exists."));

    const Run list = cli.admin({"account", "list"});
    QCOMPARE(list.rc, 0);
    QVERIFY(list.out.contains(number));
    // Generation 014 is listed as software version 0140.
    QVERIFY(list.out.contains("0140"));

    const Run shown = cli.admin({"account", "show", number});
    QCOMPARE(shown.rc, 0);
    QVERIFY(shown.out.contains(QRegularExpression("KovraIP\\s+10.0.0.5")));
    // One numbering: display number and name.
    QVERIFY(shown.out.contains(QRegularExpression("\\n019\\s+ConsolePort\\s+3070\\n")));
    QVERIFY(shown.out.contains(QRegularExpression("\\n806\\s+SoftwareVersion\\s+0140\\n")));
    QVERIFY(shown.out.contains(QRegularExpression("\\n008\\s+Gateway1IP\\s+10.0.0.254\\n")));

    const QString file = cli.file("Export/acct.kva");
    r = cli.admin({"account", "export", number, file});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    // The success text goes to stderr, while stdout is left for results such as the default file
    // name below.
    QVERIFY(r.err.contains("Account information exported successfully."));
    QVERIFY(QFileInfo(file).size() > 0);
    // Without a file name: the default name in Export/.
    r = cli.admin({"account", "export", number});
    QCOMPARE(r.rc, 0);
    // For example, the number 00000000A1 gives Export/KovraAccount_00000000A1__ followed by
    // today's date in yyMMdd form and .kva, printed with native separators.
    QCOMPARE(r.out.trimmed(), QDir::toNativeSeparators(
                                  cli.file("Export/KovraAccount_" + number + "__" +
                                           QDate::currentDate().toString("yyMMdd") + ".kva")));

    // --yes answers the delete question, but the question is still printed on stderr.
    r = cli.admin({"--yes", "account", "delete", number});
    QCOMPARE(r.rc, 0);
    QVERIFY(r.err.contains("Are you sure you want to delete the entry?"));
    QVERIFY(!cli.admin({"account", "list"}).out.contains(number));
    QCOMPARE(cli.admin({"account", "show", number}).rc, 1);

    // Imports the file from the first export; the account was deleted just before.
    r = cli.admin({"account", "import", file});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QVERIFY(r.err.contains("Kovra Account has been imported successfully."));
    const Run again = cli.admin({"account", "show", number});
    // Same rows and values; only the ids differ.
    auto optionRows = [](const QString &text) { return text.mid(text.indexOf("\nOption")); };
    QCOMPARE(optionRows(again.out), optionRows(shown.out));

    const QStringList log = cli.log();
    QStringList changes;
    for (const QString &e : log)
        if (!e.contains("User Login"))
            changes << e;
    // Login rows are filtered out. The rest, in order: the service login's user add, the create,
    // the two exports, the delete, then a create and an import, both written by the single import.
    QCOMPARE(changes, (QStringList{
                          "kovraservice | New User Added | New User - admin01 added",
                          "admin01 | Kovra Account Create | Kovra Account 00000000A1 created",
                          "admin01 | Kovra Account Export | Kovra Account 00000000A1 exported",
                          "admin01 | Kovra Account Export | Kovra Account 00000000A1 exported",
                          "admin01 | Kovra Account Delete | Kovra Account 00000000A1 deleted",
                          "admin01 | Kovra Account Create | Kovra Account 00000000A1 created",
                          "admin01 | Kovra Account Import | Kovra Account 00000000A1 imported",
                      }));

    // Import over the existing account: the question, answered No, changes nothing.
    r = cli.admin({"--no", "account", "import", file});
    QCOMPARE(r.rc, 1);
    QVERIFY(r.err.contains("that you are about to import already exists."));
    // The refused import adds no second Import event.
    QCOMPARE(cli.log().filter("Kovra Account Import").size(), 1);
}

void TestCli::damagedImportChangesNothing_data()
{
    QTest::addColumn<QString>("damage");
    // "flip" toggles the lowest bit of the middle byte, "truncate" drops the last 7 bytes,
    // "oneline" writes a newly encoded file of one line, and "empty" leaves no bytes.
    QTest::newRow("one byte changed") << "flip";
    QTest::newRow("cut short") << "truncate";
    QTest::newRow("valid sum, one line") << "oneline";
    QTest::newRow("empty file") << "empty";
}

void TestCli::damagedImportChangesNothing()
{
    QFETCH(QString, damage);
    Cli cli;
    QVERIFY(cli.setUp());
    QCOMPARE(cli.admin({"account", "add", "--number", "0000000002", "--generation", "014"}).rc, 0);
    const QString file = cli.file("Import/bad.kva");
    QCOMPARE(cli.admin({"account", "export", "0000000002", file}).rc, 0);
    QCOMPARE(cli.admin({"--yes", "account", "delete", "0000000002"}).rc, 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    // For example, in a 200-byte file, byte 100 is XORed with 0x01.
    if (damage == "flip")
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
    else if (damage == "truncate")
        bytes.chop(7);
    else if (damage == "oneline")
        bytes = *kovra::EncodeLineFile({"003*AccountCode*0000000002"});
    else
        bytes.clear();
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();

    const int logBefore = cli.log().size();
    const Run r = cli.admin({"--yes", "account", "import", "bad.kva"});   // found in Import/
    QCOMPARE(r.rc, 1);
    QVERIFY2(r.err.contains("Error:"), qPrintable(r.err));
    // The one-line file carries a valid sum, so its error may differ from the not-a-valid-file
    // message; every row still needs "Error:".
    if (damage != "oneline")
        QVERIFY(r.err.contains("This is not a valid Kovra Account file."));
    QVERIFY(!r.err.contains("imported successfully"));
    const Run list = cli.admin({"account", "list"});
    // One line is the header, so no account came back.
    QCOMPARE(list.out.split('\n', Qt::SkipEmptyParts).size(), 1);   // header only
    // Only the logins of the two runs were logged.
    const QStringList log = cli.log();
    // Three new rows: the logins of the import run, of the list run and of this log() call. All
    // three are User Login rows, so the failed import logged no event.
    QCOMPARE(log.size(), logBefore + 3);
    QCOMPARE(log.mid(logBefore).filter("User Login").size(), 3);
}

void TestCli::questionWithoutTerminalIsDeclined()
{
    Cli cli;
    QVERIFY(cli.setUp());
    QCOMPARE(cli.admin({"account", "add", "--number", "0000000003", "--generation", "013"}).rc, 0);
    // Without --yes or --no and without a terminal, the delete question is declined. The run exits
    // with 1 and says "no terminal".
    const Run r = cli.admin({"account", "delete", "0000000003"});
    QCOMPARE(r.rc, 1);
    QVERIFY(r.err.contains("no terminal"));
    QVERIFY(cli.admin({"account", "list"}).out.contains("0000000003"));
    // --no is also taken after the command's own arguments.
    const Run no = cli.admin({"account", "delete", "0000000003", "--no"});
    QCOMPARE(no.rc, 1);
    QVERIFY(cli.admin({"account", "list"}).out.contains("0000000003"));
}

void TestCli::upgradeAndDowngrade()
{
    Cli cli;
    QVERIFY(cli.setUp());
    QCOMPARE(cli.admin({"account", "add", "--number", "0000000004", "--generation", "011", "--ip", "10.1.1.1"}).rc, 0);
    Run r = cli.admin({"account", "upgrade", "0000000004", "014"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    const Run shown = cli.admin({"account", "show", "0000000004"});
    // After the upgrade from 011 to 014, the version option reads 0140, an option of the newer
    // generation appears, and the account's address is kept.
    QVERIFY(shown.out.contains(QRegularExpression("\\n806\\s+SoftwareVersion\\s+0140\\n")));
    QVERIFY(shown.out.contains(QRegularExpression("\\n072\\s+HeartbeatInterval\\s")));   // a 1.4x option
    QVERIFY(shown.out.contains(QRegularExpression("KovraIP\\s+10.1.1.1")));
    // 012 is below the account's current 014, so the upgrade is refused and the version stays
    // 0140.
    r = cli.admin({"account", "upgrade", "0000000004", "012"});
    QCOMPARE(r.rc, 1);
    QVERIFY(r.err.contains("You cannot downgrade an account."));
    QVERIFY(cli.admin({"account", "show", "0000000004"}).out.contains(QRegularExpression("\\n806\\s+SoftwareVersion\\s+0140\\n")));
    // Only the successful upgrade logs an Edit event; the refused downgrade adds none.
    QCOMPARE(cli.log().filter("Kovra Account Edit").size(), 1);
}

void TestCli::templateNewAndShow()
{
    Cli cli;
    QVERIFY(cli.setUp());
    const QString tpl = cli.file("Export/t12.tpl");
    QCOMPARE(cli.admin({"template", "new", "012", tpl}).rc, 0);
    // Showing a template needs no login, so plain run() is used.
    const Run shown = cli.run({"template", "show", tpl});
    QCOMPARE(shown.rc, 0);
    QVERIFY(shown.out.contains("version 0120"));
    QVERIFY(shown.out.contains(QRegularExpression("\\n806\\s+SoftwareVersion\\s+0120\\n")));
    // An account made from it takes its values, and its ports escape the default check.
    QCOMPARE(cli.admin({"account", "add", "--number", "0000000005", "--generation", "012", "--console-port", "3062",
                        "--template", tpl})
                 .rc,
             0);
    // A template made for 012 cannot serve an account of generation 014.
    const Run wrong = cli.admin({"account", "add", "--number", "0000000006", "--generation", "014", "--template", tpl});
    QCOMPARE(wrong.rc, 1);
    QVERIFY(wrong.err.contains("Incorrect Kovra Template version."));
    QFile f(tpl);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // Overwrites the byte at offset 3 with '#', so the file no longer passes the template check.
    f.seek(3);
    f.write("#");
    f.close();
    const Run bad = cli.run({"template", "show", tpl});
    QCOMPARE(bad.rc, 1);
    QVERIFY(bad.err.contains("This is not a valid Kovra Template file."));
}

void TestCli::accountEditAndSetOption()
{
    Cli cli;
    QVERIFY(cli.setUp());
    QCOMPARE(cli.admin({"account", "add", "--number", "0000000007", "--generation", "010"}).rc, 0);
    QCOMPARE(cli.admin({"account", "add", "--number", "0000000008", "--generation", "014"}).rc, 0);
    // A row of "account show": display number, name, value.
    auto optionOf = [&cli](const QString &display) {
        // Matches the row of the given display code: code, name, then a value that may be empty.
        // The result is "(none)" when no such row exists; the account looked up is always
        // 0000000007.
        const QRegularExpressionMatch m = QRegularExpression("\\n" + display + "\\s+\\S+[ \\t]+(\\S*)[ \\t]*\\n")
                                              .match(cli.admin({"account", "show", "0000000007"}).out);
        return m.hasMatch() ? m.captured(1) : QString("(none)");
    };

    // Edit with the upgrade declined: the fields are written, the generation stays.
    Run r = cli.admin({"--no", "account", "edit", "0000000007", "--generation", "014", "--receiver1", "10.0.0.1"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QVERIFY(r.out.contains("changed"));
    // The declined upgrade leaves the 010 version, 0100, while the receiver address was written.
    QCOMPARE(optionOf("806"), QString("0100"));
    QCOMPARE(optionOf("007"), QString("10.0.0.1"));
    // A number another account has is refused; nothing changes.
    r = cli.admin({"account", "edit", "0000000007", "--number", "0000000008", "--receiver1", "10.0.0.2"});
    QCOMPARE(r.rc, 1);
    // The refused edit keeps option 007 at the address written before.
    QVERIFY(r.err.contains("has already exists."));
    QCOMPARE(optionOf("007"), QString("10.0.0.1"));

    // set-option: the option editor's rules, the account row in step, one audit event per command.
    const int edits = cli.log().filter("Kovra Account Edit").size();
    // Lower-case hex is stored upper-cased.
    QCOMPARE(cli.admin({"account", "set-option", "0000000007", "005", "abcd000000000000"}).rc, 0);
    QCOMPARE(optionOf("005"), QString("ABCD000000000000"));
    // Option 005 holds the second half of the 32-digit key, so the key reads 16 zeros, then ABCD,
    // then 12 zeros.
    QVERIFY(cli.admin({"account", "show", "0000000007"}).out.contains(
        QRegularExpression("KovraKey\\s+0{16}ABCD0{12}\\n")));
    r = cli.admin({"account", "set-option", "0000000007", "ConsolePort", "3062"});   // option 015's port
    QCOMPARE(r.rc, 1);
    QVERIFY(r.err.contains("Port Conflict. Please use unique local ports."));
    // Whichever stream the read-only message goes to, the run must exit with 1.
    r = cli.admin({"account", "set-option", "0000000007", "806", "0140"});
    QCOMPARE(r.rc, 1);
    QVERIFY(r.err.contains("This option is read-only.") || r.out.contains("This option is read-only."));
    r = cli.admin({"account", "set-option", "0000000007", "036", "23"});   // input 1 is no keyswitch
    QCOMPARE(r.rc, 1);
    // The refused value leaves option 036 at 00.
    QCOMPARE(optionOf("036"), QString("00"));
    // Of the four set-option runs, only the first succeeded, so exactly one Edit event is new.
    QCOMPARE(cli.log().filter("Kovra Account Edit").size(), edits + 1);
}

void TestCli::setOptionRefusesWhatItWouldChange_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("rule");
    // Options may be named by code or by name. In each row, the rule names the option by both, for
    // example "023 (Supervision): 0 or 1." for the value 2.
    QTest::newRow("negative port") << "019" << "-5" << "019 (ConsolePort): a number 1-65535.";
    QTest::newRow("port 0") << "019" << "0" << "019 (ConsolePort): a number 1-65535.";
    QTest::newRow("address part 300") << "001" << "300.1.1.1" << "001 (IP_Address): four parts 0-255.";
    QTest::newRow("short key half") << "005" << "FFFF" << "005 (EncryptKey2): 16 hexadecimal digits.";
    QTest::newRow("eight-digit account code") << "003" << "00000001" << "003 (AccountCode): 10 hexadecimal digits.";
    QTest::newRow("flag 2") << "023" << "2" << "023 (Supervision): 0 or 1.";
    // "F" is one digit where the rule asks for 2.
    QTest::newRow("one-digit mask") << "033" << "F" << "033 (TroubleMask1): 2 hexadecimal digits.";
    // The euro sign lies outside Latin-1. The option is named "EMail1" and reported as 026.
    QTest::newRow("euro in an e-mail address") << "EMail1" << QString::fromUtf8("\u20acuro@example.com")
                                               << QString::fromUtf8("026 (EMail1): Latin-1 characters only (no \u20ac).");
}

// kovra-cli takes a value only in the form the option editor would store it:
// nothing is padded, clamped or renamed, and the refusal gives the rule.
void TestCli::setOptionRefusesWhatItWouldChange()
{
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(QString, rule);
    Cli cli;
    QVERIFY(cli.setUp());
    QCOMPARE(cli.admin({"account", "add", "--number", "0000000009", "--generation", "014"}).rc, 0);
    // The whole show output is kept, so any change to the account after the refused command would
    // show up as a difference.
    const QString before = cli.admin({"account", "show", "0000000009"}).out;
    const int edits = cli.log().filter("Kovra Account Edit").size();
    const Run r = cli.admin({"account", "set-option", "0000000009", option, value});
    QCOMPARE(r.rc, 1);
    QVERIFY2(r.err.contains(rule), qPrintable(r.err));
    QCOMPARE(cli.admin({"account", "show", "0000000009"}).out, before);
    QCOMPARE(cli.log().filter("Kovra Account Edit").size(), edits);
}

void TestCli::templateEditAndPrint()
{
    // The PDF is read back through pdftotext; without that program the test is skipped rather than
    // failed.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    Cli cli;
    QVERIFY(cli.setUp());
    const QString tpl = cli.file("Export/t13.tpl");
    QCOMPARE(cli.admin({"template", "new", "013", tpl}).rc, 0);
    // Template edit takes the option code and the new value after the file.
    Run r = cli.admin({"template", "edit", tpl, "019", "4500"});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QVERIFY(cli.run({"template", "show", tpl}).out.contains(QRegularExpression("\\n019\\s+ConsolePort\\s+4500\\n")));
    r = cli.admin({"template", "edit", tpl, "806", "0140"});
    QCOMPARE(r.rc, 1);
    r = cli.admin({"template", "edit", tpl, "ConsolePort", "4500"});   // its own value: no conflict with itself
    QCOMPARE(r.rc, 0);
    // 009 may not take the port that 019 now holds.
    r = cli.admin({"template", "edit", tpl, "009", "4500"});
    QCOMPARE(r.rc, 1);
    QVERIFY(r.err.contains("Port Conflict."));

    const QString pdf = cli.file("Export/t13.pdf");
    r = cli.admin({"template", "print", tpl, pdf});
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QProcess p;
    // -layout keeps the columns on one line, so code, name and value match in one regex; "-"
    // writes the text to stdout.
    p.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY(text.contains("Kovra Template file"));
    QVERIFY(text.contains("Template:"));
    QVERIFY(text.contains(QRegularExpression("\\n\\s*019\\s+ConsolePort\\s+4500")));
    // Generation 013 shows version 0130.
    QVERIFY(text.contains(QRegularExpression("\\n\\s*806\\s+SoftwareVersion\\s+0130")));
}

void TestCli::namedFileThatIsNoFileRefused_data()
{
    QTest::addColumn<QStringList>("command");   // FILE stands for the named file
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");       // %1: the file
    const QString special = "%1 is not a regular file (a device, pipe or socket); only ordinary files can be read.";
    // Each command reads the named file in a different way, and every one of them must refuse the
    // same three kinds.
    const QList<QPair<const char *, QStringList>> commands{
        {"template show", {"template", "show", "FILE"}},
        {"template edit", {"template", "edit", "FILE", "019", "4500"}},
        {"receiver table load", {"receiver", "table", "load", "FILE"}},
        {"account import", {"account", "import", "FILE"}},
        {"module upload", {"module", "upload", "0000000042", "FILE", "--tftp-port", "50069"}},
    };
    for (const auto &c : commands) {
        // For the /dev/zero rows, the kind string is itself the path.
        QTest::addRow("%s /dev/zero", c.first) << c.second << "/dev/zero" << special;
        QTest::addRow("%s pipe", c.first) << c.second << "fifo" << special;
        QTest::addRow("%s folder", c.first) << c.second << "folder" << "%1 is a folder, not a file.";
    }
    // Only module upload gets the empty-file row, using the last command in the list.
    QTest::newRow("module upload empty file") << commands.last().second << "empty" << "%1 is empty.";
}

// A device, a pipe or a folder named as a file is refused at once, with what
// it is: no endless read, no hang, no "does not exist".
void TestCli::namedFileThatIsNoFileRefused()
{
    QFETCH(QStringList, command);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    Cli cli;
    QVERIFY(cli.setUp());
    // module upload names account 0000000042, so the account must exist with an address.
    QCOMPARE(cli.admin({"account", "add", "--number", "0000000042", "--generation", "014", "--ip", "127.0.0.1"}).rc,
             0);
    QString file = kind;
    if (kind == "fifo") {
        file = cli.file("Import/pipe.kva");
        // mkfifo makes a named pipe with no writer inside Import.
        QCOMPARE(QProcess::execute("mkfifo", {file}), 0);
    } else if (kind == "folder") {
        file = cli.file("Import/folder.kva");
        // A folder named like an account file.
        QVERIFY(QDir().mkpath(file));
    } else if (kind == "empty") {
        file = cli.file("Import/empty.hex");
        // Opening for writing creates the file with no content; it is closed when f goes out of
        // scope.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The anchored pattern replaces only an argument that is exactly "FILE".
    command.replaceInStrings(QRegularExpression("^FILE$"), file);
    QElapsedTimer clock;
    clock.start();
    const Run r = cli.admin(command);
    // An open for reading on a FIFO without a writer blocks, and reading /dev/zero never ends, so
    // the time bound turns such a wait into a failure.
    QVERIFY2(clock.elapsed() < 30000, "refused at once, not after a wait");
    QCOMPARE(r.rc, 1);
    // %1 is filled with the path exactly as it was passed.
    QVERIFY2(r.err.contains(message.arg(file)), qPrintable(r.err));
    QVERIFY(!r.err.contains("does not exist"));
}

void TestCli::secondProcessOnSameFolderFails()
{
    Cli cli;
    QVERIFY(cli.setUp());
    // The first process waits for its password on stdin while it holds the folder.
    QProcess first;
    // No password in the environment, so the first process waits on stdin for it.
    first.setProcessEnvironment(cli.env());
    first.start(cliPath(), {"--login", kAdmin, "account", "list"});
    QVERIFY(first.waitForStarted());
    // Waits up to 5 s for the process to be running before the second one is started.
    QTRY_VERIFY_WITH_TIMEOUT(first.state() == QProcess::Running, 5000);
    // Give it time to open the user database before the second one tries.
    QTest::qWait(1500);
    // status needs no login, yet it fails, because the first process holds the folder.
    const Run second = cli.run({"status"});
    QCOMPARE(second.rc, 1);
    QVERIFY2(second.err.contains("An error occured while opening the user database. Application will terminate."),
             qPrintable(second.err));
    // The password line, then closing the write channel, so the first process reads end of input
    // after it.
    first.write((kAdminPassword + "\n").toUtf8());
    first.closeWriteChannel();
    QVERIFY(first.waitForFinished(30000));
    // The first process finishes its own command normally, even though a second process ran on the
    // folder meanwhile.
    QCOMPARE(first.exitCode(), 0);
    // Free again.
    QCOMPARE(cli.run({"status"}).rc, 0);
}

// QTEST_GUILESS_MAIN builds a main with a QCoreApplication, which is enough because the tests use
// no widgets.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"

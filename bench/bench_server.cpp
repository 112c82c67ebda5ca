// The shared server beside the files: the accounts page's list, search and
// sort over many accounts (default 100,000) on each engine, the db copy that
// moves them, and four kovra-cli set-all runs at once against four simulated
// modules versus one after another, on an installation on the server.
// Prints figures; asserts nothing.
//
//   bench_server [ACCOUNTS]     e.g. bench_server 5000 for a quick run
#include "CliRunner.h"
#include "DatabaseCopy.h"
#include "IniFile.h"
#include "InstallationFolder.h"
#include "Installation.h"
#include "KovraHome.h"
#include "MainWindowOps.h"
#include "PgServer.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "PagedListModel.h"
#include "TdmdMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace kovra;

namespace {

#ifndef KOVRA_BUILD_TYPE
#define KOVRA_BUILD_TYPE "unknown"
#endif

// Medians over an odd count take the true middle run; with 5 runs that is the third fastest.
constexpr int kRuns = 5;   // each timing: the median of this many

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// Times only the work itself, with no warm-up run, so the first call's setup cost lands in one of
// the five samples.
double medianMs(const std::function<void()> &work)
{
    QList<double> times;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times << t.nsecsElapsed() / 1e6;
    }
    return median(times);
}

// Fills the folder's account database: one account through the data store,
// the rest copied from it in one transaction (option rows included), with
// numbers and module addresses spread out so searches and sorts have work.
void fill(const QString &folder, int accounts)
{
    // Points the data store at the folder before opening, so TdmdMain opens this folder's account
    // database.
    SetKovraHome(folder);
    TdmdMain dm;
    if (!dm.OpenDatabase())
        qFatal("bench_server: the account database did not open");
    // The one real account: its row and option rows are the template that every copy below selects
    // from by Kovra_ID.
    const int first = dm.AddDefaultOptions(DefaultAccountValues("0000000001", "014"));
    QSqlDatabase db = dm.accountDatabase();
    // One transaction for every insert, committed at the end; each failed insert stops the process
    // before the commit.
    Transaction t(db);
    QSqlQuery addAccount(db), addOptions(db);
    addAccount.prepare("INSERT INTO tblKovra (KovraAccount, KovraIP, KovraKey, KovraMAC, Receiver1, Receiver2, "
                       "Receiver3, Receiver1Gateway, Receiver2Gateway, Receiver3Gateway, Receiver1Port, "
                       "Receiver2Port, Receiver3Port) SELECT ?, ?, KovraKey, KovraMAC, Receiver1, Receiver2, "
                       "Receiver3, Receiver1Gateway, Receiver2Gateway, Receiver3Gateway, Receiver1Port, "
                       "Receiver2Port, Receiver3Port FROM tblKovra WHERE Kovra_ID = ?");
    addOptions.prepare("INSERT INTO tblKovraOptions (Kovra_ID, OptionNumber, KovraOptionOldValue, KovraOptionValue, "
                       "KovraOptionTempValue) SELECT ?, OptionNumber, KovraOptionOldValue, KovraOptionValue, "
                       "KovraOptionTempValue FROM tblKovraOptions WHERE Kovra_ID = ? ORDER BY KovraOption_ID");
    for (int i = 2; i <= accounts; ++i) {
        const quint64 spread = quint64(i) * 0x1A2B3C4DULL;
        addAccount.addBindValue(QString("%1").arg(spread % 0xFFFFFFFFFFULL, 10, 16, QChar('0')).toUpper());
        addAccount.addBindValue(QString("10.%1.%2.%3").arg(spread % 251).arg(spread / 251 % 256).arg(i % 254 + 1));
        addAccount.addBindValue(first);
        if (!addAccount.exec())
            qFatal("bench_server: insert failed");
        // The option rows are copied under the new account's id, taken from the insert just run.
        addOptions.addBindValue(addAccount.lastInsertId());
        addOptions.addBindValue(first);
        if (!addOptions.exec())
            qFatal("bench_server: insert failed");
    }
    t.commit();
}

struct PageFigures {
    double list = 0;        // the page's list: the count and the rows in view
    double search = 0;      // a prefix no account has, then one near the end of the list
    double sortIp = 0;      // title click on KovraIP, keeping a row near the end current
    double sortAccount = 0; // second click on KovraAccount: descending, the same
    int rows = 0;
};

// What the accounts page does, on the account database of the folder's console.
PageFigures pageFigures(const QString &folder)
{
    SetKovraHome(folder);
    TdmdMain dm;
    if (!dm.OpenDatabase())
        qFatal("bench_server: the account database did not open");
    const QSqlDatabase db = dm.accountDatabase();
    PageFigures f;
    PagedListModel model;
    // A screenful of rows, as the grid asks for them.
    auto show = [&](int top) {
        // Reads column 1 of up to 40 rows from top, stopping early at the last row, so only what a
        // screen would fetch is loaded.
        for (int r = top; r < qMin(top + 40, model.rowCount()); ++r)
            model.value(r, 1);
    };
    f.list = medianMs([&] {
        model.setList(db, AccountListSpec(AccountSort()));
        show(0);
    });
    f.rows = model.rowCount();
    // The last row's account and key are taken before any timing, in the default sort, and serve
    // as the targets below.
    const QString last = model.value(f.rows - 1, 1).toString();
    const qint64 lastKey = model.value(f.rows - 1, 0).toLongLong();
    f.search = medianMs([&] {
        // Generated numbers hold only hex digits and the template is "0000000001", so no account
        // can start with a prefix containing G; a hit is reported, not treated as fatal.
        if (model.firstRowStartingWith("KovraAccount", "FFFFFFFFFG") != -1)
            std::printf("  (search found a row it should not)\n");
        if (model.firstRowStartingWith("KovraAccount", last.left(6)) < 0)
            std::printf("  (search missed the last account)\n");
    });
    auto sortKeeping = [&](const AccountSort &sort) {
        model.setList(db, AccountListSpec(sort));
        // Shows the screenful starting 20 rows above the kept account so it sits mid-screen; qMax
        // keeps the top at 0 when it is near the start.
        show(qMax(0, model.rowOfKey(lastKey) - 20));
    };
    AccountSort byIp;
    byIp.click("KovraIP", f.rows);
    f.sortIp = medianMs([&] { sortKeeping(byIp); });
    AccountSort byNumber;
    byNumber.click("KovraAccount", f.rows);
    // Both clicks are applied before timing, so every timed run uses the same descending sort.
    byNumber.click("KovraAccount", f.rows);
    f.sortAccount = medianMs([&] { sortKeeping(byNumber); });
    return f;
}

// A module simulator process on its own loopback address; its port as it prints it.
struct SimProcess {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString address;
    int port = 0;
};

void startSimulator(SimProcess &s)
{
    s.process->setProcessChannelMode(QProcess::SeparateChannels);
    // Asks for port 0 so each simulator picks its own free port, which it then reports on standard
    // output.
    s.process->start(QStringLiteral(KOVRA_BUILD_DIR "/tools/kovra-module-sim/kovra-module-sim"),
                     {"--host", s.address, "--port", "0", "--generation", "014"});
    static const QRegularExpression listening("listening on [0-9.]+:(\\d+)");
    QString out;
    // Output is gathered across reads because the line may arrive in pieces. Each wait allows 10
    // s. If the simulator goes silent or exits without the line, the run stops with both of its
    // outputs in the message.
    while (s.process->waitForReadyRead(10000)) {
        out += QString::fromUtf8(s.process->readAllStandardOutput());
        const auto m = listening.match(out);
        if (m.hasMatch()) {
            s.port = m.captured(1).toInt();
            return;
        }
    }
    qFatal("bench_server: the module simulator on %s did not start: %s", qPrintable(s.address),
           qPrintable(out + QString::fromUtf8(s.process->readAllStandardError())));
}

CliRun expectOk(const CliRun &r, const char *what)
{
    // Any nonzero exit stops the benchmark, showing the command's output. On success the run is
    // returned unchanged.
    if (r.rc != 0)
        qFatal("bench_server: %s failed (%d): %s%s", what, r.rc, qPrintable(r.out), qPrintable(r.err));
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument converts to 0 and is rejected below, like a negative one.
    const int accounts = argc > 1 ? QString(argv[1]).toInt() : 100000;
    if (accounts < 1)
        qFatal("usage: bench_server [ACCOUNTS]");
    qunsetenv("KOVRA_TEST_ENGINE");
    ScriptedDialogs dialogs;
    std::printf("build type %s%s; %d accounts\n", KOVRA_BUILD_TYPE,
#if defined(__SANITIZE_ADDRESS__)
                " (with AddressSanitizer: figures are not representative)",
#else
                "",
#endif
                accounts);

    PgServer pg;
    QTemporaryDir fileDir, serverDir;
    const QString fileHome = fileDir.path() + "/files";
    const QString serverHome = serverDir.path() + "/server";
    if (const QString e = CreateInstallation(fileHome); !e.isEmpty())
        qFatal("bench_server: %s", qPrintable(e));

    QElapsedTimer clock;
    clock.start();
    // Fills the file installation only. The server gets its rows from the copy that follows.
    fill(fileHome, accounts);
    std::printf("file installation filled in %lld ms\n", clock.elapsed());

    // ---- db copy onto the server -------------------------------------------
    if (const QString e = pg.createDatabase("kovra_bench"); !e.isEmpty())
        qFatal("bench_server: %s", qPrintable(e));
    const QString url = pg.url("kovra_bench");
    if (const QString e = ServerInit(url); !e.isEmpty())
        qFatal("bench_server: %s", qPrintable(e));
    QList<CopiedTable> counts;
    clock.restart();
    if (const QString e = CopyDatabase(fileHome, url, &counts); !e.isEmpty())
        qFatal("bench_server: db copy: %s", qPrintable(e));
    const qint64 copyMs = clock.elapsed();
    qint64 copied = 0;
    QStringList perTable;
    for (const CopiedTable &c : counts) {
        copied += c.written;
        perTable << QString("%1 %2").arg(c.table).arg(c.written);
    }
    // Dividing by at least 1 ms keeps the rate finite when a small copy finishes within a
    // millisecond.
    std::printf("db copy files -> server: %lld rows in %lld ms, %.0f rows/s (%s)\n", copied, copyMs,
                copied * 1000.0 / qMax<qint64>(copyMs, 1), qPrintable(perTable.join(", ")));

    // The server installation: a folder whose KOVRACONSOLE.INI names the database.
    if (const QString e = CreateInstallation(serverHome, QString(), TestServicePassword()); !e.isEmpty())
        qFatal("bench_server: %s", qPrintable(e));
    {
        // Scoped so the file is saved and closed before pageFigures opens the server folder.
        IniFile ini(serverHome + "/" + ConfigFileName());
        if (!ini.writeString(ConfigSection(), "DATABASEURL", url) || !ini.save())
            qFatal("bench_server: cannot write DATABASEURL");
    }

    // ---- the accounts page on each engine ----------------------------------
    const PageFigures onFile = pageFigures(fileHome);
    // Both runs share the same account rows, since the server was filled by copying the file
    // database.
    const PageFigures onServer = pageFigures(serverHome);
    std::printf("\naccounts page, %d rows on the file, %d on the server; median of %d runs\n", onFile.rows,
                onServer.rows, kRuns);
    std::printf("  %-44s %10s %10s %8s\n", "work", "file ms", "server ms", "ratio");
    const struct {
        const char *work;
        double file, server;
    } rows[] = {
        {"list: count and the first screenful", onFile.list, onServer.list},
        {"search: no match, then one near the end", onFile.search, onServer.search},
        {"sort by KovraIP, keeping the last row", onFile.sortIp, onServer.sortIp},
        {"sort by KovraAccount DESC (same)", onFile.sortAccount, onServer.sortAccount},
    };
    for (const auto &r : rows)
        std::printf("  %-44s %10.1f %10.1f %8.2f\n", r.work, r.file, r.server, r.server / qMax(r.file, 0.001));
    // Clears the home that the last pageFigures call set, so nothing after this uses the server
    // folder through it. The CLI gets its folder from CliRunner instead.
    SetKovraHome(QString());

    // ---- module set-all: four at once against four one after another -------
    const QString admin = "benchadmin", password = "bench-pass-1";
    const CliRunner cli(serverHome);
    expectOk(cli.service({"user", "add", admin, "--type", "2", "--first", "Ben", "--last", "Ch", "--expires",
                          "2099-01-01"},
                         password),
             "user add");
    SimProcess sims[4];
    QStringList numbers;
    for (int i = 0; i < 4; ++i) {
        sims[i].address = QString("127.0.0.%1").arg(i + 2);
        startSimulator(sims[i]);
        // Builds "00000BE000", "00000BE011", "00000BE022" and "00000BE033": one distinct
        // 10-character number per simulator.
        numbers << QString("00000BE0%1%2").arg(i).arg(i);
        expectOk(cli.as(admin, password,
                        {"--no", "account", "add", "--number", numbers[i], "--generation", "014", "--ip",
                         sims[i].address, "--console-port", QString::number(sims[i].port), "--key",
                         QString(32, '0')}),
                 "account add");
    }
    const QProcessEnvironment env = cli.environment(password);
    // Starts a set-all and returns at once with the running process, which the caller owns.
    // Closing stdin makes any read from it see end of input rather than wait.
    auto setAll = [&](int i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(CliRunner::program(), {"--login", admin, "--no", "module", "set-all", numbers[i]});
        p->closeWriteChannel();
        return p;
    };
    int failures = 0;
    // A failed or timed-out run (180 s) is counted and its output printed, but the timing
    // continues.
    auto finish = [&](QProcess &p) {
        if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            ++failures;
            std::printf("  set-all failed: %s%s\n", p.readAllStandardOutput().constData(),
                        p.readAllStandardError().constData());
        }
    };
    QList<double> sequential, parallel;
    // Each round runs the sequential pass, then the parallel pass, so slow spells on the machine
    // fall on both. The median of 3 is the middle round.
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 4; ++i) {
            auto p = setAll(i);
            finish(*p);
        }
        sequential << t.nsecsElapsed() / 1e6;
        t.restart();
        // All four are started before any is waited on. Waiting in order is fine, because the wall
        // time ends only when the slowest one finishes.
        std::unique_ptr<QProcess> running[4];
        for (int i = 0; i < 4; ++i)
            running[i] = setAll(i);
        for (auto &p : running)
            finish(*p);
        parallel << t.nsecsElapsed() / 1e6;
    }
    std::printf("\nkovra-cli module set-all on 4 accounts (4 simulators on 127.0.0.2-5), server installation, "
                "median of 3 rounds\n");
    std::printf("  one after another: %.0f ms wall\n", median(sequential));
    std::printf("  four at once:      %.0f ms wall\n", median(parallel));
    std::printf("  ratio sequential / parallel: %.2f (%d cores)\n", median(sequential) / qMax(median(parallel), 0.001),
                QThread::idealThreadCount());
    if (failures)
        std::printf("  %d runs failed\n", failures);

    // Stops each simulator politely, then forcibly if it is still running after 5 s.
    for (SimProcess &s : sims) {
        s.process->terminate();
        if (!s.process->waitForFinished(5000))
            s.process->kill();
    }
    return 0;
}

// The console's main window over many accounts, on the files and on the
// server: start to main window shown, sorting by a column title, a search
// keystroke and peak memory, at 1,000 / 10,000 / 100,000 accounts.
// Prints figures; asserts nothing.
//
//   bench_console [--files-only | --server-only] [ACCOUNTS...]   e.g. bench_console --files-only 1000
//
// Each (engine, size) is filled here and measured in a child process of its
// own (bench_console --one files|server ACCOUNTS FOLDER), so its start time
// and peak memory owe nothing to the filling or to the other sizes.
#include "DatabaseCopy.h"
#include "IniFile.h"
#include "Installation.h"
#include "InstallationFolder.h"
#include "KovraHome.h"
#include "LoginState.h"
#include "PgServer.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "TMXDBGrid.h"
#include "TdmdMain.h"
#include "TestUsers.h"
#include "TfrmMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>

using namespace kovra;

namespace {

#ifndef KOVRA_BUILD_TYPE
#define KOVRA_BUILD_TYPE "unknown"
#endif

// Account n (1-based, in the order they were made) has the number n * kSpread
// mod kRange, as 10 upper-case hex digits: unique (kSpread and kRange share no
// factor), spread over the range in no sorted order, and never starting with
// "F", so a search for "FFFFFFFFFF" walks every account and finds none.
constexpr qint64 kRange = 0xF000000000LL;
constexpr qint64 kSpread = 637064584627LL;   // about kRange / golden ratio
constexpr qint64 kKeySpread = 778121973317LL;
static_assert(std::gcd(kSpread, kRange) == 1, "account numbers must be unique");
constexpr int kMaxAccounts = 1000000;
static_assert(kMaxAccounts <= std::numeric_limits<qint64>::max() / kKeySpread, "n * spread must fit in 64 bits");

QString accountNumber(qint64 n)
{
    return QString("%1").arg(n * kSpread % kRange, 10, 16, QChar('0')).toUpper();
}

// Module address of account n: 127.x.y.z, in no sorted order either. The
// same arithmetic is written in SQL below for the bulk copy.
QString moduleAddress(qint64 n)
{
    const qint64 v = n * kSpread % kRange;
    return QString("127.%1.%2.%3").arg(v % 251).arg(v / 251 % 256).arg(n % 254 + 1);
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

double maximum(const QList<double> &v) { return v.isEmpty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Peak resident memory of this process in kB.
qint64 peakMemoryKb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// ---- the child: one console, measured ------------------------------------

int measure(const QString &engine, int accounts, const QString &folder)
{
    ScriptedDialogs dialogs;
    SetKovraHome(folder);
    SetTestLogin(ModeAdministrator);

    // Start: data module (configuration, user database), account database as
    // the login gate opens it, main window created and shown with its list.
    QElapsedTimer clock;
    clock.start();
    auto dm = std::make_unique<TdmdMain>();
    if (!dm->OpenDatabase())
        qFatal("bench_console: the account database did not open");
    dm->setNeedsDatabase(false);
    const double openedMs = clock.nsecsElapsed() / 1e6;
    TfrmMain w(*dm);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        qFatal("bench_console: the main window was not exposed");
    QCoreApplication::processEvents();
    const double startMs = clock.nsecsElapsed() / 1e6;
    if (dm->onServer() != (engine == "server"))
        qFatal("bench_console: the console is not on the engine asked for");

    auto *grid = w.findChild<TMXDBGrid *>("dbgKovra");
    auto *edit = w.findChild<QLineEdit *>("edtAccountNumber");
    auto *counter = w.findChild<QLabel *>("lblKovraCurrentEntry");
    if (!grid || !edit || !counter)
        qFatal("bench_console: the accounts page lacks its grid, search box or counter");
    const int listed = grid->rowCount();

    // Search keystrokes in the list as started (made order). The prefix is
    // set first, untimed; the keystroke completes it.
    auto keystroke = [&](const QString &text) {
        edit->setText(text.chopped(1));
        QElapsedTimer t;
        t.start();
        QTest::keyClick(edit, text.back().toLatin1());
        QCoreApplication::processEvents();
        return t.nsecsElapsed() / 1e6;
    };
    const QString top = accountNumber(1).left(2);           // the first row matches
    const QString none = QStringLiteral("FFFFFFFFFF");       // no account: every row walked
    const QString last = accountNumber(accounts);            // the last row made
    QList<double> searchTop, searchNone, searchLast;
    for (int i = 0; i < 20; ++i) {
        searchTop << keystroke(top);
        searchNone << keystroke(none);
        searchLast << keystroke(last);
    }
    const QString selected = grid->currentValue("KovraAccount").toString();
    const QString selectedRow = grid->currentValue("KovraIP").toString() + " " + grid->currentValue("KovraKey").toString();
    const QString counterText = counter->text();
    const QList<double> searches = searchTop + searchNone + searchLast;

    // Title clicks: each field ascending, then the account number again (DESC).
    QList<double> sorts;
    const QStringList clicks{"KovraIP", "KovraKey", "KovraAccount", "KovraAccount"};
    for (int round = 0; round < 3; ++round) {
        for (const QString &field : clicks) {
            QElapsedTimer t;
            t.start();
            Q_EMIT grid->titleClicked(field);
            QCoreApplication::processEvents();
            sorts << t.nsecsElapsed() / 1e6;
        }
    }
    const QString firstAfterSort = grid->value(0, "KovraAccount").toString();

    // One line for the parent, tab-separated.
    std::printf("RESULT\t%.1f\t%.1f\t%d\t%.2f\t%.2f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%lld\t%s\t%s\t%s\t%s\t%s\n", startMs,
                openedMs, listed, median(sorts), maximum(sorts), median(searches), maximum(searches),
                median(searchNone), median(searchLast), median(searchTop), peakMemoryKb(), qPrintable(counterText),
                qPrintable(selected), qPrintable(last), qPrintable(firstAfterSort), qPrintable(selectedRow));
    std::fflush(stdout);
    return 0;
}

// ---- the parent: filling -------------------------------------------------

// The engine's own pieces of the bulk copy: a number series 2..N (bound
// value) and hex digits of a number.
struct Dialect {
    QString series;
    QString hexOpen, hexClose;   // around an integer expression
    QString hex10(const QString &integer) const { return hexOpen + integer + hexClose; }
};

Dialect dialectFor(bool server)
{
    if (server)
        return {"WITH s(n) AS (SELECT generate_series(2::bigint, ?::bigint))", "lpad(upper(to_hex(", ")), 10, '0')"};
    return {"WITH RECURSIVE s(n) AS (SELECT 2 UNION ALL SELECT n + 1 FROM s WHERE n < ?)", "printf('%010X', ", ")"};
}

// One account through the data store, the rest copied from it set-based (one
// statement for the accounts, one for their option rows) in one transaction.
// Returns the number of option rows made.
qint64 fill(const QString &folder, int accounts)
{
    SetKovraHome(folder);
    TdmdMain dm;
    if (!dm.OpenDatabase())
        qFatal("bench_console: the account database did not open for filling");
    AccountValues values = DefaultAccountValues(accountNumber(1), "014");
    values.moduleAddress = moduleAddress(1);
    const int first = dm.AddDefaultOptions(values);
    if (accounts > 1) {
        const Dialect d = dialectFor(dm.onServer());
        const QString v = QString("(n * %1 % %2)").arg(kSpread).arg(kRange);
        const QString key = QString("(n * %1 % %2)").arg(kKeySpread).arg(kRange);
        const QString ip = QString("'127.' || CAST(%1 % 251 AS TEXT) || '.' || CAST(%1 / 251 % 256 AS TEXT) || '.' "
                                   "|| CAST(n % 254 + 1 AS TEXT)")
                               .arg(v);
        QSqlDatabase db = dm.accountDatabase();
        Transaction t(db);
        RunSql(db,
               d.series +
                   " INSERT INTO tblKovra (KovraAccount, KovraIP, KovraKey, KovraMAC, Receiver1, Receiver2, Receiver3, "
                   "Receiver1Gateway, Receiver2Gateway, Receiver3Gateway, Receiver1Port, Receiver2Port, "
                   "Receiver3Port) SELECT " +
                   d.hex10(v) + ", " + ip + ", " + d.hex10(key) +
                   " || substr(f.KovraKey, 11), f.KovraMAC, f.Receiver1, f.Receiver2, f.Receiver3, "
                   "f.Receiver1Gateway, f.Receiver2Gateway, f.Receiver3Gateway, f.Receiver1Port, f.Receiver2Port, "
                   "f.Receiver3Port FROM s CROSS JOIN tblKovra f WHERE f.Kovra_ID = ?",
               {accounts, first});
        // Account after account (the file engine keeps the join order as written).
        RunSql(db,
               "INSERT INTO tblKovraOptions (Kovra_ID, OptionNumber, KovraOptionOldValue, KovraOptionValue, "
               "KovraOptionTempValue) SELECT k.Kovra_ID, o.OptionNumber, o.KovraOptionOldValue, o.KovraOptionValue, "
               "o.KovraOptionTempValue FROM tblKovra k CROSS JOIN tblKovraOptions o "
               "WHERE k.Kovra_ID <> ? AND o.Kovra_ID = ?",
               {first, first});
        t.commit();
    }
    QSqlQuery q = RunSql(dm.accountDatabase(),
                         "SELECT (SELECT count(*) FROM tblKovra), (SELECT count(*) FROM tblKovraOptions)");
    const int made = q.next() ? q.value(0).toInt() : -1;
    if (made != accounts)
        qFatal("bench_console: %d accounts made instead of %d", made, accounts);
    const qint64 options = q.value(1).toLongLong();
    q = QSqlQuery();
    SetKovraHome(QString());
    return options;
}

struct Result {
    QString engine;
    int accounts = 0;
    double fillMs = 0;
    QStringList fields;   // as the child printed them
    QString failure;
};

Result runChild(const QString &engine, int accounts, const QString &folder)
{
    Result r;
    r.engine = engine;
    r.accounts = accounts;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {"--one", engine, QString::number(accounts), folder});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        r.failure = QString("child failed (exit %1)").arg(p.exitCode());
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith("RESULT\t"))
            r.fields = line.split('\t').mid(1);
    if (r.failure.isEmpty() && r.fields.size() != 16)
        r.failure = "no result line";
    return r;
}

void printTable(const QList<Result> &results)
{
    std::printf("\n%-7s %8s %8s | %9s %8s | %9s %9s | %9s %9s | %8s | %s\n", "engine", "accounts", "fill s",
                "start ms", "(db ms)", "sort med", "sort max", "key med", "key max", "VmHWM MB",
                "counter / selected after the search");
    std::printf("%-7s %8s %8s | %9s %8s | %9s %9s | %9s %9s | %8s |\n", "target", "", "", "<= 150", "", "<= 100", "",
                "<= 5", "<= 5", "<= 100");
    for (const Result &r : results) {
        if (!r.failure.isEmpty()) {
            std::printf("%-7s %8d %8.1f | %s\n", qPrintable(r.engine), r.accounts, r.fillMs / 1000,
                        qPrintable(r.failure));
            continue;
        }
        const QStringList &f = r.fields;
        const QString selected = f[12] == f[13] ? f[12] : f[12] + " (expected " + f[13] + ")";
        std::printf("%-7s %8d %8.1f | %9s %8s | %9s %9s | %9s %9s | %8.1f | %s / %s\n", qPrintable(r.engine),
                    r.accounts, r.fillMs / 1000, qPrintable(f[0]), qPrintable(f[1]), qPrintable(f[3]),
                    qPrintable(f[4]), qPrintable(f[5]), qPrintable(f[6]), f[10].toLongLong() / 1024.0,
                    qPrintable(f[11]), qPrintable(selected));
    }
    std::printf("\nsearch keystroke medians by case (ms), rows listed at start, first row after the last sort "
                "(KovraAccount DESC), address and key of the account found\n");
    std::printf("%-7s %8s | %9s %9s %9s | %8s | %-10s | %s\n", "engine", "accounts", "no match", "last row", "top row",
                "listed", "first row", "found");
    for (const Result &r : results)
        if (r.failure.isEmpty())
            std::printf("%-7s %8d | %9s %9s %9s | %8s | %-10s | %s\n", qPrintable(r.engine), r.accounts,
                        qPrintable(r.fields[7]), qPrintable(r.fields[8]), qPrintable(r.fields[9]),
                        qPrintable(r.fields[2]), qPrintable(r.fields[14]), qPrintable(r.fields[15]));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--one") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return measure(QString(argv[2]), QString(argv[3]).toInt(), QString(argv[4]));
    }

    QCoreApplication app(argc, argv);
    bool files = true, server = true;
    QList<int> sizes;
    for (const QString &a : app.arguments().mid(1)) {
        if (a == "--files-only")
            server = false;
        else if (a == "--server-only")
            files = false;
        else if (a.toInt() >= 1 && a.toInt() <= kMaxAccounts)
            sizes << a.toInt();
        else
            qFatal("usage: bench_console [--files-only | --server-only] [ACCOUNTS...] (1..%d accounts)", kMaxAccounts);
    }
    if (sizes.isEmpty())
        sizes = {1000, 10000, 100000};
    qunsetenv("KOVRA_TEST_ENGINE");
    ScriptedDialogs dialogs;
    std::printf("build type %s%s\n", KOVRA_BUILD_TYPE,
#if defined(__SANITIZE_ADDRESS__)
                " (with AddressSanitizer: figures are not representative)"
#else
                ""
#endif
    );

    std::unique_ptr<PgServer> pg;
    if (server)
        pg = std::make_unique<PgServer>();
    QList<Result> results;
    for (const int accounts : sizes) {
        for (const QString &engine : QStringList{"files", "server"}) {
            if ((engine == "files" && !files) || (engine == "server" && !server))
                continue;
            QTemporaryDir dir;
            const QString folder = dir.path() + "/home";
            if (const QString e = CreateInstallation(folder, QString(), TestServicePassword()); !e.isEmpty())
                qFatal("bench_console: %s", qPrintable(e));
            const QString database = QString("kovra_bench_%1").arg(accounts);
            if (engine == "server") {
                QString e = pg->createDatabase(database);
                if (e.isEmpty())
                    e = ServerInit(pg->url(database));
                IniFile ini(folder + "/" + ConfigFileName());
                if (e.isEmpty() && (!ini.writeString(ConfigSection(), "DATABASEURL", pg->url(database)) || !ini.save()))
                    e = "cannot write DATABASEURL";
                if (!e.isEmpty())
                    qFatal("bench_console: %s", qPrintable(e));
            }
            QElapsedTimer clock;
            clock.start();
            const qint64 options = fill(folder, accounts);
            const double fillMs = clock.nsecsElapsed() / 1e6;
            // A server that has run a while has its statistics; autovacuum would get there.
            if (engine == "server")
                if (const QString e = pg->execute({"VACUUM ANALYZE"}, database); !e.isEmpty())
                    qFatal("bench_console: %s", qPrintable(e));
            std::printf("%s, %d accounts (%lld option rows): filled in %.1f s; measuring\n", qPrintable(engine),
                        accounts, options, fillMs / 1000);
            std::fflush(stdout);
            Result r = runChild(engine, accounts, folder);
            r.fillMs = fillMs;
            results << r;
            if (engine == "server")
                pg->execute({"DROP DATABASE " + database});
        }
    }
    printTable(results);
    return 0;
}

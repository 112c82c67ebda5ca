// Creates 1,000 accounts with default options in a temporary installation
// folder, then exports and re-imports each one (over the existing account, the
// question answered Yes). Prints accounts created per second and the mean time
// of one export plus import.
#include "ExchangeFiles.h"
#include "InstallationFolder.h"
#include "MessageDialogs.h"
#include "TdmdMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

using namespace kovra;

namespace {

// Installs itself as the front end for as long as it lives; every message gets false back and
// every file or folder dialog an empty string, while one-button messages not in info style are
// counted in errors with the last text kept.
class AgreeingDialogs : public FrontEnd {
public:
    // Keeps what SetFrontEnd returns and hands it back in the destructor, so the earlier front end
    // is in place again when main returns.
    AgreeingDialogs() : m_previous(SetFrontEnd(this)) {}
    ~AgreeingDialogs() override { SetFrontEnd(m_previous); }
    bool showMessage(const QString &, const QString &text, MessageKind kind, bool infoStyle, int lifetimeMs) override
    {
        // The comma operator does both steps under the one condition.
        if (!infoStyle && kind == MessageKind::OneButton)
            ++errors, lastError = text;
        // A message with a lifetime is reported closed at once through TimedMessageClosed.
        if (lifetimeMs > 0)
            TimedMessageClosed(text);
        return false;
    }
    QString openFileName(const FileDialogRequest &) override { return {}; }
    QString saveFileName(const FileDialogRequest &) override { return {}; }
    QString selectFolder(const QString &, const QString &) override { return {}; }
    ProgressSink &progress() override { return m_progress; }
    int errors = 0;
    QString lastError;

private:
    // Progress that shows nothing and never reports a cancel.
    class Quiet : public ProgressSink {
    public:
        void begin(const QString &, bool) override {}
        void setText(const QString &) override {}
        void setPercent(int) override {}
        bool cancelled() override { return false; }
        void end() override {}
    } m_progress;
    FrontEnd *m_previous;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The first argument sets the number of accounts, e.g. "bench_accounts 50" makes 50; without
    // one it makes 1,000.
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    AgreeingDialogs dialogs;
    InstallationFolder home;
    TdmdMain &dm = home.db();
    // Profiling aid: KOVRA_BENCH_PRAGMAS="journal_mode=WAL;synchronous=NORMAL" tries
    // other engine settings on the account database without rebuilding the library.
    for (const QString &p : qEnvironmentVariable("KOVRA_BENCH_PRAGMAS").split(';', Qt::SkipEmptyParts)) {
        QSqlQuery q(dm.accountDatabase());
        const bool ok = q.exec(QStringLiteral("PRAGMA ") + p);
        const bool row = ok && q.next();
        std::printf("PRAGMA %s: %s\n", qPrintable(p),
                    !ok ? qPrintable(q.lastError().text()) : row ? qPrintable(q.value(0).toString()) : "done");
    }

    QList<int> ids;
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= count; ++i) {
        // Account number i as 10 upper-case hex digits, e.g. i = 26 gives "000000001A".
        const QString number = QStringLiteral("%1").arg(i, 10, 16, QLatin1Char('0')).toUpper();
        ids << dm.AddDefaultOptions(DefaultAccountValues(number, QStringLiteral("014")));
    }
    const double createSeconds = t.nsecsElapsed() / 1e9;
    std::printf("created %d accounts (85 options each) in %.3f s: %.0f accounts/s\n", count, createSeconds,
                count / createSeconds);

    const QString file = home.file(QStringLiteral("Export/bench.kva"));
    qint64 exportNs = 0, importNs = 0;
    int failures = 0;
    // Export and import are timed apart for each account; a failed export skips the import but
    // still counts as a failure.
    for (int id : ids) {
        t.restart();
        const bool exported = ExportAccount(dm, file, id);
        exportNs += t.nsecsElapsed();
        t.restart();
        const bool imported = exported && ImportAccount(dm, file);
        importNs += t.nsecsElapsed();
        if (!imported)
            ++failures;
    }
    // A double, so the sums divide into fractional means.
    const double n = ids.size();
    std::printf("export: mean %.3f ms; import over the existing account: mean %.3f ms; "
                "export + import: mean %.3f ms (%d failures)\n",
                exportNs / n / 1e6, importNs / n / 1e6, (exportNs + importNs) / n / 1e6, failures);
    if (failures)
        std::printf("last error: %s\n", qPrintable(dialogs.lastError));
    // The option rows over all accounts, printed next to the account count after the re-imports.
    QSqlQuery q = RunSql(dm.accountDatabase(), QStringLiteral("SELECT count(*) FROM tblKovraOptions"));
    q.next();
    std::printf("accounts %d, option rows %d\n", dm.AccountCount(), q.value(0).toInt());
    // Exit code 1 when any account failed to export or import.
    return failures ? 1 : 0;
}

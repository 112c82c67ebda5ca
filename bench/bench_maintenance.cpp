// Figures for the maintenance commands: exporting a full log sheet (65,535
// entries) and backing up an account database of about 100 MB, against
// `zip -9` of the same file when zip is installed.
#include "DatabaseArchive.h"
#include "DatabaseCompaction.h"
#include "DatabaseMaintenance.h"
#include "Installation.h"
#include "TDataSetToExcel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

using namespace kovra;

namespace {

// Each report ends with an explicit flush so its line appears before the next, slower step starts.
QTextStream out(stdout);

// Runs one statement on q; on failure prints the engine's error text and returns false.
bool exec(QSqlQuery &q, const QString &sql)
{
    if (q.exec(sql))
        return true;
    out << "SQL failed: " << q.lastError().text() << "\n" << Qt::flush;
    return false;
}

// Bytes to mebibytes, e.g. 104,857,600 gives 100.0.
double mb(qint64 bytes) { return bytes / (1024.0 * 1024.0); }

// Processor time (user + system) of this process or of its finished children, in ms.
qint64 cpuMs(int who)
{
    // who is RUSAGE_SELF or RUSAGE_CHILDREN; the result is user plus system seconds times 1000
    // plus their microseconds over 1000, e.g. 1 s 500,000 µs user and 0 s 250,000 µs system give
    // 1750.
    rusage u{};
    getrusage(who, &u);
    return qint64(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

// Returns 1 when the user database cannot be made or filled, else 0; a failed export only marks
// its line "(FAILED)".
int benchExport(const QString &dir)
{
    const QString path = dir + "/udb.kdb";
    if (!CreateUserDatabaseFile(path).isEmpty())
        return 1;
    {
        // A named connection inside its own block, so db and q are gone before
        // removeDatabase("log") runs after the block.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "log");
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        const QString start = QDateTime(QDate(2026, 1, 1), QTime(8, 0)).toString(Qt::ISODate);
        // A recursive series 1..65535 makes one log row per number, one second apart from the
        // start time, e.g. i = 1 is 08:00:01.
        if (!exec(q, QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 65535) "
                             "INSERT INTO tblLog (EventTime, User, Event, EventDescription) "
                             "SELECT strftime('%Y-%m-%dT%H:%M:%S', '%1', '+' || i || ' seconds'), 'admin', "
                             "'Kovra Account Edit', 'Kovra Account ' || printf('%010X', i) || ' edited' FROM n")
                          .arg(start)))
            return 1;
        // Five exports over the same log; the medians are set beside the target.
        constexpr int runs = 5;
        QList<qint64> wall, cpu;
        bool ok = true;
        qint64 bytes = 0;
        int rows = 0;
        // Each run builds a fresh data set and writer, so set-up is in every time; WriteFile is
        // called before && so it runs every round, and ok stays false once any run fails.
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            const std::clock_t cpuStart = std::clock();
            SqlTableDataSet table(db, "tblLog", "Event_ID", LogFields());
            TDataSetToExcel x(table, dir + "/log.xls");
            ok = x.WriteFile() && ok;
            wall << t.elapsed();
            // std::clock ticks turned into milliseconds of processor time.
            cpu << qint64(double(std::clock() - cpuStart) * 1000 / CLOCKS_PER_SEC);
            // Size and row count come from the last run.
            bytes = QFileInfo(x.fileName()).size();
            rows = x.rowsWritten();
        }
        // Sorted, so index runs / 2 (2 of 5) is the median and first() the best.
        std::sort(wall.begin(), wall.end());
        std::sort(cpu.begin(), cpu.end());
        // On a shared machine the processor time says more than the wall clock.
        out << "export: " << rows << " log entries to " << bytes << " bytes, median of " << runs << ": "
            << wall[runs / 2] << " ms (best " << wall.first() << " ms; processor time " << cpu[runs / 2]
            << " ms); target <= 100 ms" << (ok ? "" : " (FAILED)") << "\n"
            << Qt::flush;
        db.close();
    }
    QSqlDatabase::removeDatabase("log");
    return 0;
}

// Accounts with every option row, as the console stores them, until the file
// reaches the size.
bool fillAccountDatabase(const QString &path, qint64 bytes)
{
    // Adds accounts in transactions of 500 and checks the file size only between them, so the file
    // can end up to one batch past the target.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "acc");
    db.setDatabaseName(path);
    if (!db.open())
        return false;
    QSqlQuery q(db);
    int accounts = 0;
    bool ok = true;
    while (ok && QFileInfo(path).size() < bytes) {
        ok = exec(q, "BEGIN");
        for (int i = 0; ok && i < 500; ++i, ++accounts) {
            // Account accounts + 1 in hex, e.g. accounts = 0 gives "0000000001".
            const QString number = QString("%1").arg(accounts + 1, 10, 16, QChar('0')).toUpper();
            ok = exec(q, QString("INSERT INTO tblKovra (KovraAccount, KovraIP, KovraKey, KovraMAC, Receiver1) VALUES "
                                 "('%1', '10.%2.%3.%4', '%5', '02C0DE000000', '192.168.1.10')")
                             .arg(number)
                             .arg((accounts >> 16) & 255)
                             .arg((accounts >> 8) & 255)
                             .arg(accounts & 255)
                             .arg(QString(number + number + number + "00").left(32)));
            // 385 option rows for the account just inserted, tied to it by last_insert_rowid();
            // accounts % 97 varies the current values from account to account.
            ok = ok && exec(q, QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 385) "
                                       "INSERT INTO tblKovraOptions (Kovra_ID, OptionNumber, KovraOptionOldValue, "
                                       "KovraOptionValue, KovraOptionTempValue) SELECT last_insert_rowid(), "
                                       "printf('%03X', i), printf('%04d', i * 7 % 10000), "
                                       "printf('%04d', (i * 7 + %1) % 10000), '' FROM n")
                                   .arg(accounts % 97));
        }
        ok = ok && exec(q, "COMMIT");
    }
    out << "account database: " << accounts << " accounts, " << QString::number(mb(QFileInfo(path).size()), 'f', 1)
        << " MB\n"
        << Qt::flush;
    db.close();
    // The handle is dropped before removeDatabase so the connection is no longer in use there.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("acc");
    return ok;
}

int benchBackup(const QString &dir)
{
    const QString path = dir + "/acc.kdb";
    // Target size 100 MiB.
    if (!CreateAccountDatabaseFile(path).isEmpty() || !fillAccountDatabase(path, 100LL * 1024 * 1024))
        return 1;
    const qint64 size = QFileInfo(path).size();

    QElapsedTimer t;
    t.start();
    // The flag is cleared first; the backup counts as failed when CreateBackupArchive returns
    // false or the flag is set afterwards.
    ClearArchiveErrorFlag();
    const bool ok = CreateBackupArchive(dir + "/backup.zip", path) && !ArchiveErrorFlag();
    const qint64 ours = t.elapsed();
    const qint64 ourSize = QFileInfo(dir + "/backup.zip").size();
    out << "backup: " << QString::number(mb(size), 'f', 1) << " MB to " << QString::number(mb(ourSize), 'f', 2)
        << " MB in " << ours << " ms" << (ok ? "" : " (FAILED)") << "\n"
        << Qt::flush;

    t.restart();
    // Compaction rewrites the file at path, so the second backup and zip below both read the
    // compacted file.
    const bool compacted = CompactDatabaseFile(path);
    out << "compact and repair of the same file: " << t.elapsed() << " ms" << (compacted ? "" : " (FAILED)")
        << "\n"
        << Qt::flush;

    const QString zip = QStandardPaths::findExecutable("zip");
    if (zip.isEmpty()) {
        out << "zip -9: not installed, no comparison\n";
        return ok ? 0 : 1;
    }
    // The same (compacted) file for both, as the backup archives it after compaction.
    QFile::remove(dir + "/backup.zip");
    t.restart();
    // The backup runs in this process, so its processor time is the RUSAGE_SELF difference; zip is
    // a finished child, measured with RUSAGE_CHILDREN.
    qint64 cpu = cpuMs(RUSAGE_SELF);
    CreateBackupArchive(dir + "/backup.zip", path);
    const qint64 oursAgain = t.elapsed();
    const qint64 oursCpu = cpuMs(RUSAGE_SELF) - cpu;
    const qint64 oursAgainSize = QFileInfo(dir + "/backup.zip").size();
    t.restart();
    cpu = cpuMs(RUSAGE_CHILDREN);
    // -9 is strongest compression, -q quiet, -j stores the file without its folder.
    const int rc = QProcess::execute(zip, {"-9", "-q", "-j", dir + "/zip9.zip", path});
    const qint64 theirs = t.elapsed();
    const qint64 theirCpu = cpuMs(RUSAGE_CHILDREN) - cpu;
    const qint64 theirSize = QFileInfo(dir + "/zip9.zip").size();
    out << "after compaction: backup " << oursAgain << " ms (processor " << oursCpu << " ms), " << oursAgainSize
        << " bytes; zip -9 " << theirs << " ms (processor " << theirCpu << " ms), " << theirSize << " bytes"
        << (rc == 0 ? "" : " (zip FAILED)") << "\n";
    // Ratios are printed only when every divisor is above zero.
    if (theirs > 0 && theirSize > 0 && theirCpu > 0)
        out << "ratio backup / zip -9: wall time " << QString::number(double(oursAgain) / theirs, 'f', 2)
            << ", processor time " << QString::number(double(oursCpu) / theirCpu, 'f', 2) << ", size "
            << QString::number(double(oursAgainSize) / theirSize, 'f', 3) << "\n";
    out << Qt::flush;
    // The exit code follows only the first backup.
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // "export" or "backup" runs one of the two; no argument runs both.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    int rc = 0;
    // rc ORs the results, so 1 if either benchmark failed.
    if (only.isEmpty() || only == "export")
        rc |= benchExport(dir.path());
    if (only.isEmpty() || only == "backup")
        rc |= benchBackup(dir.path());
    return rc;
}

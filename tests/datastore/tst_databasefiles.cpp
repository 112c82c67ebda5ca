// The file operations under backup, restore and compaction: the temporary
// name of a compaction and an extraction that replaces files only when every
// entry is in place.
#include "ArchiveWriter.h"
#include "DatabaseArchive.h"
#include "DatabaseCompaction.h"
#include "FileSizeLimit.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace kovra;

namespace {

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A small SQLite file with some rows, as a database to compact or back up.
bool makeDatabase(const QString &path)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "files-db");
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec("CREATE TABLE t (x TEXT)");
            for (int i = 0; ok && i < 200; ++i)
                ok = q.exec(QString("INSERT INTO t VALUES ('row %1 %2')").arg(i).arg(QString(40, 'x')));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase("files-db");
    return ok;
}

} // namespace

class TestDatabaseFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tempNameKeepsFolderAndExtension_data();
    void tempNameKeepsFolderAndExtension();
    void restoreDropsStaleLogOfReplacedFile();
    void restoreOfManyEntriesKeepsOneFileOpen();
    void failedBackupKeepsOlderArchive_data();
    void failedBackupKeepsOlderArchive();
    void modesOfWrittenFiles();
    void restoreOntoFullDiskKeepsFiles();
    void restoreReadsOnlyRegularArchives_data();
    void restoreReadsOnlyRegularArchives();
};

void TestDatabaseFiles::tempNameKeepsFolderAndExtension_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("temp");
    QTest::newRow("account database") << "/h/DB/acc.kdb" << "/h/DB/acc_TEMP.kdb";
    QTest::newRow("user database") << "/h/udb.kdb" << "/h/udb_TEMP.kdb";
    QTest::newRow("dotted folder") << "/h/v1.2/a.kdb" << "/h/v1.2/a_TEMP.kdb";
    QTest::newRow("short name stays in its folder") << "/h/bdb" << "/h/_TEMPbdb";
}

void TestDatabaseFiles::tempNameKeepsFolderAndExtension()
{
    QFETCH(QString, file);
    QFETCH(QString, temp);
    QCOMPARE(CompactTempName(file), temp);
}

void TestDatabaseFiles::restoreDropsStaleLogOfReplacedFile()
{
    // A crash can leave a write-ahead log beside the file a restore replaces;
    // replayed into the restored file it would corrupt it.
    QTemporaryDir dir;
    const QString archive = dir.filePath("a.zip");
    QVERIFY(WriteArchive(archive, {{"a.kdb", "restored"}}));
    QVERIFY(QDir().mkdir(dir.filePath("target")));
    for (const char *name : {"a.kdb", "a.kdb-wal", "a.kdb-shm", "other.kdb-wal"}) {
        QFile f(dir.filePath(QString("target/") + name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    QCOMPARE(ExtractArchive(archive, dir.filePath("target")), ExtractResult::Ok);
    QCOMPARE(filesIn(dir.filePath("target")), QStringList({"a.kdb", "other.kdb-wal"}));
    QFile f(dir.filePath("target/a.kdb"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("restored"));
}

void TestDatabaseFiles::restoreOfManyEntriesKeepsOneFileOpen()
{
    // Far more entries than the process may have files open.
    QTemporaryDir dir;
    QList<ArchiveEntry> list{{"a.kdb", "database"}};
    for (int i = 1; i < 1500; ++i)
        list.append({"f" + QByteArray::number(i) + ".txt", QByteArray::number(i)});
    const QString archive = dir.filePath("many.zip");
    QVERIFY(WriteArchive(archive, list));
    QVERIFY(QDir().mkdir(dir.filePath("target")));

    rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 256;
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
    QString error;
    const ExtractResult result = ExtractArchive(archive, dir.filePath("target"), &error);
    setrlimit(RLIMIT_NOFILE, &saved);
    QVERIFY2(result == ExtractResult::Ok, qPrintable(error));
    QCOMPARE(filesIn(dir.filePath("target")).size(), 1500);
    QCOMPARE(fileBytes(dir.filePath("target/f1499.txt")), QByteArray("1499"));
}

void TestDatabaseFiles::failedBackupKeepsOlderArchive_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("database file missing") << "missing";
    QTest::newRow("disk full while writing") << "full";
}

// An older archive of the chosen name is replaced only by a complete new one.
void TestDatabaseFiles::failedBackupKeepsOlderArchive()
{
    QFETCH(QString, fault);
    QTemporaryDir dir;
    const QString database = dir.filePath("acc.kdb");
    QVERIFY(makeDatabase(database));
    const QString archive = dir.filePath("backup.zip");
    const QByteArray older = "the backup of last week";
    writeBytes(archive, older);
    const QStringList before = filesIn(dir.path());
    bool made = true;
    if (fault == "missing") {
        made = CreateBackupArchive(archive, dir.filePath("gone.kdb"));
    } else {
        FileSizeLimit full(64);
        made = CreateBackupArchive(archive, database);
    }
    QVERIFY(!made);
    QCOMPARE(fileBytes(archive), older);
    QCOMPARE(filesIn(dir.path()), before);   // no temporary file left
}

// What holds accounts and keys is created for its owner only; a file that is
// replaced keeps the mode its owner gave it.
void TestDatabaseFiles::modesOfWrittenFiles()
{
    QTemporaryDir dir;
    const QString database = dir.filePath("acc.kdb");
    QVERIFY(makeDatabase(database));

    // A new backup archive, and one written over an older archive.
    QVERIFY(CreateBackupArchive(dir.filePath("new.zip"), database));
    QCOMPARE(modeOf(dir.filePath("new.zip")), 0600);
    writeBytes(dir.filePath("old.zip"), "older");
    QVERIFY(::chmod(QFile::encodeName(dir.filePath("old.zip")).constData(), 0640) == 0);
    QVERIFY(CreateBackupArchive(dir.filePath("old.zip"), database));
    QCOMPARE(modeOf(dir.filePath("old.zip")), 0640);

    // The compacted file takes the place, and the mode, of the original.
    for (int mode : {0600, 0640}) {
        QVERIFY(::chmod(QFile::encodeName(database).constData(), mode_t(mode)) == 0);
        QString error;
        QVERIFY2(CompactDatabaseFile(database, &error), qPrintable(error));
        QCOMPARE(modeOf(database), mode);
    }

    // A restored file that is new, and one that replaces a file.
    const QString archive = dir.filePath("restore.zip");
    QVERIFY(WriteArchive(archive, {{"fresh.kdb", "restored"}, {"kept.kdb", "restored"}}));
    QVERIFY(QDir().mkdir(dir.filePath("target")));
    writeBytes(dir.filePath("target/kept.kdb"), "old");
    QVERIFY(::chmod(QFile::encodeName(dir.filePath("target/kept.kdb")).constData(), 0640) == 0);
    QCOMPARE(ExtractArchive(archive, dir.filePath("target")), ExtractResult::Ok);
    QCOMPARE(modeOf(dir.filePath("target/fresh.kdb")), 0600);
    QCOMPARE(modeOf(dir.filePath("target/kept.kdb")), 0640);
    QCOMPARE(fileBytes(dir.filePath("target/kept.kdb")), QByteArray("restored"));
}

// A disk that fills while an entry is written fails the restore; the file it
// would have replaced stays as it was.
void TestDatabaseFiles::restoreOntoFullDiskKeepsFiles()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("backup.zip");
    QVERIFY(WriteArchive(archive, {{"a.kdb", QByteArray(4000, 'r')}}));
    QVERIFY(QDir().mkdir(dir.filePath("target")));
    writeBytes(dir.filePath("target/a.kdb"), "the database in use until now");
    ExtractResult result = ExtractResult::Ok;
    {
        FileSizeLimit full(1000);
        result = ExtractArchive(archive, dir.filePath("target"));
    }
    QCOMPARE(result, ExtractResult::Failed);
    QCOMPARE(fileBytes(dir.filePath("target/a.kdb")), QByteArray("the database in use until now"));
    QCOMPARE(filesIn(dir.filePath("target")), QStringList{"a.kdb"});
}

void TestDatabaseFiles::restoreReadsOnlyRegularArchives_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");   // %1: the archive's name
    QTest::newRow("pipe") << "fifo"
                          << "%1 is not a regular file (a device, pipe or socket); only ordinary files can be read.";
    QTest::newRow("/dev/zero") << "/dev/zero"
                               << "%1 is not a regular file (a device, pipe or socket); only ordinary files can be read.";
    QTest::newRow("folder") << "folder" << "%1 is a folder, not a file.";
}

// Listing and extracting refuse at once what is not an ordinary file.
void TestDatabaseFiles::restoreReadsOnlyRegularArchives()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString archive = dir.filePath("backup.zip");
    if (kind == "fifo")
        QVERIFY(::mkfifo(QFile::encodeName(archive).constData(), 0600) == 0);
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(archive));
    else
        QVERIFY(QFile::link(kind, archive));
    QVERIFY(QDir().mkdir(dir.filePath("target")));
    QElapsedTimer clock;
    clock.start();
    const ArchiveListing listing = ReadArchiveEntries(archive);
    QString error;
    QCOMPARE(ExtractArchive(archive, dir.filePath("target"), &error), ExtractResult::Failed);
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(listing.entries.isEmpty());
    QCOMPARE(listing.error, message.arg(archive));
    QCOMPARE(error, message.arg(archive));
    QVERIFY(filesIn(dir.filePath("target")).isEmpty());
}

QTEST_GUILESS_MAIN(TestDatabaseFiles)
#include "tst_databasefiles.moc"

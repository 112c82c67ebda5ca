// The file operations under backup, restore and compaction: the temporary
// name of a compaction and an extraction that replaces files only when every
// entry is in place.
#include "ArchiveWriter.h"
#include "DatabaseArchive.h"
#include "DatabaseCompaction.h"

#include <QtTest>

#include <sys/resource.h>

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

} // namespace

class TestDatabaseFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tempNameKeepsFolderAndExtension_data();
    void tempNameKeepsFolderAndExtension();
    void restoreDropsStaleLogOfReplacedFile();
    void restoreOfManyEntriesKeepsOneFileOpen();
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

QTEST_GUILESS_MAIN(TestDatabaseFiles)
#include "tst_databasefiles.moc"

// Files the user names: what is refused before it is read (devices, pipes,
// folders, oversized files), and the writers that must never lose the old file
// when the new one cannot be written, nor show a new file to other users.
#include "ExchangeFiles.h"
#include "FileSizeLimit.h"
#include "InstallationFolder.h"
#include "LineFile.h"
#include "ScriptedDialogs.h"
#include "UserFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace kovra;

namespace {

// Builds each kind of entry with makeThing at a temporary path and checks how the user-file
// routines treat it. The reading test first asks CheckReadableFile for a verdict, then times
// ReadBoundedFile on the same path. It requires the same message from both, and bytes only when no
// fault was found. The exchange test points the account, template and receiver-table loaders at
// refused entries inside an InstallationFolder and expects exactly one dialog and no new rows. The
// writer tests make each save fail under a FileSizeLimit, repeat it with room, and then read back
// contents and permission bits.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    // An unreadable file yields a marker text instead of empty bytes, so it never compares equal
    // to an expected empty content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A failing check here returns from this helper only; QtTest still marks the calling test as
    // failed.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

int modeOf(const QString &path)
{
    struct stat st;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits, so a regular file with st_mode 0100600 gives 0600. stat follows links, and
    // -1 means the path could not be examined.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Puts the named kind of thing at `path`; false when this system cannot.
bool makeThing(const QString &kind, const QString &path, qint64 bound)
{
    const QByteArray p = QFile::encodeName(path);
    if (kind == "missing")
        return true;
    if (kind == "folder")
        return QDir().mkpath(path);
    // Opening a pipe for reading waits for a writer, and the two-second clocks in the tests would
    // catch that.
    if (kind == "fifo")
        return ::mkfifo(p.constData(), 0600) == 0;
    // The link points at an absolute path expected not to exist, so the link is there but resolves
    // to nothing.
    if (kind == "dangling link")
        return ::symlink("/nonexistent/kovra-target", p.constData()) == 0;
    if (kind.startsWith("link to ")) {
        const QString target = path + ".target";
        // mid(8) drops the eight characters of "link to ". For example, "link to folder" makes a
        // folder at named.target and then links named to it. Because of the &&, no link is made
        // when the target could not be.
        return makeThing(kind.mid(8), target, bound) && ::symlink(QFile::encodeName(target).constData(), p.constData()) == 0;
    }
    // A kind beginning with a slash names a system path; returning false when it is absent makes
    // the test skip.
    if (kind.startsWith("/")) {
        // A system file such as /dev/zero, through a link of the test's name.
        return QFileInfo::exists(kind) && ::symlink(QFile::encodeName(kind).constData(), p.constData()) == 0;
    }
    QFile f(path);
    // Each remaining kind is a regular file; WriteOnly creates it or truncates it to zero bytes.
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (kind == "empty")
        return true;
    // Exactly bound bytes of 'a', 64 in the reading test, which must still be accepted.
    if (kind == "at the bound")
        return f.write(QByteArray(int(bound), 'a')) == bound;
    if (kind == "one byte over")
        return f.resize(bound + 1);   // sparse: costs nothing however large the bound
    // Any other kind, such as "regular", gets nine bytes of text; comparing the result with 9
    // confirms the whole write.
    return f.write("line file") == 9;
}

} // namespace

class TestUserFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readingChecksWhatIsThere_data();
    void readingChecksWhatIsThere();
    void exchangeReadersRefuseAtOnce_data();
    void exchangeReadersRefuseAtOnce();
    void writersKeepTheOldFile_data();
    void writersKeepTheOldFile();
    void writtenFilesArePrivate_data();
    void writtenFilesArePrivate();
};

void TestUserFiles::readingChecksWhatIsThere_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("allowEmpty");
    // The expected FileFault is stored as an int, so the column type stays plain and the test
    // compares its value.
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("message");   // %1: the path
    using F = FileFault;
    QTest::newRow("regular file") << "regular" << false << int(F::None) << "";
    QTest::newRow("link to a regular file") << "link to regular" << false << int(F::None) << "";
    QTest::newRow("exactly the bound") << "at the bound" << false << int(F::None) << "";
    QTest::newRow("empty, allowed") << "empty" << true << int(F::None) << "";
    QTest::newRow("empty, refused") << "empty" << false << int(F::Empty) << "%1 is empty.";
    // Rows where emptiness is not the point pass allowEmpty true, so the row's fault is the only
    // one that can apply.
    QTest::newRow("missing") << "missing" << true << int(F::Missing) << "File %1 does not exist.";
    // A link whose target is absent counts as missing, the same as no entry at all.
    QTest::newRow("link to nothing") << "dangling link" << true << int(F::Missing) << "File %1 does not exist.";
    QTest::newRow("folder") << "folder" << true << int(F::Folder) << "%1 is a folder, not a file.";
    // Links are followed, so a link to a folder is reported as a folder.
    QTest::newRow("link to a folder") << "link to folder" << true << int(F::Folder) << "%1 is a folder, not a file.";
    const QString special = "%1 is not a regular file (a device, pipe or socket); only ordinary files can be read.";
    QTest::newRow("pipe") << "fifo" << true << int(F::Special) << special;
    // Devices are reached through a link at the test's path, so the message names that path and
    // not the device.
    QTest::newRow("/dev/zero") << "/dev/zero" << true << int(F::Special) << special;
    QTest::newRow("/dev/urandom") << "/dev/urandom" << true << int(F::Special) << special;
    // Reads as text but says its size is 0: refused where empty is.
    QTest::newRow("/proc/self/environ") << "/proc/self/environ" << false << int(F::Empty) << "%1 is empty.";
    // The 65 comes from makeThing resizing the file to bound + 1, with bound 64.
    QTest::newRow("one byte over the bound") << "one byte over" << true << int(F::TooLarge)
                                             << "%1 is too large: 65 bytes, at most 64 bytes are accepted.";
}

void TestUserFiles::readingChecksWhatIsThere()
{
    QFETCH(QString, kind);
    QFETCH(bool, allowEmpty);
    QFETCH(int, fault);
    QFETCH(QString, message);
    constexpr qint64 bound = 64;
    QTemporaryDir dir;
    const QString path = dir.path() + "/named";
    // The test skips rather than fails when, for example, mkfifo is refused or a system file is
    // absent.
    if (!makeThing(kind, path, bound))
        QSKIP("this system cannot make the file");

    const FileCheck check = CheckReadableFile(path, bound, allowEmpty);
    QCOMPARE(int(check.fault), fault);
    // An empty expected message stands for none, so the check's message must then be empty.
    QCOMPARE(check.message, message.isEmpty() ? QString() : message.arg(path));

    QElapsedTimer clock;
    clock.start();
    QString refused;
    const std::optional<QByteArray> bytes = ReadBoundedFile(path, bound, &refused, allowEmpty);
    // The clock catches a read that opens a pipe and waits, or one that reads an endless device.
    QVERIFY2(clock.elapsed() < 2000, "reading must never wait");
    QCOMPARE(bytes.has_value(), fault == int(FileFault::None));
    // The reader reports the same text as the check, so both routes refuse in the same words; an
    // accepted file gives empty text from both.
    QCOMPARE(refused, check.message);
    if (bytes)
        QCOMPARE(*bytes, bytesOf(path));
}

void TestUserFiles::exchangeReadersRefuseAtOnce_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");   // %1: the path
    const QString special = "%1 is not a regular file (a device, pipe or socket); only ordinary files can be read.";
    // Built from MaxExchangeFileBytes, the same bound that makeThing receives, so the oversized
    // row reports that bound plus one.
    const QString tooLarge = "%1 is too large: " + QString::number(MaxExchangeFileBytes + 1) + " bytes, at most "
        + QString::number(MaxExchangeFileBytes) + " bytes are accepted.";
    for (const char *reader : {"account", "template", "table"}) {
        QTest::addRow("%s file: /dev/zero", reader) << reader << "/dev/zero" << special;
        QTest::addRow("%s file: pipe", reader) << reader << "fifo" << special;
        QTest::addRow("%s file: folder", reader) << reader << "folder" << "%1 is a folder, not a file.";
        QTest::addRow("%s file: over the bound", reader) << reader << "one byte over" << tooLarge;
    }
}

void TestUserFiles::exchangeReadersRefuseAtOnce()
{
    QFETCH(QString, reader);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.db().LoadTemplateCatalogue("014");
    // The catalogue is loaded before this baseline, so the comparison below sees only rows that
    // the refused load would add.
    const int templateRows = home.rowCount("tblTemplate");
    const QString path = home.file("Import/named");
    if (!makeThing(kind, path, MaxExchangeFileBytes))
        QSKIP("this system cannot make the file");

    QElapsedTimer clock;
    clock.start();
    bool loaded = true;
    QList<ReceiverTableEntry> table;
    if (reader == "account") {
        loaded = ImportAccount(home.db(), path);
    } else if (reader == "template") {
        home.db().setTemplateGeneration("014");
        loaded = LoadTemplateFile(home.db(), path) != TemplateNotValid;
    } else {
        loaded = LoadReceiverTableFile(path, table);
    }
    QVERIFY2(clock.elapsed() < 2000, "the file must be refused at once");
    QVERIFY(!loaded);
    // Exactly one dialog, with the path filled in: the refusal is shown once and nothing else is
    // reported.
    QCOMPARE(dialogs.texts(), QStringList{message.arg(path)});
    QCOMPARE(home.rowCount("tblKovra"), 0);
    QCOMPARE(home.rowCount("tblTemplate"), templateRows);
    // No account row, the template table at its baseline and an empty receiver table show that
    // nothing was taken from the refused file.
    QVERIFY(table.isEmpty());
}

void TestUserFiles::writersKeepTheOldFile_data()
{
    QTest::addColumn<QString>("writer");
    QTest::newRow("account export") << "account";
    QTest::newRow("template") << "template";
    QTest::newRow("account's options as a template") << "options";
    QTest::newRow("receiver table") << "table";
}

namespace {

// Maps a row's writer name to its save call and returns that call's result; any unmatched name
// falls through to saving a one-entry receiver table.
bool runWriter(const QString &writer, InstallationFolder &home, int id, const QString &path)
{
    if (writer == "account")
        return ExportAccount(home.db(), path, id);
    if (writer == "template")
        return SaveTemplateFile(home.db(), path);
    if (writer == "options")
        return SaveOptionsAsTemplate(path, AccountOptionValues(home.db(), id));
    ReceiverTableEntry e;
    e.KovraAccount = "0000000001";
    e.KovraIP = "10.0.0.1";
    e.KovraKey = QString(32, 'A');
    e.KovraMAC = "02C0DE000001";
    return SaveReceiverTableFile(path, {e});
}

} // namespace

void TestUserFiles::writersKeepTheOldFile()
{
    QFETCH(QString, writer);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000001", "014");
    home.db().LoadTemplateCatalogue("014");
    const QString path = home.file("Export/old.file");
    const QByteArray old = "the file as it was before the save";
    writeBytes(path, old);
    // Hidden entries are listed too, so a leftover temporary file whose name begins with a dot
    // would show up in the comparison below.
    const QStringList before = QDir(home.file("Export")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    {
        // The disk "fills" a few bytes into the new content.
        FileSizeLimit full(16);
        // The braces end full's lifetime right after this failed save, before the retry below.
        QVERIFY(!runWriter(writer, home, id, path));
    }
    QCOMPARE(bytesOf(path), old);
    // No temporary file is left behind.
    QCOMPARE(QDir(home.file("Export")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);

    // With room, the same save replaces the file completely.
    QVERIFY(runWriter(writer, home, id, path));
    const auto lines = DecodeLineFile(bytesOf(path));
    // The new file must decode as a line file with at least one line, showing that the save wrote
    // complete content.
    QVERIFY(lines.has_value());
    QVERIFY(!lines->isEmpty());
}

void TestUserFiles::writtenFilesArePrivate_data() { writersKeepTheOldFile_data(); }

void TestUserFiles::writtenFilesArePrivate()
{
    QFETCH(QString, writer);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000001", "014");
    home.db().LoadTemplateCatalogue("014");
    const QString path = home.file("Export/new.file");
    QVERIFY(runWriter(writer, home, id, path));
    // A newly created file gets mode 0600, readable and writable by its owner only.
    QCOMPARE(modeOf(path), 0600);
    // A mode the owner chose is kept when the file is replaced.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    QVERIFY(runWriter(writer, home, id, path));
    // After a replace, the 0644 set by chmod stays, so the writer carries the old file's
    // permission bits over rather than resetting them.
    QCOMPARE(modeOf(path), 0644);
}

// Expands to a main that runs every slot under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestUserFiles)
#include "tst_userfiles.moc"

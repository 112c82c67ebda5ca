// First start of an installed console: a missing installation folder is made
// from the shipped templates, an existing one is never touched, and the
// templates themselves are only read.
#include "Installation.h"
#include "KovraHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace kovra;

namespace {

// Every file under `folder` with its hash, size and time: what "unchanged" means.
QStringList snapshot(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi(path);
        QString line = QDir(folder).relativeFilePath(path);
        if (fi.isFile()) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            line += ' ' + QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex())
                  + ' ' + fi.lastModified().toUTC().toString(Qt::ISODateWithMs);
        }
        out << line;
    }
    out.sort();
    return out;
}

bool hasTable(const QString &file, const QString &table)
{
    bool found = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "probe");
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
            q.addBindValue(table);
            found = q.exec() && q.next() && q.value(0).toInt() == 1;
            db.close();
        }
    }
    QSqlDatabase::removeDatabase("probe");
    return found;
}

const char *const kItems[] = {"udb.kdb", "bdb", "DB/dbKovraConsole.kdb", "KOVRACONSOLE.INI"};
const char *const kFolders[] = {"DB", "Export", "Import", "UPLOAD"};
const char *const kDatabases[] = {"udb.kdb", "bdb", "DB/dbKovraConsole.kdb"};

int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TestInstallation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStart_data();
    void firstStart();
    void templatesAreCopiedAndOnlyRead();
    void failureIsReported();
    void existingFolderKeepsItsMode();
    void templatesFolderBesideExecutable();
};

void TestInstallation::firstStart_data()
{
    QTest::addColumn<QStringList>("existing");   // what is there before; "-" = not even the folder
    QTest::addColumn<bool>("created");
    QTest::newRow("missing folder") << QStringList{"-"} << true;
    QTest::newRow("missing folder and parent") << QStringList{"-", "parent"} << true;
    QTest::newRow("empty folder") << QStringList{} << false;
    QTest::newRow("folder without udb.kdb") << QStringList{"Export/", "KOVRACONSOLE.INI"} << false;
}

void TestInstallation::firstStart()
{
    QFETCH(QStringList, existing);
    QFETCH(bool, created);
    QTemporaryDir tmp;
    const QString folder = tmp.path() + (existing.contains("parent") ? "/parent/KovraConsole" : "/KovraConsole");
    if (!existing.contains("-")) {
        QVERIFY(QDir().mkpath(folder));
        for (const QString &item : existing) {
            if (item.endsWith('/')) {
                QVERIFY(QDir(folder).mkpath(item));
            } else {
                QFile f(folder + "/" + item);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("[Config]\n");
            }
        }
    }
    const QStringList before = QFileInfo::exists(folder) ? snapshot(folder) : QStringList();

    const FirstStart out = PrepareInstallation(folder, QString());
    QCOMPARE(out.error, QString());
    QCOMPARE(out.state, created ? FirstStart::Created : FirstStart::Ready);
    if (created) {
        for (const char *f : kItems)
            QVERIFY2(QFileInfo(folder + "/" + f).isFile(), f);
        for (const char *d : kFolders)
            QVERIFY2(QFileInfo(folder + "/" + d).isDir(), d);
        QVERIFY(hasTable(folder + "/udb.kdb", "tblUser"));
        QVERIFY(hasTable(folder + "/DB/dbKovraConsole.kdb", "tblKovra"));
        // Passwords, keys and the log are in there: for the owner only.
        QCOMPARE(modeOf(folder), 0700);
        for (const char *f : kDatabases)
            QCOMPARE(modeOf(folder + "/" + f), 0600);
        // From then on the folder exists: a second start creates nothing.
        const QStringList made = snapshot(folder);
        QCOMPARE(PrepareInstallation(folder, QString()).state, FirstStart::Ready);
        QCOMPARE(snapshot(folder), made);
    } else {
        // An existing folder is the user's: no udb.kdb appears, so the
        // user-database error still tells them what is wrong.
        QCOMPARE(snapshot(folder), before);
    }
}

void TestInstallation::templatesAreCopiedAndOnlyRead()
{
    QTemporaryDir tmp;
    const QString templates = tmp.path() + "/share/kovra-console";
    QVERIFY(QDir().mkpath(templates));
    QCOMPARE(CreateAccountDatabaseFile(templates + "/bdb"), QString());
    {
        // A mark that only the shipped file carries, to tell a copy from a rebuild.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "mark");
        db.setDatabaseName(templates + "/bdb");
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec("CREATE TABLE shippedMark (x INTEGER)"));
        db.close();
    }
    QSqlDatabase::removeDatabase("mark");
    QFile manual(templates + "/Kovra_Console_Manual.pdf");
    QVERIFY(manual.open(QIODevice::WriteOnly));
    manual.write("%PDF-1.4\n");
    manual.close();
    // Installed files belong to root and are read-only for the user.
    QFile::setPermissions(templates + "/bdb", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const QStringList before = snapshot(templates);

    const QString home = tmp.path() + "/user/.local/share/KovraConsole";
    const FirstStart out = PrepareInstallation(home, templates);
    QCOMPARE(out.state, FirstStart::Created);
    QVERIFY(hasTable(home + "/bdb", "shippedMark"));
    QVERIFY(hasTable(home + "/DB/dbKovraConsole.kdb", "shippedMark"));
    QVERIFY(hasTable(home + "/udb.kdb", "tblUser"));
    // The user's copies are theirs to write, and theirs alone.
    for (const char *f : {"bdb", "DB/dbKovraConsole.kdb"})
        QCOMPARE(modeOf(home + "/" + f), 0600);
    QCOMPARE(snapshot(templates), before);
    // The manual stays where it was shipped.
    QVERIFY(!QFileInfo::exists(home + "/Kovra_Console_Manual.pdf"));
}

void TestInstallation::failureIsReported()
{
    QTemporaryDir tmp;
    // The parent "folder" is a file: nothing can be created beneath it.
    QFile blocker(tmp.path() + "/blocker");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const FirstStart out = PrepareInstallation(tmp.path() + "/blocker/KovraConsole", QString());
    QCOMPARE(out.state, FirstStart::Failed);
    QVERIFY(out.error.contains("KovraConsole"));
    QVERIFY(QFileInfo(tmp.path() + "/blocker").isFile());
}

// A folder the user made and opened to others stays so; what is created in it
// is still the owner's alone.
void TestInstallation::existingFolderKeepsItsMode()
{
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/KovraConsole";
    QVERIFY(QDir().mkpath(folder + "/Export"));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0750) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder + "/Export").constData(), 0755) == 0);
    QCOMPARE(CreateInstallation(folder, QString()), QString());
    QCOMPARE(modeOf(folder), 0750);
    QCOMPARE(modeOf(folder + "/Export"), 0755);
    QCOMPARE(modeOf(folder + "/UPLOAD"), 0700);
    for (const char *f : kDatabases)
        QCOMPARE(modeOf(folder + "/" + f), 0600);
}

void TestInstallation::templatesFolderBesideExecutable()
{
    QTemporaryDir tmp;
    QVERIFY(QDir().mkpath(tmp.path() + "/usr/bin"));
    QVERIFY(QDir().mkpath(tmp.path() + "/build/shell"));
    QVERIFY(QDir().mkpath(tmp.path() + "/usr/share/kovra-console"));
    QCOMPARE(TemplatesFolder(tmp.path() + "/usr/bin"), QDir::cleanPath(tmp.path() + "/usr/share/kovra-console"));
    // A build tree has no templates: the installation folder is built in code.
    QCOMPARE(TemplatesFolder(tmp.path() + "/build/shell"), QString());
}

QTEST_GUILESS_MAIN(TestInstallation)
#include "tst_installation.moc"

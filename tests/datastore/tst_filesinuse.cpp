// The files a chosen output name must never replace: the databases the console
// has open, udb.kdb and KOVRACONSOLE.INI, under every spelling of their paths.
#include "FilesInUse.h"
#include "InstallationFolder.h"
#include "ScriptedDialogs.h"

#include <QtTest>

#include <unistd.h>

using namespace kovra;

// Each slot builds its own InstallationFolder and reaches its files only through path() or file(),
// so the links and copies one row makes live in that row's folder.
class TestFilesInUse : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void spellings_data();
    void spellings();
    void closedDatabaseIsNoLongerInUse();
    void refusalIsShown();
};

// Each row pairs one spelling of a path with the FileInUse kind that FileInUseAt must report for
// it. The "link" column is set up before the lookup, and the kind expected follows the file a link
// leads to, not the name it is reached by.
void TestFilesInUse::spellings_data()
{
    QTest::addColumn<QString>("path");   // "@" stands for the installation folder
    QTest::addColumn<QString>("link");   // made first: "name=target" relative to the folder
    QTest::addColumn<int>("expected");
    // The enum is stored as int so every row fits one int column; spellings() compares it as
    // int(found).
    const int acc = int(FileInUse::AccountDatabase), users = int(FileInUse::UserDatabase),
              ini = int(FileInUse::Configuration), none = int(FileInUse::None);
    QTest::newRow("account database") << "@/DB/dbKovraConsole.kdb" << "" << acc;
    QTest::newRow("through dot-dot") << "@/Export/../DB/./dbKovraConsole.kdb" << "" << acc;
    QTest::newRow("doubled separators") << "@//DB///dbKovraConsole.kdb" << "" << acc;
    // This resolves inside the installation folder only because spellings() makes that folder the
    // working folder before the lookup.
    QTest::newRow("relative to the working folder") << "DB/dbKovraConsole.kdb" << "" << acc;
    QTest::newRow("its write-ahead log") << "@/DB/dbKovraConsole.kdb-wal" << "" << acc;
    // The journal does not exist yet, yet it still counts as the account database: the match must
    // not require the file to be on disk.
    QTest::newRow("its journal, not there yet") << "@/DB/dbKovraConsole.kdb-journal" << "" << acc;
    QTest::newRow("user database") << "@/udb.kdb" << "" << users;
    QTest::newRow("user database relative") << "./DB/../udb.kdb" << "" << users;
    QTest::newRow("configuration") << "@/KOVRACONSOLE.INI" << "" << ini;
    QTest::newRow("link to the user database") << "@/Export/log.xls" << "Export/log.xls=udb.kdb" << users;
    QTest::newRow("through a linked folder") << "@/Export/db/dbKovraConsole.kdb" << "Export/db=DB" << acc;
    QTest::newRow("hard link to the configuration") << "@/Export/copy.ini" << "Export/copy.ini==KOVRACONSOLE.INI"
                                                    << ini;
    QTest::newRow("dangling link to the journal") << "@/Export/j" << "Export/j=DB/dbKovraConsole.kdb-journal" << acc;
    // bdb is the empty template that other tests copy to get an openable database; it is never the
    // open one here.
    QTest::newRow("the empty template is no database in use") << "@/bdb" << "" << none;
    QTest::newRow("another file in the folder") << "@/DB/other.kdb" << "" << none;
    // Same bytes as udb.kdb, but a separate file, so nothing is protected.
    QTest::newRow("a copy is another file") << "@/Export/copy.kdb" << "Export/copy.kdb:=udb.kdb" << none;
    // The match is case-sensitive, so UDB.KDB is a different name from udb.kdb.
    QTest::newRow("capitals name another file here") << "@/UDB.KDB" << "" << none;
}

void TestFilesInUse::spellings()
{
    QFETCH(QString, path);
    QFETCH(QString, link);
    QFETCH(int, expected);
    InstallationFolder home;
    const QString root = home.path();
    if (!link.isEmpty()) {
        // "a=b" symbolic link, "a==b" hard link, "a:=b" copy
        const bool hard = link.contains("==");
        const bool copy = link.contains(":=");
        // The alternatives are tried left to right at each position, so "a==b" splits into two
        // parts at "==" instead of three at each "=", and "a:=b" splits at ":=" instead of leaving
        // "a:" as the name.
        const QStringList parts = link.split(QRegularExpression("==|:=|="));
        const QString name = root + "/" + parts.at(0), target = root + "/" + parts.at(1);
        // The copy case is tested first, so a ":=" link is never made as a symbolic link.
        if (copy)
            QVERIFY(QFile::copy(target, name));
        else if (hard)
            QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0);
        else
            QVERIFY(QFile::link(target, name));
    }
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root));
    const FileInUse found = FileInUseAt(QString(path).replace("@", root));
    // The working folder is restored before the comparison, because a failed QCOMPARE returns at
    // once and would leave later slots in the installation folder.
    QDir::setCurrent(before);
    QCOMPARE(int(found), expected);
}

void TestFilesInUse::closedDatabaseIsNoLongerInUse()
{
    InstallationFolder home;
    const QString other = home.file("DB/other.kdb");
    // The template is copied to get a second valid database that can be opened in place of the
    // default one.
    QVERIFY(QFile::copy(home.file("bdb"), other));
    home.db().CloseDatabase();
    home.db().SetCurrentDatabasePath(other);
    QVERIFY(home.db().OpenDatabase());
    // Once the console has another database open, that file is the account database and the
    // default path no longer is.
    QCOMPARE(FileInUseAt(other), FileInUse::AccountDatabase);
    QCOMPARE(FileInUseAt(home.file("DB/dbKovraConsole.kdb")), FileInUse::None);
    // The user database stays protected even while it is closed.
    home.db().CloseDatabase();
    QCOMPARE(FileInUseAt(other), FileInUse::None);
    QCOMPARE(FileInUseAt(home.file("udb.kdb")), FileInUse::UserDatabase);
}

void TestFilesInUse::refusalIsShown()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    // A path that is in no use is not refused and shows no dialog.
    QVERIFY(!RefuseFileInUse(home.file("Export/a.kva")));
    QVERIFY(dialogs.shown().isEmpty());
    QVERIFY(RefuseFileInUse(home.file("DB/../udb.kdb")));
    QVERIFY(RefuseFileInUse(home.file("KOVRACONSOLE.INI")));
    QVERIFY(RefuseFileInUse(home.file("DB/dbKovraConsole.kdb")));
    // The texts come in call order, one for each refused path, which ties each message to its kind
    // of file.
    QCOMPARE(dialogs.texts(), QStringList({"Cannot overwrite the User Database.",
                                           "Cannot overwrite the KOVRACONSOLE.INI file.",
                                           "Cannot overwrite current Database."}));
    QCOMPARE(dialogs.shown().first().lifetimeMs, 5000);
}

QTEST_GUILESS_MAIN(TestFilesInUse)
#include "tst_filesinuse.moc"

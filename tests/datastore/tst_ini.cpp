// KOVRACONSOLE.INI: defaults when the file or a key is absent, the profile
// reading rules, the configuration save and the grid-layout sections.
#include "FileSizeLimit.h"
#include "IniFile.h"
#include "InstallationFolder.h"
#include "KovraHome.h"
#include "ScriptedDialogs.h"
#include "TempHome.h"
#include "TdmdMain.h"

#include <QFile>
#include <QtTest>

using namespace kovra;

namespace {

// The bytes are written as given, so each test decides its own line ends. The file closes when f
// leaves scope, before any reader opens it.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// On a failed open this returns an empty array, so a comparison against the bytes expected fails
// when the file is missing or is a folder.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Compares these ten fields one by one, so that Settings read back can be checked against Settings
// saved.
bool sameSettings(const Settings &a, const Settings &b)
{
    return a.autoLogoutTime == b.autoLogoutTime && a.noAutoLogout == b.noAutoLogout &&
           a.noPasswordExpire == b.noPasswordExpire && a.validity == b.validity && a.comPortPort == b.comPortPort &&
           a.comPortBauds == b.comPortBauds && a.comPortCustomBauds == b.comPortCustomBauds &&
           a.comPortDataBits == b.comPortDataBits && a.tcpServerPort == b.tcpServerPort && a.tcpServer == b.tcpServer;
}

} // namespace

class TestIni : public QObject {
    Q_OBJECT
private slots:
    void defaultsWhenFileAbsent();
    void absentKeysTakeDefaults();
    void profileReadingRules_data();
    void profileReadingRules();
    void sectionsWithBlanksAndCase();
    void saveWritesKeysInOrderAndErasesGridSections();
    void roundTripThroughTheModule();
    void writeFailureIsReported();
    void gridLayoutSections();
    void writerRefusesWhatWouldBreakALine_data();
    void writerRefusesWhatWouldBreakALine();
    void injectedConfigValueChangesNoOtherKey();
    void anyLineBreakEndsALineWhenReading();
};

// TempHome gives ConfigFilePath() a home that has no KOVRACONSOLE.INI yet, so every value here
// comes from ReadSettings' built-in defaults.
void TestIni::defaultsWhenFileAbsent()
{
    TempHome home;
    QVERIFY(!QFile::exists(ConfigFilePath()));
    const Settings s = ReadSettings(ConfigFilePath());
    QCOMPARE(s.autoLogoutTime, 180);
    QCOMPARE(s.noAutoLogout, true);
    QCOMPARE(s.noPasswordExpire, false);
    QCOMPARE(s.validity, 90);
    QCOMPARE(s.comPortPort, QString("COM1"));
    QCOMPARE(s.comPortBauds, 7);
    QCOMPARE(s.comPortCustomBauds, 9600);
    QCOMPARE(s.comPortDataBits, 3);
    QCOMPARE(s.tcpServerPort, 3077);
    QCOMPARE(s.tcpServer, true);
    QCOMPARE(ConfigFilePath(), home.file("KOVRACONSOLE.INI"));
    // The fresh installation's file holds the same values.
    QTemporaryDir dir;
    // The defaults file is written to a separate folder so that it cannot affect the read above.
    QVERIFY(WriteDefaultSettings(dir.path() + "/KOVRACONSOLE.INI"));
    QVERIFY(sameSettings(ReadSettings(dir.path() + "/KOVRACONSOLE.INI"), s));
}

void TestIni::absentKeysTakeDefaults()
{
    TempHome home;
    // The file has only two keys; every other field must fall back to its default, as if the file
    // were absent.
    writeFile(ConfigFilePath(), "[Config]\r\nVALIDITY=30\r\nCOMPORTPORT=COM3\r\n");
    const Settings s = ReadSettings(ConfigFilePath());
    QCOMPARE(s.validity, 30);
    QCOMPARE(s.comPortPort, QString("COM3"));
    QCOMPARE(s.noAutoLogout, true);   // AUTOLOGOUT absent: no idle logout
    QCOMPARE(s.autoLogoutTime, 180);
    QCOMPARE(s.comPortBauds, 7);
}

// The integer is read from the blank-trimmed value, an optional sign and then its leading digits:
// "12abc" gives 12 and "yes" gives 0. The boolean is true whenever that integer is not zero.
void TestIni::profileReadingRules_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("integer");
    QTest::addColumn<bool>("boolean");
    QTest::newRow("one") << QByteArray("1") << 1 << true;
    QTest::newRow("zero") << QByteArray("0") << 0 << false;
    QTest::newRow("any non-zero") << QByteArray("2") << 2 << true;
    QTest::newRow("negative") << QByteArray("-1") << -1 << true;
    QTest::newRow("blanks around") << QByteArray("  420  ") << 420 << true;
    QTest::newRow("digits then text") << QByteArray("12abc") << 12 << true;
    QTest::newRow("text") << QByteArray("yes") << 0 << false;
    // A key that is present with an empty value reads as 0 and false, not as the defaults 77 and
    // true passed to the readers.
    QTest::newRow("empty") << QByteArray("") << 0 << false;
}

void TestIni::profileReadingRules()
{
    QFETCH(QByteArray, value);
    QFETCH(int, integer);
    QFETCH(bool, boolean);
    QTemporaryDir dir;
    const QString path = dir.path() + "/t.ini";
    // Bare LF line ends here, where the other tests use CRLF.
    writeFile(path, "[Config]\nKEY=" + value + "\n");
    const IniFile ini(path);
    QCOMPARE(ini.readInteger("Config", "KEY", 77), integer);
    QCOMPARE(ini.readBool("Config", "KEY", true), boolean);
    // Only a key that is absent makes the readers return the default they are given.
    QCOMPARE(ini.readInteger("Config", "OTHER", 77), 77);
    QCOMPARE(ini.readBool("Config", "OTHER", false), false);
}

void TestIni::sectionsWithBlanksAndCase()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/t.ini";
    // The section name has blanks inside it and its lines are separated by an empty line; the ";"
    // line is a comment and no key.
    writeFile(path, "; comment\r\n[Options File VPTEMP]\r\n0=/srv/fw/KOVRA5.HEX\r\n\r\n[config]\r\nvalidity=45\r\n"
                    "VALIDITY=46\r\n");
    const IniFile ini(path);
    QCOMPARE(ini.readString("options file vptemp", "0"), QString("/srv/fw/KOVRA5.HEX"));
    QCOMPARE(ini.readInteger("CONFIG", "Validity", 0), 45);   // the first of a repeated key
    QCOMPARE(ini.readString("Missing", "0", "dflt"), QString("dflt"));

    // Writing an existing key in another case keeps one key, and other sections survive.
    IniFile edit(path);
    edit.writeInteger("Config", "VALIDITY", 60);
    QVERIFY(edit.save());
    const IniFile again(path);
    QCOMPARE(again.readInteger("Config", "VALIDITY", 0), 60);
    // The section held validity=45 and VALIDITY=46; after the write only one entry is left,
    // holding 60.
    QCOMPARE(again.section("Config").size(), 1);
    QCOMPARE(again.readString("Options File VPTEMP", "0"), QString("/srv/fw/KOVRA5.HEX"));
}

void TestIni::saveWritesKeysInOrderAndErasesGridSections()
{
    TempHome home;
    // Three sections are grid layouts, one of them in lower case, and they sit between the Config
    // and Window sections so the test can see what a save keeps.
    writeFile(ConfigFilePath(),
              "[TfrmKovraRemoteProgramdbgKovra]\r\nCol0=120\r\n[Config]\r\nTCPSERVERPORT=4000\r\n"
              "[TfrmReceiverKovraTabledbgKovra]\r\nCol0=80\r\n[tfrmkovralocalprogramdbgkovra]\r\nCol0=1\r\n"
              "[Window]\r\nLeft=10\r\n");
    Settings s;
    s.autoLogoutTime = 420;
    s.noAutoLogout = false;
    s.noPasswordExpire = true;
    s.validity = 30;
    s.comPortPort = "COM2";
    s.comPortBauds = 0;
    s.comPortCustomBauds = 250000;
    s.comPortDataBits = 1;
    s.tcpServerPort = 9999;   // never written
    QVERIFY(SaveSettings(s, ConfigFilePath()));
    const IniFile ini(ConfigFilePath());
    // Every grid section is gone, including the one in lower case, while Window and the section
    // order stay.
    QCOMPARE(ini.sections(), (QList<QString>{"Config", "Window"}));
    QStringList keys;
    for (const auto &e : ini.section("Config"))
        keys << e.first + "=" + e.second;
    // TCPSERVERPORT keeps its place at the head of the section, and the saved keys follow it in a
    // fixed order. Booleans are written as 1 or 0, and AUTOLOGOUT is the inverse of noAutoLogout.
    // No TCPSERVER key is written.
    QCOMPARE(keys, (QStringList{"TCPSERVERPORT=4000", "AUTOLOGOUTTIME=420", "AUTOLOGOUT=0", "NOPASSWORDEXPIRE=1",
                                "VALIDITY=30", "COMPORTPORT=COM2", "COMPORTBAUDS=0", "COMPORTCUSTOMBAUDS=250000",
                                "COMPORTDATABITS=1"}));
    // On disk the lines end in CRLF, and the new keys come straight after the kept one.
    QVERIFY(readFile(ConfigFilePath()).contains("[Config]\r\nTCPSERVERPORT=4000\r\nAUTOLOGOUTTIME=420\r\n"));
    Settings back = ReadSettings(ConfigFilePath());
    QCOMPARE(back.tcpServerPort, 4000);
    // Only the port that is never written is taken from the saved values, so the other fields are
    // all checked by the comparison.
    back.tcpServerPort = s.tcpServerPort;
    QVERIFY(sameSettings(back, s));
}

void TestIni::roundTripThroughTheModule()
{
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    home.db().settings().autoLogoutTime = 120;
    home.db().settings().noPasswordExpire = true;
    QVERIFY(home.db().SaveConfiguration());
    // The values in memory are reset, so only a real read from the file can bring back 120 and
    // true.
    home.db().settings() = Settings();
    home.db().ReadConfiguration();
    QCOMPARE(home.db().settings().autoLogoutTime, 120);
    QCOMPARE(home.db().settings().noPasswordExpire, true);
    QVERIFY(dialogs.shown().isEmpty());
}

void TestIni::writeFailureIsReported()
{
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    // A folder where the file should be: nothing can be written there.
    QVERIFY(QFile::remove(ConfigFilePath()));
    // mkpath leaves a folder under the file's name, so the save has to fail.
    QVERIFY(QDir().mkpath(ConfigFilePath()));
    home.db().settings().validity = 12;
    QVERIFY(!home.db().SaveConfiguration());
    QCOMPARE(dialogs.texts(), QStringList{"An error occurred when writing to the KOVRACONSOLE.INI file."});
    QCOMPARE(dialogs.shown().first().lifetimeMs, 5000);
    QCOMPARE(home.db().settings().validity, 12);   // the values in memory stay
    QString error;
    // SaveSettings reports its failure through the optional error string as well as through the
    // false it returns.
    QVERIFY(!SaveSettings(Settings(), ConfigFilePath(), &error));
    QVERIFY(!error.isEmpty());

    // A disk that fills while the file is written: the save fails and the
    // file stays as it was, never cut off.
    QVERIFY(QDir().rmdir(ConfigFilePath()));
    const QByteArray before = "[Config]\r\nVALIDITY=90\r\n";
    writeFile(ConfigFilePath(), before);
    // Closing and clearing the first dialog leaves only the message from the second failure for
    // the check below.
    dialogs.closeTimedMessages();
    dialogs.clear();
    {
        // full exists only inside these braces, so the file is read back after it is gone.
        FileSizeLimit full(16);
        QVERIFY(!home.db().SaveConfiguration());
    }
    QCOMPARE(readFile(ConfigFilePath()), before);
    QCOMPARE(dialogs.texts(), QStringList{"An error occurred when writing to the KOVRACONSOLE.INI file."});
}

void TestIni::gridLayoutSections()
{
    TempHome home;
    const QString section = "TfrmKovraRemoteProgramdbgKovra";
    // Entries is an ordered list of key and value pairs, and it is compared as a whole, order
    // included.
    const IniFile::Entries layout{{"Col0", "OptionNumber,64"}, {"Col1", "OptionName,180"}};
    QVERIFY(WriteGridLayout(ConfigFilePath(), section, layout));
    QVERIFY(WriteGridLayout(ConfigFilePath(), "TfrmReceiverKovraTabledbgKovra", {{"Col0", "Account,90"}}));
    QCOMPARE(ReadGridLayout(ConfigFilePath(), section), layout);
    // Writing again replaces the old layout instead of merging.
    QVERIFY(WriteGridLayout(ConfigFilePath(), section, {{"Col0", "OptionName,100"}}));
    QCOMPARE(ReadGridLayout(ConfigFilePath(), section), (IniFile::Entries{{"Col0", "OptionName,100"}}));
    QVERIFY(EraseGridLayout(ConfigFilePath(), section));
    QVERIFY(ReadGridLayout(ConfigFilePath(), section).isEmpty());
    // Erasing one layout section leaves the other section and its one entry in place.
    QCOMPARE(ReadGridLayout(ConfigFilePath(), "TfrmReceiverKovraTabledbgKovra").size(), 1);
}

void TestIni::writerRefusesWhatWouldBreakALine_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // Each row puts into a section, key or value a character the reader treats as a line end, or
    // an "=" or empty key, or a "]" in a section name, any of which would change how the saved
    // file is read.
    QTest::newRow("LF in value") << "Config" << "COMPORTPORT" << "COM1\nTCPSERVER=0";
    QTest::newRow("CR in value") << "Config" << "COMPORTPORT" << "COM1\rTCPSERVER=0";
    QTest::newRow("CRLF in value") << "Config" << "COMPORTPORT" << "COM1\r\n[Other]";
    QTest::newRow("vertical tab") << "Config" << "COMPORTPORT" << QString("COM1\vX=1");
    QTest::newRow("form feed") << "Config" << "COMPORTPORT" << QString("COM1\fX=1");
    QTest::newRow("NUL") << "Config" << "COMPORTPORT" << QString("COM1") + QChar(0) + "X";
    QTest::newRow("next line") << "Config" << "COMPORTPORT" << QString("COM1") + QChar(0x85) + "X=1";
    QTest::newRow("line separator") << "Config" << "COMPORTPORT" << QString("COM1") + QChar(0x2028) + "X=1";
    QTest::newRow("paragraph separator") << "Config" << "COMPORTPORT" << QString("COM1") + QChar(0x2029) + "X=1";
    QTest::newRow("LF in key") << "Config" << "COL0\nTCPSERVER" << "0";
    QTest::newRow("equals in key") << "Config" << "A=B" << "1";
    QTest::newRow("empty key") << "Config" << "" << "1";
    QTest::newRow("LF in section") << "Grid\n[Config]" << "COL0" << "1";
    QTest::newRow("closing bracket in section") << "Grid]X" << "COL0" << "1";
}

// A refused write changes nothing in memory or on disk, and save() says why.
void TestIni::writerRefusesWhatWouldBreakALine()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.path() + "/t.ini";
    const QByteArray before = "[Config]\r\nCOMPORTPORT=COM1\r\nTCPSERVER=1\r\n";
    writeFile(path, before);
    IniFile ini(path);
    // IniTextProblem names the problem with the text before any write is tried, and the writers
    // refuse that same text.
    QVERIFY(!IniTextProblem(section, key, value).isEmpty());
    QVERIFY(!ini.writeString(section, key, value));
    QCOMPARE(ini.readString("Config", "COMPORTPORT"), QString("COM1"));
    // The refused write adds no section, so a bad section name leaves no trace in memory.
    QCOMPARE(ini.sections(), QList<QString>{"Config"});
    QVERIFY(ini.writeInteger("Config", "VALIDITY", 5));   // a good write afterwards is not saved either
    QVERIFY(!ini.save());
    QVERIFY(!ini.errorString().isEmpty());
    QCOMPARE(readFile(path), before);
    // WriteGridLayout refuses the same text and leaves the file byte for byte as it was.
    QVERIFY(!WriteGridLayout(path, section, {{key, value}}));
    QCOMPARE(readFile(path), before);
}

// The configuration save from the dialog or kovra-cli: a port name with line
// breaks must not reach TCPSERVERPORT or TCPSERVER, which nothing may write.
void TestIni::injectedConfigValueChangesNoOtherKey()
{
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    const QByteArray before = readFile(ConfigFilePath());
    // This checks that the fresh file holds the default port, so any change to that key would show
    // below.
    QVERIFY(before.contains("TCPSERVERPORT=3077"));
    home.db().settings().comPortPort = "COM1\nTCPSERVERPORT=1\nTCPSERVER=0";
    QVERIFY(!home.db().SaveConfiguration());
    QCOMPARE(dialogs.texts(), QStringList{"An error occurred when writing to the KOVRACONSOLE.INI file."});
    // The whole save is refused, so not even the other Config keys that the save writes are
    // changed.
    QCOMPARE(readFile(ConfigFilePath()), before);
    const Settings back = ReadSettings(ConfigFilePath());
    QCOMPARE(back.tcpServerPort, 3077);
    QCOMPARE(back.tcpServer, true);
    QCOMPARE(back.comPortPort, QString("COM1"));
}

// Old Mac line ends and the other breaks end a line for the reader too, so
// whatever was read can be saved again.
void TestIni::anyLineBreakEndsALineWhenReading()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/t.ini";
    // A lone CR, and a vertical tab inside a line, end a line for the reader just as CRLF and LF
    // do.
    writeFile(path, "[Config]\rVALIDITY=7\rCOMPORTPORT=COM4\vAUTOLOGOUT=0\r\n[Window]\nLeft=3\n");
    IniFile ini(path);
    QCOMPARE(ini.readInteger("Config", "VALIDITY", 0), 7);
    QCOMPARE(ini.readString("Config", "COMPORTPORT"), QString("COM4"));
    QCOMPARE(ini.readInteger("Config", "AUTOLOGOUT", 1), 0);
    QCOMPARE(ini.readInteger("Window", "Left", 0), 3);
    // The saved file is read again to show that the keys taken apart by those breaks come back
    // unchanged.
    QVERIFY(ini.save());
    const IniFile again(path);
    QCOMPARE(again.readString("Config", "COMPORTPORT"), QString("COM4"));
    QCOMPARE(again.readInteger("Config", "AUTOLOGOUT", 1), 0);
}

QTEST_GUILESS_MAIN(TestIni)
#include "tst_ini.moc"

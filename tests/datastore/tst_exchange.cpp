/*
 * Tests the account, template and receiver-table exchange files against a scratch installation.
 * Each test makes a fresh InstallationFolder or TempHome and a ScriptedDialogs that records every
 * message shown and replays queued yes/no answers, so answers must be queued before the call that
 * asks. Account files are built from the option catalogue by accountLines, encoded with
 * EncodeLineFile and written into the folder before ImportAccount, ExportAccount or a template or
 * table call runs. Refusals are checked by comparing a snapshot of the account tables and log size
 * taken before the call with one taken after, together with the exact dialog texts.
 */
#include "ExchangeFiles.h"
#include "FailTrigger.h"
#include "InstallationFolder.h"
#include "KovraHome.h"
#include "LineFile.h"
#include "OptionCatalogue.h"
#include "ScriptedDialogs.h"
#include "TempHome.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <algorithm>

using namespace kovra;

namespace {

using Values = QHash<QString, QString>;

// The first line of every refusal of an account file; where the refusal gives a reason, the
// expected text is this line, a newline, then the detail naming the option and rule.
const QString kNotAccount = "This is not a valid Kovra Account file.";

// The lines of an account file of that generation as another console would
// write them: catalogue defaults unless overridden.
QStringList accountLines(const QString &generation, const QString &number, const Values &values = {},
                         const QString &ip = "10.1.1.1")
{
    // A code GenerationFromCode does not accept leaves the catalogue of V14 in use, so the file
    // still has a full set of lines; importOverExistingRefused maps "000…" versions to "010"
    // itself before calling.
    Generation g;
    if (!GenerationFromCode(generation, &g))
        g = Generation::V14;
    QStringList lines;
    // Values are chosen in three steps: catalogue default, then the account number for option 003,
    // then any override from values. An override for "003" therefore wins over number, which
    // importValueOfAnotherForm uses to put a factory code in the file.
    for (const CatalogueEntry &e : CatalogueEntries(g)) {
        QString v = e.OptionDefault;
        if (e.OptionNumber == "003")
            v = number;
        v = values.value(e.OptionNumber, v);
        // The name comes from FindCatalogueEntry by option number, so each line reads
        // "number*name*value", e.g. "006*InstallerCode*1A2B".
        lines << e.OptionNumber + "*" + FindCatalogueEntry(e.OptionNumber)->OptionName + "*" + v;
    }
    // The module address goes last; tests drop it with removeLast or change it through the ip
    // parameter, and importers are expected to read it as KovraIP rather than as an option row.
    lines << "950*Account_IP_Address*" + ip;
    return lines;
}

// A QVERIFY cannot be used in a function that returns a value, so a file that cannot be encoded
// stops the whole run with qFatal instead of yielding empty bytes that a test might accept as a
// bad file.
QByteArray fileBytes(const QStringList &lines)
{
    const auto bytes = EncodeLineFile(lines);
    if (!bytes)
        qFatal("test file cannot be encoded");
    return *bytes;
}

// A failing QVERIFY or QCOMPARE here returns only from this helper; the calling test records the
// failure but goes on with its next step.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The markers make a file that is missing or fails to decode show up as a readable mismatch in the
// comparison rather than as an empty list.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {"<unreadable>"};
    const auto lines = DecodeLineFile(f.readAll());
    return lines ? *lines : QStringList{"<not valid>"};
}

// Option values of an account in row order, as "number=value".
QStringList optionRows(InstallationFolder &home, int id)
{
    // Rows come in KovraOption_ID order, which is the order they were inserted, so comparisons
    // also check that an import writes options in catalogue order. Each entry is
    // "number=value|oldvalue"; tests that ignore the old value cut at '|'.
    QSqlQuery q = RunSql(home.db().accountDatabase(),
                         "SELECT OptionNumber, KovraOptionValue, KovraOptionOldValue FROM tblKovraOptions "
                         "WHERE Kovra_ID = ? ORDER BY KovraOption_ID",
                         {id});
    QStringList out;
    while (q.next())
        out << q.value(0).toString() + "=" + q.value(1).toString() + "|" + q.value(2).toString();
    return out;
}

// Every row of the account tables and the log size: equal before and after
// means the database was not changed.
QStringList snapshot(InstallationFolder &home)
{
    QStringList out;
    // tblTemplate is ordered by SQLite's implicit rowid since no key column is named for it; the
    // other two tables use their id columns so the order does not depend on the query plan.
    const char *tables[][2] = {{"tblKovra", "Kovra_ID"}, {"tblKovraOptions", "KovraOption_ID"}, {"tblTemplate", "rowid"}};
    for (const auto &[table, key] : tables) {
        QSqlQuery q = RunSql(home.db().accountDatabase(), QString("SELECT * FROM %1 ORDER BY %2").arg(table, key));
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i)
                fields << q.value(i).toString();
            out << QString(table) + ":" + fields.join("|");
        }
    }
    // Only the count of log rows is kept, enough to notice that a refused import wrote a log
    // event.
    out << "log:" + QString::number(home.rowCount("tblLog"));
    return out;
}

QString lastLogEvent(InstallationFolder &home)
{
    // The newest event is the row with the highest Event_ID; an empty log gives an empty string.
    QSqlQuery q = RunSql(home.db().userDatabase(),
                         "SELECT Event, EventDescription FROM tblLog ORDER BY Event_ID DESC LIMIT 1");
    return q.next() ? q.value(0).toString() + " / " + q.value(1).toString() : QString();
}

QStringList templateRows(InstallationFolder &home)
{
    // Each row reads "number*default", the same shape as a template file line, so rows can be
    // compared straight with lines built from DisplayNumber and values.
    QSqlQuery q = RunSql(home.db().accountDatabase(), "SELECT OptionNumber, OptionDefault FROM tblTemplate ORDER BY rowid");
    QStringList out;
    while (q.next())
        out << q.value(0).toString() + "*" + q.value(1).toString();
    return out;
}

// tblTemplate is keyed by display numbers: setTemplateValue(home, "026", …) sets EMail1, whose
// account option number is 01A.
void setTemplateValue(InstallationFolder &home, const QString &display, const QString &value)
{
    RunSql(home.db().accountDatabase(), "UPDATE tblTemplate SET OptionDefault = ? WHERE OptionNumber = ?",
           {value, display});
}

} // namespace

// Every slot with a _data partner runs once per row that partner adds; QFETCH and QTEST read the
// row's columns by name.
class TestExchange : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultExportFileName();
    void exportNewestAccount();
    void exportFailures();
    void importNewAccount();
    void importOverExistingWithUpgrade();
    void importLowerCaseNumberAndMissingFile();
    void importOverExistingRefused_data();
    void importOverExistingRefused();
    void engineFailureChangesNothing_data();
    void engineFailureChangesNothing();
    void importNewerGenerationRefused_data();
    void importNewerGenerationRefused();
    void importBadFile_data();
    void importBadFile();
    void importValueOfAnotherForm_data();
    void importValueOfAnotherForm();
    void importCompletesMissingOptions_data();
    void importCompletesMissingOptions();
    void importRefusesOptionOfAnotherGeneration_data();
    void importRefusesOptionOfAnotherGeneration();
    void awkwardValuesSurviveRoundTrip_data();
    void awkwardValuesSurviveRoundTrip();
    void valueFileCannotCarryIsRefused();
    void exchangeLineFields_data();
    void exchangeLineFields();
    void templateRoundTrip();
    void templateOtherGeneration();
    void templateFirstGenerationAcceptsZeroVersion();
    void templateBadFileLeavesTableAlone_data();
    void templateBadFileLeavesTableAlone();
    void templateStoresByOptionNumber();
    void optionsAsTemplate();
    void receiverTableRoundTrip();
    void receiverTableForeignLines_data();
    void receiverTableForeignLines();
    void receiverTableFailures();
    void receiverTableValuesOfAnotherForm_data();
    void receiverTableValuesOfAnotherForm();
};

// The name joins the Export folder of the home, "KovraAccount_", the account number, a double
// underscore and the date as yyMMdd: 5 March 2026 gives 260305, 31 December 2009 gives 091231.
void TestExchange::defaultExportFileName()
{
    InstallationFolder home;
    QCOMPARE(DefaultExportFileName("00000000AB", QDate(2026, 3, 5)),
             home.path() + "/Export/KovraAccount_00000000AB__260305.kva");
    QCOMPARE(DefaultExportFileName("0000000001", QDate(2009, 12, 31)),
             home.path() + "/Export/KovraAccount_0000000001__091231.kva");
}

// A 1.4x account exports its 85 option lines plus the 950 line, 86 in all. The first 0x48 lines
// hold options 001 to 048 in hex order; n=26 formats as "01A". An older, longer file at the target
// must not leave bytes behind that would stop it decoding.
void TestExchange::exportNewestAccount()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000001", "014");
    home.db().SetOptionValue(id, "006", "1A2B");
    // KovraIP is changed only in tblKovra, so the last line checks that the exported address comes
    // from the account row and not from option 001.
    RunSql(home.db().accountDatabase(), "UPDATE tblKovra SET KovraIP = '172.16.0.9' WHERE Kovra_ID = ?", {id});
    const QString file = home.file("Export/a.kva");
    writeFile(file, "an older, longer file that must be replaced completely");
    QVERIFY(ExportAccount(home.db(), file, id));

    const QStringList lines = readLines(file);
    QCOMPARE(lines.size(), 86);
    QCOMPARE(lines.last(), QString("950*Account_IP_Address*172.16.0.9"));
    for (int n = 1; n <= 0x48; ++n) {
        const QString number = QString("%1").arg(n, 3, 16, QChar('0')).toUpper();
        QCOMPARE(Word(lines[n - 1], 1), number);
        QCOMPARE(Word(lines[n - 1], 2), FindCatalogueEntry(number)->OptionName);
    }
    QCOMPARE(lines[5], QString("006*InstallerCode*1A2B"));
    QCOMPARE(lines[2], QString("003*AccountCode*0000000001"));
    QVERIFY(lines.contains("326*SoftwareVersion*0140"));
    QVERIFY(lines.contains("043*DVACS Account*00"));
    QVERIFY(dialogs.shown().isEmpty());
}

void TestExchange::exportFailures()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    // No option rows: nothing written.
    const QString file = home.file("Export/none.kva");
    // Account 4711 was never added, so it has no option rows; the export fails before creating the
    // file.
    QVERIFY(!ExportAccount(home.db(), file, 4711));
    QVERIFY(!QFile::exists(file));
    // A folder that does not exist cannot take the file.
    const int id = home.addAccount("0000000001", "014");
    QVERIFY(!ExportAccount(home.db(), home.file("no/such/folder/a.kva"), id));
    // Something of the same name that cannot be deleted.
    QVERIFY(QDir().mkpath(home.file("Export/taken.kva/inside")));
    QVERIFY(!ExportAccount(home.db(), home.file("Export/taken.kva"), id));
    QVERIFY(QFileInfo(home.file("Export/taken.kva/inside")).isDir());
}

void TestExchange::importNewAccount()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    RunSql(home.db().accountDatabase(),
           "INSERT INTO tblReceiver (ReceiverIP, ReceiverName, ReceiverType, ReceiverPassword, ReceiverPort) "
           "VALUES ('10.0.0.7', 'Main', 1, 'B7D2', 4000)");
    const Values values{{"004", "0123456789ABCDEF"}, {"005", "FEDCBA9876543210"}, {"007", "10.0.0.7"},
                        {"008", "10.0.0.1"},         {"00B", "10.0.0.8"},         {"00C", "10.0.0.2"},
                        {"00F", "10.0.0.9"},         {"010", "10.0.0.3"},         {"325", "02C0DE123456"},
                        {"01A", "alarm@example.com"}};
    const QStringList lines = accountLines("010", "00000000C1", values, "192.168.5.5");
    const QString file = home.file("Import/old.kva");
    writeFile(file, fileBytes(lines));

    int id = 0;
    QVERIFY(ImportAccount(home.db(), file, &id));
    QCOMPARE(home.db().FindAccountId("00000000C1").toInt(), id);
    // A 1.0x file gives 79 rows, one per line except the 950 line; 043 has no row since 1.0x has
    // no such option, so optionValue returns empty.
    QCOMPARE(home.optionRowCount(id), 79);
    QCOMPARE(home.optionValue(id, "043"), QString());
    QCOMPARE(home.optionValue(id, "006"), QString("B7D2"));
    // The version option takes the generation of the file: 010 gives "0100".
    QCOMPARE(home.optionValue(id, "326"), QString("0100"));
    // Rows in file order with the file's values, old values empty.
    QStringList expected;
    // The last line is skipped because the 950 address becomes KovraIP and not an option row; each
    // expected row ends in "|" since a new account has no old values.
    for (int i = 0; i < lines.size() - 1; ++i)
        expected << Word(lines[i], 1) + "=" + values.value(Word(lines[i], 1), lines[i].section('*', 2)) + "|";
    QCOMPARE(optionRows(home, id), expected);
    QCOMPARE(home.accountField(id, "KovraAccount"), QString("00000000C1"));
    QCOMPARE(home.accountField(id, "KovraIP"), QString("192.168.5.5"));
    // The key is the two halves 004 and 005 joined, 16 + 16 hex digits.
    QCOMPARE(home.accountField(id, "KovraKey"), QString("0123456789ABCDEFFEDCBA9876543210"));
    QCOMPARE(home.accountField(id, "KovraMAC"), QString("02C0DE123456"));
    QCOMPARE(home.accountField(id, "Receiver2"), QString("10.0.0.8"));
    QCOMPARE(home.accountField(id, "Receiver3Gateway"), QString("10.0.0.3"));
    QCOMPARE(home.accountField(id, "Receiver1Port"), QString("4000"));   // known receiver
    QCOMPARE(home.accountField(id, "Receiver2Port"), QString("3064"));   // unknown receiver
    QCOMPARE(lastLogEvent(home), QString("Kovra Account Create / Kovra Account 00000000C1 created"));
    QVERIFY(dialogs.shown().isEmpty());

    // Without the 950 line the module address of option 001 is used.
    QStringList noIp = accountLines("014", "00000000C2");
    noIp.removeLast();
    writeFile(file, fileBytes(noIp));
    QVERIFY(ImportAccount(home.db(), file, &id));
    QCOMPARE(home.accountField(id, "KovraIP"), QString("192.168.0.99"));
    QCOMPARE(home.optionRowCount(id), 85);
}

// A 1.1x account is overwritten by a 1.4x file: the first queued yes answers the replace question,
// the second the upgrade question, so the order of answerYes calls matters.
void TestExchange::importOverExistingWithUpgrade()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int oldId = home.addAccount("0000000003", "011");
    home.addAccount("0000000004", "014");   // a bystander that must not change
    const QStringList bystander = optionRows(home, home.db().FindAccountId("0000000004").toInt());
    const Values values{{"006", "1234"}, {"045", "09"}, {"01A", "x@y.z"}, {"007", "10.9.9.9"}, {"327", "0007"}};
    const QStringList lines = accountLines("014", "0000000003", values, "10.2.2.2");
    const QString file = home.file("Import/new.kva");
    writeFile(file, fileBytes(lines));

    dialogs.answerYes();   // replace
    dialogs.answerYes();   // upgrade
    int id = 0;
    QVERIFY(ImportAccount(home.db(), file, &id));
    // No answers left and no question unanswered means the import asked exactly two questions.
    QCOMPARE(dialogs.pendingAnswers(), 0);
    QVERIFY(!dialogs.unansweredQuestion());
    QCOMPARE(dialogs.shown().size(), 2);
    QCOMPARE(dialogs.shown()[0].caption, QString("Confirmation"));
    QCOMPARE(dialogs.shown()[0].text,
             QString("Account 0000000003 that you are about to import already exists. All data in the existing "
                     "Account will be replaced. Do you want to proceed?"));
    QCOMPARE(dialogs.shown()[0].kind, MessageKind::YesNo);
    QCOMPARE(dialogs.shown()[1].caption, QString("Account Upgrade Required"));
    QCOMPARE(dialogs.shown()[1].text,
             QString("Import file contains a newer version of Kovra account data, do you wish to upgrade this account?"));

    // An upgrade gives the account a new row: the number now maps to a new id, the old id has no
    // options left, the table still holds two accounts, and no row is left with the number
    // overwritten by X's.
    QVERIFY(id != oldId);
    QCOMPARE(home.db().FindAccountId("0000000003").toInt(), id);
    QCOMPARE(home.optionRowCount(id), 85);
    QCOMPARE(home.optionRowCount(oldId), 0);
    for (const QString &line : lines.mid(0, lines.size() - 1))
        QCOMPARE(home.optionValue(id, Word(line, 1)), line.section('*', 2));
    QCOMPARE(home.accountField(id, "KovraIP"), QString("10.2.2.2"));
    QCOMPARE(home.accountField(id, "Receiver1"), QString("10.9.9.9"));
    QCOMPARE(home.rowCount("tblKovra"), 2);
    QSqlQuery marked = RunSql(home.db().accountDatabase(), "SELECT count(*) FROM tblKovra WHERE KovraAccount = 'XXXXXXXXXX'");
    QVERIFY(marked.next());
    QCOMPARE(marked.value(0).toInt(), 0);
    // The other account's rows, old values included, must be untouched by the replacement.
    QCOMPARE(optionRows(home, home.db().FindAccountId("0000000004").toInt()), bystander);

    // Same generation again: replaced in place without an upgrade question.
    dialogs.clear();
    dialogs.answerYes();
    writeFile(file, fileBytes(accountLines("014", "0000000003", {{"006", "4321"}})));
    int again = 0;
    QVERIFY(ImportAccount(home.db(), file, &again));
    QCOMPARE(again, id);
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(home.optionValue(id, "006"), QString("4321"));
    QCOMPARE(home.optionValue(id, "01A"), QString());
}

// A file whose number is in lower case matches the existing upper-case account; the number is
// stored upper case in tblKovra and option 003.
void TestExchange::importLowerCaseNumberAndMissingFile()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("00000000AB", "014");
    const QString file = home.file("Import/lower.kva");
    writeFile(file, fileBytes(accountLines("014", "00000000ab", {{"006", "7777"}})));
    dialogs.answerYes();
    int got = 0;
    QVERIFY(ImportAccount(home.db(), file, &got));
    QCOMPARE(got, id);
    QCOMPARE(home.rowCount("tblKovra"), 1);
    QCOMPARE(home.accountField(id, "KovraAccount"), QString("00000000AB"));
    QCOMPARE(home.optionValue(id, "003"), QString("00000000AB"));
    QCOMPARE(home.optionValue(id, "006"), QString("7777"));

    dialogs.clear();
    const QStringList before = snapshot(home);
    // A file that does not exist shows one message naming it and changes nothing in the database.
    QVERIFY(!ImportAccount(home.db(), home.file("Import/missing.kva")));
    QCOMPARE(dialogs.shown().size(), 1);
    QVERIFY2(dialogs.lastText().contains("missing.kva"), qPrintable(dialogs.lastText()));
    QCOMPARE(snapshot(home), before);
}

// Each row gives the generation of the existing account, the version value of the file's 326 line,
// the answers in order and the last message expected.
void TestExchange::importOverExistingRefused_data()
{
    QTest::addColumn<QString>("accountGeneration");
    QTest::addColumn<QString>("fileVersion");
    QTest::addColumn<QStringList>("answers");   // "yes"/"no" in order
    QTest::addColumn<QString>("lastMessage");
    QTest::newRow("replace declined") << "014" << "0140" << QStringList{"no"}
                                      << "Account 0000000005 that you are about to import already exists. All data "
                                         "in the existing Account will be replaced. Do you want to proceed?";
    QTest::newRow("upgrade declined") << "011" << "0140" << QStringList{"yes", "no"}
                                      << "Import file contains a newer version of Kovra account data, do you wish "
                                         "to upgrade this account?";
    QTest::newRow("downgrade") << "014" << "0130" << QStringList{"yes"}
                               << "Cannot downgrade account. You must delete the duplicate account and import again.";
    QTest::newRow("downgrade to zero version") << "011" << "0000" << QStringList{"yes"}
                                               << "Cannot downgrade account. You must delete the duplicate account "
                                                  "and import again.";
}

void TestExchange::importOverExistingRefused()
{
    QFETCH(QString, accountGeneration);
    QFETCH(QString, fileVersion);
    QFETCH(QStringList, answers);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000005", accountGeneration);
    home.db().SetOptionValue(id, "006", "AAAA");
    const QStringList before = snapshot(home);
    const QString file = home.file("Import/x.kva");
    // A version starting "000" is no generation accountLines can build, so the 1.0x catalogue is
    // used while the 326 line still says 0000.
    writeFile(file, fileBytes(accountLines(fileVersion.left(3) == "000" ? "010" : fileVersion.left(3), "0000000005",
                                           {{"326", fileVersion}, {"006", "BBBB"}})));
    // The number of queued answers is the number of questions the refusal needs; the checks that
    // follow prove none were left over and none were asked without one.
    for (const QString &a : answers)
        a == "yes" ? dialogs.answerYes() : dialogs.answerNo();

    QVERIFY(!ImportAccount(home.db(), file));
    QCOMPARE(dialogs.pendingAnswers(), 0);
    QVERIFY(!dialogs.unansweredQuestion());
    // QTEST compares with the lastMessage column of the current row.
    QTEST(dialogs.lastText(), "lastMessage");
    QCOMPARE(snapshot(home), before);
}

void TestExchange::engineFailureChangesNothing_data()
{
    QTest::addColumn<QString>("existingGeneration");   // empty: the account is new
    QTest::addColumn<QStringList>("answers");
    QTest::newRow("new account") << "" << QStringList{};
    QTest::newRow("existing, same generation") << "014" << QStringList{"yes"};
    QTest::newRow("existing, upgraded") << "011" << QStringList{"yes", "yes"};
}

void TestExchange::engineFailureChangesNothing()
{
    QFETCH(QString, existingGeneration);
    QFETCH(QStringList, answers);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    if (!existingGeneration.isEmpty())
        home.addAccount("000000000C", existingGeneration);
    // The engine fails on the last option row, after everything else was written.
    for (const char *event : {"INSERT", "UPDATE"})
        AddFailTrigger(home.db().accountDatabase(), QString("fail%1").arg(event), event, "tblKovraOptions",
                       "NEW.KovraOptionValue = '9.9.9.9'", "disk full");
    const QStringList before = snapshot(home);
    const QString file = home.file("Import/boom.kva");
    writeFile(file, fileBytes(accountLines("014", "000000000C", {{"385", "9.9.9.9"}, {"006", "9999"}})));
    for (const QString &a : answers)
        a == "yes" ? dialogs.answerYes() : dialogs.answerNo();
    // The error must reach the caller as DatabaseError, and the snapshot must match, so every
    // write of the import is undone with it.
    bool thrown = false;
    try {
        ImportAccount(home.db(), file);
    } catch (const DatabaseError &) {
        thrown = true;
    }
    QVERIFY(thrown);
    QCOMPARE(snapshot(home), before);
}

// Versions newer than any known generation, including one of five digits.
void TestExchange::importNewerGenerationRefused_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("1.5x") << "0150";
    QTest::newRow("far newer") << "1000";
    QTest::newRow("five digits") << "10140";
}

void TestExchange::importNewerGenerationRefused()
{
    QFETCH(QString, version);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("0000000006", "014");
    const QStringList before = snapshot(home);
    const QString file = home.file("Import/x.kva");
    // The same refusal is checked for a number that exists and one that does not, so no replace
    // question is asked before the version is checked.
    for (const char *number : {"0000000006", "0000000007"}) {   // existing and new
        // The version message is timed, with a lifetime of 5000 ms; it is closed before clear so
        // the next pass starts with no message shown.
        dialogs.closeTimedMessages();
        dialogs.clear();
        writeFile(file, fileBytes(accountLines("014", number, {{"326", version}})));
        QVERIFY(!ImportAccount(home.db(), file));
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.lastText(), QString("Incorrect Kovra Version in Import File."));
        QCOMPARE(dialogs.shown().last().lifetimeMs, 5000);
        QCOMPARE(snapshot(home), before);
    }
}

// Rows are raw bytes so damaged encodings can be fed in as well as well-encoded files with wrong
// content.
void TestExchange::importBadFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QStringList good = accountLines("014", "0000000008");
    QByteArray damaged = fileBytes(good);
    // Flipping one bit of byte 100 keeps the length but spoils the check sum.
    damaged[100] = char(damaged[100] ^ 0x04);
    QTest::newRow("bad check sum") << damaged;
    QTest::newRow("cut short") << fileBytes(good).left(300);
    QTest::newRow("empty list") << QByteArray(2, '\0');
    QTest::newRow("fifteen lines") << fileBytes(good.mid(0, 15));
    QStringList noVersion = good;
    // CatalogueIndexOf is one-based, hence the -1 to reach the 326 line in the list.
    noVersion.removeAt(CatalogueIndexOf("326") - 1);
    QTest::newRow("no version line") << fileBytes(noVersion);
    QStringList noName = good;
    noName[2] = "003";
    QTest::newRow("line without name") << fileBytes(noName);
    QStringList stars = good;
    stars[20] = "***";
    QTest::newRow("line of separators") << fileBytes(stars);
    QStringList badVersion = good;
    badVersion[CatalogueIndexOf("326") - 1] = "326*SoftwareVersion*01Z0";
    QTest::newRow("unreadable version") << fileBytes(badVersion);
    QStringList shortNumber = good;
    shortNumber[2] = "003*AccountCode*12345";
    QTest::newRow("account number not ten digits") << fileBytes(shortNumber);
    QStringList longValue = good;
    longValue[0x1A - 1] = "01A*EMail1*" + QString(65, 'm');
    QTest::newRow("value too long") << fileBytes(longValue);
    QStringList longIp = good;
    longIp.last() = "950*Account_IP_Address*1234.1234.1234.1234";
    QTest::newRow("address too long") << fileBytes(longIp);
    QStringList duplicate = good;
    duplicate.insert(40, duplicate[39]);
    QTest::newRow("repeated option") << fileBytes(duplicate);
    QStringList wideNumber = good;
    wideNumber[30] = "0301*X*1";
    QTest::newRow("option number too wide") << fileBytes(wideNumber);
    // A template file and a receiver-table line are well encoded but of the wrong kind, and must
    // be refused as account files.
    QStringList templ;
    for (const CatalogueEntry &e : CatalogueEntries(Generation::V14))
        templ << DisplayNumber(e.OptionNumber) + "*" + e.OptionDefault;
    QTest::newRow("template file") << fileBytes(templ);
    QTest::newRow("receiver table file") << fileBytes({"0*0*1*0*0*3061*0*0*320*0*0*0*5*0000000008*10.0.0.1*K*M"});
}

void TestExchange::importBadFile()
{
    QFETCH(QByteArray, bytes);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    // The file's number exists, so any prompt would be the replace question; the test expects the
    // refusal to come before it.
    home.addAccount("0000000008", "014");   // the flow must not even reach the replace question
    const QStringList before = snapshot(home);
    const QString file = home.file("Import/bad.kva");
    writeFile(file, bytes);
    QVERIFY(!ImportAccount(home.db(), file));
    QVERIFY(!dialogs.unansweredQuestion());
    QCOMPARE(dialogs.texts(), QStringList{kNotAccount});
    // Unlike the timed version message, this one has lifetime 0.
    QCOMPARE(dialogs.shown().first().lifetimeMs, 0);
    QCOMPARE(snapshot(home), before);
}

// The detail names the option by display number and catalogue name: option 013 shows as 019, 325
// as 805.
void TestExchange::importValueOfAnotherForm_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("detail");
    QTest::newRow("address part 300") << "001" << "300.1.1.1" << "Option 001 (IP_Address): four parts 0-255.";
    QTest::newRow("address of three parts") << "007" << "10.0.0" << "Option 007 (Receiver1IP): four parts 0-255.";
    QTest::newRow("port above 65535") << "013" << "70000" << "Option 019 (ConsolePort): a number 0-65535.";
    QTest::newRow("negative port") << "009" << "-1" << "Option 009 (Receiver1LocalPort): a number 0-65535.";
    QTest::newRow("installer code") << "006" << "XYZ1" << "Option 006 (InstallerCode): 4 hexadecimal digits.";
    QTest::newRow("short key half") << "005" << "123" << "Option 005 (EncryptKey2): 16 hexadecimal digits.";
    QTest::newRow("flag") << "017" << "GG" << "Option 023 (Supervision): one or two hexadecimal digits.";
    QTest::newRow("byte") << "032" << "100" << "Option 050 (SIACode01): 2 hexadecimal digits.";
    QTest::newRow("short MAC") << "325" << "02C0DE" << "Option 805 (MACAddress): 12 hexadecimal digits.";
    QTest::newRow("long password") << "020" << QString(33, 'p') << "Option 032 (SMTPPassword): at most 32 characters.";
    // The module address is what a module command connects to: four decimal octets, never a name.
    const QString line950 = "Line 950 (Account_IP_Address): four parts 0-255.";
    QTest::newRow("address line names a host") << "950" << "evil.example" << line950;
    QTest::newRow("address line localhost") << "950" << "localhost" << line950;
    QTest::newRow("address line IPv6") << "950" << "::1" << line950;
    QTest::newRow("address line parts 256") << "950" << "256.256.256.256" << line950;
    QTest::newRow("address line empty") << "950" << "" << line950;
    QTest::newRow("receiver address empty") << "00B" << "" << "Option 011 (Receiver2IP): four parts 0-255.";
    // Option 003 is overridden here, which accountLines allows since values are applied after the
    // account number.
    QTest::newRow("factory account code") << "003" << "0000FFFFFF" << "Option 003 (AccountCode): Invalid Account Number.";
}

// A value the console could not have stored is refused by option and rule;
// nothing is imported, over an existing account or as a new one.
void TestExchange::importValueOfAnotherForm()
{
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(QString, detail);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("0000000010", "014");
    const QStringList before = snapshot(home);
    const QString file = home.file("Import/odd.kva");
    for (const char *number : {"0000000010", "0000000011"}) {
        dialogs.clear();
        // For 950 the bad value goes in as the module address; every other row overrides one
        // option line.
        writeFile(file, fileBytes(option == "950" ? accountLines("014", number, {}, value)
                                                  : accountLines("014", number, {{option, value}})));
        QVERIFY(!ImportAccount(home.db(), file));
        QVERIFY(!dialogs.unansweredQuestion());
        QCOMPARE(dialogs.texts(), QStringList{kNotAccount + "\n" + detail});
        QCOMPARE(snapshot(home), before);
    }
}

// Each row gives the generation, the option numbers whose lines are removed, whether an account of
// that number already exists, and whether the remaining lines are reordered.
void TestExchange::importCompletesMissingOptions_data()
{
    QTest::addColumn<QString>("generation");
    QTest::addColumn<QStringList>("removed");   // option numbers whose lines the file lacks
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("shuffled");          // the remaining lines in another order
    QTest::newRow("one line gone") << "014" << QStringList{"044"} << false << false;
    QStringList fourteen;
    // 0x035 to 0x042 inclusive is fourteen options.
    for (int n = 0x035; n <= 0x042; ++n)
        fourteen << QString("%1").arg(n, 3, 16, QChar('0')).toUpper();
    QTest::newRow("fourteen lines gone") << "014" << fourteen << false << false;
    QStringList tail;
    // From the sixteenth entry on, every option except the version is removed, leaving fifteen
    // option lines, the 326 line and the 950 line.
    for (const CatalogueEntry &e : CatalogueEntries(Generation::V14).mid(15))
        if (e.OptionNumber != "326")
            tail << e.OptionNumber;
    QTest::newRow("only fifteen lines and the version") << "014" << tail << false << false;
    QTest::newRow("lines in another order") << "014" << QStringList{} << false << true;
    QTest::newRow("over an existing account") << "010" << QStringList{"010", "042"} << true << true;
}

// An account always has exactly its generation's options, in catalogue order,
// each holding the value of the line that names it; what the file lacks takes
// the catalogue default and is reported.
void TestExchange::importCompletesMissingOptions()
{
    QFETCH(QString, generation);
    QFETCH(QStringList, removed);
    QFETCH(bool, existing);
    QFETCH(bool, shuffled);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const QString number = "00000000D1";
    if (existing) {
        // The removed options of the existing account get "stale", so the test proves they take
        // the catalogue default and not the old value.
        const int old = home.addAccount(number, generation);
        for (const QString &n : removed)
            home.db().SetOptionValue(old, n, "stale");
        dialogs.answerYes();
    }
    Generation g;
    QVERIFY(GenerationFromCode(generation, &g));
    // A value for every option that differs from its neighbours' and its default.
    Values values{{"004", "0123456789ABCDEF"}, {"005", "FEDCBA9876543210"}};
    // k is the one-based catalogue position; validation "04" options get k in two upper-case hex
    // digits, k=26 giving "1A", and address options other than 001 get 10.0.0.k.
    int k = 0;
    for (const CatalogueEntry &e : CatalogueEntries(g)) {
        ++k;
        if (e.OptionTypeValidation == "04")
            values.insert(e.OptionNumber, QString("%1").arg(k, 2, 16, QChar('0')).toUpper());
        else if (e.OptionTypeValidation == "01" && e.OptionNumber != "001")
            values.insert(e.OptionNumber, QString("10.0.0.%1").arg(k));
    }
    QStringList lines = accountLines(generation, number, values);
    for (const QString &n : removed) {
        for (int i = 0; i < lines.size(); ++i)
            if (Word(lines[i], 1) == n)
                lines.removeAt(i--);
    }
    // Swapping positions 3 and 4 puts 005 before 004; the reverse then runs from the third line up
    // to the last three lines, so the key is only right if halves are joined by option number and
    // not by position.
    if (shuffled) {
        lines.swapItemsAt(3, 4);   // the two key halves
        std::reverse(lines.begin() + 2, lines.end() - 3);
    }
    const QString file = home.file("Import/gaps.kva");
    writeFile(file, fileBytes(lines));

    int id = 0;
    QStringList defaulted;
    QVERIFY(ImportAccount(home.db(), file, &id, &defaulted));
    QStringList expectedRows;
    QStringList expectedDefaulted;
    // The expected rows follow the catalogue, not the file; defaulted options are expected by
    // display number in catalogue order.
    for (const CatalogueEntry &e : CatalogueEntries(g)) {
        QString v = e.OptionNumber == "003" ? number : values.value(e.OptionNumber, e.OptionDefault);
        if (removed.contains(e.OptionNumber)) {
            v = e.OptionDefault;
            expectedDefaulted << DisplayNumber(e.OptionNumber);
        }
        expectedRows << e.OptionNumber + "=" + v;
    }
    QStringList rows;
    // The old value after '|' is dropped, since over an existing account it may hold earlier
    // values.
    for (const QString &r : optionRows(home, id))
        rows << r.section('|', 0, 0);
    QCOMPARE(rows, expectedRows);
    QCOMPARE(defaulted, expectedDefaulted);
    QCOMPARE(home.accountField(id, "KovraKey"), QString("0123456789ABCDEFFEDCBA9876543210"));
    // The receiver fields of the account row must follow the stored option values even when the
    // lines came in another order.
    QCOMPARE(home.accountField(id, "Receiver2"), home.optionValue(id, "00B"));
    QCOMPARE(home.accountField(id, "Receiver3Gateway"), home.optionValue(id, "010"));
}

// "049" has no catalogue entry at all, so its detail has no name; the last row removes the 003
// line and expects the bare refusal.
void TestExchange::importRefusesOptionOfAnotherGeneration_data()
{
    QTest::addColumn<QString>("generation");
    QTest::addColumn<QString>("extraLine");
    QTest::addColumn<QString>("detail");
    QTest::newRow("1.0x file with a DVACS line") << "010" << "043*DVACS Account*00"
                                                 << "Option 067 (DVACS Account) is not an option of a V1.0x Kovra.";
    QTest::newRow("1.2x file with option 048") << "012" << "048*HeartbeatInterval*0A"
                                              << "Option 072 (HeartbeatInterval) is not an option of a V1.2x Kovra.";
    QTest::newRow("option no catalogue has") << "014" << "049*Spare*00"
                                             << "Option 073 is not an option of a V1.4x Kovra.";
    QTest::newRow("no account number") << "014" << "" << "";
}

void TestExchange::importRefusesOptionOfAnotherGeneration()
{
    QFETCH(QString, generation);
    QFETCH(QString, extraLine);
    QFETCH(QString, detail);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("00000000D2", "014");
    const QStringList before = snapshot(home);
    QStringList lines = accountLines(generation, "00000000D3");
    if (extraLine.isEmpty())
        lines.removeAt(2);   // the 003 line
    else
        lines.insert(40, extraLine);
    const QString file = home.file("Import/foreign.kva");
    writeFile(file, fileBytes(lines));
    QVERIFY(!ImportAccount(home.db(), file));
    QCOMPARE(dialogs.texts(), QStringList{detail.isEmpty() ? kNotAccount : kNotAccount + "\n" + detail});
    QCOMPARE(snapshot(home), before);
}

// Values a naive split on '*' or trimming would change: stars anywhere, blanks, an apostrophe,
// non-ASCII Latin letters and 64 characters, one under the length refused in importBadFile.
void TestExchange::awkwardValuesSurviveRoundTrip_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::newRow("star inside") << "020" << "a*b";
    QTest::newRow("empty") << "01A" << "";
    QTest::newRow("blanks around") << "01B" << " x ";
    QTest::newRow("apostrophe") << "01C" << "O'Brien@example.com";
    QTest::newRow("leading stars") << "01E" << "**smtp";
    QTest::newRow("trailing star") << "01F" << "acct*";
    QTest::newRow("only stars") << "020" << "***";
    QTest::newRow("latin-1") << "020" << QString::fromUtf8("p\u00e4ss\u00df");
    QTest::newRow("full width") << "01A" << QString(64, 'w');
}

void TestExchange::awkwardValuesSurviveRoundTrip()
{
    QFETCH(QString, option);
    QFETCH(QString, value);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000009", "014");
    home.db().SetOptionValue(id, option, value);
    // The neighbour is emptied too, so an empty value sits next to the awkward one in the file.
    const QString neighbour = option == "01B" ? "01A" : "01B";
    home.db().SetOptionValue(id, neighbour, "");   // an empty neighbour as well
    const QStringList rows = optionRows(home, id);
    const QString file = home.file("Export/round.kva");
    QVERIFY(ExportAccount(home.db(), file, id));

    // Over the existing account after the values were changed.
    home.db().SetOptionValue(id, option, "changed");
    home.db().SetOptionValue(id, neighbour, "changed");
    dialogs.answerYes();
    QVERIFY(ImportAccount(home.db(), file));
    QCOMPARE(home.optionValue(id, option), value);
    QCOMPARE(optionRows(home, id), rows);

    // As a new account.
    home.db().DeleteAccount(id);
    int newId = 0;
    QVERIFY(ImportAccount(home.db(), file, &newId));
    QCOMPARE(home.optionValue(newId, option), value);
    QCOMPARE(optionRows(home, newId), rows);

    // Values without "*" that are not empty read the same by the plain word rule.
    for (const QString &line : readLines(file)) {
        const QString v = line.section('*', 2);
        if (!v.isEmpty() && !v.contains('*')) {
            QStringList f;
            QVERIFY(SplitExchangeLine(line, 2, &f));
            QCOMPARE(Word(line, 3), f[2]);
        }
    }
}

// The euro sign is not carried by the file, where the Latin letters above are; the export is
// expected to fail without creating a file and to name option 020 and its name.
void TestExchange::valueFileCannotCarryIsRefused()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("000000000A", "014");
    home.db().SetOptionValue(id, "020", QString::fromUtf8("\u20ac100"));
    const QString file = home.file("Export/euro.kva");
    QVERIFY(!ExportAccount(home.db(), file, id));
    QVERIFY(!QFile::exists(file));
    QCOMPARE(dialogs.shown().size(), 1);
    QVERIFY2(dialogs.lastText().contains("020") && dialogs.lastText().contains("SMTPPassword"),
             qPrintable(dialogs.lastText()));
}

// leading is the number of words before the value; after them the rest of the line, stars
// included, is the value. Runs of stars between the leading words count as one separator, but only
// one star is taken before the value, so "**s" after the name gives "*s".
void TestExchange::exchangeLineFields_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("leading");
    QTest::addColumn<QStringList>("fields");   // empty: refused
    QTest::newRow("plain") << "001*IP_Address*1.2.3.4" << 2 << QStringList{"001", "IP_Address", "1.2.3.4"};
    QTest::newRow("star in value") << "020*SMTPPassword*a*b" << 2 << QStringList{"020", "SMTPPassword", "a*b"};
    QTest::newRow("empty value") << "01A*EMail1*" << 2 << QStringList{"01A", "EMail1", ""};
    QTest::newRow("no separator after name") << "01A*EMail1" << 2 << QStringList{"01A", "EMail1", ""};
    QTest::newRow("runs between leading words") << "**001***IP_Address*x" << 2
                                                 << QStringList{"001", "IP_Address", "x"};
    QTest::newRow("value starting with star") << "01E*SMTPServer**s" << 2 << QStringList{"01E", "SMTPServer", "*s"};
    QTest::newRow("template") << "806*0140" << 1 << QStringList{"806", "0140"};
    QTest::newRow("template empty") << "026*" << 1 << QStringList{"026", ""};
    QTest::newRow("missing name") << "003" << 2 << QStringList{};
    QTest::newRow("only stars") << "***" << 1 << QStringList{};
    QTest::newRow("empty line") << "" << 1 << QStringList{};
}

void TestExchange::exchangeLineFields()
{
    QFETCH(QString, line);
    QFETCH(int, leading);
    QFETCH(QStringList, fields);
    QStringList got;
    // An empty fields list marks a line that must be refused, and then the output is not compared.
    QCOMPARE(SplitExchangeLine(line, leading, &got), !fields.isEmpty());
    if (!fields.isEmpty())
        QCOMPARE(got, fields);
}

void TestExchange::templateRoundTrip()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    // Loading the 1.4x catalogue fills tblTemplate with defaults, 85 rows.
    home.db().LoadTemplateCatalogue("014");
    setTemplateValue(home, "026", "a*b");        // EMail1
    setTemplateValue(home, "027", " x ");        // EMail2
    setTemplateValue(home, "006", "BEEF");
    setTemplateValue(home, "001", "");
    const QStringList saved = templateRows(home);
    const QString file = home.file("t.tpl");
    QVERIFY(SaveTemplateFile(home.db(), file));
    const QStringList lines = readLines(file);
    // One line per row as "display*value": 001 empty first, the version 806 in the middle, 901
    // last.
    QCOMPARE(lines.size(), 85);
    QCOMPARE(lines.first(), QString("001*"));
    QVERIFY(lines.contains("806*0140"));
    QCOMPARE(lines.last(), QString("901*0.0.0.0"));

    // Reloading the catalogue resets the edited values, so the rows must differ before the file is
    // loaded.
    home.db().LoadTemplateCatalogue("014");
    QVERIFY(templateRows(home) != saved);
    home.db().setTemplateGeneration("014");
    QCOMPARE(LoadTemplateFile(home.db(), file), int(TemplateLoaded));
    QCOMPARE(templateRows(home), saved);
    QVERIFY(dialogs.shown().isEmpty());
}

// A 1.3x template loaded while the 1.4x catalogue is in place. Values before the version line are
// read, each stored under the option its line names; what comes after, such as 901, is not reached
// and keeps the 1.4x default.
void TestExchange::templateOtherGeneration()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.db().LoadTemplateCatalogue("013");
    setTemplateValue(home, "006", "CAFE");       // before the version line
    setTemplateValue(home, "801", "11");         // 321: line 72, which is 048 in 1.4x
    setTemplateValue(home, "901", "1.1.1.1");    // 385, after the version line
    const QString file = home.file("old.tpl");
    QVERIFY(SaveTemplateFile(home.db(), file));

    home.db().LoadTemplateCatalogue("014");
    QCOMPARE(LoadTemplateFile(home.db(), file), int(TemplateOtherGeneration));
    const QStringList rows = templateRows(home);
    QCOMPARE(rows.size(), 85);
    QVERIFY(rows.contains("006*CAFE"));          // read before the version line
    QVERIFY(rows.contains("801*11"));            // stored under the option its line names
    QVERIFY(rows.contains("072*0A"));            // not in the file: the 1.4x default
    QVERIFY(rows.contains("901*0.0.0.0"));       // not reached: the 1.4x default
    QVERIFY(rows.contains("806*0140"));
    QVERIFY(dialogs.shown().isEmpty());
}

void TestExchange::templateFirstGenerationAcceptsZeroVersion()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.db().LoadTemplateCatalogue("010");
    setTemplateValue(home, "806", "0000");
    setTemplateValue(home, "006", "0101");
    const QString file = home.file("zero.tpl");
    QVERIFY(SaveTemplateFile(home.db(), file));
    home.db().LoadTemplateCatalogue("010");
    QCOMPARE(LoadTemplateFile(home.db(), file), int(TemplateLoaded));
    QVERIFY(templateRows(home).contains("806*0000"));
    QVERIFY(templateRows(home).contains("006*0101"));
    // The same file is another generation for 1.1x.
    home.db().LoadTemplateCatalogue("011");
    QCOMPARE(LoadTemplateFile(home.db(), file), int(TemplateOtherGeneration));
}

void TestExchange::templateBadFileLeavesTableAlone_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QByteArray damaged = fileBytes({"001*1.2.3.4", "806*0140"});
    // Replacing byte 3 spoils the check sum of an otherwise small good file.
    damaged[3] = 'X';
    QTest::newRow("bad check sum") << damaged;
    QTest::newRow("account file") << fileBytes(accountLines("014", "0000000001"));
    QTest::newRow("line without number") << fileBytes({"001*1.2.3.4", "*"});
    QTest::newRow("value too long") << fileBytes({"001*" + QString(65, '1')});
    QTest::newRow("one byte") << QByteArray(1, '\0');
    // Values are checked against the option each line names.
    QStringList lines;
    for (const CatalogueEntry &e : CatalogueEntries(Generation::V14))
        lines << DisplayNumber(e.OptionNumber) + "*" + e.OptionDefault;
    QStringList badPort = lines;
    // One-based index of option 013, whose display number is 019; 65536 is one past the largest
    // port.
    badPort[CatalogueIndexOf("013") - 1] = "019*65536";
    QTest::newRow("port out of range") << fileBytes(badPort);
    QStringList badAddress = lines;
    badAddress[0] = "001*1.2.3";
    QTest::newRow("address of three parts") << fileBytes(badAddress);
    // Every line names an option of the generation, once.
    QTest::newRow("option the generation lacks") << fileBytes(QStringList(lines) << "073*00");
    QStringList repeated = lines;
    repeated.insert(10, "006*ABCD");
    QTest::newRow("option named twice") << fileBytes(repeated);
    QStringList shifted = lines;
    shifted[70] = "780*02";   // between the two regions
    QTest::newRow("number between the regions") << fileBytes(shifted);
}

// A line out of place shifts nothing: each value goes to the option its line
// names, and an option the file lacks keeps its default.
void TestExchange::templateStoresByOptionNumber()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.db().LoadTemplateCatalogue("014");
    setTemplateValue(home, "006", "BEEF");
    setTemplateValue(home, "067", "11");
    setTemplateValue(home, "068", "22");
    setTemplateValue(home, "069", "33");
    setTemplateValue(home, "801", "44");
    const QStringList saved = templateRows(home);
    const QString file = home.file("moved.tpl");
    QVERIFY(SaveTemplateFile(home.db(), file));
    QStringList lines = readLines(file);
    // Option 044 is display 068, so its line is dropped before the whole file is reversed.
    lines.removeAt(CatalogueIndexOf("044") - 1);   // display 068
    std::reverse(lines.begin(), lines.end());

    writeFile(file, fileBytes(lines));
    home.db().LoadTemplateCatalogue("014");
    QCOMPARE(LoadTemplateFile(home.db(), file), int(TemplateLoaded));
    QStringList expected = saved;
    // The dropped option keeps the value the fresh catalogue load gave it, while every other row
    // must get its saved value despite the reversed order.
    expected[CatalogueIndexOf("044") - 1] = "068*01";
    QCOMPARE(templateRows(home), expected);
    QVERIFY(dialogs.shown().isEmpty());
}

void TestExchange::templateBadFileLeavesTableAlone()
{
    QFETCH(QByteArray, bytes);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.db().LoadTemplateCatalogue("014");
    setTemplateValue(home, "006", "ABCD");
    const QStringList before = templateRows(home);
    const QString file = home.file("bad.tpl");
    writeFile(file, bytes);
    // A refusal returns TemplateNotValid, shows one message starting with the template refusal
    // line, and leaves every row as it was.
    QCOMPARE(LoadTemplateFile(home.db(), file), int(TemplateNotValid));
    QCOMPARE(dialogs.texts().size(), 1);
    QVERIFY2(dialogs.texts().first().startsWith("This is not a valid Kovra Template file."),
             qPrintable(dialogs.texts().first()));
    QCOMPARE(templateRows(home), before);
}

void TestExchange::optionsAsTemplate()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("000000000B", "012");
    home.db().SetOptionValue(id, "01A", "me*you@x");
    home.db().SetOptionValue(id, "047", "05");
    // A 1.2x account has 84 options, so the template has 84 lines.
    const QList<OptionValue> options = AccountOptionValues(home.db(), id);
    QCOMPARE(options.size(), 84);
    const QString file = home.file("acct.tpl");
    QVERIFY(SaveOptionsAsTemplate(file, options));

    QCOMPARE(dialogs.progressTexts().first(), QString("Exporting Template. Please wait..."));
    const QList<int> percents = dialogs.progressPercents();
    QVERIFY(!percents.isEmpty());
    QCOMPARE(percents.last(), 100);
    // Progress must never go back and must end at 100.
    for (int i = 1; i < percents.size(); ++i)
        QVERIFY(percents[i] >= percents[i - 1]);

    const QStringList lines = readLines(file);
    QCOMPARE(lines.size(), 84);
    QCOMPARE(lines[9], QString("010*3061"));      // option 00A
    QVERIFY(lines.contains("806*0120"));
    QVERIFY(lines.contains("026*me*you@x"));

    // Loaded as a 1.2x template it gives the account's values back.
    home.db().LoadTemplateCatalogue("012");
    QCOMPARE(LoadTemplateFile(home.db(), file), int(TemplateLoaded));
    QStringList expected;
    // Loading the file with the 1.2x catalogue must give back exactly the account's values, in
    // catalogue order.
    for (const OptionValue &o : options)
        expected << DisplayNumber(o.OptionNumber) + "*" + o.KovraOptionValue;
    QCOMPARE(templateRows(home), expected);
}

void TestExchange::receiverTableRoundTrip()
{
    ScriptedDialogs dialogs;
    TempHome home;
    ReceiverTableEntry a;
    a.Connect = 3;
    a.Count = 65535;
    a.Full = true;
    a.LastResponse = -2;
    a.Local = true;
    a.Port = 3061;
    a.Present = true;
    // The largest 32-bit unsigned value and Count at 65535 check that wide fields are written and
    // read back without being cut.
    a.Sequence = 4294967295LL;
    a.Software = 320;
    a.Supervised = 1;
    a.Test = 7;
    a.TimeStamp = 123456789;
    a.Kovra_ID = 12;
    a.KovraAccount = "00000000AB";
    a.KovraIP = "10.0.0.5";
    a.KovraKey = "000102030405060708090A0B0C0D0E0F";
    a.KovraMAC = "02C0DE000001";
    ReceiverTableEntry free;   // a free slot: empty key and MAC in the middle of the line
    free.KovraAccount = "0000000000";
    free.KovraIP = "0.0.0.0";
    const QString file = home.file("t.tbl");
    QVERIFY(SaveReceiverTableFile(file, {a, free}));
    const QStringList lines = readLines(file);
    // Fields are written in a fixed order separated by stars, true as 1; the free slot ends in
    // "**" because both its key and MAC are empty.
    QCOMPARE(lines.first(), QString("3*65535*1*-2*1*3061*1*4294967295*320*1*7*123456789*12*00000000AB*10.0.0.5*"
                                    "000102030405060708090A0B0C0D0E0F*02C0DE000001"));
    QCOMPARE(lines[1], QString("0*0*0*0*0*0*0*0*0*0*0*0*0*0000000000*0.0.0.0**"));

    ReceiverTableEntry existing;
    existing.KovraAccount = "0000000001";
    QList<ReceiverTableEntry> table{existing};
    // Loading appends to the table it is given, keeping the existing entry first.
    QVERIFY(LoadReceiverTableFile(file, table));
    QCOMPARE(table.size(), 3);   // appended
    QVERIFY(table[0] == existing);
    QVERIFY(table[1] == a);
    QVERIFY(table[2] == free);
    QVERIFY(dialogs.shown().isEmpty());
}

// Lines in the form another console writes: Full reads true only for 1, a field that is not a
// number or out of range reads as 0 instead of refusing the line, a trailing separator is allowed,
// and an empty key keeps its place so the MAC still lands in its own field.
void TestExchange::receiverTableForeignLines_data()
{
    const QString kKey = "0123456789ABCDEF0123456789ABCDEF";
    const QString kMac = "02C0DE000001";
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("full");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("software");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("mac");
    QTest::newRow("full written 1") << "0*0*1*0*0*3061*0*0*320*0*0*0*5*0000000001*10.0.0.1*0123456789ABCDEF0123456789ABCDEF*02C0DE000001" << true << 3061
                                    << 320 << kKey << kMac;
    QTest::newRow("full written 2") << "0*0*2*0*0*3061*0*0*320*0*0*0*5*0000000001*10.0.0.1*0123456789ABCDEF0123456789ABCDEF*02C0DE000001" << false
                                    << 3061 << 320 << kKey << kMac;
    QTest::newRow("not a number") << "0*0*1*0*0*port*0*0*x1*0*0*0*5*0000000001*10.0.0.1*0123456789ABCDEF0123456789ABCDEF*02C0DE000001" << true << 0 << 0
                                  << kKey << kMac;
    QTest::newRow("out of range") << "0*0*1*0*0*70000*0*0*-1*0*0*0*5*0000000001*10.0.0.1*0123456789ABCDEF0123456789ABCDEF*02C0DE000001" << true << 0 << 0
                                  << kKey << kMac;
    QTest::newRow("trailing separator") << "0*0*1*0*0*1*0*0*2*0*0*0*5*0000000001*10.0.0.1*0123456789ABCDEF0123456789ABCDEF*02C0DE000001*" << true << 1
                                        << 2 << kKey << kMac;
    QTest::newRow("empty key keeps its place") << "0*0*1*0*0*1*0*0*2*0*0*0*5*0000000001*10.0.0.1**02C0DE000001" << true
                                               << 1 << 2 << "" << kMac;
}

void TestExchange::receiverTableForeignLines()
{
    QFETCH(QString, line);
    ScriptedDialogs dialogs;
    TempHome home;
    const QString file = home.file("f.tbl");
    writeFile(file, fileBytes({line}));
    QList<ReceiverTableEntry> table;
    QVERIFY(LoadReceiverTableFile(file, table));
    QCOMPARE(table.size(), 1);
    QTEST(table[0].Full, "full");
    QTEST(int(table[0].Port), "port");
    QTEST(int(table[0].Software), "software");
    QTEST(table[0].KovraKey, "key");
    QTEST(table[0].KovraMAC, "mac");
    QCOMPARE(table[0].KovraAccount, QString("0000000001"));
    QCOMPARE(table[0].Kovra_ID, 5);
}

void TestExchange::receiverTableFailures()
{
    ScriptedDialogs dialogs;
    TempHome home;
    const QString file = home.file("x.tbl");
    // An empty table is not saved and leaves no file behind.
    QVERIFY(!SaveReceiverTableFile(file, {}));
    QVERIFY(!QFile::exists(file));

    ReceiverTableEntry e;
    e.KovraAccount = "0000000001";
    QList<ReceiverTableEntry> table{e};
    const auto original = table;
    // A file that does not decode, an account line, and a line of three fields: each is refused
    // with the table message and the table keeps its size.
    for (const QByteArray &bytes :
         {QByteArray::fromHex("0361626301FF"), fileBytes({"001*IP_Address*1.2.3.4"}), fileBytes({"1*2*3"})}) {
        dialogs.clear();
        writeFile(file, bytes);
        QVERIFY(!LoadReceiverTableFile(file, table));
        QCOMPARE(dialogs.texts(), QStringList{"This is not a valid Kovra Table file."});
        QCOMPARE(table.size(), original.size());
    }
}

void TestExchange::receiverTableValuesOfAnotherForm_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("detail");   // empty: loaded
    const QString key = "0123456789ABCDEF0123456789ABCDEF";
    const QString ip = "KovraIP: four parts 0-255.";
    QTest::newRow("address names a host") << "0000000001" << "evil.example" << key << ip;
    QTest::newRow("localhost") << "0000000001" << "localhost" << key << ip;
    QTest::newRow("IPv6") << "0000000001" << "::1" << key << ip;
    QTest::newRow("parts 256") << "0000000001" << "256.256.256.256" << key << ip;
    QTest::newRow("account not hexadecimal") << "00000000ZZ" << "10.0.0.1" << key
                                             << "KovraAccount: 10 hexadecimal digits.";
    QTest::newRow("key of 31 digits") << "0000000001" << "10.0.0.1" << key.left(31)
                                      << "KovraKey: 32 hexadecimal digits or empty.";
    QTest::newRow("free slot") << "0000000000" << "0.0.0.0" << "" << "";
}

// A table file's text fields pass the rules of the forms a receiver holds; a
// file with one entry outside them is refused whole.
void TestExchange::receiverTableValuesOfAnotherForm()
{
    QFETCH(QString, account);
    QFETCH(QString, address);
    QFETCH(QString, key);
    QFETCH(QString, detail);
    ScriptedDialogs dialogs;
    TempHome home;
    const QString file = home.file("odd.tbl");
    // A good first entry, so the message must name entry 2 and a refusal must drop the good entry
    // too.
    const QString good = "0*0*0*0*0*3061*1*0*320*0*0*0*5*0000000002*10.0.0.2**";
    writeFile(file, fileBytes({good, "0*0*0*0*0*3061*1*0*320*0*0*0*6*" + account + "*" + address + "*" + key + "*"}));
    QList<ReceiverTableEntry> table;
    // An empty detail means the file loads both entries with no message; otherwise nothing is
    // added and one message gives the entry and the rule it broke.
    QCOMPARE(LoadReceiverTableFile(file, table), detail.isEmpty());
    if (detail.isEmpty()) {
        QCOMPARE(table.size(), 2);
        QVERIFY(dialogs.shown().isEmpty());
    } else {
        QVERIFY(table.isEmpty());
        QCOMPARE(dialogs.texts(), QStringList{"This is not a valid Kovra Table file.\nEntry 2: " + detail});
    }
}

QTEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"

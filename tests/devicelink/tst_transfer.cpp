// Option transfers: block forming, single-option writes, the full write and
// verifying read, and values that must not reach the module.
#include "ModuleSimFixture.h"
#include "OptionCodec.h"
#include "ScriptedDialogs.h"

#include <QSqlQuery>
#include <QtTest>

#include <algorithm>

using namespace kovra;

namespace {
// Returns the 1-based row of option n in l, or 0 when no row has that OptionNumber. Callers
// subtract 1 to index the list, and refusedBeforeSending treats 0 as "not in the catalogue".
int rowOf(const KovraOptionList &l, const QString &n)
{
    for (int i = 0; i < l.size(); ++i)
        if (l[i].OptionNumber == n)
            return i + 1;
    return 0;
}

// Byte counts of the Read commands (third data byte) or Write commands (data
// minus the address), in order.
QList<int> transferSizes(const ModuleSimulator &sim, const char *commandHex)
{
    // Both command codes are two bytes, so fromHex gives the same QByteArray that the simulator
    // logs for each command.
    const QByteArray cmd = QByteArray::fromHex(commandHex);
    QList<int> out;
    for (const SimCommand &c : sim.commands()) {
        if (c.command != cmd)
            continue;
        // A Read's data carries the requested length in its third byte. A Write's data starts with
        // a two-byte address, so the payload is the rest. For example, a 63-byte Write with a
        // 2-byte address logs 65 bytes and reports 63.
        out << (cmd == QByteArray::fromHex("000A") ? int(std::uint8_t(c.data[2])) : int(c.data.size()) - 2);
    }
    return out;
}

// Lists, in sending order, the option number named by each Locate command.
QStringList locatedOptions(const ModuleSimulator &sim)
{
    QStringList out;
    for (const SimCommand &c : sim.commands())
        if (c.command == QByteArray::fromHex("0008"))
            out << QString::fromLatin1(c.data.toHex().toUpper()).mid(1);
    return out;
}
} // namespace

class TestTransfer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void getAllBlockSizes_data();
    void getAllBlockSizes();
    void setAllThenGetAllGivesDatabaseValues_data();
    void setAllThenGetAllGivesDatabaseValues();
    void setOptionsSkipsBoardDataAndKeyHalves();
    void setOptionsWritesStoredValue();
    void emptyTextReadIsStoredAsEmpty_data();
    void emptyTextReadIsStoredAsEmpty();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void setAllNoReplyWritesFailure();
    void getAllFailingPartWayStoresNothing_data();
    void getAllFailingPartWayStoresNothing();
    void setAllTakesTheStoredValues();
    void setAllPlacesValuesByOptionNumber_data();
    void setAllPlacesValuesByOptionNumber();
    void setAllRefusesAccountMissingAnOption();
    void progressWindowReleased();
};

// The two generations differ only in the tenth block: 2 bytes on 1.0x and 8 bytes on 1.4x. The
// 1.0x blocks add up to 499 bytes.
void TestTransfer::getAllBlockSizes_data()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<QList<int>>("sizes");
    QTest::newRow("1.0x") << int(Generation::V10) << QList<int>({63, 17, 64, 64, 64, 4, 64, 64, 64, 2, 29});
    QTest::newRow("1.4x") << int(Generation::V14) << QList<int>({63, 17, 64, 64, 64, 4, 64, 64, 64, 8, 29});
}

void TestTransfer::getAllBlockSizes()
{
    QFETCH(int, generation);
    QFETCH(QList<int>, sizes);
    ScriptedDialogs dialogs;
    ModuleSimFixture fx{Generation(generation)};
    // apply() must give the expected version for the generation, or the version check would not
    // match the simulated module.
    const LinkSettings s = fx.apply();
    QCOMPARE(s.ExpectedVersion, GenerationVersion(Generation(generation)));
    // distinct values everywhere, so a misplaced byte shows
    QVERIFY(fx.sim.setOptionValue("001", "10.1.2.3"));
    QVERIFY(fx.sim.setOptionValue("01B", "second@example.com"));
    QVERIFY(fx.sim.setOptionValue("020", "pass"));
    QVERIFY(fx.sim.setOptionValue("042", "7E"));
    QVERIFY(fx.sim.setOptionValue("32C", "10.9.8.7"));
    KovraOptionList list = fx.options();
    // The four 0/false arguments and the empty key ask for an unencrypted Get All of the whole
    // list.
    QCOMPARE(int(fx.link.GetAllOptions(list, "Getting All Options. Please wait...", false, 0, 0, false, QString())),
             int(crOk));
    QCOMPARE(transferSizes(fx.sim, "000A").mid(1), sizes);   // the first Read is the version check
    // lead-in and version check (3 commands), then one Locate and one Read per block
    QCOMPARE(fx.sim.commandCount(), 3 + 2 * int(sizes.size()));
    for (const KovraOptionRow &r : list) {
        const QString expected = r.OptionNumber == "385" ? QStringLiteral("0.0.0.0") : fx.sim.optionValue(r.OptionNumber);
        QCOMPARE(r.KovraOptionTempValue, expected);
        QCOMPARE(fx.tempValue(r.OptionNumber), expected);
    }
    QCOMPARE(fx.sim.optionValue("385"), QStringLiteral("127.0.0.1"));   // never read by a block
    // After a Get All the socket is closed, but SessionOpen stays true. The next transfer
    // therefore skips the lead-in (see the 22-command count in the next test).
    QVERIFY(!fx.link.CmdPortTCP()->isOpen());
    QVERIFY(fx.link.SessionOpen);
}

void TestTransfer::setAllThenGetAllGivesDatabaseValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("unencrypted") << QString();
    // The same round trip runs once in plain form and once with a 32-hex-digit key, so encryption
    // must not change block sizes or values.
    QTest::newRow("encrypted") << QStringLiteral("0123456789ABCDEF0011223344556677");
}

void TestTransfer::setAllThenGetAllGivesDatabaseValues()
{
    QFETCH(QString, key);
    ScriptedDialogs dialogs;
    ModuleSimFixture fx(Generation::V14, key);
    const LinkSettings s = fx.apply();
    // The changes touch options in several blocks and in the system region (321, 324). 01C is
    // given a full 64 characters to fill its field.
    const QList<QPair<QString, QString>> changes = {
        {"001", "10.0.0.5"}, {"003", "0012345678"}, {"009", "4000"}, {"017", "1"},
        {"018", "00FF"}, {"01A", "alarm@example.com"}, {"01C", QString(64, 'f')}, {"020", "secret"},
        {"02F", "99"}, {"03D", "7D"}, {"048", "1E"}, {"321", "01"}, {"324", "10.0.0.9"},
    };
    for (const auto &c : changes)
        fx.setOptionValue(c.first, c.second);
    KovraOptionList list = fx.options();
    QCOMPARE(int(fx.link.SetAllOptions(list, "Setting All Options. Please wait...", false, 0, 0, s.Encrypt, s.Key)),
             int(crOk));
    // The ten user blocks match the Get All sizes except the last 29-byte block. In its place,
    // options 321 to 324 are written one at a time as 1, 1, 1 and 4 bytes.
    QCOMPARE(transferSizes(fx.sim, "000C"), QList<int>({63, 17, 64, 64, 64, 4, 64, 64, 64, 8, 1, 1, 1, 4}));
    // The last four Locates must be those single writes, in ascending option order.
    QCOMPARE(locatedOptions(fx.sim).mid(locatedOptions(fx.sim).size() - 4), QStringList({"321", "322", "323", "324"}));
    for (const auto &c : changes)
        QCOMPARE(fx.sim.optionValue(c.first), c.second);

    // Clearing the log makes the following command count cover only the verifying read.
    fx.sim.clearLog();
    list = fx.options();
    QCOMPARE(int(fx.link.GetAllOptions(list, "Verifying All Options. Please wait...", false, 0, 0, s.Encrypt, s.Key)),
             int(crOk));
    // 11 blocks of one Locate and one Read each make 22.
    QCOMPARE(fx.sim.commandCount(), 22);   // the session is still open: no lead-in
    for (const KovraOptionRow &r : list) {
        // Option 385 is not read by any block, so its stored and temporary values need not match.
        if (r.OptionNumber == "385")
            continue;
        QCOMPARE(fx.tempValue(r.OptionNumber), fx.optionValue(r.OptionNumber));
    }
}

void TestTransfer::setOptionsSkipsBoardDataAndKeyHalves()
{
    ScriptedDialogs dialogs;
    ModuleSimFixture fx;
    fx.apply();
    // Option 004 is set in the database only. The range write below must skip it, or the module's
    // key would change.
    fx.setOptionValue("004", "FFFFFFFFFFFFFFFF");   // would change the module's key
    fx.setOptionValue("326", "0150");
    KovraOptionList list = fx.options();
    const int first = rowOf(list, "003");
    const int last = rowOf(list, "006");
    // True with a first and last row writes only that row range. Here it covers rows for options
    // 003 to 006.
    QCOMPARE(int(fx.link.SetOptions(list, "Setting Option. Please wait...", true, first, last, false, QString())),
             int(crOk));
    QCOMPARE(int(fx.link.SetOptions(list, "Setting Option. Please wait...", true, rowOf(list, "324"),
                                    rowOf(list, "328"), false, QString())),
             int(crOk));
    QStringList written = locatedOptions(fx.sim);
    written.removeAll("326");   // the version check's read
    // Only the ends of each range are written. 004 and 005 are skipped in the first range, and 325
    // to 327 in the second, even though 326 was changed in the database to 0150.
    QCOMPARE(written, QStringList({"003", "006", "324", "328"}));
    // The simulator's key stays at its all-zero start, so the skipped key option changed nothing.
    QCOMPARE(fx.sim.key(), QString(32, '0'));
    QCOMPARE(fx.sim.optionValue("326"), QStringLiteral("0140"));
    // The socket stays open after a ranged write, unlike after Get All.
    QVERIFY(fx.link.CmdPortTCP()->isOpen());   // left open for the verifying read
}

void TestTransfer::setOptionsWritesStoredValue()
{
    ScriptedDialogs dialogs;
    ModuleSimFixture fx;
    fx.apply();
    KovraOptionList list = fx.options();
    const int row = rowOf(list, "00A");
    // The list is changed in memory, not in the database. SetOptions must therefore write the row
    // it was given.
    list[row - 1].KovraOptionValue = "4321";
    QCOMPARE(int(fx.link.SetOptions(list, "Setting Option. Please wait...", true, row, row, false, QString())), int(crOk));
    QCOMPARE(fx.sim.optionValue("00A"), QStringLiteral("4321"));
    const QByteArray write = fx.sim.commands().last().data;
    // 4321 in hex is 0x10E1, so this option goes out as two binary bytes after the two-byte
    // address, not as text.
    QCOMPARE(write.mid(2), QByteArray::fromHex("10E1"));
    QCOMPARE(int(fx.link.GetOptions(list, "Verifying The Option. Please wait...", true, row, row, false, QString())),
             int(crOk));
    // Reading the same row back puts the written value into KovraOptionTempValue.
    QCOMPARE(list[row - 1].KovraOptionTempValue, QStringLiteral("4321"));
}

void TestTransfer::emptyTextReadIsStoredAsEmpty_data()
{
    QTest::addColumn<bool>("all");
    QTest::newRow("Get All") << true;
    QTest::newRow("one option") << false;
}

// A text option that is empty on the module is "" in KovraOptionTempValue, as
// its database value is, so the two compare equal; never NULL.
void TestTransfer::emptyTextReadIsStoredAsEmpty()
{
    QFETCH(bool, all);
    ScriptedDialogs dialogs;
    ModuleSimFixture fx;
    fx.apply();
    QVERIFY(fx.sim.setOptionValue("01B", ""));
    QVERIFY(fx.sim.setOptionValue("020", ""));
    QSqlQuery q(fx.db());
    // Every temporary value starts as 'stale' so the test can see which rows the read rewrote.
    QVERIFY(q.exec("UPDATE tblKovraOptions SET KovraOptionTempValue = 'stale'"));
    KovraOptionList list = fx.options();
    if (all) {
        QCOMPARE(int(fx.link.GetAllOptions(list, "Getting All Options. Please wait...", false, 0, 0, false, QString())),
                 int(crOk));
    } else {
        // The single-option read covers only 01B. Option 020 must keep 'stale', which shows the
        // single read writes nothing beyond its range.
        const int row = rowOf(list, "01B");
        QCOMPARE(int(fx.link.GetOptions(list, "Getting Option. Please wait...", true, row, row, false, QString())),
                 int(crOk));
    }
    QVERIFY(q.prepare("SELECT OptionNumber, KovraOptionTempValue FROM tblKovraOptions WHERE Kovra_ID = ? "
                      "AND OptionNumber IN ('01B', '020') ORDER BY OptionNumber"));
    q.addBindValue(fx.accountId());
    QVERIFY(q.exec());
    QStringList got;
    while (q.next())
        got << q.value(0).toString() + "=" + (q.value(1).isNull() ? QStringLiteral("NULL") : "'" + q.value(1).toString() + "'");
    QCOMPARE(got, (QStringList{"01B=''", all ? QStringLiteral("020=''") : QStringLiteral("020='stale'")}));
    // The whole table is checked, so the reads may not leave NULL in any row.
    QVERIFY(q.exec("SELECT COUNT(*) FROM tblKovraOptions WHERE KovraOptionTempValue IS NULL"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

void TestTransfer::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("named");
    // Each row gives the option, a value the module must not receive, and how the message names
    // the option. The names use the decimal option number: 01A is 26, 020 is 32, 324 is 804 and
    // 049 is 73.
    QTest::newRow("set, e-mail 65 characters") << "set" << "01A" << QString(65, 'x') << "Option 026 (EMail1)";
    QTest::newRow("set-all, password 33 characters") << "set-all" << "020" << QString(33, 'x') << "Option 032 (SMTPPassword)";
    QTest::newRow("set-all, bad address") << "set-all" << "007" << "10.0.0.300" << "Option 007 (Receiver1IP)";
    QTest::newRow("set-all, system option") << "set-all" << "324" << "1.2.3" << "Option 804 (TftpServerIP)";
    QTest::newRow("set, not in catalogue") << "set" << "049" << "00" << "Option 073";
}

void TestTransfer::refusedBeforeSending()
{
    QFETCH(QString, operation);
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(QString, named);
    ScriptedDialogs dialogs;
    ModuleSimFixture fx;
    fx.apply();
    // The value is stored in the database as well as in the list. This covers Set All, which takes
    // the stored values.
    fx.setOptionValue(option, value);
    KovraOptionList list = fx.options();
    int row = rowOf(list, option);
    // When the option is unknown, a row is inserted at index 0x48, so it becomes 1-based row 0x49
    // (73), inside the range 1..row that SetOptions is given.
    if (row == 0) {   // an option the catalogue does not know
        KovraOptionRow extra;
        extra.Kovra_ID = fx.accountId();
        extra.OptionNumber = option;
        extra.KovraOptionValue = value;
        list.insert(0x48, extra);
        row = 0x49;
    }
    list[row - 1].KovraOptionValue = value;
    const CommResult r = operation == "set"
        ? fx.link.SetOptions(list, "Setting Option. Please wait...", true, 1, row, false, QString())
        : fx.link.SetAllOptions(list, "Setting All Options. Please wait...", false, 0, 0, false, QString());
    // crNotSent differs from crNoReply, so the caller can tell that a message was already shown
    // and that no link fault occurred.
    QCOMPARE(int(r), int(crNotSent));   // its own reason was shown: never "no link"
    // No command, no logged event and exactly one dialog: the refusal comes before any connection.
    QCOMPARE(fx.sim.commandCount(), 0);
    QVERIFY(fx.events.isEmpty());
    QCOMPARE(dialogs.shown().size(), 1);
    QVERIFY2(dialogs.lastText().startsWith(named), qPrintable(dialogs.lastText()));
    QVERIFY(dialogs.lastText().contains("Nothing was sent."));
}

void TestTransfer::setAllNoReplyWritesFailure()
{
    ScriptedDialogs dialogs;
    ModuleSimFixture fx;
    fx.apply();
    // Five commands are answered: the lead-in, the version check's Locate and Read, and the first
    // block's Locate and Write. The sixth command gets no reply.
    fx.sim.faults.noReplyAfter = 5;   // lead-in, version check, first block; the second Locate goes unanswered
    KovraOptionList list = fx.options();
    QCOMPARE(int(fx.link.SetAllOptions(list, "Setting All Options. Please wait...", false, 0, 0, false, QString())),
             int(crNoReply));
    // The event log holds exactly codes 105 and 107, in that order.
    QCOMPARE(fx.eventCodes(), QList<int>({105, 107}));
    // Only the first 63-byte block reached the module.
    QCOMPARE(transferSizes(fx.sim, "000C"), QList<int>({63}));
}

void TestTransfer::getAllFailingPartWayStoresNothing_data()
{
    // Faults on the second block's Locate (command 6: lead-in, the version
    // check's two, the first block's two); the first block has been read by then.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("key");
    QTest::newRow("no reply") << "noReply" << QString();
    QTest::newRow("connection dropped") << "close" << QString();
    QTest::newRow("bad checksum") << "checksum" << QString();
    // The encrypted row uses noReply only, so the fault timing is also checked with a key.
    QTest::newRow("no reply, encrypted") << "noReply" << QStringLiteral("0123456789ABCDEF0011223344556677");
}

// A Get All that fails part-way keeps the Current Values of the last whole
// read: none of the blocks read before the failure reaches the database.
void TestTransfer::getAllFailingPartWayStoresNothing()
{
    QFETCH(QString, fault);
    QFETCH(QString, key);
    ScriptedDialogs dialogs;
    ModuleSimFixture fx(Generation::V14, key);
    const LinkSettings s = fx.apply();
    KovraOptionList list = fx.options();
    QCOMPARE(int(fx.link.GetAllOptions(list, "Getting All Options. Please wait...", false, 0, 0, s.Encrypt, s.Key)),
             int(crOk));
    const QString before001 = fx.tempValue("001");
    const QString before02F = fx.tempValue("02F");
    // The first Get All must have stored a value, or the later comparison with before001 would
    // prove nothing.
    QVERIFY(!before001.isEmpty());
    // New values in the module: 001 in the first block, 02F further on.
    QVERIFY(fx.sim.setOptionValue("001", "10.9.8.7"));
    QVERIFY(fx.sim.setOptionValue("02F", "77"));
    QVERIFY(before001 != "10.9.8.7" && before02F != "77");

    // Marking the session closed makes the next Get All lead in again. Commands then count from
    // the lead-in, as the fault positions assume.
    fx.link.SessionOpen = false;
    fx.sim.clearLog();
    // noReplyAfter counts answered commands and the other faults name a command's position, so 5
    // and 6 both hit the sixth command.
    if (fault == "noReply")
        fx.sim.faults.noReplyAfter = 5;
    else if (fault == "close")
        fx.sim.faults.closeAt = 6;
    else
        fx.sim.faults.badChecksumAt = 6;
    list = fx.options();
    QCOMPARE(int(fx.link.GetAllOptions(list, "Getting All Options. Please wait...", false, 0, 0, s.Encrypt, s.Key)),
             int(crNoReply));
    QVERIFY(fx.sim.commandCount() >= 6);   // the first block was read
    // 001 was in the first block and was read before the fault, yet its old temporary value
    // remains. Nothing is stored until every block has been read.
    QCOMPARE(fx.tempValue("001"), before001);
    QCOMPARE(fx.tempValue("02F"), before02F);

    // The next whole read stores them all.
    fx.sim.faults = SimFaults();
    list = fx.options();
    QCOMPARE(int(fx.link.GetAllOptions(list, "Getting All Options. Please wait...", false, 0, 0, s.Encrypt, s.Key)),
             int(crOk));
    QCOMPARE(fx.tempValue("001"), QStringLiteral("10.9.8.7"));
    QCOMPARE(fx.tempValue("02F"), QStringLiteral("77"));
}

// Set All writes what the database holds when it starts, not the values of
// the rows it was handed (the window's copy may be older).
void TestTransfer::setAllTakesTheStoredValues()
{
    ScriptedDialogs dialogs;
    ModuleSimFixture fx;
    const LinkSettings s = fx.apply();
    // The list is copied before the database changes, so its rows hold older values than the
    // database.
    KovraOptionList list = fx.options();
    fx.setOptionValue("009", "4000");        // user region, first block
    fx.setOptionValue("01A", "new@example.com");
    fx.setOptionValue("048", "1E");          // last user option
    QCOMPARE(int(fx.link.SetAllOptions(list, "Setting All Options. Please wait...", false, 0, 0, s.Encrypt, s.Key)),
             int(crOk));
    QCOMPARE(fx.sim.optionValue("009"), QStringLiteral("4000"));
    QCOMPARE(fx.sim.optionValue("01A"), QStringLiteral("new@example.com"));
    QCOMPARE(fx.sim.optionValue("048"), QStringLiteral("1E"));
    // Set All also refreshes the caller's list: the row passed in now shows the stored value.
    QCOMPARE(list[rowOf(list, "009") - 1].KovraOptionValue, QStringLiteral("4000"));
}

void TestTransfer::setAllPlacesValuesByOptionNumber_data()
{
    QTest::addColumn<QString>("listShape");
    QTest::newRow("rows in catalogue order") << "ordered";
    QTest::newRow("rows in another order") << "shuffled";
    QTest::newRow("a row the catalogue does not know") << "extra";
}

// Each value lands at its own option's address whatever the list looks like;
// board data (MAC, version) is never touched.
void TestTransfer::setAllPlacesValuesByOptionNumber()
{
    QFETCH(QString, listShape);
    ScriptedDialogs dialogs;
    ModuleSimFixture fx;
    const LinkSettings s = fx.apply();
    // Distinct values around the rows that get moved.
    const QList<QPair<QString, QString>> values = {
        {"043", "11"}, {"044", "22"}, {"045", "33"}, {"046", "44"}, {"047", "55"}, {"048", "66"},
        {"321", "77"}, {"322", "88"}, {"001", "10.9.8.7"}, {"01A", "a@example.com"},
    };
    for (const auto &v : values)
        fx.setOptionValue(v.first, v.second);
    const QString mac = fx.sim.optionValue("325");
    KovraOptionList list = fx.options();
    if (listShape == "shuffled") {
        // Indices 60 to 74 are reversed and rows 0 and 5 are swapped. Values can then reach the
        // right address only if they are matched by option number, not by position.
        std::reverse(list.begin() + 60, list.begin() + 75);
        list.swapItemsAt(0, 5);
    } else if (listShape == "extra") {
        // The copied row takes the place right after 044 and gets the unknown number 049. It must
        // not be written anywhere.
        KovraOptionRow extra = list[rowOf(list, "044") - 1];
        extra.OptionNumber = "049";
        extra.KovraOptionValue = "99";
        list.insert(rowOf(list, "044"), extra);
    }
    QCOMPARE(int(fx.link.SetAllOptions(list, "Setting All Options. Please wait...", false, 0, 0, s.Encrypt, s.Key)),
             int(crOk));
    for (const auto &v : values)
        QCOMPARE(fx.sim.optionValue(v.first), v.second);
    // Option 325 (the MAC) and 326 (the version) keep their module values after a full write.
    QCOMPARE(fx.sim.optionValue("325"), mac);
    QCOMPARE(fx.sim.optionValue("326"), QStringLiteral("0140"));
    // The write sizes are the same for every list shape, so neither the extra row nor the
    // reordering adds or shifts a write.
    QCOMPARE(transferSizes(fx.sim, "000C"), QList<int>({63, 17, 64, 64, 64, 4, 64, 64, 64, 8, 1, 1, 1, 4}));
}

// An account that lacks a row of its generation (an older import) cannot be
// written as a whole: nothing is sent, and the missing option is named.
void TestTransfer::setAllRefusesAccountMissingAnOption()
{
    ScriptedDialogs dialogs;
    ModuleSimFixture fx;
    const LinkSettings s = fx.apply();
    KovraOptionList list = fx.options();
    // Removing 044 leaves an account one option short of its generation.
    list.removeAt(rowOf(list, "044") - 1);
    const CommResult r = fx.link.SetAllOptions(list, "Setting All Options. Please wait...", false, 0, 0, s.Encrypt, s.Key);
    QCOMPARE(int(r), int(crNotSent));
    QCOMPARE(fx.sim.commandCount(), 0);
    // Zero bytes written shows that nothing reached the socket, not even a lead-in.
    QCOMPARE(fx.sim.bytesWritten(), 0);
    // 044 is option 68 in decimal, and the only dialog names it together with its name.
    QCOMPARE(dialogs.texts(), QStringList{"Option 068 (DVACS Extended) is missing from the account. Nothing was sent."});
}

void TestTransfer::progressWindowReleased()
{
    ScriptedDialogs dialogs;
    ModuleSimFixture fx;
    fx.apply();
    KovraOptionList list = fx.options();
    QCOMPARE(int(fx.link.GetAllOptions(list, "Getting All Options. Please wait...", false, 0, 0, false, QString())),
             int(crOk));
    // The first progress text is the caller's message. The stage texts follow, and the last
    // percentage is 100.
    QCOMPARE(dialogs.progressTexts().first(), QStringLiteral("Getting All Options. Please wait..."));
    QVERIFY(dialogs.progressTexts().contains("Console Lead In"));
    QVERIFY(dialogs.progressTexts().contains("Version Check"));
    QVERIFY(dialogs.progressTexts().contains("Updating the Database."));
    QCOMPARE(dialogs.progressPercents().last(), 100);
    // a second operation opens a fresh window: the first one was released
    const int before = int(dialogs.progressTexts().size());
    // The earlier window was released, so a new operation's message appears at the next index of
    // the progress texts.
    QCOMPARE(int(fx.link.GetOptions(list, "Getting Option. Please wait...", true, 1, 1, false, QString())), int(crOk));
    QCOMPARE(dialogs.progressTexts().at(before), QStringLiteral("Getting Option. Please wait..."));
}

QTEST_GUILESS_MAIN(TestTransfer)
#include "tst_transfer.moc"

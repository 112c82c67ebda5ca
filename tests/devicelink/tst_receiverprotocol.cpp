// The receiver table protocol against the simulated receiver: packets, chunked
// reads and writes, the per-command limit, faulty replies, and the table rows.
#include "ReceiverProtocol.h"
#include "ReceiverSimulator.h"
#include "ReceiverTableLink.h"
#include "ScriptedDialogs.h"

#include <QTcpSocket>
#include <QtTest>

using namespace kovra;

namespace {

// An entry as a receiver would hold it, in wire order.
QByteArray entryBytes(const QString &account, quint32 sequence = 0, quint16 count = 0, quint8 last = 0,
                      bool present = false, quint8 connect = 0)
{
    // Fixed values fill every field the caller does not pass, so entries built here differ only in
    // account and in the status fields Sequence, Count, LastResponse, Present and Connect.
    ReceiverTableEntry e;
    e.KovraAccount = account;
    e.KovraIP = QStringLiteral("127.0.0.9");
    e.KovraKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    e.KovraMAC = QStringLiteral("02C0DE000001");
    e.Port = 3064;
    e.Software = 140;
    e.Test = 7;
    e.Full = true;
    e.Supervised = 3;
    e.Sequence = sequence;
    e.TimeStamp = 0x12345678;
    e.Present = present;
    e.Count = count;
    e.Connect = connect;
    e.LastResponse = last;
    // The bytes come from the same ReceiverEntryBytes encoder that the table write uses. Tests
    // therefore compare the link's traffic against that encoding, not against hand-written bytes.
    return ReceiverEntryBytes(e);
}

// Holds the simulator, socket and link for one test case. Members are built in declaration order,
// so the socket exists before the link is given its address. The constructor connects the socket
// before any command is sent, and the link starts with password "B7D2".
struct Connected {
    ReceiverSimulator sim;
    QTcpSocket socket;
    ReceiverLink link{&socket, QStringLiteral("B7D2")};
    Connected()
    {
        // qFatal is used instead of QVERIFY because a constructor cannot return a test failure,
        // and later steps would be meaningless without a listening simulator.
        if (!sim.listen(QHostAddress(QStringLiteral("127.0.0.1"))))
            qFatal("receiver simulator cannot listen");
        socket.connectToHost(QStringLiteral("127.0.0.1"), sim.port());
        if (!socket.waitForConnected(3000))
            qFatal("cannot connect to the receiver simulator");
        // Tests that need a longer wait set a smaller divisor afterwards. For example, 8 turns 8 s
        // into 1 s.
        link.setTimeoutDivisor(40);   // 8 s becomes 200 ms
    }
    // Start and count of every command the simulator received, in arrival order. This is compared
    // with the chunking the link is expected to use.
    QList<QPair<int, int>> chunks() const
    {
        QList<QPair<int, int>> out;
        for (const ReceiverSimRequest &r : sim.requests())
            out << qMakePair(r.start, r.count);
        return out;
    }
};

// Expected chunking of the whole table: ten chunks of 100 at starts 0, 100, …, 900, then the last
// 24 entries at 1000. That makes eleven commands covering entries 0 to 1023.
QList<QPair<int, int>> wholeTableChunks()
{
    QList<QPair<int, int>> out;
    for (int s = 0; s < 1000; s += 100)
        out << qMakePair(s, 100);
    out << qMakePair(1000, 24);
    return out;
}

} // namespace

// Each slot is one Qt Test case. A slot ending in _data adds rows for the slot of the same name,
// which reads them with QFETCH.
class TestReceiverProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void packetLayout();
    void badPasswordCannotBuildPacket_data();
    void badPasswordCannotBuildPacket();
    void accountBytesArePaddedToTenDigits_data();
    void accountBytesArePaddedToTenDigits();
    void wholeTableReadInElevenChunks();
    void wholeTableWriteInElevenChunks();
    void entryLimitPerCommand_data();
    void entryLimitPerCommand();
    void deleteEntrySendsAccountBytes();
    void faultyReplies_data();
    void faultyReplies();
    void refusalClosesTheConnection();
    void replyInSmallSegmentsAndWithExtraBytes_data();
    void replyInSmallSegmentsAndWithExtraBytes();
    void tricklingReplyEndsAtTheCommandsTimeout_data();
    void tricklingReplyEndsAtTheCommandsTimeout();
    void statusFieldsRoundTripUnchanged();
    void addAccountToTable();
    void fullTableRefusesNewAccount();
    void notConnectedSendsNothing();
};

void TestReceiverProtocol::packetLayout()
{
    // The password has a lower-case letter and the packet still builds. The expected hex pins
    // every byte of the packet, and the payload appears unchanged at its end.
    const QByteArray p = ReceiverPacket(QStringLiteral("B7d2"), QByteArray::fromHex("28000000"));
    QCOMPARE(p.toHex(), QByteArray("02000b010b070d02010028000000"));
}

// Rows reject a letter outside the hex digits and lengths 3, 0 and 5.
void TestReceiverProtocol::badPasswordCannotBuildPacket_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("letter") << "B7G2";
    QTest::newRow("short") << "B7D";
    QTest::newRow("empty") << "";
    QTest::newRow("long") << "B7D20";
}

void TestReceiverProtocol::badPasswordCannotBuildPacket()
{
    QFETCH(QString, password);
    Connected c;
    c.link.setPassword(password);
    // The exception comes before anything is written to the socket. The 50 ms wait gives any stray
    // packet time to reach the simulator, so the empty request list shows that nothing was sent.
    QVERIFY_THROWS_EXCEPTION(ReceiverPasswordError, c.link.DeleteTableEntry(QStringLiteral("1234")));
    QTest::qWait(50);
    QVERIFY(c.sim.requests().isEmpty());
}

void TestReceiverProtocol::accountBytesArePaddedToTenDigits_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QByteArray>("bytes");
    // "1234" gets six leading zeros to make ten hex digits, which is five bytes. "ABC" gets seven,
    // so an odd length still fills whole bytes. Digits past the tenth are dropped.
    QTest::newRow("short") << "1234" << QByteArray::fromHex("0000001234");
    QTest::newRow("odd length") << "ABC" << QByteArray::fromHex("0000000ABC");
    QTest::newRow("ten") << "12345678AB" << QByteArray::fromHex("12345678AB");
    QTest::newRow("long keeps first ten") << "12345678ABCD" << QByteArray::fromHex("12345678AB");
}

void TestReceiverProtocol::accountBytesArePaddedToTenDigits()
{
    QFETCH(QString, account);
    QFETCH(QByteArray, bytes);
    QCOMPARE(ReceiverAccountBytes(account), bytes);
    // The table write pads the same way, so one account always has one byte form.
    ReceiverTableEntry e;
    e.KovraAccount = account;
    // The account takes the first five bytes of an entry image.
    QCOMPARE(ReceiverEntryBytes(e).left(5), bytes);
}

void TestReceiverProtocol::wholeTableReadInElevenChunks()
{
    ScriptedDialogs dialogs;
    Connected c;
    QByteArray table(ReceiverTableEntries * ReceiverEntrySize, '\0');
    // Every 97th entry holds a distinct account and its own index as Sequence, for example entry
    // 97 holds "0000000098". A chunk placed at the wrong offset would therefore show in the final
    // image comparison.
    for (int i = 0; i < ReceiverTableEntries; i += 97)
        std::copy_n(entryBytes(QStringLiteral("%1").arg(i + 1, 10, 10, QLatin1Char('0')), i).constData(),
                    ReceiverEntrySize, table.data() + i * ReceiverEntrySize);
    c.sim.setTable(table);
    QByteArray image;
    QVERIFY(c.link.GetReceiverTable(image));
    QCOMPARE(c.chunks(), wholeTableChunks());
    for (const ReceiverSimRequest &r : c.sim.requests()) {
        QCOMPARE(int(r.command), 0x21);
        // The first 10 bytes are the packet header. deleteEntrySendsAccountBytes likewise reads
        // the payload from offset 10.
        QCOMPARE(r.packet.size(), 10 + 28);   // command, start, count and 23 filler bytes
    }
    QCOMPARE(image, table);
    // Progress goes through the scripted dialogs, and at least one percentage must have been shown
    // over the eleven chunks.
    QVERIFY(!dialogs.progressPercents().isEmpty());
}

void TestReceiverProtocol::wholeTableWriteInElevenChunks()
{
    ScriptedDialogs dialogs;
    Connected c;
    QByteArray table(ReceiverTableEntries * ReceiverEntrySize, '\0');
    // Every 50th entry gets i+7 as ten upper-case hex digits. For example, i=0 gives "0000000007"
    // and i=50 gives "0000000039" (57 = 0x39).
    for (int i = 0; i < ReceiverTableEntries; i += 50)
        std::copy_n(entryBytes(QStringLiteral("%1").arg(i + 7, 10, 16, QLatin1Char('0')).toUpper()).constData(),
                    ReceiverEntrySize, table.data() + i * ReceiverEntrySize);
    QVERIFY(c.link.SetReceiverTable(table));
    QCOMPARE(c.chunks(), wholeTableChunks());
    // After the write, the simulator's table must equal the image byte for byte, empty entries
    // included.
    QCOMPARE(c.sim.table(), table);
}

void TestReceiverProtocol::entryLimitPerCommand_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("notice");
    // 155 entries per command pass and 156 are refused before sending, for both reads and writes.
    // The read notice quotes 8112, which is 156 × 52, the refused count times the entry size. 155
    // entries make 8060 bytes.
    QTest::newRow("read 155") << false << 155 << true << QString();
    QTest::newRow("read 156") << false << 156 << false
                              << "Get Kovra IP Table: the buffer size exceeds limits 8112";
    QTest::newRow("write 155") << true << 155 << true << QString();
    QTest::newRow("write 156") << true << 156 << false << "Set Kovra Table: the buffer size exceeds limits";
}

void TestReceiverProtocol::entryLimitPerCommand()
{
    QFETCH(bool, write);
    QFETCH(int, count);
    QFETCH(bool, sent);
    QFETCH(QString, notice);
    ScriptedDialogs dialogs;
    Connected c;
    QByteArray image(ReceiverTableEntries * ReceiverEntrySize, '\0');
    // The chunk calls are made directly at start 0, without the whole-table loop, so the simulator
    // can see at most this one command.
    const bool ok = write ? c.link.SetTableChunk(image, 0, count) : c.link.GetTableChunk(image, 0, count);
    QCOMPARE(ok, sent);
    // Up to 500 ms are allowed for a sent command to arrive. For refused counts the list must be
    // empty.
    QTRY_COMPARE_WITH_TIMEOUT(c.sim.requests().size(), sent ? 1 : 0, 500);
    if (sent) {
        QCOMPARE(c.sim.requests().first().count, count);
        QVERIFY(dialogs.shown().isEmpty());
    } else {
        // The notice text differs by direction, and only the read notice carries the limit in
        // bytes.
        QCOMPARE(dialogs.lastText(), notice);
        // The read notice stays 20 s and is shown every time; the write notice 5 s, once.
        QCOMPARE(dialogs.shown().last().lifetimeMs, write ? 5000 : 20000);
    }
}

void TestReceiverProtocol::deleteEntrySendsAccountBytes()
{
    Connected c;
    // The account sits at entry 3, not entry 0, so the delete has to find it by account rather
    // than by position.
    c.sim.setEntry(3, entryBytes(QStringLiteral("0000001234")));
    QVERIFY(c.link.DeleteTableEntry(QStringLiteral("1234")));
    QCOMPARE(c.sim.requests().size(), 1);
    // The payload after the 10-byte header ends in the five account bytes, padded to "0000001234"
    // as in accountBytesArePaddedToTenDigits.
    QCOMPARE(c.sim.requests().first().packet.mid(10).toHex(), QByteArray("280000000000001234"));
    // The simulator clears the entry to zeros instead of removing it, so later entries keep their
    // positions.
    QCOMPARE(c.sim.entry(3), QByteArray(ReceiverEntrySize, '\0'));
    // Not in the table: the receiver does not acknowledge.
    QVERIFY(!c.link.DeleteTableEntry(QStringLiteral("1234")));
}

void TestReceiverProtocol::faultyReplies_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("no reply") << "noReply";
    QTest::newRow("short reply") << "short";
    QTest::newRow("not acknowledged") << "nak";
    QTest::newRow("connection dropped") << "close";
    QTest::newRow("wrong password") << "password";
    QTest::newRow("acknowledged but too few entries") << "fewer";
}

void TestReceiverProtocol::faultyReplies()
{
    QFETCH(QString, fault);
    Connected c;
    // Each simulator fault is armed for the first command only. The wrong-password row instead
    // gives the link "0000". That value passes the local four-hex-digit check but differs from the
    // password the link was built with.
    if (fault == "noReply")
        c.sim.faults.noReplyAt = 1;
    else if (fault == "short")
        c.sim.faults.shortReplyAt = 1;
    else if (fault == "nak")
        c.sim.faults.nakAt = 1;
    else if (fault == "close")
        c.sim.faults.closeAt = 1;
    else if (fault == "fewer")
        c.sim.faults.fewerEntriesAt = 1;
    else
        c.link.setPassword(QStringLiteral("0000"));
    QByteArray image;
    // In every row the read fails and image stays empty, so no partial data from a faulty reply
    // reaches the caller.
    QVERIFY(!c.link.GetTableChunk(image, 0, 100));
    QVERIFY(image.isEmpty());
}

void TestReceiverProtocol::refusalClosesTheConnection()
{
    Connected c;
    c.sim.faults.refuseAt = 1;   // 1B at byte 10 even though byte 11 says 06
    // A refused command both fails and makes the link close the socket, which the state check
    // below confirms.
    QVERIFY(!c.link.DeleteTableEntry(QStringLiteral("0000001234")));
    QCOMPARE(c.socket.state(), QAbstractSocket::UnconnectedState);
}

void TestReceiverProtocol::replyInSmallSegmentsAndWithExtraBytes_data()
{
    QTest::addColumn<int>("split");
    QTest::addColumn<int>("extra");
    // split is the size of the pieces the simulator writes the reply in, with 0 meaning one piece.
    // extra appends bytes beyond the announced length.
    QTest::newRow("3-byte segments") << 3 << 0;
    QTest::newRow("1-byte segments") << 1 << 0;
    QTest::newRow("longer than announced") << 0 << 9;
}

void TestReceiverProtocol::replyInSmallSegmentsAndWithExtraBytes()
{
    QFETCH(int, split);
    QFETCH(int, extra);
    Connected c;
    // Divisor 8 gives a longer wait than the default 40, so a reply written one byte at a time can
    // still complete.
    c.link.setTimeoutDivisor(8);
    c.sim.faults.splitReplies = split;
    c.sim.faults.extraBytes = extra;
    c.sim.setEntry(5, entryBytes(QStringLiteral("00000000A5")));
    c.sim.setEntry(6, entryBytes(QStringLiteral("00000000A6")));
    QByteArray image;
    QVERIFY(c.link.GetTableChunk(image, 5, 2));
    // 5 * 52 and 104 spell out the same range with the literal entry size: entries 5 and 6 start
    // at byte 260 and span 104 bytes.
    QCOMPARE(image.mid(5 * ReceiverEntrySize, 2 * ReceiverEntrySize), c.sim.table().mid(5 * 52, 104));
    // Stray bytes of the first reply do not spoil the second.
    QVERIFY(c.link.GetTableChunk(image, 6, 1));
    QCOMPARE(image.mid(6 * ReceiverEntrySize, ReceiverEntrySize), c.sim.entry(6));
}

void TestReceiverProtocol::tricklingReplyEndsAtTheCommandsTimeout_data()
{
    QTest::addColumn<int>("piece");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("acknowledged");
    // The delete's 8 s time-out becomes 1 s; every gap is far shorter than that.
    QTest::newRow("whole reply well within the time-out") << 4 << 20 << true;
    QTest::newRow("a byte every 150 ms: the reply takes longer than the time-out") << 1 << 150 << false;
}

// Each piece comes well within the time-out, so only a deadline for the whole
// reply ends the wait; one restarted per piece would accept the slow reply.
void TestReceiverProtocol::tricklingReplyEndsAtTheCommandsTimeout()
{
    QFETCH(int, piece);
    QFETCH(int, gapMs);
    QFETCH(bool, acknowledged);
    Connected c;
    c.link.setTimeoutDivisor(8);
    c.sim.setEntry(3, entryBytes(QStringLiteral("0000001234")));
    c.sim.faults.splitReplies = piece;
    c.sim.faults.dripMs = gapMs;
    QCOMPARE(c.link.DeleteTableEntry(QStringLiteral("1234")), acknowledged);
    // Whatever the outcome, exactly one command went out, so a slow reply is not retried.
    QCOMPARE(c.sim.requests().size(), 1);
}

// Uses the full ReceiverTableLink with its own socket. It connects, loads the whole table, saves
// it back, and ends with the command socket closed.
void TestReceiverProtocol::statusFieldsRoundTripUnchanged()
{
    ScriptedDialogs dialogs;
    ReceiverSimulator sim;
    QVERIFY(sim.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    const QByteArray e0 = entryBytes(QStringLiteral("0000000010"), 10, 5, 200, true, 77);
    // Values near the type limits, Sequence 0xFFFFFFF0 in 32 bits and Count 65535 in 16 bits. Any
    // change on the way through load and save shows in the byte comparison below.
    const QByteArray e1 = entryBytes(QStringLiteral("0000000011"), 0xFFFFFFF0u, 65535, 9);
    sim.setEntry(0, e0);
    sim.setEntry(1, e1);
    ReceiverTableLink link;
    link.setTimeoutDivisor(40);
    QVERIFY(link.ConnectReceiver(QStringLiteral("127.0.0.1"), sim.port()));
    QVERIFY(link.LoadIPTable(QStringLiteral("B7D2")));
    // The loaded list has one row per table entry, empty ones included.
    QCOMPARE(link.tblKovraIPTable().size(), ReceiverTableEntries);
    const ReceiverTableEntry &r0 = link.tblKovraIPTable().first();
    QCOMPARE(r0.Sequence, 10);
    QCOMPARE(r0.Count, 5);
    QCOMPARE(r0.LastResponse, 200);
    QCOMPARE(r0.Connect, 77);
    QVERIFY(r0.Present);
    QCOMPARE(r0.KovraIP, QStringLiteral("127.0.0.9"));
    QVERIFY(link.SaveIPTable(QStringLiteral("B7D2")));
    QCOMPARE(sim.entry(0), e0);   // Sequence 10 goes back as 10, not 16
    QCOMPARE(sim.entry(1), e1);
    QCOMPARE(link.CmdPort1()->state(), QAbstractSocket::UnconnectedState);
}

void TestReceiverProtocol::addAccountToTable()
{
    QByteArray image(ReceiverTableEntries * ReceiverEntrySize, '\0');
    // Rows come straight from an image, with no socket involved. Only row 0 holds an account.
    std::copy_n(entryBytes(QStringLiteral("0000000010"), 10, 5).constData(), 52, image.data());
    QList<ReceiverTableEntry> rows = TableFromBuffer(image);
    // A copy taken before the update, so the expected row keeps the status fields exactly as
    // decoded.
    const ReceiverTableEntry before = rows.first();

    // Known account: account, IP and key refreshed, status fields as the receiver reported them.
    QVERIFY(AddAccountToTable(rows, {QStringLiteral("0000000010"), QStringLiteral("127.0.0.20"),
                                     QStringLiteral("FFEEDDCCBBAA99887766554433221100"),
                                     QStringLiteral("02C0DE999999")}));
    ReceiverTableEntry expected = before;
    expected.KovraIP = QStringLiteral("127.0.0.20");
    expected.KovraKey = QStringLiteral("FFEEDDCCBBAA99887766554433221100");
    // The MAC passed in is not applied to a known account: expected keeps the old MAC while IP and
    // key change.
    QCOMPARE(rows.first(), expected);

    // New account: the first free entry, status cleared, MAC from the account.
    QVERIFY(AddAccountToTable(rows, {QStringLiteral("00000000AB"), QStringLiteral("127.0.0.21"),
                                     QStringLiteral("0123456789ABCDEF0123456789ABCDEF"),
                                     QStringLiteral("02C0DE000002")}));
    // Row 1 is the first row without an account, because only row 0 was filled.
    const ReceiverTableEntry &added = rows.at(1);
    QCOMPARE(added.KovraAccount, QStringLiteral("00000000AB"));
    QCOMPARE(added.KovraMAC, QStringLiteral("02C0DE000002"));
    QVERIFY(added.Full);
    QVERIFY(!added.Present);
    QCOMPARE(added.Sequence, 0);

    // An empty table gets its first row.
    QList<ReceiverTableEntry> empty;
    // An empty key and MAC are accepted. On an empty list the row is appended, since there is no
    // free slot to fill.
    QVERIFY(AddAccountToTable(empty, {QStringLiteral("0000000001"), QStringLiteral("127.0.0.2"), QString(), QString()}));
    QCOMPARE(empty.size(), 1);
}

void TestReceiverProtocol::fullTableRefusesNewAccount()
{
    QByteArray image(ReceiverTableEntries * ReceiverEntrySize, '\0');
    for (int i = 0; i < ReceiverTableEntries; ++i)
        std::copy_n(entryBytes(QStringLiteral("%1").arg(i + 1, 10, 16, QLatin1Char('0'))).constData(), 52,
                    image.data() + i * 52);
    QList<ReceiverTableEntry> rows = TableFromBuffer(image);
    QVERIFY(!AddAccountToTable(rows, {QStringLiteral("FFFFFFFFFF"), QStringLiteral("127.0.0.3"), QString(), QString()}));
    // Still possible for an account already there.
    QVERIFY(AddAccountToTable(rows, {QStringLiteral("0000000001"), QStringLiteral("127.0.0.3"), QString(), QString()}));
}

void TestReceiverProtocol::notConnectedSendsNothing()
{
    // The socket is never connected, so each call fails without a receiver. The table link was
    // never given ConnectReceiver, so both its load and save fail.
    QTcpSocket socket;
    ReceiverLink link(&socket, QStringLiteral("B7D2"));
    QByteArray image;
    QVERIFY(!link.GetTableChunk(image, 0, 10));
    QVERIFY(!link.DeleteTableEntry(QStringLiteral("1")));
    ReceiverTableLink table;
    QVERIFY(!table.LoadIPTable(QStringLiteral("B7D2")));
    QVERIFY(!table.SaveIPTable(QStringLiteral("B7D2")));
}

QTEST_MAIN(TestReceiverProtocol)
#include "tst_receiverprotocol.moc"

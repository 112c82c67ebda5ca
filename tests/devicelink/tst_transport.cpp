// Sending and waiting: session re-request, faulty replies, time-outs, Cancel,
// and replies that arrive in pieces.
#include "Framing.h"
#include "ModuleSimFixture.h"
#include "ScriptedDialogs.h"
#include "TraceCapture.h"

#include <QtTest>

using namespace kovra;

namespace {
// Gives the command codes the simulator received, in order, without their data.
QList<QByteArray> commandsOf(const ModuleSimulator &sim)
{
    QList<QByteArray> out;
    for (const SimCommand &c : sim.commands())
        out << c.command;
    return out;
}
// These three codes are used to compare against the simulator's command log in the tests below.
const QByteArray kLeadIn = QByteArray::fromHex("5001FF0D040E09");
const QByteArray kLocate = QByteArray::fromHex("0008");
const QByteArray kRead = QByteArray::fromHex("000A");
} // namespace

class TestTransport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reRequestLeadsInAndResendsOnce();
    void reRequestDuringBlockRead();
    void endlessReRequestFailsTheWait();
    void faultyReply_data();
    void faultyReply();
    void lateReplyOfOtherCommandFails();
    void closedConnectionIsNoReply();
    void cancelEndsBlockedRead();
    void replySplitAcrossSegments_data();
    void replySplitAcrossSegments();
    void tricklingReplyEndsAtTheReadTimeout();
    void traceLinesOfOneExchange();
};

void TestTransport::reRequestLeadsInAndResendsOnce()
{
    ScriptedDialogs dialogs;
    TraceCapture trace;
    ModuleSimFixture fx;
    fx.apply();
    // SessionOpen is forced true, so the console sends the option's Locate without a lead-in. The
    // module then answers with a re-request.
    fx.link.SessionOpen = true;   // the console thinks a session is open; the module does not
    KovraOptionList list = fx.options();
    QCOMPARE(int(fx.link.GetOptions(list, "Getting Option. Please wait...", true, 1, 1, false, QString())), int(crOk));
    // After the re-request the console leads in once and sends the same Locate again, followed by
    // its Read. No version check is sent in between.
    QCOMPARE(commandsOf(fx.sim), QList<QByteArray>({kLocate, kLeadIn, kLocate, kRead}));
    QCOMPARE(fx.sim.commands()[2].data, QByteArray::fromHex("0001"));   // the option command is re-sent
    QCOMPARE(list[0].KovraOptionTempValue, fx.sim.optionValue("001"));
    QVERIFY(trace.lines().contains("Console Session Re-Request received"));
    QVERIFY(trace.lines().contains("ReLeadin Successful"));
    // LastCommand ends on the Read, so the resent Locate did not leave the command state behind.
    QCOMPARE(fx.link.LastCommand, QByteArray::fromHex("000A"));
    QCOMPARE(dialogs.progressTexts().last(), QStringLiteral("Getting Option. Please wait..."));
}

void TestTransport::reRequestDuringBlockRead()
{
    ScriptedDialogs dialogs;
    ModuleSimFixture fx;
    fx.apply();
    // lead-in, version check (2), then the first block's Read is answered by a re-request
    fx.sim.faults.reRequestAt = 5;
    KovraOptionList list = fx.options();
    QCOMPARE(int(fx.link.GetAllOptions(list, "Getting All Options. Please wait...", false, 0, 0, false, QString())),
             int(crOk));
    const QList<QByteArray> cmds = commandsOf(fx.sim);
    QCOMPARE(cmds.mid(3, 4), QList<QByteArray>({kLocate, kRead, kLeadIn, kRead}));
    // The resent Read carries the same data as the one that was re-requested.
    QCOMPARE(fx.sim.commands()[6].data, fx.sim.commands()[4].data);
    for (const KovraOptionRow &r : list)
        if (r.OptionNumber != "385")
            QCOMPARE(r.KovraOptionTempValue, fx.sim.optionValue(r.OptionNumber));
}

void TestTransport::endlessReRequestFailsTheWait()
{
    ScriptedDialogs dialogs;
    ModuleSimFixture fx;
    fx.apply();
    fx.link.SessionOpen = true;
    // leadInStatus is set to 0 here. The test's comment reads this as the module accepting the
    // lead-in.
    fx.sim.faults.leadInStatus = 0;
    // the module accepts the lead-in but still asks again for the re-sent command
    fx.sim.faults.reRequestAt = 1;
    // When the lead-in (the second command) arrives, the fault moves to the third command. The
    // resent Locate is then also answered with a re-request.
    QObject::connect(&fx.sim, &ModuleSimulator::commandReceived, [&fx] {
        if (fx.sim.commandCount() == 2)
            fx.sim.faults.reRequestAt = 3;
    });
    KovraOptionList list = fx.options();
    QCOMPARE(int(fx.link.GetOptions(list, "Getting Option. Please wait...", true, 1, 1, false, QString())),
             int(crNoReply));
    // Only one lead-in and one resend happen. A second re-request ends the wait with crNoReply
    // instead of looping.
    QCOMPARE(commandsOf(fx.sim), QList<QByteArray>({kLocate, kLeadIn, kLocate}));
}

void TestTransport::faultyReply_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("bad checksum") << "checksum";
    QTest::newRow("wrong reply command") << "wrong";
    QTest::newRow("no reply") << "silent";
}

void TestTransport::faultyReply()
{
    QFETCH(QString, fault);
    ScriptedDialogs dialogs;
    ModuleSimFixture fx;
    fx.apply();
    // command 4 is the Locate of the option after lead-in and version check
    if (fault == "checksum")
        fx.sim.faults.badChecksumAt = 4;
    else if (fault == "wrong")
        fx.sim.faults.wrongReplyAt = 4;
    else
        fx.sim.faults.noReplyAfter = 3;
    KovraOptionList list = fx.options();
    const QString before = list[0].KovraOptionTempValue;
    QCOMPARE(int(fx.link.GetOptions(list, "Getting Option. Please wait...", true, 1, 1, false, QString())),
             int(crNoReply));
    QCOMPARE(fx.sim.commandCount(), 4);   // nothing is retried
    // A failed read leaves the row's temporary value unchanged and closes the socket.
    QCOMPARE(list[0].KovraOptionTempValue, before);
    QVERIFY(!fx.link.CmdPortTCP()->isOpen());
}

void TestTransport::lateReplyOfOtherCommandFails()
{
    ScriptedDialogs dialogs;
    ModuleSimFixture fx;
    fx.apply();
    // The lead-in is done directly, so the next commands are counted without a version check.
    QCOMPARE(int(fx.link.LeadInOut(QString(), false, nullptr, true)), int(crOk));
    fx.sim.faults.delayMs = 700;   // longer than the read timer of the fixture
    // The 700 ms delay is longer than the fixture's read timer, so this wait for the reply code
    // 0009 times out.
    QCOMPARE(int(fx.link.SendCommand(kLocate, OptionAddress("001"), false, QString())), int(crOk));
    TdmdCommunication::Reply r;
    QVERIFY(!fx.link.WaitForResponse(QByteArray::fromHex("0009"), false, QString(), r));
    // the Locate reply arrives now, while the console waits for the (still later) Read reply
    QCOMPARE(int(fx.link.SendCommand(kRead, QByteArray::fromHex("010004"), false, QString())), int(crOk));
    // ASize sets the expected reply length. The Locate reply that arrives during this wait must
    // not be taken as the Read's 000B reply, and AData must stay empty.
    r.ASize = 4;
    QVERIFY(!fx.link.WaitForResponse(QByteArray::fromHex("000B"), false, QString(), r));
    QVERIFY(r.AData.isEmpty());
}

void TestTransport::closedConnectionIsNoReply()
{
    ScriptedDialogs dialogs;
    TraceCapture trace;
    ModuleSimFixture fx;
    fx.apply();
    // The second command is the version check's Locate. A dropped connection counts as crNoReply,
    // and the trace records a read exception.
    fx.sim.faults.closeAt = 2;   // drops the link on the version check's Locate
    KovraOptionList list = fx.options();
    QCOMPARE(int(fx.link.GetOptions(list, "Getting Option. Please wait...", true, 1, 1, false, QString())),
             int(crNoReply));
    QVERIFY(trace.has("WaitForResponse Read Exception  "));
    // A dropped connection also clears SessionOpen, so the next transfer leads in again.
    QVERIFY(!fx.link.SessionOpen);
}

void TestTransport::cancelEndsBlockedRead()
{
    ScriptedDialogs dialogs;
    TraceCapture trace;
    ModuleSimFixture fx;
    fx.apply();
    // Both timers are set to 10 s, so within the test only Cancel can end the unanswered lead-in.
    fx.link.setReadTimeout(10000);
    fx.link.setWatchdogTimeout(10000);
    fx.sim.faults.noReplyAfter = 0;   // the lead-in is never answered
    dialogs.cancelProgressAfter(5);
    KovraOptionList list = fx.options();
    QCOMPARE(int(fx.link.GetOptions(list, "Getting Option. Please wait...", true, 1, 1, false, QString())),
             int(crCancelled));
    // the read was ended by Cancel closing the link, not by a timer
    QVERIFY(trace.lines().contains("TimeoutThread forcing DISCONNECT"));
    QVERIFY(trace.lines().contains("WaitForResponse Read Exception  Cancelled"));
    // The trace has no "*tic*" line, so the wait ended without any timer firing.
    QVERIFY(!trace.lines().contains("*tic*"));
    QCOMPARE(fx.eventCodes(), QList<int>({105}));   // a cancelled lead-in is no failure
    QVERIFY(!fx.link.CmdPortTCP()->isOpen());
}

void TestTransport::replySplitAcrossSegments_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("piece");
    QTest::newRow("1-byte pieces") << QString() << 1;
    // The pieces are 1, 3 and 17 bytes long. The 3-byte row also runs with a key, so encrypted
    // replies are rebuilt across pieces too.
    QTest::newRow("3-byte pieces, encrypted") << QStringLiteral("00112233445566778899AABBCCDDEEFF") << 3;
    QTest::newRow("17-byte pieces") << QString() << 17;
}

void TestTransport::replySplitAcrossSegments()
{
    QFETCH(QString, key);
    QFETCH(int, piece);
    ScriptedDialogs dialogs;
    ModuleSimFixture fx(Generation::V14, key);
    const LinkSettings s = fx.apply();
    fx.link.setReadTimeout(5000);
    fx.link.setWatchdogTimeout(5000);
    fx.sim.faults.splitReplies = piece;
    // The 60 m's plus "@x.y" make exactly 64 characters, filling the 01A field.
    QVERIFY(fx.sim.setOptionValue("01A", QString(60, 'm') + "@x.y"));
    KovraOptionList list = fx.options();
    // 001 (4 bytes) and 01A (64 bytes: the longest reply there is)
    QCOMPARE(int(fx.link.GetOptions(list, "Getting Option. Please wait...", true, 1, 1, s.Encrypt, s.Key)), int(crOk));
    // Row 0x1A (26) is used here. In catalogue order that is option 01A, so list[0x19] holds its
    // value.
    QCOMPARE(int(fx.link.GetOptions(list, "Getting Option. Please wait...", true, 0x1A, 0x1A, s.Encrypt, s.Key)),
             int(crOk));
    QCOMPARE(list[0].KovraOptionTempValue, fx.sim.optionValue("001"));
    QCOMPARE(list[0x19].KovraOptionTempValue, QString(60, 'm') + "@x.y");
}

// Every piece comes well within the read time-out; the reply as a whole does
// not, and the wait must end at the time-out instead of starting over per piece.
void TestTransport::tricklingReplyEndsAtTheReadTimeout()
{
    ScriptedDialogs dialogs;
    ModuleSimFixture fx;
    fx.apply();
    fx.link.setReadTimeout(1000);
    fx.link.setWatchdogTimeout(1000);
    fx.sim.faults.splitReplies = 1;
    // Each gap of 150 ms is well under the 1000 ms read time-out. 14 bytes take about 2.1 s in
    // total, so only a wait limited to the whole reply can fail here.
    fx.sim.faults.pieceGapMs = 150;   // the lead-in's reply of 14 bytes takes about 2 s
    QCOMPARE(int(fx.link.LeadInOut(QString(), false, nullptr, true)), int(crNoReply));
}

void TestTransport::traceLinesOfOneExchange()
{
    ScriptedDialogs dialogs;
    TraceCapture trace;
    ModuleSimFixture fx;
    fx.apply();
    QCOMPARE(int(fx.link.LeadInOut(QString(), false, nullptr, true)), int(crOk));
    const QStringList l = trace.lines();
    // The expected sent bytes are built with the framing helpers in order: packet, stuffing,
    // envelope, then an unencrypted transport unit.
    const QString sent = "Remote Data Sent: " + HexDump(BuildTransportUnit(
        BuildEnvelope("D4E9", StuffFrame(BuildPacket(kLeadIn, QByteArray()))), false, QString()));
    QVERIFY2(l.contains(sent), qPrintable(l.join('\n')));
    const QStringList order = {"Creating WRITE Timeout Thread", "Stopping WRITE Timeout Thread", "WRITE Thread Stopped",
                               "Creating READ Timeout Thread ", "Stopping READ Timeout Thread", "READ Thread Stopped",
                               "VerifyDataReceived OK, ACommand  =  [50 02 ]", "VerifyDataReceived OK",
                               "LeadIn/Out ADATA = [00 ]"};
    int at = -1;
    // indexOf searches from just past the previous match, so each line must come after the one
    // before it. A line that is missing or out of order gives -1 or an earlier index and fails.
    for (const QString &line : order) {
        const int next = int(l.indexOf(line, at + 1));
        QVERIFY2(next > at, qPrintable("missing or out of order: " + line));
        at = next;
    }
    // has() matches these lines by prefix, because their remaining bytes vary.
    QVERIFY(trace.has("Received: First two bytes - [00] ["));
    QVERIFY(trace.has("Local Data Received: [7E "));
}

QTEST_GUILESS_MAIN(TestTransport)
#include "tst_transport.moc"

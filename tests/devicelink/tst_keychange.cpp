// Module reset and the encryption-key change through old, intermediate and new keys.
// Storing the key and the key window's reactions are tested with its operation.
#include "ModuleSimFixture.h"
#include "ScriptedDialogs.h"
#include "TraceCapture.h"

#include <QtTest>

using namespace kovra;

namespace {
// kZero is 32 zero characters, the same length as kKeyA and kKeyB. Every key here is 32 hex
// characters, and the tests split each one into 16-character halves with left(16) and mid(16).
const QString kZero(32, QLatin1Char('0'));
const QString kKeyA = QStringLiteral("00112233445566778899AABBCCDDEEFF");
const QString kKeyB = QStringLiteral("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
} // namespace

class TestKeyChange : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resetWritesOneByteAndWaitsForNothing_data();
    void resetWritesOneByteAndWaitsForNothing();
    void resetWithoutLocateReply();
    void keyChange_data();
    void keyChange();
    void keyChangeReportsHowFarItGot_data();
    void keyChangeReportsHowFarItGot();
    void malformedNewKeyRefused();
};

// Two rows run the same reset. One uses a module set up with no key (an empty string), the other a
// module that holds kKeyA.
void TestKeyChange::resetWritesOneByteAndWaitsForNothing_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("unencrypted") << QString();
    QTest::newRow("encrypted") << kKeyA;
}

void TestKeyChange::resetWritesOneByteAndWaitsForNothing()
{
    QFETCH(QString, key);
    ScriptedDialogs dialogs;
    TraceCapture trace;
    ModuleSimFixture fx(Generation::V14, key);
    // apply() returns the settings the link uses. Their Key and Encrypt go unchanged into both the
    // session opened next and the reset, so the reset runs inside that session.
    const LinkSettings s = fx.apply();
    // a reset comes at the end of a programming run, inside its session
    QCOMPARE(int(fx.link.LeadInOut(s.Key, s.Encrypt, nullptr, true)), int(crOk));
    // The simulator log, events, trace and dialog records are cleared after the session is opened,
    // so every count below covers the reset alone.
    fx.sim.clearLog();
    fx.events.clear();
    trace.clear();
    dialogs.clear();
    QCOMPARE(int(fx.link.ResetModule(s.Key, s.Encrypt)), int(crOk));
    // QTRY_COMPARE keeps processing events and re-checking until the simulator has counted the
    // reset or the default time-out passes.
    QTRY_COMPARE(fx.sim.resets(), 1);
    QCOMPARE(fx.sim.commandCount(), 2);   // no lead-in: Locate 3E7, then the write
    QCOMPARE(fx.sim.commands()[0].data, QByteArray::fromHex("03E7"));
    const SimCommand write = fx.sim.commands()[1];
    QCOMPARE(write.command, QByteArray::fromHex("000C"));
    // After its first two bytes, the write's data must be exactly the single byte 55.
    QCOMPARE(write.data.mid(2), QByteArray::fromHex("55"));
    QCOMPARE(trace.count("Creating READ Timeout Thread "), 1);   // only the Locate reply is awaited
    QCOMPARE(fx.eventCodes(), QList<int>({105, 106}));
    QCOMPARE(dialogs.progressTexts().first(), QStringLiteral("Resetting Kovra."));
    QCOMPARE(dialogs.progressPercents().last(), 100);
    // The command port is closed once the reset is written, even though the session was opened
    // before the reset.
    QVERIFY(!fx.link.CmdPortTCP()->isOpen());
}

void TestKeyChange::resetWithoutLocateReply()
{
    ScriptedDialogs dialogs;
    ModuleSimFixture fx;
    fx.apply();
    // With noReplyAfter at 0 the simulator answers no command, so the Locate that comes before the
    // write goes unanswered.
    fx.sim.faults.noReplyAfter = 0;
    QCOMPARE(int(fx.link.ResetModule(QString(), false)), int(crNoReply));
    // The simulator counts no reset, and the call reports crNoReply rather than a success.
    QCOMPARE(fx.sim.resets(), 0);
    QCOMPARE(fx.eventCodes(), QList<int>({105, 107}));
}

void TestKeyChange::keyChange_data()
{
    // Each row changes oldKey to newKey, and the call takes the halves separately: old first half,
    // old second half, new first half, new second half.
    QTest::addColumn<QString>("oldKey");
    QTest::addColumn<QString>("newKey");
    QTest::newRow("from the zero key") << kZero << kKeyA;
    QTest::newRow("to the zero key") << kKeyA << kZero;
    QTest::newRow("between two keys") << kKeyA << kKeyB;
    // intermediate key N1 + O2 is all zero: that acknowledgement is unencrypted
    QTest::newRow("intermediate zero") << QString(16, '0') + kKeyA.mid(16) << kKeyA.left(16) + QString(16, '0');
}

void TestKeyChange::keyChange()
{
    QFETCH(QString, oldKey);
    QFETCH(QString, newKey);
    ScriptedDialogs dialogs;
    ModuleSimFixture fx(Generation::V14, oldKey);
    fx.apply();
    // ChangeEncryptionKey fills in p. After a full change, heldKey is the new key and
    // unconfirmedKey stays empty.
    TdmdCommunication::KeyChangeProgress p;
    const CommResult r = fx.link.ChangeEncryptionKey("Changing Encryption Key. Please wait...", oldKey.left(16),
                                                     oldKey.mid(16), newKey.left(16), newKey.mid(16), &p);
    QCOMPARE(int(r), int(crOk));
    QCOMPARE(fx.sim.key(), newKey);
    QCOMPARE(p.heldKey, newKey);
    QVERIFY(p.unconfirmedKey.isEmpty());
    QCOMPARE(dialogs.progressTexts().first(), QStringLiteral("Changing Encryption Key. Please wait..."));
    QVERIFY(!fx.link.CmdPortTCP()->isOpen());
    // The module accepts a session under the new key.
    fx.link.SessionOpen = false;
    // SessionOpen is cleared so GetOptions must open a fresh session, which succeeds only if the
    // module now answers to the key built from the new halves.
    bool encrypt = false;
    QString key;
    // BuildSessionKey turns the two new halves into the encrypt flag and key string that
    // GetOptions takes.
    BuildSessionKey(newKey.left(16), newKey.mid(16), &encrypt, &key);
    KovraOptionList list = fx.options();
    QCOMPARE(int(fx.link.GetOptions(list, "Getting Option. Please wait...", true, 1, 1, encrypt, key)), int(crOk));
}

void TestKeyChange::keyChangeReportsHowFarItGot_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("writesDone");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("unconfirmed");
    // mid is the first intermediate key: the new first half (kKeyB.left(16)) followed by the old
    // second half (kKeyA.mid(16)). target is the full new key requested below, kKeyB.left(16) +
    // kKeyA.left(16).
    const QString mid = kKeyB.left(16) + kKeyA.mid(16);
    const QString target = kKeyB.left(16) + kKeyA.left(16);
    // held is the key the module certainly holds, and unconfirmed the one it may have taken. For
    // example, with silence after 2, the lead-in and Locate 004 are answered and Write 004 arrives
    // as one write but is never acknowledged, so kKeyA is held and mid is unconfirmed. In the
    // wrong-key row the simulator holds kKeyB, nothing is written, and kKeyA is still reported as
    // held.
    QTest::newRow("module holds another key") << "wrong key" << 0 << kKeyA << "";
    QTest::newRow("first acknowledgement lost") << "silent after 2" << 1 << kKeyA << mid;
    QTest::newRow("second half never written") << "silent after 3" << 1 << mid << "";
    QTest::newRow("second acknowledgement lost") << "silent after 4" << 2 << mid << target;
}

// A key change that breaks off says which key the module holds for certain and
// which one it may have taken without saying so.
void TestKeyChange::keyChangeReportsHowFarItGot()
{
    QFETCH(QString, failure);
    QFETCH(int, writesDone);
    QFETCH(QString, held);
    QFETCH(QString, unconfirmed);
    ScriptedDialogs dialogs;
    ModuleSimFixture fx(Generation::V14, kKeyA);
    fx.apply();
    // Only the last character of the failure text is read, so only counts 0 to 9 can be expressed;
    // "silent after 3" gives 3.
    if (failure == "wrong key")
        fx.sim.setKey(kKeyB);
    else
        fx.sim.faults.noReplyAfter = failure.right(1).toInt();   // lead-in, Locate 004, Write 004, Locate 005, Write 005
    TdmdCommunication::KeyChangeProgress p;
    QCOMPARE(int(fx.link.ChangeEncryptionKey("Changing Encryption Key. Please wait...", kKeyA.left(16), kKeyA.mid(16),
                                             kKeyB.left(16), kKeyA.left(16), &p)),
             int(crNoReply));
    QCOMPARE(p.heldKey, held);
    QCOMPARE(p.unconfirmedKey, unconfirmed);
    // Every failing row ends on event 107, the same last event that the unanswered reset produces.
    QCOMPARE(fx.eventCodes().last(), 107);
    int writes = 0;
    // Writes are counted by their command bytes 000C, the same command the reset's one-byte write
    // uses.
    for (const SimCommand &c : fx.sim.commands())
        writes += c.command == QByteArray::fromHex("000C");
    QCOMPARE(writes, writesDone);
    // the module keeps what it took in, confirmed or not
    if (writesDone > 0)
        QCOMPARE(fx.sim.key(), unconfirmed.isEmpty() ? held : unconfirmed);
    QVERIFY(!fx.link.CmdPortTCP()->isOpen());
}

void TestKeyChange::malformedNewKeyRefused()
{
    ScriptedDialogs dialogs;
    ModuleSimFixture fx;
    fx.apply();
    // The new first half ends in G, which is not a hex digit. The change is refused before
    // anything is sent, and exactly one dialog is shown.
    QCOMPARE(int(fx.link.ChangeEncryptionKey("Changing Encryption Key. Please wait...", QString(16, '0'),
                                             QString(16, '0'), "0123456789ABCDEG", QString(16, '1'))),
             int(crNotSent));   // refused for its own reason, never "no link"
    QCOMPARE(fx.sim.commandCount(), 0);
    QCOMPARE(dialogs.shown().size(), 1);
}

QTEST_GUILESS_MAIN(TestKeyChange)
#include "tst_keychange.moc"

// The key window and its operation: a real account in a fresh installation
// whose module (simulated on loopback) takes a new encryption key.
#include "ConsoleBusy.h"
#include "DataModuleLink.h"
#include "InstallationFolder.h"
#include "KeyProgramming.h"
#include "LinkSettings.h"
#include "ModuleSimulator.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "SimulatedAccount.h"
#include "TMXHexEdit.h"
#include "TdmdCommunication.h"
#include "TfrmRemoteKeyProgram.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

using namespace kovra;

namespace {

const QString kZero(32, QLatin1Char('0'));
// Both test keys are 32 hex digits and differ in each 16-digit half, so each of the two writes of
// a change really changes what the module holds.
const QString kKeyA = QStringLiteral("00112233445566778899AABBCCDDEEFF");
// kMid takes B's first 16 digits and A's last 16, giving 0F1E2D3C4B5A69788899AABBCCDDEEFF. That is
// the state after option 004 is written and before 005 is.
const QString kKeyB = QStringLiteral("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
// What the module holds between the two writes of a change from A to B.
const QString kMid = kKeyB.left(16) + kKeyA.mid(16);
// This is the exact text expected when the module answers nothing. resultReactions compares the
// whole dialog list against it.
const QString kNoReply =
    QStringLiteral("Communication failed. Please ensure that you are using the correct Encryption Key and Password.");

// The programming window's side: counts what the key window reports.
struct Host : KeyProgrammingHost {
    // Counts calls to countEdit. Tests preset it to stand for a programming window that already
    // has edits.
    int edits = 0;
    int programmed = 0;
    void keyProgrammed() override { ++programmed; }
    // Returns the count after incrementing, so the caller learns whether this is the window's
    // first edit. editCountedOnlyForANewKey ties the audit entry to that.
    int countEdit() override { return ++edits; }
};

// One account whose module and database hold `key`; the link points at the
// module as the programming window leaves it.
struct Bench {
    // An empty key leaves the account with a blank KovraKey column rather than a stored key. The
    // simulated module is then given the zero key, since a keyless account talks unencrypted.
    explicit Bench(const QString &key = kKeyA)
        : home(account.home), sim(account.sim), listening(account.listening), id(account.id)
    {
        if (key.isEmpty())
            RunSql(home.db().accountDatabase(), QStringLiteral("UPDATE tblKovra SET KovraKey = '' WHERE Kovra_ID = ?"),
                   {id});
        else
            StoreEncryptionKey(home.db().accountDatabase(), id, key);
        sim.setKey(key.isEmpty() ? kZero : key);
        // This bounds how long each awaited reply is waited for, so the cases where the module
        // goes silent end quickly.
        link.setReadTimeout(700);
        ConnectToDataModule(link, home.db());
        // This is set after ConnectToDataModule, so the loopback address and the simulator's port
        // are the last host the link is given.
        link.setModuleHost(QStringLiteral("127.0.0.1"), sim.port());
        link.setCurrentAccount(id);
    }
    QString storedKey() { return home.accountField(id, QStringLiteral("KovraKey")); }
    // Options 004 and 005 hold the two 16-digit halves. Joined, they must equal the whole key in
    // KovraKey, e.g. kMid after only the first write succeeded.
    QString storedHalves() { return home.optionValue(id, "004") + home.optionValue(id, "005"); }
    int logCount(const QString &event)
    {
        QSqlQuery q =
            RunSql(home.db().userDatabase(), QStringLiteral("SELECT count(*) FROM tblLog WHERE Event = ?"), {event});
        // A query that yields no row gives -1 instead of 0, so a broken log query fails the audit
        // comparisons rather than passing as "no entry".
        return q.next() ? q.value(0).toInt() : -1;
    }
    // Members are constructed in declaration order. That puts the scripted dialogs before the
    // account, and the account before the references and copies taken from it in the constructor's
    // initialiser list. Reordering these fields would bind home and sim to an unconstructed
    // object.
    ScriptedDialogs dialogs;
    SimulatedAccount account;
    InstallationFolder &home;
    ModuleSimulator &sim;
    TdmdCommunication link;
    bool listening;
    int id;
};

} // namespace

class TestKeyProgram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resultReactions_data();
    void resultReactions();
    void firstHalfTakenIsStoredAndRetryFinishes();
    void unacknowledgedWriteFoundOnRetry_data();
    void unacknowledgedWriteFoundOnRetry();
    void emptyExistingKeyIsTheZeroKey();
    void nothingStoredWithoutASuccessfulChange();
    void editCountedOnlyForANewKey_data();
    void editCountedOnlyForANewKey();
    void pasteKey_data();
    void pasteKey();
    void generatedKeyIsAGuid();
    void windowControls();
    void windowSaveAndSet_data();
    void windowSaveAndSet();
};

// Each row names a fault that resultReactions sets up before a change from A to B. An empty fault
// means none. The window action is stored as int so the column can be compared with QCOMPARE.
void TestKeyProgram::resultReactions_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("done") << "" << int(KeyWindowAction::CloseAccepted)
                          << QStringList{"Set Option finished successfully."};
    QTest::newRow("no reply") << "silent" << int(KeyWindowAction::CloseCancelled) << QStringList{kNoReply};
    QTest::newRow("cancelled") << "cancel" << int(KeyWindowAction::CloseCancelled)
                               << QStringList{"Programming has been cancelled."};
    QTest::newRow("rejected") << "reject" << int(KeyWindowAction::StayOpen)
                              << QStringList{"Console session rejected by Kovra."};
    // the device link reports it; the window adds nothing and stays open
    QTest::newRow("connect failed") << "closed port" << int(KeyWindowAction::StayOpen)
                                    << QStringList{"Cannot connect to the specified IP Address."};
}

void TestKeyProgram::resultReactions()
{
    QFETCH(QString, fault);
    QFETCH(int, action);
    QFETCH(QStringList, shown);
    Bench b;
    QVERIFY(b.listening);
    // With noReplyAfter at 0 not even the lead-in is answered, so nothing is written and the
    // module keeps A.
    if (fault == "silent")
        b.sim.faults.noReplyAfter = 0;
    else if (fault == "cancel") {
        // Cancel pressed while the lead-in's reply is awaited
        b.sim.faults.delayMs = 200;
        // The lambda runs on every command the simulator receives. The 200 ms delay leaves the
        // cancel request in place before the awaited reply arrives.
        QObject::connect(&b.sim, &ModuleSimulator::commandReceived, &b.link, [&b] { b.link.requestCancel(); });
    }
    else if (fault == "reject")
        b.sim.faults.leadInStatus = 1;
    else if (fault == "closed port") {
        // The server lives only inside this block, so its port is closed again by the closing
        // brace. setNewKey then meets a refused connection on a port that was just known to be
        // free.
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        b.link.setModuleHost(QStringLiteral("127.0.0.1"), gone.serverPort());
    }
    Host host;
    KeyProgramming keys(b.home.db(), b.link, b.id, kKeyA, &host);
    keys.setProposedKey(kKeyB);
    QCOMPARE(int(keys.setNewKey()), action);
    // The whole list is compared, so each outcome must show exactly one message and nothing more.
    QCOMPARE(b.dialogs.texts(), shown);
    const bool done = action == int(KeyWindowAction::CloseAccepted);
    QCOMPARE(host.programmed, done ? 1 : 0);
    // Only a completed change moves the module to B. Every failure shown here happens before a
    // write, so the module still holds A.
    QCOMPARE(b.sim.key(), done ? kKeyB : kKeyA);
    // the key is stored only when the window closes as accepted
    QCOMPARE(b.storedKey(), kKeyA);
    // acceptClose reports true only after a successful change, and only then are the key and both
    // option halves rewritten to B.
    QCOMPARE(keys.acceptClose(), done);
    QCOMPARE(b.storedKey(), done ? kKeyB : kKeyA);
    QCOMPARE(b.storedHalves(), done ? kKeyB : kKeyA);
    // countEdit is called only for the successful change, once.
    QCOMPARE(host.edits, done ? 1 : 0);
}

// The module answers the first write and then goes silent: it holds the new
// first half with the old second half. The database follows it at once, and
// pressing the button again finishes the change from there.
void TestKeyProgram::firstHalfTakenIsStoredAndRetryFinishes()
{
    Bench b;
    QVERIFY(b.listening);
    b.sim.faults.noReplyAfter = 3;   // lead-in, Locate 004, Write 004 answered
    Host host;
    KeyProgramming keys(b.home.db(), b.link, b.id, kKeyA, &host);
    keys.setProposedKey(kKeyB);
    QCOMPARE(keys.setNewKey(), KeyWindowAction::StayOpen);
    QCOMPARE(b.sim.key(), kMid);
    QCOMPARE(b.storedKey(), kMid);
    QCOMPARE(b.storedHalves(), kMid);
    // The existing key now tracks what the module holds, so the retry starts from kMid and needs
    // only the second half written.
    QCOMPARE(keys.existingKey(), kMid);
    QCOMPARE(keys.proposedKey(), kKeyB);
    QCOMPARE(host.programmed, 0);
    QCOMPARE(host.edits, 1);
    // The partial change is already recorded as one account edit in the audit log.
    QCOMPARE(b.logCount("Kovra Account Edit"), 1);
    const QString said = b.dialogs.lastText();
    QVERIFY2(said.contains("first half of the new Encryption Key") && said.contains(kMid)
                 && said.contains("database was updated") && said.contains("\"Set the New Key\" again"),
             qPrintable(said));
    QVERIFY(!said.contains("may hold"));   // nothing went out unanswered

    // A default SimFaults and empty logs make the retry run against a healthy module. They also
    // ensure the dialog list holds only the retry's message.
    b.sim.faults = SimFaults();
    b.sim.clearLog();
    b.dialogs.clear();
    QCOMPARE(keys.setNewKey(), KeyWindowAction::CloseAccepted);
    QCOMPARE(b.sim.key(), kKeyB);
    QVERIFY(keys.acceptClose());
    QCOMPARE(b.storedKey(), kKeyB);
    QCOMPARE(b.storedHalves(), kKeyB);
    QCOMPARE(host.programmed, 1);
    QCOMPARE(host.edits, 2);
    QCOMPARE(b.logCount("Kovra Account Edit"), 1);
    QCOMPARE(b.dialogs.texts(), QStringList{"Set Option finished successfully."});
}

void TestKeyProgram::unacknowledgedWriteFoundOnRetry_data()
{
    QTest::addColumn<int>("answered");
    QTest::addColumn<QString>("stored");        // after the first try
    QTest::addColumn<QString>("unconfirmed");
    // With 2 answers, the lead-in and Locate 004 are answered and Write 004 gets no reply. The
    // module moves to kMid while the database keeps A.
    QTest::newRow("first write unacknowledged") << 2 << kKeyA << kMid;
    // With 4 answers, the first write is confirmed and the database holds kMid. The command after
    // the fourth answer, the second write, goes unanswered while the module reaches B.
    QTest::newRow("second write unacknowledged") << 4 << kMid << kKeyB;
}

// A write went out but its acknowledgement did not come back: the module may
// hold the key after it. The database keeps the last confirmed key, the user is
// told both, and the retry finds out which the module holds and finishes.
void TestKeyProgram::unacknowledgedWriteFoundOnRetry()
{
    QFETCH(int, answered);
    QFETCH(QString, stored);
    QFETCH(QString, unconfirmed);
    Bench b;
    QVERIFY(b.listening);
    b.sim.faults.noReplyAfter = answered;
    Host host;
    KeyProgramming keys(b.home.db(), b.link, b.id, kKeyA, &host);
    keys.setProposedKey(kKeyB);
    QCOMPARE(keys.setNewKey(), KeyWindowAction::StayOpen);
    QCOMPARE(b.sim.key(), unconfirmed);   // the module carried the write out
    QCOMPARE(b.storedKey(), stored);
    QCOMPARE(keys.existingKey(), stored);
    QCOMPARE(keys.unconfirmedKey(), unconfirmed);
    const QString said = b.dialogs.lastText();
    QVERIFY2(said.contains("may hold " + unconfirmed) && said.contains("\"Set the New Key\" again"), qPrintable(said));

    b.sim.faults = SimFaults();
    b.dialogs.clear();
    QCOMPARE(keys.setNewKey(), KeyWindowAction::CloseAccepted);
    QCOMPARE(b.sim.key(), kKeyB);
    QVERIFY(keys.unconfirmedKey().isEmpty());
    QVERIFY(keys.acceptClose());
    QCOMPARE(b.storedKey(), kKeyB);
    QCOMPARE(b.storedHalves(), kKeyB);
    QCOMPARE(host.programmed, 1);
    QCOMPARE(b.logCount("Kovra Account Edit"), 1);
    QCOMPARE(b.dialogs.texts().last(), QStringLiteral("Set Option finished successfully."));
}

// An account without a key talks unencrypted: its existing key is the zero
// key, and the change works on a module that holds none.
void TestKeyProgram::emptyExistingKeyIsTheZeroKey()
{
    // Braces with an empty QString select the keyless account setup in Bench's constructor.
    Bench b{QString()};
    QVERIFY(b.listening);
    QVERIFY(b.storedKey().isEmpty());
    KeyProgramming keys(b.home.db(), b.link, b.id, QString());
    QCOMPARE(keys.existingKey(), kZero);
    QCOMPARE(keys.proposedKey(), kZero);
    // Setting the existing key to empty again still yields the zero key, not an empty field.
    keys.setExistingKey(QString());
    QCOMPARE(keys.existingKey(), kZero);
    keys.setProposedKey(kKeyA);
    // The auto-logout must wait while the module's key changes under it.
    b.sim.faults.delayMs = 30;
    int samples = 0;
    int idle = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        ++samples;
        idle += !ConsoleBusy();
    });
    probe.start(5);
    QCOMPARE(keys.setNewKey(), KeyWindowAction::CloseAccepted);
    probe.stop();
    // Ticks can only fire if setNewKey lets the event loop run while waiting. samples > 0 proves
    // that happened, and idle == 0 proves the console counted as busy at every tick.
    QVERIFY(samples > 0);
    QCOMPARE(idle, 0);
    QVERIFY(!ConsoleBusy());
    QCOMPARE(b.sim.key(), kKeyA);
    QVERIFY(keys.acceptClose());
    QCOMPARE(b.storedKey(), kKeyA);
}

void TestKeyProgram::nothingStoredWithoutASuccessfulChange()
{
    Bench b;
    QVERIFY(b.listening);
    Host host;
    KeyProgramming keys(b.home.db(), b.link, b.id, kKeyA, &host);
    keys.setProposedKey(kKeyB);
    // With no change made, closing as accepted is refused, and no command reaches the module.
    QVERIFY(!keys.acceptClose());
    QCOMPARE(b.storedKey(), kKeyA);
    QCOMPARE(host.edits, 0);
    QCOMPARE(b.sim.commandCount(), 0);
    // a malformed existing key is refused before anything is sent
    keys.setExistingKey(kKeyA.left(31));
    QCOMPARE(keys.setNewKey(), KeyWindowAction::StayOpen);
    QCOMPARE(b.sim.commandCount(), 0);
    QCOMPARE(b.dialogs.texts().size(), 1);
    QVERIFY(!keys.acceptClose());
    QCOMPARE(b.storedKey(), kKeyA);
}

void TestKeyProgram::editCountedOnlyForANewKey_data()
{
    QTest::addColumn<bool>("withHost");
    QTest::addColumn<int>("editsBefore");
    QTest::addColumn<QString>("newKey");
    QTest::addColumn<int>("editsAfter");
    QTest::addColumn<int>("audit");
    // Each row gives the prior edit count, the key to program, the count afterwards, and the audit
    // entries expected. The first edit of a window, or one with no host, writes one audit entry. A
    // later edit only raises the count.
    QTest::newRow("first edit of the window") << true << 0 << kKeyB << 1 << 1;
    QTest::newRow("window already edited") << true << 1 << kKeyB << 2 << 0;
    // Programming the key already held still closes as accepted and reports programmed, but counts
    // no edit and writes no audit entry.
    QTest::newRow("same key again") << true << 0 << kKeyA << 0 << 0;
    QTest::newRow("no programming window") << false << 0 << kKeyB << 0 << 1;
}

void TestKeyProgram::editCountedOnlyForANewKey()
{
    QFETCH(bool, withHost);
    QFETCH(int, editsBefore);
    QFETCH(QString, newKey);
    QFETCH(int, editsAfter);
    QFETCH(int, audit);
    Bench b;
    QVERIFY(b.listening);
    Host host;
    host.edits = editsBefore;
    // Without a host nothing can count edits, so host.edits stays 0. The audit entry is written
    // anyway.
    KeyProgramming keys(b.home.db(), b.link, b.id, kKeyA, withHost ? &host : nullptr);
    keys.setProposedKey(newKey);
    QCOMPARE(keys.setNewKey(), KeyWindowAction::CloseAccepted);
    QVERIFY(keys.acceptClose());
    QCOMPARE(b.storedKey(), newKey);
    QCOMPARE(host.edits, editsAfter);
    QCOMPARE(host.programmed, withHost ? 1 : 0);
    QCOMPARE(b.logCount("Kovra Account Edit"), audit);
}

void TestKeyProgram::pasteKey_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("taken");   // empty: refused
    // Only exactly 32 hex digits are taken, with lower case raised to upper. The blank case is 32
    // characters long but is refused too, because one of them is a space.
    QTest::newRow("upper case") << kKeyB << kKeyB;
    QTest::newRow("lower case") << kKeyB.toLower() << kKeyB;
    QTest::newRow("31 characters") << kKeyB.left(31) << "";
    QTest::newRow("33 characters") << kKeyB + "0" << "";
    QTest::newRow("a G in it") << "G" + kKeyB.mid(1) << "";
    QTest::newRow("blank around it") << " " + kKeyB.left(31) << "";
    QTest::newRow("empty") << "" << "";
}

void TestKeyProgram::pasteKey()
{
    QFETCH(QString, text);
    QFETCH(QString, taken);
    Bench b;
    KeyProgramming keys(b.home.db(), b.link, b.id, kKeyA);
    QCOMPARE(keys.pasteKey(text), !taken.isEmpty());
    // A refused paste leaves the field as it was, kKeyA. The same rule holds for the existing-key
    // field.
    QCOMPARE(keys.proposedKey(), taken.isEmpty() ? kKeyA : taken);
    QCOMPARE(keys.pasteKey(text, KeyProgramming::Field::Existing), !taken.isEmpty());
    QCOMPARE(keys.existingKey(), taken.isEmpty() ? kKeyA : taken);
}

void TestKeyProgram::generatedKeyIsAGuid()
{
    Bench b;
    KeyProgramming keys(b.home.db(), b.link, b.id, kKeyA);
    const QString first = keys.generateKey();
    QCOMPARE(keys.proposedKey(), first);
    // The GUID is written as 32 upper-case hex digits with no dashes or braces. Its 8-4-4-4-12
    // groups therefore start at indexes 0, 8, 12, 16 and 20.
    QVERIFY2(QRegularExpression("^[0-9A-F]{32}$").match(first).hasMatch(), qPrintable(first));
    // a random GUID's fields in order: the version digit opens the third field
    QCOMPARE(first.at(12), QLatin1Char('4'));
    // Index 16 opens the fourth group, whose first digit carries the standard UUID variant and so
    // is 8, 9, A or B.
    QVERIFY(QString("89AB").contains(first.at(16)));
    QVERIFY(keys.generateKey() != first);
    // Generating replaces only the proposed key.
    QCOMPARE(keys.existingKey(), kKeyA);
}

void TestKeyProgram::windowControls()
{
    Bench b{QString()};
    // A keyless account and no host: the window must still show the zero key in both fields.
    TfrmRemoteKeyProgram w(b.home.db(), b.link, b.id, QString(), nullptr);
    QCOMPARE(w.windowTitle(), QStringLiteral("Kovra Console |  Kovra Option | Encryption Key Remote Programming"));
    const QList<QPair<QString, QString>> buttons{{"btnGenerateKey", "Generate a &Key"},
                                                 {"btnSetOption", "S&et the New Key"},
                                                 {"btnDone", "&Save"},
                                                 {"btnCancel", "&Cancel"}};
    for (const auto &[name, text] : buttons) {
        auto *button = w.findChild<QPushButton *>(name);
        QVERIFY2(button, qPrintable(name));
        QCOMPARE(button->text(), text);
    }
    QStringList labels;
    for (QLabel *l : w.findChildren<QLabel *>())
        labels << l->text();
    QVERIFY(labels.contains("Existing Encryption Key "));
    QVERIFY(labels.contains("Encryption Key to be programmed"));
    QStringList items;
    for (QAction *a : w.findChildren<QAction *>())
        items << a->text();
    QVERIFY(items.contains("&Copy Key"));
    QVERIFY(items.contains("&Paste Key"));

    auto *oldKey = w.findChild<TMXHexEdit *>("edtOldKey");
    auto *key = w.findChild<TMXHexEdit *>("edtKey");
    QVERIFY(oldKey && key);
    QCOMPARE(oldKey->text(), kZero);   // an account without a key
    QCOMPARE(key->text(), kZero);
    QCOMPARE(oldKey->toolTip(), QStringLiteral("Please provide correct\nexisting Encryption Key "));
    // Typing "ab-G 9z.f" keeps only hex digits, upper-cased: a, b, 9 and f give AB9F. Typing 32
    // more digits after AB9 stops at the 32-character limit.
    for (TMXHexEdit *e : {oldKey, key}) {
        QCOMPARE(e->maxLength(), 32);
        QCOMPARE(e->contextMenuPolicy(), Qt::CustomContextMenu);
        e->clear();
        QTest::keyClicks(e, "ab-G 9z.f");
        QCOMPARE(e->text(), QStringLiteral("AB9F"));
        QTest::keyClick(e, Qt::Key_Backspace);
        QCOMPARE(e->text(), QStringLiteral("AB9"));
        QTest::keyClicks(e, kKeyB);
        QCOMPARE(e->text().size(), 32);
    }
    const QString typed = key->text();
    // A generated key replaces what was typed in the proposed-key field.
    w.findChild<QPushButton *>("btnGenerateKey")->click();
    QVERIFY(key->text() != typed);
    QVERIFY(QRegularExpression("^[0-9A-F]{32}$").match(key->text()).hasMatch());
}

void TestKeyProgram::windowSaveAndSet_data()
{
    QTest::addColumn<QString>("press");
    // -1 lets every command be answered. 3 stops replies after Write 004, leaving the module on
    // kMid.
    QTest::addColumn<int>("answered");   // commands the module answers; -1 all
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shownOld");
    // Save, Cancel and Escape all close as Rejected without sending anything, and the database
    // keeps A.
    QTest::newRow("save") << "btnDone" << -1 << false << int(QDialog::Rejected) << kKeyA << kKeyA;
    QTest::newRow("cancel") << "btnCancel" << -1 << false << int(QDialog::Rejected) << kKeyA << kKeyA;
    QTest::newRow("escape") << "escape" << -1 << false << int(QDialog::Rejected) << kKeyA << kKeyA;
    QTest::newRow("set") << "btnSetOption" << -1 << false << int(QDialog::Accepted) << kKeyB << kKeyA;
    // A half-finished change keeps the window open and stores kMid. The existing-key field then
    // shows kMid as well.
    QTest::newRow("set, first half only") << "btnSetOption" << 3 << true << int(QDialog::Rejected) << kMid << kMid;
}

void TestKeyProgram::windowSaveAndSet()
{
    QFETCH(QString, press);
    QFETCH(int, answered);
    QFETCH(bool, open);
    QFETCH(int, result);
    QFETCH(QString, stored);
    QFETCH(QString, shownOld);
    Bench b;
    QVERIFY(b.listening);
    b.sim.faults.noReplyAfter = answered;
    Host host;
    TfrmRemoteKeyProgram w(b.home.db(), b.link, b.id, kKeyA, &host);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *key = w.findChild<TMXHexEdit *>("edtKey");
    // setText fills the field directly, avoiding the key-by-key filtering checked in
    // windowControls.
    key->setText(kKeyB);
    if (press == "escape")
        QTest::keyClick(&w, Qt::Key_Escape);
    else
        w.findChild<QPushButton *>(press)->click();
    QCOMPARE(w.isVisible(), open);
    QCOMPARE(w.result(), result);
    QCOMPARE(b.storedKey(), stored);
    QCOMPARE(w.findChild<TMXHexEdit *>("edtOldKey")->text(), shownOld);
    QCOMPARE(key->text(), kKeyB);
    QCOMPARE(host.programmed, result == QDialog::Accepted ? 1 : 0);
    // Only the set button talks to the module, so the other ways of closing send no command.
    if (press != "btnSetOption")
        QCOMPARE(b.sim.commandCount(), 0);
    // The set button is enabled again after every path, including a failed change, so a retry is
    // possible.
    QVERIFY(w.findChild<QPushButton *>("btnSetOption")->isEnabled());
}

QTEST_MAIN(TestKeyProgram)
#include "tst_keyprogram.moc"

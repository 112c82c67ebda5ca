// The receiver picker's list: accounts per receiver, the table limit, the port.
#include "AccountsFixture.h"
#include "InstallationFolder.h"
#include "ReceiverPicker.h"
#include "ScriptedDialogs.h"

#include "Schema.h"

#include <QtTest>

using namespace kovra;

namespace {

// Bare account rows: the picker counts tblKovra rows only.
void addAccounts(InstallationFolder &home, int count, const QString &r1, const QString &r2 = "0.0.0.0")
{
    // The transaction groups all count inserts so they are committed together at the end.
    Transaction t(home.db().accountDatabase());
    // Static, so numbering goes on across calls and test rows even though each row opens a fresh
    // InstallationFolder. The first number 0x100000 is formatted as uppercase hex "100000" and
    // padded on the left to "0000100000". Every later account gets the next value.
    static int next = 0x100000;
    for (int i = 0; i < count; ++i)
        RunSql(home.db().accountDatabase(),
               "INSERT INTO tblKovra (KovraAccount, Receiver1, Receiver2, Receiver3) VALUES (?, ?, ?, '0.0.0.0')",
               {QString::number(next++, 16).toUpper().rightJustified(10, '0'), r1, r2});
    t.commit();
}

} // namespace

class TestReceiverPicker : public QObject {
    Q_OBJECT
private slots:
    void countsAndLimit_data();
    void countsAndLimit();
    void portOfAddress();
};

// The two non-empty rows sit on either side of the table limit: 1023 accounts on a receiver still
// allow selecting it, and 1024 do not.
void TestReceiverPicker::countsAndLimit_data()
{
    QTest::addColumn<int>("accounts");
    QTest::addColumn<bool>("selectable");
    QTest::newRow("empty") << 0 << true;
    QTest::newRow("1023") << 1023 << true;
    QTest::newRow("1024") << 1024 << false;
}

void TestReceiverPicker::countsAndLimit()
{
    QFETCH(int, accounts);
    QFETCH(bool, selectable);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    AddReceiver(home, "10.0.0.1", "Station A", 3064);
    AddReceiver(home, "10.0.0.2", "Station B", 3070);
    addAccounts(home, accounts, "10.0.0.1");
    // An account using both receivers counts once for each; the edited account counts too.
    const int edited = home.addAccount("0000000001", "014");
    RunSql(home.db().accountDatabase(), "UPDATE tblKovra SET Receiver2 = '10.0.0.2', Receiver3 = '10.0.0.2' WHERE Kovra_ID = ?",
           {edited});

    ReceiverPicker picker(home.db(), 2);
    const QList<ReceiverChoice> list = picker.receivers();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).address, QString("10.0.0.1"));
    QCOMPARE(list.at(0).name, QString("Station A"));
    // Station A's count must equal exactly the rows addAccounts inserted.
    QCOMPARE(list.at(0).accountCount, accounts);
    QCOMPARE(list.at(1).accountCount, 1);
    // MaySelect reports the limit itself. For a full receiver it also shows the limit message with
    // a 3000 ms lifetime; below the limit no dialog appears.
    QCOMPARE(ReceiverPicker::MaySelect(list.at(0)), selectable);
    if (selectable) {
        QVERIFY(dialogs.shown().isEmpty());
    } else {
        QCOMPARE(dialogs.lastText(),
                 QString("The Receiver You have selected has already maximum number of Kovra's assigned"));
        QCOMPARE(dialogs.shown().last().lifetimeMs, 3000);
    }
}

void TestReceiverPicker::portOfAddress()
{
    InstallationFolder home;
    AddReceiver(home, "10.0.0.2", "Station B", 3070);
    ReceiverPicker picker(home.db(), 1);
    // The stored port comes back as text. An address with no tblReceiver row falls back to "3064".
    QCOMPARE(picker.portOf("10.0.0.2"), QString("3070"));
    QCOMPARE(picker.portOf("10.0.0.9"), QString("3064"));
}

QTEST_GUILESS_MAIN(TestReceiverPicker)
#include "tst_receiverpicker.moc"

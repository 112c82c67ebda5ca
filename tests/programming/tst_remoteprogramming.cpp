// The programming window's rules without the window: a real account in a
// fresh installation, programmed against a simulated module on loopback.
#include "DataModuleLink.h"
#include "InstallationFolder.h"
#include "ModuleSimulator.h"
#include "OptionCatalogue.h"
#include "RemoteProgramming.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "TdmdCommunication.h"

#include <QtTest>

using namespace kovra;

namespace {

// One account of `generation` pointed at a module of `moduleGeneration`.
struct Bench {
    explicit Bench(const QString &generation = QStringLiteral("014"), Generation moduleGeneration = Generation::V14)
        : sim(moduleGeneration)
    {
        listening = sim.listen(QHostAddress::LocalHost, 0);
        id = home.addAccount(QStringLiteral("0000000001"), generation);
        RunSql(home.db().accountDatabase(), QStringLiteral("UPDATE tblKovra SET KovraIP = '127.0.0.1' WHERE Kovra_ID = ?"),
               {id});
        home.db().SetOptionValue(id, QStringLiteral("013"), QString::number(sim.port()));
        link.setReadTimeout(2000);
        ConnectToDataModule(link, home.db());
    }
    ScriptedDialogs dialogs;
    InstallationFolder home;
    ModuleSimulator sim;
    TdmdCommunication link;
    bool listening = false;
    int id = 0;
};

} // namespace

class TestRemoteProgramming : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void setOptionSetsWindowState_data();
    void setOptionSetsWindowState();
    void nothingSentWithoutAWrite_data();
    void nothingSentWithoutAWrite();
    void stringOptionInStepOnlyWhenKnown();
    void updateRequiredQuestion_data();
    void updateRequiredQuestion();
};

void TestRemoteProgramming::setOptionSetsWindowState_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("resetRequired");
    QTest::addColumn<bool>("recordChanged");
    QTest::newRow("immediate") << "014" << "70" << false << false;
    QTest::newRow("reset effect") << "009" << "3070" << true << false;
    QTest::newRow("receiver table, reset") << "007" << "10.9.8.7" << true << true;
    QTest::newRow("receiver table, immediate") << "003" << "0000000001" << false << true;
}

// Set Option writes the database value, reads it back and marks what the
// window's close and the main window act on.
void TestRemoteProgramming::setOptionSetsWindowState()
{
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(bool, resetRequired);
    QFETCH(bool, recordChanged);
    Bench b;
    QVERIFY(b.listening);
    b.home.db().SetOptionValue(b.id, option, value);
    RemoteProgramming prog(b.home.db(), b.link, b.id);
    QVERIFY(prog.open());
    const int row = prog.findRow(DisplayNumber(option));
    QVERIFY(row > 0);
    b.dialogs.answerYes();
    QCOMPARE(prog.setOption(row).value_or(crNoLink), crOk);
    QCOMPARE(b.sim.optionValue(option), value);
    QCOMPARE(prog.rows()[row - 1].KovraOptionTempValue, value);   // the verifying read
    QVERIFY(prog.inStep(row));
    QCOMPARE(prog.resetRequired(), resetRequired);
    QCOMPARE(prog.accountRecordChanged(), recordChanged);
    QVERIFY(b.dialogs.texts().contains("Set Option finished successfully."));
}

void TestRemoteProgramming::nothingSentWithoutAWrite_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("answer");   // false: the question is answered No
    QTest::addColumn<QString>("shown");
    QTest::newRow("read-only") << "326" << true << "This option is read-only.";
    QTest::newRow("key half") << "004" << true << "";
    QTest::newRow("question declined") << "01A" << false
                                       << "You are about to overwrite the Kovra Option - EMail1.\r\nWould you like "
                                          "to proceed?";
}

void TestRemoteProgramming::nothingSentWithoutAWrite()
{
    QFETCH(QString, option);
    QFETCH(bool, answer);
    QFETCH(QString, shown);
    Bench b;
    QVERIFY(b.listening);
    RemoteProgramming prog(b.home.db(), b.link, b.id);
    QVERIFY(prog.open());
    if (!answer)
        b.dialogs.answerNo();
    QVERIFY(!prog.setOption(prog.findRow(DisplayNumber(option))).has_value());
    QCOMPARE(b.sim.commandCount(), 0);
    QCOMPARE(b.dialogs.texts(), shown.isEmpty() ? QStringList() : QStringList{shown});
    QVERIFY(!prog.resetRequired());
}

// An empty string option agrees with an empty module value only once the
// module's value has been read in this use.
void TestRemoteProgramming::stringOptionInStepOnlyWhenKnown()
{
    Bench b;
    QVERIFY(b.listening);
    RemoteProgramming prog(b.home.db(), b.link, b.id);
    QVERIFY(prog.open());
    const int email = prog.findRow("EMail1");
    const int port = prog.findRow("ConsolePort");
    QVERIFY(!prog.inStep(email));
    QCOMPARE(prog.getOption(email).value_or(crNoLink), crOk);
    QVERIFY(prog.inStep(email));
    QVERIFY(!prog.inStep(port));   // not read yet
    QCOMPARE(prog.getAll(), crOk);
    QVERIFY(prog.inStep(prog.findRow("EMail2")));   // every string option is known now
    QVERIFY(!prog.inStep(port));                    // the database holds the simulator's port, the module 3064
    QCOMPARE(prog.rows()[port - 1].KovraOptionTempValue, QString("3064"));
}

void TestRemoteProgramming::updateRequiredQuestion_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("update") << true;
    QTest::newRow("no update") << false;
}

// A module newer than the account: Yes moves the account to the module's
// generation and goes on with it; No closes the window. Both end the session.
void TestRemoteProgramming::updateRequiredQuestion()
{
    QFETCH(bool, yes);
    Bench b(QStringLiteral("013"), Generation::V14);
    QVERIFY(b.listening);
    RemoteProgramming prog(b.home.db(), b.link, b.id);
    QVERIFY(prog.open());
    yes ? b.dialogs.answerYes() : b.dialogs.answerNo();
    QCOMPARE(prog.getAll(), crUpdateRequired);
    QCOMPARE(b.dialogs.texts(),
             QStringList{"Kovra is a newer version than this account. Do you wish to update this account now?"});
    QCOMPARE(prog.accountUpdated(), yes);
    QCOMPARE(prog.closeRequested(), !yes);
    const int id = b.home.db().FindAccountId("0000000001").toInt();
    QCOMPARE(prog.kovraId(), id);
    QCOMPARE(b.home.optionValue(id, "326"), QString(yes ? "0140" : "0130"));
    QCOMPARE(int(prog.rows().size()), yes ? 85 : 84);
}

QTEST_MAIN(TestRemoteProgramming)
#include "tst_remoteprogramming.moc"

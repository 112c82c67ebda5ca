// The programming window's rules without the window: a real account in a
// fresh installation, programmed against a simulated module on loopback.
#include "ConsoleBusy.h"
#include "DataModuleLink.h"
#include "InstallationFolder.h"
#include "KeyProgramming.h"
#include "LineFile.h"
#include "LinkSettings.h"
#include "OptionEditor.h"
#include "ModuleSimulator.h"
#include "OptionCatalogue.h"
#include "RemoteProgramming.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "SimulatedAccount.h"
#include "TdmdCommunication.h"

#include <QProcess>
#include <QTcpServer>
#include <QtTest>

using namespace kovra;

namespace {

// One account of `generation` on a module of `moduleGeneration`, and a link to it.
struct Bench {
    explicit Bench(const QString &generation = QStringLiteral("014"), Generation moduleGeneration = Generation::V14)
        : account(generation, moduleGeneration), home(account.home), sim(account.sim), listening(account.listening),
          id(account.id)
    {
        link.setReadTimeout(2000);
        ConnectToDataModule(link, home.db());
    }
    ScriptedDialogs dialogs;
    SimulatedAccount account;
    InstallationFolder &home;
    ModuleSimulator &sim;
    TdmdCommunication link;
    bool listening;
    int id;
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
    void updateRequiredForUnsetVersion();
    void installerCodeHandover();
    void linkSettingsHoldForTheWholeWindow_data();
    void linkSettingsHoldForTheWholeWindow();
    void accountNumberFollowsChangesInTheWindow_data();
    void accountNumberFollowsChangesInTheWindow();
    void keyChangeStoppedHalfwayCounts();
    void keyHalvesOpenOnlyTheKeyWindow_data();
    void keyHalvesOpenOnlyTheKeyWindow();
    void importValueRules_data();
    void importValueRules();
    void importAllClashImportsNothing();
    void factoryAccountCodeNotImported_data();
    void factoryAccountCodeNotImported();
    void cancelledImportAllKeepsRecordInStep();
    void importAllJoinsKeyHalves();
    void printedOptions();
    void templateOfAccountValues();
    void busyWhileTalkingToTheModule();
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
    for (int row = 1; row <= prog.rows().size(); ++row)
        if (!prog.rows()[row - 1].KovraOptionValue.isEmpty())
            QVERIFY2(!prog.inStep(row), qPrintable(prog.rows()[row - 1].OptionNumber));   // nothing read yet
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

// A version never set ("0000") on a 1.0x module: Yes records the version
// instead of a rebuild the upgrade would refuse, and the next command runs.
void TestRemoteProgramming::updateRequiredForUnsetVersion()
{
    Bench b(QStringLiteral("010"), Generation::V10);
    QVERIFY(b.listening);
    b.home.db().SetOptionValue(b.id, "326", "0000");
    RemoteProgramming prog(b.home.db(), b.link, b.id);
    QVERIFY(prog.open());
    b.dialogs.answerYes();
    QCOMPARE(prog.getAll(), crUpdateRequired);
    QVERIFY(prog.accountUpdated());
    QCOMPARE(prog.kovraId(), b.id);
    QCOMPARE(b.home.optionValue(b.id, "326"), QString("0100"));
    QVERIFY(!b.dialogs.texts().contains("Could not copy Kovra."));
    b.dialogs.clear();
    QCOMPARE(prog.getAll(), crOk);
    QCOMPARE(b.dialogs.texts(), QStringList{"Get All Options Finished Successfully."});
}

// The installer code goes through the option editor: the module keeps the code
// it had when the editor first opened until a write of 006 succeeds, however
// often it is edited; after the write the session goes on under the new code.
void TestRemoteProgramming::installerCodeHandover()
{
    Bench b;
    QVERIFY(b.listening);
    const QString original = b.sim.installerCode();
    QCOMPARE(b.home.optionValue(b.id, "006"), original);
    RemoteProgramming prog(b.home.db(), b.link, b.id);
    QVERIFY(prog.open());
    const int row = prog.findRow("InstallerCode");
    const auto edit = [&](const QString &code) {
        QCOMPARE(prog.editTarget(row), RemoteProgramming::EditTarget::OptionEditor);
        OptionEditor editor(b.home.db(), prog.editorInput(row), &prog);
        QVERIFY(editor.open());
        QCOMPARE(editor.save(code), OptionSaveResult::Written);
        prog.reloadRows();
    };
    edit("1111");
    edit("2222");   // edited twice before it is set
    QCOMPARE(prog.previousInstallerCode(), original);
    QCOMPARE(prog.editCount(), 2);
    QSqlQuery log = RunSql(b.home.db().userDatabase(),
                           "SELECT COUNT(*) FROM tblLog WHERE Event = 'Kovra Account Edit'");
    QVERIFY(log.next());
    QCOMPARE(log.value(0).toInt(), 1);   // once per window use

    b.dialogs.answerYes();   // "Option Set required"
    QVERIFY(prog.offerSetNow());
    b.dialogs.answerYes();   // "Kovra Options Upload"
    QCOMPARE(prog.setOption(row).value_or(crNoLink), crOk);
    QCOMPARE(b.sim.installerCode(), QString("2222"));
    QVERIFY(prog.previousInstallerCode().isEmpty());
    QVERIFY(!prog.offerSetNow());   // asked once per save
    // The open session and a new one both run under the new code.
    QCOMPARE(prog.getOption(prog.findRow("TFTPPort")).value_or(crNoLink), crOk);
    prog.sendLeadOut();
    b.dialogs.answerYes();
    QCOMPARE(prog.setOption(row).value_or(crNoLink), crOk);   // set a second time
    QCOMPARE(b.sim.installerCode(), QString("2222"));
    QVERIFY(!b.dialogs.texts().contains("Console session rejected by Kovra."));
}

void TestRemoteProgramming::linkSettingsHoldForTheWholeWindow_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");   // "port": a free console port
    QTest::addColumn<bool>("setAll");     // written by Set All instead of Set Option
    QTest::newRow("console port") << "013" << "port" << false;
    QTest::newRow("installer code") << "006" << "1357" << false;
    QTest::newRow("console port, Set All") << "013" << "port" << true;
    QTest::newRow("installer code, Set All") << "006" << "1357" << true;
}

// Port and installer code are how the window reaches the module: a new value
// saved in the database changes nothing until the module holds it. The code
// is used from its write on; the port from the module's restart, which the
// close offers.
void TestRemoteProgramming::linkSettingsHoldForTheWholeWindow()
{
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(bool, setAll);
    Bench b;
    QVERIFY(b.listening);
    if (value == "port") {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        value = QString::number(probe.serverPort());
    }
    RemoteProgramming prog(b.home.db(), b.link, b.id);
    QVERIFY(prog.open());
    const int row = prog.findRow(DisplayNumber(option));
    const int other = prog.findRow("TFTPPort");
    {
        OptionEditor editor(b.home.db(), prog.editorInput(row), &prog);
        QVERIFY(editor.open());
        QCOMPARE(editor.save(value), OptionSaveResult::Written);
        prog.reloadRows();
    }
    QCOMPARE(b.home.optionValue(b.id, option), value);
    // Saved, not yet written: every command, a new session too, still reaches the module.
    QCOMPARE(prog.getOption(other).value_or(crNoLink), crOk);
    prog.sendLeadOut();
    QCOMPARE(prog.getOption(other).value_or(crNoLink), crOk);

    b.dialogs.answerYes();   // "Kovra Options Upload"
    if (setAll)
        QCOMPARE(prog.setAll().value_or(crNoLink), crOk);   // its verifying read included
    else
        QCOMPARE(prog.setOption(row).value_or(crNoLink), crOk);
    QCOMPARE(b.sim.optionValue(option), value);
    // The window goes on: in the open session and in a new one.
    QCOMPARE(prog.getOption(other).value_or(crNoLink), crOk);
    prog.sendLeadOut();
    QCOMPARE(prog.getAll(), crOk);
    QVERIFY(!b.dialogs.texts().contains("Console session rejected by Kovra."));
    QVERIFY(!b.dialogs.texts().contains("Cannot connect to the specified IP Address."));

    if (option == "013") {
        QVERIFY(prog.resetRequired());
        b.dialogs.answerYes();   // "Kovra Reset Required"
        QVERIFY(prog.resetBeforeClose());
        QCOMPARE(prog.reset(), crOk);
        QTRY_COMPARE(b.sim.port(), quint16(value.toUInt()));
    }
    // The next use of the window reaches the module by the stored values.
    RemoteProgramming next(b.home.db(), b.link, b.id);
    QVERIFY(next.open());
    QCOMPARE(next.getOption(other).value_or(crNoLink), crOk);
    QCOMPARE(b.link.InstallerCode, b.sim.installerCode());
}

void TestRemoteProgramming::accountNumberFollowsChangesInTheWindow_data()
{
    QTest::addColumn<bool>("imported");   // else saved by the option editor
    QTest::newRow("option editor") << false;
    QTest::newRow("import value") << true;
}

// The audit events name the account by its number: once the window has
// changed it, the next command's events carry the new one, however many
// commands ran before under the old.
void TestRemoteProgramming::accountNumberFollowsChangesInTheWindow()
{
    QFETCH(bool, imported);
    const QString newNumber = QStringLiteral("0000000077");
    Bench b;
    QVERIFY(b.listening);
    QVERIFY(b.sim.setOptionValue("003", newNumber));   // the module's account code
    RemoteProgramming prog(b.home.db(), b.link, b.id);
    QVERIFY(prog.open());
    const QString oldNumber = prog.accountNumber();
    QVERIFY(oldNumber != newNumber);
    const int row = prog.findRow("003");
    QCOMPARE(prog.getAll(), crOk);
    QCOMPARE(prog.getOption(prog.findRow("TFTPPort")).value_or(crNoLink), crOk);
    if (imported) {
        QVERIFY(prog.importValue(row));
    } else {
        OptionEditor editor(b.home.db(), prog.editorInput(row), &prog);
        QVERIFY(editor.open());
        QCOMPARE(editor.save(newNumber), OptionSaveResult::Written);
        prog.reloadRows();
    }
    QCOMPARE(b.home.accountField(b.id, "KovraAccount"), newNumber);

    const auto finished = [&](const QString &number) {
        QSqlQuery q = RunSql(b.home.db().userDatabase(),
                             "SELECT COUNT(*) FROM tblLog WHERE EventDescription = ?",
                             {QStringLiteral("Kovra Programming %1 finished").arg(number)});
        return q.next() ? q.value(0).toInt() : -1;
    };
    const int oldBefore = finished(oldNumber);
    QCOMPARE(prog.leadOut(), crOk);
    QCOMPARE(finished(newNumber), 1);
    QCOMPARE(finished(oldNumber), oldBefore);
}

// Save or Cancel after a key change that stopped halfway: the module and the
// database hold the intermediate key, and the window carries on under it and
// treats the change as made (receivers to update, reset to offer).
void TestRemoteProgramming::keyChangeStoppedHalfwayCounts()
{
    const QString oldKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    const QString newKey = QStringLiteral("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
    const QString held = newKey.left(16) + oldKey.mid(16);
    Bench b;
    QVERIFY(b.listening);
    QVERIFY(StoreEncryptionKey(b.home.db().accountDatabase(), b.id, oldKey));
    b.sim.setKey(oldKey);
    b.link.setReadTimeout(700);
    RemoteProgramming prog(b.home.db(), b.link, b.id);
    QVERIFY(prog.open());
    prog.openKeyWindow = [&](const QString &key) {
        KeyProgramming keys(b.home.db(), b.link, prog.kovraId(), key, &prog);
        keys.setProposedKey(newKey);
        b.sim.faults.noReplyAfter = b.sim.commandCount() + 3;   // lead-in, Locate 004, Write 004
        const KeyWindowAction action = keys.setNewKey();
        b.sim.faults.noReplyAfter = -1;
        return action == KeyWindowAction::CloseAccepted;   // left with Save or Cancel
    };
    const int row = prog.findRow("004");
    QCOMPARE(prog.editTarget(row), RemoteProgramming::EditTarget::KeyWindow);
    QVERIFY(prog.runKeyWindow());
    QCOMPARE(b.sim.key(), held);
    QVERIFY(prog.accountRecordChanged());
    QVERIFY(prog.resetRequired());
    QCOMPARE(prog.rows()[row - 1].KovraOptionValue, held.left(16));
    QCOMPARE(prog.rows()[row].KovraOptionValue, held.mid(16));
    QCOMPARE(prog.settings().Key, held);
    b.dialogs.clear();
    QCOMPARE(prog.getOption(prog.findRow("TFTPPort")).value_or(crNoLink), crOk);
}

void TestRemoteProgramming::keyHalvesOpenOnlyTheKeyWindow_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("viaSet");
    QTest::addColumn<QString>("accountKey");   // "" = the account has no key
    QTest::newRow("edit 004, no key") << "004" << false << "";
    QTest::newRow("set 005, no key") << "005" << true << "";
    QTest::newRow("edit 005, keyed") << "005" << false << "0123456789ABCDEF0000000000000000";
}

// Neither Edit nor Set writes a key half: the key window gets the key the
// module talks under (32 zeros without one), and its acceptance is a record change.
void TestRemoteProgramming::keyHalvesOpenOnlyTheKeyWindow()
{
    QFETCH(QString, option);
    QFETCH(bool, viaSet);
    QFETCH(QString, accountKey);
    Bench b;
    QVERIFY(b.listening);
    if (!accountKey.isEmpty()) {
        QVERIFY(StoreEncryptionKey(b.home.db().accountDatabase(), b.id, accountKey));
        b.sim.setKey(accountKey);
    }
    RemoteProgramming prog(b.home.db(), b.link, b.id);
    QVERIFY(prog.open());
    QStringList handed;
    prog.openKeyWindow = [&](const QString &key) {
        handed << key;
        return true;
    };
    const int row = prog.findRow(DisplayNumber(option));
    if (viaSet) {
        b.dialogs.answerYes();
        QVERIFY(!prog.setOption(row).has_value());
    } else {
        QCOMPARE(prog.editTarget(row), RemoteProgramming::EditTarget::KeyWindow);
        QVERIFY(prog.runKeyWindow());
    }
    QCOMPARE(handed, QStringList{accountKey.isEmpty() ? QString(32, '0') : accountKey});
    QCOMPARE(b.sim.commandCount(), 0);
    QVERIFY(prog.accountRecordChanged());
}

void TestRemoteProgramming::importValueRules_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("moduleValue");
    QTest::addColumn<QString>("databaseValue");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("imported");   // database value afterwards
    QTest::addColumn<QString>("notice");     // last notice
    QTest::newRow("changed") << "014" << "70" << "69" << true << "70" << "";
    QTest::newRow("unchanged") << "014" << "69" << "69" << true << "69" << "Nothing was imported.";
    QTest::newRow("not read") << "014" << "70" << "69" << false << "69" << "Nothing was imported.";
    QTest::newRow("string read empty") << "01A" << "" << "a@b.example" << true << "" << "";
    QTest::newRow("string never read") << "01A" << "" << "a@b.example" << false << "a@b.example"
                                       << "Nothing was imported.";
    QTest::newRow("account number") << "003" << "0000000005" << "0000000001" << true << "0000000005" << "";
    QTest::newRow("account number clash") << "003" << "0000000002" << "0000000001" << true << "0000000001"
                                          << "Nothing was imported.";
}

// Import Value copies the module value last read into the database and keeps
// the account record in step; a clash with another account is refused.
void TestRemoteProgramming::importValueRules()
{
    QFETCH(QString, option);
    QFETCH(QString, moduleValue);
    QFETCH(QString, databaseValue);
    QFETCH(bool, read);
    QFETCH(QString, imported);
    QFETCH(QString, notice);
    Bench b;
    QVERIFY(b.listening);
    b.home.addAccount("0000000002");
    QVERIFY(b.sim.setOptionValue(option, moduleValue));
    b.home.db().SetOptionValue(b.id, option, databaseValue);
    RemoteProgramming prog(b.home.db(), b.link, b.id);
    QVERIFY(prog.open());
    const int row = prog.findRow(DisplayNumber(option));
    if (read)
        QCOMPARE(prog.getOption(row).value_or(crNoLink), crOk);
    b.dialogs.clear();
    QCOMPARE(prog.importValue(row), notice.isEmpty());
    QCOMPARE(b.home.optionValue(b.id, option), imported);
    // An emptied value is stored as empty text, never as NULL.
    QSqlQuery stored = RunSql(b.home.db().accountDatabase(),
                              "SELECT KovraOptionValue IS NULL FROM tblKovraOptions WHERE Kovra_ID = ? AND OptionNumber = ?",
                              {b.id, option});
    QVERIFY(stored.next());
    QCOMPARE(stored.value(0).toInt(), 0);
    QCOMPARE(b.dialogs.lastText(), notice);
    if (option == "003") {
        QCOMPARE(b.home.accountField(b.id, "KovraAccount"), imported);
        if (imported != moduleValue)
            QCOMPARE(b.dialogs.texts().first(),
                     "The Account ID Number - " + moduleValue + " already exists and cannot  be imported.");
    }
}

// The module's account number belongs to another account: Import All refuses
// before anything is copied and leaves the account record alone.
void TestRemoteProgramming::importAllClashImportsNothing()
{
    Bench b;
    QVERIFY(b.listening);
    b.home.addAccount("0000000002");
    QVERIFY(b.sim.setOptionValue("003", "0000000002"));
    QVERIFY(b.sim.setOptionValue("014", "70"));
    QVERIFY(b.sim.setOptionValue("007", "10.1.1.1"));
    RemoteProgramming prog(b.home.db(), b.link, b.id);
    QVERIFY(prog.open());
    QCOMPARE(prog.getAll(), crOk);
    const QString receiverBefore = b.home.accountField(b.id, "Receiver1");
    b.dialogs.clear();
    const ImportOutcome out = prog.importAll();
    QVERIFY(out.refused);
    QCOMPARE(b.dialogs.texts(),
             QStringList{"The Account ID Number - 0000000002 already exists and cannot  be imported."});
    QCOMPARE(b.home.optionValue(b.id, "014"), QString("69"));
    QVERIFY(b.home.optionValue(b.id, "007") != "10.1.1.1");
    QCOMPARE(b.home.accountField(b.id, "Receiver1"), receiverBefore);
    QCOMPARE(b.home.accountField(b.id, "KovraAccount"), QString("0000000001"));
}

void TestRemoteProgramming::factoryAccountCodeNotImported_data()
{
    QTest::addColumn<bool>("all");
    QTest::newRow("Import Value") << false;
    QTest::newRow("Import All Values") << true;
}

// A module on factory settings holds the account code 0000FFFFFF, which the
// account editor refuses as a number: the account keeps its own number (and
// stays editable); Import All still takes the other values.
void TestRemoteProgramming::factoryAccountCodeNotImported()
{
    QFETCH(bool, all);
    Bench b;
    QVERIFY(b.listening);
    QVERIFY(b.sim.setOptionValue("003", "0000FFFFFF"));
    QVERIFY(b.sim.setOptionValue("014", "70"));
    RemoteProgramming prog(b.home.db(), b.link, b.id);
    QVERIFY(prog.open());
    QCOMPARE(prog.getAll(), crOk);
    b.dialogs.clear();
    if (all) {
        const ImportOutcome out = prog.importAll();
        QVERIFY(out.accountCodeKept);
        QVERIFY(!out.refused && !out.cancelled);
        QCOMPARE(b.home.optionValue(b.id, "014"), QString("70"));
    } else {
        QVERIFY(!prog.importValue(prog.findRow("003")));
    }
    QVERIFY2(b.dialogs.texts().contains(
                 "The Kovra's account code 0000FFFFFF is not a valid account number; it was not imported."),
             qPrintable(b.dialogs.texts().join(" / ")));
    QCOMPARE(b.home.optionValue(b.id, "003"), QString("0000000001"));
    QCOMPARE(b.home.accountField(b.id, "KovraAccount"), QString("0000000001"));
    QVERIFY(IsAccountCodeValid(b.home.optionValue(b.id, "003"), b.home.optionValue(b.id, "326")));
}

// Cancel keeps what was copied so far, and the account record still follows it.
void TestRemoteProgramming::cancelledImportAllKeepsRecordInStep()
{
    Bench b;
    QVERIFY(b.listening);
    QVERIFY(b.sim.setOptionValue("007", "10.1.1.1"));   // an early row
    QVERIFY(b.sim.setOptionValue("325", "02C0DE123456"));   // a late one
    RemoteProgramming prog(b.home.db(), b.link, b.id);
    QVERIFY(prog.open());
    QCOMPARE(prog.getAll(), crOk);
    b.dialogs.clear();
    b.dialogs.cancelProgressAfter(20);
    const ImportOutcome out = prog.importAll();
    QVERIFY(out.cancelled);
    QVERIFY(out.changed >= 1);
    QCOMPARE(b.home.optionValue(b.id, "007"), QString("10.1.1.1"));
    QCOMPARE(b.home.accountField(b.id, "Receiver1"), QString("10.1.1.1"));
    QVERIFY(b.home.optionValue(b.id, "325") != "02C0DE123456");
    QVERIFY(b.dialogs.texts().contains("Importing operation cancelled."));
    QVERIFY(!b.dialogs.texts().contains("Nothing was imported."));
    QVERIFY(b.dialogs.progressTexts().contains("Importing Values. Please wait..."));
}

// The account record's key is the two imported halves joined, in order; the
// MAC address follows its row.
void TestRemoteProgramming::importAllJoinsKeyHalves()
{
    const QString key = "0123456789ABCDEFFEDCBA9876543210";
    Bench b;
    QVERIFY(b.listening);
    b.sim.setKey(key);
    QVERIFY(StoreEncryptionKey(b.home.db().accountDatabase(), b.id, key));
    RunSql(b.home.db().accountDatabase(), "UPDATE tblKovra SET KovraKey = 'stale' WHERE Kovra_ID = ?", {b.id});
    QVERIFY(b.sim.setOptionValue("325", "02C0DE123456"));
    RemoteProgramming prog(b.home.db(), b.link, b.id);
    QVERIFY(prog.open());
    QCOMPARE(prog.getAll(), crOk);
    b.dialogs.clear();
    const ImportOutcome out = prog.importAll();
    QVERIFY(!out.refused && !out.cancelled);
    QCOMPARE(b.home.accountField(b.id, "KovraKey"), key);
    QCOMPARE(b.home.accountField(b.id, "KovraMAC"), QString("02C0DE123456"));
    // Nothing differs any more: a second run says so.
    b.dialogs.clear();
    QCOMPARE(prog.importAll().changed, 0);
    QCOMPARE(b.dialogs.texts(), QStringList{"Nothing was imported."});
}

// Print: the account and the database on top, one line per option.
void TestRemoteProgramming::printedOptions()
{
    Bench b;
    QVERIFY(b.listening);
    b.home.db().SetCurrentDatabasePath(b.home.file("DB/dbKovraConsole.kdb"));
    RemoteProgramming prog(b.home.db(), b.link, b.id);
    QVERIFY(prog.open());
    const QString pdf = b.home.file("options.pdf");
    b.dialogs.queuePrintFile(pdf);
    QVERIFY(prog.print());
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(text.waitForFinished(30000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(printed.contains("Kovra Option set for Account # 0000000001"), qPrintable(printed));
    QVERIFY(printed.contains(QRegularExpression("Database : +" + QRegularExpression::escape(b.home.file("DB/dbKovraConsole.kdb")))));
    QVERIFY(printed.contains(QRegularExpression("Option Number +Option Name +Value")));
    QVERIFY(printed.contains(QRegularExpression("020 +TFTPPort +69")));
    QCOMPARE(b.dialogs.printedReports().size(), 1);
    QCOMPARE(b.dialogs.printedReports().first().rows.size(), prog.rows().size());
}

// Save Template writes the account's database values, one line per option.
void TestRemoteProgramming::templateOfAccountValues()
{
    Bench b;
    QVERIFY(b.listening);
    b.home.db().SetOptionValue(b.id, "014", "70");
    RemoteProgramming prog(b.home.db(), b.link, b.id);
    QVERIFY(prog.open());
    const QString file = b.home.file("site.tpl");
    b.dialogs.queueFile(file);
    QVERIFY(prog.saveTemplate());
    QCOMPARE(b.dialogs.fileRequests().first().title, QString("Save Kovra Template"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const std::optional<QStringList> lines = DecodeLineFile(f.readAll());
    QVERIFY(lines);
    QCOMPARE(lines->size(), prog.rows().size());
    QVERIFY(lines->contains("020*70"));
    // A protected file is refused and left alone.
    QVERIFY(!prog.saveTemplate(b.home.file("udb.kdb")));
}

// The auto-logout waits while a command talks to the module, also between the
// progress windows of a write and its verifying read, and the lead-out.
void TestRemoteProgramming::busyWhileTalkingToTheModule()
{
    Bench b;
    QVERIFY(b.listening);
    b.sim.faults.delayMs = 40;
    RemoteProgramming prog(b.home.db(), b.link, b.id);
    QVERIFY(prog.open());
    int samples = 0;
    int idle = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        ++samples;
        if (!ConsoleBusy())
            ++idle;
    });
    probe.start(5);
    b.dialogs.answerYes();
    QCOMPARE(prog.setOption(prog.findRow("TFTPPort")).value_or(crNoLink), crOk);
    prog.sendLeadOut();
    probe.stop();
    QVERIFY(samples > 0);
    QCOMPARE(idle, 0);
    QVERIFY(!ConsoleBusy());
}

QTEST_MAIN(TestRemoteProgramming)
#include "tst_remoteprogramming.moc"

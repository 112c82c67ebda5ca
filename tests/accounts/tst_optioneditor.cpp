// The option editor's rules: controls by validation code, the input-type
// lists, trouble masks, both save stages, the account row kept in step,
// template mode and the hand-over to the programming window.
#include "InstallationFolder.h"
#include "AccountsFixture.h"
#include "OptionEditor.h"
#include "ScriptedDialogs.h"

#include "OptionCatalogue.h"
#include "Schema.h"

#include <QSqlQuery>
#include <QtTest>

using namespace kovra;

namespace {

// Counts log rows in the user database whose Event matches exactly. It returns -1 when the query
// yields no row, so a failed query can never pass as the 0 or 1 the tests expect.
int logCount(InstallationFolder &home, const QString &event)
{
    QSqlQuery q = RunSql(home.db().userDatabase(), "SELECT count(*) FROM tblLog WHERE Event = ?", {event});
    return q.next() ? q.value(0).toInt() : -1;
}

// Template rows are keyed by the display number, not the hex option number. A missing row reads as
// an empty QString.
QString templateValue(InstallationFolder &home, const QString &displayNumber)
{
    QSqlQuery q = RunSql(home.db().accountDatabase(), "SELECT OptionDefault FROM tblTemplate WHERE OptionNumber = ?",
                         {displayNumber});
    return q.next() ? q.value(0).toString() : QString();
}

// Builds the editor input for template editing, with -1 as the row id. The validation code comes
// from the catalogue entry, which is dereferenced without a check, so the option must be in the
// catalogue.
OptionEditorInput templateInput(const QString &option, const QString &value, const QString &generation)
{
    OptionEditorInput in;
    in.optionNumber = option;
    in.currentValue = value;
    in.validationCode = FindCatalogueEntry(option)->OptionTypeValidation.toInt();
    in.optionRowId = -1;
    in.versionText = generation;
    return in;
}

// Cuts each "NN = label" entry to its two-character code, so lists compare without their labels.
// For example, "98 = Panel Absent (ET/ER)" becomes "98".
QStringList codesOf(const QStringList &entries)
{
    QStringList out;
    for (const QString &e : entries)
        out << e.left(2);
    return out;
}

// Records what the editor hands to the programming window. countEdit pre-increments, so the first
// counted edit returns 1, the second 2.
class FakeProgrammingWindow : public ProgrammingHandover {
public:
    void setPreviousInstallerCode(const QString &code) override { previous = code; }
    void requestSetNow() override { setNow = true; }
    int countEdit() override { return ++edits; }
    QString previous;
    bool setNow = false;
    int edits = 0;
};

} // namespace

class TestOptionEditor : public QObject {
    Q_OBJECT
private slots:
    void valueRules_data();
    void valueRules();
    void inputTypeLists_data();
    void inputTypeLists();
    void storedInputTypeStaysSelectable();
    void troubleMask();
    void portUniqueness_data();
    void portUniqueness();
    void accountNumberStages();
    void accountRowInStep_data();
    void accountRowInStep();
    void handoverAndAuditEvent();
    void templateMode();
    void optionOutsideCatalogueRefused();
    void textTheModuleCannotHold_data();
    void textTheModuleCannotHold();
};

// Each row gives a validation code, the text as typed, and the value the editor must produce. For
// example, code 11 with "12" pads with zeros to ten characters, giving "1200000000".
void TestOptionEditor::valueRules_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("value");
    // Text fields: empty positions, upper case, fixed prefix, length limits.
    QTest::newRow("04 one digit") << 4 << "a" << "A0";
    QTest::newRow("07 empty") << 7 << "" << "0000";
    QTest::newRow("10 half key") << 10 << "abc" << "ABC0000000000000";
    QTest::newRow("11 account number") << 11 << "12" << "1200000000";
    // The typed text fills the positions after the fixed six-character prefix, and zeros fill the
    // rest up to twelve.
    QTest::newRow("12 MAC typed part") << 12 << "abc" << "02C0DEABC000";
    // A full twelve-character value with another prefix keeps only its last six characters,
    // "DDEEFF", behind the fixed prefix.
    QTest::newRow("12 MAC other prefix") << 12 << "AABBCCDDEEFF" << "02C0DEDDEEFF";
    QTest::newRow("12 MAC own prefix") << 12 << "02C0DE123456" << "02C0DE123456";
    // A blank is a position left empty in the masked field: it reads as "0"
    // where it stands and the digits after it keep their places.
    QTest::newRow("11 empty position inside") << 11 << "1234 67890" << "1234067890";
    // The two leading blanks become "00" in place, "AB" follows, and zeros pad to 16 characters.
    QTest::newRow("10 empty positions first") << 10 << "  AB" << "00AB000000000000";
    // After the prefix, "1 3   " becomes "103000": each blank is a zero where it stands.
    QTest::newRow("12 MAC empty position") << 12 << "02C0DE1 3   " << "02C0DE103000";
    QTest::newRow("14 free text keeps its blanks") << 14 << "a b" << "a b";
    // Code 13 cuts at 32 characters, while code 15 cuts at 8 and keeps lower case. Code 14 keeps
    // blanks as typed.
    QTest::newRow("13 at most 32") << 13 << QString(40, 'x') << QString(32, 'x');
    QTest::newRow("15 at most 8, case kept") << 15 << "abcdefghij" << "abcdefgh";
    // Number fields: values beyond the code's range go to its nearest end.
    QTest::newRow("02 below") << 2 << "0" << "1";
    QTest::newRow("02 above") << 2 << "70000" << "65535";
    QTest::newRow("05 above") << 5 << "7" << "1";
    QTest::newRow("06 above") << 6 << "300" << "255";
    QTest::newRow("06 below") << 6 << "-3" << "0";
}

// The validation code overrides the one option 03E brings, so the control kind follows the code in
// the row. Nothing is saved here; only the conversion is checked.
void TestOptionEditor::valueRules()
{
    QFETCH(int, code);
    QFETCH(QString, typed);
    QFETCH(QString, value);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    OptionEditorInput in = templateInput("03E", "", "014");
    in.validationCode = code;
    OptionEditor editor(home.db(), in);
    QVERIFY(editor.open());
    // Number controls are checked through clampNumber on the parsed integer, and every other
    // control through textValue.
    if (editor.control() == OptionControl::Number)
        QCOMPARE(QString::number(editor.clampNumber(typed.toLongLong())), value);
    else
        QCOMPARE(editor.textValue(typed), value);
}

// Each row gives an input option, the module version, and the codes offered in order. The base six
// come first and any version extras follow. Both a four-character version ("0140") and a
// three-character template generation ("010") are accepted.
void TestOptionEditor::inputTypeLists_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("codes");
    const QStringList base = {"00", "03", "08", "11", "16", "21"};
    QTest::newRow("input 1, 1.4x") << "024" << "0140" << (base + QStringList{"99", "98"});
    QTest::newRow("input 2, 1.4x") << "025" << "0140" << (base + QStringList{"23", "98"});
    QTest::newRow("input 3, 1.3x") << "026" << "0130" << (base + QStringList{"98"});
    QTest::newRow("input 3, 1.2x") << "026" << "0120" << (base + QStringList{"98"});
    QTest::newRow("input 1, 1.1x") << "024" << "0110" << (base + QStringList{"99"});
    QTest::newRow("input 12, 1.0x") << "02F" << "0100" << base;
    // A generation code for input 2 yields "23" but not "98", which matches the 1.1x list rather
    // than the 1.4x one.
    QTest::newRow("template generation code") << "025" << "010" << (base + QStringList{"23"});
    // Version "0000" yields the base list only, like 1.0x.
    QTest::newRow("version 000 is 1.0x") << "026" << "0000" << base;
}

// InputTypesFor is static and needs no database, so only the option and version decide the list.
void TestOptionEditor::inputTypeLists()
{
    QFETCH(QString, option);
    QFETCH(QString, version);
    QFETCH(QStringList, codes);
    QCOMPARE(codesOf(OptionEditor::InputTypesFor(option, version)), codes);
}

// A stored code the version's list lacks must still appear in the list. Otherwise the control
// could not show or re-save the account's current value.
void TestOptionEditor::storedInputTypeStaysSelectable()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000001", "011");
    // Writes "98" straight to the database, bypassing the editor, so the stored value is one the
    // list would not offer.
    home.db().SetOptionValue(id, "026", "98");   // Panel Absent, which 1.1x input 3 does not offer
    OptionEditor editor(home.db(), AccountOptionInput(home, id, "026"));
    QVERIFY(editor.open());
    QCOMPARE(editor.control(), OptionControl::InputType);
    const int index = editor.inputTypeIndexOf("98");
    QVERIFY(index >= 0);
    QCOMPARE(editor.inputTypes().at(index), QString("98 = Panel Absent (ET/ER)"));
    // inputTypeValue turns the list entry back into its two-character code, and that code is what
    // is stored.
    QCOMPARE(editor.save(editor.inputTypeValue(editor.inputTypes().at(index))), OptionSaveResult::Written);
    QCOMPARE(home.optionValue(id, "026"), QString("98"));
    // A value the list offers is not added twice.
    QCOMPARE(editor.inputTypes().count("98 = Panel Absent (ET/ER)"), 1);
}

// Box index and bit run in opposite directions. The test fixes box 7 at 0x01 and box 0 at 0x80,
// and the saved "09" shows box 4 is 0x08.
void TestOptionEditor::troubleMask()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000001", "014");
    OptionEditor editor(home.db(), AccountOptionInput(home, id, "021"));
    QVERIFY(editor.open());
    QCOMPARE(editor.control(), OptionControl::TroubleMask);
    // cbOptionBit7 is bit 01 and carries the first name, cbOptionBit0 bit 80.
    QCOMPARE(editor.maskBoxName(7), QString("Network Absent"));
    QCOMPARE(OptionEditor::MaskBit(7), std::uint8_t(0x01));
    QCOMPARE(editor.maskBoxName(4), QString("Panel Absent"));
    QCOMPARE(editor.maskBoxName(0), QString("XM7201 Tamper"));
    QCOMPARE(OptionEditor::MaskBit(0), std::uint8_t(0x80));
    // maskOf parses the stored hex text, so the default "0F" ticks the four low bits.
    QCOMPARE(editor.maskOf(home.optionValue(id, "021")), std::uint8_t(0x0F));   // default "0F"
    const std::uint8_t ticked = OptionEditor::MaskBit(7) | OptionEditor::MaskBit(4);
    // 0x01 | 0x08 = 0x09, saved as two upper-case hex digits, "09". MaskValue(0xA0) likewise gives
    // "A0".
    QCOMPARE(editor.save(OptionEditor::MaskValue(ticked)), OptionSaveResult::Written);
    QCOMPARE(home.optionValue(id, "021"), QString("09"));
    QCOMPARE(OptionEditor::MaskValue(0xA0), QString("A0"));

    // Option 022 uses the same mask control but its own box names.
    OptionEditor second(home.db(), AccountOptionInput(home, id, "022"));
    QVERIFY(second.open());
    QCOMPARE(second.maskBoxName(7), QString("FTC2"));
}

// The local-port options (013, 00D) may not take a value another local port holds. The TFTP port
// (014) is exempt, and the same rule holds in template mode.
void TestOptionEditor::portUniqueness_data()
{
    QTest::addColumn<bool>("templateMode");
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("refused");
    QTest::newRow("account: console port onto UPK port") << false << "013" << true;
    QTest::newRow("account: TFTP port is no local port") << false << "014" << false;
    QTest::newRow("account: receiver 2 local port") << false << "00D" << true;
    QTest::newRow("template: console port onto UPK port") << true << "013" << true;
    QTest::newRow("template: TFTP port") << true << "014" << false;
}

void TestOptionEditor::portUniqueness()
{
    QFETCH(bool, templateMode);
    QFETCH(QString, option);
    QFETCH(bool, refused);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000001", "014");
    // Fills tblTemplate for generation "014", so template mode has rows to compare against and
    // write into.
    home.db().LoadTemplateCatalogue("014");
    const QString upkPort = "3062";   // option 015's default, stored in both places
    QCOMPARE(home.optionValue(id, "015"), upkPort);
    OptionEditorInput in = templateMode ? templateInput(option, "", "014") : AccountOptionInput(home, id, option);
    OptionEditor editor(home.db(), in);
    QVERIFY(editor.open());
    // A refusal returns KeepOpen, so the user can correct the value in the same window.
    QCOMPARE(editor.save(upkPort), refused ? OptionSaveResult::KeepOpen : OptionSaveResult::Written);
    if (refused) {
        QCOMPARE(dialogs.lastText(), QString("Port Conflict. Please use unique local ports."));
        QCOMPARE(dialogs.shown().last().lifetimeMs, 5000);
    } else {
        QVERIFY(dialogs.shown().isEmpty());
    }
    // When refused, the stored value must differ from the conflicting port. When accepted, it must
    // equal it.
    const QString stored = templateMode ? templateValue(home, DisplayNumber(option)) : home.optionValue(id, option);
    QCOMPARE(stored == upkPort, !refused);
}

// Two accounts exist so that saving the other's number clashes.
void TestOptionEditor::accountNumberStages()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("0000000002", "014");
    const int id = home.addAccount("0000000001", "014");

    // First stage: the reserved numbers, without a full stop.
    OptionEditor editor(home.db(), AccountOptionInput(home, id, "003"));
    QVERIFY(editor.open());
    // The first stage uses a message without a full stop. The second stage uses one with a full
    // stop, then checks uniqueness. Each stage refuses with KeepOpen.
    QCOMPARE(editor.save("0000FFFFFF"), OptionSaveResult::KeepOpen);
    QCOMPARE(dialogs.lastText(), QString("Invalid Account Number"));
    // Second stage: the generation's rule, then uniqueness.
    QCOMPARE(editor.save("1234FFFFFF"), OptionSaveResult::KeepOpen);
    QCOMPARE(dialogs.lastText(), QString("Invalid Account Number."));
    QCOMPARE(editor.save("0000000002"), OptionSaveResult::KeepOpen);
    QCOMPARE(dialogs.lastText(), QString(" Account Number 0000000002 already exists. "
                                         "Please provide another Number or set default value."));
    // After all three refusals the account row still holds its old number, and no audit event was
    // written.
    QCOMPARE(dialogs.shown().last().lifetimeMs, 4000);
    QCOMPARE(home.accountField(id, "KovraAccount"), QString("0000000001"));
    QCOMPARE(logCount(home, "Kovra Account Edit"), 0);

    // Its own number is no clash; a new one moves the account row with it.
    QCOMPARE(editor.save("0000000001"), OptionSaveResult::Written);
    QCOMPARE(editor.save("00000000AB"), OptionSaveResult::Written);
    QCOMPARE(home.optionValue(id, "003"), QString("00000000AB"));
    QCOMPARE(home.accountField(id, "KovraAccount"), QString("00000000AB"));
}

// Options that mirror a tblKovra column must update it on save, while the others leave the column
// as addAccount set it. KovraKey is the 32-character key, with option 004 as its first 16
// characters and 005 as its last 16.
void TestOptionEditor::accountRowInStep_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("expected");   // the column after the save
    const QString k1 = "0123456789ABCDEF", k2 = "FEDCBA9876543210";
    QTest::newRow("004 first half") << "004" << "1111111111111111" << "KovraKey" << "1111111111111111" + k2;
    QTest::newRow("005 second half") << "005" << "2222222222222222" << "KovraKey" << k1 + "2222222222222222";
    QTest::newRow("007 receiver 1") << "007" << "10.0.0.1" << "Receiver1" << "10.0.0.1";
    QTest::newRow("00F receiver 3") << "00F" << "10.0.0.3" << "Receiver3" << "10.0.0.3";
    QTest::newRow("008 gateway: option only") << "008" << "10.0.0.254" << "Receiver1Gateway" << "0.0.0.0";
    QTest::newRow("001 module address: option only") << "001" << "10.9.9.9" << "KovraIP" << "192.168.0.99";
}

void TestOptionEditor::accountRowInStep()
{
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(QString, column);
    QFETCH(QString, expected);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000001", "014");
    // A known key, so the test can see which half the save replaced and which half it kept.
    RunSql(home.db().accountDatabase(), "UPDATE tblKovra SET KovraKey = ? WHERE Kovra_ID = ?",
           {"0123456789ABCDEFFEDCBA9876543210", id});
    OptionEditor editor(home.db(), AccountOptionInput(home, id, option));
    QVERIFY(editor.open());
    QCOMPARE(editor.save(value), OptionSaveResult::Written);
    QCOMPARE(home.optionValue(id, option), value);
    QCOMPARE(home.accountField(id, column), expected);
    // With no programming window, each successful account save writes one audit event.
    QCOMPARE(logCount(home, "Kovra Account Edit"), 1);
}

// Opening option 006 passes the stored installer code to the window before any save. A save asks
// the window to set now and counts the edit, and the audit event comes only with the first counted
// edit.
void TestOptionEditor::handoverAndAuditEvent()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000001", "014");
    FakeProgrammingWindow window;

    OptionEditor installer(home.db(), AccountOptionInput(home, id, "006"), &window);
    QVERIFY(installer.open());
    QCOMPARE(window.previous, QString("D4E9"));   // the code the module still holds
    QVERIFY(!window.setNow);
    // textValue applies the option's text rule before saving, just as the editor's own field
    // would.
    QCOMPARE(installer.save(installer.textValue("1234")), OptionSaveResult::Written);
    QVERIFY(window.setNow);
    QCOMPARE(window.edits, 1);
    QCOMPARE(logCount(home, "Kovra Account Edit"), 1);

    // Later edits in the same programming window log nothing more.
    OptionEditor port(home.db(), AccountOptionInput(home, id, "014"), &window);
    QVERIFY(port.open());
    QCOMPARE(port.save("70"), OptionSaveResult::Written);
    QCOMPARE(window.edits, 2);
    QCOMPARE(logCount(home, "Kovra Account Edit"), 1);
    // Saving option 014 counted an edit but handed no code over, so previous keeps the value from
    // option 006.
    QCOMPARE(window.previous, QString("D4E9"));   // only option 006 hands its value over

    // A refused save counts no edit.
    OptionEditor clash(home.db(), AccountOptionInput(home, id, "013"), &window);
    QVERIFY(clash.open());
    // "3062" is option 015's stored port, so this local port is refused, and countEdit is not
    // called.
    QCOMPARE(clash.save("3062"), OptionSaveResult::KeepOpen);
    QCOMPARE(window.edits, 2);
}

// Option 00A is hex for display number "010", so the template row is found by "010".
void TestOptionEditor::templateMode()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.db().LoadTemplateCatalogue("012");
    // Option 00A shows as "010" in the template table.
    OptionEditor editor(home.db(), templateInput("00A", "3061", "012"));
    QVERIFY(editor.open());
    QCOMPARE(editor.displayNumber(), QString("010"));
    QCOMPARE(editor.save("4000"), OptionSaveResult::Written);
    QCOMPARE(templateValue(home, "010"), QString("4000"));
    QCOMPARE(logCount(home, "Kovra Account Edit"), 0);   // a template is no account

    // A row that is gone: the notice, and the window closes without a write.
    RunSql(home.db().accountDatabase(), "DELETE FROM tblTemplate WHERE OptionNumber = '010'");
    QCOMPARE(editor.save("4001"), OptionSaveResult::NotWritten);
    QCOMPARE(dialogs.lastText(), QString("Could not locate template option"));
}

// The input is first built from catalogue option 013, because templateInput needs a catalogue
// entry, and only then given 0FF. open() must fail with exactly one "Error" dialog naming display
// number 255.
void TestOptionEditor::optionOutsideCatalogueRefused()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    OptionEditorInput in = templateInput("013", "1", "014");
    in.optionNumber = "0FF";
    OptionEditor editor(home.db(), in);
    QVERIFY(!editor.open());
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(dialogs.shown().first().caption, QString("Error"));
    QVERIFY(dialogs.lastText().contains("255"));   // the display number of 0FF
}

// The refusal names the option's display number and name and quotes the offending character. An
// empty refusal means the save must succeed with no dialog text at all.
void TestOptionEditor::textTheModuleCannotHold_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("templateRow");
    QTest::addColumn<QString>("refusal");   // empty: stored
    QTest::newRow("euro in an e-mail address") << "01A" << QString::fromUtf8("\u20acuro@example.com") << false
                                               << QString::fromUtf8("Option 026 (EMail1): Latin-1 characters only (no \u20ac).");
    QTest::newRow("template password") << "020" << QString::fromUtf8("pa\u0161\u0161") << true
                                       << QString::fromUtf8("Option 032 (SMTPPassword): Latin-1 characters only (no \u0161).");
    QTest::newRow("Latin-1 is kept") << "020" << QString::fromUtf8("p\u00e4ss\u00df") << false << "";
}

// The module holds one byte per character: a text it cannot carry is refused
// where it is entered, so no transfer or export fails on it later.
void TestOptionEditor::textTheModuleCannotHold()
{
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(bool, templateRow);
    QFETCH(QString, refusal);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000001", "014");
    home.db().LoadTemplateCatalogue("014");
    const OptionEditorInput in = templateRow ? templateInput(option, "", "014") : AccountOptionInput(home, id, option);
    OptionEditor editor(home.db(), in);
    QVERIFY(editor.open());
    // Re-reads the database each time it is called, so the values before and after the save are
    // both real stored values.
    const auto stored = [&] {
        return templateRow ? templateValue(home, DisplayNumber(option)) : home.optionValue(id, option);
    };
    const QString before = stored();
    // A refused text returns KeepOpen and leaves the earlier stored value unchanged.
    QCOMPARE(editor.save(value), refusal.isEmpty() ? OptionSaveResult::Written : OptionSaveResult::KeepOpen);
    QCOMPARE(stored(), refusal.isEmpty() ? value : before);
    QCOMPARE(dialogs.lastText(), refusal);
}

// Runs every slot without a GUI event loop. The dialogs are read back through ScriptedDialogs,
// which is set up at the start of each test.
QTEST_GUILESS_MAIN(TestOptionEditor)
#include "tst_optioneditor.moc"

// The accounts windows over their operations: controls, fill, results and
// the wiring of buttons, menus and the picker (offscreen, scripted dialogs).
#include "InstallationFolder.h"
#include "AccountsFixture.h"
#include "ScriptedDialogs.h"

#include "OptionCatalogue.h"
#include "Schema.h"
#include "TfrmKovraAccount.h"
#include "TfrmKovraOptionEditor.h"
#include "TfrmKovraOptionTemplate.h"
#include "TfrmSelectReceiver.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace kovra;

namespace {

// A missing object name aborts the whole run through qFatal rather than failing one check, so a
// renamed control shows up at once.
template <class T>
T *child(QWidget *w, const QString &name)
{
    T *c = w->findChild<T *>(name);
    if (!c)
        qFatal("no control %s", qPrintable(name));
    return c;
}

// A real mouse click through QTest, so the button's signal wiring in the window runs.
void click(QWidget *w, const QString &button) { QTest::mouseClick(child<QPushButton>(w, button), Qt::LeftButton); }

// Runs `act` on the next modal window once it is shown (the picker, the option editor).
void onNextModal(std::function<void(QWidget *)> act)
{
    // The zero-time timer fires from the event loop that the modal's exec() runs, so it must be
    // set up before the click that opens the modal; it polls activeModalWidget up to 200 times, 10
    // ms apart.
    QTimer::singleShot(0, [act] {
        QWidget *w = QApplication::activeModalWidget();
        for (int i = 0; i < 200 && !w; ++i) {
            QTest::qWait(10);
            w = QApplication::activeModalWidget();
        }
        if (!w)
            qFatal("no modal window came up");
        act(w);
    });
}

} // namespace

// Each slot makes its own folder and dialog script; the windows run offscreen.
class TestAccountWindows : public QObject {
    Q_OBJECT
private slots:
    void accountAddWindow();
    void accountEditWindow();
    void keyMenuAndGenerate();
    void receiverSelectAndClear();
    void optionEditorControls_data();
    void optionEditorControls();
    void optionEditorTroubleMaskSaves();
    void optionEditorRefusesUnknownOption();
    void maskedFieldKeepsEmptyPositionInPlace_data();
    void maskedFieldKeepsEmptyPositionInPlace();
    void addressPartAboveRangeSavedAs255();
    void templateWindow();
};

void TestAccountWindows::accountAddWindow()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    TfrmKovraAccount w(home.db(), TfrmKovraAccount::Add);
    QCOMPARE(w.windowTitle(), QString("Kovra Console | Kovra Account"));
    // Add-mode fill: generation V1.0x, installer code B7D2, module address ending in 99, console
    // port 3064, module port 3061 and receiver 3 port 3064; button texts carry their & mnemonics.
    QVERIFY(child<QRadioButton>(&w, "rbtV100")->isChecked());
    QCOMPARE(child<QLineEdit>(&w, "edtPassword")->text(), QString("B7D2"));
    QCOMPARE(child<QLineEdit>(&w, "edtIPAddress4")->text(), QString("99"));
    QCOMPARE(child<QLineEdit>(&w, "edtConsolePort")->text(), QString("3064"));
    QCOMPARE(child<QLineEdit>(&w, "edtKovraPort")->text(), QString("3061"));
    QCOMPARE(child<QLineEdit>(&w, "edtReceiver3Port")->text(), QString("3064"));
    QCOMPARE(child<QPushButton>(&w, "btnSelectRec2")->text(), QString("Select &Receiver 2"));
    QCOMPARE(child<QPushButton>(&w, "btnClearReceiver3")->text(), QString("Cle&ar Receiver 3"));

    // Generation buttons set the installer code in add mode.
    QTest::mouseClick(child<QRadioButton>(&w, "rbtV120"), Qt::LeftButton);
    // Matches InstallerCodeForGeneration: V1.2x gives D4E9 and V1.1x gives B7D2.
    QCOMPARE(child<QLineEdit>(&w, "edtPassword")->text(), QString("D4E9"));
    QTest::mouseClick(child<QRadioButton>(&w, "rbtV110"), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(&w, "edtPassword")->text(), QString("B7D2"));

    // The key filter: only hex digits enter, upper case.
    QLineEdit *number = child<QLineEdit>(&w, "edtAccountNumber");
    QTest::keyClicks(number, "1x2-a g");
    // Non-hex keys are dropped and letters forced upper, so "1x2-a g" leaves "12A".
    QCOMPARE(number->text(), QString("12A"));
    w.show();
    click(&w, "btnDone");   // "12AFFFFFFF" is refused
    QCOMPARE(dialogs.lastText(), QString("Invalid Account Number."));
    QVERIFY(w.isVisible());
    // A refused save leaves the window open with the result still Rejected.
    QCOMPARE(w.result(), int(QDialog::Rejected));
    QTest::keyClicks(number, "45");   // five typed digits: "12A45FFFFF"
    dialogs.answerNo();                // no template
    click(&w, "btnDone");
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(TfrmKovraAccount::Changed));
    QVERIFY(w.accountId() > 0);
    QCOMPARE(home.accountField(w.accountId(), "KovraAccount"), QString("12A45FFFFF"));
    // V1.1x was the last button clicked, so the account is stored as generation "0110".
    QCOMPARE(home.optionValue(w.accountId(), "326"), QString("0110"));
}

void TestAccountWindows::accountEditWindow()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000007", "013");
    // The fill reads the module address and receiver 2 from the account row, but receiver 2's
    // gateway from option 00C and the console port from option 013.
    RunSql(home.db().accountDatabase(),
           "UPDATE tblKovra SET KovraIP = '10.1.2.3', Receiver2 = '10.0.0.2', Receiver2Port = '3070' WHERE Kovra_ID = ?",
           {id});
    home.db().SetOptionValue(id, "00C", "10.0.0.254");
    home.db().SetOptionValue(id, "013", "3099");
    {
        TfrmKovraAccount w(home.db(), TfrmKovraAccount::Edit, id);
        QCOMPARE(child<QLineEdit>(&w, "edtAccountNumber")->text(), QString("0000000007"));
        QVERIFY(child<QRadioButton>(&w, "rbtV130")->isChecked());
        QCOMPARE(child<QLineEdit>(&w, "edtIPAddress1")->text(), QString("10"));
        QCOMPARE(child<QLineEdit>(&w, "edtIPR24")->text(), QString("2"));
        QCOMPARE(child<QLineEdit>(&w, "edtGWR24")->text(), QString("254"));
        QCOMPARE(child<QLineEdit>(&w, "edtReceiver2Port")->text(), QString("3070"));
        QCOMPARE(child<QLineEdit>(&w, "edtConsolePort")->text(), QString("3099"));
        // A generation button changes nothing else in edit mode.
        const QString code = child<QLineEdit>(&w, "edtPassword")->text();
        QTest::mouseClick(child<QRadioButton>(&w, "rbtV110"), Qt::LeftButton);
        QCOMPARE(child<QLineEdit>(&w, "edtPassword")->text(), code);
        // Back to the stored generation, so the save below is neither an upgrade nor a downgrade.
        QTest::mouseClick(child<QRadioButton>(&w, "rbtV130"), Qt::LeftButton);

        // Only a port typed: saved, Unchanged.
        QLineEdit *port = child<QLineEdit>(&w, "edtConsolePort");
        // selectAll makes the typed digits replace the text instead of adding to it.
        port->selectAll();
        QTest::keyClicks(port, "3100");
        w.show();
        click(&w, "btnDone");
        QCOMPARE(w.result(), int(TfrmKovraAccount::Unchanged));
        QCOMPARE(home.optionValue(id, "013"), QString("3100"));
    }
    {
        // A typed receiver address sets the mark; Cancel saves nothing.
        TfrmKovraAccount w(home.db(), TfrmKovraAccount::Edit, id);
        QLineEdit *part = child<QLineEdit>(&w, "edtIPR11");
        part->selectAll();
        QTest::keyClicks(part, "11");
        // The mark is set while typing, before any save; Cancel then leaves Receiver1 as stored.
        QVERIFY(w.changedMark());
        w.show();
        click(&w, "btnCancel");
        QCOMPARE(w.result(), int(TfrmKovraAccount::Cancelled));
        QCOMPARE(home.accountField(id, "Receiver1"), QString("0.0.0.0"));
    }
    {
        // Downgrade: refused and closed as Cancelled.
        TfrmKovraAccount w(home.db(), TfrmKovraAccount::Edit, id);
        w.show();
        // V1.2x on a 013 account is a downgrade: the window closes as Cancelled and option 326
        // stays "0130".
        QTest::mouseClick(child<QRadioButton>(&w, "rbtV120"), Qt::LeftButton);
        click(&w, "btnDone");
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(TfrmKovraAccount::Cancelled));
        QCOMPARE(home.optionValue(id, "326"), QString("0130"));
    }
}

void TestAccountWindows::keyMenuAndGenerate()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000001", "014");
    TfrmKovraAccount w(home.db(), TfrmKovraAccount::Edit, id);
    QLineEdit *key = child<QLineEdit>(&w, "edtKey");
    QVERIFY(!w.changedMark());
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString before = key->text();
    // Thirty-one characters, then 32 with a non-hex last digit: both pastes are ignored and the
    // mark stays clear.
    for (const QString &bad : {QString(31, 'A'), QString(31, 'A') + "G"}) {
        clipboard->setText(bad);
        w.pasteKey();
        QCOMPARE(key->text(), before);
    }
    QVERIFY(!w.changedMark());
    clipboard->setText("0123456789abcdef0123456789abcdef");
    w.pasteKey();
    // A valid lower-case key is pasted upper case and sets the changed mark.
    QCOMPARE(key->text(), QString("0123456789ABCDEF0123456789ABCDEF"));
    QVERIFY(w.changedMark());
    clipboard->clear();
    w.copyKey();
    QCOMPARE(clipboard->text(), key->text());

    click(&w, "btnGenerateKey");
    // Generate writes a new 32-digit upper-case key over the pasted one.
    QCOMPARE(key->text().size(), 32);
    QVERIFY(key->text() != "0123456789ABCDEF0123456789ABCDEF");
    QCOMPARE(key->text(), key->text().toUpper());
    // No context menu on the account number and the installer code.
    QCOMPARE(child<QLineEdit>(&w, "edtAccountNumber")->contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(child<QLineEdit>(&w, "edtPassword")->contextMenuPolicy(), Qt::NoContextMenu);
}

void TestAccountWindows::receiverSelectAndClear()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    AddReceiver(home, "10.0.0.1", "Station", 3064);
    AddReceiver(home, "172.16.5.9", "Station", 3075);
    const int id = home.addAccount("0000000001", "014");
    TfrmKovraAccount w(home.db(), TfrmKovraAccount::Edit, id);
    w.show();
    QString heading;
    onNextModal([&heading](QWidget *picker) {
        heading = picker->windowTitle();
        auto *grid = picker->findChild<QTableWidget *>("dbgSelectReceiver");
        grid->selectRow(1);
        QTest::mouseClick(picker->findChild<QPushButton *>("btnDone"), Qt::LeftButton);
    });
    click(&w, "btnSelectRec2");
    QCOMPARE(heading, QString("Kovra Console | Select Receiver"));
    QCOMPARE(child<QLineEdit>(&w, "edtIPR21")->text(), QString("172"));
    QCOMPARE(child<QLineEdit>(&w, "edtIPR24")->text(), QString("9"));
    QCOMPARE(child<QLineEdit>(&w, "edtReceiver2Port")->text(), QString("3075"));
    // The window records the picked receiver's id for receiver 2.
    QVERIFY(w.chosenReceiver(2) > 0);

    // Cancel in the picker changes nothing.
    onNextModal([](QWidget *picker) { QTest::mouseClick(picker->findChild<QPushButton *>("btnCancel"), Qt::LeftButton); });
    click(&w, "btnSelectRec1");
    QCOMPARE(child<QLineEdit>(&w, "edtIPR11")->text(), QString("0"));

    // A gateway part is set first so Clear is seen to reset address, gateway and port (back to
    // 3064) and to forget the chosen receiver.
    child<QLineEdit>(&w, "edtGWR21")->setText("9");
    click(&w, "btnClearReceiver2");
    QCOMPARE(child<QLineEdit>(&w, "edtIPR21")->text(), QString("0"));
    QCOMPARE(child<QLineEdit>(&w, "edtGWR21")->text(), QString("0"));
    QCOMPARE(child<QLineEdit>(&w, "edtReceiver2Port")->text(), QString("3064"));
    QCOMPARE(w.chosenReceiver(2), 0);
}

void TestAccountWindows::optionEditorControls_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("visible");   // the value control shown
    QTest::addColumn<QString>("shown");     // what it shows for the default value
    // Each row names the option, the one value control that should be visible for it, and the text
    // it shows for the stored default.
    QTest::newRow("01 receiver address") << "007" << "edtIPAddress" << "0.0.0.0";
    QTest::newRow("02 port") << "013" << "edtSpinOptionValue" << "3064";
    QTest::newRow("03 input type") << "024" << "edtInputType" << "00 = Zone Disabled";
    QTest::newRow("04 hex byte") << "03E" << "edtOptionValue" << "05";
    QTest::newRow("05 flag") << "023" << "edtSpinOptionValue" << "0";
    QTest::newRow("10 key half") << "004" << "edtOptionValue" << QString(16, '0');
    QTest::newRow("12 MAC") << "325" << "edtOptionValue" << "02C0DE000000";
}

void TestAccountWindows::optionEditorControls()
{
    QFETCH(QString, option);
    QFETCH(QString, visible);
    QFETCH(QString, shown);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000001", "014");
    // The window is opened on the stored account's row, as the programming window fills it.
    TfrmKovraOptionEditor w(home.db(), AccountOptionInput(home, id, option));
    QVERIFY(w.isUsable());
    w.show();
    QCOMPARE(w.windowTitle(), QString("Kovra Console | Kovra Option Editor"));
    QCOMPARE(child<QLineEdit>(&w, "edtOptionNumber")->text(), DisplayNumber(option));
    QCOMPARE(child<QLineEdit>(&w, "edtOptionName")->text(), FindCatalogueEntry(option)->OptionName);
    // Exactly one of the four value controls is visible; the bit boxes stay hidden for these
    // options.
    for (const char *c : {"edtIPAddress", "edtSpinOptionValue", "edtInputType", "edtOptionValue"})
        QCOMPARE(child<QWidget>(&w, c)->isVisible(), visible == QLatin1String(c));
    QVERIFY(child<QWidget>(&w, "edtDefaultValue")->isVisible());
    QVERIFY(!child<QWidget>(&w, "cbOptionBit0")->isVisible());
    // Generate appears only for key half 004, and Select Receiver only for receiver address 007.
    QCOMPARE(child<QWidget>(&w, "btnGenerateKey")->isVisible(), option == "004");
    QCOMPARE(child<QWidget>(&w, "btnSelectReceiver")->isVisible(), option == "007");
    if (option == "007")
        QCOMPARE(child<QPushButton>(&w, "btnSelectReceiver")->text(), QString("Select &Receiver 1"));
    if (visible == "edtInputType") {
        QCOMPARE(child<QComboBox>(&w, "edtInputType")->currentText(), shown);
        // The input-type list is expected not to offer this entry for the option.
        QCOMPARE(child<QComboBox>(&w, "edtInputType")->findText("23 = Keyswitch (CS/OS)"), -1);
    } else if (visible == "edtIPAddress") {
        // The address control reports its parts joined in dotted form.
        QCOMPARE(w.currentValue(), shown);
    } else {
        QCOMPARE(w.currentValue(), shown);
    }
    if (option == "325") {
        // The MAC prefix cannot be typed over.
        QLineEdit *mac = child<QLineEdit>(&w, "edtOptionValue");
        mac->setFocus();
        mac->setCursorPosition(0);
        // Typing from position 0 changes only the last six digits: the prefix "02C0DE" stays and
        // the lower case is stored upper.
        QTest::keyClicks(mac, "ffffffffffff");
        QCOMPARE(w.currentValue(), QString("02C0DEFFFFFF"));
    }
    if (option == "013") {
        // Out of range values never reach the value; Save stores the port.
        auto *spin = child<QSpinBox>(&w, "edtSpinOptionValue");
        // The spin box limits ports to 1 to 65535, and Done stores the chosen 3200.
        QCOMPARE(spin->minimum(), 1);
        QCOMPARE(spin->maximum(), 65535);
        spin->setValue(3200);
        click(&w, "btnDone");
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QCOMPARE(home.optionValue(id, "013"), QString("3200"));
    }
    if (option == "004") {
        click(&w, "btnGenerateKey");
        QCOMPARE(w.currentValue().size(), 16);
        QVERIFY(w.currentValue() != shown);
        // In this window the button with this object name is Set Default Value, restoring the 16
        // zeros.
        click(&w, "btnClearReceiver3");   // Set Default Value
        QCOMPARE(w.currentValue(), shown);
    }
}

void TestAccountWindows::optionEditorTroubleMaskSaves()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000001", "014");
    home.db().SetOptionValue(id, "021", "00");
    TfrmKovraOptionEditor w(home.db(), AccountOptionInput(home, id, "021"));
    w.show();
    // The trouble mask is shown only as bit check boxes, without the default value box.
    for (const char *c : {"edtIPAddress", "edtSpinOptionValue", "edtInputType", "edtOptionValue", "edtDefaultValue"})
        QVERIFY(!child<QWidget>(&w, c)->isVisible());
    QCOMPARE(child<QCheckBox>(&w, "cbOptionBit7")->text(), QString("Network Absent"));
    QCOMPARE(child<QCheckBox>(&w, "cbOptionBit4")->text(), QString("Panel Absent"));
    child<QCheckBox>(&w, "cbOptionBit7")->setChecked(true);
    child<QCheckBox>(&w, "cbOptionBit4")->setChecked(true);
    click(&w, "btnDone");
    QCOMPARE(w.result(), int(QDialog::Accepted));
    // The expected values show box cbOptionBitN standing for value bit 7-N: boxes 7 and 4 give
    // bits 0 and 3, which is "09".
    QCOMPARE(home.optionValue(id, "021"), QString("09"));

    // Set Default Value reads the default "0F" as hexadecimal.
    TfrmKovraOptionEditor again(home.db(), AccountOptionInput(home, id, "021"));
    again.show();
    click(&again, "btnClearReceiver3");
    for (int b = 0; b < 8; ++b)
        QCOMPARE(child<QCheckBox>(&again, QString("cbOptionBit%1").arg(b))->isChecked(), b >= 4);
}

void TestAccountWindows::maskedFieldKeepsEmptyPositionInPlace_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("position");   // the digit deleted
    QTest::addColumn<QString>("saved");
    // Delete leaves a blank at the digit, which is saved as '0' in place, e.g. "1234567890" at
    // position 4 gives "1234067890".
    QTest::newRow("account code") << "003" << "1234567890" << 4 << "1234067890";
    QTest::newRow("installer code") << "006" << "B7D2" << 1 << "B0D2";
    QTest::newRow("key half, first digit") << "004" << "F123456789ABCDEF" << 0 << "0123456789ABCDEF";
    QTest::newRow("key half, inside") << "005" << "0123456789ABCDEF" << 8 << "0123456709ABCDEF";
}

void TestAccountWindows::maskedFieldKeepsEmptyPositionInPlace()
{
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(int, position);
    QFETCH(QString, saved);
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000001", "014");
    home.db().SetOptionValue(id, option, value);
    TfrmKovraOptionEditor w(home.db(), AccountOptionInput(home, id, option));
    w.show();
    QLineEdit *field = child<QLineEdit>(&w, "edtOptionValue");
    QVERIFY(!field->inputMask().isEmpty());
    field->setFocus();
    field->setCursorPosition(position);
    QTest::keyClick(field, Qt::Key_Delete);   // the position becomes empty, the rest stays put
    QCOMPARE(field->displayText().indexOf(' '), position);
    QCOMPARE(w.currentValue(), saved);
    click(&w, "btnDone");
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(home.optionValue(id, option), saved);
    QCOMPARE(field->displayText(), saved);   // what was saved is what is shown
}

void TestAccountWindows::addressPartAboveRangeSavedAs255()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000001", "014");
    {
        // The option editor: the digit is taken, Save stores 255 and shows it.
        TfrmKovraOptionEditor w(home.db(), AccountOptionInput(home, id, "001"));
        w.show();
        QLineEdit *part = child<QLineEdit>(&w, "edtIPAddress1");
        part->selectAll();
        QTest::keyClicks(part, "300");
        QCOMPARE(part->text(), QString("300"));
        click(&w, "btnDone");
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QCOMPARE(part->text(), QString("255"));
        QCOMPARE(home.optionValue(id, "001").section('.', 0, 0), QString("255"));
    }
    {
        // The account editor: the same rule for the module and receiver addresses.
        TfrmKovraAccount w(home.db(), TfrmKovraAccount::Edit, id);
        w.show();
        // The module address's second part and part 3 of receiver 1's gateway, which is stored in
        // option 008.
        for (const char *name : {"edtIPAddress2", "edtGWR13"}) {
            QLineEdit *part = child<QLineEdit>(&w, name);
            part->selectAll();
            QTest::keyClicks(part, "999");
            QCOMPARE(part->text(), QString("999"));
        }
        click(&w, "btnDone");
        QVERIFY(!w.isVisible());
        QCOMPARE(child<QLineEdit>(&w, "edtIPAddress2")->text(), QString("255"));
        QCOMPARE(child<QLineEdit>(&w, "edtGWR13")->text(), QString("255"));
        QCOMPARE(home.accountField(id, "KovraIP").section('.', 1, 1), QString("255"));
        QCOMPARE(home.optionValue(id, "008").section('.', 2, 2), QString("255"));
    }
}

void TestAccountWindows::optionEditorRefusesUnknownOption()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const int id = home.addAccount("0000000001", "014");
    OptionEditorInput in = AccountOptionInput(home, id, "013");
    // "0FE" has no catalogue entry: the window reports itself unusable after exactly one box.
    in.optionNumber = "0FE";
    TfrmKovraOptionEditor w(home.db(), in);
    QVERIFY(!w.isUsable());
    QCOMPARE(dialogs.shown().size(), 1);
}

void TestAccountWindows::templateWindow()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.db().LoadTemplateCatalogue("014");
    TfrmKovraOptionTemplate w(home.db());
    w.show();
    auto *grid = child<QTableWidget>(&w, "dbgKovraOptions");
    QCOMPARE(w.windowTitle(), QString("Kovra Console | Option Template Editor"));
    // The 014 catalogue gives 85 rows under the default template label, with V1.4x checked.
    QCOMPARE(grid->rowCount(), 85);
    QCOMPARE(child<QLabel>(&w, "lblCurrentTemplate")->text(), QString("Default Template"));
    QVERIFY(child<QRadioButton>(&w, "rbtV140")->isChecked());

    // V1.0x, No: V1.4x is checked again and only one question was asked.
    dialogs.answerNo();
    // Switching generation asks first; No puts the V1.4x button back and keeps the rows, while Yes
    // loads the 79 rows of V1.0x.
    QTest::mouseClick(child<QRadioButton>(&w, "rbtV100"), Qt::LeftButton);
    QVERIFY(child<QRadioButton>(&w, "rbtV140")->isChecked());
    QCOMPARE(grid->rowCount(), 85);
    QCOMPARE(dialogs.shown().size(), 1);
    dialogs.answerYes();
    QTest::mouseClick(child<QRadioButton>(&w, "rbtV100"), Qt::LeftButton);
    QVERIFY(child<QRadioButton>(&w, "rbtV100")->isChecked());
    QCOMPARE(grid->rowCount(), 79);

    // Edit through the option editor: double click on a row, the value saved, the list re-read.
    int row = -1;
    // Finds the row whose first column shows display number "019", the port option.
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0)->text() == "019")
            row = r;
    QVERIFY(row >= 0);
    grid->selectRow(row);
    onNextModal([](QWidget *editor) {
        auto *spin = editor->findChild<QSpinBox *>("edtSpinOptionValue");
        spin->setValue(4321);
        QTest::mouseClick(editor->findChild<QPushButton *>("btnDone"), Qt::LeftButton);
    });
    click(&w, "btnKovraEdit");
    // The list is read again: column 2 shows the saved value, the same row stays current and the
    // editor is marked modified.
    QCOMPARE(grid->item(row, 2)->text(), QString("4321"));
    QCOMPARE(grid->currentRow(), row);
    QVERIFY(w.editor().modified());

    // The auto-logout closes it without a question.
    w.prepareAutoLogout();
    dialogs.clear();
    w.reject();
    QVERIFY(!w.isVisible());
    QVERIFY(dialogs.shown().isEmpty());
}

// QTEST_MAIN rather than the guiless form, since real windows are built and shown here.
QTEST_MAIN(TestAccountWindows)
#include "tst_accountwindows.moc"

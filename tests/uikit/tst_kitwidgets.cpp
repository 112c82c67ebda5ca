// Base window caption rule, hexadecimal and IPv4 edits, data grid.
#include "TBaseForm.h"
#include "TMXDBGrid.h"
#include "TMXHexEdit.h"
#include "TMXIPEdit.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QSignalSpy>
#include <QtTest>

using namespace kovra;

// The focus and title-click tests show their widgets, since focus moves and header clicks need a
// visible window.
class TestKitWidgets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void captionRule_data();
    void captionRule();
    void hexEditTyping_data();
    void hexEditTyping();
    void hexEditPasteIsChecked();
    void hexEditFill_data();
    void hexEditFill();
    void ipEditDotMovesOn();
    void ipEditRange_data();
    void ipEditRange();
    void gridColumnsTitlesAndRows();
    void gridReadOnlyColouring();
};

// The window title is the application prefix, then " | ", then the form's own caption untouched; a
// caption that already starts with that prefix is used as it is.
void TestKitWidgets::captionRule_data()
{
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "Main" << "Kovra Console | Main";
    QTest::newRow("spaces kept") << " Login " << "Kovra Console |  Login ";
    QTest::newRow("already ruled") << "Kovra Console | Select Programming" << "Kovra Console | Select Programming";
    // A bar with no blanks around it is not the prefix, so the caption is still prefixed.
    QTest::newRow("bar without blanks") << "A|B" << "Kovra Console | A|B";
}

void TestKitWidgets::captionRule()
{
    QFETCH(QString, own);
    TBaseForm f;
    // Before setCaption is called, the title is the bare prefix with no bar.
    QCOMPARE(f.windowTitle(), QString("Kovra Console"));
    f.setCaption(own);
    QTEST(f.windowTitle(), "shown");
}

void TestKitWidgets::hexEditTyping_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("lower becomes upper") << "12ab" << "12AB";
    QTest::newRow("non-hex refused") << "1g2-h3 z" << "123";
    QTest::newRow("max length") << "0123456789ABCDEF" << "0123456789";
    // \b in the data stands for a Backspace press: 12AB loses AB, then c is typed as C, leaving
    // 12C.
    QTest::newRow("backspace") << "12ab\b\bc" << "12C";
}

void TestKitWidgets::hexEditTyping()
{
    QFETCH(QString, typed);
    TMXHexEdit e;
    // The limit is ten characters, so the 16-character row keeps only 0123456789.
    e.setMaxLength(10);
    for (QChar c : typed) {
        if (c == '\b')
            QTest::keyClick(&e, Qt::Key_Backspace);
        else
            QTest::keyClicks(&e, QString(c));
    }
    QTEST(e.text(), "shown");
}

// Text inserted at once goes through the same check: 00ff comes in upper-cased, and zz is refused,
// leaving 00FF.
void TestKitWidgets::hexEditPasteIsChecked()
{
    TMXHexEdit e;
    e.insert("00ff");
    QCOMPARE(e.text(), QString("00FF"));
    e.insert("zz");
    QCOMPARE(e.text(), QString("00FF"));
}

// value() pads what was typed up to the fixed length with the fill character on the chosen side: 1
// with length 4 and fill 0 on the left gives 0001.
void TestKitWidgets::hexEditFill_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<bool>("left");
    QTest::addColumn<QString>("value");
    QTest::newRow("key right-filled") << "ab12" << 8 << "0" << false << "AB120000";
    QTest::newRow("number left-filled") << "1" << 4 << "0" << true << "0001";
    QTest::newRow("other fill char") << "C" << 4 << "F" << false << "CFFF";
    QTest::newRow("full") << "1234" << 4 << "0" << true << "1234";
    QTest::newRow("empty") << "" << 3 << "0" << false << "000";
}

void TestKitWidgets::hexEditFill()
{
    QFETCH(QString, typed);
    QFETCH(int, length);
    QFETCH(QString, fill);
    QFETCH(bool, left);
    TMXHexEdit e;
    e.setFixedLength(length, fill.at(0), left ? TMXHexEdit::Fill::Left : TMXHexEdit::Fill::Right);
    // The extra nines show that maxLength stops typing. The text is then cut back to what the row
    // typed, so in the empty row 999 becomes nothing and value() is 000.
    QTest::keyClicks(&e, typed + "99999");   // the box stops at its length
    e.setText(e.text().left(typed.size()).toUpper());
    QCOMPARE(e.maxLength(), length);
    QTEST(e.value(), "value");
}

void TestKitWidgets::ipEditDotMovesOn()
{
    QWidget top;
    TMXIPEdit ip("edtIPAddress", &top);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    // The window is made active so that setFocus and the focus moves below take effect.
    QApplication::setActiveWindow(&top);
    ip.part(0)->setFocus();
    // Typed as a person would: each key goes to the part that has the focus.
    auto type = [](const QString &keys) {
        for (QChar c : keys)
            QTest::keyClicks(QApplication::focusWidget(), QString(c));
    };
    // After 192, the dot sends focus to the second part, where 168 is typed.
    type("192.168");
    QCOMPARE(QApplication::focusWidget(), ip.part(1));
    type(".1.20");
    QCOMPARE(ip.text(), QString("192.168.1.20"));
    QVERIFY(ip.isComplete());
    // The parts keep their window's control names; a dot never enters a part.
    QCOMPARE(top.findChild<QLineEdit *>("edtIPAddress4")->text(), QString("20"));
    QTest::keyClick(ip.part(3), Qt::Key_Period);
    QCOMPARE(ip.part(3)->text(), QString("20"));
}

void TestKitWidgets::ipEditRange_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("part");
    QTest::newRow("255 accepted") << "255" << "255";
    // Above the range is taken as typed: Save brings it to 255 (clampParts).
    QTest::newRow("300 kept as typed") << "300" << "300";
    QTest::newRow("letters refused") << "1a2" << "12";
    QTest::newRow("three digits") << "1234" << "123";
}

// A part accepts 300 as typed. setText with three parts leaves the fourth part empty, and text()
// keeps its trailing dot. clampParts turns 300 into 255, which makes the address complete.
void TestKitWidgets::ipEditRange()
{
    QFETCH(QString, typed);
    TMXIPEdit ip("edtIPR1");
    QTest::keyClicks(ip.part(2), typed);
    QTEST(ip.part(2)->text(), "part");
    ip.setText("10.0.0");
    QVERIFY(!ip.isComplete());
    QCOMPARE(ip.text(), QString("10.0.0."));
    ip.setText("10.0.0.300");
    QVERIFY(!ip.isComplete());
    QCOMPARE(ip.partValue(3), 300);
    ip.clampParts();
    QCOMPARE(ip.text(), QString("10.0.0.255"));
    QVERIFY(ip.isComplete());
}

void TestKitWidgets::gridColumnsTitlesAndRows()
{
    // The id column has no entry in setColumns, so it is hidden and only three positions exist; -1
    // comes back past them.
    QStandardItemModel m(3, 4);
    m.setHorizontalHeaderLabels({"Kovra_ID", "KovraAccount", "KovraIP", "KovraKey"});
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m.setItem(r, c, new QStandardItem(QString("%1-%2").arg(r).arg(c)));
    TMXDBGrid g;
    g.setSourceModel(&m);
    // The columns are shown in the order given here, not in the model's order.
    g.setColumns({{"KovraAccount", "Account", 90}, {"KovraKey", "Encryption Key", 200}, {"KovraIP", "IP Address", 90}});
    QVERIFY(g.isColumnHidden(0));
    QCOMPARE(g.titleOfColumn(g.columnAtPosition(0)), QString("Account"));
    QCOMPARE(g.titleOfColumn(g.columnAtPosition(1)), QString("Encryption Key"));
    QCOMPARE(g.titleOfColumn(g.columnAtPosition(2)), QString("IP Address"));
    QCOMPARE(g.columnAtPosition(3), -1);
    QCOMPARE(g.fieldName(g.columnAtPosition(1)), QString("KovraKey"));

    QSignalSpy clicked(&g, &TMXDBGrid::titleClicked);
    g.show();
    QHeaderView *h = g.horizontalHeader();
    // sectionViewportPosition takes the model's column 3, KovraKey, which is shown at position 1;
    // the signal carries the field name.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(3) + 5, 5));
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.first().first().toString(), QString("KovraKey"));

    QCOMPARE(g.currentRow(), -1);
    g.setCurrentRow(2);
    QCOMPARE(g.currentRow(), 2);
    QCOMPARE(g.currentValue("KovraIP").toString(), QString("2-2"));
    // A row past the model's three rows is ignored, and the current row stays 2.
    g.setCurrentRow(7);   // out of range: stays
    QCOMPARE(g.currentRow(), 2);
    // An unknown field name gives an invalid QVariant.
    QVERIFY(!g.value(0, "NoSuchField").isValid());
}

void TestKitWidgets::gridReadOnlyColouring()
{
    QStandardItemModel m(1, 2);
    m.setHorizontalHeaderLabels({"ReceiverIP", "ReceiverName"});
    TMXDBGrid g;
    g.setSourceModel(&m);
    const QModelIndex ip = g.model()->index(0, 0), name = g.model()->index(0, 1);
    QVERIFY(!ip.data(Qt::BackgroundRole).isValid());
    QVERIFY(g.model()->flags(name) & Qt::ItemIsEditable);
    g.setFieldReadOnly("ReceiverIP", true);
    // A read-only field is painted with the palette's Button colour and loses its editable flag.
    // The other field keeps neither change until the whole grid is made read-only, which also
    // turns off every edit trigger.
    QCOMPARE(ip.data(Qt::BackgroundRole).value<QColor>(), g.palette().color(QPalette::Button));
    QVERIFY(!(g.model()->flags(ip) & Qt::ItemIsEditable));
    QVERIFY(!name.data(Qt::BackgroundRole).isValid());
    g.setGridReadOnly(true);
    QVERIFY(name.data(Qt::BackgroundRole).isValid());
    QVERIFY(!(g.model()->flags(name) & Qt::ItemIsEditable));
    QCOMPARE(g.editTriggers(), QAbstractItemView::NoEditTriggers);
}

QTEST_MAIN(TestKitWidgets)
#include "tst_kitwidgets.moc"

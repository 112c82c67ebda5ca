// A grid's column order and widths kept in KOVRACONSOLE.INI: what a user drags
// and resizes comes back in the next window, and a damaged or outdated section
// never loses a column.
#include "GridLayout.h"
#include "IniFile.h"
#include "ScriptedDialogs.h"
#include "TMXDBGrid.h"
#include "TempHome.h"

#include <QFile>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QtTest>

using namespace kovra;

namespace {

const QString kSection = "TfrmReceiverKovraTabledbgKovra";

QList<GridColumn> designed()
{
    return {{"KovraAccount", "Account", 90}, {"KovraIP", "IP Address", 90}, {"KovraKey", "Encryption Key", 200}};
}

// A grid over a model with the three fields and a hidden id, as the windows build it.
struct Grid {
    QStandardItemModel model{2, 4};
    TMXDBGrid grid;
    Grid()
    {
        model.setHorizontalHeaderLabels({"Kovra_ID", "KovraAccount", "KovraIP", "KovraKey"});
        grid.setSourceModel(&model);
        grid.setColumns(designed());
    }
    QStringList order() const
    {
        QStringList out;
        for (int p = 0; grid.columnAtPosition(p) >= 0; ++p)
            out << grid.fieldName(grid.columnAtPosition(p));
        return out;
    }
    int width(const QString &field) const { return grid.columnWidth(grid.columnOfField(field)); }
};

} // namespace

class TestGridLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void draggedLayoutComesBack();
    void damagedSection_data();
    void damagedSection();
    void unwritableFileShowsNotice();
};

void TestGridLayout::draggedLayoutComesBack()
{
    TempHome home;
    {
        Grid g;
        QHeaderView *h = g.grid.horizontalHeader();
        h->moveSection(h->visualIndex(g.grid.columnOfField("KovraKey")), 0);   // the user drags a title
        g.grid.setColumnWidth(g.grid.columnOfField("KovraAccount"), 133);
        // The last column fills the grid: what is kept is its own width, not the window's.
        g.grid.resize(900, 200);
        QVERIFY(SaveGridLayout(g.grid, kSection));
    }
    const IniFile ini(ConfigFilePath());
    QCOMPARE(ini.section(kSection),
             IniFile::Entries({{"KovraKey", "200"}, {"KovraAccount", "133"}, {"KovraIP", "90"}}));

    Grid next;
    RestoreGridLayout(next.grid, kSection);
    QCOMPARE(next.order(), QStringList({"KovraKey", "KovraAccount", "KovraIP"}));
    QCOMPARE(next.width("KovraAccount"), 133);
    QCOMPARE(next.grid.titleOfColumn(next.grid.columnAtPosition(0)), QString("Encryption Key"));
    // Re-reading the rows keeps the restored layout.
    next.model.setRowCount(5);
    next.model.layoutChanged();
    QCOMPARE(next.order(), QStringList({"KovraKey", "KovraAccount", "KovraIP"}));
    QCOMPARE(next.width("KovraAccount"), 133);
}

void TestGridLayout::damagedSection_data()
{
    QTest::addColumn<IniFile::Entries>("saved");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QList<int>>("widths");   // in the order shown

    QTest::newRow("empty section: as designed") << IniFile::Entries() << QStringList({"KovraAccount", "KovraIP", "KovraKey"})
                                                << QList<int>({90, 90, 200});
    QTest::newRow("column missing: takes its designed place after the saved ones")
        << IniFile::Entries({{"KovraKey", "150"}, {"KovraAccount", "70"}})
        << QStringList({"KovraKey", "KovraAccount", "KovraIP"}) << QList<int>({150, 70, 90});
    QTest::newRow("unknown field ignored, case of names ignored")
        << IniFile::Entries({{"Gone", "40"}, {"kovraip", "60"}})
        << QStringList({"KovraIP", "KovraAccount", "KovraKey"}) << QList<int>({60, 90, 200});
    QTest::newRow("unreadable or empty widths keep the designed one")
        << IniFile::Entries({{"KovraIP", "wide"}, {"KovraKey", "0"}, {"KovraAccount", "-5"}})
        << QStringList({"KovraIP", "KovraKey", "KovraAccount"}) << QList<int>({90, 200, 90});
    QTest::newRow("a field twice: the first place counts")
        << IniFile::Entries({{"KovraKey", "120"}, {"KovraAccount", "80"}, {"KovraKey", "10"}})
        << QStringList({"KovraKey", "KovraAccount", "KovraIP"}) << QList<int>({120, 80, 90});
}

void TestGridLayout::damagedSection()
{
    QFETCH(IniFile::Entries, saved);
    QFETCH(QStringList, order);
    QFETCH(QList<int>, widths);
    Grid g;
    ApplyGridLayout(g.grid, saved);
    QCOMPARE(g.order(), order);
    QList<int> shown;
    for (const auto &e : GridLayoutEntries(g.grid))
        shown << e.second.toInt();
    QCOMPARE(shown, widths);
    // Every column but the stretched last one shows its width.
    for (int i = 0; i + 1 < order.size(); ++i)
        QCOMPARE(g.width(order[i]), widths[i]);
}

void TestGridLayout::unwritableFileShowsNotice()
{
    ScriptedDialogs dialogs;
    TempHome home;
    QVERIFY(QDir().mkpath(ConfigFilePath()));   // a folder where the file should be
    Grid g;
    QVERIFY(!SaveGridLayout(g.grid, kSection));
    QCOMPARE(dialogs.texts(), QStringList({WriteErrorText()}));
    QCOMPARE(dialogs.shown().first().lifetimeMs, 5000);
    // Restoring from a file that cannot be read leaves the designed layout.
    RestoreGridLayout(g.grid, kSection);
    QCOMPARE(g.order(), QStringList({"KovraAccount", "KovraIP", "KovraKey"}));
}

QTEST_MAIN(TestGridLayout)
#include "tst_gridlayout.moc"

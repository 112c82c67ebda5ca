// The paged list against the engine's own ORDER BY over every row: the same
// rows in the same places, ranks and prefix searches that agree with them
// (ties, NULLs, case), only the rows in view read, and the sort indexes a
// database made before them gets when it is opened.
#include "Engine.h"
#include "InstallationFolder.h"
#include "MainWindowOps.h"
#include "PagedListModel.h"
#include "Schema.h"
#include "TdmdMain.h"

#include <QSqlQuery>
#include <QtTest>

using namespace kovra;

class TestPagedList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void agreesWithTheWholeQuery_data();
    void agreesWithTheWholeQuery();
    void readsOnlyTheBlocksShown();
    void emptyAndClosedLists();
    void olderDatabaseGainsTheSortIndexes();

private:
    std::unique_ptr<InstallationFolder> m_home;
    static constexpr int kRows = 300;   // more than two windows
};

void TestPagedList::initTestCase()
{
    m_home = std::make_unique<InstallationFolder>();
    QSqlDatabase db = m_home->db().accountDatabase();
    Transaction t(db);
    for (int i = 0; i < kRows; ++i) {
        // Numbers repeat (every 50th is the first one again), some in lower
        // case; keys tie in threes. Half the addresses are NULL, more than
        // the first screenful holds, and the others tie in fives.
        QString number = QString("%1").arg((i % 50 == 0 ? 7 : i) * 7919 % 65536, 10, 16, QChar('0')).toUpper();
        if (i % 7 == 0)
            number = number.toLower();
        const QVariant ip = i % 2 == 0 ? QVariant() : QVariant(QString("127.0.%1.1").arg(i % 10));
        RunSql(db, "INSERT INTO tblKovra (KovraAccount, KovraIP, KovraKey) VALUES (?, ?, ?)",
               {number, ip, QString("K%1").arg(i / 3 % 40, 3, 10, QChar('0'))});
    }
    t.commit();
}

void TestPagedList::cleanupTestCase() { m_home.reset(); }

void TestPagedList::agreesWithTheWholeQuery_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::newRow("by key") << QStringList{};
    QTest::newRow("account") << QStringList{"KovraAccount"};
    QTest::newRow("account descending") << QStringList{"KovraAccount", "KovraAccount"};
    QTest::newRow("address, NULLs and ties") << QStringList{"KovraIP"};
    QTest::newRow("address descending") << QStringList{"KovraIP", "KovraIP"};
    QTest::newRow("key, ties") << QStringList{"KovraKey"};
    QTest::newRow("key descending") << QStringList{"KovraKey", "KovraKey"};
}

void TestPagedList::agreesWithTheWholeQuery()
{
    QFETCH(QStringList, clicks);
    AccountSort sort;
    for (const QString &c : clicks)
        sort.click(c, kRows);
    const ListSpec spec = AccountListSpec(sort);
    QSqlDatabase db = m_home->db().accountDatabase();

    QList<qint64> keys;
    QStringList numbers;
    QSqlQuery all = RunSql(db, spec.selectSql());
    while (all.next()) {
        keys << all.value(0).toLongLong();
        numbers << all.value(1).toString();
    }
    QCOMPARE(keys.size(), kRows);

    PagedListModel model;
    model.setList(db, spec);
    QCOMPARE(model.rowCount(), kRows);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("KovraAccount"));
    // Read from the end so blocks come in out of order.
    for (int r = kRows - 1; r >= 0; --r)
        QCOMPARE(model.value(r, 0).toLongLong(), keys.at(r));
    // Every row placed by counting (a fresh list holds only its first screenful).
    PagedListModel counted;
    counted.setList(db, spec);
    for (int r = kRows - 1; r >= 0; --r)
        QCOMPARE(counted.rowOfKey(keys.at(r)), r);
    for (int r = 0; r < kRows; ++r)
        QCOMPARE(model.rowOfKey(keys.at(r)), r);   // every row read: placed from what was read

    // From a record found by its key, on by the index both ways.
    PagedListModel found;
    found.setList(db, spec);
    const int start = kRows / 3;
    QCOMPARE(found.rowOfKey(keys.at(start)), start);
    for (int r = start; r < kRows; ++r)
        QCOMPARE(found.value(r, 0).toLongLong(), keys.at(r));
    for (int r = start; r >= 0; --r)
        QCOMPARE(found.value(r, 0).toLongLong(), keys.at(r));
    QCOMPARE(model.rowOfKey(keys.last() + 1000), -1);

    const QStringList prefixes{"0",    "00000",  "0000001", "00000001F", "0000000e", "0000000E",
                               "FFFF", "Z",      numbers.last().left(8), numbers.first().toLower(),
                               numbers.at(kRows / 2)};
    for (const QString &prefix : prefixes) {
        int expected = -1;
        for (int r = 0; r < kRows && expected < 0; ++r)
            if (numbers.at(r).startsWith(prefix, Qt::CaseInsensitive))
                expected = r;
        QVERIFY2(model.firstRowStartingWith("KovraAccount", prefix) == expected, qPrintable(prefix));
    }
    QCOMPARE(model.firstRowStartingWith("KovraAccount", QString()), -1);
    QCOMPARE(model.firstRowStartingWith("NoSuchField", "0"), -1);
}

void TestPagedList::readsOnlyTheBlocksShown()
{
    PagedListModel model;
    AccountSort byAddress;
    byAddress.click("KovraIP", kRows);
    model.setList(m_home->db().accountDatabase(), AccountListSpec(byAddress));
    QCOMPARE(model.readsDone(), 1);   // the first screenful comes with the count
    model.value(0, 1);
    model.value(40, 1);
    QCOMPARE(model.readsDone(), 1);
    model.value(kRows - 1, 1);   // a jump: one window by its place
    QCOMPARE(model.readsDone(), 2);
    model.value(kRows - 2, 1);
    model.value(1, 1);
    QCOMPARE(model.readsDone(), 2);

    // A record found by its key comes with its row; the rows around it follow
    // from it by the index, one read each way.
    QList<qint64> keys;
    QSqlQuery all = RunSql(m_home->db().accountDatabase(), AccountListSpec(byAddress).selectSql());
    while (all.next())
        keys << all.value(0).toLongLong();
    model.setList(m_home->db().accountDatabase(), AccountListSpec(byAddress));
    const int middle = kRows / 2 + 10;
    QCOMPARE(model.rowOfKey(keys.at(middle)), middle);
    const int before = model.readsDone();
    QCOMPARE(model.value(middle, 0).toLongLong(), keys.at(middle));
    QCOMPARE(model.value(middle + 1, 0).toLongLong(), keys.at(middle + 1));
    QCOMPARE(model.value(middle - 1, 0).toLongLong(), keys.at(middle - 1));
    QCOMPARE(model.readsDone(), before + 2);
    // Onwards to the end, across the NULLs, every row in its place.
    for (int r = middle; r < kRows; ++r)
        QCOMPARE(model.value(r, 0).toLongLong(), keys.at(r));
    for (int r = middle; r >= 0; --r)
        QCOMPARE(model.value(r, 0).toLongLong(), keys.at(r));
}

void TestPagedList::emptyAndClosedLists()
{
    PagedListModel model;
    // The log and receivers of this folder: an empty list still names its fields.
    model.setList(m_home->db().accountDatabase(), ReceiverListSpec());
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(model.fieldIndex("ReceiverIP") >= 0);
    QCOMPARE(model.rowOfKey(1), -1);
    QCOMPARE(model.firstRowStartingWith("ReceiverIP", "127"), -1);
    QCOMPARE(model.value(0, 0), QVariant());

    model.setList(QSqlDatabase(), AccountListSpec(AccountSort()));
    model.setOrder(AccountListSpec(AccountSort()));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.rowOfKey(1), -1);

    ListSpec broken = AccountListSpec(AccountSort());
    broken.table = "tblNoSuchTable";
    QVERIFY_THROWS_EXCEPTION(DatabaseError, model.setList(m_home->db().accountDatabase(), broken));
    QCOMPARE(model.rowCount(), 0);
}

void TestPagedList::olderDatabaseGainsTheSortIndexes()
{
    InstallationFolder home;
    QSqlDatabase db = home.db().accountDatabase();
    // A database from before the sort indexes (on a server this test's role
    // owns the tables, as the site's owner would).
    RunSql(db, "DROP INDEX idxKovraIP");
    RunSql(db, "DROP INDEX idxKovraKey");
    home.db().CloseDatabase();
    QVERIFY(home.db().OpenDatabase());
    db = home.db().accountDatabase();
    for (const char *index : {"idxKovraIP", "idxKovraKey"}) {
        QSqlQuery found = RunSql(db,
                                 TestsOnServer()
                                     ? "SELECT 1 FROM pg_indexes WHERE indexname = lower(?)"
                                     : "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?",
                                 {QString(index)});
        QVERIFY2(found.next(), index);
    }
    if (TestsOnServer())
        return;   // the server's planner picks by table size; a few rows tell nothing
    for (const char *sort : {"KovraAccount", "KovraIP", "KovraKey"}) {
        for (bool descending : {false, true}) {
            AccountSort s;
            s.click(sort, 2);
            if (descending)
                s.click(sort, 2);
            // The whole order comes from the index: no sorting step.
            QSqlQuery plan = RunSql(db, "EXPLAIN QUERY PLAN " + AccountListSpec(s).selectSql() + " LIMIT 10 OFFSET 5");
            QStringList steps;
            while (plan.next())
                steps << plan.value(3).toString();
            QVERIFY2(steps.join('|').contains(QString("USING INDEX idx%1").arg(QString(sort))), qPrintable(steps.join('|')));
            QVERIFY2(!steps.join('|').contains("TEMP B-TREE"), qPrintable(steps.join('|')));
        }
    }
}

QTEST_GUILESS_MAIN(TestPagedList)
#include "tst_pagedlist.moc"

// The programming window wired to its operation, against a simulated module
// on loopback: colouring, commands with controls off, the close rule with the
// reset question and its close timer, the grid layout, the auto-logout.
#include "IniFile.h"
#include "InstallationFolder.h"
#include "LinkSettings.h"
#include "ModuleSimulator.h"
#include "OptionCatalogue.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "SimulatedAccount.h"
#include "TMXDBGrid.h"
#include "TfrmKovraRemoteProgram.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScreen>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace kovra;

namespace {

const QColor kGreen(0, 128, 0);
const QColor kPurple(128, 0, 128);

// One account on a simulated module, and its programming window shown.
struct Bench {
    explicit Bench(const QString &generation = QStringLiteral("014"))
        : account(generation), home(account.home), sim(account.sim), listening(account.listening), id(account.id)
    {
        window = std::make_unique<TfrmKovraRemoteProgram>(home.db(), id);
        window->link().setReadTimeout(2000);
        window->show();
    }
    QPushButton *button(const char *name) const { return window->findChild<QPushButton *>(name); }
    TMXDBGrid *grid() const { return window->grid(); }
    int rowOf(const QString &option) const { return window->operation().findRow(DisplayNumber(option)) - 1; }
    QVariant cell(int row, int role) const
    {
        return grid()->model()->data(grid()->model()->index(row, 0), role);
    }
    QColor colour(int row) const { return cell(row, Qt::ForegroundRole).value<QColor>(); }

    ScriptedDialogs dialogs;
    SimulatedAccount account;
    InstallationFolder &home;
    ModuleSimulator &sim;
    bool listening;
    int id;
    std::unique_ptr<TfrmKovraRemoteProgram> window;
};

} // namespace

class TestProgrammingWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void colouringFollowsTheModule();
    void resetClosesASecondLater();
    void closeRules_data();
    void closeRules();
    void autoLogoutClosesWithoutQuestion();
    void editReadOnlyAndCodeUpload();
    void keyChangeFromEdit();
    void newerModule_data();
    void newerModule();
    void templateAndPrintButtons();
    void firstOpeningShowsWholeValues();
    void namesAndDescriptionsReadable();
};

// Right after opening nothing is known: rows with a value are purple and bold.
// After Get All agreeing rows are green on cream, empty text options included.
void TestProgrammingWindow::colouringFollowsTheModule()
{
    Bench b;
    QVERIFY(b.listening);
    QCOMPARE(b.window->windowTitle(), QString("Kovra Console | Kovra Programming"));
    QCOMPARE(b.window->findChild<QLineEdit *>("edtKovraIP")->text(), QString("127.0.0.1"));
    const int port = b.rowOf("013");
    const int email = b.rowOf("01A");
    QCOMPARE(b.colour(port), kPurple);
    QVERIFY(b.cell(port, Qt::FontRole).value<QFont>().bold());
    QCOMPARE(b.colour(email), kPurple);   // empty, but not read yet
    QCOMPARE(b.grid()->model()->headerData(2, Qt::Horizontal).toString(), QString("Current Value"));

    b.window->findChild<QAction *>("itmGetAll")->trigger();   // the pop-up runs the button's command
    QVERIFY(b.dialogs.texts().contains("Get All Options Finished Successfully."));
    QVERIFY(b.button("btnGetAll")->isEnabled());   // on again after the command
    QCOMPARE(b.colour(email), kGreen);
    QCOMPARE(b.cell(email, Qt::BackgroundRole).value<QColor>(), QColor(249, 249, 239));
    QVERIFY(!b.cell(email, Qt::FontRole).value<QFont>().bold());
    QCOMPARE(b.colour(port), kPurple);   // the module listens on 3064, the database says otherwise
    QCOMPARE(b.colour(b.rowOf("014")), kGreen);
}

// Yes to the reset question refuses that close, resets the module and lets
// the close timer finish the close: the window is still open right after the
// reset and gone a moment later, with no second question.
void TestProgrammingWindow::resetClosesASecondLater()
{
    Bench b;
    QVERIFY(b.listening);
    b.home.db().SetOptionValue(b.id, "009", "3070");   // takes effect after a reset
    b.grid()->setCurrentRow(b.rowOf("009"));
    b.dialogs.answerYes();   // "Kovra Options Upload"
    b.button("btnSetOption")->click();
    QVERIFY(b.window->operation().resetRequired());
    b.dialogs.answerYes();   // "Kovra Reset Required"
    b.button("btnDone")->click();
    QCOMPARE(b.sim.resets(), 1);
    QVERIFY(b.window->isVisible());
    QVERIFY(!b.button("btnDone")->isEnabled());
    QVERIFY(b.dialogs.texts().contains("Kovra Reset will be completed in 90 seconds."));
    QTRY_VERIFY_WITH_TIMEOUT(!b.window->isVisible(), 5000);
    QCOMPARE(b.window->result(), int(TfrmKovraRemoteProgram::Ok));
    QCOMPARE(b.dialogs.texts().count("You have changed options, which require the Kovra to be reset for them to take "
                                     "effect. If you do not, you may not be able to communicate with this Kovra. Do "
                                     "you wish to reset the Kovra now?"),
             1);
    QCOMPARE(b.dialogs.pendingAnswers(), 0);
}

void TestProgrammingWindow::closeRules_data()
{
    QTest::addColumn<QString>("how");      // "done", "escape"
    QTest::addColumn<QString>("option");   // written before closing
    QTest::addColumn<int>("result");
    QTest::newRow("done, receivers' option") << "done" << "007" << int(TfrmKovraRemoteProgram::Programmed);
    QTest::newRow("escape, receivers' option") << "escape" << "007" << int(TfrmKovraRemoteProgram::Programmed);
    QTest::newRow("done, other option") << "done" << "014" << int(TfrmKovraRemoteProgram::Ok);
}

// Done and Escape close alike: the reset question (answered No), the lead-out
// of the open session, the grid's columns kept, Programmed after a receivers' option.
void TestProgrammingWindow::closeRules()
{
    QFETCH(QString, how);
    QFETCH(QString, option);
    QFETCH(int, result);
    Bench b;
    QVERIFY(b.listening);
    b.grid()->setColumnWidth(b.grid()->columnOfField("KovraOptionValue"), 177);
    b.grid()->setCurrentRow(b.rowOf(option));
    b.dialogs.answerYes();
    b.button("btnSetOption")->click();
    QVERIFY(b.sim.sessionOpen());
    const bool resetAsked = b.window->operation().resetRequired();
    if (resetAsked)
        b.dialogs.answerNo();
    if (how == "done")
        b.button("btnDone")->click();
    else
        QTest::keyClick(b.window.get(), Qt::Key_Escape);
    QVERIFY(!b.window->isVisible());
    QCOMPARE(b.window->result(), result);
    QCOMPARE(b.sim.resets(), 0);
    QTRY_VERIFY(!b.sim.sessionOpen());   // lead-out sent
    QCOMPARE(b.dialogs.pendingAnswers(), 0);
    const IniFile ini(b.home.file("KOVRACONSOLE.INI"));
    QCOMPARE(ini.readString("TfrmKovraRemoteProgramdbgKovra", "KovraOptionValue"), QString("177"));
    TfrmKovraRemoteProgram again(b.home.db(), b.id);
    again.show();
    QCOMPARE(again.grid()->columnWidth(again.grid()->columnOfField("KovraOptionValue")), 177);
}

// The auto-logout clears the reset flag first: the window closes without a
// question and without the result that would open the receiver update.
void TestProgrammingWindow::autoLogoutClosesWithoutQuestion()
{
    Bench b;
    QVERIFY(b.listening);
    b.grid()->setCurrentRow(b.rowOf("007"));
    b.dialogs.answerYes();
    b.button("btnSetOption")->click();
    QVERIFY(b.window->operation().resetRequired());
    b.dialogs.clear();
    b.window->prepareAutoLogout();
    b.window->reject();
    QVERIFY(!b.window->isVisible());
    QCOMPARE(b.window->result(), int(TfrmKovraRemoteProgram::Closed));
    QVERIFY(b.dialogs.texts().isEmpty());
    QCOMPARE(b.sim.resets(), 0);
}

// Edit on a read-only option says so and opens nothing; Code Upload opens the
// upload window for the account, with the controls off while it is open, on
// the port the window reaches the module by (a port saved since is not in use yet).
void TestProgrammingWindow::editReadOnlyAndCodeUpload()
{
    Bench b;
    QVERIFY(b.listening);
    b.grid()->setCurrentRow(b.rowOf("326"));
    emit b.grid()->doubleClicked(b.grid()->currentIndex());   // a double click is Edit
    QCOMPARE(b.dialogs.texts(), QStringList{"This option is read-only."});
    QCOMPARE(b.dialogs.shown().first().caption, QString("Kovra Option Editor"));

    QString address;
    QString port;
    bool doneWasEnabled = true;
    b.home.db().SetOptionValue(b.id, "013", "40001");
    QTimer::singleShot(0, [&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("frmKovraUpload") && top->isVisible()) {
                address = top->findChild<QLineEdit *>("edtIPAddress")->text();
                port = top->findChild<QLineEdit *>("edtConsolePort")->text();
                doneWasEnabled = b.button("btnDone")->isEnabled();
                static_cast<QDialog *>(top)->reject();
            }
    });
    b.button("btnCodeUpload")->click();
    QCOMPARE(address, QString("127.0.0.1"));
    QCOMPARE(port, QString::number(b.sim.port()));
    QVERIFY(!doneWasEnabled);
    QVERIFY(b.button("btnDone")->isEnabled());
}

// Edit on a key half opens only the key window, handing it 32 zeros for an
// account without a key; a key set there marks the reset and the record change.
void TestProgrammingWindow::keyChangeFromEdit()
{
    const QString key = "00112233445566778899AABBCCDDEEFF";
    Bench b;
    QVERIFY(b.listening);
    b.grid()->setCurrentRow(b.rowOf("005"));
    QString existing;
    QString caption;
    QTimer::singleShot(0, [&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->windowTitle().contains("Encryption Key Remote Programming") && top->isVisible()) {
                caption = top->windowTitle();
                existing = top->findChild<QLineEdit *>("edtOldKey")->text();
                top->findChild<QLineEdit *>("edtKey")->setText(key);
                top->findChild<QPushButton *>("btnSetOption")->click();
            }
    });
    b.button("btnKovraEdit")->click();
    QCOMPARE(caption, QString("Kovra Console |  Kovra Option | Encryption Key Remote Programming"));
    QCOMPARE(existing, QString(32, '0'));
    QCOMPARE(b.sim.key(), key);
    QCOMPARE(b.home.optionValue(b.id, "004"), key.left(16));
    QCOMPARE(b.home.accountField(b.id, "KovraKey"), key);
    QVERIFY(b.window->operation().resetRequired());
    QVERIFY(b.window->operation().accountRecordChanged());
    QVERIFY(b.button("btnDone")->isEnabled());
    QCOMPARE(b.grid()->currentRow(), b.rowOf("005"));
    QCOMPARE(b.grid()->model()->data(b.grid()->model()->index(b.rowOf("005"), 3)).toString(), key.mid(16));
}

void TestProgrammingWindow::newerModule_data()
{
    QTest::addColumn<bool>("update");
    QTest::newRow("update the account") << true;
    QTest::newRow("leave it") << false;
}

// A module newer than the account: Yes keeps the window open on the account
// moved to the module's generation; No closes it.
void TestProgrammingWindow::newerModule()
{
    QFETCH(bool, update);
    Bench b("013");
    QVERIFY(b.listening);
    const int rowsBefore = b.grid()->rowCount();
    update ? b.dialogs.answerYes() : b.dialogs.answerNo();
    b.button("btnGetAll")->click();
    QCOMPARE(b.window->isVisible(), update);
    if (update) {
        QVERIFY(b.window->kovraId() != b.id);
        QCOMPARE(b.grid()->rowCount(), rowsBefore + 1);
        QCOMPARE(b.window->findChild<QLineEdit *>("edtKovraAccount")->text(), QString("0000000001"));
        QVERIFY(b.button("btnDone")->isEnabled());
    } else {
        QCOMPARE(b.window->result(), int(TfrmKovraRemoteProgram::Ok));
    }
    QTRY_VERIFY(!b.sim.sessionOpen());
}

// Save Template and Print run from their buttons and give the controls back.
void TestProgrammingWindow::templateAndPrintButtons()
{
    Bench b;
    QVERIFY(b.listening);
    const QString file = b.home.file("site.tpl");
    b.dialogs.queueFile(file);
    b.button("btnSaveAsTemplate")->click();
    QVERIFY(QFileInfo(file).size() > 0);
    const QString pdf = b.home.file("options.pdf");
    b.dialogs.queuePrintFile(pdf);
    b.button("btnPrint")->click();
    QCOMPARE(b.dialogs.printedReports().size(), 1);
    QCOMPARE(b.dialogs.printedReports().first().heading, QString("Kovra Option set for Account # 0000000001"));
    QVERIFY(QFileInfo(pdf).size() > 0);
    QVERIFY(b.button("btnDone")->isEnabled());
    QVERIFY(b.grid()->isEnabled());
}

// Without a saved layout the columns fit what they hold: key halves and the
// longest option names whole, and Current Value as wide as the values it will show.
void TestProgrammingWindow::firstOpeningShowsWholeValues()
{
    SimulatedAccount account;
    QVERIFY(account.listening);
    QVERIFY(StoreEncryptionKey(account.home.db().accountDatabase(), account.id, "0123456789ABCDEF0123456789ABCDEF"));
    TfrmKovraRemoteProgram w(account.home.db(), account.id);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TMXDBGrid *grid = w.grid();
    QFont bold = grid->font();   // nothing read yet: every row with a value is bold
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const int current = grid->columnOfField("KovraOptionTempValue");
    for (const char *field : {"KovraOptionName", "KovraOptionValue"}) {
        const int column = grid->columnOfField(field);
        for (int row = 0; row < grid->rowCount(); ++row) {
            const QString text = grid->model()->data(grid->model()->index(row, column)).toString();
            QVERIFY2(grid->columnWidth(column) > fm.horizontalAdvance(text),
                     qPrintable(QString("%1 in %2: %3 px").arg(text, field).arg(grid->columnWidth(column))));
            if (QLatin1String(field) == QLatin1String("KovraOptionValue"))
                QVERIFY2(grid->columnWidth(current) > fm.horizontalAdvance(text), qPrintable(text));
        }
    }
}

void TestProgrammingWindow::namesAndDescriptionsReadable()
{
    // At its first size every name is whole (bold, as rows out of step are),
    // and the descriptions as far as the screen is wide; each has it whole on hover.
    Bench b;
    QVERIFY(QTest::qWaitForWindowExposed(b.window.get()));
    TMXDBGrid *g = b.grid();
    const QAbstractItemModel *model = g->model();
    QHeaderView *header = g->horizontalHeader();
    QFont bold = g->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int longest = 0;
    QVERIFY(model->rowCount() > 50);
    for (int r = 0; r < model->rowCount(); ++r) {
        const QString name = model->index(r, 1).data().toString();
        QVERIFY2(metrics.horizontalAdvance(name) < header->sectionSize(1), qPrintable(name));
        const QString description = model->index(r, 4).data().toString();
        QCOMPARE(model->index(r, 4).data(Qt::ToolTipRole).toString(), description);
        longest = qMax(longest, metrics.horizontalAdvance(description));
    }
    const int room = b.window->screen()->availableGeometry().width() - 40;
    if (b.window->width() < room)
        QVERIFY2(header->sectionSize(4) > longest, qPrintable(QString("%1 <= %2").arg(header->sectionSize(4)).arg(longest)));
    else
        QCOMPARE(b.window->width(), room);
}

QTEST_MAIN(TestProgrammingWindow)
#include "tst_programmingwindow.moc"

// The accounts page's Add, Edit and template commands open the accounts
// windows; the programming prompt follows a changed account; the auto-logout
// closes them without a question.
#include "InstallationFolder.h"
#include "ScriptedDialogs.h"

#include "LoginState.h"
#include "Schema.h"
#include "TApplicationMode.h"
#include "TMXDBGrid.h"
#include "TfrmKovraAccount.h"
#include "TfrmKovraOptionEditor.h"
#include "TfrmKovraOptionTemplate.h"
#include "TfrmMain.h"
#include "TfrmSelectProgramming.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace kovra;

namespace {

void loginAsAdministrator()
{
    LoginState &s = Login();
    s.CurrentUserName = "admin01";
    s.CurrentUserType = ModeAdministrator;
    s.CurrentMode = ModeAdministrator;
    s.ServiceLogin = false;
}

// Acts on the next visible window of the class once it is up. Polls without
// blocking so that it can wait under a modal window; gives up after 3 s
// (failing the test only when the window was required).
template <class T>
QPointer<QTimer> whenShown(std::function<void(T *)> act, bool required = true)
{
    auto *timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act, required] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *w = qobject_cast<T *>(top);
            if (w && w->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(w);
                return;
            }
        }
        if (++*tries > 300) {
            timer->stop();
            timer->deleteLater();
            if (required)
                qFatal("window did not open");
        }
    });
    timer->start();
    return timer;
}

QString selectedAccount(TfrmMain &w)
{
    auto *grid = w.findChild<TMXDBGrid *>("dbgKovra");
    return grid->currentValue("KovraAccount").toString();
}

} // namespace

class TestAccountCommands : public QObject {
    Q_OBJECT
private slots:
    void addThenProgrammingPrompt();
    void editOpensSelectedAccount();
    void templateWindowAndAutoLogout();
};

void TestAccountCommands::addThenProgrammingPrompt()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("0000000001");
    loginAsAdministrator();
    TfrmMain w(home.db());
    bool prompted = false;
    whenShown<TfrmKovraAccount>([&](TfrmKovraAccount *editor) {
        QTest::keyClicks(editor->findChild<QLineEdit *>("edtAccountNumber"), "00000000AB");
        dialogs.answerNo();   // no template
        whenShown<TfrmSelectProgramming>([&](TfrmSelectProgramming *prompt) {
            prompted = true;
            prompt->reject();
        });
        editor->findChild<QPushButton *>("btnDone")->click();
    });
    w.findChild<QPushButton *>("btnKovraAdd")->click();
    QVERIFY(prompted);
    QCOMPARE(home.rowCount("tblKovra"), 2);
    QCOMPARE(selectedAccount(w), QString("00000000AB"));   // the new account is the current one
    QVERIFY(!dialogs.unansweredQuestion());
}

void TestAccountCommands::editOpensSelectedAccount()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.addAccount("0000000001");
    home.addAccount("0000000002");
    loginAsAdministrator();
    TfrmMain w(home.db());
    auto *grid = w.findChild<TMXDBGrid *>("dbgKovra");
    grid->setCurrentRow(1);
    const QString chosen = selectedAccount(w);
    QString shown;
    bool prompted = false;
    whenShown<TfrmKovraAccount>([&](TfrmKovraAccount *editor) {
        shown = editor->findChild<QLineEdit *>("edtAccountNumber")->text();
        editor->findChild<QPushButton *>("btnDone")->click();   // nothing changed: Unchanged
    });
    QPointer<QTimer> watch = whenShown<TfrmSelectProgramming>(
        [&](TfrmSelectProgramming *prompt) {
            prompted = true;
            prompt->reject();
        },
        false);
    w.findChild<QPushButton *>("btnKovraEdit")->click();
    QCOMPARE(shown, chosen);
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 10000);
    QVERIFY(!prompted);   // no prompt after Unchanged
    QCOMPARE(selectedAccount(w), chosen);
}

void TestAccountCommands::templateWindowAndAutoLogout()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    home.db().LoadTemplateCatalogue("010");   // the command resets it to 1.4x
    loginAsAdministrator();
    TfrmMain w(home.db());
    int rows = 0;
    bool closed = false;
    bool modified = false;
    whenShown<TfrmKovraOptionTemplate>([&](TfrmKovraOptionTemplate *window) {
        rows = window->findChild<QTableWidget *>("dbgKovraOptions")->rowCount();
        // The auto-logout comes while the option editor of a started edit is open.
        whenShown<TfrmKovraOptionEditor>([&, window](TfrmKovraOptionEditor *) {
            modified = window->editor().modified();
            closed = w.closeWindowsForAutoLogout();
        });
        window->findChild<QPushButton *>("btnKovraEdit")->click();
    });
    w.findChild<QPushButton *>("btnKovraOptions")->click();
    QCOMPARE(rows, 85);
    QVERIFY(modified);
    QVERIFY(closed);
    // No save question: only the auto-logout notice.
    QCOMPARE(dialogs.texts(), QStringList{"Auto-Logout."});
}

QTEST_MAIN(TestAccountCommands)
#include "tst_accountcommands.moc"

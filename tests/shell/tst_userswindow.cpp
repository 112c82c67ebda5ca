// The user editor window: type choices per logged-in user, the checks in
// order with their messages and focus, the rows it writes, and the stored
// type check made before a user is edited.
#include "InstallationFolder.h"
#include "LoginState.h"
#include "ScriptedDialogs.h"
#include "TdmdMain.h"
#include "TestUsers.h"
#include "TfrmUserManagement.h"
#include "UserEditor.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

using namespace kovra;

namespace {

// Holds one tblUser row as plain values. A default Row, with an empty login, type 0 and an invalid
// date, stands for "no such user".
struct Row {
    QString login, first, last, password, typeAuth;
    int type = 0;
    bool isNew = false;
    QDate expires;
};

// COLLATE BINARY makes the name match case-sensitive, so "TAKEN01" and "Taken01" are different
// rows. The checks that a differently cased taken name saves depend on this.
Row userRow(TdmdMain &db, const QString &name)
{
    Row r;
    QSqlQuery q = RunSql(db.userDatabase(),
                         "SELECT UserLoginName, UserFirstName, UserLastName, UserPassword, UserTypeAuth, UserType, "
                         "UserNew, UserExpireDate FROM tblUser WHERE UserLoginName = ? COLLATE BINARY",
                         {name});
    // When no row matches, r keeps its defaults, so the callers compare against empty fields
    // rather than failing here.
    if (q.next()) {
        r = {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
             q.value(4).toString(), q.value(5).toInt(), q.value(6).toBool(), ReadStoredDate(q.value(7))};
    }
    return r;
}

// Returns every log row in Event_ID order as "Event / Description", so last() is the most recent
// entry.
QStringList logEvents(TdmdMain &db)
{
    QStringList out;
    QSqlQuery q = RunSql(db.userDatabase(), "SELECT Event, EventDescription FROM tblLog ORDER BY Event_ID");
    while (q.next())
        out << q.value(0).toString() + " / " + q.value(1).toString();
    return out;
}

template <typename T> T *child(QWidget *w, const char *name) { return w->findChild<T *>(name); }
QLineEdit *edit(QWidget *w, const char *name) { return child<QLineEdit>(w, name); }

// The old text is cleared first, so the typed keys replace it instead of adding to it. The text
// arrives as key events, the way a person's typing would.
void setText(QWidget *w, const char *name, const QString &text)
{
    QLineEdit *e = edit(w, name);
    e->clear();
    QTest::keyClicks(e, text);
}

// Copies the item texts in order, so a whole list of choices can be compared at once.
QStringList comboItems(QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

} // namespace

// Each test builds a TfrmUserManagement in Add or Edit mode over a prepared user database. It
// fills fields by object name and presses Save, then reads tblUser and tblLog back directly. The
// logged-in user's type passed to the constructor decides which user types are offered.
class TestUsersWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void typeChoices_data();
    void typeChoices();
    void addModeDefaults();
    void tabLeavesTheDate();
    void checksInOrder_data();
    void checksInOrder();
    void addWritesUserWhoCanLogIn();
    void editFillsAndRewrites();
    void userDataValid_data();
    void userDataValid();
};

void TestUsersWindow::init()
{
    // Each test starts from a default login state and no remembered timed message. This keeps a
    // service login or a user name from one test out of the next.
    Login() = LoginState();
    ResetLastTimedMessage();
}

void TestUsersWindow::typeChoices_data()
{
    QTest::addColumn<int>("loggedInType");
    QTest::addColumn<bool>("serviceLogin");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<int>("editedType");     // type of the user opened in edit mode
    QTest::addColumn<QString>("editShows");  // selection in edit mode
    // The service login offers all three types. A Supervisor (1) offers types 2 and 3, and an
    // Administrator (2) offers type 3 only. Each item carries the numeric type as its data.
    QTest::newRow("service login") << 2 << true << QStringList{"Supervisor", "Administrator", "User"}
                                   << QList<int>{1, 2, 3} << 1 << "Supervisor";
    QTest::newRow("supervisor") << 1 << false << QStringList{"Administrator", "User"} << QList<int>{2, 3} << 3
                                << "User";
    QTest::newRow("administrator") << 2 << false << QStringList{"User"} << QList<int>{3} << 3 << "User";
}

void TestUsersWindow::typeChoices()
{
    QFETCH(int, loggedInType);
    QFETCH(bool, serviceLogin);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, types);
    QFETCH(int, editedType);
    QFETCH(QString, editShows);
    InstallationFolder home(false);
    Login().ServiceLogin = serviceLogin;
    // The user to edit is stored with type editedType. The editor has to select the matching text,
    // for example type 1 shows "Supervisor".
    const int id = AddTestUser(home.db(), "Dave0001", "Secret#123", editedType, QDate(2030, 6, 1));

    TfrmUserManagement add(home.db(), TfrmUserManagement::Add, loggedInType);
    QComboBox *c = child<QComboBox>(&add, "cbxUserType");
    QCOMPARE(comboItems(c), names);
    for (int i = 0; i < types.size(); ++i)
        QCOMPARE(c->itemData(i).toInt(), types.at(i));
    // Add mode starts on the first offered choice.
    QCOMPARE(c->currentIndex(), 0);

    TfrmUserManagement editor(home.db(), TfrmUserManagement::Edit, loggedInType, id);
    QCOMPARE(child<QComboBox>(&editor, "cbxUserType")->currentText(), editShows);
}

void TestUsersWindow::addModeDefaults()
{
    InstallationFolder home(false);
    TfrmUserManagement w(home.db(), TfrmUserManagement::Add, 1);
    QCOMPARE(w.windowTitle(), QString("Kovra Console | User Management"));
    QCOMPARE(child<QGroupBox>(&w, "grpUserInformation")->title(), QString(" User Information "));
    QCOMPARE(edit(&w, "edtUserLogin")->text(), QString("NewLogin"));
    QVERIFY(edit(&w, "edtUserLogin")->isEnabled());
    // All five text fields are capped at 30 characters.
    for (const char *name : {"edtUserLogin", "edtUserFirstName", "edtUserLastName", "edtPassword", "edtVerifyPassword"})
        QCOMPARE(edit(&w, name)->maxLength(), 30);
    QCOMPARE(edit(&w, "edtPassword")->echoMode(), QLineEdit::Password);
    QCOMPARE(edit(&w, "edtVerifyPassword")->echoMode(), QLineEdit::Password);
    QDateEdit *date = child<QDateEdit>(&w, "edtExpirationDate");
    QCOMPARE(date->date(), QDate::currentDate());
    // 2001-05-05 lies before the minimum, so QDateEdit clamps it to 2002-12-01.
    date->setDate(QDate(2001, 5, 5));
    QCOMPARE(date->date(), QDate(2002, 12, 1));   // earliest choosable date
    QPushButton *save = child<QPushButton>(&w, "btnDone");
    QCOMPARE(save->text(), QString("&Save"));
    QVERIFY(save->isDefault());
    QCOMPARE(child<QPushButton>(&w, "btnCancel")->text(), QString("&Cancel"));
}

void TestUsersWindow::tabLeavesTheDate()
{
    // Tab from the date goes to the password, Shift+Tab back to the type: a
    // password typed after Tab must not land in the date's sections.
    InstallationFolder home(false);
    // Supervisor type 1 is passed, so the combo box holds Administrator and User.
    TfrmUserManagement w(home.db(), TfrmUserManagement::Add, 1);
    w.show();
    QApplication::setActiveWindow(&w);
    // Keyboard focus only moves once the window is active, so the test waits for that first.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QDateEdit *date = child<QDateEdit>(&w, "edtExpirationDate");
    const QDate before = date->date();
    date->setFocus();
    // Focus changes arrive through the event loop, so QTRY_COMPARE retries until the date has
    // focus.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(date));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(edit(&w, "edtPassword")));
    QTest::keyClicks(QApplication::focusWidget(), "12345678");
    QCOMPARE(edit(&w, "edtPassword")->text(), QString("12345678"));
    QCOMPARE(date->date(), before);

    date->setFocus();
    // Backtab with Shift is how Qt delivers Shift+Tab.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(child<QComboBox>(&w, "cbxUserType")));
}

void TestUsersWindow::checksInOrder_data()
{
    QTest::addColumn<bool>("editMode");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("verify");
    QTest::addColumn<QString>("message");   // empty: saved
    QTest::addColumn<QString>("focus");

    // Each row breaks its own rule and every later one, so only the order decides the message.
    QTest::newRow("login empty") << false << "" << "" << "" << "" << "x" << "Please provide a Login Name."
                                 << "edtUserLogin";
    QTest::newRow("login of 4") << false << "Abcd" << "" << "" << "" << "x"
                                << "Login Name should be at least 5 characters long." << "edtUserLogin";
    QTest::newRow("login taken") << false << "Taken01" << "" << "" << "" << "x"
                                 << "This Login Name already exists. Please provide another one."
                                 << "edtUserLogin";
    QTest::newRow("first name empty") << false << "Fresh01" << "" << "" << "" << "x"
                                      << "Please provide a User First Name." << "edtUserFirstName";
    QTest::newRow("last name empty") << false << "Fresh01" << "Ann" << "" << "" << "x"
                                     << "Please provide a User Last Name." << "edtUserLastName";
    QTest::newRow("password empty") << false << "Fresh01" << "Ann" << "Lee" << "" << "x"
                                    << "Please provide a Password." << "edtPassword";
    QTest::newRow("password of 7") << false << "Fresh01" << "Ann" << "Lee" << "Secret#" << "x"
                                   << "Password should be at least 8 characters long." << "edtPassword";
    QTest::newRow("verification differs") << false << "Fresh01" << "Ann" << "Lee" << "Secret#1" << "Secret#2"
                                          << "Please re-enter the correct Password." << "edtVerifyPassword";
    QTest::newRow("login of 5 saves") << false << "Abcde" << "Ann" << "Lee" << "Secret#1" << "Secret#1" << ""
                                      << "";
    QTest::newRow("taken name in other case saves")
        << false << "TAKEN01" << "Ann" << "Lee" << "Secret#1" << "Secret#1" << "" << "";
    // Edit mode: the login name is not checked again.
    QTest::newRow("edit: first name empty") << true << "" << "" << "" << "" << "x"
                                            << "Please provide a User First Name." << "edtUserFirstName";
    QTest::newRow("edit: password of 7") << true << "" << "Ann" << "Lee" << "Secret#" << "x"
                                         << "Password should be at least 8 characters long." << "edtPassword";
    QTest::newRow("edit: verification differs") << true << "" << "Ann" << "Lee" << "Secret#1" << "Secret#9"
                                                << "Please re-enter the correct Password." << "edtVerifyPassword";
    QTest::newRow("edit saves") << true << "" << "Ann" << "Lee" << "Secret#1" << "Secret#1" << "" << "";
}

void TestUsersWindow::checksInOrder()
{
    QFETCH(bool, editMode);
    QFETCH(QString, login);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, password);
    QFETCH(QString, verify);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    Login().CurrentUserName = "Boss0001";
    // Taken01 is added before counting, so usersBefore includes it and the taken-name row has a
    // name to collide with.
    const int takenId = AddTestUser(home.db(), "Taken01", "Secret#123", 3, QDate(2030, 6, 1));
    const int usersBefore = home.rowCount("tblUser");
    const Row takenBefore = userRow(home.db(), "Taken01");

    TfrmUserManagement w(home.db(), editMode ? TfrmUserManagement::Edit : TfrmUserManagement::Add, 1,
                         editMode ? takenId : 0);
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    if (!editMode)
        setText(&w, "edtUserLogin", login);
    setText(&w, "edtUserFirstName", first);
    setText(&w, "edtUserLastName", last);
    setText(&w, "edtPassword", password);
    setText(&w, "edtVerifyPassword", verify);
    child<QPushButton>(&w, "btnDone")->click();

    if (!message.isEmpty()) {
        // A refused save shows exactly one modal Error message. The dialog stays open with focus
        // on the field the row names, and nothing is written.
        QCOMPARE(dialogs.texts(), QStringList{message});
        QCOMPARE(dialogs.shown().first().caption, QString("Error"));
        QCOMPARE(dialogs.shown().first().lifetimeMs, 0);   // modal
        QVERIFY(w.isVisible());
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QCOMPARE(home.rowCount("tblUser"), usersBefore);
        QCOMPARE(userRow(home.db(), "Taken01").password, takenBefore.password);
        QCOMPARE(userRow(home.db(), "Taken01").first, takenBefore.first);
        // Both filters are case-sensitive substring matches, so this looks for rows such as "New
        // User Added / New User - X added".
        QVERIFY(logEvents(home.db()).filter("User").filter("added").isEmpty());
        QVERIFY(logEvents(home.db()).filter("edited").isEmpty());
    } else {
        QVERIFY2(dialogs.shown().isEmpty(), qPrintable(dialogs.texts().join(" | ")));
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Accepted));
        // A successful save closes the dialog as accepted and adds a row only in Add mode; an edit
        // rewrites the existing row.
        QCOMPARE(home.rowCount("tblUser"), usersBefore + (editMode ? 0 : 1));
    }
}

void TestUsersWindow::addWritesUserWhoCanLogIn()
{
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    Login().CurrentUserName = "Boss0001";
    TfrmUserManagement w(home.db(), TfrmUserManagement::Add, 1);
    w.show();
    setText(&w, "edtUserLogin", "Carol01");
    setText(&w, "edtUserFirstName", "Carol");
    setText(&w, "edtUserLastName", "Novak");
    // "Administrator" is stored as type 2, the value its combo item carries.
    child<QComboBox>(&w, "cbxUserType")->setCurrentText("Administrator");
    child<QDateEdit>(&w, "edtExpirationDate")->setDate(QDate(2027, 3, 4));
    setText(&w, "edtPassword", "Carol#2027");
    setText(&w, "edtVerifyPassword", "Carol#2027");
    child<QPushButton>(&w, "btnDone")->click();
    QCOMPARE(w.result(), int(QDialog::Accepted));

    const Row r = userRow(home.db(), "Carol01");
    QCOMPARE(r.login, QString("Carol01"));
    QCOMPARE(r.first, QString("Carol"));
    QCOMPARE(r.last, QString("Novak"));
    QCOMPARE(r.type, 2);
    QVERIFY(r.isNew);
    QCOMPARE(r.expires, QDate(2027, 3, 4));
    QCOMPARE(r.password, StoredPassword("Carol01", "Carol#2027"));
    // A 10-character password gives a 32-character stored form. The 17-character password in the
    // edit test gives 64.
    QCOMPARE(r.password.size(), 32);
    // The type check has to match both the login and type 2, and LookupUser has to accept the
    // stored form, so the new user can log in.
    QVERIFY(CheckTypeAuth("Carol01", r.typeAuth, 2));
    QCOMPARE(home.db().LookupUser("Carol01", r.password), 2);
    const QStringList log = logEvents(home.db());
    QCOMPARE(log.last(), QString("New User Added / New User - Carol01 added"));
}

void TestUsersWindow::editFillsAndRewrites()
{
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    Login().CurrentUserName = "Boss0001";
    // 17 characters: the stored form takes two cipher blocks.
    const int id = AddTestUser(home.db(), "Dave0001", "Long#password1234", 3, QDate(2026, 6, 1));
    const Row before = userRow(home.db(), "Dave0001");
    QCOMPARE(before.password.size(), 64);

    TfrmUserManagement w(home.db(), TfrmUserManagement::Edit, 1, id);
    w.show();
    QCOMPARE(edit(&w, "edtUserLogin")->text(), QString("Dave0001"));
    // In Edit mode the login name is shown but cannot be changed, so the row keeps its key.
    QVERIFY(!edit(&w, "edtUserLogin")->isEnabled());
    QCOMPARE(edit(&w, "edtUserFirstName")->text(), QString("Dave"));
    QCOMPARE(edit(&w, "edtUserLastName")->text(), QString("Miller"));
    // Both password fields are filled with the current password, so a save that leaves them alone
    // still passes the verification check.
    QCOMPARE(edit(&w, "edtPassword")->text(), QString("Long#password1234"));
    QCOMPARE(edit(&w, "edtVerifyPassword")->text(), QString("Long#password1234"));
    QCOMPARE(child<QDateEdit>(&w, "edtExpirationDate")->date(), QDate(2026, 6, 1));
    QCOMPARE(child<QComboBox>(&w, "cbxUserType")->currentText(), QString("User"));

    setText(&w, "edtUserLastName", "Miller-Ross");
    child<QComboBox>(&w, "cbxUserType")->setCurrentText("Administrator");
    setText(&w, "edtPassword", "Fresh#2026");
    setText(&w, "edtVerifyPassword", "Fresh#2026");
    child<QPushButton>(&w, "btnDone")->click();
    QCOMPARE(w.result(), int(QDialog::Accepted));

    const Row r = userRow(home.db(), "Dave0001");
    QCOMPARE(r.last, QString("Miller-Ross"));
    QCOMPARE(r.type, 2);
    QCOMPARE(r.password, StoredPassword("Dave0001", "Fresh#2026"));
    QVERIFY(CheckTypeAuth("Dave0001", r.typeAuth, 2));
    QCOMPARE(home.db().LookupUser("Dave0001", r.password), 2);
    // Still one row: an edit rewrites the user instead of adding one.
    QCOMPARE(home.rowCount("tblUser"), 1);
    QCOMPARE(logEvents(home.db()).last(), QString("Edit User's data / User Dave0001 data edited"));
}

void TestUsersWindow::userDataValid_data()
{
    // Each row runs its SQL straight on the user database before UserDataValid is asked, and only
    // the untouched row passes.
    QTest::addColumn<QString>("tamper");
    QTest::addColumn<bool>("valid");
    QTest::newRow("intact") << "" << true;
    // Changing UserType without recomputing UserTypeAuth breaks the stored type check.
    QTest::newRow("type changed from 3 to 1 by hand") << "UPDATE tblUser SET UserType = 1" << false;
    QTest::newRow("type check of another user")
        << "UPDATE tblUser SET UserTypeAuth = (SELECT UserTypeAuth FROM tblUser WHERE UserLoginName = 'Other01') "
           "WHERE UserLoginName = 'Dave0001'"
        << false;
    QTest::newRow("type check not a number") << "UPDATE tblUser SET UserTypeAuth = 'ABC'" << false;
    QTest::newRow("row deleted") << "DELETE FROM tblUser" << false;
}

void TestUsersWindow::userDataValid()
{
    QFETCH(QString, tamper);
    QFETCH(bool, valid);
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    const int id = AddTestUser(home.db(), "Dave0001", "Secret#123", 3, QDate(2030, 6, 1));
    AddTestUser(home.db(), "Other01", "Secret#123", 3, QDate(2030, 6, 1));
    if (!tamper.isEmpty())
        RunSql(home.db().userDatabase(), tamper);

    // UserDataValid reports the verdict and, on failure, shows the message itself.
    QCOMPARE(UserDataValid(home.db(), id), valid);
    if (valid) {
        QVERIFY(dialogs.shown().isEmpty());
    } else {
        QCOMPARE(dialogs.texts(), QStringList{"Invalid User Data."});
        // The failure message is timed at 5000 ms rather than modal.
        QCOMPARE(dialogs.shown().first().lifetimeMs, 5000);
    }
}

// The moc include is needed because the Q_OBJECT test class is declared in this .cpp file.
QTEST_MAIN(TestUsersWindow)
#include "tst_userswindow.moc"

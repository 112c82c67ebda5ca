// Console users: password keys and stored forms, the login lookup with its
// case rules and type check, password changes and expiry.
#include "InstallationFolder.h"
#include "LoginState.h"
#include "ScriptedDialogs.h"
#include "TdmdMain.h"
#include "UserStore.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

using namespace kovra;

namespace {

// Tests the password and type derivations of the user store and the user methods of TdmdMain on a
// fresh InstallationFolder database. The stored forms build on each other. MakePasswordKey derives
// a key from the login name, StoredPassword and MakeTypeAuth give upper-case hex bound to that
// name, and HexConvert, HexToBytes and DecryptPassword take them back. LookupUser returns the
// user's type for a matching name and stored text and 0 otherwise, and the tests use it as their
// verdict after adds, edits and direct SQL changes. LoginGuard snapshots the global Login() state,
// so the expiry tests can set the current user and leave it as found.
struct LoginGuard {
    // Copied when the guard is made, before the test changes the current user or the service flag.
    LoginState saved = Login();
    // Restored on destruction, even when a failing check returns early, so later tests start from
    // the same login state.
    ~LoginGuard() { Login() = saved; }
};

// Expiry counts from today, so a negative expiresInDays gives a password that has already expired.
UserRecord user(const QString &login, const QString &password, int type, int expiresInDays = 90)
{
    UserRecord u;
    u.UserLoginName = login;
    u.UserFirstName = "First";
    u.UserLastName = "Last";
    u.password = password;
    u.UserType = type;
    u.UserExpireDate = QDate::currentDate().addDays(expiresInDays);
    return u;
}

// Anchored and using *, it accepts only upper-case hex digits, including the empty string;
// lower-case digits fail.
const QRegularExpression kUpperHex("^[0-9A-F]*$");

} // namespace

class TestUserStore : public QObject {
    Q_OBJECT
private slots:
    void passwordKey();
    void hexConvert_data();
    void hexConvert();
    void storedForms_data();
    void storedForms();
    void typeCheck();
    void lookupRules();
    void namesDifferingInCaseCoexist();
    void editRecomputesPasswordAndType();
    void newPasswordTouchesOnlyThatUser();
    void passwordExpiry_data();
    void passwordExpiry();
    void missingUserIsReported();
};

void TestUserStore::passwordKey()
{
    QCOMPARE(MakePasswordKey(""), QString());
    // A short name is repeated; a long one is cut after 16 characters.
    QCOMPARE(MakePasswordKey("a"), MakePasswordKey(QString(16, 'a')));
    QCOMPARE(MakePasswordKey("ab"), MakePasswordKey("abababababababab"));
    QCOMPARE(MakePasswordKey("ABCDEFGHIJKLMNOPQRST"), MakePasswordKey("ABCDEFGHIJKLMNOP"));
    QVERIFY(MakePasswordKey("ABCDEFGHIJKLMNOP") != MakePasswordKey("ABCDEFGHIJKLMNOQ"));
    // The derivation is case-sensitive: names that differ only in case give different keys.
    QVERIFY(MakePasswordKey("Smith01") != MakePasswordKey("smith01"));
    const QString key = MakePasswordKey("Smith01");
    // For this name the key is 32 characters long.
    QCOMPARE(key.size(), 32);
    QVERIFY(kUpperHex.match(key).hasMatch());
    // Stored passwords depend on this exact derivation: it must never change.
    QCOMPARE(MakePasswordKey("0123456789ABCDEF"), QString("1CF53C93FE5C85F7640D9B1B7ACC244A"));
}

void TestUserStore::hexConvert_data()
{
    // Direction 0 turns text into hex, and 1 turns hex back into text.
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("to hex") << 0 << "AB" << "4142";
    // The single character 0xE9 gives the two digits E9, so each character becomes one byte rather
    // than a multi-byte encoding.
    QTest::newRow("to hex, high byte") << 0 << QString(QChar(0xE9)) << "E9";
    QTest::newRow("empty") << 0 << "" << "";
    QTest::newRow("from hex") << 1 << "4142" << "AB";
    // Lower-case digits are accepted on input, while the to-hex output is upper-case.
    QTest::newRow("from lower-case hex") << 1 << "4a4b" << "JK";
    // An odd number of digits gives an empty result, not a partial one; "ABC" is refused for its
    // length alone.
    QTest::newRow("odd length") << 1 << "414" << "";
    QTest::newRow("three characters") << 1 << "ABC" << "";
}

void TestUserStore::hexConvert()
{
    QFETCH(int, direction);
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(HexConvert(direction, in), out);
}

void TestUserStore::storedForms_data()
{
    QTest::addColumn<QString>("password");
    // The expected length of the stored text is 32 digits for passwords of up to 16 characters and
    // 64 from 17 characters on.
    QTest::addColumn<int>("digits");
    QTest::newRow("8 characters") << "Passw0rd" << 32;
    QTest::newRow("16 characters") << "0123456789abcdef" << 32;
    QTest::newRow("17 characters") << "0123456789abcdefg" << 64;
    QTest::newRow("30 characters") << QString(30, 'z') << 64;
    // A quote and blanks must round-trip like any other character.
    QTest::newRow("apostrophe and blanks") << "it's a pass" << 32;
}

void TestUserStore::storedForms()
{
    QFETCH(QString, password);
    QFETCH(int, digits);
    const QString stored = StoredPassword("Smith01", password);
    QCOMPARE(stored.size(), digits);
    QVERIFY(kUpperHex.match(stored).hasMatch());
    // Decoding to text and encoding again returns the same string, so the stored form is
    // upper-case hex with one byte per character.
    QCOMPARE(HexConvert(0, HexConvert(1, stored)), stored);
    // The bytes behind the stored text decrypt back to the password under the same login name.
    QCOMPARE(DecryptPassword("Smith01", HexToBytes(stored)), password);
    // EncryptPassword yields bytes directly, and DecryptPassword inverts it.
    QCOMPARE(DecryptPassword("Smith01", EncryptPassword("Smith01", password)), password);
    // Never the clear text, and bound to the name.
    QVERIFY(!stored.contains(HexConvert(0, password)));
    // Another name gives another stored text for the same password.
    QVERIFY(StoredPassword("Smith02", password) != stored);
}

void TestUserStore::typeCheck()
{
    // A type is bound to a name in 32 digits; each check below changes one input and must fail.
    const QString auth = MakeTypeAuth("Smith01", 3);
    QCOMPARE(auth.size(), 32);
    QVERIFY(CheckTypeAuth("Smith01", auth, 3));
    QVERIFY(!CheckTypeAuth("Smith01", auth, 1));
    QVERIFY(!CheckTypeAuth("Smith02", auth, 3));
    QVERIFY(!CheckTypeAuth("Smith01", "", 3));
    QVERIFY(!CheckTypeAuth("Smith01", "ZZ", 3));
    QVERIFY(!CheckTypeAuth("Smith01", StoredPassword("Smith01", "three"), 3));   // not a number
}

void TestUserStore::lookupRules()
{
    InstallationFolder home(false);
    TdmdMain &db = home.db();
    // The count only has to be at least one, so adding a user may emit the signal more than once.
    QSignalSpy changed(&db, &TdmdMain::usersChanged);
    const int id = db.AddUser(user("Smith01", "Secret#01", 3));
    QVERIFY(changed.count() >= 1);
    const QString stored = StoredPassword("Smith01", "Secret#01");
    // A match returns the user's type, here 3.
    QCOMPARE(db.LookupUser("Smith01", stored), 3);
    QVERIFY(db.VerifyPassword("Smith01", stored));
    QVERIFY(db.VerifyPassword("SMITH01", stored));             // the engine ignores case of the name
    QVERIFY(!db.VerifyPassword("Smith01", stored.toLower()));  // but not of the stored text

    // LookupUser compares the name in its exact case, unlike VerifyPassword above; a result of 0
    // means no user matched.
    QCOMPARE(db.LookupUser("smith01", stored), 0);                                // name typed in another case
    // Even a stored text derived from the lower-case name does not match, because no user has that
    // name.
    QCOMPARE(db.LookupUser("smith01", StoredPassword("smith01", "Secret#01")), 0);
    QCOMPARE(db.LookupUser("Smith01", stored.toLower()), 0);
    // A password differing only in case gives another stored text and no match.
    QCOMPARE(db.LookupUser("Smith01", StoredPassword("Smith01", "secret#01")), 0);
    QCOMPARE(db.LookupUser("Nobody", stored), 0);

    // A type changed by hand no longer passes.
    RunSql(db.userDatabase(), "UPDATE tblUser SET UserType = 1 WHERE User_ID = ?", {id});
    QCOMPARE(db.LookupUser("Smith01", stored), 0);
    // Restoring the type with an unreadable UserTypeAuth is refused too: the type and its check
    // value must both fit.
    RunSql(db.userDatabase(), "UPDATE tblUser SET UserType = 3, UserTypeAuth = 'garbage' WHERE User_ID = ?", {id});
    QCOMPARE(db.LookupUser("Smith01", stored), 0);

    QSqlQuery q = RunSql(db.userDatabase(), "SELECT UserNew, UserFirstName, UserExpireDate FROM tblUser");
    QVERIFY(q.next());
    // AddUser sets UserNew to 1 for a new user.
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toString(), QString("First"));
    // The date is read back through ReadStoredDate and must be the 90 days given by user().
    QCOMPARE(ReadStoredDate(q.value(2)), QDate::currentDate().addDays(90));
}

void TestUserStore::namesDifferingInCaseCoexist()
{
    InstallationFolder home(false);
    TdmdMain &db = home.db();
    db.AddUser(user("Smith01", "Secret#01", 3));
    // UserLoginExists is case-sensitive, which is what allows the second name below to be added.
    QVERIFY(UserLoginExists(db.userDatabase(), "Smith01"));
    QVERIFY(!UserLoginExists(db.userDatabase(), "SMITH01"));
    db.AddUser(user("SMITH01", "Other#002", 2));
    QCOMPARE(db.LookupUser("Smith01", StoredPassword("Smith01", "Secret#01")), 3);
    // Each case variant keeps its own password and type.
    QCOMPARE(db.LookupUser("SMITH01", StoredPassword("SMITH01", "Other#002")), 2);
    // One variant's password does not open the other.
    QCOMPARE(db.LookupUser("SMITH01", StoredPassword("SMITH01", "Secret#01")), 0);
}

void TestUserStore::editRecomputesPasswordAndType()
{
    InstallationFolder home(false);
    TdmdMain &db = home.db();
    const int id = db.AddUser(user("Jones02", "Secret#01", 3));
    UserRecord edited = user("Jones02", "Changed#02", 2, 10);
    edited.UserLastName = "Newname";
    // UpdateUser recomputes the stored password and the type check from the edited record.
    db.UpdateUser(id, edited);
    QCOMPARE(db.LookupUser("Jones02", StoredPassword("Jones02", "Changed#02")), 2);
    // The old password no longer matches after the edit.
    QCOMPARE(db.LookupUser("Jones02", StoredPassword("Jones02", "Secret#01")), 0);
    QSqlQuery q = RunSql(db.userDatabase(), "SELECT UserLastName, UserExpireDate FROM tblUser WHERE User_ID = ?", {id});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("Newname"));
    // The other fields are written too: the last name and an expiry 10 days ahead.
    QCOMPARE(ReadStoredDate(q.value(1)), QDate::currentDate().addDays(10));
    db.DeleteUser(id);
    QCOMPARE(home.rowCount("tblUser"), 0);
}

void TestUserStore::newPasswordTouchesOnlyThatUser()
{
    InstallationFolder home(false);
    TdmdMain &db = home.db();
    // Validity sets how many days a new password lasts, 30 here.
    db.settings().validity = 30;
    // Both variants start already expired by five days.
    db.AddUser(user("Smith01", "Secret#01", 3, -5));
    db.AddUser(user("SMITH01", "Other#002", 3, -5));
    // The returned 1 goes with only one row being changed; the checks below confirm the other
    // variant kept its password and expiry.
    QCOMPARE(db.SetNewPassword("Smith01", StoredPassword("Smith01", "Fresh#003")), 1);
    QCOMPARE(db.LookupUser("Smith01", StoredPassword("Smith01", "Fresh#003")), 3);
    QCOMPARE(db.LookupUser("SMITH01", StoredPassword("SMITH01", "Other#002")), 3);   // untouched
    // Ordered by User_ID, Smith01 comes first because it was added first.
    QSqlQuery q = RunSql(db.userDatabase(), "SELECT UserLoginName, UserExpireDate FROM tblUser ORDER BY User_ID");
    QVERIFY(q.next());
    // The new password's expiry moves to today plus the 30 days of validity.
    QCOMPARE(ReadStoredDate(q.value(1)), QDate::currentDate().addDays(30));
    QVERIFY(q.next());
    // The other variant keeps its date five days in the past.
    QCOMPARE(ReadStoredDate(q.value(1)), QDate::currentDate().addDays(-5));
}

void TestUserStore::passwordExpiry_data()
{
    QTest::addColumn<int>("expiresInDays");
    QTest::addColumn<bool>("noPasswordExpire");
    QTest::addColumn<bool>("service");
    QTest::addColumn<int>("result");
    // This is the boundary: a password expiring tomorrow is valid, while one expiring today is
    // already expired.
    QTest::newRow("expires tomorrow") << 1 << false << false << int(PasswordExpiry::Valid);
    QTest::newRow("expires today") << 0 << false << false << int(PasswordExpiry::Expired);
    QTest::newRow("expired") << -30 << false << false << int(PasswordExpiry::Expired);
    // noPasswordExpire overrides even a date 30 days past.
    QTest::newRow("never expires") << -30 << true << false << int(PasswordExpiry::Valid);
    // A service login skips the expiry check.
    QTest::newRow("service login") << -30 << false << true << int(PasswordExpiry::Valid);
}

void TestUserStore::passwordExpiry()
{
    QFETCH(int, expiresInDays);
    QFETCH(bool, noPasswordExpire);
    QFETCH(bool, service);
    QFETCH(int, result);
    LoginGuard guard;
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    home.db().AddUser(user("Smith01", "Secret#01", 3, expiresInDays));
    home.db().settings().noPasswordExpire = noPasswordExpire;
    // CheckPasswordExpiry reads the current user from the global Login() state, which the guard
    // restores afterwards.
    Login().CurrentUserName = "Smith01";
    Login().ServiceLogin = service;
    QCOMPARE(int(home.db().CheckPasswordExpiry()), result);
    // No dialog is shown in any of these rows.
    QVERIFY(dialogs.shown().isEmpty());
}

void TestUserStore::missingUserIsReported()
{
    LoginGuard guard;
    ScriptedDialogs dialogs;
    InstallationFolder home(false);
    home.db().AddUser(user("Smith01", "Secret#01", 3));
    Login().CurrentUserName = "Ghost01";
    Login().ServiceLogin = false;
    // A current user with no row gives UserNotFound and one dialog.
    QCOMPARE(home.db().CheckPasswordExpiry(), PasswordExpiry::UserNotFound);
    QCOMPARE(dialogs.texts(),
             QStringList{"Cannot locate User Name Ghost01. Please try to Compact and Repair or Restore the Database."});
    // The notice stays up for 5000 ms.
    QCOMPARE(dialogs.shown().first().lifetimeMs, 5000);
}

// Runs every slot under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestUserStore)
#include "tst_userstore.moc"

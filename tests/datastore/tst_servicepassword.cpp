// The service login's password: chosen per installation folder, kept only as a
// salted hash in a file its owner alone may read; nothing of it compiled in.
#include "Installation.h"
#include "KovraHome.h"
#include "ServicePassword.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace kovra;

namespace {

// The password each test folder gets; at 14 characters it lies inside the lengths lengthRules
// accepts, and the case and length rows below are made by changing it.
const QString kPassword = QStringLiteral("Site-Service#1");
// The development password the README used to print; no build may admit it.
const QString kOldDevelopmentPassword = QStringLiteral("KovraDev#2026");

// Returns an empty array when the file cannot be opened, so a missing file reads as empty instead
// of failing here.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY in a void helper returns only from the helper; the calling test goes on and its own
// check then fails.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Points the installation folder at a test folder for IsServiceLogin and clears it when the scope
// ends. Because the destructor runs even when a failed QCOMPARE returns early, no later test
// inherits the folder.
struct HomeGuard {
    explicit HomeGuard(const QString &folder) { SetKovraHome(folder); }
    ~HomeGuard() { SetKovraHome(QString()); }
};

} // namespace

// Most tests make their own temporary folders. Only m_site is shared: initTestCase gives it a
// password once, the login rows check against it, and the "cut" row of damagedFileAdmitsNobody
// starts from its file.
class TestServicePassword : public QObject {
    Q_OBJECT
    QTemporaryDir m_site;   // one folder for the table of logins: the hash is slow on purpose
private slots:
    // An empty string back from SetServicePassword means it succeeded, here and in every later
    // call; any other text is the reason for refusing.
    void initTestCase() { QCOMPARE(SetServicePassword(m_site.path(), kPassword), QString()); }
    void loginNeedsTheFolderPassword_data();
    void loginNeedsTheFolderPassword();
    void storedAsOwnerOnlySaltedHash();
    void folderWithoutPasswordAdmitsNobody();
    void resetReplacesTheOldPassword();
    void damagedFileAdmitsNobody_data();
    void damagedFileAdmitsNobody();
    void lengthRules_data();
    void lengthRules();
    void createInstallationSetsIt();
};

void TestServicePassword::loginNeedsTheFolderPassword_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("admitted");
    // Only this row admits. Each other row changes one thing: the name's case, the password's
    // case, one character more or less, nothing, another name, or the old password. Together they
    // show the match is exact and case-sensitive.
    QTest::newRow("the chosen one") << ServiceLoginName() << kPassword << true;
    QTest::newRow("name in other case") << ServiceLoginName().toUpper() << kPassword << false;
    QTest::newRow("password in other case") << ServiceLoginName() << kPassword.toLower() << false;
    QTest::newRow("one character more") << ServiceLoginName() << kPassword + "x" << false;
    QTest::newRow("one character less") << ServiceLoginName() << kPassword.left(kPassword.size() - 1) << false;
    QTest::newRow("empty") << ServiceLoginName() << QString() << false;
    QTest::newRow("another name") << QStringLiteral("someone") << kPassword << false;
    QTest::newRow("the old development password") << ServiceLoginName() << kOldDevelopmentPassword << false;
}

void TestServicePassword::loginNeedsTheFolderPassword()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, admitted);
    // Set per row so IsServiceLogin reads m_site's file, the one initTestCase wrote.
    HomeGuard home(m_site.path());
    QCOMPARE(IsServiceLogin(name, password), admitted);
}

void TestServicePassword::storedAsOwnerOnlySaltedHash()
{
    QTemporaryDir a, b;
    QCOMPARE(SetServicePassword(a.path(), kPassword), QString());
    QCOMPARE(SetServicePassword(b.path(), kPassword), QString());
    const QString file = ServicePasswordFile(a.path());
    QCOMPARE(QFileInfo(file).fileName(), QString("service.pwd"));
    // The mask keeps only permission bits. ReadUser and WriteUser appear because the test's own
    // user owns the file, so group and others must have nothing.
    QCOMPARE(QFileInfo(file).permissions() & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    const QByteArray first = readAll(file);
    const QByteArray second = readAll(ServicePasswordFile(b.path()));
    // Beyond the scheme prefix, the next three checks make sure the password is not in the file in
    // plain text, in base64 or in hex.
    QVERIFY(first.startsWith("pbkdf2-sha256$"));
    QVERIFY(!first.contains(kPassword.toUtf8()));
    QVERIFY(!first.contains(kPassword.toUtf8().toBase64()));
    QVERIFY(!first.contains(kPassword.toUtf8().toHex()));
    // Salted: the same password gives a different file in each folder, and
    // each folder still admits it.
    QVERIFY(first != second);
    QVERIFY(CheckServicePassword(a.path(), kPassword));
    QVERIFY(CheckServicePassword(b.path(), kPassword));
}

void TestServicePassword::folderWithoutPasswordAdmitsNobody()
{
    QTemporaryDir dir;
    QVERIFY(!HasServicePassword(dir.path()));
    HomeGuard home(dir.path());
    for (const QString &p : {kPassword, kOldDevelopmentPassword, QString()})
        QVERIFY2(!IsServiceLogin(ServiceLoginName(), p), qPrintable(p));
}

void TestServicePassword::resetReplacesTheOldPassword()
{
    QTemporaryDir dir;
    QCOMPARE(SetServicePassword(dir.path(), kPassword), QString());
    QCOMPARE(SetServicePassword(dir.path(), QStringLiteral("Another-one-22")), QString());
    QVERIFY(!CheckServicePassword(dir.path(), kPassword));
    QVERIFY(CheckServicePassword(dir.path(), QStringLiteral("Another-one-22")));
    // An unfit new password leaves the old one in force.
    QVERIFY(!SetServicePassword(dir.path(), QStringLiteral("short")).isEmpty());
    QVERIFY(CheckServicePassword(dir.path(), QStringLiteral("Another-one-22")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"service.pwd"});   // no temporary left
}

void TestServicePassword::damagedFileAdmitsNobody_data()
{
    QTest::addColumn<QByteArray>("edit");   // what replaces the good file; "cut" truncates the hash
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("unknown scheme") << QByteArray("md5$1$c2FsdA==$aGFzaA==\n");
    QTest::newRow("no iterations") << QByteArray("pbkdf2-sha256$$c2FsdA==$aGFzaA==\n");
    QTest::newRow("negative iterations") << QByteArray("pbkdf2-sha256$-5$c2FsdA==$aGFzaA==\n");
    QTest::newRow("short hash") << QByteArray("cut");
    // The explicit length is needed because the constructor without it stops at the first zero
    // byte.
    QTest::newRow("binary junk") << QByteArray("\x00\xff$\x01$$$$", 9);
}

void TestServicePassword::damagedFileAdmitsNobody()
{
    QFETCH(QByteArray, edit);
    QTemporaryDir dir;
    const QString file = ServicePasswordFile(dir.path());
    if (edit == "cut") {
        // Trimmed first so the cut of 8 characters falls on the end of the last field, not on the
        // newline; a fresh newline is then put back.
        QByteArray good = readAll(ServicePasswordFile(m_site.path())).trimmed();
        edit = good.left(good.size() - 8) + '\n';
    }
    writeFile(file, edit);
    // Each damaged file sits in a fresh folder, and even the right password must be refused.
    QVERIFY(!CheckServicePassword(dir.path(), kPassword));
}

void TestServicePassword::lengthRules_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("fit");
    // 7 and 31 are refused while 8 and 30 are accepted, so each limit is tested on both sides: fit
    // lengths run from 8 to 30.
    QTest::newRow("7") << QString(7, 'a') << false;
    QTest::newRow("8") << QString(8, 'a') << true;
    QTest::newRow("30") << QString(30, 'a') << true;
    QTest::newRow("31") << QString(31, 'a') << false;
}

void TestServicePassword::lengthRules()
{
    QFETCH(QString, password);
    QFETCH(bool, fit);
    QCOMPARE(ServicePasswordProblem(password).isEmpty(), fit);
    QTemporaryDir dir;
    // The same rule gates SetServicePassword, and a refused password writes no file, as
    // HasServicePassword then shows.
    QCOMPARE(SetServicePassword(dir.path(), password).isEmpty(), fit);
    QCOMPARE(HasServicePassword(dir.path()), fit);
}

void TestServicePassword::createInstallationSetsIt()
{
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/home";
    // An unfit password is refused before anything is made.
    QVERIFY(!CreateInstallation(folder, QString(), QStringLiteral("short")).isEmpty());
    // The refusal comes before anything is made: the folder does not exist afterwards.
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(CreateInstallation(folder, QString(), kPassword), QString());
    QVERIFY(CheckServicePassword(folder, kPassword));
    // Without one the folder has none (the console asks at its first start).
    const QString bare = tmp.path() + "/bare";
    // With only the folder given, the installation is made but holds no password file.
    QCOMPARE(CreateInstallation(bare), QString());
    QVERIFY(!HasServicePassword(bare));
}

QTEST_GUILESS_MAIN(TestServicePassword)
#include "tst_servicepassword.moc"

// Several consoles on one PostgreSQL database: what one console claims another
// cannot open, a save never overwrites what another console saved after it
// read, and concurrent kovra-cli runs lose nothing. Two consoles are two
// installation folders whose INI files name the same database; in this
// process each is a TdmdMain, outside it each is a kovra-cli process.
#include "AccountEditor.h"
#include "CliRunner.h"
#include "IniFile.h"
#include "InstallationFolder.h"
#include "LoginState.h"
#include "OptionEditor.h"
#include "ReceiverEditor.h"
#include "ReceiverKovraTable.h"
#include "RemoteProgramming.h"
#include "ScriptedDialogs.h"
#include "Schema.h"
#include "ServicePassword.h"
#include "TdmdCommunication.h"
#include "TdmdMain.h"
#include "TfrmKovraAccount.h"
#include "TfrmKovraRemoteProgram.h"
#include "TfrmReceiver.h"
#include "UserEditor.h"
#include "UserStore.h"
#include "MainWindowOps.h"
#include "OptionCatalogue.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using namespace kovra;

namespace {

// The account number that init adds through console A; every test works on it.
const QString kNumber = QStringLiteral("0000000042");

// "by USER on HOST since HH:MM." as a claim refusal ends.
QString heldBy(const QString &user)
{
    // The middle part of a claim refusal. Both consoles run on this machine, so the host in the
    // text is this machine's name.
    return QStringLiteral(" is in use by %1 on %2 since ").arg(user, QSysInfo::machineHostName());
}

QRegularExpression claimRefusal(const QString &subject, const QString &user)
{
    // The whole text is escaped and anchored, followed by two digits, a colon, two digits and a
    // full stop, for example "Account 0000000042 is in use by alice on HOST since 09:15."
    return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(subject + heldBy(user))
                              + QStringLiteral("\\d\\d:\\d\\d\\.$"));
}

QRegularExpression changedRefusal(const QString &subject, const QString &user)
{
    // The text that refuses a stale save: it names who saved and when, to the second, then says
    // that nothing was saved.
    return QRegularExpression(
        QStringLiteral("^") + QRegularExpression::escape(subject + QStringLiteral(" was changed by ") + user
                                                         + QStringLiteral(" on ") + QSysInfo::machineHostName())
        + QStringLiteral(" at \\d\\d:\\d\\d:\\d\\d after you opened it; nothing was saved\\. "
                         "Open it again to see the changes\\.$"));
}

// Tests call this before each console acts; the name set here is the one that the following claims
// and saves record, and so the one refusals show.
void actAs(const QString &user) { Login().CurrentUserName = user; }

} // namespace

class TestSharedServer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void concurrentAddsLoseNothing();
    void heldAccountIsRefusedUntilItsHolderDies();
    void secondAccountSaveIsRefused();
    void secondOptionSaveIsRefused();
    void secondReceiverSaveIsRefused();
    void secondUserSaveIsRefused();
    void windowsRefuseToOpenOnAClaimedAccount();
    void claimedReceiverIsRefusedElsewhere();
    void readersNeverClaim();

private:
    // Console B: a second installation folder on console A's database.
    void openSecondConsole();
    // Each runner is rooted at one installation folder, so kovra-cli reads that folder's INI and
    // so that console's database URL.
    CliRunner cliA() const { return CliRunner(m_a->path()); }
    CliRunner cliB() const { return CliRunner(m_b->path()); }

    // Created before the folders in init and released after them in cleanup.
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<InstallationFolder> m_a;
    std::unique_ptr<InstallationFolder> m_b;
    // The row id of kNumber, returned by addAccount on console A.
    int m_account = 0;
};

void TestSharedServer::init()
{
    // Every test fails here unless the run is on a server, since two folders can only share a
    // server database.
    QVERIFY2(TestsOnServer(), "runs with KOVRA_TEST_ENGINE=server");
    m_dialogs = std::make_unique<ScriptedDialogs>();
    // alice is the acting user when the account is added.
    actAs(QStringLiteral("alice"));
    m_a = std::make_unique<InstallationFolder>();
    QVERIFY(!m_a->databaseUrl().isEmpty());
    m_account = m_a->addAccount(kNumber);
    // Console B comes last, because it needs A's database URL and A's account.
    openSecondConsole();
}

void TestSharedServer::cleanup()
{
    // Released in the opposite order of creation, and the user name is cleared so that no later
    // test inherits it.
    m_b.reset();
    m_a.reset();
    m_dialogs.reset();
    actAs(QString());
}

void TestSharedServer::openSecondConsole()
{
    m_b = std::make_unique<InstallationFolder>();
    IniFile ini(m_b->file(ConfigFileName()));
    // B's INI gets A's database URL, and reopen makes B read it. Finding A's account id through B
    // shows that both folders are on one database.
    QVERIFY(ini.writeString(ConfigSection(), QStringLiteral("DATABASEURL"), m_a->databaseUrl()));
    QVERIFY(ini.save());
    m_b->reopen();
    QVERIFY(m_b->db().onServer());
    QCOMPARE(m_b->db().FindAccountId(kNumber), QString::number(m_account));
}

// Two kovra-cli loops at once, each adding its own accounts one run at a time.
void TestSharedServer::concurrentAddsLoseNothing()
{
    // 2 x 100 rather than 2 x 500: one run of the sanitizer build takes
    // seconds on a loaded machine, and the two loops share its cores.
    const int perLoop = 100;
    // Each loop adds perLoop accounts, one kovra-cli run each. The number is PREFIX followed by
    // the index padded to nine digits, so PREFIX 1 and i 7 give "1000000007". Each failure is
    // counted and echoed with that run's stderr, and the count becomes the exit status.
    const QString script = QStringLiteral(
        "fails=0; i=1; while [ $i -le %1 ]; do "
        "n=$(printf '%s%09d' \"$PREFIX\" $i); "
        "\"$CLI\" --login \"$LOGIN\" account add --number $n --generation 014 >/dev/null 2>err.$PREFIX "
        "|| { fails=$((fails+1)); echo \"FAIL $n: $(cat err.$PREFIX)\"; }; "
        "i=$((i+1)); done; exit $fails")
                               .arg(perLoop);
    // Loop 0 runs in A's folder and loop 1 in B's, so the runs come from both consoles.
    QProcess loops[2];
    const InstallationFolder *homes[2] = {m_a.get(), m_b.get()};
    for (int k = 0; k < 2; ++k) {
        // The CliRunner environment carries the service password. CLI, LOGIN and PREFIX are added
        // for the script, and the working directory is the folder, so the err.PREFIX files land
        // there.
        QProcessEnvironment env = CliRunner(homes[k]->path()).environment(TestServicePassword());
        env.insert(QStringLiteral("CLI"), CliRunner::program());
        env.insert(QStringLiteral("LOGIN"), ServiceLoginName());
        env.insert(QStringLiteral("PREFIX"), QString::number(k + 1));
        loops[k].setProcessEnvironment(env);
        loops[k].setWorkingDirectory(homes[k]->path());
        // Both loops are started before either is waited on, so their runs overlap.
        loops[k].start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        QVERIFY(loops[k].waitForStarted());
    }
    for (QProcess &p : loops) {
        // About 23 minutes for each loop; the second wait begins only after the first loop has
        // finished.
        QVERIFY(p.waitForFinished(1400000));
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                 qPrintable(QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())));
    }
    // The account from init plus every account the two loops added.
    QCOMPARE(m_a->rowCount(QStringLiteral("tblKovra")), 1 + 2 * perLoop);
    // Read through B's connection; on a shared database it sees the same rows as A.
    QSqlQuery numbers = RunSql(m_b->db().accountDatabase(), QStringLiteral("SELECT KovraAccount FROM tblKovra"));
    QSet<QString> seen;
    while (numbers.next())
        seen << numbers.value(0).toString();
    // Every expected number is built with the same nine-digit padding as the script's printf, for
    // example k 2 and i 45 give "2000000045".
    for (int k = 1; k <= 2; ++k)
        for (int i = 1; i <= perLoop; ++i)
            QVERIFY2(seen.contains(QStringLiteral("%1%2").arg(k).arg(i, 9, 10, QLatin1Char('0'))),
                     qPrintable(QStringLiteral("account %1/%2 missing").arg(k).arg(i)));
    // Every account came whole: as many option rows as the first one.
    QSqlQuery rows = RunSql(m_a->db().accountDatabase(),
                            QStringLiteral("SELECT count(*) FROM tblKovra k WHERE (SELECT count(*) FROM "
                                           "tblKovraOptions o WHERE o.Kovra_ID = k.Kovra_ID) <> ?"),
                            {m_a->optionRowCount(m_account)});
    QVERIFY(rows.next());
    QCOMPARE(rows.value(0).toInt(), 0);
}

// A kovra-cli module upload waits for a module that answers nothing; while it
// waits it holds the account. Killed, it holds nothing.
void TestSharedServer::heldAccountIsRefusedUntilItsHolderDies()
{
    QTcpServer silent;   // accepts the upload's connection and never answers
    // Port 0 lets the system choose a free port; the account is then pointed at this loopback
    // listener.
    QVERIFY(silent.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    QList<QTcpSocket *> accepted;
    // The accepted sockets are kept open so that the upload stays waiting; they are deleted at the
    // end.
    connect(&silent, &QTcpServer::newConnection, this, [&] { accepted << silent.nextPendingConnection(); });
    RunSql(m_a->db().accountDatabase(), QStringLiteral("UPDATE tblKovra SET KovraIP = '127.0.0.1' WHERE Kovra_ID = ?"),
           {m_account});
    // Option "013" of the account gets the listener's port.
    m_a->db().SetOptionValue(m_account, QStringLiteral("013"), QString::number(silent.serverPort()));
    // A second account, for the run below that names several accounts.
    const int other = m_a->addAccount(QStringLiteral("0000000043"));
    QVERIFY(other > 0);

    QUdpSocket probe;
    // Binding to port 0 yields a port number the system reports as free; it is released again and
    // passed to the upload as its --tftp-port.
    QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
    const QString tftpPort = QString::number(probe.localPort());
    probe.close();
    const QString firmware = m_a->file(QStringLiteral("new.hex"));
    QFile f(firmware);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // 4096 bytes of 'F' as the file to upload.
    f.write(QByteArray(4096, 'F'));
    f.close();

    QProcess holder;
    holder.setProcessEnvironment(cliA().environment(TestServicePassword()));
    holder.start(CliRunner::program(), {QStringLiteral("--login"), ServiceLoginName(), QStringLiteral("module"),
                                        QStringLiteral("upload"), kNumber, firmware, QStringLiteral("--tftp-port"),
                                        tftpPort});
    QVERIFY(holder.waitForStarted());
    QByteArray holderOut;
    QElapsedTimer waited;
    waited.start();
    // Polls the holder's output for up to 60 seconds until the waiting line appears or the holder
    // exits. processEvents lets the QTcpServer emit newConnection, which needs the event loop.
    while (!holderOut.contains("Waiting for the file request from Kovra") && waited.elapsed() < 60000
           && holder.state() == QProcess::Running) {
        holder.waitForReadyRead(200);
        holderOut += holder.readAllStandardOutput();
        QCoreApplication::processEvents();
    }
    QVERIFY2(holderOut.contains("Waiting for the file request from Kovra"),
             qPrintable(QString::fromUtf8(holderOut + holder.readAllStandardError())));

    // One account: refused before anything is sent.
    const CliRun one = cliB().service({QStringLiteral("module"), QStringLiteral("get-all"), kNumber});
    QCOMPARE(one.rc, 1);
    // The holder logged in with the service login, so the refusal names that user. The pattern
    // drops claimRefusal's leading "^" and puts "Error: " in front; MultilineOption lets "$" match
    // at the end of a line inside the longer stderr.
    QVERIFY2(QRegularExpression(QStringLiteral("Error: ") + claimRefusal(QStringLiteral("Account ") + kNumber,
                                                                          ServiceLoginName())
                                                              .pattern()
                                                              .mid(1),
                                QRegularExpression::MultilineOption)
                 .match(one.err)
                 .hasMatch(),
             qPrintable(one.err));
    // Several: the held one counts as failed, the run goes on to the next.
    const CliRun several = cliB().service(
        {QStringLiteral("module"), QStringLiteral("get-all"), kNumber, QStringLiteral("0000000043")});
    // With several accounts the run exits 3 rather than 1. Each account gets a line of its own:
    // the number, two spaces, then the refusal.
    QCOMPARE(several.rc, 3);
    QVERIFY2(several.out.contains(kNumber + QStringLiteral("  Account ") + kNumber + heldBy(ServiceLoginName())),
             qPrintable(several.out));
    QVERIFY2(several.out.contains(QStringLiteral("2 accounts: 0 done, 2 failed")), qPrintable(several.out));
    // Reading commands do not wait for the holder.
    const CliRun show = cliB().service({QStringLiteral("account"), QStringLiteral("show"), kNumber});
    QVERIFY2(show.rc == 0, qPrintable(show.err));
    // Editing is refused too, and nothing changed.
    const CliRun edit = cliB().service({QStringLiteral("account"), QStringLiteral("set-option"), kNumber,
                                        QStringLiteral("026"), QStringLiteral("x@example.test")});
    QCOMPARE(edit.rc, 1);
    // The option edit is refused with the same holder named, so option 026 is not written.
    QVERIFY2(edit.err.contains(heldBy(ServiceLoginName())), qPrintable(edit.err));

    QString refusal;
    // Console B's claim inside this process is refused as well while the holder lives.
    QVERIFY(!m_b->db().Claim(ClaimKind::Account, m_account, &refusal));
    holder.kill();   // SIGKILL: no clean-up in the holder
    QVERIFY(holder.waitForFinished(5000));
    QElapsedTimer freed;
    freed.start();
    bool claimed = false;
    // The claim is retried every 20 ms for up to one second. The killed holder released nothing
    // itself, so the claim must lapse within that second.
    while (!(claimed = m_b->db().Claim(ClaimKind::Account, m_account, &refusal)) && freed.elapsed() < 1000)
        QTest::qWait(20);
    QVERIFY2(claimed, qPrintable(QStringLiteral("still held after %1 ms: %2").arg(freed.elapsed()).arg(refusal)));
    // Released so that the claim does not outlive this test.
    m_b->db().ReleaseClaim(ClaimKind::Account, m_account);
    qDeleteAll(accepted);
}

// Both consoles read the account; A saves first, B's save is refused and A's stays.
void TestSharedServer::secondAccountSaveIsRefused()
{
    // Both editors load before either one saves, so both start from the same version of the
    // account.
    AccountEditor first(m_a->db(), AccountEditor::Edit, m_account);
    AccountEditor second(m_b->db(), AccountEditor::Edit, m_account);
    AccountInput inA, inB;
    QVERIFY(first.load(inA));
    QVERIFY(second.load(inB));
    inA.key = QStringLiteral("11111111111111111111111111111111");
    inB.key = QStringLiteral("22222222222222222222222222222222");

    actAs(QStringLiteral("alice"));
    QCOMPARE(first.save(inA).result, AccountEditorResult::Changed);
    actAs(QStringLiteral("bob"));
    m_dialogs->clear();
    // KeepOpen means that B's save was refused and the editor stays open. The refusal names alice,
    // who saved in between.
    QCOMPARE(second.save(inB).result, AccountEditorResult::KeepOpen);
    QVERIFY2(changedRefusal(QStringLiteral("Account ") + kNumber, QStringLiteral("alice"))
                 .match(m_dialogs->lastText())
                 .hasMatch(),
             qPrintable(m_dialogs->lastText()));
    // A's key stays. Option 004 holds the first 16 characters of that key.
    QCOMPARE(m_a->accountField(m_account, QStringLiteral("KovraKey")), inA.key);
    QCOMPARE(m_a->optionValue(m_account, QStringLiteral("004")), inA.key.left(16));

    // Its own later saves are no one else's change: A saves again unhindered.
    actAs(QStringLiteral("alice"));
    // A's editor saves a second time after its own first save; that earlier save does not count as
    // someone else's change.
    inA.installerCode = QStringLiteral("1234");
    QCOMPARE(first.save(inA).result, AccountEditorResult::Changed);
    QCOMPARE(m_a->optionValue(m_account, QStringLiteral("006")), QStringLiteral("1234"));
    // B opened again sees A's values and saves them.
    AccountEditor again(m_b->db(), AccountEditor::Edit, m_account);
    // A fresh editor on B loads A's current values, so its save is not refused.
    QVERIFY(again.load(inB));
    inB.remotePort = 3070;
    actAs(QStringLiteral("bob"));
    QVERIFY(again.save(inB).result != AccountEditorResult::KeepOpen);
    // The remote port lands in option 00A, while the key is still the one A saved, because B
    // loaded it before saving.
    QCOMPARE(m_a->optionValue(m_account, QStringLiteral("00A")), QStringLiteral("3070"));
    QCOMPARE(m_a->accountField(m_account, QStringLiteral("KovraKey")), inA.key);
}

// The option editor compares with the account as it opened: a value another
// console saved in between stops the save, and the value stored stays.
void TestSharedServer::secondOptionSaveIsRefused()
{
    // Builds an editor on option 00A of the account, read through the given console's connection.
    // If no row is found, the input stays default. Validation comes from the catalogue, and the
    // version text is the account's version as it reads now.
    auto editorOn = [this](TdmdMain &dm) {
        QSqlQuery q = RunSql(dm.accountDatabase(),
                             QStringLiteral("SELECT KovraOption_ID, KovraOptionValue FROM tblKovraOptions "
                                            "WHERE Kovra_ID = ? AND OptionNumber = '00A'"),
                             {m_account});
        OptionEditorInput in;
        if (q.next()) {
            in.optionNumber = QStringLiteral("00A");
            in.optionRowId = q.value(0).toInt();
            in.currentValue = q.value(1).toString();
            in.validationCode = FindCatalogueEntry(in.optionNumber)->OptionTypeValidation.toInt();
            in.accountId = m_account;
            in.versionText = dm.GetAccountVersion(m_account);
        }
        return std::make_unique<OptionEditor>(dm, in);
    };
    auto first = editorOn(m_a->db());
    auto second = editorOn(m_b->db());
    // Both editors open before either saves, so both hold the same starting version.
    QVERIFY(first->open());
    QVERIFY(second->open());

    actAs(QStringLiteral("alice"));
    QCOMPARE(first->save(QStringLiteral("3071")), OptionSaveResult::Written);
    actAs(QStringLiteral("bob"));
    m_dialogs->clear();
    QCOMPARE(second->save(QStringLiteral("3072")), OptionSaveResult::KeepOpen);
    QVERIFY2(changedRefusal(QStringLiteral("Account ") + kNumber, QStringLiteral("alice"))
                 .match(m_dialogs->lastText())
                 .hasMatch(),
             qPrintable(m_dialogs->lastText()));
    // The value alice wrote stays; bob's 3072 is not stored.
    QCOMPARE(m_a->optionValue(m_account, QStringLiteral("00A")), QStringLiteral("3071"));

    // kovra-cli set-option reads and saves in one run: it lands.
    const CliRun r = cliB().service({QStringLiteral("account"), QStringLiteral("set-option"), kNumber,
                                     FindCatalogueEntry(QStringLiteral("00A"))->OptionName, QStringLiteral("3073")});
    // The CLI names the option by its catalogue name; it reads and saves within one run, so
    // nothing stands between its read and its save.
    QVERIFY2(r.rc == 0, qPrintable(r.err));
    QCOMPARE(m_a->optionValue(m_account, QStringLiteral("00A")), QStringLiteral("3073"));
    // The first editor's own save was before that: now it is refused as well.
    actAs(QStringLiteral("alice"));
    // The CLI's change came after the first editor's own save, so that editor is now refused and
    // the message names the service login.
    QCOMPARE(first->save(QStringLiteral("3074")), OptionSaveResult::KeepOpen);
    QVERIFY2(m_dialogs->lastText().contains(QStringLiteral(" was changed by ") + ServiceLoginName()),
             qPrintable(m_dialogs->lastText()));
    QCOMPARE(m_a->optionValue(m_account, QStringLiteral("00A")), QStringLiteral("3073"));
}

void TestSharedServer::secondReceiverSaveIsRefused()
{
    ReceiverEditor add(m_a->db(), ReceiverEditor::Add);
    ReceiverInput in;
    QVERIFY(add.load(in));
    const long long address[4] = {127, 0, 0, 5};
    std::copy(address, address + 4, in.address);
    const ReceiverSaveOutcome added = add.save(in);
    QVERIFY(added.saved);

    ReceiverEditor first(m_a->db(), ReceiverEditor::Edit, added.receiverId);
    ReceiverEditor second(m_b->db(), ReceiverEditor::Edit, added.receiverId);
    ReceiverInput inA, inB;
    QVERIFY(first.load(inA));
    QVERIFY(second.load(inB));
    inA.name = QStringLiteral("North");
    inB.name = QStringLiteral("South");
    actAs(QStringLiteral("alice"));
    QVERIFY(first.save(inA).saved);
    actAs(QStringLiteral("bob"));
    m_dialogs->clear();
    QVERIFY(!second.save(inB).saved);
    // The subject of a receiver refusal is "Receiver " followed by its dotted address.
    QVERIFY2(changedRefusal(QStringLiteral("Receiver 127.0.0.5"), QStringLiteral("alice"))
                 .match(m_dialogs->lastText())
                 .hasMatch(),
             qPrintable(m_dialogs->lastText()));
    QSqlQuery q = RunSql(m_b->db().accountDatabase(),
                         QStringLiteral("SELECT ReceiverName FROM tblReceiver WHERE Receiver_ID = ?"),
                         {added.receiverId});
    QVERIFY(q.next());
    // The stored name is the one alice saved.
    QCOMPARE(q.value(0).toString(), QStringLiteral("North"));
}

void TestSharedServer::secondUserSaveIsRefused()
{
    UserRecord user;
    user.UserLoginName = QStringLiteral("operator1");
    user.UserFirstName = QStringLiteral("Olga");
    user.UserLastName = QStringLiteral("Smith");
    user.password = QStringLiteral("operator-pass-1");
    user.UserType = ModeUser;
    user.UserExpireDate = QDate::currentDate().addDays(30);
    const int userId = m_a->db().AddUser(user);
    // Set before the editors are built and cleared after the refused save.
    Login().ServiceLogin = true;   // every type may be given
    UserEditor first(m_a->db(), UserEditor::Edit, ModeSupervisor, userId);
    UserEditor second(m_b->db(), UserEditor::Edit, ModeSupervisor, userId);
    UserInput inA, inB;
    QVERIFY(first.load(inA));
    QVERIFY(second.load(inB));
    // A changes only the last name and B only the first name. Even so, B's save is refused as a
    // whole.
    inA.lastName = QStringLiteral("Jones");
    inB.firstName = QStringLiteral("Olivia");
    actAs(QStringLiteral("alice"));
    QVERIFY(first.save(inA).saved);
    actAs(QStringLiteral("bob"));
    m_dialogs->clear();
    QVERIFY(!second.save(inB).saved);
    Login().ServiceLogin = false;
    QVERIFY2(changedRefusal(QStringLiteral("User operator1"), QStringLiteral("alice"))
                 .match(m_dialogs->lastText())
                 .hasMatch(),
             qPrintable(m_dialogs->lastText()));
    QSqlQuery q = RunSql(m_a->db().userDatabase(),
                         QStringLiteral("SELECT UserFirstName, UserLastName FROM tblUser WHERE User_ID = ?"), {userId});
    QVERIFY(q.next());
    // The first name is still the original, and the last name is the one A saved.
    QCOMPARE(q.value(0).toString(), QStringLiteral("Olga"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("Jones"));
}

// Console A programs the account; console B's windows on it do not open and
// say who holds it. When A is done, B opens them.
void TestSharedServer::windowsRefuseToOpenOnAClaimedAccount()
{
    const QRegularExpression expected = claimRefusal(QStringLiteral("Account ") + kNumber, QStringLiteral("alice"));
    {
        // Inside the block, A's RemoteProgramming holds the claim; an empty string from claim()
        // means that it was granted.
        actAs(QStringLiteral("alice"));
        TdmdCommunication link;
        RemoteProgramming programming(m_a->db(), link, m_account);
        QCOMPARE(programming.claim(), QString());
        QVERIFY(programming.open());

        actAs(QStringLiteral("bob"));
        m_dialogs->clear();
        TfrmKovraAccount editor(m_b->db(), TfrmKovraAccount::Edit, m_account);
        QVERIFY(editor.openingRefused());   // before exec(), which would otherwise wait for a person
        // A refused window returns Cancelled at once and shows exactly one message, captioned
        // "Error".
        QCOMPARE(editor.exec(), int(TfrmKovraAccount::Cancelled));
        QCOMPARE(m_dialogs->shown().size(), 1);
        QCOMPARE(m_dialogs->shown().first().caption, QStringLiteral("Error"));
        QVERIFY2(expected.match(m_dialogs->lastText()).hasMatch(), qPrintable(m_dialogs->lastText()));

        m_dialogs->clear();
        TfrmKovraRemoteProgram program(m_b->db(), m_account);
        QVERIFY(program.openingRefused());
        // The remote-program window returns Closed when its opening is refused.
        QCOMPARE(program.exec(), int(TfrmKovraRemoteProgram::Closed));
        QVERIFY2(expected.match(m_dialogs->lastText()).hasMatch(), qPrintable(m_dialogs->lastText()));

        // The operations refuse alike, the same text kovra-cli prints.
        TdmdCommunication linkB;
        RemoteProgramming programmingB(m_b->db(), linkB, m_account);
        // claim() returns the refusal text itself, which is the same text that the windows show.
        QVERIFY(expected.match(programmingB.claim()).hasMatch());
        AccountEditor editorB(m_b->db(), AccountEditor::Edit, m_account);
        QVERIFY(expected.match(editorB.claim()).hasMatch());
        // Deleting it is refused and deletes nothing.
        m_dialogs->clear();
        // Deleting the account is refused, and the account can still be found afterwards.
        QVERIFY(!DeleteAccountEntry(m_b->db(), m_account));
        QVERIFY(expected.match(m_dialogs->lastText()).hasMatch());
        QVERIFY(!m_b->db().FindAccountId(kNumber).isEmpty());
        // The same console may open the editor on what it programs.
        AccountEditor editorA(m_a->db(), AccountEditor::Edit, m_account);
        // A's own editor is granted a claim while A programs the same account.
        QCOMPARE(editorA.claim(), QString());
    }
    // Programming done: the claim went with the operation.
    actAs(QStringLiteral("bob"));
    AccountEditor editorB(m_b->db(), AccountEditor::Edit, m_account);
    // bob's editor now holds the claim for as long as editorB lives.
    QCOMPARE(editorB.claim(), QString());
    // and now A is the one kept out
    actAs(QStringLiteral("alice"));
    TdmdCommunication link;
    RemoteProgramming programming(m_a->db(), link, m_account);
    // While editorB lives, A's programming is refused with bob named as the holder.
    QVERIFY(claimRefusal(QStringLiteral("Account ") + kNumber, QStringLiteral("bob")).match(programming.claim()).hasMatch());
}

void TestSharedServer::claimedReceiverIsRefusedElsewhere()
{
    ReceiverEditor add(m_a->db(), ReceiverEditor::Add);
    ReceiverInput in;
    QVERIFY(add.load(in));
    const long long address[4] = {127, 0, 0, 7};
    std::copy(address, address + 4, in.address);
    const ReceiverSaveOutcome added = add.save(in);
    QVERIFY(added.saved);
    // The refusal must name alice, who holds the receiver through her editor.
    const QRegularExpression expected = claimRefusal(QStringLiteral("Receiver 127.0.0.7"), QStringLiteral("alice"));

    actAs(QStringLiteral("alice"));
    // Kept in a unique_ptr so that it can be released partway through the test, which releases its
    // claim.
    auto holder = std::make_unique<ReceiverEditor>(m_a->db(), ReceiverEditor::Edit, added.receiverId);
    QCOMPARE(holder->claim(), QString());

    actAs(QStringLiteral("bob"));
    ReceiverEditor editor(m_b->db(), ReceiverEditor::Edit, added.receiverId);
    // The editor, the receiver's account table and the receiver window on B are all refused with
    // the same text.
    QVERIFY2(expected.match(editor.claim()).hasMatch(), qPrintable(editor.claim()));
    ReceiverInfo info;
    info.address = QStringLiteral("127.0.0.7");
    ReceiverKovraTable table(m_b->db(), info);
    QVERIFY(expected.match(table.claim()).hasMatch());
    m_dialogs->clear();
    TfrmReceiver window(m_b->db(), TfrmReceiver::Edit, added.receiverId);
    QVERIFY(window.openingRefused());
    // A refused receiver window returns Rejected without waiting for input.
    QCOMPARE(window.exec(), int(QDialog::Rejected));
    QVERIFY2(expected.match(m_dialogs->lastText()).hasMatch(), qPrintable(m_dialogs->lastText()));

    // kovra-cli: editing and talking to the receiver are refused; listing is not.
    const CliRun edit = cliB().service({QStringLiteral("receiver"), QStringLiteral("edit"),
                                        QStringLiteral("127.0.0.7"), QStringLiteral("--name"), QStringLiteral("X")});
    QCOMPARE(edit.rc, 1);
    QVERIFY2(edit.err.contains(QStringLiteral("Error: Receiver 127.0.0.7") + heldBy(QStringLiteral("alice"))),
             qPrintable(edit.err));
    // Reading the receiver's table from the CLI is refused too, since it talks to the receiver;
    // listing receivers is allowed.
    const CliRun get = cliB().service({QStringLiteral("receiver"), QStringLiteral("table"), QStringLiteral("get"), QStringLiteral("127.0.0.7")});
    QVERIFY2(get.rc == 1 && get.err.contains(heldBy(QStringLiteral("alice"))), qPrintable(get.err));
    const CliRun list = cliB().service({QStringLiteral("receiver"), QStringLiteral("list")});
    QVERIFY2(list.rc == 0 && list.out.contains(QStringLiteral("127.0.0.7")), qPrintable(list.err));

    holder.reset();   // A closes its editor
    // After A's editor is gone, B's editor is granted the claim.
    QCOMPARE(editor.claim(), QString());
}

// Listing, showing, exporting and printing never claim: they run beside a holder.
void TestSharedServer::readersNeverClaim()
{
    actAs(QStringLiteral("alice"));
    TdmdCommunication link;
    RemoteProgramming holder(m_a->db(), link, m_account);
    // A programs the account for the whole test, so every reader below runs beside a holder.
    QCOMPARE(holder.claim(), QString());
    const QString pdf = m_b->file(QStringLiteral("options.pdf"));
    const QString exported = m_b->file(QStringLiteral("acct.kva"));
    const QList<QStringList> readers = {
        {QStringLiteral("account"), QStringLiteral("list")},
        {QStringLiteral("account"), QStringLiteral("show"), kNumber},
        {QStringLiteral("account"), QStringLiteral("export"), kNumber, exported},
        {QStringLiteral("module"), QStringLiteral("print"), kNumber, pdf},
    };
    // Each reading command runs from console B and must exit 0.
    for (const QStringList &args : readers) {
        const CliRun r = cliB().service(args);
        QVERIFY2(r.rc == 0, qPrintable(args.join(' ') + QStringLiteral(": ") + r.err));
    }
    QVERIFY(QFile::exists(pdf));
    // and the holder kept its claim all along
    QString refusal;
    // B's claim is still refused afterwards, so no reader took or released the holder's claim.
    QVERIFY(!m_b->db().Claim(ClaimKind::Account, m_account, &refusal));
}

QTEST_MAIN(TestSharedServer)
#include "tst_sharedserver.moc"

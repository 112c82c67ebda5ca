// What the Debian package installs, checked the way its users' tools see it:
// dpkg-deb, desktop-file-validate, pdftotext, man pages and bash completion.
#include "ManualPdf.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kBuild = QStringLiteral(KOVRA_BUILD_DIR);
const QString kSource = QStringLiteral(KOVRA_SOURCE_DIR);

struct Run {
    int rc = -1;
    QString out;
    QString err;
};

Run run(const QString &program, const QStringList &args, const QString &workDir = QString(),
        int timeoutMs = 300000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
        r.err = program + ": " + p.errorString();
        return r;
    }
    r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString cli() { return kBuild + "/tools/kovra-cli/kovra-cli"; }

// "group sub" for every command kovra-cli --help lists ("init", "user add", ...).
QStringList cliCommands()
{
    const Run r = run(cli(), {"--help"});
    QStringList out;
    bool inCommands = false;
    for (const QString &line : r.out.split('\n')) {
        if (line.startsWith("Commands")) {   // "Commands:" or "Commands (...):"
            inCommands = true;
            continue;
        }
        if (inCommands && line.isEmpty())
            break;
        static const QRegularExpression command("^  ([a-z][a-z-]*)(?: ([a-z][a-z|-]*))?(?:\\s|$)");
        const auto m = command.match(line);
        if (inCommands && m.hasMatch())
            out << (m.captured(1) + (m.captured(2).isEmpty() ? "" : " " + m.captured(2).section('|', 0, 0)));
    }
    return out;
}

// The manual's headings as a reader sees them, without Markdown marks.
QStringList manualHeadings()
{
    QFile f(kSource + "/docs/manual.md");
    f.open(QIODevice::ReadOnly);
    QStringList out;
    bool code = false;
    for (QString line : QString::fromUtf8(f.readAll()).split('\n')) {
        if (line.startsWith("```"))
            code = !code;
        if (code || !line.startsWith('#'))
            continue;
        line.remove(QRegularExpression("^#+\\s*")).remove('*').remove('`');
        out << line.simplified();
    }
    return out;
}

QString pdfText(const QString &pdf)
{
    const Run r = run("pdftotext", {pdf, "-"});
    // The typesetter joins "ff", "fi" ... into ligatures; compare the letters.
    return r.rc == 0 ? r.out.normalized(QString::NormalizationForm_KC).simplified() : QString();
}

QString completion(const QStringList &words)
{
    // words: what is typed after "kovra-cli"; the last one is being completed.
    QString script = QString("source '%1/packaging/kovra-cli.bash-completion'; PATH='%2':$PATH; "
                             "COMP_WORDS=(kovra-cli")
                         .arg(kSource, QFileInfo(cli()).absolutePath());
    for (const QString &w : words)
        script += " '" + w + "'";
    script += QString("); COMP_CWORD=%1; _kovra_cli; printf '%s\\n' \"${COMPREPLY[@]}\"").arg(words.size());
    return run("bash", {"--norc", "-c", script}).out;
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void desktopEntryIsValid();
    void manualPdfHoldsHeadingsAndScreenshots();
    void manualPdfRefusesMissingImage();
    void bashCompletionFollowsHelp_data();
    void bashCompletionFollowsHelp();
    void packageContents();
    void cliManPageIsCleanAndComplete();
};

void TestPackage::desktopEntryIsValid()
{
    if (QStandardPaths::findExecutable("desktop-file-validate").isEmpty())
        QSKIP("desktop-file-validate is not installed (package desktop-file-utils)");
    const QString entry = kSource + "/packaging/kovra-console.desktop";
    const Run r = run("desktop-file-validate", {entry});
    QVERIFY2(r.rc == 0 && r.out.isEmpty() && r.err.isEmpty(), qPrintable(r.out + r.err));
    QFile f(entry);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The menu starts the installed program and finds the icon drawn for it.
    QVERIFY(text.contains("\nExec=kovra-console\n"));
    QVERIFY(text.contains("\nIcon=kovra-console\n"));
    QVERIFY(QFileInfo(kSource + "/packaging/kovra-console.svg").isFile());
}

void TestPackage::manualPdfHoldsHeadingsAndScreenshots()
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext is not installed (package poppler-utils)");
    const QString pdf = kBuild + "/data/Kovra_Console_Manual.pdf";
    QVERIFY2(QFileInfo(pdf).isFile(), qPrintable(pdf));
    const QString text = pdfText(pdf);
    QVERIFY(!text.isEmpty());
    const QStringList headings = manualHeadings();
    QVERIFY(headings.size() > 5);
    for (const QString &h : headings)
        QVERIFY2(text.contains(h), qPrintable("missing heading: " + h));

    // Every screenshot the manual shows is in the PDF.
    QFile md(kSource + "/docs/manual.md");
    QVERIFY(md.open(QIODevice::ReadOnly));
    const int images = int(QString::fromUtf8(md.readAll()).count(QRegularExpression("!\\[[^\\]]*\\]\\(")));
    QVERIFY(images > 0);
    const Run list = run("pdfimages", {"-list", pdf});
    QCOMPARE(list.rc, 0);
    // Two header lines, then one line per image.
    QCOMPARE(int(list.out.trimmed().split('\n').size()) - 2, images);
}

void TestPackage::manualPdfRefusesMissingImage()
{
    QTemporaryDir dir;
    QFile md(dir.filePath("manual.md"));
    QVERIFY(md.open(QIODevice::WriteOnly));
    md.write("# Title\n\n![Login](screenshots/login.png)\n");
    md.close();
    const QString pdf = dir.filePath("out.pdf");
    const QString error = kovra::WriteManualPdf(md.fileName(), pdf);
    QVERIFY2(error.contains("login.png"), qPrintable(error));
    QVERIFY(!QFileInfo::exists(pdf));   // no half manual for Help to open

    // With the image beside it the same text makes a PDF.
    QVERIFY(QDir(dir.path()).mkpath("screenshots"));
    QVERIFY(QFile::copy(kSource + "/docs/screenshots/login.png", dir.filePath("screenshots/login.png")));
    QCOMPARE(kovra::WriteManualPdf(md.fileName(), pdf), QString());
    QFile out(pdf);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QVERIFY(out.read(5) == "%PDF-");
}

void TestPackage::bashCompletionFollowsHelp_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("expected");   // "help" = every group of --help
    QTest::newRow("groups") << QStringList{""} << QStringList{"help"};
    QTest::newRow("group prefix") << QStringList{"acc"} << QStringList{"account"};
    QTest::newRow("after global options") << QStringList{"--home", "/tmp", "--yes", "us"} << QStringList{"user"};
    QTest::newRow("subcommands") << QStringList{"--login", "admin", "user", ""} << QStringList{"add", "list"};
    QTest::newRow("alternatives") << QStringList{"module", "get"}
                                  << QStringList{"get", "get-all"};
    QTest::newRow("options") << QStringList{"--ye"} << QStringList{"--yes"};
    QTest::newRow("a command's options") << QStringList{"account", "add", "--gen"} << QStringList{"--generation"};
    QTest::newRow("numbered options") << QStringList{"--login", "a", "account", "add", "--receiver-p"}
                                      << QStringList{"--receiver-port1", "--receiver-port2", "--receiver-port3"};
    QTest::newRow("from a wrapped help line") << QStringList{"account", "add", "--templ"} << QStringList{"--template"};
    QTest::newRow("not another command's") << QStringList{"account", "list", "--gen"} << QStringList{};
    QTest::newRow("a one-word command's") << QStringList{"module", "get-all", "--a"} << QStringList{"--all"};
    QTest::newRow("generations") << QStringList{"account", "add", "--generation", "01"}
                                 << QStringList{"010", "011", "012", "013", "014"};
}

void TestPackage::bashCompletionFollowsHelp()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, expected);
    if (expected == QStringList{"help"}) {
        expected.clear();
        for (const QString &c : cliCommands())
            if (!expected.contains(c.section(' ', 0, 0)))
                expected << c.section(' ', 0, 0);
    }
    QStringList got = completion(typed).split('\n', Qt::SkipEmptyParts);
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
}

void TestPackage::cliManPageIsCleanAndComplete()
{
    if (QStandardPaths::findExecutable("man").isEmpty())
        QSKIP("man is not installed");
    QTemporaryDir dir;
    const Run page = run(cli(), {"--man-page", "9.9.9", "December 2026"});
    QCOMPARE(page.rc, 0);
    QFile f(dir.filePath("kovra-cli.1"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(page.out.toUtf8());
    f.close();
    QProcess man;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MANWIDTH", "80");
    env.insert("LC_ALL", "C.UTF-8");
    man.setProcessEnvironment(env);
    man.start("man", {"--warnings", "-l", "-Tutf8", f.fileName()});
    QVERIFY(man.waitForFinished(60000));
    const QString err = QString::fromUtf8(man.readAllStandardError());
    const QString text = QString::fromUtf8(man.readAllStandardOutput()).remove(QRegularExpression(".\x08"));
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QCOMPARE(man.exitCode(), 0);
    for (const char *section : {"SYNOPSIS", "COMMANDS", "SERVICE LOGIN", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES"})
        QVERIFY2(text.contains(QString("\n") + section + "\n"), section);
    // Every command of --help, each at the start of its own entry with its arguments.
    for (const QString &command : cliCommands())
        QVERIFY2(text.contains(QRegularExpression("\n {7}" + QRegularExpression::escape(command) + "( |\n)")),
                 qPrintable(command));
    QVERIFY(text.contains("account add --number N --generation 010..014 [--ip A]"));
    QVERIFY(text.contains("18 update required"));
    QVERIFY(!text.contains(QRegularExpression("\\b(10|192)\\.\\d+\\.\\d+\\.\\d+")));   // examples on loopback only
}

void TestPackage::packageContents()
{
    if (QStandardPaths::findExecutable("dpkg-deb").isEmpty())
        QSKIP("dpkg-deb is not installed: the Debian package is not built here");
    if (QStandardPaths::findExecutable("cpack").isEmpty())
        QSKIP("cpack is not installed");
    QTemporaryDir out;
    const Run made = run("cpack", {"--config", kBuild + "/CPackConfig.cmake", "-G", "DEB", "-B", out.path()},
                         kBuild, 600000);
    QVERIFY2(made.rc == 0, qPrintable(made.out + made.err));
    const QStringList debs = QDir(out.path()).entryList({"kovra-console_*.deb"});
    QCOMPARE(debs.size(), 1);
    const QString deb = out.filePath(debs.first());

    const Run listing = run("dpkg-deb", {"--contents", deb});
    QCOMPARE(listing.rc, 0);
    QStringList files;
    for (const QString &line : listing.out.split('\n', Qt::SkipEmptyParts)) {
        QVERIFY2(line.startsWith("-") || line.startsWith("d"), qPrintable(line));   // no links, no devices
        QVERIFY2(line.contains(" root/root "), qPrintable(line));
        files << line.section(' ', -1);
    }
    for (const char *f : {"./usr/bin/kovra-console", "./usr/bin/kovra-cli", "./usr/bin/kovra-module-sim",
                          "./usr/share/kovra-console/bdb", "./usr/share/kovra-console/Kovra_Console_Manual.pdf",
                          "./usr/share/kovra-console/Kovra_Console_Manual.md",
                          "./usr/share/kovra-console/screenshots/login.png",
                          "./usr/share/applications/kovra-console.desktop",
                          "./usr/share/icons/hicolor/scalable/apps/kovra-console.svg",
                          "./usr/share/man/man1/kovra-cli.1.gz", "./usr/share/man/man1/kovra-console.1.gz",
                          "./usr/share/man/man1/kovra-module-sim.1.gz",
                          "./usr/share/bash-completion/completions/kovra-cli",
                          "./usr/share/doc/kovra-console/copyright", "./usr/share/doc/kovra-console/changelog.gz",
                          "./usr/share/metainfo/com.example.kovra.KovraConsole.metainfo.xml",
                          "./usr/share/lintian/overrides/kovra-console"})
        QVERIFY2(files.contains(QString::fromLatin1(f)), f);
    // Nothing outside /usr: the user's folder is made by the program, never by the package.
    for (const QString &f : files)
        QVERIFY2(f == "./" || f.startsWith("./usr/"), qPrintable(f));

    const Run depends = run("dpkg-deb", {"--field", deb, "Depends"});
    QVERIFY2(depends.out.contains("libqt6widgets6"), qPrintable(depends.out));   // from dpkg-shlibdeps
    QVERIFY2(depends.out.contains("libqt6sql6-sqlite"), qPrintable(depends.out));
    // Completion of kovra-cli needs bash-completion to be loaded at all.
    const Run recommends = run("dpkg-deb", {"--field", deb, "Recommends"});
    QVERIFY2(recommends.out.contains("bash-completion"), qPrintable(recommends.out));

    QTemporaryDir root;
    QCOMPARE(run("dpkg-deb", {"--extract", deb, root.path()}).rc, 0);
    // The shipped template is an empty account database.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bdb");
        db.setDatabaseName(root.path() + "/usr/share/kovra-console/bdb");
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("SELECT count(*) FROM tblKovra"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        db.close();
    }
    QSqlDatabase::removeDatabase("bdb");

    // kovra-cli's man page lists every command its --help does.
    const Run page = run("gzip", {"-dc", root.path() + "/usr/share/man/man1/kovra-cli.1.gz"});
    QCOMPARE(page.rc, 0);
    const QString man = QString(page.out).replace("\\-", "-");
    QVERIFY(man.startsWith(".\\\"") || man.startsWith(".TH"));
    const QStringList commands = cliCommands();
    QVERIFY(commands.contains("user add"));
    for (const QString &c : commands)
        QVERIFY2(man.contains(c), qPrintable("man page lacks: " + c));
}

QTEST_MAIN(TestPackage)
#include "tst_package.moc"

// What the Debian package installs, checked the way its users' tools see it:
// dpkg-deb, desktop-file-validate, pdftotext, man pages and bash completion.
#include "ManualPdf.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// Both macros must expand to string literals for QStringLiteral; every build and source path below
// is built from them.
const QString kBuild = QStringLiteral(KOVRA_BUILD_DIR);
const QString kSource = QStringLiteral(KOVRA_SOURCE_DIR);

// rc stays -1 when the program did not start, ran past its timeout or crashed, so callers can
// judge a run by rc alone.
struct Run {
    int rc = -1;
    QString out;
    QString err;
};

// Runs program with args and waits up to timeoutMs, 300000 by default. Leak detection is turned
// off in the child's environment, so a sanitizer build's leak report does not land in err, which
// several checks need empty.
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
    // On a start failure or timeout only err is filled, with the program name and Qt's error text;
    // out stays empty.
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
        r.err = program + ": " + p.errorString();
        return r;
    }
    // A crash counts as -1 even when an exit code could be read.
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
        // From the "Commands" line on, every line is a candidate until the first empty one; lines
        // before it are never taken, even if they match.
        if (line.startsWith("Commands")) {   // "Commands:" or "Commands (...):"
            inCommands = true;
            continue;
        }
        if (inCommands && line.isEmpty())
            break;
        // Two-space indent, a lowercase word, then optionally a second word that may list
        // alternatives with '|'; only the first alternative is kept, so "  module get|get-all
        // ARGS" gives "module get". A line indented further, such as a wrapped option, does not
        // match.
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
        // A fence line flips the code state, so '#' lines inside fenced blocks are not taken as
        // headings.
        if (line.startsWith("```"))
            code = !code;
        if (code || !line.startsWith('#'))
            continue;
        // Leading '#' marks and the spaces after them go, then every '*' and '`': "## **Backup**
        // `now`" becomes "Backup now".
        line.remove(QRegularExpression("^#+\\s*")).remove('*').remove('`');
        out << line.simplified();
    }
    return out;
}

QString pdfText(const QString &pdf)
{
    // "-" sends the text to standard output; on failure the result is empty, which callers treat
    // as no text.
    const Run r = run("pdftotext", {pdf, "-"});
    // The typesetter joins "ff", "fi" ... into ligatures; compare the letters.
    return r.rc == 0 ? r.out.normalized(QString::NormalizationForm_KC).simplified() : QString();
}

// Runs the packaged completion function in a bash started with --norc, with the built kovra-cli's
// folder first on PATH, and returns what it offers, one candidate per line.
QString completion(const QStringList &words)
{
    // words: what is typed after "kovra-cli"; the last one is being completed.
    QString script = QString("source '%1/packaging/kovra-cli.bash-completion'; PATH='%2':$PATH; "
                             "COMP_WORDS=(kovra-cli")
                         .arg(kSource, QFileInfo(cli()).absolutePath());
    for (const QString &w : words)
        script += " '" + w + "'";
    // COMP_CWORD is words.size() because index 0 holds kovra-cli: for {"acc"},
    // COMP_WORDS=(kovra-cli 'acc') and COMP_CWORD=1, the index of the word being completed.
    script += QString("); COMP_CWORD=%1; _kovra_cli; printf '%s\\n' \"${COMPREPLY[@]}\"").arg(words.size());
    return run("bash", {"--norc", "-c", script}).out;
}

// Binary packages named in debian/control.
QStringList debianPackages()
{
    QFile f(kSource + "/debian/control");
    f.open(QIODevice::ReadOnly);
    QStringList out;
    for (const QString &line : QString::fromUtf8(f.readAll()).split('\n'))
        if (line.startsWith("Package: "))
            out << line.mid(9).trimmed();
    return out;
}

// A field of a binary package's paragraph in debian/control, continuation lines joined.
QString debianField(const QString &package, const QString &field)
{
    QFile f(kSource + "/debian/control");
    f.open(QIODevice::ReadOnly);
    for (const QString &paragraph : QString::fromUtf8(f.readAll()).split("\n\n")) {
        // The package line must end right after the name, so asking for "kovra-console" never
        // picks the "kovra-console-simulators" paragraph.
        if (!paragraph.startsWith("Package: " + package + "\n"))
            continue;
        // MultilineOption anchors the field at a line start; the capture takes the rest of that
        // line plus every following line starting with a space or tab, and simplified joins them
        // with single spaces. An absent package or field gives an empty string.
        const QRegularExpression re("^" + field + ":(.*(?:\n[ \t].*)*)",
                                    QRegularExpression::MultilineOption);
        return re.match(paragraph).captured(1).simplified();
    }
    return {};
}

// A field of the source paragraph (the first) of debian/control, continuation lines joined.
QString debianSourceField(const QString &field)
{
    QFile f(kSource + "/debian/control");
    f.open(QIODevice::ReadOnly);
    // section keeps the text before the first blank line, the Source paragraph.
    const QString source = QString::fromUtf8(f.readAll()).section("\n\n", 0, 0);
    const QRegularExpression re("^" + field + ":(.*(?:\n[ \t].*)*)", QRegularExpression::MultilineOption);
    return re.match(source).captured(1).simplified();
}

// The text of each page's body (margins cropped: what the reader sees on the
// page, without the page number or text the clip hides), in lines.
QList<QStringList> pdfPages(const QString &pdf)
{
    // The -x, -y, -W and -H values crop each page before its text is taken; -layout keeps each
    // line as it stands on the page.
    const Run r = run("pdftotext", {"-layout", "-x", "0", "-y", "0", "-W", "595", "-H", "785", pdf, "-"});
    QList<QStringList> pages;
    // pdftotext ends every page with a form feed, so splitting on it gives one piece per page plus
    // an empty piece after the last, removed below.
    for (const QString &page : r.out.split('\f')) {
        QStringList lines;
        for (const QString &line : page.split('\n'))
            if (!line.trimmed().isEmpty())
                lines << line.normalized(QString::NormalizationForm_KC).trimmed();
        pages << lines;
    }
    if (!pages.isEmpty() && pages.last().isEmpty())
        pages.removeLast();
    return pages;
}

// Sections of varied length, so that page breaks fall at every point of a
// section, among them right after a heading.
QString writeSectionsFixture(const QString &dir, int sections)
{
    // Section k gets (k % 7) + 1 paragraphs, so lengths cycle through 1 to 7: section 9 has 3. The
    // file is written as sections.md in dir, replacing any earlier one.
    QString md = "# Fixture\n\nIntroduction.\n\n";
    for (int k = 0; k < sections; ++k) {
        md += QString("## Section %1\n\n").arg(k);
        for (int j = 0; j <= k % 7; ++j)
            md += QString("Paragraph %1 of section %2, with enough words to fill most of a line.\n\n").arg(j).arg(k);
    }
    const QString path = dir + "/sections.md";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(md.toUtf8());
    return path;
}

} // namespace

// Each private slot is one test; the _data slots give rows to the slot of the same name.
class TestPackage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void desktopEntryIsValid();
    void manualPdfHoldsHeadingsAndScreenshots();
    void manualPdfRefusesMissingImage();
    void bashCompletionFollowsHelp_data();
    void bashCompletionFollowsHelp();
    void installedManualIsForThePackageUser();
    void manualPdfKeepsHeadingsWithText();
    void manualPdfContentsGivesPages();
    void manualPdfIsReproducible();
    void packageContents();
    void changelogVersionIsTheProgramVersion();
    void buildDependsHoldWhatConfigureRequires();
    void cliManPageIsCleanAndComplete();
    void manPagesPassManWarnings_data();
    void manPagesPassManWarnings();
};

void TestPackage::desktopEntryIsValid()
{
    // Skips rather than fails where the tool is absent, as the other tool checks below do.
    if (QStandardPaths::findExecutable("desktop-file-validate").isEmpty())
        QSKIP("desktop-file-validate is not installed (package desktop-file-utils)");
    const QString entry = kSource + "/packaging/kovra-console.desktop";
    const Run r = run("desktop-file-validate", {entry});
    // The validator must stay silent, not just exit 0, so its warnings fail the test too.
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
    // Whitespace is collapsed here and in manualHeadings alike, so a heading the PDF breaks across
    // lines still matches.
    const QString text = pdfText(pdf);
    QVERIFY(!text.isEmpty());
    const QStringList headings = manualHeadings();
    // More than 5 headings guards against an unread manual turning the loop below into a pass.
    QVERIFY(headings.size() > 5);
    for (const QString &h : headings)
        QVERIFY2(text.contains(h), qPrintable("missing heading: " + h));

    // Every screenshot the manual shows is in the PDF.
    QFile md(kSource + "/docs/manual.md");
    QVERIFY(md.open(QIODevice::ReadOnly));
    // Counts the Markdown image marks "![alt](" in the manual source.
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
    // WriteManualPdf returns an empty string on success and an error text otherwise, as both calls
    // here expect.
    const QString error = kovra::WriteManualPdf(md.fileName(), pdf);
    QVERIFY2(error.contains("login.png"), qPrintable(error));
    QVERIFY(!QFileInfo::exists(pdf));   // no half manual for Help to open

    // With the image beside it the same text makes a PDF.
    QVERIFY(QDir(dir.path()).mkpath("screenshots"));
    QVERIFY(QFile::copy(kSource + "/docs/screenshots/login.png", dir.filePath("screenshots/login.png")));
    QCOMPARE(kovra::WriteManualPdf(md.fileName(), pdf), QString());
    QFile out(pdf);
    QVERIFY(out.open(QIODevice::ReadOnly));
    // A PDF file begins with "%PDF-".
    QVERIFY(out.read(5) == "%PDF-");
}

// The manual goes into the package; building from source is README's business.
void TestPackage::installedManualIsForThePackageUser()
{
    QFile f(kSource + "/docs/manual.md");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // "./kovra run", "./kovra init DIR"; "./kovra-console_*.deb" is the package itself.
    const QRegularExpression sourceBuild("\\./kovra\\s|\\bcmake\\b|source folder|next to the sources",
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = sourceBuild.match(text);
    // The failure message shows the matched text.
    QVERIFY2(!m.hasMatch(), qPrintable(m.captured()));
}

void TestPackage::manualPdfKeepsHeadingsWithText()
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext is not installed (package poppler-utils)");
    QTemporaryDir dir;
    // 60 sections with lengths cycling through 1 to 7 paragraphs, enough to fill several pages.
    const QString fixture = writeSectionsFixture(dir.path(), 60);
    const QString fixturePdf = dir.filePath("sections.pdf");
    QCOMPARE(kovra::WriteManualPdf(fixture, fixturePdf), QString());
    // Each entry pairs a PDF with the lines that count as its headings: the real manual's headings
    // from its Markdown, and "Section 0" to "Section 59" for the fixture.
    const struct {
        QString pdf;
        QStringList headings;
    } manuals[] = {{kBuild + "/data/Kovra_Console_Manual.pdf", manualHeadings()},
                   {fixturePdf, [] {
                        QStringList h;
                        for (int k = 0; k < 60; ++k)
                            h << QString("Section %1").arg(k);
                        return h;
                    }()}};
    for (const auto &m : manuals) {
        const QList<QStringList> pages = pdfPages(m.pdf);
        QVERIFY2(pages.size() > 3, qPrintable(m.pdf));
        // A page's last non-blank line must not be a heading; pages with no text are passed over.
        // pdfPages trims lines, so a heading alone on its line compares equal.
        for (int i = 0; i < pages.size(); ++i)
            QVERIFY2(pages[i].isEmpty() || !m.headings.contains(pages[i].last()),
                     qPrintable(QString("%1: page %2 ends with the heading \"%3\"")
                                    .arg(m.pdf).arg(i + 1).arg(pages[i].last())));
    }
}

void TestPackage::manualPdfContentsGivesPages()
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext is not installed (package poppler-utils)");
    QTemporaryDir dir;
    const QString pdf = dir.filePath("sections.pdf");
    QCOMPARE(kovra::WriteManualPdf(writeSectionsFixture(dir.path(), 60), pdf), QString());
    const QList<QStringList> pages = pdfPages(pdf);
    QVERIFY(!pages.isEmpty());
    QVERIFY(pages.first().contains("Contents"));

    // "Section 12    4" in the list; the heading itself alone on its line on that page.
    static const QRegularExpression entry("^(Section \\d+)\\s+(\\d+)$");
    QMap<QString, int> listed;
    int chapterStart = -1;
    // Scans pages from the first, taking every "Section N  page" line as a contents entry, until
    // the page where "Section 0" stands alone; that page becomes chapterStart and the outer loop
    // stops after it.
    for (int i = 0; i < pages.size() && chapterStart < 0; ++i) {
        for (const QString &line : pages[i]) {
            const auto m = entry.match(line);
            if (m.hasMatch())
                listed[m.captured(1)] = m.captured(2).toInt();
            else if (line == "Section 0")
                chapterStart = i;
        }
    }
    QCOMPARE(listed.size(), 60);
    QVERIFY(chapterStart > 0);   // chapters begin after the list, on a page of their own
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
        // Listed numbers count from 1 and the page list from 0: "Section 12  4" must be found on
        // pages[3].
        const int page = it.value() - 1;
        QVERIFY2(page >= chapterStart && page < pages.size() && pages[page].contains(it.key()),
                 qPrintable(QString("%1 is listed on page %2").arg(it.key()).arg(it.value())));
    }

    // The real manual lists its chapters too.
    const QList<QStringList> manual = pdfPages(kBuild + "/data/Kovra_Console_Manual.pdf");
    QVERIFY(!manual.isEmpty() && manual.first().contains("Contents"));
    // The first page's lines are joined so the regex can require "1. Installation" and a page
    // number as one whole line.
    QVERIFY(manual.first().join('\n').contains(QRegularExpression("\\n1\\. Installation\\s+\\d+\\n")));
}

// Two builds of the same sources give the same PDF: no clock, no random order.
void TestPackage::manualPdfIsReproducible()
{
    if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
        QSKIP("pdfinfo is not installed (package poppler-utils)");
    QTemporaryDir dir;
    const QString md = writeSectionsFixture(dir.path(), 12);
    QByteArray made[2];
    // Both runs get the same SOURCE_DATE_EPOCH and a time zone other than UTC; made[i] keeps the
    // bytes of run i.
    for (int i = 0; i < 2; ++i) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SOURCE_DATE_EPOCH", "1797163200");   // 2026-12-13 12:00:00 UTC
        env.insert("TZ", "Europe/Berlin");   // the date stays in UTC whatever the builder's zone
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        tool.setProcessEnvironment(env);
        const QString pdf = dir.filePath(QString("out%1.pdf").arg(i));
        tool.start(kBuild + "/tools/kovra-manual-pdf/kovra-manual-pdf", {md, pdf});
        QVERIFY(tool.waitForFinished(120000));
        QCOMPARE(tool.exitCode(), 0);
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        made[i] = f.readAll();
        // Only the first output's date is read: pdfinfo with TZ=UTC and -isodates prints it in UTC
        // and ISO form, to match the fixed epoch.
        if (i == 0) {
            QProcess info;
            QProcessEnvironment infoEnv = QProcessEnvironment::systemEnvironment();
            infoEnv.insert("TZ", "UTC");
            info.setProcessEnvironment(infoEnv);
            info.start("pdfinfo", {"-isodates", pdf});
            QVERIFY(info.waitForFinished(60000));
            const QString text = QString::fromUtf8(info.readAllStandardOutput());
            QVERIFY2(text.contains(QRegularExpression("CreationDate:\\s+2026-12-13T12:00:00")), qPrintable(text));
        }
    }
    QVERIFY(!made[0].isEmpty());
    // The two files must be equal byte for byte.
    QVERIFY2(made[0] == made[1], "two runs on the same text differ");
}

void TestPackage::bashCompletionFollowsHelp_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("expected");   // "help" = every group of --help
    QTest::newRow("groups") << QStringList{""} << QStringList{"help"};
    QTest::newRow("group prefix") << QStringList{"acc"} << QStringList{"account"};
    // Global options and their values before the group are skipped.
    QTest::newRow("after global options") << QStringList{"--home", "/tmp", "--yes", "us"} << QStringList{"user"};
    QTest::newRow("subcommands") << QStringList{"--login", "admin", "user", ""} << QStringList{"add", "list"};
    QTest::newRow("alternatives") << QStringList{"module", "get"}
                                  << QStringList{"get", "get-all"};
    QTest::newRow("options") << QStringList{"--ye"} << QStringList{"--yes"};
    QTest::newRow("a command's options") << QStringList{"account", "add", "--gen"} << QStringList{"--generation"};
    QTest::newRow("numbered options") << QStringList{"--login", "a", "account", "add", "--receiver-p"}
                                      << QStringList{"--receiver-port1", "--receiver-port2", "--receiver-port3"};
    QTest::newRow("from a wrapped help line") << QStringList{"account", "add", "--templ"} << QStringList{"--template"};
    // Options of another command in the same group are not offered.
    QTest::newRow("not another command's") << QStringList{"account", "list", "--gen"} << QStringList{};
    QTest::newRow("a one-word command's") << QStringList{"module", "get-all", "--a"} << QStringList{"--all"};
    // The prefix "01" of a --generation value completes to all five generations.
    QTest::newRow("generations") << QStringList{"account", "add", "--generation", "01"}
                                 << QStringList{"010", "011", "012", "013", "014"};
}

void TestPackage::bashCompletionFollowsHelp()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, expected);
    // The "help" row becomes the distinct first words of every command --help lists: "user add"
    // and "user list" give one "user".
    if (expected == QStringList{"help"}) {
        expected.clear();
        for (const QString &c : cliCommands())
            if (!expected.contains(c.section(' ', 0, 0)))
                expected << c.section(' ', 0, 0);
    }
    // Empty lines are dropped and both lists sorted, so only the set of candidates counts, not
    // their order.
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
    // The two extra arguments go into the page, whose text is then written to a temporary
    // kovra-cli.1.
    const Run page = run(cli(), {"--man-page", "9.9.9", "December 2026"});
    QCOMPARE(page.rc, 0);
    QFile f(dir.filePath("kovra-cli.1"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(page.out.toUtf8());
    f.close();
    QProcess man;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fixed width and locale keep the rendering, and so the indent checks below, the same on
    // every machine.
    env.insert("MANWIDTH", "80");
    env.insert("LC_ALL", "C.UTF-8");
    man.setProcessEnvironment(env);
    // -l reads the local file and --warnings has groff report problems on stderr, which must stay
    // empty.
    man.start("man", {"--warnings", "-l", "-Tutf8", f.fileName()});
    QVERIFY(man.waitForFinished(60000));
    const QString err = QString::fromUtf8(man.readAllStandardError());
    // Removing each character that a backspace follows undoes man's overstrike bold and underline,
    // leaving plain text.
    const QString text = QString::fromUtf8(man.readAllStandardOutput()).remove(QRegularExpression(".\x08"));
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QCOMPARE(man.exitCode(), 0);
    // Each section title must be a whole line of its own.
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

// The packages hold what "cmake --install" puts into debian/tmp, shared out
// by debian/*.install; dpkg-buildpackage runs that same install step. Checked
// here on the test build so that the suite needs no second, packaging build.
void TestPackage::manPagesPassManWarnings_data()
{
    QTest::addColumn<QString>("page");
    // One row per installed man page, named by the page.
    for (const char *p : {"kovra-console", "kovra-cli", "kovra-module-sim", "kovra-receiver-sim"})
        QTest::newRow(p) << QString::fromLatin1(p);
}

// Every installed page reads cleanly; the simulators' pages, written from
// their --help, show their own options and none of Qt's.
void TestPackage::manPagesPassManWarnings()
{
    QFETCH(QString, page);
    if (QStandardPaths::findExecutable("man").isEmpty())
        QSKIP("man is not installed");
    QProcess man;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MANWIDTH", "80");
    env.insert("LC_ALL", "C.UTF-8");
    man.setProcessEnvironment(env);
    // The compressed page in the build's data folder is handed to man as it is.
    man.start("man", {"--warnings", "-l", "-Tutf8", kBuild + "/data/" + page + ".1.gz"});
    QVERIFY(man.waitForFinished(60000));
    const QString err = QString::fromUtf8(man.readAllStandardError());
    const QString text = QString::fromUtf8(man.readAllStandardOutput()).remove(QRegularExpression(".\x08"));
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QCOMPARE(man.exitCode(), 0);
    QVERIFY2(text.contains("\nNAME\n") && text.contains("\nSYNOPSIS\n"), qPrintable(text.left(400)));
    // "Qt" anywhere fails, inside a longer word too.
    QVERIFY2(!text.contains("--help-all") && !text.contains("Qt"), qPrintable(text));
    // Only the pages whose name ends in "-sim" must show "--port <port>".
    if (page.endsWith("-sim"))
        QVERIFY2(text.contains(QRegularExpression("--port <port>\\s")), qPrintable(text));
}

void TestPackage::packageContents()
{
    QTemporaryDir root;
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DESTDIR puts the install under the temporary root while paths stay those of prefix /usr.
    env.insert("DESTDIR", root.path());
    install.setProcessEnvironment(env);
    install.start("cmake", {"--install", kBuild, "--prefix", "/usr"});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());

    QStringList installed;
    // System and Hidden add dot files and special files, so nothing installed is missed.
    QDirIterator it(root.path(), QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        installed << it.next().mid(root.path().size() + 1);
    installed.sort();

    // Which package takes each installed file (as dh_install matches a folder).
    QMap<QString, QStringList> packageFiles;
    QSet<QString> claimed;
    for (const QString &package : debianPackages()) {
        QFile list(kSource + "/debian/" + package + ".install");
        QVERIFY2(list.open(QIODevice::ReadOnly), qPrintable(list.fileName()));
        for (const QString &entry : QString::fromUtf8(list.readAll()).split('\n', Qt::SkipEmptyParts)) {
            int matched = 0;
            for (const QString &f : installed) {
                // An entry claims the file at that exact path, or every file beneath it as a
                // folder; the "/" keeps "usr/bin/kovra-cli" from claiming a file such as
                // "usr/bin/kovra-cli-extra".
                if (f == entry || f.startsWith(entry + "/")) {
                    // A file claimed by a second entry, in the same package or another, fails.
                    QVERIFY2(!claimed.contains(f), qPrintable(f + " is in two packages"));
                    claimed << f;
                    // Stored with a leading "/" to compare against the absolute paths listed
                    // below.
                    packageFiles[package] << "/" + f;
                    ++matched;
                }
            }
            // Every entry must claim at least one file, and below, every installed file must be
            // claimed.
            QVERIFY2(matched > 0, qPrintable(package + ".install names what is not installed: " + entry));
        }
    }
    for (const QString &f : installed)
        QVERIFY2(claimed.contains(f), qPrintable("in no package: " + f));

    // An operator's machine gets the console; the simulators are for training.
    const QStringList console = packageFiles.value("kovra-console");
    for (const char *f : {"/usr/bin/kovra-console", "/usr/bin/kovra-cli", "/usr/share/kovra-console/bdb",
                          "/usr/share/kovra-console/Kovra_Console_Manual.pdf",
                          "/usr/share/kovra-console/Kovra_Console_Manual.md",
                          "/usr/share/kovra-console/screenshots/login.png",
                          "/usr/share/applications/kovra-console.desktop",
                          "/usr/share/icons/hicolor/scalable/apps/kovra-console.svg",
                          "/usr/share/man/man1/kovra-cli.1.gz", "/usr/share/man/man1/kovra-console.1.gz",
                          "/usr/share/bash-completion/completions/kovra-cli",
                          "/usr/share/metainfo/com.example.kovra.KovraConsole.metainfo.xml"})
        QVERIFY2(console.contains(QString::fromLatin1(f)), f);
    const QStringList simulators = packageFiles.value("kovra-console-simulators");
    for (const char *f : {"/usr/bin/kovra-module-sim", "/usr/bin/kovra-receiver-sim",
                          "/usr/share/man/man1/kovra-module-sim.1.gz", "/usr/share/man/man1/kovra-receiver-sim.1.gz"})
        QVERIFY2(simulators.contains(QString::fromLatin1(f)), f);
    // Nothing outside /usr: the user's folder is made by the program, never by the package.
    for (const QString &f : installed)
        QVERIFY2(f.startsWith("usr/"), qPrintable(f));

    // Loaded at run time, so dpkg-shlibdeps cannot see them (both SQL drivers:
    // the files and the shared server); completion of kovra-cli is only loaded
    // with bash-completion, and Backup on a server runs pg_dump.
    const QStringList depends = debianField("kovra-console", "Depends").split(QRegularExpression(",\\s*"));
    for (const char *p : {"libqt6sql6-sqlite", "libqt6sql6-psql", "qt6-qpa-plugins"})
        QVERIFY2(depends.contains(QString::fromLatin1(p)), p);
    const QStringList recommends = debianField("kovra-console", "Recommends").split(QRegularExpression(",\\s*"));
    for (const char *p : {"bash-completion", "postgresql-client"})
        QVERIFY2(recommends.contains(QString::fromLatin1(p)), p);
    // A substring check: nothing in Depends may mention the simulators.
    QVERIFY(!debianField("kovra-console", "Depends").contains("simulators"));

    // The shipped template is an empty account database.
    {
        // A named connection "bdb", opened read-only, so the check cannot change the template; the
        // block ends db and q before removeDatabase, which Qt expects to find the connection no
        // longer in use.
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
    // roff writes hyphens as "\-"; replacing them lets commands compare as typed.
    const QString man = QString(page.out).replace("\\-", "-");
    // The page must begin with a roff comment or the title macro.
    QVERIFY(man.startsWith(".\\\"") || man.startsWith(".TH"));
    const QStringList commands = cliCommands();
    // Confirms the --help parsing found commands, since an empty list would let the loop below
    // pass.
    QVERIFY(commands.contains("user add"));
    for (const QString &c : commands)
        QVERIFY2(man.contains(c), qPrintable("man page lacks: " + c));
}

// The man pages say the version of the package they come in.
void TestPackage::changelogVersionIsTheProgramVersion()
{
    if (QStandardPaths::findExecutable("dpkg-parsechangelog").isEmpty())
        QSKIP("dpkg-parsechangelog is not installed (package dpkg-dev)");
    // -S Version prints the version of the changelog's top entry.
    const Run v = run("dpkg-parsechangelog", {"-l", kSource + "/debian/changelog", "-S", "Version"});
    QCOMPARE(v.rc, 0);
    // KOVRA_VERSION must be a string literal macro of the build.
    QCOMPARE(v.out.trimmed(), QStringLiteral(KOVRA_VERSION));
}

// A clean build machine gets only the Build-Depends: every package the
// configure step stops without ("install PACKAGE") must be among them.
void TestPackage::buildDependsHoldWhatConfigureRequires()
{
    QFile cmake(kSource + "/CMakeLists.txt");
    QVERIFY(cmake.open(QIODevice::ReadOnly));
    // Build-Depends comes from the source paragraph, split at commas.
    const QStringList buildDepends = debianSourceField("Build-Depends").split(QRegularExpression(",\\s*"));
    QVERIFY(buildDepends.contains("qt6-base-dev"));
    // Captures the package named after "install " within one FATAL_ERROR message's quoted text:
    // 'FATAL_ERROR "SQL driver missing, install libqt6sql6-psql"' gives "libqt6sql6-psql".
    static const QRegularExpression required("FATAL_ERROR \"[^\"]*install ([a-z0-9.+-]+)");
    QStringList packages;
    auto it = required.globalMatch(QString::fromUtf8(cmake.readAll()));
    while (it.hasNext())
        packages << it.next().captured(1);
    // An empty list would mean the pattern found no FATAL_ERROR at all, leaving the loop nothing
    // to check.
    QVERIFY(!packages.isEmpty());
    for (const QString &p : packages) {
        // "libqt6sql6-psql (>= 6.4)" names the package too.
        const bool listed = std::any_of(buildDepends.begin(), buildDepends.end(),
                                        [&](const QString &d) { return d.section(' ', 0, 0) == p; });
        QVERIFY2(listed, qPrintable("Build-Depends lacks " + p));
    }
}

QTEST_MAIN(TestPackage)
#include "tst_package.moc"

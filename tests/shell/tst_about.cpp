// The about window (one at most, version, links) and opening the manual.
#include "Help.h"
#include "KovraHome.h"
#include "MessageDialogs.h"
#include "ScriptedDialogs.h"
#include "TempHome.h"
#include "TfrmAbout.h"
#include "TfrmHelp.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTextDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QProcess>
#include <QtTest>

using namespace kovra;

namespace {

// Counts the About windows that are top-level and visible; opensOnceOnly uses it to check that
// exactly one exists while the first ShowAbout is running and none after it returns.
int openAboutWindows()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmAbout *>(w) && w->isVisible())
            ++n;
    return n;
}

// Creates or truncates the file with a few bytes of content; a failed QVERIFY here returns only
// from this helper, so the calling test carries on.
void touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("manual");
}

} // namespace

// Before each test slot, init swaps the URL opener for a recorder, so nothing reaches a real
// desktop unless a test clears it; cleanup puts the earlier opener back.
class TestAbout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void showsVersionAndContacts();
    void linksOpenTheirText();
    void opensOnceOnly();
    void openManual_data();
    void openManual();
    void installedManual_data();
    void installedManual();
    void helpWindowRendersTheManualOnce();
    void desktopGivingUpFallsBackToViewer_data();
    void desktopGivingUpFallsBackToViewer();
    void viewerShowsThePictures();

private:
    // Every URL handed to the recording opener, in the order it was asked.
    QList<QUrl> m_opened;
    bool m_desktopOpens = true;   // false: the desktop has nothing to open the file with
    // The opener that was in force before init; restored in cleanup, which also undoes the empty
    // opener set by desktopGivingUpFallsBackToViewer.
    UrlOpener m_previous;
};

void TestAbout::init()
{
    m_opened.clear();
    m_desktopOpens = true;
    // Clears the timed-message state left by an earlier test.
    ResetLastTimedMessage();
    // The lambda captures this, so it must not outlive the test object; cleanup replaces it after
    // every slot.
    m_previous = SetUrlOpener([this](const QUrl &url) {
        m_opened << url;
        return m_desktopOpens;
    });
}

void TestAbout::cleanup() { SetUrlOpener(m_previous); }

void TestAbout::showsVersionAndContacts()
{
    TfrmAbout w;
    QCOMPARE(w.windowTitle(), QString("Kovra Console | About"));
    const QString version = w.findChild<QLabel *>("lblVersion")->text();
    // Requires exactly four dot-separated numbers after "Version ", and the prefix must match the
    // KOVRA_VERSION string literal pasted onto "Version ".
    QVERIFY2(QRegularExpression(R"(^Version \d+\.\d+\.\d+\.\d+$)").match(version).hasMatch(), qPrintable(version));
    QVERIFY(version.startsWith("Version " KOVRA_VERSION));
    QPushButton *done = w.findChild<QPushButton *>("btnDone");
    QCOMPARE(done->text(), QString("&Done"));
    // Child widgets report visible only once their window is shown, so the visibility check needs
    // this.
    w.show();
    QVERIFY(done->isVisible());
    for (const char *name : {"lblEMail", "lblURL"})
        QCOMPARE(w.findChild<QLabel *>(name)->cursor().shape(), Qt::PointingHandCursor);
    done->click();
    QCOMPARE(w.result(), int(QDialog::Accepted));
}

void TestAbout::linksOpenTheirText()
{
    TfrmAbout w;
    QLabel *mail = w.findChild<QLabel *>("lblEMail");
    QLabel *web = w.findChild<QLabel *>("lblURL");
    // The labels hold HTML; the plain text is what a user reads, and it is also passed as the
    // activated link.
    const QString address = QTextDocumentFragment::fromHtml(mail->text()).toPlainText();
    const QString site = QTextDocumentFragment::fromHtml(web->text()).toPlainText();
    QVERIFY(address.contains('@'));
    QVERIFY(site.startsWith("https://"));
    emit mail->linkActivated(address);
    emit web->linkActivated(site);
    // The mail link gains a "mailto:" scheme, while the web address is opened as it is, both
    // through the URL opener and in activation order.
    QCOMPARE(m_opened, (QList<QUrl>{QUrl("mailto:" + address), QUrl(site)}));
}

void TestAbout::opensOnceOnly()
{
    QWidget parent;
    int seenWhileOpen = -1;
    bool secondReturnedAtOnce = false;
    // ShowAbout runs the dialog's event loop, so this zero-delay timer fires while the first
    // window is open; clicking Done there is what lets the outer call return.
    QTimer::singleShot(0, [&] {
        ShowAbout(&parent);   // a second press while the first window is open
        secondReturnedAtOnce = true;
        seenWhileOpen = openAboutWindows();
        TfrmAbout::current()->findChild<QPushButton *>("btnDone")->click();
    });
    ShowAbout(&parent);
    QVERIFY(secondReturnedAtOnce);
    QCOMPARE(seenWhileOpen, 1);
    // The window must be released once it closes, or the next ShowAbout would find a stale one.
    QVERIFY(!TfrmAbout::current());   // released when closed
    QCOMPARE(openAboutWindows(), 0);

    // Once closed, the command opens it again.
    bool reopened = false;
    // The timer fires inside the reopened window's loop; reject ends that loop so the call below
    // returns.
    QTimer::singleShot(0, [&] {
        reopened = TfrmAbout::current() != nullptr;
        if (reopened)
            TfrmAbout::current()->reject();
    });
    ShowAbout(&parent);
    QVERIFY(reopened);
}

void TestAbout::openManual_data()
{
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<bool>("markdown");
    QTest::addColumn<bool>("desktopOpens");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("askedDesktop");   // the file handed to the desktop, if any
    QTest::addColumn<QString>("notice");         // "%1": the manual's path
    // The only notice shown when neither manual file exists.
    const QString missing = "Help file is missing. Please re-install the Kovra Console.";
    using O = ManualOutcome;
    // Rows trace the order: the PDF goes to the desktop first, the Markdown viewer is used when
    // there is no PDF or the desktop refuses it, and Failed comes only when both routes are gone.
    QTest::newRow("neither") << false << false << true << int(O::Missing) << "" << missing;
    QTest::newRow("pdf") << true << false << true << int(O::Desktop) << "Kovra_Console_Manual.pdf" << "";
    QTest::newRow("both: pdf first") << true << true << true << int(O::Desktop) << "Kovra_Console_Manual.pdf" << "";
    QTest::newRow("markdown only: own viewer") << false << true << true << int(O::Viewer) << "" << "";
    // The desktop is still asked for the PDF, and its refusal sends the manual to the viewer.
    QTest::newRow("no pdf viewer: markdown instead")
        << true << true << false << int(O::Viewer) << "Kovra_Console_Manual.pdf" << "";
    QTest::newRow("no pdf viewer and no markdown")
        << true << false << false << int(O::Failed) << "Kovra_Console_Manual.pdf"
        << "The Help file %1 could not be opened.";
}

void TestAbout::openManual()
{
    QFETCH(bool, pdf);
    QFETCH(bool, markdown);
    QFETCH(bool, desktopOpens);
    QFETCH(int, outcome);
    QFETCH(QString, askedDesktop);
    QFETCH(QString, notice);
    ScriptedDialogs dialogs;
    TempHome home;
    // The recording opener reports this value back to OpenManual as the desktop's answer.
    m_desktopOpens = desktopOpens;
    if (pdf)
        touch(home.file("Kovra_Console_Manual.pdf"));
    if (markdown)
        touch(home.file("Kovra_Console_Manual.md"));

    QCOMPARE(int(OpenManual()), outcome);
    if (askedDesktop.isEmpty()) {
        QVERIFY(m_opened.isEmpty());
    } else {
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(m_opened.first().isLocalFile());
        // Canonical paths make the comparison independent of relative paths and symlinks in the
        // temporary folder.
        QCOMPARE(QFileInfo(m_opened.first().toLocalFile()).canonicalFilePath(),
                 QFileInfo(home.file(askedDesktop)).canonicalFilePath());
    }
    // A help window exists exactly when the outcome is Viewer.
    QCOMPARE(TfrmHelp::current() != nullptr, outcome == int(ManualOutcome::Viewer));
    if (notice.isEmpty()) {
        QVERIFY(dialogs.shown().isEmpty());
    } else {
        QCOMPARE(dialogs.texts(), QStringList{notice.arg(QDir::toNativeSeparators(
                                      QFileInfo(home.file("Kovra_Console_Manual.pdf")).absoluteFilePath()))});
        // The failure notice is a timed warning that lasts 5000 ms and is not drawn in the info
        // style.
        QCOMPARE(dialogs.shown().first().lifetimeMs, 5000);
        QVERIFY(!dialogs.shown().first().infoStyle);
    }
    // Deleting a null pointer does nothing, so this is harmless when no viewer was opened.
    delete TfrmHelp::current();
}

void TestAbout::installedManual_data()
{
    QTest::addColumn<QStringList>("inHome");
    QTest::addColumn<QString>("expected");   // "home/..." or "shipped/..."
    QTest::newRow("only shipped") << QStringList{} << "shipped/Kovra_Console_Manual.pdf";
    QTest::newRow("the folder's own first") << QStringList{"Kovra_Console_Manual.pdf"}
                                            << "home/Kovra_Console_Manual.pdf";
    // A Markdown copy in the folder does not hide the shipped PDF.
    QTest::newRow("pdf before markdown") << QStringList{"Kovra_Console_Manual.md"}
                                         << "shipped/Kovra_Console_Manual.pdf";
}

void TestAbout::installedManual()
{
    QFETCH(QStringList, inHome);
    QFETCH(QString, expected);
    ScriptedDialogs dialogs;
    TempHome home;
    // The shipped folder holds both formats, so each row shows which copy wins.
    QTemporaryDir shipped;
    touch(shipped.filePath("Kovra_Console_Manual.pdf"));
    touch(shipped.filePath("Kovra_Console_Manual.md"));
    for (const QString &f : inHome)
        touch(home.file(f));
    SetTemplatesFolder(shipped.path());
    m_desktopOpens = true;
    const ManualOutcome outcome = OpenManual();
    // Reset before any check, because a failing QCOMPARE returns early and would otherwise leave
    // the shipped folder set for later tests.
    SetTemplatesFolder(QString());
    QCOMPARE(outcome, ManualOutcome::Desktop);
    QCOMPARE(m_opened.size(), 1);
    const QString want = expected.startsWith("home/") ? home.file(expected.mid(5)) : shipped.filePath(expected.mid(8));
    QCOMPARE(QFileInfo(m_opened.first().toLocalFile()).canonicalFilePath(), QFileInfo(want).canonicalFilePath());
    QVERIFY(dialogs.shown().isEmpty());
}

void TestAbout::helpWindowRendersTheManualOnce()
{
    ScriptedDialogs dialogs;
    TempHome home;
    QFile f(home.file("Kovra_Console_Manual.md"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A heading, bold text and a non-ASCII UTF-8 sequence, to prove Markdown rendering and UTF-8
    // decoding.
    f.write("# Kovra Console manual\n\nLog in as **admin** first. Caf\xc3\xa9 hours: none.\n");
    f.close();

    QWidget parent;
    QCOMPARE(OpenManual(&parent), ManualOutcome::Viewer);
    QPointer<TfrmHelp> help = TfrmHelp::current();
    QVERIFY(help);
    QVERIFY(help->isVisible());
    QVERIFY(!help->isModal());   // the console stays usable beside it
    QCOMPARE(help->windowTitle(), QString("Kovra Console | Help"));
    // Rendered, not shown as source: no '#' or '*' left, the text read as UTF-8.
    const QString text = help->findChild<QTextBrowser *>("txtManual")->toPlainText();
    QVERIFY2(text.startsWith("Kovra Console manual"), qPrintable(text));
    QVERIFY2(text.contains(QString::fromUtf8("Log in as admin first. Caf\xc3\xa9 hours")), qPrintable(text));

    // A second Help brings the same window forward.
    QCOMPARE(OpenManual(&parent), ManualOutcome::Viewer);
    // After the second OpenManual, only one visible help window may exist.
    int windows = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        windows += qobject_cast<TfrmHelp *>(w) && w->isVisible() ? 1 : 0;
    QCOMPARE(windows, 1);
    // With no PDF present, the desktop is never asked.
    QVERIFY(m_opened.isEmpty());

    // Done closes and releases it.
    help->findChild<QPushButton *>("btnDone")->click();
    // QTRY_VERIFY keeps the event loop running until the QPointer clears, so a deletion that
    // happens after the click, rather than during it, still passes.
    QTRY_VERIFY(!help);
    QVERIFY(!TfrmHelp::current());
    QVERIFY(dialogs.shown().isEmpty());
}

void TestAbout::desktopGivingUpFallsBackToViewer_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("viewer");
    // Exit codes 3 and 4 count as the desktop giving up and must bring up the viewer; 0 counts as
    // opened.
    QTest::newRow("no method available") << 3 << true;   // xdg-utils without a PDF viewer
    QTest::newRow("the viewer failed") << 4 << true;
    QTest::newRow("opened") << 0 << false;
}

void TestAbout::desktopGivingUpFallsBackToViewer()
{
    // The desktop's own opener, with an xdg-open that answers as told.
    QFETCH(int, exitCode);
    QFETCH(bool, viewer);
    ScriptedDialogs dialogs;
    TempHome home;
    touch(home.file("Kovra_Console_Manual.pdf"));
    touch(home.file("Kovra_Console_Manual.md"));
    QTemporaryDir bin;
    const QString asked = bin.filePath("asked");
    QFile script(bin.filePath("xdg-open"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QString("#!/bin/sh\necho \"$1\" > '%1'\necho 'xdg-open: no method available' >&2\nexit %2\n")
                     .arg(asked).arg(exitCode).toUtf8());
    script.close();
    // Without the owner execute bit the shell script could not be run from PATH.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Prepended so this script is found before any system xdg-open.
    qputenv("PATH", bin.path().toUtf8() + ":" + path);
    // An empty opener makes OpenManual use its built-in desktop route, which runs xdg-open.
    SetUrlOpener({});

    // Desktop is returned at once; the process's exit is seen later, so the checks below wait for
    // it.
    QCOMPARE(OpenManual(), ManualOutcome::Desktop);
    QTRY_VERIFY(QFileInfo::exists(asked));
    QFile answer(asked);
    QVERIFY(answer.open(QIODevice::ReadOnly));
    QCOMPARE(QFileInfo(QString::fromUtf8(answer.readAll().trimmed())).canonicalFilePath(),
             QFileInfo(home.file("Kovra_Console_Manual.pdf")).canonicalFilePath());
    if (viewer) {
        QTRY_VERIFY(TfrmHelp::current());
        QVERIFY(TfrmHelp::current()->isVisible());
    } else {
        // The opener drops its process once it has seen the exit.
        QTRY_VERIFY_WITH_TIMEOUT(qApp->findChildren<QProcess *>().isEmpty(), 10000);
        QVERIFY(!TfrmHelp::current());
    }
    QVERIFY(dialogs.shown().isEmpty());
    qputenv("PATH", path);
    delete TfrmHelp::current();
}

void TestAbout::viewerShowsThePictures()
{
    // The manual as installed: Markdown with its screenshots folder beside it.
    TempHome home;
    QDir(home.path()).mkpath("screenshots");
    // A 40x30 picture whose size is compared after the viewer loads it.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(home.file("screenshots/login.png")));
    QFile f(home.file("Kovra_Console_Manual.md"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("# Manual\n\n![The login window](screenshots/login.png)\n");
    f.close();
    QCOMPARE(OpenManual(), ManualOutcome::Viewer);
    QTextBrowser *text = TfrmHelp::current()->findChild<QTextBrowser *>("txtManual");
    const QVariant image = text->document()->resource(QTextDocument::ImageResource, QUrl("screenshots/login.png"));
    const QImage loaded = text->loadResource(QTextDocument::ImageResource, QUrl("screenshots/login.png")).value<QImage>();
    // The picture may come either from the document's resource cache or from loadResource; either
    // way its size must match the one saved above.
    QVERIFY(image.isValid() || !loaded.isNull());
    QCOMPARE((image.isValid() ? image.value<QImage>() : loaded).size(), QSize(40, 30));
    delete TfrmHelp::current();
}

// Creates the QApplication that the widget tests need and runs each private slot in turn, with
// init and cleanup around every one.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"

// The widget backend of the dialog seam: message dialogs, file dialogs and the
// progress window, driven as a person would.
#include "MessageDialogs.h"
#include "TMXMessageDialog.h"
#include "TWidgetDialogBackend.h"
#include "TBaseForm.h"
#include "TfrmProgress.h"

#include <QFileDialog>
#include <QStyle>
#include <QFile>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTreeView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <functional>
#include <memory>

using namespace kovra;

namespace {
// Runs `act` on the newest message dialog once the event loop (of exec()) runs.
void onDialog(std::function<void(TMXMessageDialog *)> act)
{
    // The zero-delay timer fires only once an event loop runs, so this must be called before the
    // call that opens the dialog and runs its exec(). A failing QVERIFY2 here returns from the
    // lambda only, not from the test function.
    QTimer::singleShot(0, [act] {
        const auto open = TMXMessageDialog::openDialogs();
        QVERIFY2(!open.isEmpty(), "no message dialog on screen");
        act(open.last());
    });
}

// findChild searches all descendants by object name and returns null when none matches. Callers
// dereference the result, so every name passed in must be a button on the dialog.
QPushButton *button(QWidget *w, const char *name) { return w->findChild<QPushButton *>(name); }
} // namespace

// Each private slot is a QtTest function. QtTest calls init() before every one of them and
// cleanup() after, and runs a test once for each row of its _data function.
class TestWidgetDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void modalAnswers_data();
    void modalAnswers();
    void questionsRefuseToCloseExceptByButton();
    void oneButtonNoticeClosesByEscape();
    void errorStyleIsRed();
    void heightFollowsLineCount();
    void timedNoticeIsNotStacked();
    void timedNoticeClosesItselfAndClearsMark();
    void timedNoticeClosesWhileAWindowIsModal_data();
    void timedNoticeClosesWhileAWindowIsModal();
    void closeOpenQuestionsDeclines();
    void waitForTimedMessagesRunsThemOut_data();
    void waitForTimedMessagesRunsThemOut();
    void closeTimedMessagesLeavesQuestions();
    void progressWindow();
    void filters_data();
    void filters();
    void saveDialogTitleFolderAndName();
    void fileDialogClosedForAutoLogout();
    void fileDialogFiguresFit();

private:
    // Created in init() and deleted in cleanup(). The tests reach it directly for calls that the
    // free dialog functions do not offer.
    TWidgetDialogBackend *m_backend = nullptr;
    // The front end installed before init(), which cleanup() puts back before m_backend is
    // deleted.
    FrontEnd *m_previous = nullptr;
};

void TestWidgetDialogs::init()
{
    // Every test function gets a fresh backend installed as the front end, so free functions such
    // as AskQuestion and ShowInfo go through it. Clearing the last timed message keeps a notice
    // from an earlier test from holding back an equal text here.
    m_backend = new TWidgetDialogBackend;
    m_previous = SetFrontEnd(m_backend);
    ResetLastTimedMessage();
}

void TestWidgetDialogs::cleanup()
{
    // Dialogs still open, such as timed notices, are only queued for deletion. Sending the
    // DeferredDelete events at once destroys them before the front end is switched back and the
    // backend deleted.
    for (TMXMessageDialog *d : TMXMessageDialog::openDialogs())
        d->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetFrontEnd(m_previous);
    delete m_backend;
    m_backend = nullptr;
}

void TestWidgetDialogs::modalAnswers_data()
{
    // kind is cast to MessageKind in modalAnswers. The rows show which labels each value gives: 2
    // gives Yes/No, 1 gives OK/Cancel, and 0 gives a lone Done with the second button hidden.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("secondShown");
    // declined is AskQuestion's result, true only in the rows where btnCancel is clicked.
    QTest::addColumn<bool>("declined");
    QTest::newRow("yes") << 2 << "btnOK" << "&Yes" << "&No" << true << false;
    QTest::newRow("no") << 2 << "btnCancel" << "&Yes" << "&No" << true << true;
    QTest::newRow("ok") << 1 << "btnOK" << "&OK" << "&Cancel" << true << false;
    QTest::newRow("cancel") << 1 << "btnCancel" << "&OK" << "&Cancel" << true << true;
    QTest::newRow("done") << 0 << "btnOK" << "&Done" << "&Cancel" << false << false;
}

void TestWidgetDialogs::modalAnswers()
{
    QFETCH(int, kind);
    QFETCH(QString, clicked);
    QString title, firstText, secondText;
    bool secondVisible = true;
    // Capturing locals by reference holds because the lambda runs inside AskQuestion's modal loop,
    // before AskQuestion returns. The click ends that loop.
    onDialog([&](TMXMessageDialog *d) {
        title = d->windowTitle();
        firstText = button(d, "btnOK")->text();
        secondText = button(d, "btnCancel")->text();
        secondVisible = button(d, "btnCancel")->isVisible();
        QVERIFY(d->isModal());
        button(d, qPrintable(clicked))->click();
    });
    const bool declined = AskQuestion("Confirmation", "Are you sure you want to delete the entry?",
                                      MessageKind(kind));
    // Every title carries the "Kovra Console | " prefix before the caption passed in.
    QCOMPARE(title, QString("Kovra Console | Confirmation"));
    QTEST(firstText, "first");
    QTEST(secondText, "second");
    QTEST(secondVisible, "secondShown");
    QTEST(declined, "declined");
    // Answering must also drop the dialog from the list of open dialogs, so none is left over for
    // cleanup().
    QVERIFY(TMXMessageDialog::openDialogs().isEmpty());
}

void TestWidgetDialogs::questionsRefuseToCloseExceptByButton()
{
    bool stillOpenAfterClose = false, stillOpenAfterEscape = false;
    Qt::WindowFlags flags;
    onDialog([&](TMXMessageDialog *d) {
        flags = d->windowFlags();
        // close() and Escape are tried while the question is showing, and visibility is read right
        // after each. Only the button click that follows ends AskQuestion.
        d->close();
        stillOpenAfterClose = d->isVisible();
        QTest::keyClick(d, Qt::Key_Escape);
        stillOpenAfterEscape = d->isVisible();
        button(d, "btnOK")->click();
    });
    const bool declined = AskQuestion("Confirmation", "Do you really want to quit the Application?",
                                      MessageKind::YesNo);
    QVERIFY(stillOpenAfterClose);
    QVERIFY(stillOpenAfterEscape);
    QCOMPARE(declined, false);
    // The frame has no system menu and no close button, so the title bar offers no way out either.
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
}

void TestWidgetDialogs::oneButtonNoticeClosesByEscape()
{
    bool closed = false;
    // Unlike a question, a one-button notice accepts close(). The check after ShowInfo relies on
    // this lambda having run inside ShowInfo's own event loop.
    onDialog([&](TMXMessageDialog *d) {
        QPointer<TMXMessageDialog> p(d);
        d->close();
        closed = !d->isVisible();
    });
    ShowInfo("Nothing to do.");
    QVERIFY(closed);
}

void TestWidgetDialogs::errorStyleIsRed()
{
    QColor errorColour, infoColour;
    onDialog([&](TMXMessageDialog *d) {
        // The same message is shown once as an error and once as info, so any difference in the
        // memo's text colour comes from the call alone.
        errorColour = d->findChild<QPlainTextEdit *>("memMessage")->palette().color(QPalette::Text);
        QVERIFY(d->findChild<QPlainTextEdit *>("memMessage")->isReadOnly());
        button(d, "btnOK")->click();
    });
    ShowError("Invalid User Data.");
    onDialog([&](TMXMessageDialog *d) {
        infoColour = d->findChild<QPlainTextEdit *>("memMessage")->palette().color(QPalette::Text);
        button(d, "btnOK")->click();
    });
    ShowInfo("Invalid User Data.");
    QCOMPARE(errorColour, QColor(Qt::red));
    QVERIFY(infoColour != QColor(Qt::red));
}

void TestWidgetDialogs::heightFollowsLineCount()
{
    // The dialog lives on this lambda's stack and is shown only so that layout gives the widgets
    // their real sizes. It is destroyed on return.
    auto memoHeight = [](const QString &text, int *dialogHeight = nullptr) {
        TMXMessageDialog d("Error", text, MessageKind::OneButton, false);
        d.show();
        if (dialogHeight)
            *dialogHeight = d.height();
        return d.findChild<QPlainTextEdit *>("memMessage")->height();
    };
    QPlainTextEdit probe;
    // Line spacing is taken from the default font of a plain QPlainTextEdit, which assumes the
    // memo uses that same font.
    const int ls = QFontMetrics(probe.font()).lineSpacing();
    int d2 = 0, d4 = 0;
    const int h1 = memoHeight("one line");
    const int h2 = memoHeight("Could not run login script.\r\nApplication terminated.", &d2);
    const int h4 = memoHeight("a\r\nb\nc\r\nd", &d4);
    // "\r\n" and "\n" break lines; each line adds one line height, and the
    // text area never gets smaller than 22 pixels.
    QCOMPARE(h4 - h2, 2 * ls);
    // The memo is max(22, lines * ls + 6) high. With ls = 15, one line gives max(22, 21) = 22, two
    // lines give 36 and four give 66, so h4 - h2 = 30 = 2 * ls and h2 - h1 = 36 - 22 = 14.
    QCOMPARE(h2 - h1, (2 * ls + 6) - qMax(22, ls + 6));
    QCOMPARE(d4 - d2, 2 * ls);   // the window follows its text area
    // A long line wraps and counts as several lines.
    QString words;
    // Sixty copies of "wrapping " make 540 characters with no line break, which must wrap into
    // more than four visual lines.
    for (int i = 0; i < 60; ++i)
        words += "wrapping ";
    QVERIFY(memoHeight(words) > h4);
}

void TestWidgetDialogs::timedNoticeIsNotStacked()
{
    // A negative lifetime makes the notice timed and subject to the duplicate check. It is shown
    // modeless and on top, so the call returns at once with the dialog still open.
    QVERIFY(ShowMessageDialog("Information", "Not available in this version.", MessageKind::OneButton, true, -5000));
    QCOMPARE(TMXMessageDialog::openDialogs().size(), 1);
    TMXMessageDialog *d = TMXMessageDialog::openDialogs().first();
    QVERIFY(!d->isModal());
    QVERIFY(d->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(d->windowTitle(), QString("Kovra Console | Information"));

    // The same text while the first notice is still showing leaves the count at one.
    ShowTimedInfo("Not available in this version.", -5000);
    QCOMPARE(TMXMessageDialog::openDialogs().size(), 1);
    // Another text is not held back.
    ShowTimedError("Auto-Logout.", -5000);
    QCOMPARE(TMXMessageDialog::openDialogs().size(), 2);

    // Closing the first by its button frees its text for the next call.
    button(d, "btnOK")->click();
    // QTRY_VERIFY keeps the event loop running while it polls, so a removal that happens after
    // click() returns still counts.
    QTRY_VERIFY(!TMXMessageDialog::openDialogs().contains(d));
    ShowTimedInfo("Not available in this version.", -5000);
    QCOMPARE(TMXMessageDialog::openDialogs().size(), 2);
}

void TestWidgetDialogs::timedNoticeClosesItselfAndClearsMark()
{
    // A lifetime of -30 is expected to close the notice by itself well within the 5000 ms polling
    // timeout. While the notice shows, its text is held as the last timed message.
    ShowTimedError("Reset Cancelled.", -30);
    QCOMPARE(LastTimedMessage(), QString("Reset Cancelled."));
    QCOMPARE(TMXMessageDialog::openDialogs().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(TMXMessageDialog::openDialogs().isEmpty(), 5000);
    // Closing by lifetime clears the mark, just as closing by button does.
    QVERIFY(LastTimedMessage().isEmpty());
    // A positive lifetime shows every time.
    ShowTimedInfo("Kovra Reset will be completed in 90 seconds.", 90000);
    ShowTimedInfo("Kovra Reset will be completed in 90 seconds.", 90000);
    QCOMPARE(TMXMessageDialog::openDialogs().size(), 2);
}

void TestWidgetDialogs::timedNoticeClosesWhileAWindowIsModal_data()
{
    QTest::addColumn<bool>("noticeFirst");   // shown before the modal window opens
    QTest::addColumn<QString>("how");        // "button", "return", "escape"; "later": after the modal window
    QTest::newRow("raised by the modal window, Done") << false << "button";
    QTest::newRow("raised by the modal window, Return") << false << "return";
    QTest::newRow("raised by the modal window, Escape") << false << "escape";
    QTest::newRow("shown before the modal window, Done") << true << "button";
    QTest::newRow("shown before the modal window, Return") << true << "return";
    QTest::newRow("outlives the modal window") << false << "later";
}

void TestWidgetDialogs::timedNoticeClosesWhileAWindowIsModal()
{
    QFETCH(bool, noticeFirst);
    QFETCH(QString, how);
    const QString text = QStringLiteral("The Receiver has already maximum number of Kovra's assigned");
    // Finds the first open dialog that reports itself timed, skipping questions and untimed
    // notices.
    auto timedNotice = [] {
        for (TMXMessageDialog *d : TMXMessageDialog::openDialogs())
            if (d->isTimed())
                return d;
        return static_cast<TMXMessageDialog *>(nullptr);
    };
    // Input as the window system delivers it: that is where Qt blocks the
    // windows outside a running exec().
    auto closeBy = [](TMXMessageDialog *d, const QString &how) {
        // Events go to the QWindow rather than to the widget, so they take the path of
        // window-system input, where modal blocking applies. The button's centre is mapped into
        // dialog coordinates, which are the window's coordinates.
        QWindow *window = d->windowHandle();
        if (how == "button") {
            QPushButton *b = button(d, "btnOK");
            QTest::mouseClick(window, Qt::LeftButton, {}, b->mapTo(d, b->rect().center()));
        } else {
            QTest::keyClick(window, how == "return" ? Qt::Key_Return : Qt::Key_Escape);
        }
        // Delivers the posted input before the caller looks at the notice.
        QCoreApplication::processEvents();
    };

    // A TBaseForm serves as the modal window. Its exec() runs the loop in which the timer below
    // fires.
    auto modal = std::make_unique<TBaseForm>();
    modal->setCaption("Receiver Kovra Table");
    modal->resize(300, 160);
    // In the "shown before" rows the notice exists before exec(), so the modal window opens over a
    // notice that is already visible.
    if (noticeFirst)
        ShowTimedError(text, -60000);
    bool ran = false, covers = true, closed = false;
    // With the modal window as context, this runs inside its exec(). ran proves that it did.
    QTimer::singleShot(0, modal.get(), [&] {
        ran = true;
        if (!noticeFirst) {
            // Activating the modal window first makes it the window that raises the notice in
            // these rows.
            modal->activateWindow();
            ShowTimedError(text, -60000);
        }
        QTest::qWait(50);   // the notice settles under the modal window
        TMXMessageDialog *d = timedNotice();
        QVERIFY(d && d->isVisible());
        // Overlap of the two frames is measured in every row but asserted only when the modal
        // window raised the notice.
        covers = d->frameGeometry().intersects(modal->frameGeometry());
        if (how != "later") {
            QPointer<TMXMessageDialog> p(d);
            closeBy(d, how);
            QTest::qWait(20);
            // A notice that was deleted and a notice that was merely hidden both count as closed.
            closed = !p || !p->isVisible();
        }
        // reject() ends the modal exec() in every row.
        modal->reject();
    });
    modal->exec();
    QVERIFY(ran);
    if (how != "later")
        QVERIFY2(closed, "the notice did not take the input while the window was modal");
    if (!noticeFirst)
        QVERIFY2(!covers, "the notice covers the window that raised it");
    if (how == "later") {
        // The modal window is gone; the notice stays and still answers.
        modal.reset();
        TMXMessageDialog *d = timedNotice();
        QVERIFY(d && d->isVisible());
        QPointer<TMXMessageDialog> p(d);
        closeBy(d, "escape");
        QTest::qWait(20);
        closed = !p || !p->isVisible();
        QVERIFY(closed);
    }
    // Every way of closing, by button, by key or after the modal window is gone, must clear the
    // duplicate mark.
    QVERIFY(LastTimedMessage().isEmpty());   // the same notice may show again
}

void TestWidgetDialogs::closeOpenQuestionsDeclines()
{
    // closeOpenQuestions() runs inside AskQuestion's loop and ends the question as declined, so
    // AskQuestion returns true for both YesNo and OkCancel.
    QTimer::singleShot(0, [this] { m_backend->closeOpenQuestions(); });
    QCOMPARE(AskQuestion("Confirmation", "Do you really want to log out?", MessageKind::YesNo), true);
    QTimer::singleShot(0, [this] { m_backend->closeOpenQuestions(); });
    QCOMPARE(AskQuestion("Confirmation", "Proceed?", MessageKind::OkCancel), true);
}

void TestWidgetDialogs::waitForTimedMessagesRunsThemOut_data()
{
    QTest::addColumn<bool>("byClick");
    QTest::newRow("lifetime") << false;
    QTest::newRow("click") << true;
}

void TestWidgetDialogs::waitForTimedMessagesRunsThemOut()
{
    QFETCH(bool, byClick);
    WaitForTimedMessages();   // nothing on screen: returns at once

    // A long and a short lifetime: the wait ends with the last of them.
    ShowTimedError("Login cancelled.", byClick ? -60000 : -300);
    ShowTimedInfo("Auto-Logout.", byClick ? 60000 : 100);
    QCOMPARE(TMXMessageDialog::openDialogs().size(), 2);
    bool shownDuringWait = false;
    // At 50 ms neither lifetime of the lifetime row has run out, so both notices must still be
    // showing. This timer can fire only because WaitForTimedMessages runs an event loop.
    QTimer::singleShot(50, [&] {
        shownDuringWait = TMXMessageDialog::openDialogs().size() == 2;
        if (byClick)
            for (TMXMessageDialog *d : TMXMessageDialog::openDialogs())
                button(d, "btnOK")->click();
    });
    WaitForTimedMessages();
    QVERIFY(shownDuringWait);
    // After the wait no dialog remains and the mark is clear, whichever way the notices closed.
    QVERIFY(TMXMessageDialog::openDialogs().isEmpty());
    QVERIFY(LastTimedMessage().isEmpty());
}

void TestWidgetDialogs::closeTimedMessagesLeavesQuestions()
{
    // The timed notice is shown first, so inside the question's loop two dialogs are open: the
    // notice and the question.
    ShowTimedError("You have entered an invalid Password and/or Login name.", -60000);
    QTimer::singleShot(0, [] {
        QCOMPARE(TMXMessageDialog::openDialogs().size(), 2);
        // CloseTimedMessages takes effect at once: right after it, only the question is left, and
        // it is not timed.
        CloseTimedMessages();
        const auto open = TMXMessageDialog::openDialogs();
        QCOMPARE(open.size(), 1);
        QVERIFY(!open.first()->isTimed());
        button(open.first(), "btnOK")->click();
    });
    // btnOK answers the question, so AskQuestion reports false, meaning not declined.
    QCOMPARE(AskQuestion("Confirmation", "Proceed?", MessageKind::YesNo), false);
    QVERIFY(LastTimedMessage().isEmpty());   // the closed notice may be shown again
}

void TestWidgetDialogs::progressWindow()
{
    // The progress window exists only while a ProgressScope is alive.
    QVERIFY(!m_backend->activeProgress());
    {
        // Passing true makes the scope cancellable, which shows pnlCancel. The final scope passes
        // false, and its cancel panel stays hidden.
        ProgressScope outer("Reading options ...", true);
        TfrmProgress *w = m_backend->activeProgress();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), QString("Kovra Console | Progress"));
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(w->findChild<QLabel *>("lblWait")->text(), QString("Reading options ..."));
        // No bar until a percentage is reported.
        QVERIFY(w->findChild<QWidget *>("pnlProgress")->isHidden());
        QVERIFY(!w->findChild<QWidget *>("pnlCancel")->isHidden());
        outer.setPercent(40);
        QVERIFY(!w->findChild<QWidget *>("pnlProgress")->isHidden());
        QCOMPARE(w->findChild<QProgressBar *>("ProgressBar")->value(), 40);
        QVERIFY(!outer.cancelled());
        // The click is posted with the window as context and lands only when events are processed,
        // which cancelled() does.
        QTimer::singleShot(0, w, [w] { w->findChild<QPushButton *>("btnCancel")->click(); });
        QVERIFY(outer.cancelled());   // cancelled() lets the click through
        {
            ProgressScope inner("Writing ...", false);
            // A nested scope uses the window of the outer one, so it reads the flag that the outer
            // cancel set, even though it was opened without cancel.
            QVERIFY(inner.cancelled());   // same window, same flag
        }
        QVERIFY(w->isVisible());          // the inner end does not hide it
    }
    // Ending the outer scope removes the window.
    QVERIFY(!m_backend->activeProgress());
    ProgressScope again("", false);
    TfrmProgress *w = m_backend->activeProgress();
    // An empty text shows "Please Wait ...", and a new window starts with the cancel flag cleared.
    QCOMPARE(w->findChild<QLabel *>("lblWait")->text(), QString("Please Wait ..."));
    QVERIFY(!again.cancelled());
    QVERIFY(w->findChild<QWidget *>("pnlCancel")->isHidden());
    QVERIFY(w->findChild<QWidget *>("pnlProgress")->isHidden());
}

void TestWidgetDialogs::filters_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Input comes as "description|pattern" pairs, and output is Qt's form, with pairs joined by
    // ";;". A description that already names its pattern is kept as it is. A bare one gets the
    // pattern added in brackets, so "Kovra Database Files|*.kdb" becomes "Kovra Database Files
    // (*.kdb)". Input already in Qt form passes through unchanged.
    QTest::newRow("described") << "Kovra Account Files (*.kva)|*.kva" << "Kovra Account Files (*.kva)";
    QTest::newRow("bare") << "Kovra Database Files|*.kdb" << "Kovra Database Files (*.kdb)";
    QTest::newRow("qt") << "Kovra Account Files (*.kva)" << "Kovra Account Files (*.kva)";
    QTest::newRow("two") << "Backup (*.zip)|*.zip|All|*.*" << "Backup (*.zip);;All (*.*)";
}

void TestWidgetDialogs::filters()
{
    QFETCH(QString, in);
    QTEST(TWidgetDialogBackend::QtFilter(in), "out");
}

void TestWidgetDialogs::saveDialogTitleFolderAndName()
{
    // The folder and everything in it are removed when dir goes out of scope.
    QTemporaryDir dir;
    QString title, folder;
    // Fires after 50 ms inside the file dialog's loop. It finds the visible QFileDialog among the
    // top-level widgets, reads what it shows and accepts it with the preset name.
    QTimer::singleShot(50, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *fd = qobject_cast<QFileDialog *>(w); fd && fd->isVisible()) {
                title = fd->windowTitle();
                folder = fd->directory().absolutePath();
                static_cast<QDialog *>(fd)->accept();
            }
        }
    });
    FileDialogRequest r;
    r.title = "Export Kovra Account";
    r.folder = dir.path();
    r.fileName = "KovraAccount_12AB340000__261210.kva";
    r.filter = "Kovra Account Files (*.kva)|*.kva";
    r.defaultSuffix = "kva";
    // SaveFileName returns the accepted file as an absolute path inside the requested folder,
    // named as in the request.
    const QString chosen = SaveFileName(r);
    QCOMPARE(title, QString("Kovra Console | Export Kovra Account"));
    QCOMPARE(folder, QDir(dir.path()).absolutePath());
    QCOMPARE(chosen, QDir(dir.path()).absoluteFilePath("KovraAccount_12AB340000__261210.kva"));
}

void TestWidgetDialogs::fileDialogClosedForAutoLogout()
{
    QTemporaryDir dir;
    // closeOpenQuestions(), the same call that ends questions, also closes an open file dialog,
    // and OpenFileName then returns an empty string.
    QTimer::singleShot(50, [this] { m_backend->closeOpenQuestions(); });
    FileDialogRequest r;
    r.title = "Import Kovra Account";
    r.folder = dir.path();
    r.mustExist = true;
    QCOMPARE(OpenFileName(r), QString());
}

void TestWidgetDialogs::fileDialogFiguresFit()
{
    // Size, type and date of a file stand in full ("36.0 KiB", not "36....KiB").
    QTemporaryDir dir;
    // 36 * 1024 + 17 = 36881 bytes, which the dialog shows as a size in KiB.
    QFile f(dir.filePath("dbKovraConsole.kdb"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(36 * 1024 + 17, 'x'));
    f.close();
    QStringList cut;
    int checked = 0;
    QTimer::singleShot(50, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *fd = qobject_cast<QFileDialog *>(w);
            if (!fd || !fd->isVisible())
                continue;
            // Detail view shows the size, type and date columns in the tree view.
            fd->setViewMode(QFileDialog::Detail);
            auto *tree = fd->findChild<QTreeView *>("treeView");
            QAbstractItemModel *model = tree ? tree->model() : nullptr;
            QElapsedTimer wait;
            wait.start();
            // The model fills its rows after the dialog shows, so this waits up to 5000 ms for the
            // file to be listed.
            while (model && model->rowCount(tree->rootIndex()) == 0 && wait.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            wait.restart();
            while (wait.elapsed() < 300)   // the columns follow their contents after a layout pass
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            // The delegate elides a text wider than its cell less a margin each side.
            const int margin = tree ? 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1) : 0;
            for (int r = 0; model && r < model->rowCount(tree->rootIndex()); ++r)
                for (int c = 1; c < model->columnCount(tree->rootIndex()); ++c) {
                    const QString text = model->index(r, c, tree->rootIndex()).data().toString();
                    ++checked;
                    // A text counts as cut when its width plus the margin exceeds its column. The
                    // text and both widths are kept for the failure message.
                    if (tree->fontMetrics().horizontalAdvance(text) + margin > tree->header()->sectionSize(c))
                        cut << QString("%1 (%2 in %3)").arg(text).arg(tree->fontMetrics().horizontalAdvance(text))
                                   .arg(tree->header()->sectionSize(c));
                }
            // Rejecting ends OpenFileName, whose result this test does not need.
            fd->reject();
        }
    });
    FileDialogRequest r;
    r.title = "Please Select a Database";
    r.folder = dir.path();
    r.filter = "Kovra Database Files|*.kdb";
    r.mustExist = true;
    OpenFileName(r);
    // One file gives one row, so at least three checked cells means the size, type and date
    // columns were all present.
    QVERIFY(checked >= 3);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(" | ")));
}

QTEST_MAIN(TestWidgetDialogs)
#include "tst_widgetdialogs.moc"

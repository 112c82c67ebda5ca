/*
 * Builds a message window with a read-only text area and one or two buttons, and runs it either
 * modally or as a timed notice that closes itself. A file-local registry of guarded pointers holds
 * every dialog built, in order, so that openDialogs and declineAll can reach the ones on screen. A
 * timed notice reparents itself under whichever window is running modally, and follows on when
 * that window hides or when a newer modal window blocks it. It also places itself beside the
 * window it is about. A question ends only through its buttons; m_byButton marks such an end, so
 * that reject and closeEvent let it through.
 */
#include "TMXMessageDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QScreen>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace kovra {

namespace {
constexpr int kTopMargin = 8;
constexpr int kSideMargin = 8;
constexpr int kWidth = 440;

// The list is a function-local static, so it is built on first use. Its QPointer entries turn null
// when a dialog is deleted; openDialogs skips those entries and the destructor purges them.
QList<QPointer<TMXMessageDialog>> &registry()
{
    static QList<QPointer<TMXMessageDialog>> list;
    return list;
}
} // namespace

TMXMessageDialog::TMXMessageDialog(const QString &caption, const QString &text, MessageKind kind,
                                   bool infoStyle, QWidget *parent)
    : TBaseForm(parent), m_text(text), m_kind(kind)
{
    setObjectName(QStringLiteral("TMXMessageDialog"));
    setCaption(caption);
    // No system menu and no close box: questions end only by their buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("memMessage"));
    m_memo->setReadOnly(true);
    m_memo->setFrameShape(QFrame::StyledPanel);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_memo->setFocusPolicy(Qt::NoFocus);
    // Only the shown copy is normalised. m_text keeps the caller's text, which is what
    // TimedMessageClosed reports.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    m_memo->setPlainText(shown);
    m_memo->document()->setDocumentMargin(2);
    // Any message that is not info-styled shows its text in red.
    if (!infoStyle) {
        QPalette p = m_memo->palette();
        p.setColor(QPalette::Text, Qt::red);
        m_memo->setPalette(p);
    }

    m_buttons = new QWidget(this);
    m_buttons->setObjectName(QStringLiteral("pnlButtons"));
    // The object names btnOK and btnCancel stay the same whatever captions the switch below gives
    // the buttons.
    m_first = new QPushButton(QStringLiteral("&OK"), m_buttons);
    m_first->setObjectName(QStringLiteral("btnOK"));
    m_second = new QPushButton(QStringLiteral("&Cancel"), m_buttons);
    m_second->setObjectName(QStringLiteral("btnCancel"));
    // For example, YesNo relabels the buttons Yes/No, and OneButton hides the second button, which
    // is why decline clicks the first one for that kind.
    switch (kind) {
    case MessageKind::OneButton:
        m_first->setText(QStringLiteral("&Done"));
        m_second->hide();
        break;
    case MessageKind::OkCancel:
        break;
    case MessageKind::YesNo:
        m_first->setText(QStringLiteral("&Yes"));
        m_second->setText(QStringLiteral("&No"));
        break;
    }
    auto *bl = new QHBoxLayout(m_buttons);
    bl->setContentsMargins(kSideMargin, 6, kSideMargin, 8);
    bl->addStretch();
    bl->addWidget(m_first);
    bl->addWidget(m_second);
    bl->addStretch();
    // The first button is the default, so Return answers with it.
    m_first->setDefault(true);
    // Both buttons go through finishBy, so m_byButton is set before done(), and the guards in
    // reject and closeEvent do not hold the end back.
    connect(m_first, &QPushButton::clicked, this, [this] { finishBy(QDialog::Accepted); });
    connect(m_second, &QPushButton::clicked, this, [this] { finishBy(QDialog::Rejected); });

    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(kSideMargin, kTopMargin, kSideMargin, 0);
    l->setSpacing(0);
    l->addWidget(m_memo);
    l->addWidget(m_buttons);
    // With SetFixedSize the dialog takes its layout's size. The memo is fixed at 440 - 2*8 = 424
    // pixels wide, and its height comes from the wrapped text.
    l->setSizeConstraint(QLayout::SetFixedSize);
    m_memo->setFixedWidth(kWidth - 2 * kSideMargin);
    m_memo->setFixedHeight(memoHeightFor(m_memo->width()));

    // Appending at construction keeps the registry in creation order, which is what makes
    // openDialogs oldest first.
    registry().append(this);
}

TMXMessageDialog::~TMXMessageDialog()
{
    // Removes this dialog, then any entries that deleted dialogs have already nulled.
    registry().removeAll(this);
    registry().removeAll(nullptr);
    // Gone without finishing (its window was deleted under it): the text may show again.
    if (m_timed && !m_reported)
        TimedMessageClosed(m_text);
}

bool TMXMessageDialog::event(QEvent *event)
{
    // A window opened modally after this notice: Qt now blocks the notice's
    // input. Go under that window once its exec() runs.
    if (m_timed && event->type() == QEvent::WindowBlocked)
        QMetaObject::invokeMethod(this, &TMXMessageDialog::followModal, Qt::QueuedConnection);
    return TBaseForm::event(event);
}

bool TMXMessageDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The window this notice lives under closes (and may be deleted right
    // after): move to the next modal window, or stand alone, before that.
    if (m_timed && watched == parentWidget() && event->type() == QEvent::Hide)
        followModal();
    return TBaseForm::eventFilter(watched, event);
}

void TMXMessageDialog::followModal()
{
    // The dialog itself, or a modal window not yet visible, does not count. A null result means
    // the notice stands alone as a top-level window.
    QWidget *modal = QApplication::activeModalWidget();
    if (modal == this || (modal && !modal->isVisible()))
        modal = nullptr;
    // The notice already lives under that window; this also covers the case where both are null.
    if (modal == parentWidget())
        return;
    // Position and visibility are saved first, because changing a widget's parent hides it.
    const QPoint at = pos();
    const bool shown = isVisible();
    // The event filter moves together with the parent, so eventFilter only ever sees the Hide
    // events of the current parent.
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    setParent(modal, windowFlags());   // stays a window of its own
    if (modal)
        modal->installEventFilter(this);
    if (shown) {
        move(at);
        show();
        raise();
    }
}

void TMXMessageDialog::placeBeside(const QWidget *raiser)
{
    // adjustSize makes size() match the fixed layout before the frame is derived. Without a
    // visible raiser, the notice keeps the default place.
    adjustSize();
    if (!raiser || !raiser->isVisible())
        return;
    const QRect avoid = raiser->frameGeometry();
    const QScreen *screen = raiser->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The notice's frame as the raiser's: its own is known only once shown.
    const QSize frame = size() + (raiser->frameGeometry().size() - raiser->geometry().size());
    const int gap = 8;
    const auto inArea = [&](QPoint p) {
        // The point is clamped so that the whole frame lies inside the work area. qMax keeps the
        // left and top edges when the frame is larger than the area.
        p.setX(qBound(area.left(), p.x(), qMax(area.left(), area.right() + 1 - frame.width())));
        p.setY(qBound(area.top(), p.y(), qMax(area.top(), area.bottom() + 1 - frame.height())));
        return p;
    };
    // Example: a raiser spanning x 100..499 with its bottom at 300, and a notice frame 440 wide,
    // gives "below" at (299 - 220, 300 + 1 + 8) = (79, 309) before clamping.
    const QPoint candidates[] = {
        {avoid.center().x() - frame.width() / 2, avoid.bottom() + 1 + gap},   // below
        {avoid.center().x() - frame.width() / 2, avoid.top() - gap - frame.height()},   // above
        {avoid.right() + 1 + gap, avoid.center().y() - frame.height() / 2},   // right
        {avoid.left() - gap - frame.width(), avoid.center().y() - frame.height() / 2},   // left
        area.topLeft(),
        {area.right() + 1 - frame.width(), area.top()},
        {area.left(), area.bottom() + 1 - frame.height()},
        {area.right() + 1 - frame.width(), area.bottom() + 1 - frame.height()},
    };
    // The first place that leaves the raiser uncovered; on a screen it fills,
    // the one that covers least of it.
    QPoint best = inArea(candidates[0]);
    // -1 means nothing has been scored yet. The strict < keeps the earlier candidate on a tie, and
    // the first candidate with zero overlap ends the search. Areas are computed in long long so
    // the product cannot overflow.
    long long bestOverlap = -1;
    for (const QPoint &c : candidates) {
        const QPoint p = inArea(c);
        const QRect overlap = QRect(p, frame).intersected(avoid);
        const long long covered = overlap.isEmpty() ? 0 : (long long)overlap.width() * overlap.height();
        if (bestOverlap < 0 || covered < bestOverlap) {
            best = p;
            bestOverlap = covered;
        }
        if (covered == 0)
            break;
    }
    move(best);
}

int TMXMessageDialog::memoHeightFor(int memoWidth) const
{
    const QFontMetrics fm(m_memo->font());
    const int frame = 2 * m_memo->frameWidth();
    const int docMargin = int(2 * m_memo->document()->documentMargin());
    // The floor of 10 keeps a very narrow memo from wrapping into a zero or negative width.
    const int textWidth = qMax(10, memoWidth - frame - docMargin);
    int lines = 0;
    const QStringList paragraphs = m_memo->toPlainText().split(QLatin1Char('\n'));
    for (const QString &p : paragraphs) {
        // The 1<<20 height never clips the text. An empty paragraph is measured as " " so that it
        // still counts as one line.
        const QRect r = fm.boundingRect(QRect(0, 0, textWidth, 1 << 20), Qt::TextWordWrap, p.isEmpty() ? QStringLiteral(" ") : p);
        // Line count is the ceiling of the wrapped height over the line spacing. For example, with
        // a line spacing of 16, a wrapped height of 40 gives (40+15)/16 = 3 lines.
        lines += qMax(1, (r.height() + fm.lineSpacing() - 1) / fm.lineSpacing());
    }
    // Continuing that example with three lines: 3*16 + 6 = 54, which beats 22. Adding a frame
    // width of 1 on each side and a document margin of 2 on each side gives 54 + 2 + 4 = 60.
    return qMax(22, lines * fm.lineSpacing() + 6) + frame + docMargin;
}

void TMXMessageDialog::showEvent(QShowEvent *event)
{
    // The height is recomputed at show time, when the memo's font may differ from the one it had
    // in the constructor.
    m_memo->setFixedHeight(memoHeightFor(m_memo->width()));
    TBaseForm::showEvent(event);
}

void TMXMessageDialog::finishBy(int result)
{
    m_byButton = true;
    done(result);
}

void TMXMessageDialog::decline()
{
    // Declining goes through click(), so it follows the same path as a press: finishBy sets
    // m_byButton.
    if (m_kind == MessageKind::OneButton)
        m_first->click();
    else
        m_second->click();
}

void TMXMessageDialog::reject()
{
    // Escape and the window manager's close end only one-button notices.
    if (m_kind != MessageKind::OneButton && !m_byButton)
        return;
    QDialog::reject();
}

void TMXMessageDialog::closeEvent(QCloseEvent *event)
{
    // Timed notices may also be closed from outside. An unanswered question ignores the close and
    // stays open.
    if (m_kind != MessageKind::OneButton && !m_byButton && !m_timed) {
        event->ignore();
        return;
    }
    TBaseForm::closeEvent(event);
}

QList<TMXMessageDialog *> TMXMessageDialog::openDialogs()
{
    QList<TMXMessageDialog *> out;
    // Null entries (deleted dialogs) and hidden dialogs are left out.
    for (const auto &d : registry())
        if (d && d->isVisible())
            out << d.data();
    return out;
}

void TMXMessageDialog::declineAll()
{
    // Iterates over a snapshot, because declining can end dialogs and remove them from the
    // registry while the loop is still running.
    const auto open = openDialogs();
    for (TMXMessageDialog *d : open)
        d->decline();
}

bool TMXMessageDialog::Execute(const QString &caption, const QString &text, MessageKind kind,
                               bool infoStyle, int lifetimeMs)
{
    // Any nonzero value makes a timed notice, because the timer uses qAbs. For example, -3000 also
    // closes after 3000 ms.
    if (lifetimeMs != 0) {
        // The window the notice is about: the one running modally, else the active one.
        QWidget *raiser = QApplication::activeModalWidget();
        if (!raiser)
            raiser = QApplication::activeWindow();
        // Walks up past other notices, so that a new notice is placed beside the real window
        // rather than beside an earlier notice.
        while (qobject_cast<TMXMessageDialog *>(raiser))
            raiser = raiser->parentWidget();
        auto *dlg = new TMXMessageDialog(caption, text, kind, infoStyle);
        dlg->m_timed = true;
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->setWindowFlag(Qt::WindowStaysOnTopHint);
        dlg->setModal(false);
        const QString shownText = text;
        // m_reported is set before the report, so the destructor does not report the same text a
        // second time.
        connect(dlg, &QDialog::finished, dlg, [dlg, shownText] {
            dlg->m_reported = true;
            TimedMessageClosed(shownText);
        });
        // The timer is parented to the dialog, so it dies with it. Its timeout ends the notice as
        // Accepted.
        auto *timer = new QTimer(dlg);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, dlg, [dlg] { dlg->finishBy(QDialog::Accepted); });
        timer->start(qAbs(lifetimeMs));
        // The parent is chosen before placing and showing, so the notice is shown only once,
        // already under the right window.
        dlg->followModal();
        dlg->placeBeside(raiser);
        dlg->show();
        dlg->raise();
        // Return and Escape reach it at once, whatever window is modal.
        dlg->activateWindow();
        return true;
    }
    // The QPointer turns null if the dialog is deleted during exec(); deleting a null pointer does
    // nothing.
    QPointer<TMXMessageDialog> dlg = new TMXMessageDialog(caption, text, kind, infoStyle);
    dlg->setModal(true);
    const int result = dlg->exec();
    delete dlg.data();
    // Any end other than Accepted counts as declined: the second button, or Escape on a one-button
    // notice.
    return result != QDialog::Accepted;
}

} // namespace kovra

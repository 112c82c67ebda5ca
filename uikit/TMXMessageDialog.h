#pragma once
// The message dialog behind ShowInfo, ShowError, AskQuestion and their timed
// forms when the console runs with widgets.
#include "MessageDialogs.h"
#include "TBaseForm.h"

#include <QList>
#include <QPointer>

class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace kovra {

class TMXMessageDialog : public TBaseForm {
    Q_OBJECT
public:
    TMXMessageDialog(const QString &caption, const QString &text, MessageKind kind,
                     bool infoStyle, QWidget *parent = nullptr);
    ~TMXMessageDialog() override;

    // Shows one message. lifetimeMs > 0: non-modal, on top, closes itself and
    // reports TimedMessageClosed; returns true at once. 0: modal; returns true
    // when the person declined (second button).
    static bool Execute(const QString &caption, const QString &text, MessageKind kind,
                        bool infoStyle, int lifetimeMs);

    // Every message dialog on screen, oldest first.
    static QList<TMXMessageDialog *> openDialogs();
    // Answers every open dialog with its No/Cancel button (Done for one-button
    // notices); used by the auto-logout.
    static void declineAll();

    MessageKind kind() const { return m_kind; }
    QString text() const { return m_text; }
    bool isTimed() const { return m_timed; }
    void decline();

    // Height of the memo by the rule: the larger of 22 pixels and the wrapped
    // line count times the line height plus 6.
    int memoHeightFor(int memoWidth) const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public Q_SLOTS:
    void reject() override;

private:
    void finishBy(int result);
    // Timed notices: live under the window whose exec() runs now, so that Qt
    // never blocks their input, and move on when that window goes.
    void followModal();
    // Timed notices: a place on the screen beside `raiser`, not over it.
    void placeBeside(const QWidget *raiser);

    QString m_text;
    MessageKind m_kind;
    bool m_timed = false;
    bool m_byButton = false;
    bool m_reported = false;   // TimedMessageClosed was called
    QPlainTextEdit *m_memo;
    QWidget *m_buttons;
    QPushButton *m_first;
    QPushButton *m_second;
};

} // namespace kovra

#pragma once
// The kit's base window: every secondary window of the console derives from it
// so that captions follow one rule and the auto-logout can find open windows.
#include <QDialog>

class QBoxLayout;
class QHBoxLayout;
class QPushButton;
#include <QString>

namespace kovra {

// "Kovra Console" unless a front end sets another title.
QString ApplicationTitle();
void SetApplicationTitle(const QString &title);

// Title + " | " + caption, unless the caption already holds " | ".
QString ApplyCaptionRule(const QString &caption);

class TBaseForm : public QDialog {
    Q_OBJECT
public:
    explicit TBaseForm(QWidget *parent = nullptr);
    // Sets the window title through the caption rule.
    void setCaption(const QString &caption);
    QString caption() const { return windowTitle(); }
    // The auto-logout is about to close this window: drop whatever would make
    // closing ask a question.
    virtual void prepareAutoLogout() {}
    // Runs the window, unless its opening was refused: then the refusal is
    // shown instead and the result is Rejected.
    int exec() override;
    bool openingRefused() const { return !m_openingRefusal.isEmpty(); }

protected:
    // The window's operation would not start (another console holds the record).
    void refuseOpening(const QString &refusal) { m_openingRefusal = refusal; }
    // The closing row: a stretch, the default button btnDone (runs accept())
    // and btnCancel (runs reject()), appended to the layout.
    QHBoxLayout *addDoneCancelRow(QBoxLayout *layout, const QString &doneCaption, QPushButton **done,
                                  QPushButton **cancel);

private:
    QString m_openingRefusal;
};

} // namespace kovra

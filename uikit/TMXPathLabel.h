#pragma once
// A label for a file path in a narrow place: when the path does not fit, its
// middle gives way, so the folder's start and the file name stay readable.
// text() and the tool tip keep the whole path.
#include <QLabel>

namespace kovra {

class TMXPathLabel : public QLabel {
    Q_OBJECT
public:
    TMXPathLabel(const QString &name, QWidget *parent = nullptr);
    void setPath(const QString &path);
    // What is drawn at the current width.
    QString displayedText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace kovra

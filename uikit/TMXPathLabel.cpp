/*
 * Shows a path on one line, elided in its middle to the current width, while text() and the tool
 * tip keep the full path.
 */
#include "TMXPathLabel.h"

#include <QPainter>
#include <QStyle>

namespace kovra {

TMXPathLabel::TMXPathLabel(const QString &name, QWidget *parent) : QLabel(parent)
{
    setObjectName(name);
    setWordWrap(false);
    setMinimumWidth(80);
    // The Ignored horizontal policy lets layouts shrink the label below its text width, down to
    // the 80-pixel minimum, and paintEvent then elides the path.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TMXPathLabel::setPath(const QString &path)
{
    setText(path);
    setToolTip(path);
}

QString TMXPathLabel::displayedText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void TMXPathLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                          displayedText(), foregroundRole());
}

} // namespace kovra

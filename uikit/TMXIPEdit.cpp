/*
 * Builds a four-part IPv4 entry from line edits that each take up to three digits, separated by
 * dot labels. An event filter on every part turns the dot key into a move to the next part, and
 * any part's change is re-emitted as the whole dotted text. text() and setText() join and split on
 * dots; isComplete, partValue and clampParts let the owning window check the parts and bring them
 * into range before saving.
 */
#include "TMXIPEdit.h"

#include <QHBoxLayout>
#include <QValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace kovra {

namespace {
// Digits only. A part above 255 is taken as typed: the window's Save brings it
// into range and shows the result, rather than the box silently eating a digit.
class OctetValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Example: "300" is Intermediate, so it stays as typed; "12a" is Invalid and the keystroke is
    // refused; an empty part is Intermediate.
    State validate(QString &input, int &) const override
    {
        if (input.isEmpty())
            return Intermediate;
        for (const QChar c : input)
            if (c.unicode() < '0' || c.unicode() > '9')
                return Invalid;
        return input.toInt() <= 255 ? Acceptable : Intermediate;
    }
};
} // namespace

TMXIPEdit::TMXIPEdit(const QString &partPrefix, QWidget *parent) : QWidget(parent)
{
    auto *l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(1);
    for (int i = 0; i < 4; ++i) {
        auto *e = new QLineEdit(this);
        // Parts are named with the prefix followed by 1 to 4.
        e->setObjectName(partPrefix + QString::number(i + 1));
        e->setMaxLength(3);
        e->setValidator(new OctetValidator(e));
        e->setAlignment(Qt::AlignCenter);
        // Wide enough for four digit widths plus a margin, so three digits fit comfortably.
        e->setFixedWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 10);
        // The filter sees each part's key presses before the line edit does, which lets the dot be
        // intercepted.
        e->installEventFilter(this);
        connect(e, &QLineEdit::textChanged, this, [this] { Q_EMIT textChanged(text()); });
        m_parts[i] = e;
        l->addWidget(e);
        if (i < 3)
            l->addWidget(new QLabel(QStringLiteral("."), this));
    }
    l->addStretch();
    setFocusProxy(m_parts[0]);
}

bool TMXIPEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->key() == Qt::Key_Period || ke->text() == QLatin1String(".")) {
            // In the fourth part there is no next part: the dot is swallowed and the focus stays.
            for (int i = 0; i < 3; ++i) {
                if (watched == m_parts[i]) {
                    m_parts[i + 1]->setFocus();
                    m_parts[i + 1]->selectAll();
                    break;
                }
            }
            return true;   // the dot itself never enters a part
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString TMXIPEdit::text() const
{
    QStringList parts;
    for (auto *e : m_parts)
        parts << e->text();
    // Empty parts are kept, so a half-filled box gives text such as "10..0.1".
    return parts.join(QLatin1Char('.'));
}

void TMXIPEdit::setText(const QString &dotted)
{
    // Parts beyond the fourth are ignored and missing ones are cleared. Example: "10.0.0" leaves
    // the fourth part empty.
    const QStringList parts = dotted.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i)
        m_parts[i]->setText(i < parts.size() ? parts[i].trimmed() : QString());
}

bool TMXIPEdit::isComplete() const
{
    for (auto *e : m_parts) {
        bool ok = false;
        // An empty part fails the number conversion, so a box with any empty part is incomplete.
        const int v = e->text().toInt(&ok);
        if (!ok || v < 0 || v > 255)
            return false;
    }
    return true;
}

// Empty text converts to 0.
long long TMXIPEdit::partValue(int index) const { return m_parts[index]->text().toLongLong(); }

void TMXIPEdit::clampParts()
{
    // Parts above 255 are replaced by "255"; the window can then show the corrected address.
    for (auto *e : m_parts)
        if (e->text().toLongLong() > 255)
            e->setText(QStringLiteral("255"));
}

void TMXIPEdit::setReadOnly(bool readOnly)
{
    for (auto *e : m_parts)
        e->setReadOnly(readOnly);
}

} // namespace kovra

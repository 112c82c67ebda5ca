#include "TMXDateEdit.h"

namespace kovra {

TMXDateEdit::TMXDateEdit(const QString &name, QWidget *parent) : QDateEdit(parent) { setObjectName(name); }

bool TMXDateEdit::focusNextPrevChild(bool next)
{
    // Skip QDateTimeEdit's section walk: the focus goes to the next field.
    return QWidget::focusNextPrevChild(next);
}

} // namespace kovra

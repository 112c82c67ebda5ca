/*
 * Sets up a line edit that masks its input and caps its length, under the given object name.
 */
#include "TMXPasswordEdit.h"

namespace kovra {

TMXPasswordEdit::TMXPasswordEdit(const QString &name, int maxLength, QWidget *parent) : QLineEdit(parent)
{
    setObjectName(name);
    setMaxLength(maxLength);
    setEchoMode(QLineEdit::Password);
    setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));   // "*"
}

} // namespace kovra

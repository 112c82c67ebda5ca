#pragma once
// A password box: masked with "*", at most `maxLength` characters.
#include <QLineEdit>

namespace kovra {

class TMXPasswordEdit : public QLineEdit {
    Q_OBJECT
public:
    TMXPasswordEdit(const QString &name, int maxLength, QWidget *parent = nullptr);
};

} // namespace kovra

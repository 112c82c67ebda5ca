#pragma once
// A date box that Tab leaves as a whole. A plain QDateEdit walks Tab through
// its year, month and day, so whatever is typed next lands in the date.
// Arrow keys still move between the sections.
#include <QDateEdit>

namespace kovra {

class TMXDateEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit TMXDateEdit(const QString &name, QWidget *parent = nullptr);

protected:
    bool focusNextPrevChild(bool next) override;
};

} // namespace kovra

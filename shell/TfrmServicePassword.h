#pragma once
// "Kovra Console | Service Password": the first start of a folder without a
// service password asks for one, typed twice.
#include "TBaseForm.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kovra {

class TfrmServicePassword : public TBaseForm {
    Q_OBJECT
public:
    explicit TfrmServicePassword(const QString &folder, QWidget *parent = nullptr);
    QString password() const;

private:
    void updateRules();

    QLineEdit *m_edtPassword;
    QLineEdit *m_edtVerifyPassword;
    QLabel *m_lblProblem;
    QPushButton *m_btnOK;
};

// The chosen password, or empty when the window was cancelled.
QString AskServicePassword(const QString &folder);

} // namespace kovra

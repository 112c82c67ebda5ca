#pragma once
// "User Management": the users the mode may see (the service login sees all),
// search by login or last name, and the user editor.
#include "TMainPage.h"

class QLineEdit;

namespace kovra {

class TUsersPage : public TMainPage {
    Q_OBJECT
public:
    explicit TUsersPage(TdmdMain &dm, QWidget *parent = nullptr);

    void applyModeRule(const ModeRule &rule) override;
    void addEntry() override;
    void editEntry() override;
    void deleteEntry() override;

protected:
    ListSpec listSpec() const override;
    QSqlDatabase listDatabase() const override;

private:
    void search(const QString &text, const char *field);

    QString m_userFilter;
    QLineEdit *m_edtLoginName = nullptr;
    QLineEdit *m_edtLastName = nullptr;
};

} // namespace kovra

#pragma once
// "Kovra Accounts": the account list with its receivers, sorting by title
// click, search by account number, and the account commands. The account
// editor, template, programming and receiver-update windows join here.
#include "MainWindowOps.h"
#include "TMainPage.h"

#include <QStringList>

class QLineEdit;

namespace kovra {

class TMXHexEdit;

class TAccountsPage : public TMainPage {
    Q_OBJECT
public:
    explicit TAccountsPage(TdmdMain &dm, QWidget *parent = nullptr);

    void addEntry() override;
    void editEntry() override;
    void deleteEntry() override;
    void kovraTemplate();
    void programming();
    void updateReceivers();
    void exportAccount();
    void importAccount();
    // The account editor in add mode; the new account's id, 0 when nothing was saved.
    int createAccount();

protected:
    ListSpec listSpec() const override;
    QSqlDatabase listDatabase() const override;
    void rowChanged() override;

private:
    void titleClicked(const QString &field);
    void search(const QString &text);
    // Runs the editor and selects the saved account; returns the window's result.
    int runAccountEditor(int mode, int accountId, int *savedId);
    void openAccountEditor(int mode, int accountId);

    AccountSort m_sort;
    QString m_lastImportFolder;
    QLineEdit *m_edtReceiver[3] = {nullptr, nullptr, nullptr};
    TMXHexEdit *m_edtAccountNumber = nullptr;
};

} // namespace kovra

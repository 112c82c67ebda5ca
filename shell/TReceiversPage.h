#pragma once
// "IP Receivers": the receiver list with its description (edited in place) and
// password, search by address, and the receiver commands. The receiver editor
// and the receiver table window join here.
#include "TMainPage.h"

#include <QStringList>
#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kovra {

class TReceiversPage : public TMainPage {
    Q_OBJECT
public:
    explicit TReceiversPage(TdmdMain &dm, QWidget *parent = nullptr);

    void applyModeRule(const ModeRule &rule) override;
    void refreshState() override;
    void addEntry() override;
    void editEntry() override;
    void deleteEntry() override;
    void receiverTable();
    // Create New Kovra of the account assignment: the accounts page's editor.
    std::function<int()> createAccount;

Q_SIGNALS:
    // A receiver went; the accounts that named it changed with it.
    void receiverDeleted();

protected:
    ListSpec listSpec() const override;
    QSqlDatabase listDatabase() const override;
    void rowChanged() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void search(const QString &text);
    void openKovraTable(int receiverId);
    void saveDescription();

    QPlainTextEdit *m_DBMemo1 = nullptr;
    int m_memo1ReceiverId = -1;
    QLineEdit *m_edtReceiverPassword = nullptr;
    QPushButton *m_btnKovraTable = nullptr;
    QLineEdit *m_edtReceiverIPAddress = nullptr;
    bool m_tableAllowed = false;
};

} // namespace kovra

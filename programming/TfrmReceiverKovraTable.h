#pragma once
// "Kovra Console | Receiver Kovra Table": one receiver's account table, read,
// merged with the database, changed and written back.
#include "TBaseForm.h"

#include "ReceiverKovraTable.h"

#include <functional>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace kovra {

class ReceiverEntryModel;
class TMXDBGrid;
class TMXHexEdit;
class TdmdMain;

class TfrmReceiverKovraTable : public TBaseForm {
    Q_OBJECT
public:
    TfrmReceiverKovraTable(TdmdMain &dm, const ReceiverInfo &receiver, bool serviceLogin, QWidget *parent = nullptr);
    ~TfrmReceiverKovraTable() override;

    ReceiverKovraTable &table() { return m_table; }
    // Create New Kovra of the assignment window: opens the account editor, returns the new id or 0.
    std::function<int()> createAccount;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    void done(int result) override;

private:
    void refresh(int currentRow = 0);
    void updateLabel();
    // The command buttons: all off while a receiver command runs, else by the table's state.
    void updateCommands();
    void commandRunning(bool running);
    int currentRow() const;
    void getIPTable();
    void setIPTable();
    void add();
    void deleteEntry();
    void deleteAll();
    void search(const QString &text);

    TdmdMain &m_dm;
    ReceiverKovraTable m_table;
    bool m_shown = false;
    ReceiverEntryModel *m_model;
    TMXDBGrid *m_dbgKovra;
    QLabel *m_lblStatus;
    QLabel *m_lblCurrentEntry;
    TMXHexEdit *m_edtAccountNumber;
    QPushButton *m_btnGetIPTable;
    QPushButton *m_btnSetIPTable;
    QPushButton *m_btnAdd;
    QPushButton *m_btnDelete;
    QPushButton *m_btnDeleteAll;
    QPushButton *m_btnLoadKovraTable;
    QPushButton *m_btnSaveKovraTable;
    QPushButton *m_btnDone;
    QMenu *m_ppmKovraTable;
};

} // namespace kovra

#pragma once
// "Kovra Console | Kovra Account": adds an account or edits its account
// fields. The rules live in AccountEditor; this window reads and fills controls.
#include "TBaseForm.h"

#include "AccountEditor.h"

class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace kovra {

class TMXHexEdit;
class TMXIPEdit;

class TfrmKovraAccount : public TBaseForm {
    Q_OBJECT
public:
    enum Mode { Add = AccountEditor::Add, Edit = AccountEditor::Edit };
    // Window results: Changed is the opener's Yes (it offers programming).
    enum Result { Cancelled = QDialog::Rejected, Changed = QDialog::Accepted, Unchanged = 2 };

    TfrmKovraAccount(TdmdMain &dm, Mode mode, int accountId = 0, QWidget *parent = nullptr);

    // The account saved: the new id after an add or an upgrade.
    int accountId() const { return m_accountId; }
    // Receiver_ID chosen in the picker for receiver 1..3 (0: none).
    int chosenReceiver(int receiver) const { return m_receiverIds[receiver - 1]; }
    bool changedMark() const { return m_editor.changedMark(); }

    void accept() override;   // Save

    // Key context menu entries (also reachable for tests).
    void copyKey();
    void pasteKey();

private:
    AccountInput readControls() const;
    void fillControls(const AccountInput &in);
    void generationClicked(int index);
    void selectReceiver(int receiver);
    void clearReceiver(int receiver);
    void showKeyMenu(const QPoint &pos);

    AccountEditor m_editor;
    int m_accountId;
    int m_receiverIds[3] = {0, 0, 0};
    bool m_filling = false;

    TMXHexEdit *m_edtAccountNumber;
    TMXHexEdit *m_edtKey;
    TMXHexEdit *m_edtPassword;
    QPushButton *m_btnGenerateKey;
    TMXIPEdit *m_edtIPAddress;
    QLineEdit *m_edtConsolePort;
    QLineEdit *m_edtKovraPort;
    QRadioButton *m_rbtVersion[5];
    QTabWidget *m_tabs;
    TMXIPEdit *m_edtIPR[3];
    TMXIPEdit *m_edtGWR[3];
    QLineEdit *m_edtReceiverPort[3];
    QMenu *m_keyMenu;
    QAction *m_itmPasteKey;
    QPushButton *m_btnDone;
    QPushButton *m_btnCancel;
};

} // namespace kovra

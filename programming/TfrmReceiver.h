#pragma once
// "Kovra Console | Receiver": adds an IP receiver or edits one.
#include "TBaseForm.h"

#include "ReceiverEditor.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kovra {

class TMXHexEdit;
class TMXIPEdit;
class TdmdMain;

class TfrmReceiver : public TBaseForm {
    Q_OBJECT
public:
    enum Mode { Add = ReceiverEditor::Add, Edit = ReceiverEditor::Edit };
    // tableAllowed: the account-table flag (cleared for the User role).
    TfrmReceiver(TdmdMain &dm, Mode mode, int receiverId = 0, bool tableAllowed = true, QWidget *parent = nullptr);

    void accept() override;
    ReceiverSaveOutcome outcome() const { return m_outcome; }

Q_SIGNALS:
    // Receiver Kovra Table pressed: the opener shows the table window.
    void viewKovraTable(int receiverId);

private:
    ReceiverInput readControls() const;

    ReceiverEditor m_editor;
    int m_receiverId;
    ReceiverSaveOutcome m_outcome;
    TMXIPEdit *m_edtIPAddress;
    QLineEdit *m_edtReceiverName;
    QLineEdit *m_edtReceiverDescription;
    TMXHexEdit *m_edtReceiverPassword;
    QComboBox *m_cbxReceiverType;
    QSpinBox *m_edtReceiverConsolePort;
    QPushButton *m_btnDone;
    QPushButton *m_btnCancel;
    QPushButton *m_btnViewKovraTable;
};

} // namespace kovra

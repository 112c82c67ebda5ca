#pragma once
// "Kovra Console | Kovra Option Editor": edits one option of an account or of
// the template with the control its validation code calls for. The rules live
// in OptionEditor.
#include "TBaseForm.h"

#include "OptionEditor.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kovra {

class TMXIPEdit;

class TfrmKovraOptionEditor : public TBaseForm {
    Q_OBJECT
public:
    TfrmKovraOptionEditor(TdmdMain &dm, const OptionEditorInput &input, ProgrammingHandover *handover = nullptr,
                          QWidget *parent = nullptr);

    // False when the option cannot be edited (the reason was shown); the
    // opener then does not show the window.
    bool isUsable() const { return m_usable; }
    const OptionEditor &editor() const { return m_editor; }

    // The value the controls hold, read as Save reads it.
    QString currentValue() const;
    void accept() override;   // Save, both stages

private:
    void buildControls();
    void showValue(const QString &value);
    void setDefaultValue();
    void generateKey();
    void selectReceiver();

    TdmdMain &m_dm;
    OptionEditor m_editor;
    bool m_usable = false;

    QLineEdit *m_edtOptionNumber;
    QLineEdit *m_edtOptionName;
    QLineEdit *m_edtDefaultValue;
    QLineEdit *m_edtDescription;
    QLabel *m_lblDefaultValue;
    QLabel *m_lblValue;
    QLineEdit *m_edtOptionValue;
    QSpinBox *m_edtSpinOptionValue;
    TMXIPEdit *m_edtIPAddress;
    QComboBox *m_edtInputType;
    QCheckBox *m_cbOptionBit[8];
    QPushButton *m_btnGenerateKey;
    QPushButton *m_btnSelectReceiver;
    QPushButton *m_btnSetDefault;
    QPushButton *m_btnDone;
    QPushButton *m_btnCancel;
};

} // namespace kovra

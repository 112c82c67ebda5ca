#pragma once
// "Kovra Console | Select Receiver": picks one receiver of the database for
// receiver 1..3 of the account editor or for a receiver option.
#include "TBaseForm.h"

#include "ReceiverPicker.h"

class QPushButton;
class QTableWidget;

namespace kovra {

class TfrmSelectReceiver : public TBaseForm {
    Q_OBJECT
public:
    TfrmSelectReceiver(TdmdMain &dm, int mode, QWidget *parent = nullptr);

    // The receiver chosen (valid after the window closed with OK).
    const ReceiverChoice &selected() const { return m_selected; }
    // Its console port, "3064" when no receiver row has the address.
    QString selectedPort() const { return m_picker.portOf(m_selected.address); }

    void accept() override;   // Select

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fill();

    ReceiverPicker m_picker;
    QList<ReceiverChoice> m_list;
    ReceiverChoice m_selected;
    bool m_filled = false;
    QTableWidget *m_dbgSelectReceiver;
    QPushButton *m_btnDone;
    QPushButton *m_btnCancel;
};

} // namespace kovra

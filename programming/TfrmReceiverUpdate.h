#pragma once
// "Kovra Console | Update IP Receiver(s)": brings an account's receivers' tables
// up to date, one line per step.
#include "TBaseForm.h"

#include "ReceiverUpdate.h"

class QLabel;
class QPushButton;
class QTextEdit;

namespace kovra {

class TdmdMain;

class TfrmReceiverUpdate : public TBaseForm {
    Q_OBJECT
public:
    // unknownAsUndefined: the Update Receivers path, where receivers missing from the list count as undefined.
    TfrmReceiverUpdate(TdmdMain &dm, int kovraId, bool unknownAsUndefined, QWidget *parent = nullptr);

    ReceiverUpdate &update() { return m_update; }
    bool running() const { return m_running; }

public Q_SLOTS:
    void proceed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;   // Escape does not close it
    void reject() override;

private:
    ReceiverUpdate m_update;
    bool m_running = false;
    QTextEdit *m_edtMessage;
    QLabel *m_lblMessage;
    QPushButton *m_btnProceed;
    QPushButton *m_btnCancel;
    QPushButton *m_btnDone;
};

} // namespace kovra

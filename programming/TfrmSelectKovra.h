#pragma once
// "Kovra Console | Select Kovra Account": assigns a database account to a receiver.
#include "TBaseForm.h"

#include "SelectKovra.h"

#include <functional>

class QCheckBox;
class QPushButton;
class QStandardItemModel;

namespace kovra {

class TMXDBGrid;
class TdmdMain;

class TfrmSelectKovra : public TBaseForm {
    Q_OBJECT
public:
    TfrmSelectKovra(TdmdMain &dm, const QString &receiverAddress, const QList<ReceiverTableEntry> &displayed,
                    QWidget *parent = nullptr);

    void accept() override;
    SelectKovraOutcome outcome() const { return m_outcome; }
    // Opens the account editor in add mode; returns the new account's id, 0 when nothing was saved.
    std::function<int()> createAccount;

private:
    void reload(int selectId);

    SelectKovra m_select;
    QList<ReceiverTableEntry> m_displayed;
    SelectKovraOutcome m_outcome;
    QStandardItemModel *m_model;
    TMXDBGrid *m_dbgSelectReceiver;
    QCheckBox *m_cbxIPReceiver[3];
    QPushButton *m_btnDone;
    QPushButton *m_btnCancel;
    QPushButton *m_btnCreateKovra;
};

} // namespace kovra

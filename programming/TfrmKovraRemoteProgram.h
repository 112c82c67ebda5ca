#pragma once
// "Kovra Console | Kovra Programming": one account's database values beside
// the module's, with get, set, import, template, print, key change, code
// upload and reset. The rules live in RemoteProgramming; this window reads
// the grid's row, runs the command with its controls disabled and shows the rows.
#include "RemoteProgramming.h"
#include "TBaseForm.h"
#include "TdmdCommunication.h"

#include <functional>

class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace kovra {

class TMXDBGrid;
class TdmdMain;
class KovraOptionModel;

class TfrmKovraRemoteProgram : public TBaseForm {
    Q_OBJECT
public:
    // What exec() returns; the opener offers the receiver update after Programmed.
    enum Result { Closed = QDialog::Rejected, Ok = QDialog::Accepted, Programmed = 2 };

    TfrmKovraRemoteProgram(TdmdMain &dm, int kovraId, QWidget *parent = nullptr);
    ~TfrmKovraRemoteProgram() override;

    RemoteProgramming &operation() { return m_prog; }
    TdmdCommunication &link() { return m_link; }
    int kovraId() const { return m_prog.kovraId(); }
    // Row colouring of the grid: true when module and database agree.
    bool rowInStep(int row) const { return m_prog.inStep(row + 1); }
    TMXDBGrid *grid() const { return m_dbgKovra; }

    void edit();
    void getOption();
    void setOption();
    void getAll();
    void setAll();
    void importValue();
    void importAll();
    void print();
    void saveTemplate();
    void codeUpload();
    void done();
    void reject() override;   // Escape and the close box: the same close rule as Done
    void prepareAutoLogout() override;

protected:

private:
    void enableControls(bool on);
    void fitColumns();
    void runCommand(bool needsRow, const std::function<void(int row)> &body);
    void refresh(int keepRow = -1);
    void fitToOptions();
    int selectedRow() const;   // 1-based, 0 when none
    // After a command: the update question may have closed or moved the account.
    void afterCommand(int keepRow);
    void runReset();
    void tryClose();

    TdmdMain &m_dm;
    TdmdCommunication m_link;
    RemoteProgramming m_prog;
    bool m_autoLogout = false;
    KovraOptionModel *m_model;
    TMXDBGrid *m_dbgKovra;
    QMenu *m_ppmKovraOptions;
    QLineEdit *m_edtKovraAccount;
    QLineEdit *m_edtKovraIP;
    QLineEdit *m_edtReceiver[3];
    QPushButton *m_btnKovraEdit;
    QPushButton *m_btnGetOption;
    QPushButton *m_btnSetOption;
    QPushButton *m_btnGetAll;
    QPushButton *m_btnSetAll;
    QPushButton *m_btnImport;
    QPushButton *m_btnImportAll;
    QPushButton *m_btnPrint;
    QPushButton *m_btnSaveAsTemplate;
    QPushButton *m_btnCodeUpload;
    QPushButton *m_btnResetKovra;
    QPushButton *m_btnDone;
    QTimer *m_tmrClose;
};

} // namespace kovra

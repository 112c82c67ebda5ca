#pragma once
// Kovra Code Upload: a thin window over FirmwareUpload. It shows the account's
// link settings, the file chooser and the upload log, and refuses to close
// while the module is fetching the file.
#include "FirmwareUpload.h"
#include "TBaseForm.h"
#include "TfrmTransfer.h"

#include <QPointer>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace kovra {

class TdmdCommunication;
class TdmdMain;

class TfrmKovraUpload : public TBaseForm {
    Q_OBJECT
public:
    // Loads the account's address, ports, installer code and key. The link, when
    // given, has its session cleared once the module restarts.
    TfrmKovraUpload(int kovraId, TdmdMain &main, TdmdCommunication *link = nullptr, QWidget *parent = nullptr);
    ~TfrmKovraUpload() override;

    // What the programming window sets before showing the window.
    void setSettings(const UploadSettings &settings);
    FirmwareUpload &operation() { return m_upload; }
    TfrmTransfer *transferWindow() const { return m_transfer; }

    void reject() override;   // Escape and the close box come here too

protected:
    void showEvent(QShowEvent *event) override;

private:
    void btnUploadClick();
    void chooseFile();
    void appendLog(const QString &line);
    void resetChooser();

    FirmwareUpload m_upload;
    QLineEdit *m_edtIPAddress;
    QLineEdit *m_edtConsolePort;
    QLineEdit *m_edtPassword;
    QLineEdit *m_fneUpload;
    QToolButton *m_btnBrowse;
    QPushButton *m_btnUpload;
    QPlainTextEdit *m_memCPMUpload;
    QPushButton *m_btnClear;
    QPushButton *m_btnOK;
    QPointer<TfrmTransfer> m_transfer;
    bool m_activated = false;
};

} // namespace kovra

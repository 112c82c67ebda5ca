#pragma once
// Firmware upload into a module: the file goes into the work folder as
// "KOVRA5.HEX", the module is told over its console port to fetch it, and the
// console's TFTP server serves it to the module alone. The upload window and
// kovra-cli both run this; it talks to the user only through the dialog seam and
// its log lines.
#include "TdmdMain.h"
#include "TftpServer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>
#include <functional>

class QTcpSocket;

namespace kovra {

struct UploadSettings {
    QString ModuleAddress;     // edtIPAddress; also the only peer served
    QString ConsolePortText;   // edtConsolePort
    QString InstallerCode;     // edtPassword
    bool Encrypt = false;
    QString Key;
    quint16 TftpPort = 69;     // option 014
    QString AccountNumber;     // subject of "Code Upload"
};

// From the account: address, console port (013), installer code (006), session
// key (004/005) and TFTP port (014, 69 without the row).
UploadSettings LoadUploadSettings(const QSqlDatabase &db, int kovraId);

// 02, installer-code bytes; encrypted under the key when asked; length in front.
QByteArray BuildStartTftpCommand(const QString &installerCode, bool encrypt, const QString &key);
// Writes the start command in one write and traces it. False when it could not be written.
bool SendStartTftp(QTcpSocket *CmdPort, const QString &installerCode, bool encrypt, const QString &key);

class FirmwareUpload : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kServedName = "KOVRA5.HEX";

    enum class Start {
        Waiting,          // start command sent, waiting for the module's request
        NoFile,
        FileNotFound,
        FileRefused,      // not a regular, non-empty file of a firmware's size
        ConnectFailed,
        WorkFolderFailed, // could not be cleared
        CopyFailed,
        FileVanished,
        SendFailed,
        Busy,             // an upload is already running
    };

    explicit FirmwareUpload(QObject *parent = nullptr);
    ~FirmwareUpload() override;

    // Claims the account whose module is written for as long as this object
    // lives. Empty when held, else the refusal ("Account ... is in use by ...").
    QString claim(TdmdMain &dm, int kovraId);

    void setSettings(const UploadSettings &s) { m_settings = s; }
    const UploadSettings &settings() const { return m_settings; }
    // UPLOAD in the installation folder unless set.
    void setWorkFolder(const QString &folder) { m_workFolder = folder; }
    QString workFolder() const { return m_workFolder; }
    // Where the server listens; all IPv4 interfaces in service.
    void setServerAddress(const QHostAddress &address) { m_serverAddress = address; }
    using AuditWriter = std::function<void(int code, const QString &subject)>;
    void setAuditWriter(AuditWriter writer) { m_audit = std::move(writer); }
    // Called when the module restarts with the new firmware: its session is over.
    void setSessionEnded(std::function<void()> f) { m_sessionEnded = std::move(f); }

    // 90 s, 10 s and 1.5 s in service; tests shorten them.
    void setStartTimeout(int ms) { m_startTimer.setInterval(ms); }
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    void setCompletionDelay(int ms) { m_completionDelayMs = ms; }
    TftpServer &server() { return m_server; }
    QTcpSocket *CmdPort() const { return m_cmdPort; }

    // Showing the window: the server on the TFTP port, with its log lines.
    bool activateServer();
    void deactivateServer();
    bool serverActive() const { return m_server.isListening(); }

    // The file chooser: the seam's open dialog; a name whose file does not
    // exist is ignored (empty result).
    QString chooseFile(const QString &current);

    // Deletes every file below the work folder without following a link. A
    // folder that is itself a link, or no folder, is refused (*why says so).
    static bool ClearWorkFolder(const QString &folder, QString *why = nullptr);

    // btnUpload's steps, in order; returns once the module has been told to
    // fetch the file (or on the first failure). finished() follows later.
    Start upload(const QString &fileName);

    bool transferring() const { return m_transferring; }
    bool waitingForModule() const { return m_startTimer.isActive(); }
    // Closing is refused while a transfer, its completion or the connect runs.
    bool canClose() const { return !m_transferring && !m_completing && !m_preparing; }
    bool busy() const { return m_preparing || waitingForModule() || m_transferring || m_completing; }

signals:
    void logLine(const QString &line);
    void chooserReset();                                    // back to "No existing file selected"
    void transferStarted(const QString &fileName, qint64 size);
    void transferProgress(qint64 bytes, qint64 size);
    void transferClosed();
    void finished(bool completed);

private:
    void log(const QString &line) { emit logLine(line); }
    TftpReadDecision onReadRequest(const TftpReadRequest &r);
    void onTransferStarted(const TftpTransferInfo &info);
    void onTransferFinished(const TftpTransferInfo &info);
    void onStartTimeout();
    void completeSteps();
    bool connectCmdPort(const QString &host, quint16 port);

    UploadSettings m_settings;
    RecordClaim m_claim;
    QString m_workFolder;
    QHostAddress m_serverAddress = QHostAddress::AnyIPv4;
    AuditWriter m_audit;
    std::function<void()> m_sessionEnded;
    TftpServer m_server;
    QTcpSocket *m_cmdPort;
    QTimer m_startTimer;   // tmrStartUploadTimeout
    int m_connectTimeoutMs = 10000;
    int m_completionDelayMs = 1500;
    bool m_transferring = false;
    bool m_completing = false;
    bool m_preparing = false;
    bool m_served = false;   // this upload's file went out whole; no second fetch
    int m_transferId = 0;
    bool m_grantPending = false;
};

} // namespace kovra

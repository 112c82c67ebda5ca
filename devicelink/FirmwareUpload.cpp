/*
 * Runs one firmware upload into a module. upload() checks the chosen file, connects the command
 * socket to the module's console port, copies the file's bytes into the emptied work folder under
 * kServedName, sends the start command and arms the start timer. The module then fetches the file
 * from the owned TFTP server: onReadRequest grants it only to the module's address, and the
 * server's transfer signals, matched by transfer id, drive onTransferStarted and
 * onTransferFinished. A completed transfer schedules completeSteps after the completion delay,
 * while an aborted transfer or a start timeout ends with finished(false). The timer and the flags
 * m_preparing, m_transferring, m_completing, m_served and m_grantPending hold the state these
 * steps share.
 */
#include "FirmwareUpload.h"
#include "Cipher.h"
#include "Framing.h"
#include "KovraHome.h"
#include "LinkSettings.h"
#include "LinkWait.h"
#include "MessageDialogs.h"
#include "Trace.h"
#include "UserFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

namespace kovra {

namespace {
// Event code given to the audit writer once the socket to the module is connected, with the
// account number as subject.
constexpr int kCodeUpload = 108;
// Used when the console port text does not parse as a port.
constexpr quint16 kDefaultConsolePort = 3064;
// Used only when option 014 exists but its text is no number up to 65535; without the row the
// struct's own default stays.
constexpr quint16 kDefaultTftpPort = 69;
// Placeholder the chooser shows; both chooseFile and upload treat it as no file at all.
const char *const kNoFileSelected = "No existing file selected";
} // namespace

UploadSettings LoadUploadSettings(const QSqlDatabase &db, int kovraId)
{
    const LinkSettings link = LoadLinkSettings(db, kovraId);
    UploadSettings s;
    s.ModuleAddress = link.ModuleHost;
    s.InstallerCode = link.InstallerCode.toUpper();
    s.Encrypt = link.Encrypt;
    s.Key = link.Key;
    s.AccountNumber = link.AccountNumber;
    QString v;
    // The console port stays text here; upload() parses it on each run and falls back to 3064
    // there.
    s.ConsolePortText = ReadOptionValue(db, kovraId, QStringLiteral("013"), &v)
                            ? v.trimmed()
                            : QString::number(kDefaultConsolePort);
    if (ReadOptionValue(db, kovraId, QStringLiteral("014"), &v)) {
        bool ok = false;
        const uint port = v.trimmed().toUInt(&ok);
        // A value such as "70000" is above 0xFFFF, and "abc" fails toUInt; both give the default
        // port.
        s.TftpPort = ok && port <= 0xFFFF ? quint16(port) : kDefaultTftpPort;
    }
    return s;
}

// Example: installer code "12AB" gives the body 02 12 AB, three bytes. The length prefix is built
// after ciphering, so it counts the body as it goes on the wire.
QByteArray BuildStartTftpCommand(const QString &installerCode, bool encrypt, const QString &key)
{
    QByteArray body(1, char(0x02));
    body += InstallerCodeBytes(installerCode);
    if (encrypt)
        CipherMessage(CipherMode::Encrypt, key, body);
    return Be16(int(body.size())) + body;
}

bool SendStartTftp(QTcpSocket *CmdPort, const QString &installerCode, bool encrypt, const QString &key)
{
    const QByteArray unit = BuildStartTftpCommand(installerCode, encrypt, key);
    KOVRA_TRACE(QStringLiteral("TFTP Init ") + HexDump(unit));
    // A short write or -1 counts as failure; flush pushes the buffered bytes out at once instead
    // of waiting for the event loop.
    if (CmdPort->write(unit) != unit.size())
        return false;
    CmdPort->flush();
    return true;
}

FirmwareUpload::FirmwareUpload(QObject *parent)
    : QObject(parent), m_workFolder(HomePath(QStringLiteral("UPLOAD"))), m_cmdPort(new QTcpSocket(this))
{
    m_startTimer.setSingleShot(true);
    m_startTimer.setInterval(90000);
    connect(&m_startTimer, &QTimer::timeout, this, &FirmwareUpload::onStartTimeout);
    // Every TFTP read request on the server is decided by onReadRequest.
    m_server.setReadHandler([this](const TftpReadRequest &r) { return onReadRequest(r); });
    connect(&m_server, &TftpServer::transferStarted, this, &FirmwareUpload::onTransferStarted);
    connect(&m_server, &TftpServer::transferFinished, this, &FirmwareUpload::onTransferFinished);
    connect(&m_server, &TftpServer::transferProgress, this, [this](int id, qint64 bytes, qint64 size) {
        // Progress of transfers this object did not grant is dropped, so only the module's fetch
        // reaches the window.
        if (m_transferring && id == m_transferId)
            emit transferProgress(bytes, size);
    });
    connect(&m_server, &TftpServer::writeRequest, this,
            [this](const QHostAddress &peer, quint16 port, const QString &fileName) {
                log(QStringLiteral("Write File: ") + fileName + QStringLiteral(" Peer: ") + peer.toString()
                    + QLatin1Char(':') + QString::number(port));
            });
    connect(&m_server, &TftpServer::status, this,
            [this](const QString &text) { log(QStringLiteral("Status: ") + text); });
}

QString FirmwareUpload::claim(TdmdMain &dm, int kovraId)
{
    return m_claim.take(dm, ClaimKind::Account, kovraId);
}

FirmwareUpload::~FirmwareUpload()
{
    // The handler captures this, so it is removed before the server closes; abort() drops any
    // unsent command bytes.
    m_server.setReadHandler({});
    m_server.close();
    m_cmdPort->abort();
}

bool FirmwareUpload::activateServer()
{
    const quint16 port = m_settings.TftpPort;
    if (m_server.listen(m_serverAddress, port)) {
        log(QStringLiteral("FTP Server set active on port %1.").arg(port));
        return true;
    }
    // The error text is taken before close(), and closing leaves serverActive() false.
    const QString error = m_server.errorString();
    m_server.close();
    log(error);
    log(QStringLiteral("Error: FTP Server was stopped."));
    return false;
}

void FirmwareUpload::deactivateServer() { m_server.close(); }

QString FirmwareUpload::chooseFile(const QString &current)
{
    FileDialogRequest req;
    req.title = QStringLiteral("File to Upload");
    // The placeholder maps to an empty name, so the dialog opens with no preselection and no start
    // folder.
    req.fileName = current == QLatin1String(kNoFileSelected) ? QString() : current;
    req.folder = req.fileName.isEmpty() ? QString() : QFileInfo(req.fileName).absolutePath();
    req.filter = QStringLiteral("Console Binary Code (*.hex)");
    req.defaultSuffix = QStringLiteral("hex");
    req.mustExist = true;
    const QString chosen = OpenFileName(req);
    // A name for a file that no longer exists gives the same empty result as cancelling.
    if (chosen.isEmpty() || !QFileInfo::exists(chosen))
        return QString();
    return chosen;
}

bool FirmwareUpload::connectCmdPort(const QString &host, quint16 port)
{
    // Drops any earlier connection so state() below reflects only this attempt.
    m_cmdPort->abort();
    m_cmdPort->connectToHost(host, port);
    // The event loop keeps running: the window repaints and the server answers.
    LinkWait wait([] { return false; });
    wait.wakeOn(m_cmdPort);
    // Ends Done on ConnectedState, or Stopped when the socket falls back to UnconnectedState after
    // a refused connection or failed lookup. Otherwise it ends TimedOut after m_connectTimeoutMs,
    // 10 s by default; the cancel function never fires.
    const LinkWait::End end = wait.run(
        m_connectTimeoutMs, [this] { return m_cmdPort->state() == QAbstractSocket::ConnectedState; },
        [this] { return m_cmdPort->state() == QAbstractSocket::UnconnectedState; });
    if (end == LinkWait::End::Done)
        return true;
    // Aborting on any end but Done keeps a late connect from completing behind the caller's back.
    m_cmdPort->abort();
    return false;
}

namespace {

// Removes every file below `folder`, never following a link: a link is removed
// itself, whatever it points to. Sub-folders stay, emptied.
bool removeFilesBelow(const QString &folder)
{
    // Each removal runs before the "&& ok", so it is never skipped; one failure is remembered
    // while the remaining entries are still tried.
    bool ok = true;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &e : entries) {
        const QString path = e.absoluteFilePath();
        if (e.isSymbolicLink()) {
            ok = QFile::remove(path) && ok;
        } else if (e.isDir()) {
            // A read-only folder is opened for the clean-up; it is ours, not a link's target.
            QFile::setPermissions(path, e.permissions() | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                            | QFileDevice::ReadOwner);
            ok = removeFilesBelow(path) && ok;
        } else {
            ok = QFile::remove(path) && ok;
        }
    }
    return ok;
}

} // namespace

bool FirmwareUpload::ClearWorkFolder(const QString &folder, QString *why)
{
    const QFileInfo info(folder);
    // A link here would take the clean-up into someone else's folder.
    if (info.isSymbolicLink()) {
        if (why)
            *why = QStringLiteral("The work directory %1 is a symbolic link; it is not cleared. Replace it with a "
                                  "folder.")
                       .arg(QDir::toNativeSeparators(folder));
        return false;
    }
    // A missing path ends here too, since isDir() is false for it.
    if (!info.isDir()) {
        if (why)
            *why = QStringLiteral("The work directory %1 is not a folder.").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    if (!removeFilesBelow(folder)) {
        if (why)
            *why = QStringLiteral("Some files in %1 could not be deleted.").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    return true;
}

FirmwareUpload::Start FirmwareUpload::upload(const QString &fileName)
{
    // A new call is accepted while the previous upload only waits for the module; that wait is
    // then restarted below.
    if (busy() && !waitingForModule())
        return Start::Busy;
    bool portOk = false;
    const uint portValue = m_settings.ConsolePortText.trimmed().toUInt(&portOk);
    // "3064 " trims to 3064; "abc" or "70000" falls back to 3064.
    const quint16 port = portOk && portValue <= 0xFFFF ? quint16(portValue) : kDefaultConsolePort;

    if (fileName.isEmpty() || fileName == QLatin1String(kNoFileSelected)) {
        ShowError(QStringLiteral("No files have been selected."));
        return Start::NoFile;
    }
    if (!QFileInfo::exists(fileName)) {
        ShowError(QStringLiteral("File not found: ") + fileName);
        return Start::FileNotFound;
    }
    // Before the module hears anything: a device, a pipe, an empty or an
    // outsized file would restart it with nothing or hang the console.
    const FileCheck firmware = CheckReadableFile(fileName, MaxFirmwareFileBytes, false);
    if (!firmware.ok()) {
        ShowError(firmware.message);
        return Start::FileRefused;
    }
    // A new upload starts over: a wait for the module still running ends here.
    m_startTimer.stop();
    // Resetting m_served lets the module fetch this new upload's file once more.
    m_served = false;

    // Set across the connect, whose wait runs the event loop, so busy() and canClose() hold while
    // the window can still react.
    m_preparing = true;
    const bool connected = connectCmdPort(m_settings.ModuleAddress, port);
    m_preparing = false;
    if (!connected) {
        ShowTimedError(QStringLiteral("Cannot connect to the specified IP Address."), -5000);
        return Start::ConnectFailed;
    }
    log(QStringLiteral("Socket connected."));

    if (m_audit)
        m_audit(kCodeUpload, m_settings.AccountNumber);

    log(QStringLiteral("Checking work directory..."));
    // A failed mkpath is not logged here; ClearWorkFolder then refuses the missing folder and the
    // upload stops with WorkFolderFailed.
    if (!QDir(m_workFolder).exists()) {
        if (QDir().mkpath(m_workFolder))
            log(QStringLiteral("Work directory created."));
    }
    log(QStringLiteral("Clearing work directory..."));
    QString why;
    if (!ClearWorkFolder(m_workFolder, &why)) {
        log(why);
        log(QStringLiteral("Can't clear the work directory."));
        return Start::WorkFolderFailed;
    }
    log(QStringLiteral("The work directory is clear."));

    // The bytes checked are the bytes served: read once, within the bound.
    const QString served = QDir(m_workFolder).filePath(QLatin1String(kServedName));
    // why receives the reason from whichever of the read or the write failed.
    const std::optional<QByteArray> image = ReadBoundedFile(fileName, MaxFirmwareFileBytes, &why, false);
    if (!image || !ReplaceFileContent(served, *image, &why)) {
        log(why);
        log(QStringLiteral("Can't copy file to the work directory."));
        return Start::CopyFailed;
    }
    log(QStringLiteral("The file has been prepared and placed in the work directory."));

    // Checked again after the copy; either file gone stops the upload before the module is told
    // anything.
    if (!QFileInfo::exists(fileName) || !QFileInfo::exists(served)) {
        log(QStringLiteral("File: ") + fileName + QStringLiteral(" does't exist") + QStringLiteral(" in the directory: ")
            + m_workFolder);
        return Start::FileVanished;
    }

    log(QStringLiteral("Sending Start TFTP command to Kovra..."));
    if (!SendStartTftp(m_cmdPort, m_settings.InstallerCode, m_settings.Encrypt, m_settings.Key)) {
        ShowTimedError(QStringLiteral("Cannot connect to the specified IP Address."), -5000);
        return Start::SendFailed;
    }
    log(QStringLiteral("Start TFTP command sent successfully."));
    log(QStringLiteral("Waiting for the file request from Kovra..."));
    // From here waitingForModule() is true until onReadRequest grants the file or onStartTimeout
    // fires.
    m_startTimer.start();
    return Start::Waiting;
}

TftpReadDecision FirmwareUpload::onReadRequest(const TftpReadRequest &r)
{
    // Nothing changes until access is granted: a stray or repeated request
    // must neither stop the wait for the module nor end a running transfer.
    log(QStringLiteral("FTP server get request."));
    QString status = QStringLiteral("denied");
    TftpReadDecision d;

    log(QStringLiteral("Checking the access to the file..."));
    bool exists = false;
    // An empty result means the name was not mapped into the work folder; the decision then keeps
    // its defaults.
    const QString resolved = TftpServer::ResolveInFolder(m_workFolder, r.fileName, &exists);
    const bool pathOk = !resolved.isEmpty() && exists;
    // Used only for the log line: the resolved path, or the joined and cleaned name when nothing
    // resolved.
    const QString shownName =
        resolved.isEmpty() ? QDir::cleanPath(m_workFolder + QLatin1Char('/') + r.fileName) : resolved;
    if (!resolved.isEmpty() && !exists) {
        d.errorCode = 1;
        d.errorText = QStringLiteral("File not found");
    }
    log(QStringLiteral("Checking done."));

    // TolerantConversion lets an IPv4-mapped IPv6 peer match the module's IPv4 address.
    // ModuleAddress is parsed as an address literal.
    const bool peerOk = r.peer.isEqual(QHostAddress(m_settings.ModuleAddress), QHostAddress::TolerantConversion);
    log(QStringLiteral("Received a request from: ") + r.peer.toString() + QLatin1Char(':')
        + QString::number(r.peerPort));

    // The running-transfer check comes before the served check, so a fetch arriving during a
    // transfer is told a transfer runs.
    if (pathOk && peerOk && m_transferring) {
        // One module, one transfer: a second fetch would race the first.
        d.errorCode = 0;
        d.errorText = QStringLiteral("A transfer is already running");
    } else if (pathOk && peerOk && m_served) {
        // One upload serves one completed transfer; the module is restarting.
        d.errorCode = 0;
        d.errorText = QStringLiteral("The file has already been served");
    } else if (pathOk && peerOk) {
        // Stopping the timer here keeps the timeout from failing an upload whose transfer has
        // begun. m_grantPending marks that the server's next start or finish belongs to this
        // grant, whose id is not yet known.
        m_startTimer.stop();
        m_transferring = true;
        m_grantPending = true;
        log(QStringLiteral("Begin transfer of the file."));
        d.granted = true;
        d.path = resolved;
        status = QStringLiteral("granted");
    }
    log(QStringLiteral("%1:%2 - Read access to %3 %4")
            .arg(r.peer.toString())
            .arg(r.peerPort)
            .arg(QDir::toNativeSeparators(shownName), status));
    return d;
}

void FirmwareUpload::onTransferStarted(const TftpTransferInfo &info)
{
    // Transfers not granted by this object leave the id and the window untouched.
    if (!m_grantPending)
        return;
    m_grantPending = false;
    m_transferId = info.id;
    emit transferStarted(QFileInfo(info.path).fileName(), info.size);
}

void FirmwareUpload::onTransferFinished(const TftpTransferInfo &info)
{
    if (m_grantPending) {   // the granted file could not be opened
        m_grantPending = false;
        // Taking the id here lets the check below match, so m_transferring is cleared even though
        // no start was seen.
        m_transferId = info.id;
    }
    if (!m_transferring || info.id != m_transferId)
        return;
    m_transferring = false;
    log(QStringLiteral("%1:%2 - Transfer %3 - %4 bytes transferred")
            .arg(info.peer.toString())
            .arg(info.peerPort)
            .arg(info.completed ? QStringLiteral("completed") : QStringLiteral("aborted"))
            .arg(info.bytes));
    if (!info.completed) {
        // The module keeps its firmware and its session: no restart notice.
        if (!info.error.isEmpty())
            log(QStringLiteral("Error: ") + info.error);
        // Aborting the socket, closing the window's transfer view and emptying the work folder
        // come before the user is told.
        m_cmdPort->abort();
        emit transferClosed();
        ClearWorkFolder(m_workFolder);
        ShowError(QStringLiteral("The file transfer to Kovra was aborted. Transfer failed."));
        emit finished(false);
        return;
    }
    // m_completing keeps a second completed finish from scheduling completeSteps twice; the delay
    // is 1.5 s by default.
    m_served = true;
    if (m_completing)
        return;
    m_completing = true;
    QTimer::singleShot(m_completionDelayMs, this, &FirmwareUpload::completeSteps);
}

void FirmwareUpload::completeSteps()
{
    ShowTimedInfo(QStringLiteral("Kovra Update will be completed in 90 seconds."), 90000);
    // Asks for an orderly close first; abort() then drops whatever is still pending.
    m_cmdPort->disconnectFromHost();
    m_cmdPort->abort();
    emit transferClosed();
    if (m_sessionEnded)
        m_sessionEnded();
    ClearWorkFolder(m_workFolder);
    // Cleared before finished(true), so canClose() is already true when listeners react.
    m_completing = false;
    emit finished(true);
}

void FirmwareUpload::onStartTimeout()
{
    m_startTimer.stop();
    // The window's chooser returns to the placeholder; the upload then ends with finished(false).
    emit chooserReset();
    log(QStringLiteral("Kovra Did not respond. "));
    ShowError(QStringLiteral("Kovra has not responded in 90 seconds. Transfer failed."));
    emit finished(false);
}

} // namespace kovra

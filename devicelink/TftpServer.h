#pragma once
// A TFTP server (read requests in octet mode, blksize/tsize/timeout options) on
// the event loop of the thread that owns it. Each transfer is a small state
// machine with its own socket, so its port is the transfer's TID.
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>

class QUdpSocket;

namespace kovra {

class TftpTransfer;

struct TftpReadRequest {
    QHostAddress peer;
    quint16 peerPort = 0;
    QString fileName;   // as the client sent it
};

struct TftpReadDecision {
    bool granted = false;
    QString path;                                 // the file to serve when granted
    int errorCode = 2;                            // TFTP error sent when denied
    QString errorText = QStringLiteral("Access violation");
};

struct TftpTransferInfo {
    int id = 0;
    QHostAddress peer;
    quint16 peerPort = 0;
    QString path;
    qint64 size = 0;
    qint64 bytes = 0;       // bytes read from the file and sent (retransmissions not counted)
    bool completed = false; // every block acknowledged
    QString error;          // why it ended early
};

class TftpServer : public QObject {
    Q_OBJECT
public:
    explicit TftpServer(QObject *parent = nullptr);
    ~TftpServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    void close();   // stops listening and abandons running transfers
    bool isListening() const;
    quint16 port() const;
    QString errorString() const { return m_error; }

    // Without a handler, files are served from this folder to any peer.
    void setRootFolder(const QString &folder) { m_root = folder; }
    using ReadHandler = std::function<TftpReadDecision(const TftpReadRequest &)>;
    void setReadHandler(ReadHandler handler) { m_handler = std::move(handler); }

    // Wait for an acknowledgement before sending again, and sends of one packet
    // before the transfer is given up. A client's "timeout" option overrides the
    // wait up to 5 s and is ignored above; an option named twice refuses the request.
    void setRetransmitTimeout(int ms) { m_retransmitMs = ms; }
    void setMaxTries(int tries) { m_maxTries = tries; }
    int activeTransfers() const { return int(m_transfers.size()); }

    // The file `name` names inside `folder`, by whole path components of the
    // canonical paths (symbolic links followed); empty when it lies outside.
    // *exists tells a missing file inside the folder from one outside.
    static QString ResolveInFolder(const QString &folder, const QString &name, bool *exists = nullptr);

signals:
    void writeRequest(const QHostAddress &peer, quint16 peerPort, const QString &fileName);
    void status(const QString &text);
    void transferStarted(const kovra::TftpTransferInfo &info);
    void transferProgress(int id, qint64 bytes, qint64 size);
    void transferFinished(const kovra::TftpTransferInfo &info);

private:
    friend class TftpTransfer;
    void onDatagrams();
    void handleRequest(const QByteArray &packet, const QHostAddress &peer, quint16 peerPort);
    void sendError(const QHostAddress &peer, quint16 peerPort, int code, const QString &text);
    void finished(TftpTransfer *t);
    TftpReadDecision defaultDecision(const TftpReadRequest &r) const;

    QUdpSocket *m_socket;
    QHostAddress m_address;
    QString m_error;
    QString m_root;
    ReadHandler m_handler;
    int m_retransmitMs = 1000;
    int m_maxTries = 5;
    int m_nextId = 1;
    QHash<int, TftpTransfer *> m_transfers;
};

// TFTP packet helpers, shared with the module simulator's client.
namespace tftp {
enum Opcode { RRQ = 1, WRQ = 2, DATA = 3, ACK = 4, ERROR = 5, OACK = 6 };
QByteArray Request(Opcode op, const QString &fileName, const QString &mode,
                   const QList<QPair<QString, QString>> &options = {});
QByteArray OptionAck(const QList<QPair<QString, QString>> &options);
QByteArray Ack(int block);
QByteArray Data(int block, const QByteArray &bytes);
QByteArray Error(int code, const QString &text);
int OpcodeOf(const QByteArray &packet);            // 0 when too short
int BlockOf(const QByteArray &packet);             // DATA/ACK block number
// Zero-terminated fields after the opcode (file name, mode, option pairs).
QStringList Fields(const QByteArray &packet);
} // namespace tftp

} // namespace kovra

Q_DECLARE_METATYPE(kovra::TftpTransferInfo)

#include "TftpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUdpSocket>

namespace kovra {

namespace tftp {

namespace {
// Opcode and a 16-bit number (block or error code), big-endian.
QByteArray header(Opcode op, int number)
{
    QByteArray p(4, '\0');
    p[1] = char(op);
    p[2] = char((number >> 8) & 0xFF);
    p[3] = char(number & 0xFF);
    return p;
}
void appendField(QByteArray &p, const QString &text)
{
    p += text.toLatin1();
    p += char(0);
}
} // namespace

QByteArray Request(Opcode op, const QString &fileName, const QString &mode,
                   const QList<QPair<QString, QString>> &options)
{
    QByteArray p = header(op, 0).left(2);
    appendField(p, fileName);
    appendField(p, mode);
    return p + OptionAck(options).mid(2);
}

QByteArray OptionAck(const QList<QPair<QString, QString>> &options)
{
    QByteArray p = header(OACK, 0).left(2);
    for (const auto &o : options) {
        appendField(p, o.first);
        appendField(p, o.second);
    }
    return p;
}

QByteArray Ack(int block) { return header(ACK, block); }

QByteArray Data(int block, const QByteArray &bytes) { return header(DATA, block) + bytes; }

QByteArray Error(int code, const QString &text)
{
    QByteArray p = header(ERROR, code);
    appendField(p, text);
    return p;
}

int OpcodeOf(const QByteArray &packet)
{
    if (packet.size() < 2)
        return 0;
    return (int(quint8(packet[0])) << 8) | int(quint8(packet[1]));
}

int BlockOf(const QByteArray &packet)
{
    if (packet.size() < 4)
        return -1;
    return (int(quint8(packet[2])) << 8) | int(quint8(packet[3]));
}

QStringList Fields(const QByteArray &packet)
{
    QStringList out;
    int start = 2;
    while (start < packet.size()) {
        const int end = int(packet.indexOf('\0', start));
        if (end < 0)
            break;   // an unterminated field is not a field
        out << QString::fromLatin1(packet.mid(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace tftp

namespace {
constexpr int kMaxBlockSize = 65464;   // largest RFC 2348 allows
constexpr int kMinBlockSize = 8;
constexpr int kMaxTimeoutOption = 5;   // seconds a client may ask us to wait
} // namespace

// One read transfer: lock-step DATA/ACK with retransmission. Owned by the server.
class TftpTransfer : public QObject {
public:
    TftpTransfer(TftpServer &server, const TftpTransferInfo &info, QFile *file, int blockSize,
                 int retransmitMs, int maxTries, const QByteArray &oack)
        : QObject(&server), m_server(server), m_info(info), m_file(file), m_blockSize(blockSize),
          m_maxTries(maxTries), m_oack(oack)
    {
        m_file->setParent(this);
        // A steady tick and a send time instead of a timer restarted per block:
        // a fast transfer spends nothing on timer bookkeeping.
        m_retransmitMs = retransmitMs;
        m_timer.setInterval(qMax(5, retransmitMs / 8));
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_sent.elapsed() >= m_retransmitMs)
                onTimeout();
        });
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] { onDatagrams(); });
    }

    bool start(const QHostAddress &local)
    {
        if (!m_socket.bind(local, 0)) {
            m_info.error = m_socket.errorString();
            return false;
        }
        if (m_oack.isEmpty())
            sendNext();
        else
            sendCurrent(m_oack);
        return true;
    }

    const TftpTransferInfo &info() const { return m_info; }

    void abandon()
    {
        m_timer.stop();
        m_socket.close();
        m_file->close();
    }

private:
    void sendCurrent(const QByteArray &packet)
    {
        m_packet = packet;
        sendPacket();
    }

    // The first send of m_packet.
    void sendPacket()
    {
        m_tries = 1;
        m_socket.writeDatagram(m_packet, m_info.peer, m_info.peerPort);
        m_sent.start();
        if (!m_timer.isActive())
            m_timer.start();
    }

    // The next block is read straight into the one packet buffer behind its
    // header: a block costs no allocation. (The file is not mapped: one cut
    // short while it is served would end the process with SIGBUS.)
    void sendNext()
    {
        ++m_block;
        m_packet.resize(4 + m_blockSize);
        char *p = m_packet.data();
        p[0] = 0;
        p[1] = char(tftp::DATA);
        p[2] = char((m_block >> 8) & 0xFF);
        p[3] = char(m_block & 0xFF);
        const qint64 n = qMax<qint64>(0, m_file->read(p + 4, m_blockSize));
        m_packet.resize(int(4 + n));
        m_last = n < m_blockSize;
        m_info.bytes += n;
        m_oack.clear();
        sendPacket();
        emit m_server.transferProgress(m_info.id, m_info.bytes, m_info.size);
    }

    // readyRead means a datagram is waiting: it is read and answered before
    // asking whether more are, so that question is not in the round trip.
    void onDatagrams()
    {
        char buf[1024];
        do {
            QHostAddress from;
            quint16 fromPort = 0;
            const qint64 n = m_socket.readDatagram(buf, sizeof buf, &from, &fromPort);
            if (n < 0)
                continue;
            const QByteArray p = QByteArray::fromRawData(buf, int(n));
            if (fromPort != m_info.peerPort || !sameHost(from, m_info.peer)) {
                m_socket.writeDatagram(tftp::Error(5, QStringLiteral("Unknown transfer ID")), from, fromPort);
                continue;
            }
            const int op = tftp::OpcodeOf(p);
            if (op == tftp::ACK) {
                // A duplicate ACK is ignored: answering it would double every
                // packet from then on (the Sorcerer's Apprentice fault).
                const int expected = m_oack.isEmpty() ? int(m_block & 0xFFFF) : 0;
                if (tftp::BlockOf(p) != expected)
                    continue;
                if (m_oack.isEmpty() && m_last) {
                    m_info.completed = true;
                    end();
                    return;
                }
                sendNext();
            } else if (op == tftp::ERROR) {
                const QByteArray text = p.mid(4);
                const int nul = int(text.indexOf('\0'));
                m_info.error = QStringLiteral("Peer error %1: %2")
                                   .arg(tftp::BlockOf(p))
                                   .arg(QString::fromLatin1(nul < 0 ? text : text.left(nul)));
                end();
                return;
            } else {
                m_socket.writeDatagram(tftp::Error(4, QStringLiteral("Illegal TFTP operation")), from, fromPort);
            }
        } while (m_socket.hasPendingDatagrams());
    }

    void onTimeout()
    {
        if (m_tries >= m_maxTries) {
            m_socket.writeDatagram(tftp::Error(0, QStringLiteral("Timed out")), m_info.peer, m_info.peerPort);
            m_info.error = QStringLiteral("No acknowledgement of block %1 after %2 tries")
                               .arg(m_oack.isEmpty() ? m_block : 0)
                               .arg(m_tries);
            end();
            return;
        }
        ++m_tries;
        emit m_server.status(QStringLiteral("%1:%2 - no acknowledgement, sending block %3 again")
                                 .arg(m_info.peer.toString())
                                 .arg(m_info.peerPort)
                                 .arg(m_oack.isEmpty() ? m_block : 0));
        m_socket.writeDatagram(m_packet, m_info.peer, m_info.peerPort);
        m_sent.start();
        if (!m_timer.isActive())
            m_timer.start();
    }

    void end()
    {
        abandon();
        m_server.finished(this);
    }

    static bool sameHost(const QHostAddress &a, const QHostAddress &b)
    {
        return a.isEqual(b, QHostAddress::TolerantConversion);
    }

    TftpServer &m_server;
    TftpTransferInfo m_info;
    QFile *m_file;
    QUdpSocket m_socket;
    QTimer m_timer;
    QElapsedTimer m_sent;
    int m_retransmitMs;
    int m_blockSize;
    int m_maxTries;
    int m_tries = 0;
    qint64 m_block = 0;   // blocks sent; the wire carries it modulo 65536
    bool m_last = false;
    QByteArray m_oack;    // non-empty until the client acknowledges the options
    QByteArray m_packet;
};

TftpServer::TftpServer(QObject *parent) : QObject(parent), m_socket(new QUdpSocket(this))
{
    qRegisterMetaType<kovra::TftpTransferInfo>();
    connect(m_socket, &QUdpSocket::readyRead, this, &TftpServer::onDatagrams);
}

TftpServer::~TftpServer() { close(); }

bool TftpServer::listen(const QHostAddress &address, quint16 port)
{
    close();
    m_error.clear();
    // No address sharing: a second server on the port must fail, not split
    // the requests with the first.
    if (!m_socket->bind(address, port, QAbstractSocket::DontShareAddress)) {
        m_error = m_socket->errorString();
        return false;
    }
    m_address = address;
    return true;
}

void TftpServer::close()
{
    m_socket->close();
    const auto transfers = m_transfers;
    m_transfers.clear();
    for (TftpTransfer *t : transfers) {
        t->abandon();
        delete t;
    }
}

bool TftpServer::isListening() const { return m_socket->state() == QAbstractSocket::BoundState; }
quint16 TftpServer::port() const { return m_socket->localPort(); }

QString TftpServer::ResolveInFolder(const QString &folder, const QString &name, bool *exists)
{
    if (exists)
        *exists = false;
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty() || name.isEmpty())
        return QString();
    // Both separators: a client may send a Windows path.
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString joined = QDir::cleanPath(root + QLatin1Char('/') + relative);
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!joined.startsWith(prefix))
        return QString();
    QFileInfo fi(joined);
    if (!fi.exists()) {
        // The module's names come from a case-blind file system: take a single
        // file whose name differs only in case.
        QStringList match;
        for (const QString &n : fi.dir().entryList(QDir::Files | QDir::Hidden))
            if (n.compare(fi.fileName(), Qt::CaseInsensitive) == 0)
                match << n;
        if (match.size() != 1)
            return joined;   // inside, but nothing to serve
        fi = QFileInfo(fi.dir().filePath(match.first()));
    }
    // A symbolic link inside the folder may point out of it.
    const QString canonical = fi.canonicalFilePath();
    if (!canonical.startsWith(prefix) || !fi.isFile())
        return QString();
    if (exists)
        *exists = true;
    return canonical;
}

TftpReadDecision TftpServer::defaultDecision(const TftpReadRequest &r) const
{
    TftpReadDecision d;
    bool exists = false;
    const QString path = ResolveInFolder(m_root, r.fileName, &exists);
    if (path.isEmpty())
        return d;
    if (!exists) {
        d.errorCode = 1;
        d.errorText = QStringLiteral("File not found");
        return d;
    }
    d.granted = true;
    d.path = path;
    return d;
}

void TftpServer::onDatagrams()
{
    while (m_socket->hasPendingDatagrams()) {
        QByteArray packet(int(qMax<qint64>(m_socket->pendingDatagramSize(), 0)), '\0');
        QHostAddress peer;
        quint16 peerPort = 0;
        if (m_socket->readDatagram(packet.data(), packet.size(), &peer, &peerPort) < 0)
            continue;
        handleRequest(packet, peer, peerPort);
    }
}

void TftpServer::sendError(const QHostAddress &peer, quint16 peerPort, int code, const QString &text)
{
    m_socket->writeDatagram(tftp::Error(code, text), peer, peerPort);
}

void TftpServer::handleRequest(const QByteArray &packet, const QHostAddress &peer, quint16 peerPort)
{
    const int op = tftp::OpcodeOf(packet);
    const QStringList fields = tftp::Fields(packet);
    if ((op != tftp::RRQ && op != tftp::WRQ) || fields.size() < 2) {
        sendError(peer, peerPort, 4, QStringLiteral("Illegal TFTP operation"));
        return;
    }
    const QString fileName = fields.at(0);
    if (op == tftp::WRQ) {
        emit writeRequest(peer, peerPort, fileName);
        sendError(peer, peerPort, 2, QStringLiteral("Write requests are not accepted"));
        return;
    }
    // A repeated request from a client whose transfer runs: its first block is
    // on the way or will be sent again.
    for (TftpTransfer *t : std::as_const(m_transfers))
        if (t->info().peerPort == peerPort && t->info().peer.isEqual(peer, QHostAddress::TolerantConversion))
            return;
    const QString mode = fields.at(1).toLower();
    if (mode != QLatin1String("octet")) {
        // Firmware is binary: a netascii copy would not be the same file.
        emit status(QStringLiteral("%1:%2 - %3 mode refused for %4")
                        .arg(peer.toString())
                        .arg(peerPort)
                        .arg(fields.at(1), fileName));
        sendError(peer, peerPort, 0, QStringLiteral("Only octet mode is served"));
        return;
    }

    // An option named twice has no one meaning: refuse rather than pick one.
    QStringList optionNames;
    for (int i = 2; i < fields.size(); i += 2) {
        const QString name = fields.at(i).toLower();
        if (optionNames.contains(name)) {
            emit status(QStringLiteral("%1:%2 - option %3 named twice, request refused")
                            .arg(peer.toString())
                            .arg(peerPort)
                            .arg(fields.at(i)));
            sendError(peer, peerPort, 8, QStringLiteral("Option named twice: %1").arg(fields.at(i)));
            return;
        }
        optionNames << name;
    }

    TftpReadRequest request{peer, peerPort, fileName};
    const TftpReadDecision d = m_handler ? m_handler(request) : defaultDecision(request);
    if (!d.granted) {
        sendError(peer, peerPort, d.errorCode, d.errorText);
        return;
    }
    TftpTransferInfo info;
    info.id = m_nextId++;
    info.peer = peer;
    info.peerPort = peerPort;
    info.path = d.path;
    auto *file = new QFile(d.path);
    if (!file->open(QIODevice::ReadOnly)) {
        info.error = file->errorString();
        delete file;
        sendError(peer, peerPort, 1, QStringLiteral("File not found"));
        emit transferFinished(info);
        return;
    }

    int blockSize = 512;
    int retransmitMs = m_retransmitMs;
    QList<QPair<QString, QString>> accepted;
    for (int i = 2; i + 1 < fields.size(); i += 2) {
        const QString name = fields.at(i).toLower();
        bool ok = false;
        const qint64 value = fields.at(i + 1).toLongLong(&ok);
        if (!ok)
            continue;
        if (name == QLatin1String("blksize") && value >= kMinBlockSize) {
            blockSize = int(qMin<qint64>(value, kMaxBlockSize));
            accepted << qMakePair(name, QString::number(blockSize));
        } else if (name == QLatin1String("tsize")) {
            accepted << qMakePair(name, QString::number(file->size()));
        } else if (name == QLatin1String("timeout") && value >= 1 && value <= kMaxTimeoutOption) {
            // Longer waits are ignored (the client then keeps ours): with them a
            // stalled transfer, and the window it holds open, would last minutes.
            retransmitMs = int(value * 1000);
            accepted << qMakePair(name, QString::number(value));
        }
    }
    const QByteArray oack = accepted.isEmpty() ? QByteArray() : tftp::OptionAck(accepted);

    info.size = file->size();
    auto *t = new TftpTransfer(*this, info, file, blockSize, retransmitMs, m_maxTries, oack);
    m_transfers.insert(info.id, t);
    emit transferStarted(info);
    // The transfer may already be gone if a slot closed the server.
    if (!m_transfers.contains(info.id))
        return;
    if (!t->start(m_address)) {
        m_transfers.remove(info.id);
        TftpTransferInfo failed = t->info();
        delete t;
        sendError(peer, peerPort, 0, failed.error);
        emit transferFinished(failed);
    }
}

void TftpServer::finished(TftpTransfer *t)
{
    const TftpTransferInfo info = t->info();
    m_transfers.remove(info.id);
    t->deleteLater();
    emit transferFinished(info);
}

} // namespace kovra

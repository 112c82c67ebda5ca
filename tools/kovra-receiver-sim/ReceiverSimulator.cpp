/*
 * Simulates a receiver on a TCP port. onConnection hooks each socket, and onReadyRead cuts framed
 * packets out of a per-socket buffer. handle decodes and records each request, checks the password
 * and acts on the table, then reply writes the answer, possibly delayed or in pieces. m_table
 * holds consecutive entries of ReceiverEntrySize bytes. Requests are numbered from 1 across all
 * connections, and each fault is matched against that number.
 */
#include "ReceiverSimulator.h"

#include "ExchangeFiles.h"
#include "ReceiverProtocol.h"
#include "ReceiverTableLink.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <memory>

namespace kovra {

ReceiverSimulator::ReceiverSimulator(const QString &password, QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_password(password),
      m_table(ReceiverTableEntries * ReceiverEntrySize, '\0')
{
    connect(m_server, &QTcpServer::newConnection, this, &ReceiverSimulator::onConnection);
}

ReceiverSimulator::~ReceiverSimulator() = default;

bool ReceiverSimulator::listen(const QHostAddress &address, quint16 port)
{
    return m_server->listen(address, port);
}

quint16 ReceiverSimulator::port() const { return m_server->serverPort(); }
QString ReceiverSimulator::errorString() const { return m_server->errorString(); }
void ReceiverSimulator::close() { m_server->close(); }

void ReceiverSimulator::setTable(const QByteArray &image)
{
    m_table = image;
    // resize pads a short image with zero bytes and truncates a long one, so the table size never
    // changes.
    m_table.resize(ReceiverTableEntries * ReceiverEntrySize, '\0');
}

QByteArray ReceiverSimulator::entry(int index) const
{
    return m_table.mid(index * ReceiverEntrySize, ReceiverEntrySize);
}

void ReceiverSimulator::setEntry(int index, const QByteArray &entry52)
{
    // Nothing is checked here. The index must lie within the table, and entry52 must hold at least
    // ReceiverEntrySize bytes.
    std::copy_n(entry52.constData(), ReceiverEntrySize, m_table.data() + index * ReceiverEntrySize);
}

int ReceiverSimulator::find(const QString &account) const
{
    const QByteArray bytes = ReceiverAccountBytes(account);
    for (int i = 0; i < ReceiverTableEntries; ++i) {
        // Only the first 5 bytes of each entry are compared. An account of all zero bytes never
        // matches, so cleared entries are not found.
        if (m_table.mid(i * ReceiverEntrySize, 5) == bytes && bytes != QByteArray(5, '\0'))
            return i;
    }
    return -1;
}

bool ReceiverSimulator::loadFile(const QString &path, QString *error)
{
    QList<ReceiverTableEntry> rows;
    if (!LoadReceiverTableFile(path, rows)) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    m_table = BufferFromTable(rows, QByteArray());
    return true;
}

bool ReceiverSimulator::saveFile(const QString &path, QString *error) const
{
    if (!SaveReceiverTableFile(path, TableFromBuffer(m_table))) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

void ReceiverSimulator::onConnection()
{
    while (QTcpSocket *s = m_server->nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            m_pending.remove(s);
            s->deleteLater();
        });
    }
}

void ReceiverSimulator::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buf = m_pending[socket];
    buf += socket->readAll();
    while (buf.size() >= 3) {
        if (buf.at(0) != 0x02) {
            buf.clear();   // not a packet: drop it, as a receiver would
            return;
        }
        // Byte 0 must be 0x02, and bytes 1..2 hold the big-endian length of what follows. For
        // example, 02 00 0C announces a 15-byte packet.
        const int length = qFromBigEndian<quint16>(buf.constData() + 1) + 3;
        if (buf.size() < length)
            return;
        const QByteArray packet = buf.left(length);
        buf.remove(0, length);
        handle(socket, packet);
        // handle may have aborted the socket and removed its buffer, which also invalidates the
        // buf reference.
        if (!m_pending.contains(socket))
            return;
    }
}

QByteArray ReceiverSimulator::replyPacket(const QByteArray &request, quint8 command, bool ack,
                                          const QByteArray &data) const
{
    // After the 3-byte header the reply holds 0x01, the request's bytes 4..7, its byte 8 (or
    // 0x01), 0x00, the command at offset 10, then 0x06 or 0x15 at 11, two zero bytes and the data.
    QByteArray body;
    body.append(char(0x01));
    body.append(request.mid(4, 4));
    body.append(request.size() > 8 ? request.at(8) : char(0x01));
    body.append(char(0x00));
    body.append(char(command));
    body.append(char(ack ? 0x06 : 0x15));
    body.append(QByteArray(2, '\0'));
    body.append(data);
    QByteArray p;
    p.append(char(0x02));
    QByteArray len(2, '\0');
    qToBigEndian<quint16>(quint16(body.size()), len.data());
    p.append(len);
    p.append(body);
    return p;
}

void ReceiverSimulator::handle(QTcpSocket *socket, const QByteArray &packet)
{
    ReceiverSimRequest req;
    req.packet = packet;
    // A request has its command at byte 10. Commands 21 and 22 carry a big-endian start and count
    // at 11..14, with entry data from 15, and 28 carries the account at 14..18.
    req.command = packet.size() > 10 ? quint8(packet.at(10)) : 0;
    if (packet.size() >= 15 && (req.command == 0x21 || req.command == 0x22)) {
        req.start = qFromBigEndian<quint16>(packet.constData() + 11);
        req.count = qFromBigEndian<quint16>(packet.constData() + 13);
    }
    if (req.command == 0x28 && packet.size() >= 19)
        req.account = packet.mid(14, 5);
    m_requests.append(req);
    const int n = m_requests.size();

    // n is the 1-based position of this request since the last clearRequests, counted over every
    // connection.
    if (n == faults.closeAt) {
        m_pending.remove(socket);
        socket->abort();
        return;
    }
    if (n == faults.noReplyAt)
        return;

    QByteArray password;
    // Each password character becomes one byte holding its hex digit, so "1234" must match 01 02
    // 03 04 in request bytes 4..7.
    for (const QChar c : m_password)
        password.append(char(QString(c).toInt(nullptr, 16)));
    if (n == faults.refuseAt || packet.mid(4, 4) != password) {
        QByteArray r = replyPacket(packet, req.command, true, QByteArray());
        // A refusal puts 0x1B in place of the command byte, and the acknowledgement byte stays
        // 0x06.
        r[10] = 0x1B;
        reply(socket, r);
        return;
    }

    bool ack = true;
    QByteArray data;
    switch (req.command) {
    case 0x21:
        if (req.start + req.count > ReceiverTableEntries) {
            ack = false;
            break;
        }
        data = m_table.mid(req.start * ReceiverEntrySize, req.count * ReceiverEntrySize);
        // This fault drops the last entry's bytes, but the framing and ACK stay correct because
        // the length is computed afterwards.
        if (n == faults.fewerEntriesAt)
            data.chop(ReceiverEntrySize);
        break;
    case 0x22:
        if (req.start + req.count > ReceiverTableEntries
            || packet.size() < 15 + req.count * ReceiverEntrySize) {
            ack = false;
            break;
        }
        std::copy_n(packet.constData() + 15, req.count * ReceiverEntrySize,
                    m_table.data() + req.start * ReceiverEntrySize);
        break;
    case 0x28: {
        const int at = find(QString::fromLatin1(req.account.toHex()));
        if (at < 0) {
            ack = false;
            break;
        }
        // A found account has its whole entry zeroed, after which find no longer matches it.
        setEntry(at, QByteArray(ReceiverEntrySize, '\0'));
        break;
    }
    default:
        ack = false;
    }
    if (n == faults.nakAt)
        ack = false;
    QByteArray r = replyPacket(packet, req.command, ack, data);
    // Truncation happens after framing, so the length field still announces the full reply.
    if (n == faults.shortReplyAt)
        r.truncate(r.size() / 2);
    reply(socket, r);
    // Only requests that passed the password check and were not dropped or left unanswered emit
    // requestHandled, after their reply is queued.
    emit requestHandled(req.command);
}

void ReceiverSimulator::reply(QTcpSocket *socket, QByteArray bytes)
{
    if (faults.extraBytes > 0)
        bytes.append(QByteArray(faults.extraBytes, char(0x5A)));
    // The QPointer lets a delayed or dripped write detect that the socket was deleted in the
    // meantime.
    QPointer<QTcpSocket> s(socket);
    auto send = [s, bytes, split = faults.splitReplies] {
        if (!s)
            return;
        if (split <= 0) {
            s->write(bytes);
            s->flush();
            return;
        }
        // Small pieces, each flushed on its own so that they travel as separate segments.
        for (int at = 0; at < bytes.size(); at += split) {
            s->write(bytes.mid(at, split));
            s->flush();
            s->waitForBytesWritten(100);
        }
    };
    // Dripping takes precedence, and delayMs is then ignored.
    if (faults.splitReplies > 0 && faults.dripMs > 0) {
        // One piece per tick, without blocking the event loop between them.
        auto *drip = new QTimer(this);
        // The offset is shared so that each tick continues where the last one stopped. The timer
        // deletes itself once all bytes are written or the socket is gone.
        auto at = std::make_shared<int>(0);
        connect(drip, &QTimer::timeout, this, [s, bytes, at, drip, split = faults.splitReplies] {
            if (!s || *at >= bytes.size()) {
                drip->stop();
                drip->deleteLater();
                return;
            }
            s->write(bytes.mid(*at, split));
            s->flush();
            *at += split;
        });
        drip->start(faults.dripMs);
        return;
    }
    if (faults.delayMs > 0)
        QTimer::singleShot(faults.delayMs, this, send);
    else
        send();
}

} // namespace kovra

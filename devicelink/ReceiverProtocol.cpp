/*
 * Builds and parses the receiver's table packets over a QTcpSocket and runs each request until its
 * reply arrives. SendReceiverCommand drops stale input, writes the packet from ReceiverPacket and
 * hands over to readReply. readReply collects reply segments under one deadline, using
 * waitForBytes and a LinkWait that keeps the event loop running. The whole-table calls walk the
 * 1024-entry image in chunks, one command per chunk. ReceiverEntryFromBytes and ReceiverEntryBytes
 * map one 52-byte entry to and from its fields at fixed big-endian offsets.
 */
#include "ReceiverProtocol.h"

#include "LinkWait.h"
#include "MessageDialogs.h"
#include "Trace.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

namespace kovra {

namespace {

constexpr char kStx = 0x02;
constexpr char kAck = 0x06;
// Value of reply byte 10 that makes SendReceiverCommand abort the connection.
constexpr char kRefused = 0x1B;
constexpr int kReplyHeader = 14;   // data of a read reply starts here

// None of these helpers check bounds: callers must make sure 2 or 4 bytes exist from `at` on.
void putBE16(QByteArray &b, int at, quint16 v) { qToBigEndian<quint16>(v, b.data() + at); }
void putBE32(QByteArray &b, int at, quint32 v) { qToBigEndian<quint32>(v, b.data() + at); }
quint16 be16(const QByteArray &b, int at) { return qFromBigEndian<quint16>(b.constData() + at); }
quint32 be32(const QByteArray &b, int at) { return qFromBigEndian<quint32>(b.constData() + at); }

QByteArray be16Bytes(int v)
{
    QByteArray b(2, '\0');
    putBE16(b, 0, quint16(v));
    return b;
}

// Hex digits two per byte into `len` bytes; missing digits leave zero bytes.
void putHex(QByteArray &b, int at, int len, const QString &digits)
{
    // Byte i takes the digits at 2i and 2i+1. A missing or non-hex digit counts as 0, so "1G"
    // gives 0x10.
    for (int i = 0; i < len; ++i) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const int pos = i * 2 + k;
            const int d = pos < digits.size() ? HexDigitValue(digits.at(pos)) : 0;
            v = v * 16 + (d < 0 ? 0 : d);
        }
        b[at + i] = char(v);
    }
}

QString hexText(const QByteArray &b, int at, int len)
{
    // mid clamps to the array, so a short entry yields fewer digits rather than failing.
    return QString::fromLatin1(b.mid(at, len).toHex().toUpper());
}

} // namespace

QByteArray ReceiverPacket(const QString &password, const QByteArray &data)
{
    // The length is checked here; each digit is checked as it is appended, so a bad digit throws
    // before the packet is returned.
    if (password.size() != 4)
        throw ReceiverPasswordError("The receiver password must be four hexadecimal digits.");
    QByteArray p;
    p.reserve(10 + data.size());
    p.append(kStx);
    // The length field counts the data plus the 7 header bytes after it: 01, four password digits,
    // 01 and 00. With 28 data bytes it holds 35, and the packet is 38 bytes long once STX and the
    // field itself are added.
    p.append(be16Bytes(data.size() + 7));
    p.append(char(0x01));
    for (const QChar c : password) {
        const int d = HexDigitValue(c);
        if (d < 0)
            throw ReceiverPasswordError("The receiver password must be four hexadecimal digits.");
        // Each digit is stored as its value 0 to 15, one per byte, not as a character.
        p.append(char(d));
    }
    p.append(char(0x01));
    p.append(char(0x00));
    p.append(data);
    return p;
}

QByteArray ReceiverAccountBytes(const QString &account)
{
    QString digits = account.left(10);
    // Longer accounts keep their first ten characters and shorter ones are left-padded, so "1234"
    // becomes "0000001234", packed as 00 00 00 12 34.
    digits = QString(10 - digits.size(), QLatin1Char('0')) + digits;
    QByteArray b(5, '\0');
    putHex(b, 0, 5, digits);
    return b;
}

ReceiverTableEntry ReceiverEntryFromBytes(const QByteArray &e)
{
    // Expects at least ReceiverEntrySize bytes. Offsets up to 51 are read without a length check.
    ReceiverTableEntry r;
    r.KovraAccount = hexText(e, 0, 5);
    r.KovraIP = QHostAddress(be32(e, 5)).toString();
    r.KovraKey = hexText(e, 9, 16);
    r.KovraMAC = hexText(e, 25, 6);
    r.Port = be16(e, 31);
    r.Software = be16(e, 33);
    r.Test = be16(e, 35);
    r.Full = e.at(37) != 0;
    r.Supervised = quint8(e.at(38));
    r.Sequence = be32(e, 39);
    r.TimeStamp = be32(e, 43);
    r.Present = e.at(47) != 0;
    r.Count = be16(e, 48);
    r.Connect = quint8(e.at(50));
    r.LastResponse = quint8(e.at(51));
    return r;
}

QByteArray ReceiverEntryBytes(const ReceiverTableEntry &r, const QByteArray &previous)
{
    QByteArray e(ReceiverEntrySize, '\0');
    // The account goes through ReceiverAccountBytes and back to hex, so it gets the same
    // truncation and padding as in a delete request.
    putHex(e, 0, 5, QString::fromLatin1(ReceiverAccountBytes(r.KovraAccount).toHex()));
    const QStringList octets = r.KovraIP.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i)
        e[5 + i] = char(i < octets.size() ? octets.at(i).toInt() & 0xFF : 0);
    putHex(e, 9, 16, r.KovraKey);
    putHex(e, 25, 6, r.KovraMAC);
    putBE16(e, 31, r.Port);
    putBE16(e, 33, r.Software);
    putBE16(e, 35, r.Test);
    e[37] = r.Full ? 1 : 0;
    e[38] = char(r.Supervised);
    // The receiver keeps its status fields itself: they go back exactly as read.
    putBE32(e, 39, quint32(r.Sequence));
    putBE32(e, 43, quint32(r.TimeStamp));
    e[47] = r.Present ? 1 : 0;
    putBE16(e, 48, quint16(r.Count));
    // Connect comes from `previous` only when it is a full 52-byte entry. Otherwise the row's own
    // value is used.
    e[50] = previous.size() == ReceiverEntrySize ? previous.at(50) : char(r.Connect);
    e[51] = char(r.LastResponse);
    return e;
}

bool ConnectReceiverSocket(QTcpSocket *socket, const QString &host, quint16 port, int timeoutMs)
{
    // A connected socket is kept as it is, with no new connect and no option change.
    if (socket->state() == QAbstractSocket::ConnectedState)
        return true;
    socket->abort();
    socket->connectToHost(host, port);
    // The lambda never reports Cancel, so only the socket state or the time-out ends this wait.
    LinkWait wait([] { return false; });
    wait.wakeOn(socket);
    // Done on connected, Stopped once the attempt falls back to unconnected, and otherwise the
    // time-out. The socket state below decides the result, not the End value.
    wait.run(timeoutMs, [socket] { return socket->state() == QAbstractSocket::ConnectedState; },
             [socket] { return socket->state() == QAbstractSocket::UnconnectedState; });
    if (socket->state() != QAbstractSocket::ConnectedState) {
        // abort drops a still pending attempt, so a later connect starts from a clean state.
        socket->abort();
        return false;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

ReceiverLink::ReceiverLink(QTcpSocket *socket, const QString &password)
    : m_socket(socket), m_password(password)
{
}

bool ReceiverLink::connected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool ReceiverLink::waitForBytes(const QDeadlineTimer &deadline)
{
    // The count before waiting is the baseline: any growth ends the wait, whatever its size.
    const qint64 before = m_socket->bytesAvailable();
    if (!connected())
        return false;
    // No Cancel: the receiver's progress windows have no Cancel button.
    LinkWait wait([] { return false; });
    wait.wakeOn(m_socket);
    // The remaining time is clamped at 0, so run never gets a negative time-out.
    wait.run(int(qMax<qint64>(0, deadline.remainingTime())), [&] { return m_socket->bytesAvailable() > before; },
             [&] { return m_socket->state() != QAbstractSocket::ConnectedState; });
    if (m_socket->bytesAvailable() > before)
        return true;
    // The receiver reset or closed the connection while we waited.
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        m_socket->abort();
    return false;
}

bool ReceiverLink::ReadReceiverReply(int timeoutMs, QByteArray *reply)
{
    return readReply(QDeadlineTimer(timeoutMs), reply);
}

// One deadline for the whole reply: a receiver that trickles its bytes must not
// stretch the wait by restarting it with every segment.
bool ReceiverLink::readReply(const QDeadlineTimer &deadline, QByteArray *reply)
{
    // Starts with whatever is already buffered, so a reply that arrived before the call is not
    // waited for again.
    QByteArray got = m_socket->readAll();
    auto more = [&] {
        // more fails once the deadline has passed, the socket closes or nothing new arrives;
        // otherwise it appends the new bytes.
        if (deadline.hasExpired() || !waitForBytes(deadline))
            return false;
        got += m_socket->readAll();
        return true;
    };
    if (got.isEmpty() && !more())
        return false;
    // Waits for more than three bytes, so STX and the two length bytes at offsets 1 and 2 are
    // present before they are read.
    while (got.size() <= 3) {
        if (!more())
            return false;
    }
    // A reply that does not start with STX is out of step: the rest of the input is dropped and
    // the read fails.
    if (got.at(0) != kStx) {
        m_socket->readAll();
        return false;
    }
    // The field excludes STX and itself, so 35 means 38 bytes in all.
    const int length = be16(got, 1) + 3;
    while (got.size() < length) {
        if (!more())
            return false;
    }
    // Anything beyond the announced length is not part of this reply.
    *reply = got.left(length);
    m_socket->readAll();
    return true;
}

bool ReceiverLink::SendReceiverCommand(const QByteArray &data, int timeoutMs, QByteArray *replyData)
{
    const QByteArray packet = ReceiverPacket(m_password, data);
    if (!connected())
        return false;
    m_socket->readAll();   // a late reply of an earlier request must not pass for this one
    // The command's time-out counts from the moment it is sent.
    const QDeadlineTimer deadline(scaled(timeoutMs));
    // A partial write counts as a failure. Delivery of the queued bytes is left to the reply wait.
    if (m_socket->write(packet) != packet.size()) {
        KOVRA_TRACE(QStringLiteral("Receiver write failed: %1").arg(m_socket->errorString()));
        return false;
    }
    QByteArray reply;
    if (!readReply(deadline, &reply))
        return false;
    // Bytes 8 and 11 must be there before they are read.
    if (reply.size() < 12)
        return false;
    // A refusal closes the connection, so later calls fail at connected() until the socket is
    // connected again.
    if (reply.at(10) == kRefused) {
        m_socket->abort();
        return false;
    }
    // replyData is filled before the final check, so a caller may receive the data of an
    // unacknowledged reply.
    if (replyData)
        *replyData = reply.mid(11);
    // Acknowledged only when reply byte 8 equals the request's byte 8, the second 01 of the
    // header, and byte 11 is ACK.
    return reply.at(8) == packet.at(8) && reply.at(11) == kAck;
}

bool ReceiverLink::GetTableChunk(QByteArray &image, int start, int count)
{
    // Checked before the socket: 155 entries of 52 bytes, 8060 bytes in all, is the most one
    // command carries.
    if (count > ReceiverMaxEntriesPerCommand) {
        ShowTimedError(QStringLiteral("Get Kovra IP Table: the buffer size exceeds limits ")
                           + QString::number(count * ReceiverEntrySize),
                       20000);
        return false;
    }
    if (!connected())
        return false;
    QByteArray data;
    data.append(char(0x21));
    data.append(be16Bytes(start));
    data.append(be16Bytes(count));
    // Command 21 data holds start and count as big-endian 16-bit values followed by 23 zero bytes,
    // 28 bytes in all.
    data.append(QByteArray(23, '\0'));
    QByteArray reply;
    if (!SendReceiverCommand(data, ReceiverReadTimeoutMs, &reply))
        return false;
    // reply starts at packet offset 11: the entries start 3 bytes in.
    const int need = kReplyHeader - 11 + count * ReceiverEntrySize;
    if (reply.size() < need)
        return false;
    // The image grows to the whole table on first use, so a chunk can land at any position;
    // entries not read yet stay zero.
    if (image.size() < ReceiverTableEntries * ReceiverEntrySize)
        image.resize(ReceiverTableEntries * ReceiverEntrySize);
    // Refuses a chunk that would run past the end of the image.
    if ((start + count) * ReceiverEntrySize > image.size())
        return false;
    std::copy_n(reply.constData() + (kReplyHeader - 11), count * ReceiverEntrySize,
                image.data() + start * ReceiverEntrySize);
    return true;
}

bool ReceiverLink::GetReceiverTable(QByteArray &image)
{
    // Cleared first, so a failed read leaves a partial image and never data from an earlier read.
    image.clear();
    ProgressScope progress(QString(), false);
    int start = 0;
    int count = ReceiverChunkEntries;
    while (start < ReceiverTableEntries) {
        if (!GetTableChunk(image, start, count))
            return false;
        // The percent is taken at the chunk's start, so the first chunk shows 0 and the bar stops
        // short of 100: with 1024 entries it ends at 97.
        progress.setPercent(start * 100 / ReceiverTableEntries);
        start += count;
        // The last chunk takes what is left: after the chunk at 900 come 1000 and then 24 entries.
        count = qMin(ReceiverChunkEntries, ReceiverTableEntries - start);
    }
    return true;
}

bool ReceiverLink::SetTableChunk(const QByteArray &image, int start, int count)
{
    if (count > ReceiverMaxEntriesPerCommand) {
        ShowTimedError(QStringLiteral("Set Kovra Table: the buffer size exceeds limits"), kNoticeLifetime);
        return false;
    }
    // Checked before anything is built: the image must hold every entry of the chunk.
    if ((start + count) * ReceiverEntrySize > image.size())
        return false;
    QByteArray data;
    data.reserve(5 + count * ReceiverEntrySize);
    data.append(char(0x22));
    data.append(be16Bytes(start));
    data.append(be16Bytes(count));
    data.append(image.mid(start * ReceiverEntrySize, count * ReceiverEntrySize));
    if (!connected())
        return false;
    // Chunks of up to 100 entries, as SetReceiverTable sends them, get ReceiverLongWriteTimeoutMs.
    return SendReceiverCommand(data, count <= 100 ? ReceiverLongWriteTimeoutMs : ReceiverReadTimeoutMs);
}

bool ReceiverLink::SetReceiverTable(const QByteArray &image, int entries)
{
    ProgressScope progress(QString(), false);
    // From entry 800 on the receiver stores slowly: keep the bar moving meanwhile.
    QTimer creep;
    int percent = 0;
    // The lambda runs only while SendReceiverCommand's waits spin the event loop. It adds 2
    // percent every 2 seconds, up to 100.
    QObject::connect(&creep, &QTimer::timeout, [&] {
        percent = qMin(100, percent + 2);
        progress.setPercent(percent);
    });
    int start = 0;
    while (start < entries) {
        const int count = qMin(ReceiverChunkEntries, entries - start);
        if (!SetTableChunk(image, start, count))
            return false;
        // Each chunk resets percent to its start, so the creep continues from there.
        percent = start * 100 / entries;
        progress.setPercent(percent);
        // Chunks of 100 starting at 0 reach 800 exactly. The timer starts once and runs until it
        // is destroyed when the function returns.
        if (start == 800)
            creep.start(2000);
        start += count;
    }
    return true;
}

bool ReceiverLink::DeleteTableEntry(const QString &account)
{
    QByteArray data;
    data.append(char(0x28));
    // Command 28 data: three zero bytes, then the five account bytes.
    data.append(QByteArray(3, '\0'));
    data.append(ReceiverAccountBytes(account));
    if (!connected())
        return false;
    return SendReceiverCommand(data, ReceiverReadTimeoutMs);
}

} // namespace kovra

#pragma once
// The receiver table protocol: request and reply packets, the three commands
// (21 read entries, 22 write entries, 28 delete entry) and the chunked
// whole-table read and write. A table image is kept in wire order (big-endian),
// 52 bytes an entry; ReceiverEntryFromBytes/ReceiverEntryBytes convert one entry.
#include "ReceiverTableEntry.h"

#include <QByteArray>
#include <QString>
#include <stdexcept>

class QDeadlineTimer;
class QTcpSocket;

namespace kovra {

constexpr int ReceiverEntrySize = 52;
constexpr int ReceiverTableEntries = 1024;
constexpr int ReceiverMaxEntriesPerCommand = 155;
constexpr int ReceiverChunkEntries = 100;
constexpr int ReceiverReadTimeoutMs = 8000;
constexpr int ReceiverLongWriteTimeoutMs = 27000;

// A receiver password that is not four hexadecimal digits: the packet cannot be built.
class ReceiverPasswordError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// 02, L, 01, the four password digit values, 01, 00, then the data.
QByteArray ReceiverPacket(const QString &password, const QByteArray &data);
// Ten hexadecimal digits, left-padded with "0" (longer texts keep their first ten),
// two per byte. A non-hex digit counts as 0.
QByteArray ReceiverAccountBytes(const QString &account);

ReceiverTableEntry ReceiverEntryFromBytes(const QByteArray &entry52);
// Connect is taken from `previous` (the bytes of the last read) when given:
// the console never sets it.
QByteArray ReceiverEntryBytes(const ReceiverTableEntry &entry, const QByteArray &previous = QByteArray());

// Connects the client unless it is connected; true when it is. Low delay: every
// request waits for its reply.
bool ConnectReceiverSocket(QTcpSocket *socket, const QString &host, quint16 port, int timeoutMs);

// Packet operations over one TCP client; every wait keeps the event loop running.
class ReceiverLink {
public:
    explicit ReceiverLink(QTcpSocket *socket, const QString &password = QString());

    void setPassword(const QString &password) { m_password = password; }
    QString password() const { return m_password; }
    QTcpSocket *socket() const { return m_socket; }
    // Tests shorten the reply time-outs: every time-out is divided by this.
    void setTimeoutDivisor(int divisor) { m_timeoutDivisor = divisor > 0 ? divisor : 1; }

    // True on an acknowledged reply; *replyData gets the reply from offset 11 on.
    bool SendReceiverCommand(const QByteArray &data, int timeoutMs, QByteArray *replyData = nullptr);
    // The whole reply within timeoutMs, however its bytes are segmented.
    bool ReadReceiverReply(int timeoutMs, QByteArray *reply);

    bool GetTableChunk(QByteArray &image, int start, int count);
    bool GetReceiverTable(QByteArray &image);
    bool SetTableChunk(const QByteArray &image, int start, int count);
    bool SetReceiverTable(const QByteArray &image, int entries = ReceiverTableEntries);
    bool DeleteTableEntry(const QString &account);

private:
    bool connected() const;
    // Waits until bytes arrive, the socket closes or the deadline passes; true when bytes arrived.
    bool waitForBytes(const QDeadlineTimer &deadline);
    bool readReply(const QDeadlineTimer &deadline, QByteArray *reply);
    int scaled(int ms) const { return ms / m_timeoutDivisor; }

    QTcpSocket *m_socket;
    QString m_password;
    int m_timeoutDivisor = 1;
};

} // namespace kovra

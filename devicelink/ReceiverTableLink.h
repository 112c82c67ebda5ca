#pragma once
// The receiver update's side of the receiver protocol: one TCP client (CmdPort1),
// the image of the last table read (TableBuffer) and its rows (tblKovraIPTable).
#include "ReceiverProtocol.h"
#include "ReceiverTableEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QTcpSocket;

namespace kovra {

// What AddAccountToTable takes from the account record.
struct ReceiverAccount {
    QString KovraAccount;
    QString KovraIP;
    QString KovraKey;
    QString KovraMAC;
};

// Rows from a table image, in entry order.
QList<ReceiverTableEntry> TableFromBuffer(const QByteArray &image);
// Row n into entry n - 1 over `previous` (the last read, for the bytes the console
// never sets); entries after the last row are marked free (Full 0).
QByteArray BufferFromTable(const QList<ReceiverTableEntry> &rows, const QByteArray &previous);
// Puts the account into the rows: its own entry refreshed in place (account, IP and
// key only), else the first free entry; false when there is none.
bool AddAccountToTable(QList<ReceiverTableEntry> &rows, const ReceiverAccount &account);

class ReceiverTableLink {
public:
    ReceiverTableLink();
    ~ReceiverTableLink();

    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    void setTimeoutDivisor(int divisor) { m_link.setTimeoutDivisor(divisor); }

    bool ConnectReceiver(const QString &host, quint16 port);
    bool LoadIPTable(const QString &password);
    bool AddAccountToTable(const ReceiverAccount &account);
    bool SaveIPTable(const QString &password);
    void DisconnectReceiver();

    QTcpSocket *CmdPort1() const { return m_socket; }
    const QByteArray &TableBuffer() const { return m_buffer; }
    QList<ReceiverTableEntry> &tblKovraIPTable() { return m_rows; }

private:
    QTcpSocket *m_socket;
    ReceiverLink m_link;
    QByteArray m_buffer;
    QList<ReceiverTableEntry> m_rows;
    int m_connectTimeoutMs = 10000;
};

} // namespace kovra

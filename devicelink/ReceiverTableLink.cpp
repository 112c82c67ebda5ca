/*
 * Keeps a receiver table both as a raw image and as a list of rows, and carries it to and from the
 * receiver through one owned QTcpSocket with a ReceiverLink on it. LoadIPTable reads the image and
 * rebuilds the rows from it. AddAccountToTable edits only the rows. SaveIPTable writes the rows
 * back over the last image and then closes the connection, so ConnectReceiver must come before a
 * load and again after each save.
 */
#include "ReceiverTableLink.h"

#include <QTcpSocket>

namespace kovra {

namespace {
const QString kFreeAccount = QStringLiteral("0000000000");
}

QList<ReceiverTableEntry> TableFromBuffer(const QByteArray &image)
{
    QList<ReceiverTableEntry> rows;
    // A trailing piece shorter than 52 bytes is ignored.
    const int n = image.size() / ReceiverEntrySize;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        ReceiverTableEntry r = ReceiverEntryFromBytes(image.mid(i * ReceiverEntrySize, ReceiverEntrySize));
        // Kovra_ID counts the rows from 1 in entry order.
        r.Kovra_ID = i + 1;
        rows.append(r);
    }
    return rows;
}

QByteArray BufferFromTable(const QList<ReceiverTableEntry> &rows, const QByteArray &previous)
{
    QByteArray image = previous;
    // resize keeps the previous bytes and zero-fills up to the full table, so an empty `previous`
    // still gives 1024 entries.
    image.resize(ReceiverTableEntries * ReceiverEntrySize, '\0');
    const int n = qMin(int(rows.size()), ReceiverTableEntries);
    for (int i = 0; i < n; ++i) {
        const QByteArray bytes = ReceiverEntryBytes(rows.at(i), image.mid(i * ReceiverEntrySize, ReceiverEntrySize));
        std::copy(bytes.cbegin(), bytes.cend(), image.begin() + i * ReceiverEntrySize);
    }
    for (int i = n; i < ReceiverTableEntries; ++i)
        image[i * ReceiverEntrySize + 37] = 0;
    return image;
}

bool AddAccountToTable(QList<ReceiverTableEntry> &rows, const ReceiverAccount &account)
{
    ReceiverTableEntry *row = nullptr;
    bool isNew = false;
    // With an empty list the account becomes entry 1 without any search.
    if (!rows.isEmpty()) {
        for (auto &r : rows) {
            // Matching ignores case, and a matching entry is refreshed whatever its Full flag.
            if (r.KovraAccount.compare(account.KovraAccount, Qt::CaseInsensitive) == 0) {
                row = &r;
                break;
            }
        }
        if (!row) {
            for (auto &r : rows) {
                // A free entry is one whose account equals kFreeAccount exactly. The add fails
                // when there is none, or when the first one found is still marked Full.
                if (r.KovraAccount == kFreeAccount) {
                    row = &r;
                    break;
                }
            }
            if (!row || row->Full)
                return false;
            isNew = true;
        }
    } else {
        rows.append(ReceiverTableEntry());
        rows.last().Kovra_ID = 1;
        row = &rows.last();
        isNew = true;
    }
    // Account and key are stored in upper case.
    row->KovraAccount = account.KovraAccount.toUpper();
    row->KovraIP = account.KovraIP;
    row->KovraKey = account.KovraKey.toUpper();
    // Only a new entry gets the MAC and has its status fields reset; an existing entry keeps them.
    if (isNew) {
        row->KovraMAC = account.KovraMAC.toUpper();
        row->Full = true;
        row->Present = false;
        row->Port = row->Software = row->Test = 0;
        row->Supervised = row->Sequence = row->TimeStamp = row->Count = row->Connect = 0;
        row->LastResponse = 0;
    }
    return true;
}

// m_link holds the raw socket pointer. The socket is created here and deleted only in the
// destructor.
ReceiverTableLink::ReceiverTableLink() : m_socket(new QTcpSocket), m_link(m_socket) {}

ReceiverTableLink::~ReceiverTableLink()
{
    m_socket->abort();
    delete m_socket;
}

bool ReceiverTableLink::ConnectReceiver(const QString &host, quint16 port)
{
    return ConnectReceiverSocket(m_socket, host, port, m_connectTimeoutMs);
}

bool ReceiverTableLink::LoadIPTable(const QString &password)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    m_link.setPassword(password);
    QByteArray image;
    if (!m_link.GetReceiverTable(image))
        return false;
    m_buffer = image;
    m_rows = TableFromBuffer(m_buffer);
    return true;
}

bool ReceiverTableLink::AddAccountToTable(const ReceiverAccount &account)
{
    return kovra::AddAccountToTable(m_rows, account);
}

bool ReceiverTableLink::SaveIPTable(const QString &password)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    m_link.setPassword(password);
    m_buffer = BufferFromTable(m_rows, m_buffer);
    if (!m_link.SetReceiverTable(m_buffer, ReceiverTableEntries))
        return false;
    m_socket->disconnectFromHost();
    m_socket->abort();
    return true;
}

void ReceiverTableLink::DisconnectReceiver()
{
    m_socket->disconnectFromHost();
    m_socket->abort();
}

} // namespace kovra

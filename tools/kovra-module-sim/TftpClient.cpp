/*
 * Runs one TFTP read from the client side. fetch resets the state, binds a system-chosen port and
 * sends the request. onDatagrams accepts DATA blocks in order, appends their payload and
 * acknowledges each one. onTimeout replays the last packet, and end stops the timer and emits
 * finished. send keeps each packet it writes in m_last, and both retries and repeat answers replay
 * it.
 */
#include "TftpClient.h"
#include "TftpServer.h"

namespace kovra {

TftpClient::TftpClient(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TftpClient::onTimeout);
    connect(&m_socket, &QUdpSocket::readyRead, this, &TftpClient::onDatagrams);
}

bool TftpClient::fetch(const QHostAddress &local, const QHostAddress &server, quint16 port, const QString &fileName)
{
    // Closing first lets a repeated fetch bind afresh. m_serverPort 0 means the server's port is
    // not yet known, so send targets the request port.
    m_socket.close();
    m_data.clear();
    m_error.clear();
    m_expected = 1;
    m_blocks = 0;
    m_serverPort = 0;
    m_server = server;
    m_requestPort = port;
    if (!m_socket.bind(local, 0)) {
        m_error = m_socket.errorString();
        return false;
    }
    m_running = true;
    m_completed = false;
    send(tftp::Request(tftp::RRQ, fileName, QStringLiteral("octet")));
    return true;
}

void TftpClient::send(const QByteArray &packet)
{
    m_last = packet;
    m_tries = 1;
    m_socket.writeDatagram(packet, m_server, m_serverPort ? m_serverPort : m_requestPort);
    m_timer.start();
}

void TftpClient::onDatagrams()
{
    char buf[600];
    while (m_socket.hasPendingDatagrams()) {
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 n = m_socket.readDatagram(buf, sizeof buf, &from, &fromPort);
        // After the last block only a repeat of it is answered (our ACK was lost).
        if (n < 0 || (!m_running && !m_completed) || (m_stallAfter >= 0 && m_blocks >= m_stallAfter))
            continue;
        const QByteArray p = QByteArray::fromRawData(buf, int(n));
        // Once the server port is fixed, a datagram from any other port gets error 5, and the
        // transfer goes on.
        if (m_serverPort && fromPort != m_serverPort) {
            m_socket.writeDatagram(tftp::Error(5, QStringLiteral("Unknown transfer ID")), from, fromPort);
            continue;
        }
        const int op = tftp::OpcodeOf(p);
        if (op == tftp::ERROR && m_running) {
            const QByteArray text = p.mid(4);
            end(false, QString::fromLatin1(text.left(int(text.indexOf('\0')))));
            return;
        }
        if (op != tftp::DATA || (!m_running && tftp::BlockOf(p) != ((m_expected - 1) & 0xFFFF)))
            continue;
        const int block = tftp::BlockOf(p);
        // Block numbers wrap at 16 bits. With m_expected at 65536 the next block is 0, and a
        // repeat of block 65535 re-sends the last ACK.
        if (block == ((m_expected - 1) & 0xFFFF) && m_blocks > 0) {
            // Our acknowledgement was lost: say it again.
            m_socket.writeDatagram(m_last, m_server, m_serverPort);
            continue;
        }
        if (block != (m_expected & 0xFFFF) || !m_running)
            continue;
        m_serverPort = fromPort;
        m_data.append(p.constData() + 4, p.size() - 4);
        ++m_blocks;
        ++m_expected;
        // Stalling leaves m_running true but sends no ACK, and the check at the top of the loop
        // drops every later datagram.
        if (m_stallAfter >= 0 && m_blocks >= m_stallAfter) {
            m_timer.stop();
            continue;
        }
        send(tftp::Ack(block));
        // A short payload ends the transfer. 1000 bytes arrive as 512 then 488, while exactly 1024
        // bytes need an empty third block.
        if (p.size() - 4 < 512) {
            m_timer.stop();
            end(true);
            return;
        }
    }
}

void TftpClient::onTimeout()
{
    if (!m_running)
        return;
    // m_tries counts sends including the first, so with 5 tries the fifth timeout ends the
    // transfer as failed.
    if (m_tries >= m_maxTries) {
        end(false, QStringLiteral("No answer from the server"));
        return;
    }
    ++m_tries;
    m_socket.writeDatagram(m_last, m_server, m_serverPort ? m_serverPort : m_requestPort);
    m_timer.start();
}

void TftpClient::end(bool ok, const QString &error)
{
    m_timer.stop();
    m_running = false;
    m_completed = ok;
    m_error = error;
    emit finished(ok);
}

} // namespace kovra

#pragma once
// The module's side of a firmware download: a plain TFTP read (octet mode,
// 512-byte blocks, no options), as the module's boot loader does it.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>

namespace kovra {

class TftpClient : public QObject {
    Q_OBJECT
public:
    explicit TftpClient(QObject *parent = nullptr);

    void setRetransmitTimeout(int ms) { m_timer.setInterval(ms); }
    void setMaxTries(int tries) { m_maxTries = tries; }
    // Goes silent after this many blocks, as a module that hangs (-1: never).
    void setStallAfter(int blocks) { m_stallAfter = blocks; }

    // Sends the read request from `local` (port chosen by the system).
    bool fetch(const QHostAddress &local, const QHostAddress &server, quint16 port, const QString &fileName);

    const QByteArray &data() const { return m_data; }
    QString errorString() const { return m_error; }
    bool running() const { return m_running; }

signals:
    void finished(bool ok);

private:
    void onDatagrams();
    void onTimeout();
    void send(const QByteArray &packet);
    void end(bool ok, const QString &error = QString());

    QUdpSocket m_socket;
    QTimer m_timer;
    QHostAddress m_server;
    quint16 m_requestPort = 0;
    quint16 m_serverPort = 0;   // the server's TID, fixed by its first block
    QByteArray m_last;
    QByteArray m_data;
    QString m_error;
    int m_expected = 1;
    int m_blocks = 0;
    int m_tries = 0;
    int m_maxTries = 5;
    int m_stallAfter = -1;
    bool m_running = false;
    bool m_completed = false;
};

} // namespace kovra

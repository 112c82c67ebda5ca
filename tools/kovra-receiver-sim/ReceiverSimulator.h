#pragma once
// A simulated IP receiver on a TCP port: its password, a 1024-entry account table,
// the read (21), write (22) and delete (28) commands, and faults for tests.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace kovra {

struct ReceiverSimFaults {
    int noReplyAt = -1;        // 1-based request left unanswered; -1 never
    int shortReplyAt = -1;     // request answered with a reply cut after its announced header
    int refuseAt = -1;         // request answered with 1B at byte 10 (and 06 at 11)
    int closeAt = -1;          // request on which the receiver drops the connection
    int nakAt = -1;            // request answered without 06
    int fewerEntriesAt = -1;   // read answered, acknowledged and well framed, with one entry too few
    int extraBytes = 0;        // every reply followed by this many stray bytes
    int delayMs = 0;           // every reply waits this long
    int splitReplies = 0;      // reply written in pieces of this many bytes
    int dripMs = 0;            // with splitReplies: this long between the pieces (a slow receiver)
};

struct ReceiverSimRequest {
    quint8 command = 0;
    int start = 0;             // 21/22: start index and count
    int count = 0;
    QByteArray account;        // 28: the 5 account bytes
    QByteArray packet;         // the whole request
};

class ReceiverSimulator : public QObject {
    Q_OBJECT
public:
    explicit ReceiverSimulator(const QString &password = QStringLiteral("B7D2"), QObject *parent = nullptr);
    ~ReceiverSimulator() override;

    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const;
    QString errorString() const;
    void close();   // stop listening (a receiver that is gone)

    void setPassword(const QString &password) { m_password = password; }
    ReceiverSimFaults faults;
    const QList<ReceiverSimRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

    // The table in wire order, 1024 entries of 52 bytes.
    QByteArray table() const { return m_table; }
    void setTable(const QByteArray &image);
    QByteArray entry(int index) const;
    void setEntry(int index, const QByteArray &entry52);
    // Index of the entry holding the account (10 hex digits), -1 when none.
    int find(const QString &account) const;

    // Receiver table file (the console's .tbl line file) to and from the table.
    bool loadFile(const QString &path, QString *error = nullptr);
    bool saveFile(const QString &path, QString *error = nullptr) const;

signals:
    void requestHandled(int command);

private:
    void onConnection();
    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const QByteArray &packet);
    void reply(QTcpSocket *socket, QByteArray bytes);
    QByteArray replyPacket(const QByteArray &request, quint8 command, bool ack, const QByteArray &data) const;

    QTcpServer *m_server;
    QString m_password;
    QByteArray m_table;
    QList<ReceiverSimRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

} // namespace kovra

#pragma once
// A simulated Kovra module on a TCP port: EEPROM laid out by the catalogue of a
// generation, console sessions, Locate/Read/Write, reset, its own encryption key,
// and faults that can be switched on for tests.
#include "OptionCatalogue.h"
#include "TftpClient.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

namespace kovra {

struct SimFaults {
    int noReplyAfter = -1;   // commands answered; later ones are carried out unanswered; -1 never
    int badChecksumAt = -1;  // 1-based command whose reply carries a wrong sum
    int wrongReplyAt = -1;   // command answered with another reply command
    int reRequestAt = -1;    // command answered by "new session requested"
    int closeAt = -1;        // command on which the module drops the connection
    int delayMs = 0;         // every reply waits this long
    int leadInStatus = -1;   // forced lead-in status (01 rejected, 03 unknown ...)
    int splitReplies = 0;    // reply written in pieces of this many bytes
    int pieceGapMs = 2;      // with splitReplies: this long between the pieces
    bool answerWithoutSession = false;   // option commands answered with no session open
    // Firmware download after a start command:
    bool tftpNoRequest = false;          // never ask for the file
    QString tftpFileName;                // ask for this name instead of "KOVRA5.HEX"
    int tftpStallAfter = -1;             // go silent after this many blocks
    QString tftpSourceAddress;           // ask from this address instead of the module's own
};

struct SimCommand {
    QByteArray command;   // 2 bytes, 7 for the session commands
    QByteArray data;
};

class ModuleSimulator : public QObject {
    Q_OBJECT
public:
    explicit ModuleSimulator(Generation generation = Generation::V14, QObject *parent = nullptr);
    ~ModuleSimulator() override;

    // A console port written to option 013 is taken up at the next reset, as a
    // module's own settings are: from then on it listens there.
    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const;
    QString errorString() const;

    // Options as text values in the form of their validation code.
    QString optionValue(const QString &number) const;
    bool setOptionValue(const QString &number, const QString &value);
    QStringList optionNumbers() const { return m_order; }
    QString installerCode() const;
    void setInstallerCode(const QString &code) { setOptionValue(QStringLiteral("006"), code); }
    QString key() const;   // 32 hex digits from options 004 and 005
    void setKey(const QString &key32);

    // "NNN=value" lines; unknown numbers are reported.
    bool loadValues(const QString &path, QString *error = nullptr);
    bool dumpValues(const QString &path, QString *error = nullptr) const;

    SimFaults faults;
    const QList<SimCommand> &commands() const { return m_log; }
    int commandCount() const { return m_count; }
    void clearLog();
    int resets() const { return m_resets; }
    bool sessionOpen() const { return m_session; }
    int eepromAddress(const QString &number) const;
    int bytesWritten() const { return m_bytesWritten; }   // option bytes of Write commands

    // Firmware download: the file fetched after the last start command, also
    // written to firmwareOut when set; start commands as they arrived (length first).
    void setFirmwareOut(const QString &path) { m_firmwareOut = path; }
    const QByteArray &firmware() const { return m_firmware; }
    const QList<QByteArray> &startCommands() const { return m_startCommands; }
    int firmwareRestarts() const { return m_firmwareRestarts; }
    // TFTP retransmission wait of the module's client (1 s like the module).
    void setTftpTimeout(int ms) { m_tftpTimeoutMs = ms; }

signals:
    void resetRequested();
    void listening(quint16 port);   // after a reset moved it to a new console port
    void firmwareRequested(const QString &fileName);
    void firmwareReceived(qint64 bytes);   // the module restarts with it
    void firmwareFailed(const QString &error);
    void commandReceived(const QString &description);

private:
    struct Slot {
        int address = 0;
        int size = 0;
        int code = 0;
    };
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const QByteArray &command, const QByteArray &data);
    void reply(QTcpSocket *socket, const QByteArray &command, const QByteArray &payload);
    void send(QTcpSocket *socket, const QByteArray &unit);
    const Slot *slotAt(int address) const;
    void startDownload(QTcpSocket *socket);
    void restart();

    QTcpServer *m_server;
    QHostAddress m_address;
    QString m_portOption;   // option 013 as the last start found it
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QString, Slot> m_slots;
    QStringList m_order;
    QByteArray m_eeprom;
    // Key and installer code as text, looked at for every unit: decoded again
    // only after the EEPROM changed.
    void eepromChanged() { m_linkTextsValid = false; }
    void decodeLinkTexts() const;
    mutable bool m_linkTextsValid = false;
    mutable QString m_keyText;
    mutable QString m_installerCodeText;
    int m_resetAddress = 0;
    QList<SimCommand> m_log;
    int m_count = 0;
    int m_resets = 0;
    int m_bytesWritten = 0;
    bool m_session = false;
    bool m_replyFault = false;
    QString m_firmwareOut;
    QByteArray m_firmware;
    QList<QByteArray> m_startCommands;
    int m_firmwareRestarts = 0;
    int m_tftpTimeoutMs = 1000;
    QPointer<TftpClient> m_tftp;
};

} // namespace kovra

/*
 * Simulates a module on a TCP port, keeping one byte array as EEPROM in which each catalogue
 * option has a slot of address, size and validation code; option values pass through the codec on
 * the way in and out. Incoming bytes are buffered per socket and cut into length-prefixed units.
 * Each unit is decrypted under the key in options 004/005 unless that key half is zero, then
 * unframed, verified and passed to handle, which answers session lead-in, lookup (0008), read
 * (000A) and write (000C) commands. Replies go through reply and send, where the settings in
 * faults can drop, alter, delay or split them. A start envelope carrying the right installer code
 * starts a TFTP fetch from the console.
 */
#include "ModuleSimulator.h"
#include "Trace.h"
#include "Framing.h"
#include "OptionCodec.h"
#include "TftpClient.h"

#include <QMetaMethod>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

namespace kovra {
namespace {
// Catalogue slots start at kUserBase, a Locate of the reset pseudo-option reports kResetAddress,
// and kEepromSize bounds every read and write.
constexpr int kUserBase = 0x0100;
constexpr int kResetAddress = 0x7F00;
constexpr int kEepromSize = 0x8000;
const QString kCurrentIp = QStringLiteral("385");
} // namespace

ModuleSimulator::ModuleSimulator(Generation generation, QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_eeprom(kEepromSize, '\0')
{
    // User options, then system options, contiguous in option order; the run-time
    // current address and the reset pseudo-option elsewhere.
    int address = kUserBase;
    // Slots are laid back to back in catalogue order, so a first slot of size 8 puts the next at
    // 0x0108. The kCurrentIp entry sits 0x40 past the running address and does not advance it. A
    // default the codec rejects leaves that slot zero-filled.
    for (const CatalogueEntry &e : CatalogueEntries(generation)) {
        Slot s;
        s.code = ValidationCodeNumber(e.OptionTypeValidation);
        s.size = OptionSizeForCode(s.code);
        if (e.OptionNumber == kCurrentIp) {
            s.address = address + 0x40;
        } else {
            s.address = address;
            address += s.size;
        }
        m_slots.insert(e.OptionNumber, s);
        m_order << e.OptionNumber;
        setOptionValue(e.OptionNumber, e.OptionDefault);
    }
    // Overrides the catalogue default; if kCurrentIp is not in the catalogue, setOptionValue
    // returns false and nothing changes.
    setOptionValue(kCurrentIp, QStringLiteral("127.0.0.1"));
    m_resetAddress = kResetAddress;
    connect(m_server, &QTcpServer::newConnection, this, &ModuleSimulator::onNewConnection);
}

ModuleSimulator::~ModuleSimulator() = default;

// Snapshots option 013 so that restart reacts only to a later change of it.
bool ModuleSimulator::listen(const QHostAddress &address, quint16 port)
{
    m_address = address;
    m_portOption = optionValue(QStringLiteral("013"));
    return m_server->listen(address, port);
}

// Returns early when option 013 is unchanged or the server is not listening. The new text is
// recorded even if it proves unusable, so it is not tried again. A non-number, 0, a value above
// 65535 or the current port keeps the server where it is. If listen fails after close, the server
// stays closed, nothing is emitted, and errorString gives the reason.
void ModuleSimulator::restart()
{
    const QString option = optionValue(QStringLiteral("013"));
    if (option == m_portOption || !m_server->isListening())
        return;
    m_portOption = option;
    bool ok = false;
    const uint port = option.toUInt(&ok);
    if (!ok || port == 0 || port > 0xFFFF || port == m_server->serverPort())
        return;
    m_server->close();
    if (m_server->listen(m_address, quint16(port)))
        emit listening(quint16(port));
}
quint16 ModuleSimulator::port() const { return m_server->serverPort(); }
QString ModuleSimulator::errorString() const { return m_server->errorString(); }

// Resetting m_count makes the 1-based fault indexes count again from the next command; resets and
// the session state are kept.
void ModuleSimulator::clearLog()
{
    m_log.clear();
    m_count = 0;
    m_bytesWritten = 0;
}

// Returns -1 for a number not in the catalogue.
int ModuleSimulator::eepromAddress(const QString &number) const
{
    const auto it = m_slots.find(number.toUpper());
    return it == m_slots.end() ? -1 : it->address;
}

// Unknown numbers give an empty string; known ones decode exactly the slot's bytes.
QString ModuleSimulator::optionValue(const QString &number) const
{
    const auto it = m_slots.find(number.toUpper());
    if (it == m_slots.end())
        return QString();
    return DecodeOptionBytes(m_eeprom.mid(it->address, it->size), it->code);
}

// Returns false, leaving the EEPROM untouched, for an unknown number or a value the codec rejects;
// on success the cached key and installer code are marked stale.
bool ModuleSimulator::setOptionValue(const QString &number, const QString &value)
{
    const auto it = m_slots.find(number.toUpper());
    if (it == m_slots.end())
        return false;
    QByteArray bytes;
    if (!EncodeOptionBytes(value, it->code, &bytes))
        return false;
    m_eeprom.replace(it->address, it->size, bytes);
    eepromChanged();
    return true;
}

// Runs once per EEPROM change; the members are mutable so the const getters can fill the cache.
void ModuleSimulator::decodeLinkTexts() const
{
    if (m_linkTextsValid)
        return;
    m_keyText = optionValue(QStringLiteral("004")) + optionValue(QStringLiteral("005"));
    m_installerCodeText = optionValue(QStringLiteral("006"));
    m_linkTextsValid = true;
}

QString ModuleSimulator::key() const
{
    decodeLinkTexts();
    return m_keyText;
}

QString ModuleSimulator::installerCode() const
{
    decodeLinkTexts();
    return m_installerCodeText;
}

// Short input is right-padded with '0' and uppercased, so "ab" becomes "AB" and 30 zeros. Only the
// first 32 digits are used: 16 go to 004 and the next 16 to 005.
void ModuleSimulator::setKey(const QString &key32)
{
    const QString k = key32.leftJustified(32, QLatin1Char('0')).toUpper();
    setOptionValue(QStringLiteral("004"), k.left(16));
    setOptionValue(QStringLiteral("005"), k.mid(16, 16));
}

// Lines that are blank, or that start with '#' in the first column, are skipped. The name is
// trimmed, but the value after the first '=' is not. Loading stops at the first bad line, and
// earlier lines stay applied.
bool ModuleSimulator::loadValues(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    QTextStream in(&f);
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNo;
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int eq = int(line.indexOf(QLatin1Char('=')));
        if (eq < 0 || !setOptionValue(line.left(eq).trimmed(), line.mid(eq + 1))) {
            if (error)
                *error = QStringLiteral("line %1: cannot set \"%2\"").arg(lineNo).arg(line);
            return false;
        }
    }
    return true;
}

// Writes one line per option in catalogue order, in the form that loadValues reads back.
bool ModuleSimulator::dumpValues(const QString &path, QString *error) const
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    QTextStream out(&f);
    for (const QString &n : m_order)
        out << n << '=' << optionValue(n) << '\n';
    return true;
}

// Each socket gets its own receive buffer, and disconnection drops the buffer and deletes the
// socket later.
void ModuleSimulator::onNewConnection()
{
    while (QTcpSocket *s = m_server->nextPendingConnection()) {
        m_buffers.insert(s, QByteArray());
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            m_buffers.remove(s);
            s->deleteLater();
        });
    }
}

// Linear search for a slot that starts exactly at address; returns nullptr otherwise.
const ModuleSimulator::Slot *ModuleSimulator::slotAt(int address) const
{
    for (const Slot &s : m_slots)
        if (s.address == address)
            return &s;
    return nullptr;
}

// A unit is a 2-byte big-endian length followed by that many bytes. With buffer 00 10 plus 16
// bytes, the unit is 16 bytes and raw is 18 bytes; a partial unit waits for more data.
void ModuleSimulator::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buf = m_buffers[socket];
    buf += socket->readAll();
    while (buf.size() >= 2 && buf.size() >= 2 + Be16At(buf, 0)) {
        QByteArray unit = buf.mid(2, Be16At(buf, 0));
        const QByteArray raw = buf.left(2 + Be16At(buf, 0));
        buf.remove(0, 2 + Be16At(buf, 0));
        // Read again for each unit, because a write in the previous unit may have changed the key.
        const QString k = key();
        if (!IsZeroKeyHalf(k)) {
            // Under a non-zero key, a unit whose length is not a multiple of 16 is dropped without
            // a reply.
            if (unit.size() % 16 != 0)
                continue;
            TraceCipherMessage(CipherMode::Decrypt, k, unit);
        }
        // Envelope type 02: fetch new firmware from the console by TFTP.
        if (unit.size() >= 3 && unit[0] == char(0x02)) {
            m_startCommands << raw;
            if (unit.mid(1, 2) == InstallerCodeBytes(installerCode()))
                startDownload(socket);
            continue;
        }
        // A frame that does not check out (wrong key, damage) is ignored, as a
        // module would.
        QByteArray frame = unit.mid(3);
        // Skips the 3-byte envelope header; the frame ends at the first 0x7F.
        const int end = int(frame.indexOf(char(0x7F)));
        if (end < 0)
            continue;
        const ReplyFrame f = VerifyFrame(frame.left(end + 1));
        if (!f.valid)
            continue;
        const int length = Be16At(f.bytes, 1);
        const QByteArray body = f.bytes.mid(3, length - 2);
        // Bodies starting with 'P' carry 7-byte session commands and all others 2-byte commands;
        // the rest is data.
        const int cmdLen = !body.isEmpty() && body[0] == 'P' ? 7 : 2;
        handle(socket, body.left(cmdLen), body.mid(cmdLen));
        // handle may have aborted the socket, which removes its buffer and leaves buf dangling, so
        // the loop must stop.
        if (!m_buffers.contains(socket))
            return;
    }
}

// m_count is raised first, so every fault index is compared with this command's 1-based number.
// The description string is built only when commandReceived has a listener.
void ModuleSimulator::handle(QTcpSocket *socket, const QByteArray &command, const QByteArray &data)
{
    ++m_count;
    m_log << SimCommand{command, data};
    if (isSignalConnected(QMetaMethod::fromSignal(&ModuleSimulator::commandReceived)))
        emit commandReceived(QStringLiteral("%1 %2").arg(QString::fromLatin1(command.toHex(' ').toUpper()),
                                                          QString::fromLatin1(data.toHex(' ').toUpper())));
    if (faults.closeAt == m_count) {
        m_buffers.remove(socket);
        socket->abort();
        socket->deleteLater();
        return;
    }
    const bool reRequest = faults.reRequestAt == m_count;
    // Lead-in: bytes 3 to 6 must match the installer code digits. Status 0 opens the session, and
    // a forced leadInStatus decides both the reply and the session. The reply is 5002 with FF and
    // the status.
    if (command.size() == 7 && command.startsWith(QByteArray::fromHex("5001"))) {
        const QByteArray expected = InstallerCodeDigits(installerCode());
        int status = command.mid(3) == expected ? 0 : 1;
        if (faults.leadInStatus >= 0)
            status = faults.leadInStatus;
        m_session = status == 0;
        QByteArray payload;
        payload += char(0xFF);
        payload += char(status);
        reply(socket, QByteArray::fromHex("5002"), payload);
        return;
    }
    // Closes the session without a reply.
    if (command.size() == 7 && command.startsWith(QByteArray::fromHex("5003"))) {
        m_session = false;
        return;
    }
    // With no session (unless answerWithoutSession), or on reRequestAt, the session is closed and
    // the reply is FF02.
    if ((!m_session && !faults.answerWithoutSession) || reRequest) {
        m_session = false;
        reply(socket, QByteArray::fromHex("5002"), QByteArray::fromHex("FF02"));
        return;
    }
    // The address becomes an option number from the high byte in hex without padding plus the low
    // byte as two hex digits: 0x0013 gives "013" and 0x0104 gives "104". An unknown number gets no
    // reply.
    if (command == QByteArray::fromHex("0008") && data.size() == 2) {
        const int addr = Be16At(data, 0);
        const QString number = QStringLiteral("%1").arg(addr >> 8, 1, 16) +
                               QStringLiteral("%1").arg(addr & 0xFF, 2, 16, QLatin1Char('0'));
        QByteArray payload = data;
        // This address answers as the reset pseudo-option: code 4, the reset address and size 1.
        if (addr == 0x03E7) {
            payload += char(4);
            payload += Be16(m_resetAddress);
            payload += char(1);
        } else {
            const auto it = m_slots.find(number.toUpper());
            if (it == m_slots.end())
                return;
            payload += char(it->code);
            payload += Be16(it->address);
            payload += char(it->size);
        }
        reply(socket, QByteArray::fromHex("0009"), payload);
        return;
    }
    // A read past the EEPROM end gets no reply; the reply echoes the address and then up to 255
    // bytes.
    if (command == QByteArray::fromHex("000A") && data.size() == 3) {
        const int addr = Be16At(data, 0);
        const int count = std::uint8_t(data[2]);
        if (addr + count > m_eeprom.size())
            return;
        reply(socket, QByteArray::fromHex("000B"), data.left(2) + m_eeprom.mid(addr, count));
        return;
    }
    if (command == QByteArray::fromHex("000C") && data.size() >= 2) {
        const int addr = Be16At(data, 0);
        const QByteArray bytes = data.mid(2);
        // Only the single byte 0x55 counts as a reset, and a write here never gets a reply.
        // Restart and disconnect are deferred until the current handling has finished.
        if (addr == m_resetAddress) {
            if (bytes == QByteArray(1, char(0x55))) {
                ++m_resets;
                m_session = false;
                emit resetRequested();
                QTimer::singleShot(0, this, &ModuleSimulator::restart);
                // Restarting: the link drops once the write has been taken in.
                QTimer::singleShot(0, socket, [socket] { socket->disconnectFromHost(); });
            }
            return;
        }
        // Out-of-range writes are dropped silently; bytesWritten counts only writes that are
        // applied.
        if (addr + bytes.size() > m_eeprom.size())
            return;
        m_bytesWritten += int(bytes.size());
        m_eeprom.replace(addr, int(bytes.size()), bytes);
        eepromChanged();
        // The acknowledgement goes out under the key now in EEPROM.
        reply(socket, QByteArray::fromHex("0004"), QByteArray());
        return;
    }
}

// Fault indexes refer to the m_count of the command being answered. wrongReplyAt swaps in 000D,
// and badChecksumAt flips the lowest bit of the packet's last byte. Encryption uses the key in
// force at send time.
void ModuleSimulator::reply(QTcpSocket *socket, const QByteArray &command, const QByteArray &payload)
{
    // Silent from here on: the command was carried out, its reply is lost.
    if (faults.noReplyAfter >= 0 && m_count > faults.noReplyAfter)
        return;
    QByteArray cmd = command;
    if (faults.wrongReplyAt == m_count)
        cmd = QByteArray::fromHex("000D");
    QByteArray packet = BuildPacket(cmd, payload);
    if (faults.badChecksumAt == m_count)
        packet[packet.size() - 1] = char(packet[packet.size() - 1] ^ 0x01);
    const QByteArray envelope = BuildEnvelope(installerCode(), StuffFrame(packet));
    const QString k = key();
    const QByteArray unit = BuildTransportUnit(envelope, !IsZeroKeyHalf(k), k);
    if (faults.delayMs > 0) {
        // The QPointer skips the send if the socket was deleted during the delay.
        QPointer<QTcpSocket> s(socket);
        QTimer::singleShot(faults.delayMs, this, [this, s, unit] {
            if (s)
                send(s, unit);
        });
    } else {
        send(socket, unit);
    }
}

void ModuleSimulator::send(QTcpSocket *socket, const QByteArray &unit)
{
    if (faults.splitReplies <= 0) {
        socket->write(unit);
        return;
    }
    // Pieces go out on separate turns of the event loop, so they arrive as
    // separate TCP segments.
    QPointer<QTcpSocket> s(socket);
    // A 40-byte unit with splitReplies 16 goes out as 16, 16 and 8 bytes at 0, 2 and 4 ms; the gap
    // is at least 1 ms.
    const int piece = faults.splitReplies;
    const int gap = qMax(1, faults.pieceGapMs);
    for (int i = 0, n = 0; i < unit.size(); i += piece, ++n) {
        const QByteArray part = unit.mid(i, piece);
        QTimer::singleShot(gap * n, this, [s, part] {
            if (s) {
                s->write(part);
                s->flush();
            }
        });
    }
}

// The TFTP port comes from option 014, and the file is asked for from the console's address. A
// non-numeric port still emits firmwareRequested, then firmwareFailed. Any earlier client is
// deleted first; m_tftp is a QPointer, so it is null if that client is already gone.
void ModuleSimulator::startDownload(QTcpSocket *socket)
{
    if (faults.tftpNoRequest)
        return;
    bool ok = false;
    const uint port = optionValue(QStringLiteral("014")).trimmed().toUInt(&ok);
    const QHostAddress console = socket->peerAddress();
    const QHostAddress own = faults.tftpSourceAddress.isEmpty() ? socket->localAddress()
                                                                 : QHostAddress(faults.tftpSourceAddress);
    const QString name = faults.tftpFileName.isEmpty() ? QStringLiteral("KOVRA5.HEX") : faults.tftpFileName;
    delete m_tftp;
    auto *client = new TftpClient(this);
    m_tftp = client;
    client->setRetransmitTimeout(m_tftpTimeoutMs);
    client->setStallAfter(faults.tftpStallAfter);
    // On success the data is kept and, if an output path is set, written to it, with an open
    // failure ignored. Every connection is then closed and the session ends.
    connect(client, &TftpClient::finished, this, [this, client](bool done) {
        if (!done) {
            emit firmwareFailed(client->errorString());
            return;
        }
        m_firmware = client->data();
        if (!m_firmwareOut.isEmpty()) {
            QFile f(m_firmwareOut);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(m_firmware);
        }
        // Restarting with the new firmware: every session and connection ends.
        ++m_firmwareRestarts;
        m_session = false;
        for (QTcpSocket *s : m_buffers.keys())
            s->disconnectFromHost();
        emit firmwareReceived(m_firmware.size());
    });
    emit firmwareRequested(name);
    if (!ok || !client->fetch(own, console, quint16(port), name))
        emit firmwareFailed(client->errorString());
}

} // namespace kovra

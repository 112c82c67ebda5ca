/*
 * Talks to a module over one TCP connection in request and reply pairs, optionally encrypted, and
 * copies option values between the module's EEPROM and the account database. SendCommand frames
 * and writes a command and waits until it has left. WaitForResponse reads a length-prefixed unit,
 * checks the 7E..7F frame against the expected reply, and replays the last command when the module
 * asks for a new session. LeadInOut opens or ends a session, and sessionStep opens one only when
 * none is open. Each option is located first, then read or written at the reported EEPROM address.
 * Every wait shares one LinkWait, ended by the read timer, the watchdog or the progress window's
 * Cancel.
 */
#include "TdmdCommunication.h"
#include "Cipher.h"
#include "Framing.h"
#include "MessageDialogs.h"
#include "OptionCatalogue.h"
#include "OptionCodec.h"
#include "Schema.h"
#include "Trace.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTcpSocket>

namespace kovra {

namespace {
// Without the range flag a transfer covers every row but the last (385, a
// run-time value); a given range is kept inside the list.
void clampRange(const KovraOptionList &options, bool range, int &first, int &last)
{
    // With 10 rows and no range, first becomes 1 and last 9. A given range of 0 to 12 becomes 1 to
    // 10.
    if (!range) {
        first = 1;
        last = int(options.size()) - 1;
    }
    first = std::max(first, 1);
    last = std::min(last, int(options.size()));
}
// Request codes are two bytes: locate 0008 is answered by 0009, read 000A by 000B and write 000C
// by 0004.
const QByteArray kLocate = QByteArray::fromHex("0008");
// An empty text read from the module decodes to a null string; store it as ""
// like the database value, never as NULL.
const QString kUpdateTempValue = QStringLiteral(
    "UPDATE tblKovraOptions SET KovraOptionTempValue = COALESCE(?, '') WHERE Kovra_ID = ? AND OptionNumber = ?");
const QString kUpdateTempValueByKey =
    QStringLiteral("UPDATE tblKovraOptions SET KovraOptionTempValue = COALESCE(?, '') WHERE KovraOption_ID = ?");
const QByteArray kLocateReply = QByteArray::fromHex("0009");
const QByteArray kRead = QByteArray::fromHex("000A");
const QByteArray kReadReply = QByteArray::fromHex("000B");
const QByteArray kWrite = QByteArray::fromHex("000C");
const QByteArray kAck = QByteArray::fromHex("0004");
const QByteArray kSessionReply = QByteArray::fromHex("5002");
// Largest block of neighbouring options read or written in one request, in bytes; it fits the
// one-byte size of a read request.
constexpr int kMaxBlock = 64;

enum LogEvent { evProgrammingStart = 105, evProgrammingFinish = 106, evProgrammingFailed = 107 };

// The low byte as two upper-case hex digits, so 10 gives "0A".
QString hex2(int v) { return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); }

bool isSystemOption(const QString &number)
{
    bool ok = false;
    // Option numbers are hex, and 321 or above counts as a system option. Unparsable text gives
    // false.
    return number.toInt(&ok, 16) >= 0x321 && ok;
}

int rowOf(const KovraOptionList &options, const QString &number)
{
    for (int i = 0; i < options.size(); ++i)
        if (options[i].OptionNumber.compare(number, Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

int codeOf(const KovraOptionRow &row) { return ValidationCodeNumber(row.KovraOptionTypeValidation); }

// Any of the options numbers[first..last) holds a key, code or password.
bool anySecret(const QStringList &numbers, int first, int last)
{
    // The bounds are clamped to the list, so an out-of-range pair gives false.
    for (int i = std::max(first, 0); i < std::min(last, int(numbers.size())); ++i)
        if (IsSecretOption(numbers[i]))
            return true;
    return false;
}

// The catalogue whose user options a version's module holds (as LastUserIndex).
Generation GenerationOfExpectedVersion(const QString &version)
{
    Generation g = Generation::V10;
    // Only the first three characters decide, and an unknown code falls back to V10.
    return GenerationFromCode(version.left(3), &g) ? g : Generation::V10;
}
} // namespace

const char *CommResultMessage(int result)
{
    switch (result) {
    case crNoReply:
        return "Communication failed. Please ensure that you are using the correct Encryption Key and Password.";
    case crCancelled: return "Programming has been cancelled.";
    case crRejected: return "Console session rejected by Kovra.";
    case crWrongVersion: return "Incorrect Version of Kovra.";
    // Any other result, crOk included, maps to an empty text.
    default: return "";
    }
}

// Creates the progress window when none exists and releases it again only if it
// created it, so nested operations share their caller's window.
class ProgressUse {
public:
    ProgressUse(TdmdCommunication &c, const QString &text, bool cancelButton = true) : m_c(c)
    {
        // Only the outermost use clears the cancel request and creates the window. Nested uses
        // just change the text, so a Cancel pressed during a nested step is still seen by the
        // caller.
        if (!m_c.m_progress) {
            m_c.m_cancelRequested.store(false);
            m_c.m_progress = std::make_unique<ProgressScope>(text, cancelButton);
            m_c.m_progressText = text;
            m_owner = true;
        } else {
            m_c.setProgressText(text);
        }
    }
    ~ProgressUse() { release(); }
    // release may be called early to close the window before later work; the destructor then does
    // nothing.
    void release()
    {
        if (m_owner) {
            m_c.m_progress.reset();
            m_owner = false;
        }
    }

private:
    TdmdCommunication &m_c;
    bool m_owner = false;
};

TdmdCommunication::TdmdCommunication(QObject *parent)
    : QObject(parent), m_socket(new QTcpSocket(this)), m_wait([this] { return cancelled(); })
{
    // Single-shot and started once per response, so one interval, 10 seconds unless setReadTimeout
    // changes it, bounds the whole wait.
    m_readTimer.setSingleShot(true);
    m_readTimer.setInterval(10000);
    // Sets ReadTimedOut and wakes the wait, so waitFor's stop condition sees it at once rather
    // than at the next poll.
    connect(&m_readTimer, &QTimer::timeout, this, [this] {
        m_readTimer.stop();
        ReadTimedOut = true;
        m_wait.wake();
    });
    // Socket signals wake every wait of this object, connects included.
    m_wait.wakeOn(m_socket);
}

// abort drops the connection without waiting. The socket is a child of this object and is deleted
// with it.
TdmdCommunication::~TdmdCommunication() { m_socket->abort(); }

void TdmdCommunication::setModuleHost(const QString &host, quint16 port)
{
    // A new host or port drops the current connection, and the next SendCommand connects to the
    // new one.
    if (host != m_host || port != m_port)
        m_socket->abort();
    m_host = host;
    m_port = port;
}

void TdmdCommunication::setReadTimeout(int ms) { m_readTimer.setInterval(ms); }

void TdmdCommunication::setCurrentAccount(int kovraId)
{
    m_kovraId = kovraId;
    // Cleared first, so a closed database or a missing row leaves no account number for the log.
    m_accountNumber.clear();
    const QSqlDatabase db = accountDatabase();
    if (!db.isOpen())
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT KovraAccount FROM tblKovra WHERE Kovra_ID = ?"));
    q.addBindValue(kovraId);
    if (q.exec() && q.next())
        m_accountNumber = q.value(0).toString();
}

QString TdmdCommunication::ModuleAddress() const
{
    const QSqlDatabase db = accountDatabase();
    if (!db.isOpen())
        return QString();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT KovraIP FROM tblKovra WHERE Kovra_ID = ?"));
    q.addBindValue(m_kovraId);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

int TdmdCommunication::ConsolePort(int kovraId) const
{
    const QSqlDatabase db = accountDatabase();
    // 3064 is returned when the database is closed or option 013 has no row. A stored value that
    // is not a number gives 0.
    if (!db.isOpen())
        return 3064;
    QSqlQuery queKovraPort(db);
    queKovraPort.prepare(QStringLiteral(
        "SELECT KovraOptionValue FROM tblKovraOptions WHERE Kovra_ID = ? AND OptionNumber = '013'"));
    queKovraPort.addBindValue(kovraId);
    if (queKovraPort.exec() && queKovraPort.next())
        return queKovraPort.value(0).toString().trimmed().toInt();
    return 3064;
}

void TdmdCommunication::writeLog(int code)
{
    // Nothing is logged when no log callback is set.
    if (m_log)
        m_log(code, m_accountNumber);
}

bool TdmdCommunication::cancelled()
{
    // A cancel request counts even when no progress window exists.
    if (m_cancelRequested.load())
        return true;
    return m_progress && m_progress->cancelled();
}

void TdmdCommunication::setProgressText(const QString &text)
{
    m_progressText = text;
    if (m_progress)
        m_progress->setText(text);
}

void TdmdCommunication::setProgressPercent(int percent)
{
    if (m_progress)
        m_progress->setPercent(percent);
}

// The watchdog of a read or write: the wait ends when done() holds, the socket
// closes, the read timer fires (reads only), Cancel is pressed or the watchdog
// time passes; the last two close the connection, as a hung call must not linger.
TdmdCommunication::WaitEnd TdmdCommunication::waitFor(const std::function<bool()> &done,
                                                      const QString &what, bool stopOnReadTimer)
{
    // Connecting and host lookup count as open, so a wait that starts during a connect is not
    // stopped at once.
    const auto closed = [this] {
        const auto s = m_socket->state();
        return s != QAbstractSocket::ConnectedState && s != QAbstractSocket::ConnectingState
            && s != QAbstractSocket::HostLookupState;
    };
    // The wait ends on done, then on a closed socket or, when asked, a fired read timer, then on
    // Cancel, then after m_watchdogMs. The per-second callback only traces.
    const LinkWait::End waited = m_wait.run(
        m_watchdogMs, done, [&] { return closed() || (stopOnReadTimer && ReadTimedOut); },
        [] { KOVRA_TRACE(QStringLiteral("*tic*")); });
    WaitEnd end = WaitEnd::Done;
    switch (waited) {
    case LinkWait::End::Done:
        break;
    case LinkWait::End::Stopped:
        // Stopped has two causes, told apart by the socket state, and a closed socket takes
        // precedence.
        end = closed() ? WaitEnd::Closed : WaitEnd::ReadTimer;
        break;
    case LinkWait::End::Cancelled:
    case LinkWait::End::TimedOut:
        KOVRA_TRACE(QStringLiteral("TimeoutThread forcing DISCONNECT"));
        m_socket->abort();
        end = waited == LinkWait::End::Cancelled ? WaitEnd::Cancelled : WaitEnd::Watchdog;
        break;
    }
    KOVRA_TRACE(QStringLiteral("Stopping %1 Timeout Thread").arg(what));
    // Pending events are processed once more before the caller acts on the result.
    QCoreApplication::processEvents();
    KOVRA_TRACE(QStringLiteral("%1 Thread Stopped").arg(what));
    return end;
}

bool TdmdCommunication::connectLink()
{
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        return true;
    m_socket->abort();
    m_socket->connectToHost(m_host, m_port);
    // Done covers both connected and unconnected, so a refused connect ends the wait early. Cancel
    // or the watchdog aborts the attempt, and the socket state decides the result.
    const LinkWait::End waited = m_wait.run(m_watchdogMs, [this] {
        return m_socket->state() == QAbstractSocket::ConnectedState
            || m_socket->state() == QAbstractSocket::UnconnectedState;
    });
    if (waited != LinkWait::End::Done)
        m_socket->abort();
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // Short commands answered one by one: never hold one back for coalescing.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

void TdmdCommunication::CloseConnection()
{
    // Everything written has already left (every write waits for it), so nothing
    // is lost by closing at once.
    m_socket->disconnectFromHost();
    m_socket->abort();
    KOVRA_TRACE(QStringLiteral("*TCP DISCONNECTED*"));
}

CommResult TdmdCommunication::SendCommand(const QByteArray &ACommand, const QByteArray &AData,
                                          bool AEncrypt, const QString &AKey)
{
    // Session commands start with 'P' (0x50, as in 5001 and 5003) and are not remembered, so a
    // session re-request replays the last other command.
    if (!ACommand.isEmpty() && ACommand[0] != 'P') {
        LastCommand = ACommand;
        LastData = AData;
    }
    // connectLink runs only when the socket is not connected. A failure is shown to the user as a
    // timed notice.
    if (m_socket->state() != QAbstractSocket::ConnectedState && !connectLink()) {
        ShowTimedError(QStringLiteral("Cannot connect to the specified IP Address."), kNoticeLifetime);
        return crConnectFailed;
    }
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return crNoLink;

    // The packet is built, stuffed, wrapped with the installer code and then turned into a
    // transport unit, encrypted with AKey when AEncrypt is set.
    const QByteArray frame = StuffFrame(BuildPacket(ACommand, AData));
    const QByteArray unit = BuildTransportUnit(BuildEnvelope(InstallerCode, frame), AEncrypt, AKey);
    KOVRA_TRACE(QStringLiteral("Remote Data Sent: ") + HexDump(unit));

    KOVRA_TRACE(QStringLiteral("Creating WRITE Timeout Thread"));
    const qint64 written = m_socket->write(unit);
    WaitEnd end = WaitEnd::Closed;
    // On a full write, the wait lasts until the socket's write buffer is empty. A short write
    // still goes through waitFor, which ends at once but lets pending events run.
    if (written == unit.size())
        end = waitFor([this] { return m_socket->bytesToWrite() == 0; }, QStringLiteral("WRITE"), false);
    else
        waitFor([] { return true; }, QStringLiteral("WRITE"), false);
    if (written != unit.size() || end != WaitEnd::Done) {
        KOVRA_TRACE(QStringLiteral("SendCommand Write Exception  %1").arg(m_socket->errorString()));
        return crConnectFailed;
    }
    return crOk;
}

bool TdmdCommunication::WaitForResponse(const QByteArray &ACommand, bool AEncrypt,
                                        const QString &AKey, Reply &out)
{
    QByteArray received;
    // ReadTimedOut is cleared and the single-shot read timer started here, so the response must
    // arrive within the timer's interval.
    ReadTimedOut = false;
    m_readTimer.start();
    bool complete = false;
    while (!ReadTimedOut && !cancelled()) {
        KOVRA_TRACE(QStringLiteral("Creating READ Timeout Thread "));
        // Bytes may come in any number of TCP segments: wait for the length,
        // then for all N bytes it announces.
        const auto unitReady = [this] {
            // A unit is ready once its two-byte length and that many bytes after it are buffered.
            // peek leaves the bytes in place for the reads below.
            if (m_socket->bytesAvailable() < 2)
                return false;
            const QByteArray head = m_socket->peek(2);
            return m_socket->bytesAvailable() >= 2 + Be16At(head, 0);
        };
        const WaitEnd end = waitFor(unitReady, QStringLiteral("READ"), true);
        ReadTimedOut = true;
        if (end == WaitEnd::ReadTimer)
            break;
        if (end != WaitEnd::Done) {
            KOVRA_TRACE(QStringLiteral("WaitForResponse Read Exception  %1")
                            .arg(end == WaitEnd::Cancelled ? QStringLiteral("Cancelled")
                                 : end == WaitEnd::Watchdog ? QStringLiteral("Timed out")
                                                            : m_socket->errorString()));
            m_readTimer.stop();
            return false;
        }
        // Only the announced unit is taken; any later bytes stay buffered.
        const QByteArray head = m_socket->read(2);
        QByteArray data = m_socket->read(Be16At(head, 0));
        KOVRA_TRACE(QStringLiteral("Received: First two bytes - [%1] [%2] and data - ")
                        .arg(hex2(head[0]), hex2(head[1]))
                    + HexDump(data));
        if (AEncrypt) {
            try {
                TraceCipherMessage(CipherMode::Decrypt, AKey, data);
            } catch (const CipherError &e) {
                KOVRA_TRACE(QStringLiteral("WaitForResponse Read Exception  %1").arg(QString::fromUtf8(e.what())));
                m_readTimer.stop();
                return false;
            }
            KOVRA_TRACE(QStringLiteral("Decrypted Data - ") + TracePlainDump(data, true));
            // Three leading bytes are dropped in both branches. With encryption the data is also
            // cut after its first 7F, and a unit with no 7F yields nothing.
            data = data.mid(3);
            KOVRA_TRACE(QStringLiteral("Copied Data - ") + TracePlainDump(data));
            const int endMark = int(data.indexOf(char(0x7F)));
            data = endMark < 0 ? QByteArray() : data.left(endMark + 1);
        } else {
            data = data.mid(3);
        }
        received += data;
        // A frame is complete when the collected bytes start with 7E and end with 7F.
        if (!received.isEmpty() && std::uint8_t(received.front()) == 0x7E
            && std::uint8_t(received.back()) == 0x7F) {
            KOVRA_TRACE(QStringLiteral("Local Data Received: ")
                        + (AEncrypt ? TracePlainDump(received) : HexDump(received)));
            complete = true;
            break;
        }
        QCoreApplication::processEvents();
    }
    m_readTimer.stop();
    if (!complete)
        return false;

    // VerifyDataReceived
    const ReplyFrame f = VerifyFrame(received);
    if (!f.valid)
        return false;
    KOVRA_TRACE(QStringLiteral("VerifyDataReceived OK, ACommand  =  ") + HexDump(ACommand));
    const QByteArray &b = f.bytes;
    const int length = Be16At(b, 1);   // last checked byte is at offset `length`
    if (f.command() == ACommand) {
        KOVRA_TRACE(QStringLiteral("VerifyDataReceived OK"));
        // In a locate reply the option is at 5 and 6, the type at 7, the EEPROM address at 8 and 9
        // and the size at 10, so the length must reach 10.
        if (ACommand == kLocateReply) {
            if (length < 10)
                return false;
            out.AOption = b.mid(5, 2);
            out.AType = f.at(7);
            out.AEEPROMADDRESS = b.mid(8, 2);
            out.ASize = f.at(10);
        } else if (ACommand == kReadReply) {
            if (length < 6 + out.ASize)   // short reply: never pass on bytes of the checksum
                return false;
            // Read data starts at offset 7 and is as long as the size requested, which the caller
            // puts in out.ASize beforehand.
            out.AEEPROMADDRESS = b.mid(5, 2);
            out.AData = b.mid(7, out.ASize);
        } else if (ACommand == kSessionReply) {
            if (length < 6)
                return false;
            // The session status at byte 6 is returned as one byte; LeadInOut treats 0 as accepted
            // and 1 as rejected.
            out.AData = b.mid(6, 1);
        }
        return true;
    }
    // A session reply with status 2, while a different reply is expected, is a re-request. A new
    // lead-in follows, then the remembered command is sent again and its reply awaited.
    if (f.command() == kSessionReply && f.at(6) == 2 && length >= 6) {
        KOVRA_TRACE(QStringLiteral("Console Session Re-Request received"));
        // One new session and one re-send per wait; a module that keeps asking fails the wait.
        if (m_reRequestDepth > 0)
            return false;
        // The caption is saved because the lead-in sets its own progress text.
        const QString caption = m_progressText;
        ++m_reRequestDepth;
        // No options list is passed, so the version is not checked again.
        const CommResult r = LeadInOut(AKey, AEncrypt, nullptr, true);
        bool ok = false;
        if (r == crNoReply) {
            KOVRA_TRACE(QStringLiteral("ReLeadin Failed."));
        } else if (r == crOk) {
            KOVRA_TRACE(QStringLiteral("ReLeadin Successful"));
            setProgressText(caption);
            if (SendCommand(LastCommand, LastData, AEncrypt, AKey) == crOk)
                ok = WaitForResponse(ACommand, AEncrypt, AKey, out);
        }
        --m_reRequestDepth;
        return ok;
    }
    return false;
}

CommResult TdmdCommunication::LeadInOut(const QString &AKey, bool AEncrypt, KovraOptionList *options,
                                        bool ALeadIn)
{
    const QString step = ALeadIn ? QStringLiteral("Console Lead In") : QStringLiteral("Console Lead Out");
    if (ALeadIn)
        writeLog(evProgrammingStart);
    ProgressUse progress(*this, step);
    setProgressText(step);
    // The installer code's digits follow 5001FF for a lead-in or 5003FF for a lead-out.
    const QByteArray digits = InstallerCodeDigits(InstallerCode);

    // A lead-out is sent and the connection closed without waiting for any reply. The log records
    // success as soon as the command was written.
    if (!ALeadIn) {
        const CommResult r = [&] {
            const TraceSecretScope secret;   // the installer code travels in the command
            return SendCommand(QByteArray::fromHex("5003FF") + digits, QByteArray(), AEncrypt, AKey);
        }();
        if (r == crOk) {
            writeLog(evProgrammingFinish);
            KOVRA_TRACE(QStringLiteral("Lead Out Sent Succesfully"));
        } else {
            writeLog(evProgrammingFailed);
            KOVRA_TRACE(QStringLiteral("Lead Out Sent Unsuccesfully"));
        }
        CloseConnection();
        progress.release();
        return r;
    }

    CommResult r = [&] {
        const TraceSecretScope secret;
        return SendCommand(QByteArray::fromHex("5001FF") + digits, QByteArray(), AEncrypt, AKey);
    }();
    // A lead-in that could not be sent is logged as failed and its result passed on.
    if (r != crOk) {
        writeLog(evProgrammingFailed);
        return r;
    }
    // Cancel is checked between steps, so a cancelled session returns crCancelled rather than a
    // failure code.
    if (cancelled())
        return crCancelled;
    Reply reply;
    if (!WaitForResponse(kSessionReply, AEncrypt, AKey, reply)) {
        if (cancelled())
            return crCancelled;
        writeLog(evProgrammingFailed);
        return crNoReply;
    }
    KOVRA_TRACE(QStringLiteral("LeadIn/Out ADATA = ") + HexDump(reply.AData));
    // -1 marks an empty status. Status 1 is logged as a rejection, 0 is accepted, and anything
    // else, -1 included, ends as crNoLink.
    const int status = reply.AData.isEmpty() ? -1 : int(std::uint8_t(reply.AData[0]));
    if (status == 1) {
        writeLog(evProgrammingFailed);
        r = crRejected;
    }
    if (cancelled())
        return crCancelled;
    if (status == 0)
        r = crOk;
    else if (status != 1)
        r = crNoLink;
    // With an options list, an accepted lead-in is followed by the version check, which can still
    // fail the session.
    if (r == crOk && options)
        r = versionCheck(*options, AEncrypt, AKey);
    return r;
}

int TdmdCommunication::LastUserIndex(const QString &version)
{
    // Only the first three characters count: "011" gives 0x44, "012" and "013" give 0x47, "014"
    // gives 0x48 and anything else 0x42.
    const QString code = version.left(3);
    if (code == QLatin1String("011"))
        return 0x44;
    if (code == QLatin1String("012") || code == QLatin1String("013"))
        return 0x47;
    if (code == QLatin1String("014"))
        return 0x48;
    return 0x42;
}

CommResult TdmdCommunication::versionCheck(KovraOptionList &options, bool AEncrypt, const QString &AKey)
{
    const int row = rowOf(options, QStringLiteral("326"));
    // Without a row for option 326 the check is skipped and counts as passed.
    if (row == 0)
        return crOk;
    // A nested read: it starts no lead-in and leaves the connection open.
    const CommResult read = GetOptions(options, QStringLiteral("Version Check"), true, row, row, AEncrypt, AKey, true);
    if (read == crNoReply || read == crCancelled)
        return read;
    // Failures other than no reply or Cancel let the session through unchecked.
    if (read != crOk)
        return crOk;
    const QString value = options[row - 1].KovraOptionTempValue;
    KOVRA_TRACE(QStringLiteral("Version Request %1").arg(value));
    // The value is read as hex and re-formatted to four digits, and the first three are compared:
    // "130" becomes "0130" and v is 0x13.
    const QString moduleDigits =
        QStringLiteral("%1").arg(value.toUInt(nullptr, 16), 4, 16, QLatin1Char('0')).toUpper();
    const int v = moduleDigits.left(3).toInt(nullptr, 16);
    const QString expected = ExpectedVersion.left(3);
    const int t = expected.toInt(nullptr, 16);
    // An expected version of 000 becomes 010 for later calls, but t stays 0 for this check.
    if (expected == QLatin1String("000"))
        ExpectedVersion = QStringLiteral("010");
    CommResult r = crOk;
    // With expected 012 (t 0x12) and module 013, the result is crUpdateRequired with ModuleVersion
    // "013". A module above 0x14 or below t gives crWrongVersion, which wins because it is set
    // last.
    if (t < v) {
        r = crUpdateRequired;
        ModuleVersion = moduleDigits.left(3);
        CloseConnection();
    }
    if (v > 0x14 || v < t) {
        r = crWrongVersion;
        CloseConnection();
    }
    return r;
}

std::optional<CommResult> TdmdCommunication::sessionStep(KovraOptionList &options, const QString &caption,
                                                         bool AEncrypt, const QString &AKey)
{
    // nullopt means carry on: the session was already open or has just been opened.
    if (SessionOpen)
        return std::nullopt;
    KOVRA_TRACE(QStringLiteral("Console LeadIN Sent"));
    const CommResult r = LeadInOut(AKey, AEncrypt, &options, true);
    switch (r) {
    case crOk:
        SessionOpen = true;
        KOVRA_TRACE(QStringLiteral("Leadin Successful"));
        setProgressText(caption);
        return std::nullopt;
    // crNoLink does not mark the session open but lets the loop continue, so the next step tries
    // the lead-in again.
    case crNoLink:
        setProgressText(caption);
        return std::nullopt;
    case crConnectFailed:
    case crNoReply:
        KOVRA_TRACE(QStringLiteral("Leadin Failed"));
        return r;
    case crRejected:
        KOVRA_TRACE(QStringLiteral("Leadin Rejected"));
        return r;
    // Cancel, version failures and any other result stop the caller's loop with that result.
    default:
        return r;
    }
}

void TdmdCommunication::storeTempValue(KovraOptionRow &row, const QString &value, QSqlQuery *prepared)
{
    // The row is updated even when nothing reaches the database.
    row.KovraOptionTempValue = value;
    const QSqlDatabase db = accountDatabase();
    // An open database is needed only when no prepared query is given.
    if (!prepared && !db.isOpen())
        return;
    std::optional<QSqlQuery> own;
    QSqlQuery *queChangeOption = prepared;
    if (!queChangeOption) {
        own.emplace(db);
        own->prepare(kUpdateTempValue);
        queChangeOption = &*own;
    }
    queChangeOption->bindValue(0, value);
    queChangeOption->bindValue(1, row.Kovra_ID);
    queChangeOption->bindValue(2, row.OptionNumber);
    queChangeOption->exec();
}

void TdmdCommunication::storeTempValues(const QSqlDatabase &db, const KovraOptionList &options, const QList<int> &rows)
{
    // One prepared statement for every row, each row found by its own key
    // (the list was read with them) rather than searched by account and number.
    QSqlQuery byKey(db);
    byKey.prepare(kUpdateTempValueByKey);
    std::optional<QSqlQuery> byNumber;
    for (const int i : rows) {
        const KovraOptionRow &row = options[i];
        // Rows with a positive key are updated by key. The others fall back to account and option
        // number, with that statement prepared only when it is first needed.
        if (row.KovraOption_ID > 0) {
            byKey.bindValue(0, row.KovraOptionTempValue);
            byKey.bindValue(1, row.KovraOption_ID);
            byKey.exec();
            continue;
        }
        if (!byNumber) {
            byNumber.emplace(db);
            byNumber->prepare(kUpdateTempValue);
        }
        byNumber->bindValue(0, row.KovraOptionTempValue);
        byNumber->bindValue(1, row.Kovra_ID);
        byNumber->bindValue(2, row.OptionNumber);
        byNumber->exec();
    }
}

QHash<QString, QString> TdmdCommunication::storedValues(const KovraOptionList &options)
{
    // One read of every stored value of the accounts in the list instead of
    // one statement per option: Set All takes them all.
    QHash<QString, QString> values;
    const QSqlDatabase db = accountDatabase();
    if (!db.isOpen())
        return values;
    // Each distinct account is queried once.
    QSet<int> accounts;
    for (const KovraOptionRow &row : options)
        accounts.insert(row.Kovra_ID);
    QSqlQuery queGetOption(db);
    queGetOption.setForwardOnly(true);
    queGetOption.prepare(QStringLiteral(
        "SELECT OptionNumber, KovraOptionValue FROM tblKovraOptions WHERE Kovra_ID = ?"));
    for (const int id : std::as_const(accounts)) {
        queGetOption.bindValue(0, id);
        if (!queGetOption.exec())
            continue;
        while (queGetOption.next()) {
            const QString key = storedValueKey(id, queGetOption.value(0).toString());
            if (!values.contains(key))   // as a lookup by number would find it
                values.insert(key, queGetOption.value(1).toString());
        }
    }
    return values;
}

// Account 7 and option "0a3" give the key "7/0A3".
QString TdmdCommunication::storedValueKey(int kovraId, const QString &optionNumber)
{
    // Option numbers compare without case in the database.
    return QString::number(kovraId) + QLatin1Char('/') + optionNumber.toUpper();
}

// A value that cannot be written as it stands is refused before anything is sent:
// cutting it or sending a block of the wrong length would corrupt the module.
bool TdmdCommunication::checkWritable(const KovraOptionRow &row, const QString &value, QByteArray *bytes)
{
    QString reason;
    const CatalogueEntry *entry = FindCatalogueEntry(row.OptionNumber);
    const QString name = QStringLiteral("Option %1%2")
                             .arg(DisplayNumber(row.OptionNumber),
                                  entry ? QStringLiteral(" (%1)").arg(entry->OptionName) : QString());
    // The row's own validation code picks the encoding while OptionSize uses the catalogue's code,
    // so a row whose code gives a different size is refused. Unknown numbers and zero sizes are
    // refused too.
    if (!entry || OptionSize(row.OptionNumber) <= 0) {
        reason = QStringLiteral("it is not in the option catalogue");
    } else if (EncodeOptionBytes(value, codeOf(row), bytes, &reason)) {
        if (bytes->size() == OptionSize(row.OptionNumber))
            return true;
        reason = QStringLiteral("its size does not match the option catalogue");
    }
    // The message names the option number, its catalogue name when known, and the reason.
    ShowError(QStringLiteral("%1 cannot be written to the Kovra: %2. Nothing was sent.").arg(name, reason));
    return false;
}

CommResult TdmdCommunication::exchange(const QByteArray &command, const QByteArray &data,
                                       const QByteArray &replyCommand, Reply &reply, bool AEncrypt,
                                       const QString &AKey)
{
    const CommResult r = SendCommand(command, data, AEncrypt, AKey);
    if (r != crOk)
        return r;
    if (!WaitForResponse(replyCommand, AEncrypt, AKey, reply))
        return cancelled() ? crCancelled : crNoReply;
    return crOk;
}

CommResult TdmdCommunication::GetOptions(KovraOptionList &options, const QString &caption, bool range,
                                         int first, int last, bool AEncrypt, const QString &AKey,
                                         bool nested)
{
    clampRange(options, range, first, last);
    // An empty range does nothing, not even open a window or a session.
    if (last < first)
        return crOk;
    ProgressUse progress(*this, caption);
    // A nested call, such as the version check, leaves the connection and the window to its
    // caller.
    const auto finish = [&](CommResult r) {
        if (!nested) {
            CloseConnection();
            progress.release();
        }
        return r;
    };
    // Prepared once for the whole range.
    std::optional<QSqlQuery> queChangeOption;
    if (const QSqlDatabase db = accountDatabase(); db.isOpen()) {
        queChangeOption.emplace(db);
        queChangeOption->prepare(kUpdateTempValue);
    }
    for (int row = first; row <= last; ++row) {
        if (cancelled())
            return finish(crCancelled);
        // A nested read runs inside a lead-in that has not yet set SessionOpen, so it must not
        // start another one.
        if (!nested) {
            if (auto r = sessionStep(options, caption, AEncrypt, AKey))
                return finish(*r);
        }
        KovraOptionRow &opt = options[row - 1];
        Reply loc;
        // The locate reply gives the option's EEPROM address and size, and the read asks for
        // exactly that size at that address.
        CommResult r = exchange(kLocate, OptionAddress(opt.OptionNumber), kLocateReply, loc, AEncrypt, AKey);
        if (r != crOk)
            return finish(r);
        QByteArray readData = loc.AEEPROMADDRESS;
        readData += char(loc.ASize);
        Reply rd;
        rd.ASize = loc.ASize;
        // Traces of the value are hidden for secret options until the end of this iteration.
        const TraceSecretScope secret(IsSecretOption(opt.OptionNumber));
        r = exchange(kRead, readData, kReadReply, rd, AEncrypt, AKey);
        if (r != crOk)
            return finish(r);
        KOVRA_TRACE(QStringLiteral("EEPROM READ AEEPROMADDRESS = ") + HexDump(rd.AEEPROMADDRESS));
        KOVRA_TRACE(QStringLiteral("EEPROM READ AData = ") + TracePlainDump(rd.AData));
        // The bytes are decoded by the row's validation code and stored as the temporary value.
        storeTempValue(opt, DecodeOptionBytes(rd.AData, codeOf(opt)), queChangeOption ? &*queChangeOption : nullptr);
        // A single-row read leaves the percent alone. Otherwise row 3 of the range 1 to 10 shows
        // 30.
        if (last > first)
            setProgressPercent((row - first + 1) * 100 / (last - first + 1));
    }
    return finish(crOk);
}

CommResult TdmdCommunication::SetOptions(KovraOptionList &options, const QString &caption, bool range,
                                         int first, int last, bool AEncrypt, const QString &AKey)
{
    clampRange(options, range, first, last);
    // These option numbers are never written by SetOptions; both passes skip them.
    static const QStringList never = {QStringLiteral("325"), QStringLiteral("326"), QStringLiteral("327"),
                                      QStringLiteral("004"), QStringLiteral("005")};
    // Indexed by row - 1, so the second pass finds each row's encoded bytes.
    QVector<QByteArray> encoded(options.size());
    // The first pass encodes every value before the window opens, so a value that cannot be
    // written stops the call with nothing sent.
    for (int row = first; row <= last; ++row) {
        const KovraOptionRow &opt = options[row - 1];
        if (never.contains(opt.OptionNumber.toUpper()))
            continue;
        if (!checkWritable(opt, opt.KovraOptionValue, &encoded[row - 1]))
            return crNotSent;
    }
    ProgressUse progress(*this, caption);
    for (int row = first; row <= last; ++row) {
        if (cancelled())
            return crCancelled;
        KovraOptionRow &opt = options[row - 1];
        if (never.contains(opt.OptionNumber.toUpper()))
            continue;
        // SetOptions leaves the connection open on every return; the caller closes it.
        if (auto r = sessionStep(options, caption, AEncrypt, AKey))
            return *r;
        Reply loc;
        CommResult r = exchange(kLocate, OptionAddress(opt.OptionNumber), kLocateReply, loc, AEncrypt, AKey);
        if (r != crOk) {
            // Only a missing locate reply is logged as a failed programming here.
            if (r == crNoReply)
                writeLog(evProgrammingFailed);
            return r;
        }
        // The write carries the EEPROM address from the locate reply followed by the encoded
        // bytes.
        const QByteArray data = loc.AEEPROMADDRESS + encoded[row - 1];
        const TraceSecretScope secret(IsSecretOption(opt.OptionNumber));
        KOVRA_TRACE(QStringLiteral("EEPROM WRITE AEEPROMADDRESS = ") + HexDump(loc.AEEPROMADDRESS));
        KOVRA_TRACE(QStringLiteral("EEPROM WRITE AData = ") + TracePlainDump(data));
        Reply ack;
        r = exchange(kWrite, data, kAck, ack, AEncrypt, AKey);
        if (r != crOk)
            return r;
        if (last > first)
            setProgressPercent((row - first + 1) * 100 / (last - first + 1));
    }
    return crOk;
}

CommResult TdmdCommunication::GetAllOptions(KovraOptionList &options, const QString &caption, bool range,
                                            int first, int last, bool AEncrypt, const QString &AKey)
{
    clampRange(options, range, first, last);
    const int lastUser = LastUserIndex(ExpectedVersion);
    ProgressUse progress(*this, caption);
    const auto finish = [&](CommResult r) {
        CloseConnection();
        progress.release();
        return r;
    };
    // What is read comes from the catalogue by option number, and each row
    // takes the bytes of its own number: a missing or extra row cannot shift
    // a neighbour's value into it. 385 is a run-time value outside the blocks.
    bool ok = false;
    // With a range, the option numbers of the first and last rows bound the catalogue numbers that
    // are read; without one, 0 to 0xFFF takes them all.
    const int from = range && first >= 1 && first <= options.size() ? options[first - 1].OptionNumber.toInt(&ok, 16) : 0;
    const int to = range && last >= 1 && last <= options.size() ? options[last - 1].OptionNumber.toInt(&ok, 16) : 0xFFF;
    QStringList numbers;
    // Catalogue order decides which options share a block.
    for (const CatalogueEntry &e : CatalogueEntries(GenerationOfExpectedVersion(ExpectedVersion))) {
        const int n = e.OptionNumber.toInt(nullptr, 16);
        if (n >= from && n <= to && e.OptionNumber != QLatin1String("385"))
            numbers << e.OptionNumber;
    }
    const auto indexOf = [lastUser](const QString &number) {
        const int n = number.toInt(nullptr, 16);
        // System numbers are traced past the last user index: with lastUser 0x44, "321" shows as
        // 0x45.
        return isSystemOption(number) ? lastUser + 1 + (n - 0x321) : n;
    };
    // Sizes from the catalogue once, not at every look while blocks are formed.
    QVector<int> sizes(numbers.size());
    for (int i = 0; i < numbers.size(); ++i)
        sizes[i] = std::max(0, OptionSize(numbers[i]));
    QHash<QString, QByteArray> read;
    read.reserve(numbers.size());
    int index = 0;
    while (index < numbers.size()) {
        if (cancelled())
            return finish(crCancelled);
        if (auto r = sessionStep(options, caption, AEncrypt, AKey))
            return finish(*r);
        if (cancelled())
            return finish(crCancelled);
        // A block: neighbouring options of one region within 64 bytes.
        const bool user = !isSystemOption(numbers[index]);
        if (!user)
            KOVRA_TRACE(QStringLiteral("FINISHED USER OPTIONS, GETTING SYSTEM OPTIONS!"));
        int end = index + 1;
        int block = sizes[index];
        // A block grows while the next option fits within 64 bytes and lies in the same region, so
        // user and system options are never read together. Sizes 4, 2, 1 and 64 give a block of 7,
        // then one of 64.
        while (end < numbers.size() && block + sizes[end] <= kMaxBlock && isSystemOption(numbers[end]) == !user) {
            block += sizes[end];
            ++end;
        }
        KOVRA_TRACE(QStringLiteral("BlockSize Set to %1.").arg(block));
        KOVRA_TRACE(QStringLiteral("Reading from Option %1").arg(indexOf(numbers[index])));
        Reply loc;
        // Only the block's first option is located, and the read takes the whole block from that
        // address.
        CommResult r = exchange(kLocate, OptionAddress(numbers[index]), kLocateReply, loc, AEncrypt, AKey);
        if (r != crOk)
            return finish(r);
        Reply rd;
        rd.ASize = block;
        const TraceSecretScope secret(anySecret(numbers, index, end));
        // The size byte holds the block length, at most 64.
        r = exchange(kRead, loc.AEEPROMADDRESS + QByteArray(1, char(block)), kReadReply, rd, AEncrypt, AKey);
        if (r != crOk)
            return finish(r);
        KOVRA_TRACE(QStringLiteral("EEPROM READ AEEPROMADDRESS = ") + HexDump(rd.AEEPROMADDRESS));
        KOVRA_TRACE(QStringLiteral("EEPROM READ AData = ") + TracePlainDump(rd.AData));
        int offset = 0;
        // The data is cut back into options by catalogue size, in order. A short reply gives
        // shorter or empty pieces, which the decoding below replaces by zeros.
        for (int i = index; i < end; ++i) {
            read.insert(numbers[i], rd.AData.mid(offset, sizes[i]));
            offset += sizes[i];
        }
        index = end;
        // max(1, …) keeps the division defined for an empty list.
        setProgressPercent(std::min(100, index * 100 / std::max(1, int(numbers.size()))));
    }

    setProgressText(QStringLiteral("Updating the Database."));
    setProgressPercent(0);
    // One transaction: a crash never leaves half the values of a read, and it is
    // much faster than one commit per row.
    QSqlDatabase db = accountDatabase();
    std::optional<Transaction> tx;
    if (db.isOpen())
        tx.emplace(db);
    // The rows decoded so far go to the database together: at the end, or at a
    // Cancel, which keeps what was decoded before it.
    QList<int> decodedRows;
    decodedRows.reserve(options.size());
    const auto store = [&] {
        if (!tx)
            return;
        // Writes only the rows decoded so far and commits. With a closed database it does nothing,
        // but the rows still hold the values.
        storeTempValues(db, options, decodedRows);
        tx->commit();
    };
    int decoded = 0;
    for (int i = 0; i < options.size(); ++i) {
        if (cancelled()) {
            store();
            return finish(crCancelled);
        }
        KovraOptionRow &opt = options[i];
        // Not read (385, rows outside the range): the decoding of zero bytes.
        const int size = std::max(0, OptionSize(opt.OptionNumber));
        QByteArray bytes = read.value(opt.OptionNumber.toUpper());
        // A row that was not read, or was read at another size, decodes from zero bytes: a size-2
        // code-2 option then gives "0".
        if (bytes.size() != size)
            bytes = QByteArray(size, '\0');
        const QString value = DecodeOptionBytes(bytes, codeOf(opt));
        // decoded only feeds the trace.
        decoded += size;
        KOVRA_TRACE(QStringLiteral("Tempsize %1  Index %2").arg(size).arg(decoded));
        opt.KovraOptionTempValue = value;
        decodedRows << i;
        KOVRA_TRACE(QStringLiteral("Kovra_ID %1 - Changing option %2 to value %3")
                        .arg(QString::number(opt.Kovra_ID), opt.OptionNumber,
                             TraceOptionValue(opt.OptionNumber, value)));
        // The percent counts all rows, not only the range.
        setProgressPercent(int((i + 1) * 100 / options.size()));
    }
    store();
    return finish(crOk);
}

CommResult TdmdCommunication::SetAllOptions(KovraOptionList &options, const QString &caption, bool range,
                                            int first, int last, bool AEncrypt, const QString &AKey)
{
    clampRange(options, range, first, last);
    // The user region is built by option number from the catalogue of the
    // expected generation, each value from the row that names it: a missing,
    // extra or misplaced row can never move a value onto a neighbour's address.
    struct Part {
        QString number;
        int row = 0;
        QByteArray bytes;
    };
    QVector<Part> user;
    bool ok = false;
    // Only a lower bound applies: a range writes every user option from the first row's number on,
    // whatever last is.
    const int from = range && first >= 1 && first <= options.size() ? options[first - 1].OptionNumber.toInt(&ok, 16) : 0;
    for (const CatalogueEntry &e : CatalogueEntries(GenerationOfExpectedVersion(ExpectedVersion))) {
        // The loop stops at the first system number, so only user options listed before it in the
        // catalogue are written.
        if (isSystemOption(e.OptionNumber))
            break;
        if (e.OptionNumber.toInt(nullptr, 16) >= from)
            user.append(Part{e.OptionNumber, rowOf(options, e.OptionNumber), {}});
    }
    // 321 .. 324 are written one by one afterwards (325 and up are board data).
    QList<int> systemRows;
    // System rows present in the list, taken in the order 321 to 324; missing ones are left out.
    for (const char *n : {"321", "322", "323", "324"})
        if (const int row = rowOf(options, QLatin1String(n)))
            systemRows << row;

    // Everything is encoded before the first command, so a value that cannot be
    // written stops the transfer with nothing sent.
    const QHash<QString, QString> stored = user.isEmpty() ? QHash<QString, QString>() : storedValues(options);
    for (Part &p : user) {
        if (p.row == 0) {
            const CatalogueEntry *e = FindCatalogueEntry(p.number);
            ShowError(QStringLiteral("Option %1 (%2) is missing from the account. Nothing was sent.")
                          .arg(DisplayNumber(p.number), e ? e->OptionName : QString()));
            return crNotSent;
        }
        KovraOptionRow &row = options[p.row - 1];
        // A stored database value replaces the row's value; without one, the row keeps its own.
        row.KovraOptionValue = stored.value(storedValueKey(row.Kovra_ID, row.OptionNumber), row.KovraOptionValue);
        if (!checkWritable(row, row.KovraOptionValue, &p.bytes))
            return crNotSent;
    }
    for (int row : systemRows) {
        QByteArray unused;
        // System values are checked here too; SetOptions encodes them again when it sends them.
        if (!checkWritable(options[row - 1], options[row - 1].KovraOptionValue, &unused))
            return crNotSent;
    }

    ProgressUse progress(*this, caption);
    setProgressText(QStringLiteral("Preparing the Options..."));
    // Runs the bar from 0 to 100 with no other work, then resets it for the transfer.
    for (int i = 0; i < user.size(); ++i)
        setProgressPercent(int((i + 1) * 100 / user.size()));
    setProgressPercent(0);
    setProgressText(caption);

    const int count = int(user.size());
    int index = 0;
    for (;;) {
        if (index >= count) {
            // The window is released first, so SetOptions opens its own under its caption.
            progress.release();
            // Its result is not used: the verifying read shows what the module holds.
            const bool inStep = systemRows.size() == 4 && systemRows.last() == systemRows.first() + 3;
            if (inStep)
                SetOptions(options, QStringLiteral("Setting System Options..."), true, systemRows.first(),
                           systemRows.first() + 4, AEncrypt, AKey);
            else
                for (int row : systemRows)
                    SetOptions(options, QStringLiteral("Setting System Options..."), true, row, row, AEncrypt, AKey);
            return crOk;
        }
        if (cancelled())
            return crCancelled;
        if (auto r = sessionStep(options, caption, AEncrypt, AKey))
            return *r;
        // Neighbouring options by number lie next to each other in EEPROM.
        int end = index + 1;
        QByteArray block = user[index].bytes;
        // A block takes neighbouring user options while they fit in 64 bytes. No region check is
        // needed because only user options are in the list.
        while (end < count && block.size() + user[end].bytes.size() <= kMaxBlock)
            block += user[end++].bytes;
        KOVRA_TRACE(QStringLiteral("Set BLOCKSIZE to %1").arg(block.size()));
        KOVRA_TRACE(QStringLiteral("SET writing from option %1").arg(user[index].number.toInt(nullptr, 16)));
        // Every failure but Cancel is a failed programming.
        const auto failed = [this](CommResult r) {
            if (r != crCancelled)
                writeLog(evProgrammingFailed);
            return r;
        };
        Reply loc;
        const QByteArray address = OptionAddress(user[index].number);
        CommResult r = exchange(kLocate, address, kLocateReply, loc, AEncrypt, AKey);
        if (r != crOk)
            return failed(r);
        // The block is laid out by the catalogue from this option on; a module
        // that places or sizes it otherwise would take the bytes at other options.
        if (loc.AOption != address || loc.ASize != user[index].bytes.size()) {
            ShowError(QStringLiteral("The Kovra does not hold option %1 as expected (%2 bytes reported, %3 "
                                     "expected). Nothing more was sent.")
                          .arg(DisplayNumber(user[index].number))
                          .arg(loc.ASize)
                          .arg(user[index].bytes.size()));
            // A refusal here is still logged as a failed programming.
            return failed(crNotSent);
        }
        const QByteArray data = loc.AEEPROMADDRESS + block;
        QStringList blockNumbers;
        for (int i = index; i < end; ++i)
            blockNumbers << user[i].number;
        const TraceSecretScope secret(anySecret(blockNumbers, 0, int(blockNumbers.size())));
        KOVRA_TRACE(QStringLiteral("EEPROM WRITE AEEPROMADDRESS = ") + HexDump(loc.AEEPROMADDRESS));
        KOVRA_TRACE(QStringLiteral("EEPROM WRITE AData = ") + TracePlainDump(data));
        Reply ack;
        r = exchange(kWrite, data, kAck, ack, AEncrypt, AKey);
        if (r != crOk)
            return failed(r);
        index = end;
        setProgressPercent(std::min(100, index * 100 / std::max(1, count)));
    }
}

CommResult TdmdCommunication::ResetModule(const QString &AKey, bool AEncrypt)
{
    writeLog(evProgrammingStart);
    ProgressUse progress(*this, QStringLiteral("Resetting Kovra."));
    const auto finish = [&](CommResult r) {
        progress.release();
        CloseConnection();
        return r;
    };
    if (cancelled())
        return finish(crCancelled);
    // Address 03E7 is located directly, not through OptionAddress.
    CommResult r = SendCommand(kLocate, QByteArray::fromHex("03E7"), AEncrypt, AKey);
    setProgressPercent(0);
    if (r != crOk)
        return finish(r);
    Reply loc;
    if (!WaitForResponse(kLocateReply, AEncrypt, AKey, loc)) {
        writeLog(evProgrammingFailed);
        return finish(crNoReply);
    }
    // Code 4 packs the hex text "55" into the single byte 0x55.
    const QByteArray data = loc.AEEPROMADDRESS + EncodeOptionBytes(QStringLiteral("55"), 4);
    KOVRA_TRACE(QStringLiteral("EEPROM WRITE AData = ") + HexDump(data));
    KOVRA_TRACE(QStringLiteral("EEPROM WRITE AEEPROMADDRESS = ") + HexDump(loc.AEEPROMADDRESS));
    // The module restarts instead of answering; only a write that never left is a failure.
    r = SendCommand(kWrite, data, AEncrypt, AKey);
    if (r != crOk) {
        writeLog(evProgrammingFailed);
        return finish(r);
    }
    setProgressPercent(100);
    // The connection is closed before the finish entry is logged.
    finish(crOk);
    writeLog(evProgrammingFinish);
    return crOk;
}

CommResult TdmdCommunication::ChangeEncryptionKey(const QString &caption, const QString &oldKey1,
                                                  const QString &oldKey2, const QString &newKey1,
                                                  const QString &newKey2, KeyChangeProgress *progress)
{
    KeyChangeProgress reached;
    // The module is taken to hold the old key until a half is acknowledged. progress is filled at
    // once, so every return reports a key.
    reached.heldKey = (oldKey1 + oldKey2).toUpper();
    if (progress)
        *progress = reached;
    static const QRegularExpression half(QStringLiteral("^[0-9A-Fa-f]{16}$"));
    // Each new half must be exactly 16 hex digits. This is checked before any window or connection
    // is opened.
    if (!half.match(newKey1).hasMatch() || !half.match(newKey2).hasMatch()) {
        // A malformed key would be programmed as some other key and lock the console out.
        ShowError(QStringLiteral("The new Encryption Key must be 32 hexadecimal digits. Nothing was sent."));
        return crNotSent;
    }
    ProgressUse window(*this, caption, false);
    const auto finish = [&](CommResult r) {
        if (progress)
            *progress = reached;
        window.release();
        CloseConnection();
        return r;
    };
    const QString oldKey = oldKey1 + oldKey2;
    const bool oldEnc = SessionEncrypted(oldKey1, oldKey2);
    // An open session is reused as it is, under the old key.
    if (!SessionOpen) {
        KOVRA_TRACE(QStringLiteral("Console LeadIN Sent"));
        const CommResult r = LeadInOut(oldKey, oldEnc, nullptr, true);
        switch (r) {
        case crOk:
            SessionOpen = true;
            KOVRA_TRACE(QStringLiteral("Leadin Successful"));
            setProgressText(caption);
            break;
        case crConnectFailed:
        case crNoReply:
            KOVRA_TRACE(QStringLiteral("Leadin Failed"));
            return finish(r);
        case crRejected:
            KOVRA_TRACE(QStringLiteral("Leadin Rejected"));
            return finish(r);
        case crCancelled:
        case crWrongVersion:
        case crUpdateRequired:
            return finish(r);
        // Other results, such as crNoLink, continue without marking the session open.
        default:
            setProgressText(caption);
            break;
        }
    }
    // The module answers each key-half write under the key it holds after it.
    const QString midKey = newKey1 + oldKey2;
    const bool midEnc = SessionEncrypted(newKey1, oldKey2);
    const QString newKey = newKey1 + newKey2;
    const bool newEnc = SessionEncrypted(newKey1, newKey2);
    struct Step {
        QByteArray address;
        QString value;
        bool enc;
        QString key;
        bool ackEnc;
        QString ackKey;
    };
    // Half one goes to 0004 under the old key and is acknowledged under new half one with old half
    // two. Half two goes to 0005 under that middle key and is acknowledged under the full new key.
    const Step steps[2] = {
        {QByteArray::fromHex("0004"), newKey1, oldEnc, oldKey, midEnc, midKey},
        {QByteArray::fromHex("0005"), newKey2, midEnc, midKey, newEnc, newKey},
    };
    for (const Step &s : steps) {
        CommResult r = SendCommand(kLocate, s.address, s.enc, s.key);
        if (r != crOk)
            return finish(r);
        Reply loc;
        if (!WaitForResponse(kLocateReply, s.enc, s.key, loc)) {
            writeLog(evProgrammingFailed);
            return finish(crNoReply);
        }
        // Code 10 packs the 16 hex digits into 8 bytes.
        const QByteArray data = loc.AEEPROMADDRESS + EncodeOptionBytes(s.value, 10);
        KOVRA_TRACE(QStringLiteral("EEPROM WRITE AEEPROMADDRESS = ") + HexDump(loc.AEEPROMADDRESS));
        {
            const TraceSecretScope secret;   // a half of the new key
            KOVRA_TRACE(QStringLiteral("EEPROM WRITE AData = ") + TracePlainDump(data));
            r = SendCommand(kWrite, data, s.enc, s.key);
        }
        if (r != crOk)
            return finish(r);
        Reply ack;
        if (!WaitForResponse(kAck, s.ackEnc, s.ackKey, ack)) {
            // The write went out: the module may have taken it all the same.
            reached.unconfirmedKey = s.ackKey.toUpper();
            writeLog(evProgrammingFailed);
            return finish(crNoReply);
        }
        // heldKey follows each acknowledged half, so after a failure it names the last key the
        // module confirmed.
        reached.heldKey = s.ackKey.toUpper();
    }
    return finish(crOk);
}

} // namespace kovra

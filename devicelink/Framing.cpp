/*
 * Builds and checks the byte frames of the module link. A packet is a two-byte length, command,
 * data and a 16-bit sum; stuffing wraps it in 7E … 7F and escapes the bytes 7D to 7F. The envelope
 * puts 01 and the installer-code bytes before a frame, and the transport unit adds a length
 * prefix, optionally over a ciphered body. VerifyFrame undoes the stuffing and checks the length
 * and the sum.
 */
#include "Framing.h"
#include "Cipher.h"

#include "Trace.h"

#include <cstring>

namespace kovra {
namespace {
int hexDigit(QChar c) { return HexDigitValue(c); }
} // namespace

QByteArray BuildPacket(const QByteArray &command, const QByteArray &data)
{
    // The length counts its own two bytes, the command and the data, but not the sum. Example: a
    // 2-byte command with 1 data byte gives length 5, a 7-byte packet, and a sum over out[0..4].
    const int length = 2 + int(command.size()) + int(data.size());
    QByteArray p(length + 2, Qt::Uninitialized);
    char *out = p.data();
    out[0] = char((length >> 8) & 0xFF);
    out[1] = char(length & 0xFF);
    std::memcpy(out + 2, command.constData(), size_t(command.size()));
    std::memcpy(out + 2 + command.size(), data.constData(), size_t(data.size()));
    // The sum is kept in an unsigned int; only its low 16 bits are written, high byte first.
    unsigned sum = 0;
    for (int i = 0; i < length; ++i)
        sum += std::uint8_t(out[i]);
    out[length] = char((sum >> 8) & 0xFF);
    out[length + 1] = char(sum & 0xFF);
    return p;
}

QByteArray StuffFrame(const QByteArray &packet)
{
    // Written through a pointer into room for the worst case, then cut to size.
    QByteArray f(packet.size() * 2 + 2, Qt::Uninitialized);
    char *out = f.data();
    *out++ = char(0x7E);
    for (char c : packet) {
        const auto b = std::uint8_t(c);
        if (b >= 0x7D && b <= 0x7F) {
            *out++ = char(0x7D);
            *out++ = char(b - 0x7D);
        } else {
            *out++ = c;
        }
    }
    *out++ = char(0x7F);
    f.truncate(out - f.constData());
    return f;
}

QByteArray UnstuffFrame(const QByteArray &frame)
{
    QByteArray u(frame.size(), Qt::Uninitialized);
    char *out = u.data();
    const char *in = frame.constData();
    const int n = int(frame.size());
    for (int i = 0; i < n; ++i) {
        const auto b = std::uint8_t(in[i]);
        // Only 7D followed by 00, 01 or 02 is an escape; a trailing 7D, or one followed by any
        // other byte, is copied as it stands.
        if (b == 0x7D && i + 1 < n) {
            const auto next = std::uint8_t(in[i + 1]);
            if (next <= 2) {
                *out++ = char(0x7D + next);
                ++i;
                continue;
            }
        }
        *out++ = char(b);
    }
    u.truncate(out - u.constData());
    return u;
}

QByteArray InstallerCodeBytes(const QString &installerCode)
{
    QByteArray out(2, '\0');
    for (int i = 0; i < 2; ++i) {
        // Each pair of hex digits gives one byte: "12AB" gives 12 AB. A code shorter than a pair
        // leaves that byte 0, and so does a pair holding a non-hex digit.
        if (installerCode.size() < 2 * i + 2)
            continue;
        const int hi = hexDigit(installerCode[2 * i]);
        const int lo = hexDigit(installerCode[2 * i + 1]);
        out[i] = (hi < 0 || lo < 0) ? char(0) : char(hi * 16 + lo);
    }
    return out;
}

QByteArray InstallerCodeDigits(const QString &installerCode)
{
    QByteArray out(4, '\0');
    // Each digit gives its own byte: "12AB" gives 01 02 0A 0B. Missing or non-hex digits give 0.
    for (int i = 0; i < 4 && i < installerCode.size(); ++i) {
        const int v = hexDigit(installerCode[i]);
        out[i] = char(v < 0 ? 0 : v);
    }
    return out;
}

QByteArray BuildEnvelope(const QString &installerCode, const QByteArray &frame)
{
    QByteArray e;
    e.reserve(3 + frame.size() + 16);   // room for the cipher's padding
    e += char(0x01);
    e += InstallerCodeBytes(installerCode);
    e += frame;
    return e;
}

QByteArray BuildTransportUnit(const QByteArray &envelope, bool encrypt, const QString &key)
{
    if (!encrypt) {
        QByteArray unit;
        unit.reserve(2 + envelope.size());
        unit += Be16(int(envelope.size()));
        unit += envelope;
        return unit;
    }
    QByteArray body = envelope;
    TraceCipherMessage(CipherMode::Encrypt, key, body);
    QByteArray unit;
    unit.reserve(2 + body.size());
    unit += Be16(int(body.size()));
    unit += body;
    return unit;
}

QByteArray OptionAddress(const QString &optionNumber)
{
    int d[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < optionNumber.size(); ++i) {
        const int v = hexDigit(optionNumber[i]);
        d[i] = v < 0 ? 0 : v;
    }
    QByteArray a(2, '\0');
    a[0] = char(d[0]);
    a[1] = char(d[1] * 16 + d[2]);
    return a;
}

ReplyFrame VerifyFrame(const QByteArray &stuffedFrame)
{
    ReplyFrame r;
    r.bytes = UnstuffFrame(stuffedFrame);
    const QByteArray &b = r.bytes;
    // 7E, L(2), command(2), sum(2), 7F at the least
    if (b.size() < 8 || std::uint8_t(b[0]) != 0x7E || std::uint8_t(b[b.size() - 1]) != 0x7F)
        return r;
    // The length sits in b[1..2], and the sum follows the length bytes counted from index 1.
    // Requiring length + 3 <= size - 1 keeps both sum bytes before the closing 7F.
    const int length = Be16At(b, 1);
    if (length < 4 || length + 3 > b.size() - 1)
        return r;
    unsigned sum = 0;
    for (int i = 1; i <= length; ++i)
        sum += std::uint8_t(b[i]);
    // Example: 7E 00 04 C1 C2 S1 S2 7F has length 4, so b[1..4] are summed and compared with S1
    // S2. r.bytes is returned unstuffed whether or not the frame is valid.
    r.valid = int(sum & 0xFFFF) == Be16At(b, length + 1);
    return r;
}

} // namespace kovra

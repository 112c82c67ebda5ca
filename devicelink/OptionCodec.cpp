/*
 * Converts option values between the text the console shows and the fixed-size byte blocks a
 * module stores, choosing the form by a numeric validation code. OptionSize looks an option number
 * up in the catalogue and turns its validation code into a byte count. EncodeOptionBytes checks a
 * text and packs it into exactly that many bytes, and DecodeOptionBytes turns such bytes back into
 * text. OptionNumberOfIndex maps a running index onto three-digit option numbers; indices past the
 * last user option continue at 321.
 */
#include "OptionCodec.h"

#include <cstdio>
#include <cstring>
#include "OptionCatalogue.h"
#include "Framing.h"

#include <QStringList>

#include "Hex.h"

namespace kovra {
namespace {
int hexDigit(QChar c) { return HexDigitValue(c); }

// Whole text as a hexadecimal number; 0 when it is not one.
quint64 hexNumber(const QString &text)
{
    bool ok = false;
    // Surrounding spaces are dropped first. Text that is not hexadecimal, or is empty, yields 0,
    // the same as a real 0.
    const quint64 v = text.trimmed().toULongLong(&ok, 16);
    return ok ? v : 0;
}

// Digit pairs into n bytes; a pair that is not hexadecimal, or missing, gives 0.
QByteArray hexPairs(const QString &text, int n)
{
    QByteArray out(n, '\0');
    // Stops after n bytes or when the text has no more full pairs. An odd last digit is ignored
    // and the remaining bytes stay zero, so "ABC" with n 2 gives AB 00.
    for (int i = 0; i < n && 2 * i + 1 < text.size(); ++i) {
        const int hi = hexDigit(text[2 * i]);
        const int lo = hexDigit(text[2 * i + 1]);
        // A bad digit zeroes only its own byte, so "1Z34" gives 00 34.
        out[i] = (hi < 0 || lo < 0) ? char(0) : char(hi * 16 + lo);
    }
    return out;
}

// Upper-case hex digits of v, `digits` long (zero-filled), written at out.
void putHex(char *out, unsigned v, int digits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    // Fills from the last digit backwards, shifting v four bits per digit, so higher digits beyond
    // `digits` are dropped: 0x1AB with 2 digits writes "AB".
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        out[i] = kDigits[v & 0xF];
}

// The first n bytes as 2n hex digits; missing bytes read as zero digits.
QString hexText(const QByteArray &bytes, int n)
{
    // 128 characters hold n up to 64, the largest size OptionSizeForCode gives.
    char buf[2 * 64];
    for (int i = 0; i < n; ++i) {
        if (i < bytes.size())
            putHex(buf + 2 * i, std::uint8_t(bytes[i]), 2);
        else
            buf[2 * i] = buf[2 * i + 1] = '0';
    }
    return QString::fromLatin1(buf, 2 * n);
}

// Sets the reason only when the caller asked for one, and always returns false so a check can
// return through it in one line.
bool fail(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}
} // namespace

// Byte size of each validation code's device form. Unknown codes give 0, which OptionSize passes
// on and checkWritable refuses.
int OptionSizeForCode(int code)
{
    switch (code) {
    case 1: return 4;
    case 2: return 2;
    case 3: case 4: case 5: case 6: return 1;
    case 7: return 2;
    case 8: return 64;
    case 9: return 20;
    case 10: return 8;
    case 11: return 5;
    case 12: return 6;
    case 13: return 32;
    case 14: return 16;
    case 15: return 8;
    default: return 0;
    }
}

int ValidationCodeNumber(const QString &code)
{
    bool ok = false;
    // Text that is not a decimal number gives 0, which OptionSizeForCode maps to size 0.
    const int v = code.trimmed().toInt(&ok);
    return ok ? v : 0;
}

int OptionSize(const QString &optionNumber)
{
    // tblOptions is refilled from the newest catalogue at every open, so the
    // catalogue answers the same without a query per option.
    const CatalogueEntry *e = FindCatalogueEntry(optionNumber);
    // -1 for a number the catalogue lacks, kept apart from the 0 of a known entry whose code has
    // no size.
    if (!e)
        return -1;
    return OptionSizeForCode(ValidationCodeNumber(e->OptionTypeValidation));
}

QString OptionNumberOfIndex(int index, int lastUserIndex)
{
    // With lastUserIndex 0x44, index 0x44 stays 0x44 and index 0x45 becomes 0x321. The result is
    // upper-case hex padded to three digits, so index 5 gives "005" and 0x321 gives "321".
    const int n = index <= lastUserIndex ? index : 0x321 + (index - lastUserIndex - 1);
    return QString::number(n, 16).toUpper().rightJustified(3, QLatin1Char('0'));
}

int OptionSizeOfIndex(int index, int lastUserIndex)
{
    return OptionSize(OptionNumberOfIndex(index, lastUserIndex));
}

bool EncodeOptionBytes(const QString &value, int code, QByteArray *bytes, QString *reason)
{
    const int size = OptionSizeForCode(code);
    // out starts as `size` zero bytes that each case overwrites in full or in part.
    QByteArray out(size, '\0');
    switch (code) {
    case 1: {
        const QStringList parts = value.trimmed().split(QLatin1Char('.'));
        if (parts.size() != 4)
            return fail(reason, QStringLiteral("\"%1\" is not an IP address").arg(value));
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            const int v = parts[i].toInt(&ok);
            if (!ok || v < 0 || v > 255)
                return fail(reason, QStringLiteral("\"%1\" is not an IP address").arg(value));
            out[i] = char(v);
        }
        break;
    }
    case 2: {
        bool ok = false;
        const int v = value.trimmed().toInt(&ok);
        if (!ok || v < 0 || v > 0xFFFF)
            return fail(reason, QStringLiteral("\"%1\" is not a number from 0 to 65535").arg(value));
        out = Be16(v);
        break;
    }
    case 3: case 4: case 5: {
        // Hexadecimal one-byte value. Text that is not hex becomes 0 and is stored rather than
        // refused.
        const quint64 v = hexNumber(value);
        if (v > 0xFF)
            return fail(reason, QStringLiteral("\"%1\" does not fit in one byte").arg(value));
        out[0] = char(v);
        break;
    }
    case 6: {
        bool ok = false;
        // Decimal, unlike codes 3 to 5. Text that is not a number is stored as 0 rather than
        // refused.
        int v = value.trimmed().toInt(&ok);
        if (!ok)
            v = 0;
        if (v < 0 || v > 0xFF)
            return fail(reason, QStringLiteral("\"%1\" does not fit in one byte").arg(value));
        out[0] = char(v);
        break;
    }
    case 7: {
        const quint64 v = hexNumber(value);
        if (v > 0xFFFF)
            return fail(reason, QStringLiteral("\"%1\" does not fit in two bytes").arg(value));
        out = Be16(int(v));
        break;
    }
    case 8: case 9: case 13: case 14: case 15: {
        // Fixed-length text. Shorter text is left zero-padded to the size, and a character above
        // U+00FF is refused because each byte holds one Latin-1 character.
        if (value.size() > size)
            return fail(reason, QStringLiteral("the text is longer than %1 characters").arg(size));
        for (int i = 0; i < value.size(); ++i) {
            if (value[i].unicode() > 0xFF)
                return fail(reason, QStringLiteral("the text holds a character the module cannot store"));
            out[i] = char(value[i].unicode());
        }
        break;
    }
    case 10:
        out = hexPairs(value, 8);
        break;
    case 11:
        // An 8-digit value gets "00" in front so it fills the five bytes from the right:
        // "12345678" becomes 00 12 34 56 78.
        out = hexPairs(value.size() == 8 ? QStringLiteral("00") + value : value, 5);
        break;
    case 12:
        out = hexPairs(value, 6);
        break;
    default:
        return fail(reason, QStringLiteral("validation code %1 has no device form").arg(code));
    }
    // *bytes is left untouched on every failure.
    if (bytes)
        *bytes = out;
    return true;
}

QByteArray EncodeOptionBytes(const QString &value, int code)
{
    QByteArray b;
    if (!EncodeOptionBytes(value, code, &b))
        b = QByteArray(OptionSizeForCode(code), '\0');
    return b;
}

QString DecodeOptionBytes(const QByteArray &bytes, int code)
{
    // Empty input decodes to a null string for every code, before any case is chosen.
    if (bytes.isEmpty())
        return QString();
    // Reads past the end of bytes as 0, so a short array decodes as if it were zero-filled.
    const auto u = [&](int i) { return i < bytes.size() ? int(std::uint8_t(bytes[i])) : 0; };
    switch (code) {
    case 1: {
        char buf[16];
        const int n = std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", u(0), u(1), u(2), u(3));
        return QString::fromLatin1(buf, n);
    }
    case 2:
        // Big-endian: bytes 01 F4 give "500".
        return QString::number((u(0) << 8) | u(1));
    case 3: case 4: case 6: {
        char buf[2];
        putHex(buf, unsigned(u(0)), 2);
        return QString::fromLatin1(buf, 2);
    }
    case 5:
        // No zero padding here: byte 05 gives "5".
        return QString::number(u(0), 16).toUpper();
    case 7: {
        char buf[4];
        putHex(buf, unsigned((u(0) << 8) | u(1)), 4);
        return QString::fromLatin1(buf, 4);
    }
    case 8: case 9: case 13: case 14: case 15: {
        // Text up to its first zero byte, one character per byte (Latin-1).
        const int size = std::min(OptionSizeForCode(code), int(bytes.size()));
        // memchr stops at the first zero byte. With none, the whole field of `size` bytes is text.
        const char *end = static_cast<const char *>(std::memchr(bytes.constData(), 0, size_t(size)));
        const int length = end ? int(end - bytes.constData()) : size;
        return length ? QString::fromLatin1(bytes.constData(), length) : QString();
    }
    case 10:
        // Codes 10 to 12 come back as fixed-length upper-case hex of 16, 10 and 12 digits, with
        // bytes missing from the array read as "00".
        return hexText(bytes, 8);
    case 11:
        return hexText(bytes, 5);
    case 12:
        return hexText(bytes, 6);
    default:
        return QString();
    }
}

} // namespace kovra

/*
 * Maps one hexadecimal digit to its value, and turns bytes into a bracketed dump of upper-case
 * digit pairs.
 */
#include "Hex.h"

namespace kovra {

int HexDigitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

QString HexDump(const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    // Three characters per byte plus two brackets, so the string is allocated once.
    out.reserve(bytes.size() * 3 + 2);
    out += QLatin1Char('[');
    for (unsigned char b : bytes) {
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 15]);
        out += QLatin1Char(' ');
    }
    out += QLatin1Char(']');
    return out;
}

} // namespace kovra

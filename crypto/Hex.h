#pragma once
// Hexadecimal digits and dumps, shared by the cipher key, the console protocol's
// framing and option codec, and the stored form of user passwords.
#include <QByteArray>
#include <QChar>
#include <QString>

namespace kovra {

// Value of one hexadecimal digit in either case, -1 when it is not one.
int HexDigitValue(QChar c);

// Each byte as two upper-case hex digits and a blank, in brackets: "[7E 00 04 ]".
QString HexDump(const QByteArray &bytes);

} // namespace kovra

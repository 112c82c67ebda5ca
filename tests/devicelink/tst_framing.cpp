// Byte layouts of the console protocol and the device form of option values.
#include "Cipher.h"
#include "Framing.h"
#include "OptionCodec.h"
#include "TraceCapture.h"
#include "ServicePassword.h"
#include "UserStore.h"

#include <QtTest>

using namespace kovra;

// Turns a hex literal into raw bytes, so expected packets, frames and option values can be written
// as they appear in a trace.
static QByteArray H(const char *hex) { return QByteArray::fromHex(hex); }

// Each slot ending in _data fills a table of rows, and QtTest runs the slot of the same name once
// per row with the columns fetched by QFETCH.
class TestFraming : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void packetAndFrame_data();
    void packetAndFrame();
    void stuffingRoundTrip();
    void envelopeAndTransportUnit();
    void encryptedTransportUnit();
    void cipherTracesDeviceTrafficOnly();
    void installerCodeBytes_data();
    void installerCodeBytes();
    void optionAddress_data();
    void optionAddress();
    void verifyFrame_data();
    void verifyFrame();
    void encodeDecode_data();
    void encodeDecode();
    void refusedValues_data();
    void refusedValues();
    void decodeEdges();
    void optionSizes_data();
    void optionSizes();
};

// A packet is a big-endian length, the command, the data and then a big-endian 16-bit byte sum.
// The length counts itself, the command and the data, but not the checksum. For example, 0008 with
// 007E gives length 6, and the sum is 00+06+00+08+00+7E = 008C. Framing escapes 7D, 7E and 7F as
// 7D 00, 7D 01 and 7D 02, then wraps the result in 7E and 7F.
void TestFraming::packetAndFrame_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("empty data") << H("0000") << QByteArray() << H("000400000004") << H("7E0004000000047F");
    QTest::newRow("data byte 7E escaped, sum before escaping")
        << H("0008") << H("007E") << H("00060008007E008C") << H("7E00060008007D01008C7F");
    QTest::newRow("locate 326") << H("0008") << H("0326") << H("0006000803260037") << H("7E00060008032600377F");
    QTest::newRow("7D escaped first")
        << H("0008") << H("7D7F") << H("000600087D7F010A") << H("7E000600087D007D02010A7F");
    // sum 0x007E: the checksum's own 7E is escaped too
    QTest::newRow("checksum byte 7E") << H("0008") << H("7000") << H("000600087000007E")
                                      << H("7E000600087000007D017F");
    // The seven-byte command gives length 9, and the sum is 00+09+50+01+FF+0D+04+0E+09 = 0181.
    QTest::newRow("lead-in") << H("5001FF0D040E09") << QByteArray() << H("00095001FF0D040E090181")
                             << H("7E00095001FF0D040E0901817F");
}

// Hex with spaces is compared instead of raw bytes so that a failure prints readable byte lists.
void TestFraming::packetAndFrame()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, frame);
    QCOMPARE(BuildPacket(command, data).toHex(' '), packet.toHex(' '));
    QCOMPARE(StuffFrame(packet).toHex(' '), frame.toHex(' '));
    // Unstuffing removes the escapes but keeps the start and end marks, so the expected value is
    // the packet between 7E and 7F.
    QCOMPARE(UnstuffFrame(frame).toHex(' '), (H("7E") + packet + H("7F")).toHex(' '));
    // With the two marks dropped, no 7E or 7F may remain, or a receiver would see a frame boundary
    // in the middle.
    const QByteArray inner = StuffFrame(packet).mid(1, StuffFrame(packet).size() - 2);
    QVERIFY2(!inner.contains(char(0x7E)) && !inner.contains(char(0x7F)), "marks only at the ends");
}

// Every byte value from 00 to FF is fed in once. Only 7D, 7E and 7F need a 7D prefix, which adds
// three bytes.
void TestFraming::stuffingRoundTrip()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    const QByteArray frame = StuffFrame(all);
    QCOMPARE(frame.size(), 256 + 3 + 2);   // three escapes, two marks
    // Unstuffing keeps the marks, so the 256 payload bytes start after the leading 7E.
    QCOMPARE(UnstuffFrame(frame).mid(1, 256), all);
}

// The envelope is 01, the two installer-code bytes and the frame. Unencrypted, the transport unit
// prefixes it with its big-endian size, here 000B = 11 = 3 + 8.
void TestFraming::envelopeAndTransportUnit()
{
    const QByteArray frame = StuffFrame(BuildPacket(H("0000"), QByteArray()));
    const QByteArray env = BuildEnvelope(QStringLiteral("D4E9"), frame);
    QCOMPARE(env.toHex(' '), H("01D4E97E0004000000047F").toHex(' '));
    QCOMPARE(BuildTransportUnit(env, false, QString()).toHex(' '), H("000B01D4E97E0004000000047F").toHex(' '));
}

// The 13-byte envelope (3 header bytes plus a 10-byte frame) is zero-padded to the 16-byte block
// before ciphering. The length prefix counts the ciphertext, not the plaintext.
void TestFraming::encryptedTransportUnit()
{
    const QString key = QStringLiteral("000102030405060708090A0B0C0D0E0F");
    const QByteArray env = BuildEnvelope(QStringLiteral("D4E9"), StuffFrame(BuildPacket(H("0008"), H("0326"))));
    const QByteArray unit = BuildTransportUnit(env, true, key);
    QCOMPARE(unit.size(), 2 + 16);
    QCOMPARE(Be16At(unit, 0), 16);
    QByteArray body = unit.mid(2);
    // A ciphered body must differ from the padded plaintext, which shows that the cipher was
    // actually applied.
    QVERIFY(body != env.leftJustified(16, '\0'));
    // Decryption works in place on body, so it can be compared directly with the padded envelope.
    CipherMessage(CipherMode::Decrypt, key, body);
    QCOMPARE(body, env + QByteArray(16 - env.size(), '\0'));   // zero padding
}

// Device traffic is traced around the cipher; user passwords share the cipher and
// must never reach the trace (kovra-cli --trace, the open trace window).
void TestFraming::cipherTracesDeviceTrafficOnly()
{
    // Collects the trace lines written while it exists; clear() starts a new check without losing
    // the capture.
    TraceCapture trace;
    const QString key = QStringLiteral("000102030405060708090A0B0C0D0E0F");
    const QByteArray env = BuildEnvelope(QStringLiteral("D4E9"), StuffFrame(BuildPacket(H("0008"), H("0326"))));
    const QByteArray unit = BuildTransportUnit(env, true, key);
    // The plaintext keeps the frame but hides the envelope's installer code.
    const QString frame = HexDump(env.mid(3)).mid(1);   // "7E 00 ... 7F ]"
    // Two lines are expected: the plaintext before ciphering with the code bytes masked, then the
    // ciphertext without the two-byte length prefix.
    QCOMPARE(trace.lines(),
             (QStringList{"Message to Encrypt - [01 **** " + frame, "Resulting Message " + HexDump(unit.mid(2))}));
    // A message that carries a secret shows only its length; the cipher bytes stay.
    trace.clear();
    {
        // While this scope lives, the plaintext is traced only as its byte count, but the
        // ciphertext line is unchanged.
        const TraceSecretScope secret;
        const QByteArray secretUnit = BuildTransportUnit(env, true, key);
        QCOMPARE(trace.lines(), (QStringList{QStringLiteral("Message to Encrypt - <%1 bytes>").arg(env.size()),
                                             "Resulting Message " + HexDump(secretUnit.mid(2))}));
    }
    // Leaving the scope must clear the secret flag, or later device traffic would lose its
    // plaintext trace.
    QVERIFY(!TraceSecretActive());
    // Deciphering a reply gives plaintext: traced the same way.
    trace.clear();
    // Only the ciphered body is deciphered. Its dump includes the three zero padding bytes after
    // the frame.
    QByteArray back = unit.mid(2);
    TraceCipherMessage(CipherMode::Decrypt, key, back);
    QCOMPARE(trace.lines(), QStringList{"Resulting Message [01 **** " + HexDump(back.mid(3)).mid(1)});

    // The password and access helpers below share the cipher. Each call is checked for its result,
    // and together they must add no trace line at all.
    trace.clear();
    const QString password = QStringLiteral("s3cret-Pass");
    const QString stored = StoredPassword("jdoe", password);
    QCOMPARE(DecryptPassword("jdoe", HexToBytes(stored)), password);
    QVERIFY(CheckTypeAuth("jdoe", MakeTypeAuth("jdoe", 2), 2));
    QVERIFY(!IsServiceLogin(ServiceLoginName(), password));
    // On failure the message lists whatever was traced, so a leak is visible in the test output.
    QVERIFY2(trace.lines().isEmpty(), qPrintable(trace.lines().join('\n')));
}

// The envelope form packs the code as two bytes from hex pairs, while the digit form gives one
// byte per hex digit. A pair with a non-hex character becomes 00, but in the digit form only the
// bad digit becomes 00, so G4E9 keeps 04. An empty code gives all zeros.
void TestFraming::installerCodeBytes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("envelopeBytes");
    QTest::addColumn<QByteArray>("digits");
    QTest::newRow("D4E9") << "D4E9" << H("D4E9") << H("0D040E09");
    QTest::newRow("lower case") << "b7d2" << H("B7D2") << H("0B070D02");
    QTest::newRow("non-hex pair") << "G4E9" << H("00E9") << H("00040E09");
    QTest::newRow("empty") << "" << H("0000") << H("00000000");
}

void TestFraming::installerCodeBytes()
{
    QFETCH(QString, code);
    QFETCH(QByteArray, envelopeBytes);
    QFETCH(QByteArray, digits);
    QCOMPARE(InstallerCodeBytes(code), envelopeBytes);
    QCOMPARE(InstallerCodeDigits(code), digits);
}

// A three-digit option number becomes a two-byte big-endian address. Lower case is accepted, and a
// non-hex digit counts as 0, so 3X6 maps to 0306.
void TestFraming::optionAddress_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("00A") << "00A" << H("000A");
    QTest::newRow("326") << "326" << H("0326");
    QTest::newRow("3E7") << "3E7" << H("03E7");
    QTest::newRow("lower") << "01f" << H("001F");
    QTest::newRow("non-hex digit") << "3X6" << H("0306");
}

void TestFraming::optionAddress()
{
    QFETCH(QString, number);
    QFETCH(QByteArray, address);
    QCOMPARE(OptionAddress(number), address);
}

// The good frame has length 000A and sum 0A+09+03+26+07+0A+BC+02 = 010B. None of its bytes needs
// escaping, so the byte before the end mark is the checksum's low byte, and flipping it breaks the
// sum.
void TestFraming::verifyFrame_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("valid");
    const QByteArray good = StuffFrame(BuildPacket(H("0009"), H("0326070ABC02")));
    QTest::newRow("good") << good << true;
    QByteArray badSum = good;
    badSum[badSum.size() - 2] = char(badSum[badSum.size() - 2] ^ 1);
    QTest::newRow("bad sum") << badSum << false;
    // The checksum is compared after unstuffing, so an escaped 7E in the sum still verifies.
    QTest::newRow("sum byte 7E escaped") << H("7E000600087000007D017F") << true;
    QTest::newRow("no end mark") << good.left(good.size() - 1) << false;
    // The sum 00+40+00+09 = 0049 is correct, so this frame fails only because its declared length
    // of 64 exceeds the bytes present.
    QTest::newRow("length beyond frame") << H("7E00400009000000497F") << false;
    QTest::newRow("too short") << H("7E7F") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

// Only the valid flag is checked; other fields of the result are not examined here.
void TestFraming::verifyFrame()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, valid);
    QCOMPARE(VerifyFrame(frame).valid, valid);
}

// readBack is what decoding the device bytes yields, which can differ from the entered text. For
// example, code 6 parses decimal 12 into one byte, 0C, and reads it back as hex. Non-hex input
// under codes 3, 6 and 10 encodes as 00 rather than being refused.
void TestFraming::encodeDecode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("readBack");
    QTest::newRow("01 address") << 1 << "192.168.0.99" << H("C0A80063") << "192.168.0.99";
    QTest::newRow("02 port") << 2 << "3064" << H("0BF8") << "3064";
    QTest::newRow("02 max") << 2 << "65535" << H("FFFF") << "65535";
    QTest::newRow("03 input type") << 3 << "99" << H("99") << "99";
    QTest::newRow("03 not hex") << 3 << "ZZ" << H("00") << "00";
    QTest::newRow("04 byte") << 4 << "0F" << H("0F") << "0F";
    QTest::newRow("04 reset byte") << 4 << "55" << H("55") << "55";
    QTest::newRow("05 flag") << 5 << "1" << H("01") << "1";
    QTest::newRow("05 wide") << 5 << "A" << H("0A") << "A";
    QTest::newRow("06 decimal 12") << 6 << "12" << H("0C") << "0C";
    QTest::newRow("06 not a number") << 6 << "x" << H("00") << "00";
    QTest::newRow("07 installer") << 7 << "D4E9" << H("D4E9") << "D4E9";
    // Code 7 holds up to four hex digits in two bytes and pads on the left, so 140 becomes 0140.
    QTest::newRow("07 version") << 7 << "140" << H("0140") << "0140";
    QTest::newRow("08 short text padded")
        << 8 << "a@b.c" << (QByteArray("a@b.c") + QByteArray(59, '\0')) << "a@b.c";
    QTest::newRow("08 full 64") << 8 << QString(64, 'x') << QByteArray(64, 'x') << QString(64, 'x');
    QTest::newRow("08 empty") << 8 << "" << QByteArray(64, '\0') << "";
    QTest::newRow("09 text") << 9 << "abc" << (QByteArray("abc") + QByteArray(17, '\0')) << "abc";
    QTest::newRow("10 key half") << 10 << "0123456789ABCDEF" << H("0123456789ABCDEF") << "0123456789ABCDEF";
    QTest::newRow("10 lower case") << 10 << "0123456789abcdef" << H("0123456789ABCDEF") << "0123456789ABCDEF";
    QTest::newRow("10 bad pair") << 10 << "ZZ23456789ABCDEF" << H("0023456789ABCDEF") << "0023456789ABCDEF";
    QTest::newRow("11 ten digits") << 11 << "0000FFFFFF" << H("0000FFFFFF") << "0000FFFFFF";
    QTest::newRow("11 eight digits") << 11 << "12345678" << H("0012345678") << "0012345678";
    QTest::newRow("12 MAC") << 12 << "02C0DE000000" << H("02C0DE000000") << "02C0DE000000";
    QTest::newRow("13 password") << 13 << "secret" << (QByteArray("secret") + QByteArray(26, '\0')) << "secret";
    QTest::newRow("14 text") << 14 << "sixteen chars ok" << QByteArray("sixteen chars ok") << "sixteen chars ok";
    QTest::newRow("15 text") << 15 << "eight" << (QByteArray("eight") + QByteArray(3, '\0')) << "eight";
    // Code 15 stores Latin-1, so the é is the single byte E9. The eight-byte field is then filled
    // with zeros.
    QTest::newRow("15 Latin-1") << 15 << QString::fromUtf8("caf\xc3\xa9") << (QByteArray("caf\xe9") + QByteArray(4, '\0'))
                                << QString::fromUtf8("caf\xc3\xa9");
}

// Besides the bytes, each encoding must have exactly the size the codec reports for its code.
void TestFraming::encodeDecode()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, readBack);
    QByteArray out;
    QString reason;
    QVERIFY2(EncodeOptionBytes(text, code, &out, &reason), qPrintable(reason));
    QCOMPARE(out.toHex(' '), bytes.toHex(' '));
    QCOMPARE(out.size(), OptionSizeForCode(code));
    // Decoding starts from the expected bytes rather than from out, so the read-back path is
    // checked on its own.
    QCOMPARE(DecodeOptionBytes(bytes, code), readBack);
}

// Each text row is one character over its field's size. The numeric rows exceed their byte width
// or format: 1FF does not fit one byte, 256 does not fit one byte, and 1FFFF does not fit two
// bytes. Code 16 has no encoding.
void TestFraming::refusedValues_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("08 65 characters") << 8 << QString(65, 'x');
    QTest::newRow("09 21 characters") << 9 << QString(21, 'x');
    QTest::newRow("13 33 characters") << 13 << QString(33, 'x');
    QTest::newRow("14 17 characters") << 14 << QString(17, 'x');
    QTest::newRow("15 9 characters") << 15 << QString(9, 'x');
    QTest::newRow("15 not Latin-1") << 15 << QString::fromUtf8("\xe2\x82\xac");
    QTest::newRow("01 octet 256") << 1 << "192.168.0.256";
    QTest::newRow("01 three parts") << 1 << "192.168.0";
    QTest::newRow("02 not a number") << 2 << "port";
    QTest::newRow("02 too big") << 2 << "65536";
    QTest::newRow("04 two bytes") << 4 << "1FF";
    QTest::newRow("06 256") << 6 << "256";
    QTest::newRow("07 five digits") << 7 << "1FFFF";
    QTest::newRow("unknown code") << 16 << "x";
}

// A refusal must leave the output buffer untouched and give a non-empty reason.
void TestFraming::refusedValues()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QByteArray out("untouched");
    QString reason;
    QVERIFY(!EncodeOptionBytes(text, code, &out, &reason));
    QVERIFY(!reason.isEmpty());
    QCOMPARE(out, QByteArray("untouched"));
}

// An empty buffer and an unknown code both decode to an empty string, while four zero bytes still
// form an address.
void TestFraming::decodeEdges()
{
    QCOMPARE(DecodeOptionBytes(QByteArray(), 1), QString());
    QCOMPARE(DecodeOptionBytes(QByteArray(4, '\0'), 1), QStringLiteral("0.0.0.0"));
    QCOMPARE(DecodeOptionBytes(H("41"), 99), QString());
    // text stops at the first zero byte even with bytes after it
    QCOMPARE(DecodeOptionBytes(QByteArray("ab\0cd", 5) + QByteArray(59, 'z'), 8), QStringLiteral("ab"));
}

// Sizes come from the option number's catalogue entry and match the codec field sizes, such as 64
// for e-mail and 32 for password. A number with no entry gives -1, even 3E7, which OptionAddress
// does convert.
void TestFraming::optionSizes_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("size");
    QTest::newRow("001 address") << "001" << 4;
    QTest::newRow("003 account code") << "003" << 5;
    QTest::newRow("004 key half") << "004" << 8;
    QTest::newRow("01A e-mail") << "01A" << 64;
    QTest::newRow("020 password") << "020" << 32;
    QTest::newRow("325 MAC") << "325" << 6;
    QTest::newRow("lower case") << "01a" << 64;
    QTest::newRow("not in catalogue") << "049" << -1;
    QTest::newRow("reset pseudo-option") << "3E7" << -1;
}

void TestFraming::optionSizes()
{
    QFETCH(QString, number);
    QFETCH(int, size);
    QCOMPARE(OptionSize(number), size);
}

// Runs the tests under a QCoreApplication, with no GUI; the moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestFraming)
#include "tst_framing.moc"

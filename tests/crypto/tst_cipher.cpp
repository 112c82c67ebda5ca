/*
 * Tests the cipher and hex helpers. CipherMessage encrypts or decrypts a byte array in place,
 * using key text, and returns the length it leaves behind. CipherKeyBytes turns key text into 16
 * key bytes, and SessionEncrypted judges two key texts. HexDigitValue and HexDump convert between
 * characters and hex text. Each data-driven slot is paired with a _data table whose columns it
 * QFETCHes by name. Every test builds its own input, so the slots share no state and can run in
 * any order.
 */
#include "Cipher.h"
#include "Hex.h"

#include <QtTest>

using namespace kovra;

class TestCipher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fips197KnownAnswer();
    void lengths_data();
    void lengths();
    void decryptRejectsPartialBlock();
    void keyText_data();
    void keyText();
    void blocksAreIndependent();
    void zeroKeyRule_data();
    void zeroKeyRule();
    void hexDigitsAndDump();
};

void TestCipher::fips197KnownAnswer()
{
    // FIPS-197 Appendix C.1
    QByteArray msg = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QString key = "000102030405060708090A0B0C0D0E0F";
    // One 16-byte block stays 16 bytes. Decrypting with the lowercase key restores the plaintext,
    // so the key text is read regardless of case.
    QCOMPARE(CipherMessage(CipherMode::Encrypt, key, msg), 16);
    QCOMPARE(msg.toHex(), QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));
    QCOMPARE(CipherMessage(CipherMode::Decrypt, key.toLower(), msg), 16);
    QCOMPARE(msg.toHex(), QByteArray("00112233445566778899aabbccddeeff"));
}

void TestCipher::lengths_data()
{
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::newRow("empty") << 0 << 0;
    // The output length is the input rounded up to a multiple of 16. For example, 17 bytes become
    // two blocks, which is 32 bytes with 15 zero bytes appended. An empty input stays empty.
    QTest::newRow("one") << 1 << 16;
    QTest::newRow("block") << 16 << 16;
    QTest::newRow("block+1") << 17 << 32;
    QTest::newRow("max") << 1040 << 1040;
}

void TestCipher::lengths()
{
    QFETCH(int, in);
    QFETCH(int, out);
    QByteArray msg(in, 'x');
    const QString key = "00112233445566778899AABBCCDDEEFF";
    QCOMPARE(CipherMessage(CipherMode::Encrypt, key, msg), out);
    // Decryption keeps the padded length, so the expected text is the input followed by out - in
    // zero bytes.
    CipherMessage(CipherMode::Decrypt, key, msg);
    // zero padding stays after decryption; the caller cuts it
    QCOMPARE(msg, QByteArray(in, 'x') + QByteArray(out - in, '\0'));
}

void TestCipher::decryptRejectsPartialBlock()
{
    QByteArray msg(20, 'a');
    try {
        // A 20-byte buffer is not a whole number of 16-byte blocks, so decryption throws
        // CipherError. QFAIL catches a call that returns normally.
        CipherMessage(CipherMode::Decrypt, "00", msg);
        QFAIL("no error raised");
    } catch (const CipherError &e) {
        QCOMPARE(QString(e.what()), QString("Invalid buffer size for decryption"));
    }
}

void TestCipher::keyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // Hex digit pairs fill the 16 key bytes from the front, and the bytes not reached stay zero.
    // For example, "01ZZ03" gives 01, then 00 for the unreadable pair, then 03. In "123" the lone
    // trailing digit is dropped, and digits after the 32nd are ignored.
    QTest::newRow("16 digits fill 8 bytes")
        << "0123456789ABCDEF" << QByteArray::fromHex("0123456789abcdef0000000000000000");
    QTest::newRow("bad pair is zero")
        << "01ZZ03" << QByteArray::fromHex("01000300000000000000000000000000");
    QTest::newRow("odd digit ignored") << "123" << QByteArray::fromHex("12000000000000000000000000000000");
    QTest::newRow("longer than 32 cut")
        << "000102030405060708090A0B0C0D0E0FFF" << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
}

void TestCipher::keyText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(CipherKeyBytes(text), bytes);
}

void TestCipher::blocksAreIndependent()
{
    QByteArray msg = QByteArray(16, 'A') + QByteArray(16, 'A');
    // The short key text is zero-filled to 16 bytes, as in the keyText cases.
    CipherMessage(CipherMode::Encrypt, "0F0E0D0C", msg);
    // Two equal plaintext blocks give equal ciphertext blocks. Each block is therefore enciphered
    // on its own, with no chaining between blocks.
    QCOMPARE(msg.left(16), msg.mid(16));
}

void TestCipher::zeroKeyRule_data()
{
    QTest::addColumn<QString>("k1");
    QTest::addColumn<QString>("k2");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("both zero") << "0000000000000000" << "0000000000000000" << false;
    QTest::newRow("missing rows") << "" << "" << false;
    QTest::newRow("first set") << "0000000000000001" << "0000000000000000" << true;
    QTest::newRow("second set") << "0000000000000000" << "A000000000000000" << true;
}

void TestCipher::zeroKeyRule()
{
    QFETCH(QString, k1);
    QFETCH(QString, k2);
    // QTEST compares the result with the row's "encrypted" column by name.
    QTEST(SessionEncrypted(k1, k2), "encrypted");
}

void TestCipher::hexDigitsAndDump()
{
    QCOMPARE(HexDigitValue('0'), 0);
    QCOMPARE(HexDigitValue('f'), 15);
    QCOMPARE(HexDigitValue('F'), 15);
    // '/' sits just below '0' and 'G' just above 'F', so these cases probe both edges of the
    // accepted ranges.
    QCOMPARE(HexDigitValue('G'), -1);
    QCOMPARE(HexDigitValue('/'), -1);
    QCOMPARE(HexDigitValue(QChar(0xFF10)), -1);   // full-width digit zero is not one
    // HexDump prints each byte as two uppercase digits followed by a space, all inside brackets.
    // An empty array gives just "[]".
    QCOMPARE(HexDump(QByteArray::fromHex("7e0004")), QString("[7E 00 04 ]"));
    QCOMPARE(HexDump(QByteArray()), QString("[]"));
}

QTEST_GUILESS_MAIN(TestCipher)
#include "tst_cipher.moc"

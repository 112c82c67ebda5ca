/*
 * Keeps the service login's password as one line "scheme$iterations$salt$hash" in a file of an
 * installation folder. SetServicePassword checks the length, draws a random salt, derives a
 * PBKDF2-HMAC-SHA256 key and writes the line through QSaveFile, so the file is replaced whole.
 * CheckServicePassword parses that line, derives again with the stored count and salt, and
 * compares in constant time. IsServiceLogin joins the login name to that check in KovraHome().
 */
#include "ServicePassword.h"

#include "KovraHome.h"
#include "UserStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace kovra {
namespace {

// PBKDF2-HMAC-SHA256. The count is stored with each hash, so raising it later
// leaves existing folders working.
const char kScheme[] = "pbkdf2-sha256";
// Used only when writing. Checking reads the count from the file, so a file written with another
// count still verifies.
const int kIterations = 600000;
const int kSaltBytes = 16;
// Checking refuses a stored hash whose decoded length differs from this.
const int kHashBytes = 32;
// Both limits count QString code units, so a character outside the Basic Multilingual Plane counts
// as two.
const int kMinLength = 8;    // the login window's OK needs 8
const int kMaxLength = 30;   // and its password box takes 30

// The password is hashed as UTF-8 bytes. An empty result means OpenSSL reported failure, and both
// callers treat it as one.
QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray utf8 = password.toUtf8();
    QByteArray out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), utf8.size(), reinterpret_cast<const unsigned char *>(salt.constData()),
                          salt.size(), iterations, EVP_sha256(), out.size(),
                          reinterpret_cast<unsigned char *>(out.data())) != 1)
        return QByteArray();
    return out;
}

} // namespace

QString ServiceLoginName() { return QStringLiteral("kovraservice"); }

QString ServicePasswordFile(const QString &folder) { return QDir(folder).filePath(QStringLiteral("service.pwd")); }

bool HasServicePassword(const QString &folder) { return QFileInfo(ServicePasswordFile(folder)).isFile(); }

QString ServicePasswordProblem(const QString &password)
{
    if (password.size() < kMinLength)
        return QStringLiteral("The service password should be at least %1 characters long.").arg(kMinLength);
    if (password.size() > kMaxLength)
        return QStringLiteral("The service password should be at most %1 characters long.").arg(kMaxLength);
    return QString();
}

QString SetServicePassword(const QString &folder, const QString &password)
{
    const QString problem = ServicePasswordProblem(password);
    if (!problem.isEmpty())
        return problem;
    const QString path = ServicePasswordFile(folder);
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("Cannot write %1: the folder does not exist.").arg(QDir::toNativeSeparators(path));

    QByteArray salt(kSaltBytes, '\0');
    // RAND_bytes returns 1 only when it filled every byte.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), salt.size()) != 1)
        return QStringLiteral("Cannot write %1: no random numbers for the salt.").arg(QDir::toNativeSeparators(path));
    const QByteArray hash = derive(password, salt, kIterations);
    if (hash.isEmpty())
        return QStringLiteral("Cannot write %1: the hash failed.").arg(QDir::toNativeSeparators(path));

    // QSaveFile writes a temporary file and renames it at commit(), so a failure before then
    // leaves any earlier password file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    // Owner only, before a byte is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // 16 salt bytes give 24 base64 characters and 32 hash bytes give 44, so the line is
    // "pbkdf2-sha256$600000$", then 24 characters, "$", then 44 characters and a newline.
    const QByteArray line = QByteArray(kScheme) + '$' + QByteArray::number(kIterations) + '$' + salt.toBase64() + '$'
                            + hash.toBase64() + '\n';
    // A failed write makes commit() fail, so commit's result alone decides the outcome.
    file.write(line);
    if (!file.commit())
        return QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    return QString();
}

bool CheckServicePassword(const QString &folder, const QString &password)
{
    QFile file(ServicePasswordFile(folder));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reads at most 1024 bytes of the first line. trimmed() drops the newline, and the split must
    // give exactly four fields.
    const QList<QByteArray> parts = file.readLine(1024).trimmed().split('$');
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // A damaged count can ask for neither zero rounds nor more than 100 million.
    if (!ok || iterations < 1 || iterations > 100000000)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2]);
    const QByteArray expected = QByteArray::fromBase64(parts[3]);
    // An empty salt or a hash of the wrong length counts as a damaged file.
    if (salt.isEmpty() || expected.size() != kHashBytes)
        return false;
    const QByteArray hash = derive(password, salt, iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ. The size test also catches
    // derive's empty failure result.
    return hash.size() == expected.size() && CRYPTO_memcmp(hash.constData(), expected.constData(), hash.size()) == 0;
}

bool IsServiceLogin(const QString &loginName, const QString &password)
{
    // The name must match exactly, and the file is read only when it does.
    return loginName == ServiceLoginName() && CheckServicePassword(KovraHome(), password);
}

} // namespace kovra

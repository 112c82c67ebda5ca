/*
 * Stores and checks console users in tblUser. Passwords and user types are enciphered under a key
 * derived from the login name (MakePasswordKey) and kept as upper-case hex text, so a stored text
 * only checks out against the same name. The database matches names regardless of case, so lookups
 * fetch candidate rows and compare the name, and where needed the password, exactly in C++.
 * AddUser and UpdateUser derive both enciphered fields from the record, and LookupUser admits a
 * user only when the stored type deciphers to the row's UserType.
 */
#include "UserStore.h"

#include "Cipher.h"
#include "Schema.h"

#include <QSqlRecord>

namespace kovra {

QString HexConvert(int direction, const QString &text)
{
    // Example: text "AB" gives "4142"; any other direction reverses it through HexToBytes, so an
    // odd-length text gives an empty result.
    if (direction == 0)
        return QString::fromLatin1(text.toLatin1().toHex().toUpper());
    return QString::fromLatin1(HexToBytes(text));
}

QByteArray HexToBytes(const QString &hex)
{
    // An odd count is refused before fromHex: "ABC" gives empty bytes.
    if (hex.size() % 2 != 0)
        return QByteArray();
    return QByteArray::fromHex(hex.toLatin1());
}

QByteArray EncryptPassword(const QString &loginName, const QString &password)
{
    QByteArray bytes = password.toUtf8();
    // CipherMessage works on the bytes in place, so the UTF-8 text becomes the cipher that is
    // returned.
    CipherMessage(CipherMode::Encrypt, MakePasswordKey(loginName), bytes);
    return bytes;
}

QString DecryptPassword(const QString &loginName, const QByteArray &cipher)
{
    // Only whole 16-byte blocks are deciphered; any other length, including the empty result of
    // bad hex, gives an empty string.
    if (cipher.isEmpty() || cipher.size() % 16 != 0)
        return QString();
    QByteArray bytes = cipher;
    CipherMessage(CipherMode::Decrypt, MakePasswordKey(loginName), bytes);
    // The text ends at the first zero byte, so zero bytes after the password are dropped.
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

QString StoredPassword(const QString &loginName, const QString &password)
{
    return QString::fromLatin1(EncryptPassword(loginName, password).toHex().toUpper());
}

QString MakeTypeAuth(const QString &loginName, int userType)
{
    // The type is enciphered as its decimal text, e.g. type 3 as "3", under the same name key as
    // the password.
    return StoredPassword(loginName, QString::number(userType));
}

bool CheckTypeAuth(const QString &loginName, const QString &typeAuth, int userType)
{
    // A bad stored text fails quietly: odd hex gives empty bytes, DecryptPassword gives empty
    // text, toInt fails and the result is false.
    const QString text = DecryptPassword(loginName, HexToBytes(typeAuth));
    bool ok = false;
    const int decoded = text.toInt(&ok);
    return ok && decoded == userType;
}

bool VerifyPassword(QSqlDatabase users, const QString &loginName, const QString &storedPassword)
{
    // Only the password comparison is COLLATE BINARY; the name matches as the engine compares it,
    // so any row found counts.
    QSqlQuery q = RunSql(users,
                         QStringLiteral("SELECT User_ID, UserLoginName, UserPassword, UserType FROM tblUser "
                                        "WHERE UserLoginName = ? AND UserPassword = ? COLLATE BINARY"),
                         {Text(loginName), Text(storedPassword)});
    return q.next();
}

int LookupUser(QSqlDatabase users, const QString &loginName, const QString &storedPassword)
{
    // The engine matches regardless of case; the login demands exact texts.
    QSqlQuery q = RunSql(users,
                         QStringLiteral("SELECT UserLoginName, UserPassword, UserType, UserTypeAuth FROM tblUser "
                                        "WHERE UserLoginName = ? AND UserPassword = ? ORDER BY User_ID"),
                         {Text(loginName), Text(storedPassword)});
    while (q.next()) {
        // Rows that match only regardless of case are skipped. The first exact row in User_ID
        // order decides, and a failed type check there gives 0 without trying later rows.
        if (q.value(0).toString() != loginName || q.value(1).toString() != storedPassword)
            continue;
        const int type = q.value(2).toInt();
        return CheckTypeAuth(loginName, q.value(3).toString(), type) ? type : 0;
    }
    return 0;
}

bool UserLoginExists(QSqlDatabase users, const QString &loginName)
{
    QSqlQuery q = RunSql(users, QStringLiteral("SELECT UserLoginName FROM tblUser WHERE UserLoginName = ?"),
                         {Text(loginName)});
    // Exact comparison in C++, since the query also returns names that differ only in case.
    while (q.next())
        if (q.value(0).toString() == loginName)
            return true;
    return false;
}

int AddUser(QSqlDatabase users, const UserRecord &u)
{
    // UserNew is written as 1 in the SQL itself. Both enciphered fields are keyed by the record's
    // login name, so they only check out for that name.
    return InsertRow(users,
                     QStringLiteral("INSERT INTO tblUser (UserLoginName, UserFirstName, UserLastName, UserPassword, "
                                    "UserExpireDate, UserNew, UserType, UserTypeAuth) VALUES (?,?,?,?,?,1,?,?)"),
                     {Text(u.UserLoginName), Text(u.UserFirstName), Text(u.UserLastName),
                      StoredPassword(u.UserLoginName, u.password), u.UserExpireDate.toString(Qt::ISODate), u.UserType,
                      MakeTypeAuth(u.UserLoginName, u.UserType)},
                     QStringLiteral("User_ID"));
}

void UpdateUser(QSqlDatabase users, int userId, const UserRecord &u)
{
    // The login name is not changed here, but it keys the new password and type check, so the
    // record must carry the row's name and the clear password.
    RunSql(users,
           QStringLiteral("UPDATE tblUser SET UserFirstName = ?, UserLastName = ?, UserType = ?, UserExpireDate = ?, "
                          "UserPassword = ?, UserTypeAuth = ? WHERE User_ID = ?"),
           {Text(u.UserFirstName), Text(u.UserLastName), u.UserType, u.UserExpireDate.toString(Qt::ISODate),
            StoredPassword(u.UserLoginName, u.password), MakeTypeAuth(u.UserLoginName, u.UserType), userId});
}

int SetNewPassword(QSqlDatabase users, const QString &loginName, const QString &storedPassword, int validityDays,
                   const QDate &today)
{
    // Exact name: login names differing only in case are different users, and a
    // password change must touch only the logged-in user's row.
    QSqlQuery q = RunSql(users,
                         QStringLiteral("UPDATE tblUser SET UserPassword = ?, UserExpireDate = ? "
                                        "WHERE UserLoginName = ? COLLATE BINARY"),
                         {Text(storedPassword), today.addDays(validityDays).toString(Qt::ISODate), Text(loginName)});
    // The number of rows changed, 0 when no row has exactly this name.
    return q.numRowsAffected();
}

QDate ReadStoredDate(const QVariant &value)
{
    const QString s = value.toString();
    // Only the first ten characters are parsed, so a stored text with a time after the date still
    // yields the date; anything else gives an invalid date.
    QDate d = QDate::fromString(s.left(10), Qt::ISODate);
    return d;
}

PasswordExpiry CheckPasswordExpiry(QSqlDatabase users, const QString &loginName, bool serviceLogin,
                                   bool noPasswordExpire, const QDate &today)
{
    if (serviceLogin || noPasswordExpire)
        return PasswordExpiry::Valid;
    QSqlQuery q = RunSql(users,
                         QStringLiteral("SELECT User_ID, UserLoginName, UserExpireDate FROM tblUser "
                                        "WHERE UserLoginName = ? ORDER BY User_ID"),
                         {Text(loginName)});
    while (q.next()) {
        if (q.value(1).toString() != loginName)
            continue;
        const QDate expires = ReadStoredDate(q.value(2));
        // Expiry must be strictly after today: a password that expires today, or one with an
        // unreadable date, is Expired.
        return expires.isValid() && expires > today ? PasswordExpiry::Valid : PasswordExpiry::Expired;
    }
    // Rows that match only regardless of case are someone else's.
    return PasswordExpiry::UserNotFound;
}

QString UserNotFoundText(const QString &loginName)
{
    return QStringLiteral("Cannot locate User Name ") + loginName + QStringLiteral(".") +
           QStringLiteral(" Please try to Compact and Repair or Restore the Database.");
}

} // namespace kovra

/*
 * Reads one account's link settings and option rows from the account database, and writes a new
 * session key back. LoadLinkSettings takes the host and account number from tblKovra and options
 * 013, 006, 326, 004 and 005 through ReadOptionValue. BuildSessionKey turns the two key halves
 * into an encrypt flag and a key. ApplyLinkSettings copies the result into the device link, and
 * StoreEncryptionKey updates KovraKey and options 004/005 in one transaction.
 */
#include "LinkSettings.h"
#include "Cipher.h"
#include "OptionCatalogue.h"
#include "Schema.h"
#include "TdmdCommunication.h"

#include <QSqlQuery>
#include <QVariant>
#include <optional>

namespace kovra {
bool ReadOptionValue(const QSqlDatabase &db, int kovraId, const QString &number, QString *value)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "SELECT KovraOptionValue FROM tblKovraOptions WHERE Kovra_ID = ? AND OptionNumber = ?"));
    q.addBindValue(kovraId);
    q.addBindValue(number);
    // On a failed query or a missing row, *value is left as the caller had it.
    if (!q.exec() || !q.next())
        return false;
    *value = q.value(0).toString();
    return true;
}

void BuildSessionKey(const QString &key004, const QString &key005, bool *encrypt, QString *key)
{
    const QString zero(16, QLatin1Char('0'));
    // A half counts only when it is not empty and IsZeroKeyHalf rejects it.
    const bool has1 = !key004.isEmpty() && !IsZeroKeyHalf(key004);
    const bool has2 = !key005.isEmpty() && !IsZeroKeyHalf(key005);
    *encrypt = has1 || has2;
    *key = *encrypt ? (has1 ? key004 : zero) + (has2 ? key005 : zero) : QString();
}

LinkSettings LoadLinkSettings(const QSqlDatabase &db, int kovraId)
{
    LinkSettings s;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT KovraAccount, KovraIP FROM tblKovra WHERE Kovra_ID = ?"));
    q.addBindValue(kovraId);
    if (q.exec() && q.next()) {
        s.found = true;
        s.AccountNumber = q.value(0).toString();
        s.ModuleHost = q.value(1).toString().trimmed();
    }
    QString v;
    if (ReadOptionValue(db, kovraId, QStringLiteral("013"), &v)) {
        bool ok = false;
        const uint port = v.trimmed().toUInt(&ok);
        // Without the row the struct's default port stays; text that does not parse, or a value
        // over 65535, gives 0.
        s.ModulePort = ok && port <= 0xFFFF ? quint16(port) : 0;
    }
    // ExpectedVersion is left empty when option 326 is missing, since its read result is ignored.
    s.hasInstallerCode = ReadOptionValue(db, kovraId, QStringLiteral("006"), &s.InstallerCode);
    ReadOptionValue(db, kovraId, QStringLiteral("326"), &s.ExpectedVersion);
    QString k1, k2;
    ReadOptionValue(db, kovraId, QStringLiteral("004"), &k1);
    ReadOptionValue(db, kovraId, QStringLiteral("005"), &k2);
    // The halves are trimmed first, so surrounding spaces neither make a half count nor end up in
    // the key.
    BuildSessionKey(k1.trimmed(), k2.trimmed(), &s.Encrypt, &s.Key);
    return s;
}

void ApplyLinkSettings(TdmdCommunication &link, const LinkSettings &s, int kovraId)
{
    link.setModuleHost(s.ModuleHost, s.ModulePort);
    if (s.hasInstallerCode)
        link.InstallerCode = s.InstallerCode;
    link.ExpectedVersion = s.ExpectedVersion;
    // The number was read with the settings: no second query.
    link.setCurrentAccount(kovraId, s.found ? s.AccountNumber : QString());
}

KovraOptionList LoadOptionList(const QSqlDatabase &db, int kovraId)
{
    KovraOptionList list;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT KovraOption_ID, OptionNumber, KovraOptionValue, KovraOptionTempValue "
                             "FROM tblKovraOptions WHERE Kovra_ID = ? ORDER BY OptionNumber"));
    q.addBindValue(kovraId);
    // A failed query yields an empty list, the same as an account with no options.
    if (!q.exec())
        return list;
    while (q.next()) {
        KovraOptionRow r;
        r.Kovra_ID = kovraId;
        r.KovraOption_ID = q.value(0).toInt();
        r.OptionNumber = q.value(1).toString();
        r.KovraOptionValue = q.value(2).toString();
        r.KovraOptionTempValue = q.value(3).toString();
        // Rows whose number the catalogue lacks keep an empty validation code.
        if (const CatalogueEntry *e = FindCatalogueEntry(r.OptionNumber))
            r.KovraOptionTypeValidation = e->OptionTypeValidation;
        list << r;
    }
    return list;
}

bool StoreEncryptionKey(const QSqlDatabase &db, int kovraId, const QString &newKey)
{
    // A non-const copy of the handle is needed to open the transaction on it.
    QSqlDatabase d = db;
    const QString key = newKey.toUpper();
    std::optional<Transaction> tx;
    try {
        // Failing to begin the transaction returns false before anything is updated.
        tx.emplace(d);
    } catch (const DatabaseError &) {
        return false;
    }
    QSqlQuery k(d);
    k.prepare(QStringLiteral("UPDATE tblKovra SET KovraKey = ? WHERE Kovra_ID = ?"));
    k.addBindValue(key);
    k.addBindValue(kovraId);
    bool ok = k.exec();
    QSqlQuery queSetKovraOption(d);
    queSetKovraOption.prepare(QStringLiteral(
        "UPDATE tblKovraOptions SET KovraOptionValue = ? WHERE Kovra_ID = ? AND OptionNumber = ?"));
    // The upper-cased key is split into characters 0–15 for option 004 and 16–31 for option 005.
    const QString halves[2][2] = {{key.left(16), QStringLiteral("004")}, {key.mid(16, 16), QStringLiteral("005")}};
    for (const auto &h : halves) {
        // The first failed statement stops the remaining updates.
        if (!ok)
            break;
        queSetKovraOption.addBindValue(h[0]);
        queSetKovraOption.addBindValue(kovraId);
        queSetKovraOption.addBindValue(h[1]);
        ok = queSetKovraOption.exec();
    }
    if (!ok)
        return false;   // the transaction rolls back
    try {
        tx->commit();
    } catch (const DatabaseError &) {
        return false;
    }
    return true;
}

} // namespace kovra

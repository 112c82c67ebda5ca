/*
 * Creates, rebuilds and deletes accounts in the account database and refills the two catalogue
 * tables that the editors read. A new account is always made in two steps: insertAccountRow writes
 * the tblKovra row and returns its Kovra_ID, then insertOptionRows writes every option row for
 * that id in one statement. The option set comes from the generation's catalogue, with some values
 * overridden by AccountValues or by the tblTemplate rows. Each multi-row change runs inside one
 * Transaction, and accountsChanged is emitted only after the commit. tblTemplate holds
 * display-form option numbers, so template lookups pass numbers through DisplayNumber.
 */
#include "TdmdMain.h"

#include "MessageDialogs.h"
#include "OptionCatalogue.h"

#include <QHash>
#include <QSqlError>
#include <QSqlRecord>

namespace kovra {

namespace {

// Every account row made through insertAccountRow gets this KovraMAC. RebuildAccount copies the
// old row's value instead.
const QString kNewMac = QStringLiteral("02C0DE000000");

// Linear scan with a case-insensitive number match, so "00b" finds the entry "00B". The first
// match wins, and a number missing from the catalogue gives an empty string.
QString catalogueDefault(const QList<CatalogueEntry> &entries, const char *number)
{
    for (const CatalogueEntry &e : entries)
        if (e.OptionNumber.compare(QLatin1String(number), Qt::CaseInsensitive) == 0)
            return e.OptionDefault;
    return QString();
}

// The account-value override of one option of a new account, if any.
bool accountValueFor(const AccountValues &v, const QString &number, QString *value)
{
    // Maps an upper-case option number to a slot that the switch below reads. Numbers not listed
    // keep the catalogue default. "326" is absent on purpose, because AddDefaultOptions sets it
    // separately.
    static const QHash<QString, int> overrides = {
        {"001", 0}, {"003", 1}, {"004", 2}, {"005", 3}, {"006", 4}, {"007", 5}, {"00B", 6}, {"00F", 7},
        {"008", 8}, {"00C", 9}, {"010", 10}, {"00A", 11}, {"013", 12},
    };
    // Upper-casing lets "00c" match "00C". On false, *value is left untouched, so the caller keeps
    // the default it put there.
    const auto it = overrides.constFind(number.toUpper());
    if (it == overrides.constEnd())
        return false;
    switch (*it) {
    case 0: *value = v.moduleAddress; break;
    case 1: *value = v.accountNumber; break;
    // Options 004 and 005 split the key into characters 0..15 and 16..31. For example, a
    // 20-character key gives 16 characters and 4 characters. A key of 16 characters or fewer
    // leaves 005 empty.
    case 2: *value = v.key.mid(0, 16); break;
    case 3: *value = v.key.mid(16, 16); break;
    case 4: *value = v.installerCode; break;
    // Slots 5..7 index receiver[0..2]. For example, "00B" maps to slot 6, which reads receiver[1].
    case 5: case 6: case 7: *value = v.receiver[*it - 5]; break;
    case 8: case 9: case 10: *value = v.gateway[*it - 8]; break;
    case 11: *value = v.remotePort; break;
    case 12: *value = v.consolePort; break;
    }
    return true;
}

// Option rows of one account in a single statement: one engine round trip
// instead of one per option.
void insertOptionRows(QSqlDatabase db, int accountId, const QList<QPair<QString, QString>> &rows)
{
    // Returning early also avoids sending "VALUES " with no tuple after it.
    if (rows.isEmpty())
        return;
    QString sql = QStringLiteral("INSERT INTO tblKovraOptions (Kovra_ID, OptionNumber, KovraOptionOldValue, "
                                 "KovraOptionValue, KovraOptionTempValue) VALUES ");
    // The old and temporary values are literal empty strings, so each tuple binds three values.
    // Two rows give "(?,?,'',?,''),(?,?,'',?,'')" with six values.
    for (int i = 0; i < rows.size(); ++i)
        sql += i ? QStringLiteral(",(?,?,'',?,'')") : QStringLiteral("(?,?,'',?,'')");
    QVariantList values;
    values.reserve(rows.size() * 3);
    for (const auto &r : rows)
        values << accountId << r.first << Text(r.second);
    RunSql(db, sql, values);
}

// Prepared once so a loop can rebind and execute it many times. A prepare failure throws
// DatabaseError.
QSqlQuery prepared(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw DatabaseError(q.lastError().text());
    return q;
}

// Binds positionally in list order. An exec failure throws DatabaseError, leaving the enclosing
// Transaction uncommitted.
void run(QSqlQuery &q, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec())
        throw DatabaseError(q.lastError().text());
}

} // namespace

AccountValues DefaultAccountValues(const QString &accountNumber, const QString &generationCode)
{
    // Starts from Generation::V14 before the code is applied.
    Generation g = Generation::V14;
    GenerationFromCode(generationCode, &g);
    const QList<CatalogueEntry> &c = CatalogueEntries(g);
    AccountValues v;
    v.accountNumber = accountNumber;
    // Concatenates the 004 and 005 defaults, the inverse of the split in accountValueFor.
    v.key = catalogueDefault(c, "004") + catalogueDefault(c, "005");
    v.moduleAddress = catalogueDefault(c, "001");
    const char *receivers[] = {"007", "00B", "00F"};
    const char *gateways[] = {"008", "00C", "010"};
    for (int i = 0; i < 3; ++i) {
        v.receiver[i] = catalogueDefault(c, receivers[i]);
        v.gateway[i] = catalogueDefault(c, gateways[i]);
        // The ports are fixed rather than read from the catalogue. They only reach tblKovra's port
        // columns, because no option slot takes them.
        v.receiverPort[i] = QStringLiteral("3064");
    }
    v.installerCode = catalogueDefault(c, "006");
    v.remotePort = catalogueDefault(c, "00A");
    v.consolePort = catalogueDefault(c, "013");
    v.generationCode = generationCode;
    return v;
}

bool IsAccountCodeValid(const QString &accountNumber, const QString &versionText)
{
    // Only the first three characters of versionText are compared, so both a bare code such as
    // "013" and a longer option 326 text starting with it pass.
    static const QStringList codes = {"010", "011", "012", "013", "014"};
    if (!codes.contains(versionText.left(3)))
        return false;
    // Also refuses any number whose characters from index 4 on equal FFFFFF in any case, for
    // example "0042ffffff".
    if (accountNumber == QLatin1String("0000000000"))
        return false;
    // Account numbers are upper-case hex; the lower-case form is the same account.
    if (accountNumber.mid(4).compare(QLatin1String("FFFFFF"), Qt::CaseInsensitive) == 0)
        return false;
    return true;
}

// For example, PadNumber(42, 10) gives "0000000042". rightJustified never truncates, so a number
// wider than width comes back unpadded.
QString PadNumber(int number, int width) { return QString::number(number).rightJustified(width, QLatin1Char('0')); }

bool TdmdMain::AccountExists(const QString &accountNumber)
{
    return RunSql(m_account, QStringLiteral("SELECT * FROM tblKovra WHERE KovraAccount = ?"), {Text(accountNumber)})
        .next();
}

QString TdmdMain::FindAccountId(const QString &accountNumber)
{
    // ORDER BY makes the lowest Kovra_ID win when the number appears more than once. No row gives
    // an empty string.
    QSqlQuery q = RunSql(m_account, QStringLiteral("SELECT Kovra_ID FROM tblKovra WHERE KovraAccount = ? ORDER BY Kovra_ID"),
                         {Text(accountNumber)});
    return q.next() ? QString::number(q.value(0).toInt()) : QString();
}

bool TdmdMain::ReceiverExists(const QString &receiverAddress)
{
    return RunSql(m_account, QStringLiteral("SELECT * FROM tblReceiver WHERE ReceiverIP = ?"), {Text(receiverAddress)})
        .next();
}

QString TdmdMain::GetReceiverPassword(const QString &receiverAddress)
{
    // COLLATE BINARY makes the address match case-sensitively. The lowest Receiver_ID wins, and
    // with no matching row the fixed fallback is returned.
    QSqlQuery q = RunSql(m_account,
                         QStringLiteral("SELECT ReceiverPassword FROM tblReceiver WHERE ReceiverIP = ? COLLATE BINARY "
                                        "ORDER BY Receiver_ID"),
                         {Text(receiverAddress)});
    return q.next() ? q.value(0).toString() : QStringLiteral("B7D2");
}

QString TdmdMain::GetOptionValue(int accountId, const QString &optionNumber)
{
    // The lowest KovraOption_ID wins if the account holds the number twice. A missing option and
    // an empty value both give an empty string.
    QSqlQuery q = RunSql(m_account,
                         QStringLiteral("SELECT KovraOptionValue FROM tblKovraOptions WHERE Kovra_ID = ? AND "
                                        "OptionNumber = ? ORDER BY KovraOption_ID"),
                         {accountId, Text(optionNumber)});
    return q.next() ? q.value(0).toString() : QString();
}

QString TdmdMain::GetAccountVersion(int accountId) { return GetOptionValue(accountId, QStringLiteral("326")); }

void TdmdMain::SetOptionValue(int accountId, const QString &optionNumber, const QString &value)
{
    // Changes every row of that number for the account. When no row matches, nothing changes but
    // the signal is still emitted.
    RunSql(m_account,
           QStringLiteral("UPDATE tblKovraOptions SET KovraOptionValue = ? WHERE Kovra_ID = ? AND OptionNumber = ?"),
           {Text(value), accountId, Text(optionNumber)});
    emit accountsChanged();
}

void TdmdMain::SetOptionValueById(int optionRowId, const QString &value)
{
    RunSql(m_account, QStringLiteral("UPDATE tblKovraOptions SET KovraOptionValue = ? WHERE KovraOption_ID = ?"),
           {Text(value), optionRowId});
    emit accountsChanged();
}

int TdmdMain::insertAccountRow(const AccountValues &v, const QString receivers[3], const QString gateways[3])
{
    // The receivers and gateways are passed separately because template creation takes them from
    // tblTemplate rather than from v. The new Kovra_ID comes from InsertRow.
    return InsertRow(
        m_account,
        QStringLiteral("INSERT INTO tblKovra (KovraAccount, KovraKey, KovraIP, KovraMAC, Receiver1, Receiver2, "
                       "Receiver3, Receiver1Gateway, Receiver2Gateway, Receiver3Gateway, Receiver1Port, Receiver2Port, "
                       "Receiver3Port) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"),
        {Text(v.accountNumber), Text(v.key), Text(v.moduleAddress), kNewMac, Text(receivers[0]), Text(receivers[1]),
         Text(receivers[2]), Text(gateways[0]), Text(gateways[1]), Text(gateways[2]), Text(v.receiverPort[0]),
         Text(v.receiverPort[1]), Text(v.receiverPort[2])},
        QStringLiteral("Kovra_ID"));
}

int TdmdMain::AddDefaultOptions(const AccountValues &v)
{
    Generation g;
    // Checked before the Transaction opens, so an unknown code writes nothing.
    if (!GenerationFromCode(v.generationCode, &g))
        throw DatabaseError(QStringLiteral("Unknown firmware generation \"%1\".").arg(v.generationCode));
    Transaction t(m_account);
    const int id = insertAccountRow(v, v.receiver, v.gateway);
    QList<QPair<QString, QString>> rows;
    for (const CatalogueEntry &e : CatalogueEntries(g)) {
        QString value = e.OptionDefault;
        // Option 326 always gets the generation's version text and never a value from v.
        if (e.OptionNumber.compare(QLatin1String("326"), Qt::CaseInsensitive) == 0)
            value = GenerationVersion(g);
        else
            accountValueFor(v, e.OptionNumber, &value);
        rows.append({e.OptionNumber, value});
    }
    // The account row and all its option rows are committed together.
    insertOptionRows(m_account, id, rows);
    t.commit();
    emit accountsChanged();
    return id;
}

int TdmdMain::AddTemplateOptions(const AccountValues &v, const QString &templateGeneration)
{
    const Generation g = TemplateGeneration(templateGeneration);
    Transaction t(m_account);

    // Template rows are matched by option number rather than by position, so a
    // template filled for another generation cannot shift values onto wrong options.
    QHash<QString, QString> byDisplay;
    {
        // Reading in rowid order with the contains check makes the first template row of each
        // number win over later duplicates.
        QSqlQuery q = RunSql(m_account, QStringLiteral("SELECT OptionNumber, OptionDefault FROM tblTemplate ORDER BY rowid"));
        while (q.next())
            if (!byDisplay.contains(q.value(0).toString()))
                byDisplay.insert(q.value(0).toString(), q.value(1).toString());
    }
    // The receiver and gateway columns come from the template, and v's receiver and gateway fields
    // are ignored. The receiver ports still come from v.
    QString receivers[3], gateways[3];
    const char *receiverNumbers[] = {"007", "00B", "00F"};
    const char *gatewayNumbers[] = {"008", "00C", "010"};
    for (int i = 0; i < 3; ++i) {
        receivers[i] = byDisplay.value(DisplayNumber(QLatin1String(receiverNumbers[i])));
        gateways[i] = byDisplay.value(DisplayNumber(QLatin1String(gatewayNumbers[i])));
    }
    const int id = insertAccountRow(v, receivers, gateways);

    QList<QPair<QString, QString>> rows;
    for (const CatalogueEntry &e : CatalogueEntries(g)) {
        const auto found = byDisplay.constFind(DisplayNumber(e.OptionNumber));
        QString value = found != byDisplay.constEnd() ? *found : e.OptionDefault;
        // Only 001, 003, 004 and 005 are overridden from v. Every other option keeps the template
        // value, or the catalogue default when the template lacks that number.
        const QString n = e.OptionNumber.toUpper();
        if (n == QLatin1String("001"))
            value = v.moduleAddress;
        else if (n == QLatin1String("003"))
            value = v.accountNumber;
        else if (n == QLatin1String("004"))
            value = v.key.mid(0, 16);
        else if (n == QLatin1String("005"))
            value = v.key.mid(16, 16);
        rows.append({e.OptionNumber, value});
    }
    insertOptionRows(m_account, id, rows);
    t.commit();
    emit accountsChanged();
    return id;
}

bool TdmdMain::UpgradeAccount(int accountId, const QString &oldGeneration, int *newAccountId,
                              const QString &newGeneration)
{
    Q_UNUSED(oldGeneration);
    ProgressScope progress(QStringLiteral("Upgrading Database. Please wait..."), false);
    // The account number is read from option 003, not from the tblKovra column. An empty value
    // makes RebuildAccount refuse with its notice.
    const QString number = GetOptionValue(accountId, QStringLiteral("003"));
    // "XXXXXXXXXX" is the temporary number the copy carries. oldGeneration is not used.
    return RebuildAccount(number, QStringLiteral("XXXXXXXXXX"), newAccountId, newGeneration);
}

bool TdmdMain::RebuildAccount(const QString &accountNumber, const QString &temporaryNumber, int *newAccountId,
                              const QString &generationCode)
{
    Generation g;
    // "010" is refused here even if GenerationFromCode knows it.
    static const QStringList upgradeCodes = {"011", "012", "013", "014"};
    if (!upgradeCodes.contains(generationCode) || !GenerationFromCode(generationCode, &g)) {
        ShowTimedError(QStringLiteral("Could not copy Kovra."), 10000);
        return false;
    }
    Transaction t(m_account);
    QSqlQuery old = RunSql(m_account, QStringLiteral("SELECT * FROM tblKovra WHERE KovraAccount = ? ORDER BY Kovra_ID"),
                           {Text(accountNumber)});
    // Both an empty number and an unknown number show the same notice and return without
    // committing.
    if (accountNumber.isEmpty() || !old.next()) {
        ShowTimedError(QStringLiteral("Could not copy Kovra."), 10000);
        return false;
    }
    // The first, lowest-id row matching the number is the one copied.
    const QSqlRecord row = old.record();
    const int oldId = row.value(QStringLiteral("Kovra_ID")).toInt();
    // Releases the SELECT's result set before the same table is inserted into and deleted from.
    old.finish();

    // The copy under construction carries the temporary number until the old row is gone.
    // The schema's columns, not the row's: an engine may keep more of its own.
    QStringList columns;
    QVariantList values;
    // Copies every schema column except the key. For a row with columns Kovra_ID, KovraAccount and
    // KovraKey, the lists become (KovraAccount, KovraKey) with values (temporary number, old key).
    for (const QString &name : SchemaColumns(DatabaseKind::Account, QStringLiteral("tblKovra"))) {
        if (name == QLatin1String("Kovra_ID"))
            continue;
        columns << name;
        values << (name == QLatin1String("KovraAccount") ? QVariant(temporaryNumber) : row.value(name));
    }
    // One placeholder per copied column.
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    const int newId = InsertRow(m_account,
                                         QStringLiteral("INSERT INTO tblKovra (%1) VALUES (%2)")
                                             .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                                         values, QStringLiteral("Kovra_ID"));

    QHash<QString, QString> oldValues;
    {
        // Keys are upper-cased so the lookups below match regardless of the stored case.
        QSqlQuery q = RunSql(m_account,
                             QStringLiteral("SELECT OptionNumber, KovraOptionValue FROM tblKovraOptions WHERE Kovra_ID = ? "
                                            "ORDER BY KovraOption_ID DESC"),
                             {oldId});
        // Descending, so the first row of a number wins as a lookup would find it.
        while (q.next())
            oldValues.insert(q.value(0).toString().toUpper(), q.value(1).toString());
    }
    QList<QPair<QString, QString>> rows;
    // The new generation's catalogue decides the option set. Old numbers it lacks are dropped, and
    // new numbers get defaults. An old empty value also reverts to the default. Option 326 always
    // takes the new catalogue's default.
    for (const CatalogueEntry &e : CatalogueEntries(g)) {
        const QString n = e.OptionNumber.toUpper();
        QString value = oldValues.value(n);
        if (value.isEmpty() || n == QLatin1String("326"))
            value = e.OptionDefault;
        rows.append({e.OptionNumber, value});
    }
    insertOptionRows(m_account, newId, rows);
    // The old account's option rows go with it: nothing else would ever remove them.
    RunSql(m_account, QStringLiteral("DELETE FROM tblKovraOptions WHERE Kovra_ID = ?"), {oldId});
    RunSql(m_account, QStringLiteral("DELETE FROM tblKovra WHERE Kovra_ID = ?"), {oldId});
    RunSql(m_account, QStringLiteral("UPDATE tblKovra SET KovraAccount = ? WHERE Kovra_ID = ?"),
           {Text(accountNumber), newId});
    t.commit();
    // newAccountId may be null, in which case the new id is not reported.
    if (newAccountId)
        *newAccountId = newId;
    emit accountsChanged();
    return true;
}

void TdmdMain::DeleteAccount(int accountId)
{
    QString number;
    {
        // The lookup runs before the Transaction and supplies the number the log entry records.
        QSqlQuery q = RunSql(m_account, QStringLiteral("SELECT KovraAccount FROM tblKovra WHERE Kovra_ID = ?"), {accountId});
        if (!q.next())
            return;   // already gone: no deletion to log
        number = q.value(0).toString();
    }
    Transaction t(m_account);
    RunSql(m_account, QStringLiteral("DELETE FROM tblKovraOptions WHERE Kovra_ID = ?"), {accountId});
    RunSql(m_account, QStringLiteral("DELETE FROM tblKovra WHERE Kovra_ID = ?"), {accountId});
    t.commit();
    emit accountsChanged();
    // Logged only after the commit. If a delete throws, no event 111 is written.
    WriteLogEvent(111, number);
}

int TdmdMain::AccountCount()
{
    QSqlQuery q = RunSql(m_account, QStringLiteral("SELECT count(*) FROM tblKovra"));
    // An empty result counts as zero accounts.
    return q.next() ? q.value(0).toInt() : 0;
}

void TdmdMain::LoadTemplateCatalogue(const QString &generationCode)
{
    // The table is emptied and refilled in one Transaction.
    const Generation g = TemplateGeneration(generationCode);
    Transaction t(m_account);
    RunSql(m_account, QStringLiteral("DELETE FROM tblTemplate"));
    QSqlQuery ins = prepared(m_account,
                             QStringLiteral("INSERT INTO tblTemplate (OptionNumber, OptionName, OptionPanelType, "
                                            "OptionTypeValidation, OptionDefault, OptionEffect, OptionDescription) "
                                            "VALUES (?,?,?,?,?,?,?)"));
    // Numbers are stored in display form and defaults trimmed, which AddTemplateOptions relies on
    // when it looks numbers up through DisplayNumber.
    for (const CatalogueEntry &e : CatalogueEntries(g))
        run(ins, {DisplayNumber(e.OptionNumber), Text(e.OptionName), Text(e.OptionPanelType),
                  Text(e.OptionTypeValidation), Text(e.OptionDefault.trimmed()), Text(e.OptionEffect),
                  Text(e.OptionDescription)});
    t.commit();
    // Set only after the commit, so a throw leaves the previous template generation recorded.
    m_templateGeneration = generationCode;
}

void TdmdMain::RefillOptionCatalogue()
{
    Transaction t(m_account);
    RunSql(m_account, QStringLiteral("DELETE FROM tblOptions"));
    QSqlQuery ins = prepared(m_account,
                             QStringLiteral("INSERT INTO tblOptions (OptionNumber, OptionName, OptionPanelType, "
                                            "OptionTypeValidation, OptionDefault, OptionEffect, OptionDescription) "
                                            "VALUES (?,?,?,?,?,?,?)"));
    // Always the V14 catalogue, whatever the template generation. Numbers are stored as the
    // catalogue has them and defaults are not trimmed.
    for (const CatalogueEntry &e : CatalogueEntries(Generation::V14))
        run(ins, {Text(e.OptionNumber), Text(e.OptionName), Text(e.OptionPanelType), Text(e.OptionTypeValidation),
                  Text(e.OptionDefault), Text(e.OptionEffect), Text(e.OptionDescription)});
    t.commit();
}

} // namespace kovra

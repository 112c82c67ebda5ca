/*
 * Holds the account editor's rules apart from any window: field padding and clamping, generation
 * codes, and loading an account into AccountInput and saving it back. load() reads tblKovra and a
 * few options into plain values and remembers them together with a row stamp. save() clamps the
 * input, compares it with what load() read to set the changed mark and checks the account number,
 * then hands over to saveNew() or saveEdit(). saveNew() creates the account from a template file
 * or from the catalogue defaults. saveEdit() refuses downgrades, checks ports and the stamp, may
 * upgrade, and then writes the row and its mirrored options.
 */
#include "AccountEditor.h"

#include "MessageDialogs.h"
#include "OptionCatalogue.h"
#include "Schema.h"
#include "TdmdMain.h"

#include "ExchangeFiles.h"

#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

#include <cctype>

namespace kovra {
namespace {

// Generation codes in order; a code's position is its GenerationIndex, so a later code is a higher
// generation.
const char *const kGenerations[] = {"010", "011", "012", "013", "014"};

// Cuts to width first, then upper-cases and pads on the right: padded("ab12", 10, 'F') gives
// "AB12FFFFFF", and an 11-character entry loses its last character.
QString padded(const QString &typed, int width, QChar fill)
{
    QString s = typed.left(width).toUpper();
    while (s.size() < width)
        s += fill;
    return s;
}

// Missing or non-numeric parts read 0, since toLongLong returns 0 on failure: "10.0.5" gives {10,
// 0, 5, 0}. Values are not clamped here.
void parseDotted(const QString &text, long long out[4])
{
    const QStringList parts = text.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i)
        out[i] = i < parts.size() ? parts.at(i).trimmed().toLongLong() : 0;
}

long long clampPort(long long p) { return AccountEditor::Clamp(p, 1, 65535); }

// The ports a new account must not use unless a template sets them: the 1.4x
// defaults of options 009, 015 and 016.
QStringList reservedDefaultPorts()
{
    QStringList ports;
    // This is always the 1.4x catalogue, whatever generation the new account gets.
    for (const CatalogueEntry &e : CatalogueEntries(Generation::V14)) {
        const QString n = e.OptionNumber.toUpper();
        if (n == "009" || n == "015" || n == "016")
            ports << e.OptionDefault;
    }
    return ports;
}

} // namespace

// An account id passed in Add mode is dropped, and a new account starts with the changed mark
// already set.
AccountEditor::AccountEditor(TdmdMain &dm, Mode mode, int accountId)
    : m_dm(dm), m_mode(mode), m_accountId(mode == Edit ? accountId : 0), m_changed(mode == Add)
{
}

QString AccountEditor::AccountNumberText(const QString &typed) { return padded(typed, 10, QLatin1Char('F')); }
QString AccountEditor::KeyText(const QString &typed) { return padded(typed, 32, QLatin1Char('0')); }
QString AccountEditor::InstallerCodeText(const QString &typed) { return padded(typed, 4, QLatin1Char('0')); }

long long AccountEditor::Clamp(long long value, long long min, long long max)
{
    // The upper bound is tested first: Clamp(300, 0, 255) is 255 and Clamp(-4, 0, 255) is 0.
    return value > max ? max : value < min ? min : value;
}

QString AccountEditor::DottedAddress(const long long fields[4])
{
    QStringList parts;
    for (int i = 0; i < 4; ++i)
        parts << QString::number(Clamp(fields[i], 0, 255));
    return parts.join(QLatin1Char('.'));
}

QString AccountEditor::InstallerCodeForGeneration(const QString &generation)
{
    // Indexes 2..4 ("012".."014") get "D4E9"; "010", "011" and any unknown code (index -1) get
    // "B7D2".
    return GenerationIndex(generation) >= 2 ? QStringLiteral("D4E9") : QStringLiteral("B7D2");
}

QString AccountEditor::GenerateKey()
{
    const QUuid u = QUuid::createUuid();
    // data1 gives 8 hex digits, data2 and data3 give 4 each, and the eight data4 bytes give 2
    // each, 32 in all; each part is zero-padded, so the length never varies.
    QString s = QStringLiteral("%1%2%3")
                    .arg(u.data1, 8, 16, QLatin1Char('0'))
                    .arg(u.data2, 4, 16, QLatin1Char('0'))
                    .arg(u.data3, 4, 16, QLatin1Char('0'));
    for (unsigned char b : u.data4)
        s += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    return s.toUpper();
}

bool AccountEditor::IsPastableKey(const QString &text)
{
    // Exactly 32 characters, each an ASCII hex digit; case is left as it is here, and KeyText
    // upper-cases it when values are stored.
    if (text.size() != 32)
        return false;
    for (QChar c : text)
        if (!isxdigit(c.toLatin1()) || c.unicode() > 0x7F)
            return false;
    return true;
}

int AccountEditor::GenerationIndex(const QString &code)
{
    for (int i = 0; i < 5; ++i)
        if (code == QLatin1String(kGenerations[i]))
            return i;
    return -1;
}

QString AccountEditor::claim()
{
    // Add mode has no row to claim and returns the empty string, the same as a held claim.
    if (m_mode != Edit)
        return QString();
    return m_claim.take(m_dm, ClaimKind::Account, m_accountId);
}

bool AccountEditor::load(AccountInput &in)
{
    in = AccountInput();
    // The input is reset to the struct's defaults first; Add mode keeps them and only sets the
    // installer code for the default generation "010".
    if (m_mode == Add) {
        in.installerCode = InstallerCodeForGeneration(in.generation);
        m_loadedInput = in;
        m_loaded = true;
        return true;
    }
    // The stamp before the values: a change in between is then seen at Save.
    m_stamp = m_dm.RowStamp(ClaimKind::Account, m_accountId);
    QSqlQuery q = RunSql(m_dm.accountDatabase(),
                         "SELECT KovraAccount, KovraKey, KovraIP, Receiver1, Receiver2, Receiver3, "
                         "Receiver1Port, Receiver2Port, Receiver3Port FROM tblKovra WHERE Kovra_ID = ?",
                         {m_accountId});
    // No row for this id returns false, with the input left at its defaults.
    if (!q.next())
        return false;
    in.accountNumber = q.value(0).toString();
    in.key = q.value(1).toString();
    parseDotted(q.value(2).toString(), in.moduleAddress);
    for (int r = 0; r < 3; ++r) {
        parseDotted(q.value(3 + r).toString(), in.receivers[r].address);
        in.receivers[r].port = q.value(6 + r).toString().toLongLong();
    }
    // The gateways come from options, not from tblKovra's gateway columns; saveEdit writes both,
    // and these are the values compared and mirrored.
    static const char *const gatewayOptions[] = {"008", "00C", "010"};
    for (int r = 0; r < 3; ++r)
        parseDotted(m_dm.GetOptionValue(m_accountId, gatewayOptions[r]), in.receivers[r].gateway);
    in.consolePort = m_dm.GetOptionValue(m_accountId, "013").toLongLong();
    in.remotePort = m_dm.GetOptionValue(m_accountId, "00A").toLongLong();
    in.installerCode = m_dm.GetOptionValue(m_accountId, "006");

    // Only the first three characters of option 326 count; "000" is read as "010".
    const QString version = m_dm.GetOptionValue(m_accountId, "326").left(3);
    if (version == "000" || version == "010")
        m_oldGeneration = QStringLiteral("010");
    else if (GenerationIndex(version) >= 0)
        m_oldGeneration = version;
    else
        m_oldGeneration.clear();   // unknown: shown as V1.0x, counts as 1.0x
    // An unknown generation is shown as "010" while m_oldGeneration stays empty.
    in.generation = m_oldGeneration.isEmpty() ? QStringLiteral("010") : m_oldGeneration;

    m_oldAccountNumber = in.accountNumber;
    m_loadedInput = in;
    m_loaded = true;
    return true;
}

void AccountEditor::markDifferences(const AccountInput &in)
{
    // Once set, the mark is never cleared here; in Add mode it is set from construction, so
    // nothing is compared.
    if (!m_loaded || m_changed)
        return;
    const AccountInput &old = m_loadedInput;
    // Compared in stored form, so "ab" against "AB", or 300 against 255, is no change; ports and
    // the generation never set the mark.
    bool differs = AccountNumberText(in.accountNumber) != AccountNumberText(old.accountNumber)
        || KeyText(in.key) != KeyText(old.key)
        || InstallerCodeText(in.installerCode) != InstallerCodeText(old.installerCode)
        || DottedAddress(in.moduleAddress) != DottedAddress(old.moduleAddress);
    for (int r = 0; r < 3 && !differs; ++r)
        differs = DottedAddress(in.receivers[r].address) != DottedAddress(old.receivers[r].address)
            || DottedAddress(in.receivers[r].gateway) != DottedAddress(old.receivers[r].gateway);
    if (differs)
        m_changed = true;
}

AccountSaveOutcome AccountEditor::save(const AccountInput &typed)
{
    // 1. numeric fields into their ranges
    AccountInput in = typed;
    for (long long &f : in.moduleAddress)
        f = Clamp(f, 0, 255);
    in.consolePort = clampPort(in.consolePort);
    in.remotePort = clampPort(in.remotePort);
    for (auto &r : in.receivers) {
        for (long long &f : r.address)
            f = Clamp(f, 0, 255);
        for (long long &f : r.gateway)
            f = Clamp(f, 0, 255);
        r.port = clampPort(r.port);
    }
    // Runs after clamping, so the comparison sees the values that will be written.
    markDifferences(in);

    // 3. account number
    const QString number = AccountNumberText(in.accountNumber);
    // Validity depends on the chosen generation and is checked on the padded number.
    if (!IsAccountCodeValid(number, in.generation)) {
        ShowTimedError(QStringLiteral("Invalid Account Number."), kNoticeLifetime);
        return {AccountEditorResult::KeepOpen, m_accountId};
    }
    // 4. uniqueness
    if (m_mode == Edit) {
        // Case-blind like the engine: an imported lower-case number is still this account.
        if (number.compare(m_oldAccountNumber, Qt::CaseInsensitive) != 0 && m_dm.AccountExists(number)) {
            ShowTimedError(QStringLiteral(" Account Number ") + number + QStringLiteral(" has already exists.")
                               + QStringLiteral(" Please provide another Number or set default value."),
                           4000);
            return {AccountEditorResult::KeepOpen, m_accountId};
        }
        // A number that is kept, in any case, skips AccountExists, so the account does not collide
        // with itself.
        return saveEdit(in);
    }
    if (m_dm.AccountExists(number)) {
        ShowTimedError(QStringLiteral(" Account Number ") + number + QStringLiteral(" already exists.")
                           + QStringLiteral(" Please use a unique account code."),
                       4000);
        return {AccountEditorResult::KeepOpen, m_accountId};
    }
    return saveNew(in);
}

// Turns clamped input into the stored text: padded codes, dotted addresses, and ports as decimal
// strings such as "3064".
static AccountValues valuesOf(const AccountInput &in)
{
    AccountValues v;
    v.accountNumber = AccountEditor::AccountNumberText(in.accountNumber);
    v.key = AccountEditor::KeyText(in.key);
    v.moduleAddress = AccountEditor::DottedAddress(in.moduleAddress);
    for (int r = 0; r < 3; ++r) {
        v.receiver[r] = AccountEditor::DottedAddress(in.receivers[r].address);
        v.gateway[r] = AccountEditor::DottedAddress(in.receivers[r].gateway);
        v.receiverPort[r] = QString::number(in.receivers[r].port);
    }
    v.installerCode = AccountEditor::InstallerCodeText(in.installerCode);
    v.remotePort = QString::number(in.remotePort);
    v.consolePort = QString::number(in.consolePort);
    v.generationCode = in.generation;
    return v;
}

QString AccountEditor::storedOrUpgradedValue(const QString &optionNumber, const QString &upgradeTo)
{
    QSqlQuery q = RunSql(m_dm.accountDatabase(),
                         "SELECT KovraOptionValue FROM tblKovraOptions WHERE Kovra_ID = ? AND OptionNumber = ?",
                         {m_accountId, Text(optionNumber)});
    // A stored row wins even when upgrading, so a programmed value is checked as it is.
    if (q.next())
        return q.value(0).toString();
    // An option the account lacks arrives with the upgrade at its catalogue default.
    Generation g;
    if (!upgradeTo.isEmpty() && GenerationFromCode(upgradeTo, &g))
        for (const CatalogueEntry &e : CatalogueEntries(g))
            if (e.OptionNumber.compare(optionNumber, Qt::CaseInsensitive) == 0)
                return e.OptionDefault.trimmed();
    // An empty result never equals a port written by QString::number, so it passes the port check.
    return QString();
}

AccountSaveOutcome AccountEditor::saveNew(const AccountInput &in)
{
    const AccountValues values = valuesOf(in);
    int id = 0;
    bool created = false;
    // The template branch runs only when AskQuestion returns false.
    if (!AskQuestion(QStringLiteral("Add New Account"),
                     QStringLiteral("Do you wish to load a Template set of Options?"), MessageKind::YesNo)) {
        FileDialogRequest request = TemplateFileDialog(QStringLiteral("Open Kovra Template"));
        request.mustExist = true;
        const QString file = OpenFileName(request);
        if (!file.isEmpty()) {
            m_dm.setTemplateGeneration(in.generation);
            const int loaded = LoadTemplateFile(m_dm, file);
            // A template of another generation keeps the window open with nothing created.
            if (loaded == TemplateOtherGeneration) {
                ShowTimedError(QStringLiteral("Incorrect Kovra Template version."), kNoticeLifetime);
                return {AccountEditorResult::KeepOpen, 0};
            }
            // A file that is no template was reported by the loader; the
            // account then takes the catalogue defaults, under the same port
            // check as without a template.
            if (loaded == TemplateLoaded) {
                id = m_dm.AddTemplateOptions(values, in.generation);
                created = true;
            }
        }
    }
    // Reached when the template branch did not run, no file was chosen, or the file did not load;
    // a template that loaded skips the port check.
    if (!created) {
        const QStringList reserved = reservedDefaultPorts();
        // Ports are compared as text, so only an exact decimal match with a reserved default is
        // refused.
        if (reserved.contains(values.consolePort) || reserved.contains(values.remotePort)) {
            ShowTimedError(QStringLiteral("There Are Conflicting Ports With Default Values. "
                                          "Please Use Different Port Values."),
                           kNoticeLifetime);
            return {AccountEditorResult::KeepOpen, 0};
        }
        id = m_dm.AddDefaultOptions(values);
    }
    m_accountId = id;
    m_dm.WriteLogEvent(109, values.accountNumber);
    return {AccountEditorResult::Changed, id};
}

AccountSaveOutcome AccountEditor::saveEdit(const AccountInput &in)
{
    // An empty old generation counts as index 0; an unknown new code gives -1 and is refused below
    // as a downgrade. With old "012" (index 2), "011" is refused and "014" leads to the upgrade
    // question.
    const int oldIndex = m_oldGeneration.isEmpty() ? 0 : GenerationIndex(m_oldGeneration);
    const int newIndex = GenerationIndex(in.generation);
    if (newIndex < oldIndex) {
        ShowError(QStringLiteral("You cannot downgrade an account. You must delete the account and create a new one."));
        return {AccountEditorResult::Cancelled, m_accountId};
    }
    // The question writes nothing; the upgrade itself waits until every check
    // has passed, so a refusal never leaves a rebuilt account behind.
    const bool upgrade = oldIndex < newIndex
        && !AskQuestion(QStringLiteral("Upgrade Account"),
                        QStringLiteral("Do you wish to upgrade this account to the selected version?"),
                        MessageKind::YesNo);

    // Each listed option, as stored or, when upgrading, at the target default, is compared with
    // the console port as text; one match stops Save before any write.
    const QString consolePort = QString::number(in.consolePort);
    for (const char *opt : {"009", "00D", "011", "015", "016"}) {
        if (storedOrUpgradedValue(QString::fromLatin1(opt), upgrade ? in.generation : QString()) == consolePort) {
            ShowTimedError(QStringLiteral("There are conflicting ports with programmed values. "
                                          "Please check the programming before changing the port values."),
                           kNoticeLifetime);
            return {AccountEditorResult::KeepOpen, m_accountId};
        }
    }

    // Spans the stamp check, the upgrade and the writes; every early return below leaves without
    // commit().
    Transaction whole(m_dm.accountDatabase());
    // Another console's save after load() is not overwritten.
    QString refusal;
    if (!m_dm.CheckUnchanged(ClaimKind::Account, m_accountId, m_stamp, &refusal)) {
        ShowError(refusal);
        return {AccountEditorResult::KeepOpen, m_accountId};
    }
    if (upgrade) {
        int newId = 0;
        // A failed upgrade has said why; the old account keeps every field as it was.
        if (!m_dm.UpgradeAccount(m_accountId, m_oldGeneration, &newId, in.generation))
            return {AccountEditorResult::KeepOpen, m_accountId};
        m_accountId = newId;
        if (m_claim.held())
            m_claim = RecordClaim(m_dm, ClaimKind::Account, newId);   // the claim follows the account
        m_oldGeneration = in.generation;   // a later Save must not ask again
    }
    const AccountValues v = valuesOf(in);
    {
        // Account row and its mirrored options change together or not at all.
        Transaction t(m_dm.accountDatabase());
        RunSql(m_dm.accountDatabase(),
               "UPDATE tblKovra SET KovraAccount = ?, KovraKey = ?, KovraIP = ?, "
               "Receiver1 = ?, Receiver2 = ?, Receiver3 = ?, "
               "Receiver1Gateway = ?, Receiver2Gateway = ?, Receiver3Gateway = ?, "
               "Receiver1Port = ?, Receiver2Port = ?, Receiver3Port = ? WHERE Kovra_ID = ?",
               {Text(v.accountNumber), Text(v.key), Text(v.moduleAddress), Text(v.receiver[0]),
                Text(v.receiver[1]), Text(v.receiver[2]), Text(v.gateway[0]), Text(v.gateway[1]),
                Text(v.gateway[2]), Text(v.receiverPort[0]), Text(v.receiverPort[1]),
                Text(v.receiverPort[2]), m_accountId});
        // Option 001 stays: the module address field is only how the console reaches the module.
        const QPair<const char *, QString> mirrors[] = {
            {"003", v.accountNumber},   {"004", v.key.left(16)},    {"005", v.key.mid(16, 16)},
            {"007", v.receiver[0]},     {"00B", v.receiver[1]},     {"00F", v.receiver[2]},
            {"008", v.gateway[0]},      {"00C", v.gateway[1]},      {"010", v.gateway[2]},
            {"013", v.consolePort},     {"00A", v.remotePort},      {"006", v.installerCode},
        };
        // The key's first 16 characters go to option 004 and the next 16 to option 005.
        for (const auto &m : mirrors)
            m_dm.SetOptionValue(m_accountId, QString::fromLatin1(m.first), m.second);
        t.commit();
    }
    whole.commit();
    // The stamp is read again after commit, so a second Save from this editor passes
    // CheckUnchanged against its own write.
    m_stamp = m_dm.RowStamp(ClaimKind::Account, m_accountId);
    // Its own new number then passes the uniqueness check on a later Save.
    m_oldAccountNumber = v.accountNumber;
    m_dm.WriteLogEvent(110, v.accountNumber);
    // Only the mark decides between Changed and Unchanged; an upgrade alone does not set it.
    return {m_changed ? AccountEditorResult::Changed : AccountEditorResult::Unchanged, m_accountId};
}

} // namespace kovra

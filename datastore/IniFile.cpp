/*
 * Keeps an INI file in memory as ordered sections of key/value pairs, with section and key names
 * matched case-insensitively. The constructor parses the whole file once. Writers change only the
 * memory copy, and save writes everything back as UTF-8 with CRLF line ends through
 * ReplaceFileContent. Each write is checked by IniTextProblem; the first refused write is
 * remembered and makes every later save fail with that message. The free functions each open the
 * file, change some keys or sections and save, so keys they do not touch are kept.
 */
#include "IniFile.h"

#include "KovraHome.h"
#include "UserFiles.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

namespace kovra {

// Control characters other than tab, plus DEL, NEL and the Unicode line and paragraph separators.
// The reader splits lines on the same set, so a value read back never holds one.
bool IniBreaksLine(QChar c)
{
    const ushort u = c.unicode();
    return (u < 0x20 && u != '\t') || u == 0x7F || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Returns an empty string when the text can be written, else the message. Brackets in a section
// name would break its "[name]" line, and "=" in a key would move the split on reading. A value
// may hold "=" because the reader splits at the first one.
QString IniTextProblem(const QString &section, const QString &key, const QString &value)
{
    const auto breaks = [](const QString &s) { return std::any_of(s.begin(), s.end(), IniBreaksLine); };
    if (breaks(section) || section.contains(QLatin1Char('[')) || section.contains(QLatin1Char(']')))
        return QStringLiteral("section name \"%1\" holds a line break, control character or bracket")
            .arg(section.simplified());
    if (key.trimmed().isEmpty() || breaks(key) || key.contains(QLatin1Char('=')))
        return QStringLiteral("key \"%1\" is empty or holds a line break, control character or \"=\"")
            .arg(key.simplified());
    if (breaks(value))
        return QStringLiteral("value of %1 holds a line break or control character").arg(key);
    return QString();
}

IniFile::IniFile(const QString &path) : m_path(path)
{
    QFile f(path);
    // A missing or unreadable file leaves no sections, and save then creates it.
    if (!f.open(QIODevice::ReadOnly))
        return;
    // Lines end wherever the writer would refuse a character, so whatever is read
    // can be written back unchanged.
    const QString text = QString::fromUtf8(f.readAll());
    // Starts with one empty line so the first character has a line to join.
    QStringList lines{QString()};
    for (QChar ch : text) {
        if (IniBreaksLine(ch))
            lines.append(QString());
        else
            lines.last().append(ch);
    }
    Section *current = nullptr;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const int close = line.indexOf(QLatin1Char(']'));
            // For "[Config] x", close is 7 and mid(1, 6) gives "Config". Without "]" the rest of
            // the line is taken.
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            // A repeated section header continues the section already obtained under that name.
            current = &obtain(name);
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Lines before any section, lines without "=" and lines starting with "=" are skipped.
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        // One pair of surrounding quotes is stripped: "\"a b\"" reads as a b.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        bool replaced = false;
        for (auto &e : current->entries)
            if (e.first.compare(key, Qt::CaseInsensitive) == 0) {
                replaced = true;   // the first occurrence wins, as profile readers do
                break;
            }
        if (!replaced)
            current->entries.append({key, value});
    }
}

const IniFile::Section *IniFile::find(const QString &name) const
{
    for (const Section &s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

IniFile::Section &IniFile::obtain(const QString &name)
{
    for (Section &s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return s;
    m_sections.append({name, {}});
    return m_sections.last();
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    if (const Section *s = find(section))
        for (const auto &e : s->entries)
            if (e.first.compare(key, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    if (const Section *s = find(section))
        for (const auto &e : s->entries)
            if (e.first.compare(key, Qt::CaseInsensitive) == 0)
                return e.second;
    return def;
}

// Reads an optional sign and the leading digits and ignores the rest: "12abc" gives 12 and "abc"
// gives 0, not def. The loop stops once n reaches 2^31, so n cannot overflow. "3000000000" stops
// at 3000000000, which is out of range and returns def. "-2147483648" is accepted.
int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    if (!hasKey(section, key))
        return def;
    const QString v = readString(section, key);
    int i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == QLatin1Char('-') || v[i] == QLatin1Char('+')))
        negative = v[i++] == QLatin1Char('-');
    qint64 n = 0;
    for (; i < v.size() && v[i].isDigit() && n < 0x80000000LL; ++i)
        n = n * 10 + v[i].digitValue();
    n = negative ? -n : n;
    if (n > 0x7FFFFFFFLL || n < -0x80000000LL)
        return def;
    return int(n);
}

// Any nonzero integer is true; "yes" parses as 0 and reads false.
bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

IniFile::Entries IniFile::section(const QString &name) const
{
    const Section *s = find(name);
    return s ? s->entries : Entries();
}

QList<QString> IniFile::sections() const
{
    QList<QString> names;
    for (const Section &s : m_sections)
        names << s.name;
    return names;
}

// Updating keeps the key's spelling from its first write. A refused write leaves the memory copy
// unchanged.
bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString problem = IniTextProblem(section, key, value);
    if (!problem.isEmpty()) {
        if (m_refused.isEmpty())
            m_refused = problem;
        return false;
    }
    Section &s = obtain(section);
    for (auto &e : s.entries)
        if (e.first.compare(key, Qt::CaseInsensitive) == 0) {
            e.second = value;
            return true;
        }
    s.entries.append({key, value});
    return true;
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::eraseSection(const QString &section)
{
    for (int i = 0; i < m_sections.size(); ++i)
        if (m_sections[i].name.compare(section, Qt::CaseInsensitive) == 0) {
            m_sections.removeAt(i);
            return;
        }
}

// Sections are separated by a blank line. m_error is cleared only when the file is replaced.
bool IniFile::save()
{
    if (!m_refused.isEmpty()) {
        m_error = m_refused;
        return false;
    }
    QByteArray out;
    for (const Section &s : m_sections) {
        if (!out.isEmpty())
            out += "\r\n";
        out += '[' + s.name.toUtf8() + "]\r\n";
        for (const auto &e : s.entries)
            out += e.first.toUtf8() + '=' + e.second.toUtf8() + "\r\n";
    }
    if (!ReplaceFileContent(m_path, out, &m_error))
        return false;
    m_error.clear();
    return true;
}

QString ConfigFileName() { return QStringLiteral("KOVRACONSOLE.INI"); }
QString ConfigFilePath() { return HomePath(ConfigFileName()); }
QString ConfigSection() { return QStringLiteral("Config"); }

QStringList GridLayoutSections()
{
    return {QStringLiteral("TfrmKovraLocalProgramdbgKovra"), QStringLiteral("TfrmKovraRemoteProgramdbgKovra"),
            QStringLiteral("TfrmReceiverKovraTabledbgKovra")};
}

QString WriteErrorText() { return QStringLiteral("An error occurred when writing to the KOVRACONSOLE.INI file."); }

// Each missing key takes its value from a default Settings. DATABASEURL defaults to empty and is
// trimmed.
Settings ReadSettings(const QString &path)
{
    const IniFile ini(path);
    const QString c = ConfigSection();
    Settings d;
    Settings s;
    s.autoLogoutTime = ini.readInteger(c, QStringLiteral("AUTOLOGOUTTIME"), d.autoLogoutTime);
    s.noAutoLogout = ini.readBool(c, QStringLiteral("AUTOLOGOUT"), d.noAutoLogout);
    s.noPasswordExpire = ini.readBool(c, QStringLiteral("NOPASSWORDEXPIRE"), d.noPasswordExpire);
    s.validity = ini.readInteger(c, QStringLiteral("VALIDITY"), d.validity);
    s.comPortPort = ini.readString(c, QStringLiteral("COMPORTPORT"), d.comPortPort);
    s.comPortBauds = ini.readInteger(c, QStringLiteral("COMPORTBAUDS"), d.comPortBauds);
    s.comPortCustomBauds = ini.readInteger(c, QStringLiteral("COMPORTCUSTOMBAUDS"), d.comPortCustomBauds);
    s.comPortDataBits = ini.readInteger(c, QStringLiteral("COMPORTDATABITS"), d.comPortDataBits);
    s.tcpServerPort = ini.readInteger(c, QStringLiteral("TCPSERVERPORT"), d.tcpServerPort);
    s.tcpServer = ini.readBool(c, QStringLiteral("TCPSERVER"), d.tcpServer);
    s.databaseUrl = ini.readString(c, QStringLiteral("DATABASEURL")).trimmed();
    return s;
}

namespace {
// Writes eight keys; TCPSERVERPORT, TCPSERVER and DATABASEURL keep whatever the file holds.
// Results are ignored because a refusal surfaces at save.
void writeConfigKeys(IniFile &ini, const Settings &s)
{
    const QString c = ConfigSection();
    ini.writeInteger(c, QStringLiteral("AUTOLOGOUTTIME"), s.autoLogoutTime);
    ini.writeBool(c, QStringLiteral("AUTOLOGOUT"), s.noAutoLogout);
    ini.writeBool(c, QStringLiteral("NOPASSWORDEXPIRE"), s.noPasswordExpire);
    ini.writeInteger(c, QStringLiteral("VALIDITY"), s.validity);
    ini.writeString(c, QStringLiteral("COMPORTPORT"), s.comPortPort);
    ini.writeInteger(c, QStringLiteral("COMPORTBAUDS"), s.comPortBauds);
    ini.writeInteger(c, QStringLiteral("COMPORTCUSTOMBAUDS"), s.comPortCustomBauds);
    ini.writeInteger(c, QStringLiteral("COMPORTDATABITS"), s.comPortDataBits);
}

bool finish(IniFile &ini, QString *error)
{
    if (ini.save())
        return true;
    if (error)
        *error = ini.errorString();
    return false;
}
} // namespace

// Also drops the three saved grid-layout sections.
bool SaveSettings(const Settings &settings, const QString &path, QString *error)
{
    IniFile ini(path);
    writeConfigKeys(ini, settings);
    for (const QString &s : GridLayoutSections())
        ini.eraseSection(s);
    return finish(ini, error);
}

// Unlike SaveSettings, this also writes the TCP keys; other keys already in the file stay.
bool WriteDefaultSettings(const QString &path, QString *error)
{
    IniFile ini(path);
    const Settings d;
    writeConfigKeys(ini, d);
    ini.writeInteger(ConfigSection(), QStringLiteral("TCPSERVERPORT"), d.tcpServerPort);
    ini.writeBool(ConfigSection(), QStringLiteral("TCPSERVER"), d.tcpServer);
    return finish(ini, error);
}

IniFile::Entries ReadGridLayout(const QString &path, const QString &section)
{
    return IniFile(path).section(section);
}

// The section is erased first so keys missing from entries do not survive. A refused entry makes
// save fail.
bool WriteGridLayout(const QString &path, const QString &section, const IniFile::Entries &entries)
{
    IniFile ini(path);
    ini.eraseSection(section);
    for (const auto &e : entries)
        ini.writeString(section, e.first, e.second);
    return ini.save();
}

// The file is rewritten even when the section was absent.
bool EraseGridLayout(const QString &path, const QString &section)
{
    IniFile ini(path);
    ini.eraseSection(section);
    return ini.save();
}

} // namespace kovra

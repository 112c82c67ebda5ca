/*
 * Exports a table as a BIFF2 worksheet file. An ExcelDataSet (rows held in memory, or a SQL table
 * read forward-only) supplies the field kinds and values. TDataSetToExcel::WriteFile writes the
 * fixed header records, one header row of labels, then one LABEL or NUMBER record for each
 * readable cell, and finally EOF. All records go through RecordWriter, which batches them into
 * large writes to a QSaveFile. Texts are converted to code page 1252, and dates and times become
 * day serials counted from 30 December 1899. The log export commands wrap all of this for tblLog
 * with a row-limit question, a save dialog and a file-in-use check.
 */
#include "TDataSetToExcel.h"
#include "Engine.h"
#include "FilesInUse.h"
#include "MessageDialogs.h"
#include "UserFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlRecord>
#include <QtEndian>

#include <cstring>

namespace kovra {

namespace {

// BIFF record type codes, written as the first 16-bit field of each record.
enum : quint16 {
    RecDimensions = 0x00, RecNumber = 0x03, RecLabel = 0x04, RecBof = 0x09, RecEof = 0x0A,
    RecFormat = 0x1E, RecColWidth = 0x24, RecFont = 0x31, RecCodePage = 0x42, RecXf = 0x43,
};

// The cell styles, one XF record each, in this order. The XF index goes into
// each cell's first attribute byte: readers that ignore the cell's own font and
// format bits (LibreOffice among them) take the date format from the XF.
struct CellStyle { quint8 font; quint8 format; quint8 borders; };
// The position in this array is the XF index: WriteFile emits the XF records in this order, and
// putAttributes and numberStyle refer to the same indices. The font and format numbers index the
// FONT and FORMAT records in the order WriteFile writes them.
constexpr CellStyle CellStyles[] = {
    {0, 0, 0},      // 0 text
    {1, 0, 248},    // 1 header: bold, borders on all sides, shaded
    {2, 1, 0},      // 2 integer
    {2, 2, 0},      // 3 decimal
    {2, 3, 0},      // 4 date and time
    {2, 4, 0},      // 5 date
    {2, 5, 0},      // 6 time
};
constexpr quint8 HeaderXf = 1;

// Records are assembled in one buffer that goes to the file in large writes.
// The buffer is written through a plain pointer: appending to a QByteArray
// byte by byte cost more than the rest of the record building together.
class RecordWriter {
public:
    // The buffer is sized FlushAt + MaxRecord so that a record begun below FlushAt always fits
    // before end() flushes it.
    explicit RecordWriter(QFileDevice &f) : m_file(f), m_buf(FlushAt + MaxRecord, '\0'), m_data(m_buf.data()) {}
    // Records a record's start and writes its type with a zero length placeholder, which end()
    // patches later.
    void begin(quint16 type)
    {
        m_start = m_pos;
        put16(type);
        put16(0);
    }
    void put8(quint8 v) { m_data[m_pos++] = char(v); }
    void put16(quint16 v)
    {
        qToLittleEndian(v, m_data + m_pos);
        m_pos += 2;
    }
    void putDouble(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        qToLittleEndian(bits, m_data + m_pos);
        m_pos += 8;
    }
    void putText(const QByteArray &t)
    {
        const int n = int(qMin<qsizetype>(t.size(), 255));
        put8(quint8(n));
        std::memcpy(m_data + m_pos, t.constData(), size_t(n));
        m_pos += n;
    }
    // A cell's text in code page 1252 after its length byte, straight into the
    // buffer: three of a log row's five cells are texts.
    void putCellText(const QString &s);
    // Patches the length as the bytes after the 4-byte header. For example, a NUMBER cell is
    // 2+2+3+8 = 15. A flush happens only once the buffer has reached FlushAt; a false result means
    // the write failed.
    bool end()
    {
        qToLittleEndian(quint16(m_pos - m_start - 4), m_data + m_start + 2);
        return m_pos < FlushAt || flush();
    }
    bool flush()
    {
        // A short write counts as failure, and the position is reset either way, so a failed flush
        // never grows the buffer.
        const bool ok = m_pos == 0 || m_file.write(m_data, m_pos) == m_pos;
        m_pos = 0;
        return ok;
    }

private:
    static constexpr int FlushAt = 64 * 1024;
    // The largest record: a text cell, 4 + 7 + 1 + 255 bytes.
    static constexpr int MaxRecord = 1024;
    QFileDevice &m_file;
    QByteArray m_buf;
    char *m_data;
    int m_pos = 0;
    int m_start = 0;
};

// Windows-1252 bytes 0x80-0x9F; 0 where the code page leaves the byte undefined.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Bytes 0x00-0x7F and 0xA0-0xFF equal their code points. Otherwise the table is searched, and
// entry i maps to byte 0x80 + i. Any character not found, such as a CJK ideograph, becomes '?'.
char cp1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (int i = 0; i < 32; ++i)
        if (Cp1252High[i] != 0 && Cp1252High[i] == c)
            return char(0x80 + i);
    return '?';
}

// The file declares code page 1252; one length byte, so longer texts are cut.
void RecordWriter::putCellText(const QString &s)
{
    // Writes the characters one byte past the current position and fills in the length byte
    // afterwards, because the count is known only once the conversion stops at 255 bytes.
    char *out = m_data + m_pos + 1;
    const QChar *in = s.constData();
    const qsizetype units = s.size();
    int n = 0;
    // The limit counts output bytes, and each character gives exactly one byte, so a 300-character
    // text keeps its first 255 characters.
    for (qsizetype i = 0; i < units && n < 255; ++i) {
        const char16_t c = in[i].unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out[n++] = char(c);
            continue;
        }
        // A pair of surrogates is one character, outside the code page.
        if (QChar::isHighSurrogate(c) && i + 1 < units && in[i + 1].isLowSurrogate())
            ++i;
        // A lone surrogate, or the high half of a pair, is passed as U+FFFD, which cp1252Byte
        // turns into '?'. A surrogate pair therefore yields a single '?'.
        out[n++] = cp1252Byte(QChar::isSurrogate(c) ? U'\uFFFD' : char32_t(c));
    }
    m_data[m_pos] = char(n);
    m_pos += 1 + n;
}

// These kinds are written as LABEL records; a Boolean becomes the text True or False.
bool isLabel(ExcelFieldType t)
{
    return t == ExcelFieldType::Text || t == ExcelFieldType::Boolean
        || t == ExcelFieldType::FixedText || t == ExcelFieldType::WideText;
}

// The XF of a number cell; its font and format are repeated in the cell's
// second attribute byte (font in bits 6-7, format in bits 0-5).
quint8 numberStyle(ExcelFieldType t)
{
    // The returned value is the CellStyles index. Float, Currency and BCD use the two-decimal
    // format; every other kind that reaches here, such as the integer kinds, falls to style 2.
    switch (t) {
    case ExcelFieldType::Float: case ExcelFieldType::Currency: case ExcelFieldType::BCD:
        return 3;
    case ExcelFieldType::DateTime: return 4;
    case ExcelFieldType::Date: return 5;
    case ExcelFieldType::Time: return 6;
    default: return 2;
    }
}

void putAttributes(RecordWriter &w, quint8 xf)
{
    // For example, xf 4 (date and time) has font 2 and format 3, so its second byte is 2<<6 | 3 =
    // 131.
    const CellStyle &s = CellStyles[xf];
    w.put8(xf);
    w.put8(quint8(s.font << 6 | s.format));
    w.put8(s.borders);
}

// "yyyy-MM-ddThh:mm:ss" (or a blank for the T), the form the log stores; parsed
// by hand because it is read once per row of a 65,535-row export.
bool fastIso(const QString &s, QDate *date, QTime *time)
{
    // The checks require exactly 19 characters with separators at positions 4, 7, 10, 13 and 16.
    // Any other layout, including one with fractional seconds, returns false and leaves the caller
    // to the slower parsers.
    if (s.size() != 19 || s.at(4) != '-' || s.at(7) != '-' || (s.at(10) != 'T' && s.at(10) != ' ')
        || s.at(13) != ':' || s.at(16) != ':')
        return false;
    // A non-digit clears the shared flag and yields 0. The other fields are still parsed, but the
    // result is rejected at the validity check.
    auto num = [&s](int at, int len, bool *ok) {
        int v = 0;
        for (int i = at; i < at + len; ++i) {
            const QChar c = s.at(i);
            if (c < '0' || c > '9') {
                *ok = false;
                return 0;
            }
            v = v * 10 + (c.unicode() - '0');
        }
        return v;
    };
    bool ok = true;
    // Out-of-range parts, such as month 13 or minute 61, make the QDate or QTime invalid, and the
    // function then returns false.
    const QDate d(num(0, 4, &ok), num(5, 2, &ok), num(8, 2, &ok));
    const QTime t(num(11, 2, &ok), num(14, 2, &ok), num(17, 2, &ok));
    if (!ok || !d.isValid() || !t.isValid())
        return false;
    *date = d;
    *time = t;
    return true;
}

QDateTime toDateTime(const QVariant &v)
{
    // Typed values are used as they are; a date alone becomes midnight of that day.
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate().startOfDay();
    const QString s = v.toString().trimmed();
    QDate date;
    QTime time;
    if (fastIso(s, &date, &time))
        return QDateTime(date, time);
    // Strings tried in order: the hand-parsed form, Qt's ISO forms, and then three explicit
    // patterns. If none matches, the result is an invalid QDateTime, which callers treat as "no
    // cell".
    for (Qt::DateFormat f : {Qt::ISODateWithMs, Qt::ISODate}) {
        const QDateTime d = QDateTime::fromString(s, f);
        if (d.isValid())
            return d;
    }
    for (const char *f : {"yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd"}) {
        const QDateTime d = QDateTime::fromString(s, QString::fromLatin1(f));
        if (d.isValid())
            return d;
    }
    return QDateTime();
}

bool numberValue(const ExcelField &f, const QVariant &v, double *out)
{
    switch (f.type) {
    case ExcelFieldType::DateTime: {
        // For strings in the stored log form, the serial is computed directly, without going
        // through QDateTime.
        if (v.metaType().id() == QMetaType::QString) {
            QDate date;
            QTime time;
            if (fastIso(v.toString(), &date, &time)) {
                *out = TDataSetToExcel::DateSerial(date) + TDataSetToExcel::TimeSerial(time);
                return true;
            }
        }
        const QDateTime d = toDateTime(v);
        if (!d.isValid())
            return false;
        *out = TDataSetToExcel::DateTimeSerial(d);
        return true;
    }
    case ExcelFieldType::Date: {
        const QDateTime d = toDateTime(v);
        if (!d.isValid())
            return false;
        *out = TDataSetToExcel::DateSerial(d.date());
        return true;
    }
    case ExcelFieldType::Time: {
        // A time comes from a typed QTime first, then from the time part of any parsable date-time
        // (a date-only string gives midnight, 0), and last from an ISO time such as
        // "14:07:09.250".
        QTime t = v.metaType().id() == QMetaType::QTime ? v.toTime() : QTime();
        if (!t.isValid()) {
            const QDateTime d = toDateTime(v);
            t = d.isValid() ? d.time() : QTime::fromString(v.toString().trimmed(), Qt::ISODateWithMs);
        }
        if (!t.isValid())
            return false;
        *out = TDataSetToExcel::TimeSerial(t);
        return true;
    }
    default: {
        // A value that does not convert to a double leaves the cell blank.
        bool ok = false;
        *out = v.toDouble(&ok);
        return ok;
    }
    }
}

} // namespace

QVariant ListDataSet::value(int index, bool *ok)
{
    // Checks both the row position and the column, so reads before first() on an empty set, or
    // after next() runs past the end, report failure.
    const bool valid = m_pos >= 0 && m_pos < m_rows.size() && index >= 0 && index < m_rows[m_pos].size();
    *ok = valid;
    return valid ? m_rows[m_pos][index] : QVariant();
}

ExcelField SqlTableDataSet::FieldFromDeclaration(const QString &name, const QString &declaredType, bool primaryKey)
{
    ExcelField f;
    f.name = name;
    // The declaration is upper-cased, so the checks below ignore case. Their order matters:
    // "BIGINT" and "SMALLINT" also contain "INT", and "DATETIME" also starts with "DATE", so the
    // more specific names are tested first.
    const QString t = declaredType.trimmed().toUpper();
    static const QRegularExpression sizeRx(QStringLiteral("\\(\\s*(\\d+)"));
    const auto m = sizeRx.match(t);
    // The first parenthesised number is taken as the width. For example, "VARCHAR(40)" gives 40,
    // and "DECIMAL(10,2)" gives 10 but is not used for that kind.
    const int size = m.hasMatch() ? m.captured(1).toInt() : 0;
    // Only a declaration that starts with INT and belongs to a primary key becomes AutoInc; a
    // BIGINT key stays LargeInt.
    if (t.startsWith("INT") && primaryKey) {
        f.type = ExcelFieldType::AutoInc;
        f.displayWidth = 10;
    } else if (t.contains("BIGINT")) {
        f.type = ExcelFieldType::LargeInt;
        f.displayWidth = 15;
    } else if (t.contains("SMALLINT")) {
        f.type = ExcelFieldType::SmallInt;
        f.displayWidth = 6;
    } else if (t.contains("INT")) {
        f.type = ExcelFieldType::Integer;
        f.displayWidth = 11;
    } else if (t.startsWith("BOOL") || t == "BIT") {
        f.type = ExcelFieldType::Boolean;
        f.displayWidth = 5;
    } else if (t.contains("DATETIME") || t.contains("TIMESTAMP")) {
        f.type = ExcelFieldType::DateTime;
        f.displayWidth = 18;
    } else if (t.startsWith("DATE")) {
        f.type = ExcelFieldType::Date;
        f.displayWidth = 10;
    } else if (t.startsWith("TIME")) {
        f.type = ExcelFieldType::Time;
        f.displayWidth = 10;
    } else if (t.contains("REAL") || t.contains("FLOA") || t.contains("DOUB")) {
        f.type = ExcelFieldType::Float;
        f.displayWidth = 10;
    } else if (t.contains("DECIMAL") || t.contains("NUMERIC")) {
        f.type = ExcelFieldType::BCD;
        f.displayWidth = 10;
    } else if (t.contains("MONEY") || t.contains("CURRENCY")) {
        f.type = ExcelFieldType::Currency;
        f.displayWidth = 10;
    } else if (t.contains("BLOB") || t.contains("BINARY")) {
        f.type = ExcelFieldType::Blob;
        f.displayWidth = 10;
    } else if ((t.contains("CHAR") || t.startsWith("TEXT") || t.startsWith("STRING")) && size > 0) {
        f.type = t.startsWith("NCHAR") || t.startsWith("CHAR") ? ExcelFieldType::FixedText : ExcelFieldType::Text;
        f.displayWidth = size;
    } else if (t.contains("CLOB") || t.contains("MEMO")) {
        f.type = ExcelFieldType::Memo;
        f.displayWidth = 10;
    } else if (t.isEmpty()) {
        // No declaration to look the field up in: plain text, no width extra.
        f.type = ExcelFieldType::Text;
        f.displayWidth = 20;
        f.defined = false;
    } else {
        f.type = ExcelFieldType::Text;
        f.displayWidth = size > 0 ? size : 20;
    }
    return f;
}

SqlTableDataSet::SqlTableDataSet(const QSqlDatabase &db, const QString &table, const QString &orderBy)
    : m_db(db), m_table(table), m_orderBy(orderBy)
{
    // The field list follows the column order the engine reports, and that order is used as the
    // column index in value().
    for (const ColumnInfo &c : EngineOf(m_db).columns(m_db, m_table))
        m_fields.append(FieldFromDeclaration(c.name, c.declaration, c.primaryKey));
}

SqlTableDataSet::SqlTableDataSet(const QSqlDatabase &db, const QString &table, const QString &orderBy,
                                 QList<ExcelField> fields)
    : m_db(db), m_table(table), m_orderBy(orderBy), m_fields(std::move(fields))
{
}

int SqlTableDataSet::recordCount()
{
    QSqlQuery q(m_db);
    // A failed query or an empty result counts as zero rows.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(EngineOf(m_db).quoteName(m_table))) || !q.next())
        return 0;
    return q.value(0).toInt();
}

bool SqlTableDataSet::first()
{
    // A fresh query is made on each call, so first() restarts the walk from the beginning.
    m_query = std::make_unique<QSqlQuery>(m_db);
    m_query->setForwardOnly(true);
    const Engine &engine = EngineOf(m_db);
    QStringList columns;
    for (const ExcelField &f : m_fields)
        columns.append(engine.quoteName(f.name));
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QLatin1Char(',')), engine.quoteName(m_table));
    if (!m_orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + m_orderBy;
    // Reset before the query runs, so after a failed exec, value() reports every index as
    // unreadable.
    m_columns = 0;
    if (!m_query->exec(sql))
        return false;
    // Asked once: the record is built anew on every call.
    m_columns = int(m_query->record().count());
    return m_query->next();
}

bool SqlTableDataSet::next() { return m_query && m_query->next(); }

QVariant SqlTableDataSet::value(int index, bool *ok)
{
    *ok = m_query && m_query->isValid() && index >= 0 && index < m_columns;
    return *ok ? m_query->value(index) : QVariant();
}

TDataSetToExcel::TDataSetToExcel(ExcelDataSet &table, const QString &fileName)
    : m_table(table), m_fileName(XlsFileName(fileName))
{
}

QString TDataSetToExcel::XlsFileName(const QString &chosen)
{
    // Only the extension of the file part is replaced. For example, "out/report.txt" gives
    // "out/report.xls", and "log" gives "log.xls". A leading dot, as in ".hidden", is not taken as
    // an extension, giving ".hidden.xls".
    const QFileInfo fi(chosen);
    const QString name = fi.fileName();
    const int dot = name.lastIndexOf('.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString dir = chosen.left(chosen.size() - name.size());
    return dir + base + QStringLiteral(".xls");
}

double TDataSetToExcel::DateSerial(const QDate &value)
{
    // The day after 30 December 1899 gives 1.
    return double(QDate(1899, 12, 30).daysTo(value));
}

double TDataSetToExcel::TimeSerial(const QTime &value)
{
    // For example, noon is 43,200,000 ms, which gives 0.5.
    return value.msecsSinceStartOfDay() / 86400000.0;
}

double TDataSetToExcel::DateTimeSerial(const QDateTime &value)
{
    return DateSerial(value.date()) + TimeSerial(value.time());
}

int TDataSetToExcel::ColumnWidth(const ExcelField &field)
{
    // For example, a DateTime field of width 18 gives (18 + 1) × 60 = 1140, plus 6000 = 7140. The
    // result is clamped to the 16-bit field it is written into.
    int w = (field.displayWidth + 1) * 60;
    if (field.defined) {
        switch (field.type) {
        case ExcelFieldType::DateTime: w += 6000; break;
        case ExcelFieldType::Date: w += 1050; break;
        case ExcelFieldType::Time: w += 100; break;
        case ExcelFieldType::AutoInc: w += 1000; break;
        default: break;
        }
    }
    return qBound(0, w, 0xFFFF);
}

bool TDataSetToExcel::WriteFile()
{
    // Resets the row counter, so rowsWritten() reports only this call's rows.
    m_row = 0;
    // A failed export leaves a file of the same name as it was.
    QSaveFile file(m_fileName);
    // The commit at the end replaces the target only after every write succeeded; a cancelled
    // QSaveFile leaves any existing file untouched.
    if (!OpenForReplace(file))
        return false;
    RecordWriter w(file);
    const QList<ExcelField> fields = m_table.fields();
    const int fieldCount = int(fields.size());
    bool ok = true;

    // BOF record; a type of 16 marks a worksheet.
    w.begin(RecBof);
    w.put16(0);
    w.put16(16);
    ok = ok && w.end();

    w.begin(RecCodePage);
    w.put16(1252);
    ok = ok && w.end();

    struct Font { quint16 height; quint16 attr; const char *name; };
    // Heights are in twentieths of a point: 200 is 10 pt. An attribute of 1 makes the second font
    // bold for the header style.
    for (const Font &f : {Font{200, 0, "Arial"}, Font{200, 1, "Arial"}, Font{220, 0, "Courier New"}}) {
        w.begin(RecFont);
        w.put16(f.height);
        w.put16(f.attr);
        w.putText(QByteArray(f.name));
        ok = ok && w.end();
    }

    // Column indices are stored in one byte, so widths are written for at most the first 256
    // columns.
    for (int i = 0; i < fieldCount && i < 256; ++i) {
        w.begin(RecColWidth);
        w.put8(quint8(i));
        w.put8(quint8(i));
        w.put16(quint16(ColumnWidth(fields[i])));
        ok = ok && w.end();
    }

    // The order gives format indices 0-5 as used in CellStyles.
    for (const char *f : {"General", "0", "###,###,##0.00", "dd-mmm-yyyy hh:mm:ss", "dd-mmm-yyyy", "hh:mm:ss"}) {
        w.begin(RecFormat);
        w.putText(QByteArray(f));
        ok = ok && w.end();
    }

    for (const CellStyle &s : CellStyles) {
        w.begin(RecXf);
        w.put8(s.font);
        w.put8(0);
        w.put8(s.format);
        w.put8(s.borders);
        ok = ok && w.end();
    }

    // The header's row count comes from recordCount() and is capped at MaxDataRows; a count that
    // fails to read gives 0.
    const int rows = qMin(m_table.recordCount(), MaxDataRows);
    w.begin(RecDimensions);
    w.put16(0);
    w.put16(quint16(qMax(rows, 0)));
    w.put16(0);
    w.put16(quint16(qBound(0, fieldCount - 1, 0xFFFF)));
    ok = ok && w.end();

    // Row 0 holds the field names in the header style; data starts at row 1.
    for (int c = 0; c < fieldCount; ++c) {
        w.begin(RecLabel);
        w.put16(0);
        w.put16(quint16(c));
        putAttributes(w, HeaderXf);
        w.putCellText(fields[c].name);
        ok = ok && w.end();
    }

    // The count above is only the header's; the walk itself stops at the format's limit.
    for (bool more = ok && m_table.first(); ok && more && m_row < MaxDataRows; more = m_table.next()) {
        // Incremented before writing, so the first data row is 1 and the last possible row is
        // 65,535, which still fits the 16-bit row field.
        ++m_row;
        for (int c = 0; c < fieldCount && ok; ++c) {
            const ExcelField &f = fields[c];
            // Memo and Blob fields get no cell, but they keep their column index, so later columns
            // stay in place.
            if (f.type == ExcelFieldType::Memo || f.type == ExcelFieldType::Blob)
                continue;
            bool readOk = false;
            const QVariant v = m_table.value(c, &readOk);
            if (!readOk)
                continue;   // an unreadable cell is left out; the export goes on
            if (isLabel(f.type)) {
                QString text;
                // A null Boolean is written as its empty text rather than False.
                if (f.type == ExcelFieldType::Boolean && !v.isNull())
                    text = v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
                else
                    text = v.toString();
                w.begin(RecLabel);
                w.put16(quint16(m_row));
                w.put16(quint16(c));
                putAttributes(w, 0);
                w.putCellText(text);
                // A failed flush stops both the column loop and the row loop.
                ok = w.end();
                continue;
            }
            double number = 0;
            // Empty values stay blank rather than becoming 0 or 30-Dec-1899.
            if (v.isNull() || !numberValue(f, v, &number))
                continue;
            w.begin(RecNumber);
            w.put16(quint16(m_row));
            w.put16(quint16(c));
            putAttributes(w, numberStyle(f.type));
            w.putDouble(number);
            ok = w.end();
        }
    }

    w.begin(RecEof);
    // The buffer still holds the last records below FlushAt, so the final flush is required for
    // the file to be complete.
    ok = ok && w.end() && w.flush();
    if (!ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// The entries must follow the column order of tblLog, because value() reads by position. The
// widths feed ColumnWidth.
QList<ExcelField> LogFields()
{
    // EventTime is stored as ISO text; it is exported as a date-time cell.
    return {
        {QStringLiteral("Event_ID"), ExcelFieldType::AutoInc, 10, true},
        {QStringLiteral("EventTime"), ExcelFieldType::DateTime, 18, true},
        {QStringLiteral("User"), ExcelFieldType::Text, 30, true},
        {QStringLiteral("Event"), ExcelFieldType::Text, 200, true},
        {QStringLiteral("EventDescription"), ExcelFieldType::Text, 255, true},
    };
}

namespace {
QString limitQuestion()
{
    const QString limit = QString::number(TDataSetToExcel::MaxDataRows);
    return QStringLiteral("You have more than ") + limit + QStringLiteral(" log entires. Only the first ") + limit
        + QStringLiteral(" will be exported. Do you wish to continue?");
}
} // namespace

// The file-in-use check uses the .xls name, because that is the name written, not the one chosen.
ExportOutcome ExportLogsToFile(const QSqlDatabase &userDatabase, const QString &fileName, QString *writtenName)
{
    if (RefuseFileInUse(TDataSetToExcel::XlsFileName(fileName)))
        return ExportOutcome::Refused;
    // The progress window stays up for the life of this scope, that is, until the export has
    // finished or failed.
    ProgressScope progress(QString(), false);
    SqlTableDataSet table(userDatabase, QStringLiteral("tblLog"), QStringLiteral("Event_ID"), LogFields());
    TDataSetToExcel exporter(table, fileName);
    // The name is reported before writing, so a caller gets it even when the write fails.
    if (writtenName)
        *writtenName = exporter.fileName();
    if (!exporter.WriteFile()) {
        ShowTimedError(QStringLiteral("Could not Export Log."), kNoticeLifetime);
        return ExportOutcome::Failed;
    }
    return ExportOutcome::Exported;
}

ExportOutcome ExportLogsToExcel(const QSqlDatabase &userDatabase, const QString &startFolder)
{
    SqlTableDataSet table(userDatabase, QStringLiteral("tblLog"), QStringLiteral("Event_ID"), LogFields());
    // The row count is read before the save dialog opens, so the limit question comes first. When
    // the count exceeds MaxDataRows and AskQuestion returns true, the command ends as Declined
    // without a dialog.
    if (table.recordCount() > TDataSetToExcel::MaxDataRows
        && AskQuestion(QStringLiteral("Export To Excel"), limitQuestion(), MessageKind::YesNo))
        return ExportOutcome::Declined;
    FileDialogRequest request;
    request.title = QStringLiteral("Save Event Logs to Excel File");
    request.folder = startFolder;
    request.filter = QStringLiteral("Kovra Log Excel File (*.xls)");
    request.defaultSuffix = QStringLiteral("xls");
    request.confirmOverwrite = true;
    const QString chosen = SaveFileName(request);
    // An empty name from the dialog means it was closed without a choice.
    if (chosen.isEmpty())
        return ExportOutcome::Cancelled;
    return ExportLogsToFile(userDatabase, chosen);
}

} // namespace kovra

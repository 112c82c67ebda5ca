// The log spreadsheet: the BIFF2 record stream byte by byte, the row limit and
// its question, the file name rule, failures, and a check by an independent reader.
#include "FileSizeLimit.h"
#include "ScriptedDialogs.h"
#include "TDataSetToExcel.h"
#include "TempHome.h"

#include <QtTest>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>
#include <sys/stat.h>

using namespace kovra;

namespace {

// One record as readRecords splits it: the 16-bit type and the payload after the 4-byte header.
// The accessors read payload offsets as the cell records lay them out: the row at 0, the column at
// 2, three attribute bytes at 4 to 6, and then either a double from 7, or a length byte at 7 with
// the text from 8.
struct Record {
    quint16 type;
    QByteArray data;
    // Little-endian, so payload bytes 01 00 read as 1.
    quint16 u16(int at) const { return qFromLittleEndian<quint16>(data.constData() + at); }
    quint8 u8(int at) const { return quint8(data.at(at)); }
    double number() const
    {
        // The eight bytes from offset 7 are the little-endian bits of a double; memcpy gives them
        // to a double without breaking strict aliasing.
        quint64 bits = qFromLittleEndian<quint64>(data.constData() + 7);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // The single length byte at 7 caps a label at 255 bytes, which is why smallLogCells expects a
    // 300-character text to come out as 255.
    QByteArray labelText() const { return data.mid(8, u8(7)); }
};

// Splits the file into records; fails the test when a length runs past the end.
QList<Record> readRecords(const QString &path)
{
    // A file that cannot be opened yields an empty list, the same result as a malformed one.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    QList<Record> out;
    int pos = 0;
    // Each record is a 4-byte header, type then payload length, followed by the payload. The loop
    // stops when fewer than 4 bytes remain; an end record with length 0 takes exactly those 4
    // bytes.
    while (pos + 4 <= all.size()) {
        const quint16 type = qFromLittleEndian<quint16>(all.constData() + pos);
        const quint16 len = qFromLittleEndian<quint16>(all.constData() + pos + 2);
        // A length that overruns the file throws away every record read so far, so a truncated
        // file gives an empty list rather than partial records.
        if (pos + 4 + len > all.size()) {
            qWarning("record at %d runs past the end", pos);
            return {};
        }
        out.append({type, all.mid(pos + 4, len)});
        pos += 4 + len;
    }
    // One to three bytes left after the last whole record only raise a warning; the records before
    // them are still returned.
    if (pos != all.size())
        qWarning("%d trailing bytes", int(all.size() - pos));
    return out;
}

// Where the records of a five-column log stand: BOF, CODEPAGE, 3 fonts,
// 5 widths, 6 formats, 7 cell styles, DIMENSIONS, 5 header labels.
constexpr int FontsAt = 2, WidthsAt = 5, FormatsAt = 10, XfsAt = 16, XfCount = 7, DimensionsAt = 23, HeaderAt = 24;
// 24 + 5 = 29 is the index of the first data cell. In an empty log it is the index of the end
// record, so emptyLogLayout expects CellsAt + 1 records.
constexpr int CellsAt = HeaderAt + 5;

// The cell style a cell's first attribute byte points at must carry the font
// and format that its second byte names, or readers disagree about the cell.
void checkCellStyle(const QList<Record> &r, const Record &cell)
{
    // Styles are gathered in file order, so a cell's style number is its position among the 0x43
    // records.
    QList<Record> styles;
    for (const Record &rec : r)
        if (rec.type == 0x43)
            styles.append(rec);
    // The low six bits of the first attribute byte select the style; a header's 0x01 selects style
    // 1.
    const int xf = cell.u8(4) & 0x3F;
    QVERIFY2(xf < styles.size(), qPrintable(QString("cell style %1").arg(xf)));
    const Record &style = styles[xf];
    // The second attribute byte carries the font in its top two bits and the format in its low
    // six. For example, 0x83 gives font 2 and format 3, which is exactly what style 4,
    // "\x02\x00\x03\x00", holds.
    QCOMPARE(int(style.u8(0)), cell.u8(5) >> 6);      // font
    QCOMPARE(int(style.u8(2)), cell.u8(5) & 0x3F);    // format
    QCOMPARE(style.u8(3), cell.u8(6));                // borders and shading
}

// A log table as the user database holds it.
class LogDb {
public:
    // Every instance registers the same connection name. Qt replaces a connection that is added
    // again under a name already in use, so only one LogDb may live at a time.
    LogDb()
    {
        m_db = QSqlDatabase::addDatabase("QSQLITE", "tst_excel_log");
        // The file lives in m_dir. That folder already exists here because members are built in
        // declaration order, and m_dir is declared before m_db.
        m_db.setDatabaseName(m_dir.filePath("udb.kdb"));
        m_db.open();
        // Because Event_ID is AUTOINCREMENT, a fresh table numbers the rows that add() inserts 1,
        // 2, 3 and so on in insert order. rowLimitAsksThenWritesFirst65535 relies on this.
        QSqlQuery(m_db).exec("CREATE TABLE tblLog (Event_ID INTEGER PRIMARY KEY AUTOINCREMENT, EventTime TEXT, "
                             "User TEXT, Event TEXT, EventDescription TEXT)");
    }
    ~LogDb()
    {
        // The handle is closed and reset before removeDatabase, because Qt keeps a connection in
        // use, and warns, while any QSqlDatabase copy still refers to it.
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase("tst_excel_log");
    }
    // Inserts count rows, one second apart from start, with the same user and the event "User
    // Login". The description ends in the row's index i, so i = 1 gives "User admin logged in 1".
    void add(int count, const QDateTime &start, const QString &user = QStringLiteral("admin"))
    {
        // A single transaction around every insert lets 70000 rows go in quickly; without it
        // SQLite would commit each insert on its own.
        m_db.transaction();
        QSqlQuery q(m_db);
        q.prepare("INSERT INTO tblLog (EventTime, User, Event, EventDescription) VALUES (?, ?, ?, ?)");
        for (int i = 0; i < count; ++i) {
            // Stored as ISO text, for example 2000-01-01T06:00:00 for i = 0 and
            // 2000-01-01T06:00:01 for i = 1.
            q.addBindValue(start.addSecs(i).toString(Qt::ISODate));
            q.addBindValue(user);
            q.addBindValue("User Login");
            q.addBindValue(QString("User %1 logged in %2").arg(user).arg(i));
            q.exec();
        }
        m_db.commit();
    }
    QSqlDatabase db() const { return m_db; }
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QSqlDatabase m_db;
};

} // namespace

// Each private slot is its own test, and a slot ending in _data supplies the rows for the slot of
// the same name.
class TestExcel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyLogLayout();
    void smallLogCells();
    void cellKinds_data();
    void cellKinds();
    void rowLimitAsksThenWritesFirst65535();
    void rowLimitDeclinedWritesNothing();
    void fileNameBecomesXls_data();
    void fileNameBecomesXls();
    void chosenTxtIsWrittenAsXls();
    void unwritableFileReportsFailure();
    void failedExportKeepsOlderFile();
    void independentReaderSeesTheCells();
    void libreOfficeShowsDates();
    void fixedLogGivesTheKnownBytes();
};

// Writes a log with no rows, then checks each record of the fixed prelude by its position, and
// finally the end record that directly follows the header row.
void TestExcel::emptyLogLayout()
{
    QTemporaryDir dir;
    ListDataSet table(LogFields(), {});
    TDataSetToExcel x(table, dir.filePath("log.xls"));
    QVERIFY(x.WriteFile());
    const QList<Record> r = readRecords(x.fileName());
    // With no data rows, the end record comes right after the five header labels, at index
    // CellsAt.
    QCOMPARE(r.size(), CellsAt + 1);

    QCOMPARE(r[0].type, quint16(9));
    QCOMPARE(r[0].data, QByteArray("\x00\x00\x10\x00", 4));
    QCOMPARE(r[1].type, quint16(0x42));                       // code page 1252
    QCOMPARE(r[1].data, QByteArray("\xE4\x04", 2));

    const struct { quint16 height; quint16 attr; const char *name; } fonts[] = {
        {200, 0, "Arial"}, {200, 1, "Arial"}, {220, 0, "Courier New"}};
    for (int i = 0; i < 3; ++i) {
        const Record &f = r[FontsAt + i];
        QCOMPARE(f.type, quint16(0x31));
        // A font record holds a 2-byte height, 2-byte attributes, a length byte at offset 4 and
        // then the name, so its size is the name length + 5; "Arial" gives 10.
        QCOMPARE(f.data.size(), int(std::strlen(fonts[i].name)) + 5);
        QCOMPARE(f.u16(0), fonts[i].height);
        QCOMPARE(f.u16(2), fonts[i].attr);
        QCOMPARE(f.data.mid(5, f.u8(4)), QByteArray(fonts[i].name));
    }

    // (display width + 1) * 60, plus 1000 for the key and 6000 for the time stamp
    const quint16 widths[] = {11 * 60 + 1000, 19 * 60 + 6000, 31 * 60, 201 * 60, 256 * 60};
    // Each width record names a first and a last column, here the same one. For example, column 1
    // gets 19 * 60 + 6000 = 7140.
    for (int i = 0; i < 5; ++i) {
        const Record &w = r[WidthsAt + i];
        QCOMPARE(w.type, quint16(0x24));
        QCOMPARE(w.data.size(), 4);
        QCOMPARE(w.u8(0), quint8(i));
        QCOMPARE(w.u8(1), quint8(i));
        QCOMPARE(w.u16(2), widths[i]);
    }

    // A format record is a length byte followed by the string, so "General" takes 8 bytes.
    const char *formats[] = {"General", "0", "###,###,##0.00", "dd-mmm-yyyy hh:mm:ss", "dd-mmm-yyyy", "hh:mm:ss"};
    for (int i = 0; i < 6; ++i) {
        const Record &f = r[FormatsAt + i];
        QCOMPARE(f.type, quint16(0x1E));
        QCOMPARE(f.data.size(), int(std::strlen(formats[i])) + 1);
        QCOMPARE(f.data.mid(1, f.u8(0)), QByteArray(formats[i]));
    }

    // font, unused, format, borders: text, header, integer, decimal, date-time, date, time
    const char *styles[] = {"\x00\x00\x00\x00", "\x01\x00\x00\xF8", "\x02\x00\x01\x00", "\x02\x00\x02\x00",
                            "\x02\x00\x03\x00", "\x02\x00\x04\x00", "\x02\x00\x05\x00"};
    for (int i = 0; i < XfCount; ++i) {
        QCOMPARE(r[XfsAt + i].type, quint16(0x43));
        QCOMPARE(r[XfsAt + i].data, QByteArray(styles[i], 4));
    }

    // With no data rows, the last-row field at offset 2 is 0, which fits smallLogCells' rule that
    // this field equals the row count.
    const Record &dim = r[DimensionsAt];
    QCOMPARE(dim.type, quint16(0));
    QCOMPARE(dim.data, QByteArray("\x00\x00\x00\x00\x00\x00\x04\x00", 8));

    const char *headers[] = {"Event_ID", "EventTime", "User", "Event", "EventDescription"};
    for (int i = 0; i < 5; ++i) {
        const Record &h = r[HeaderAt + i];
        QCOMPARE(h.type, quint16(4));
        // Row, column, three attribute bytes and a length byte come before the text, making 8
        // bytes, so "User" gives 12.
        QCOMPARE(h.data.size(), int(std::strlen(headers[i])) + 8);
        QCOMPARE(h.u16(0), quint16(0));
        QCOMPARE(h.u16(2), quint16(i));
        // Every header uses style 1 together with font 1 from 0x40; checkCellStyle confirms that
        // style 1 agrees with these bytes.
        QCOMPARE(h.data.mid(4, 3), QByteArray("\x01\x40\xF8", 3));
        checkCellStyle(r, h);
        QCOMPARE(h.labelText(), QByteArray(headers[i]));
    }
    // The stream ends with type 10 and an empty payload.
    QCOMPARE(r.last().type, quint16(10));
    QCOMPARE(r.last().data.size(), 0);
}

// Two rows: the first checks a key, a time stamp and a text cell in detail; the second checks a
// midnight date, an empty text and a text cut short.
void TestExcel::smallLogCells()
{
    QTemporaryDir dir;
    // 300 characters is more than a label's length byte can hold.
    const QString longText(300, QChar('x'));
    // 1 January 2000 is day 36526 of the spreadsheet calendar; 06:00 is a quarter day.
    ListDataSet table(LogFields(), {
        {7, QString("2000-01-01T06:00:00"), "admin", "User Login", "User admin logged in"},
        {8, QString("2000-01-02T00:00:00"), "", "Database Backup", longText},
    });
    TDataSetToExcel x(table, dir.filePath("log.xls"));
    QVERIFY(x.WriteFile());
    const QList<Record> r = readRecords(x.fileName());
    QCOMPARE(r[DimensionsAt].type, quint16(0));
    QCOMPARE(r[DimensionsAt].u16(2), quint16(2));   // last row: the row count
    // Data cells lie between the header labels and the end record: 2 rows times 5 columns makes
    // 10.
    const QList<Record> cells = r.mid(CellsAt, r.size() - CellsAt - 1);
    QCOMPARE(cells.size(), 10);

    const Record &id = cells[0];
    QCOMPARE(id.type, quint16(3));
    QCOMPARE(id.data.size(), 15);
    // Data starts in row 1, because row 0 holds the headers.
    QCOMPARE(id.u16(0), quint16(1));
    QCOMPARE(id.u16(2), quint16(0));
    QCOMPARE(id.data.mid(4, 3), QByteArray("\x02\x81\x00", 3));   // font 2, format "0"
    QCOMPARE(id.number(), 7.0);
    checkCellStyle(r, id);

    const Record &time = cells[1];
    QCOMPARE(time.type, quint16(3));
    QCOMPARE(time.data.size(), 15);
    QCOMPARE(time.data.mid(4, 3), QByteArray("\x04\x83\x00", 3));   // font 2, date-time format
    // Day 36526 plus 6 of 24 hours gives 36526.25.
    QCOMPARE(time.number(), 36526.25);
    checkCellStyle(r, time);

    // Cells come in row order and then column order, so cells[3] is row 1, column 3. Text cells
    // use style 0, with all three attribute bytes zero.
    const Record &event = cells[3];
    QCOMPARE(event.type, quint16(4));
    // The 8-byte prefix plus the 10 bytes of "User Login".
    QCOMPARE(event.data.size(), 8 + 10);
    QCOMPARE(event.u16(0), quint16(1));
    QCOMPARE(event.u16(2), quint16(3));
    QCOMPARE(event.data.mid(4, 3), QByteArray("\x00\x00\x00", 3));
    QCOMPARE(event.labelText(), QByteArray("User Login"));
    checkCellStyle(r, event);

    // cells[6] is row 2's time stamp: midnight on the next day, one day after 36526.
    QCOMPARE(cells[6].number(), 36527.0);
    QCOMPARE(cells[7].type, quint16(4));
    QCOMPARE(cells[7].labelText(), QByteArray());          // an empty text is an empty label
    // cells[9] is row 2's description, the 300 x's cut to 255 bytes.
    const Record &cut = cells[9];
    QCOMPARE(cut.u16(0), quint16(2));
    QCOMPARE(cut.u8(7), quint8(255));
    QCOMPARE(cut.data.size(), 8 + 255);
    QCOMPARE(cut.labelText(), QByteArray(255, 'x'));
}

// Each row is one value of one field type, paired with what it must produce: record type 3
// (number) or 4 (label), the second attribute byte, and the expected number or text.
void TestExcel::cellKinds_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("recordType");   // -1: no cell
    QTest::addColumn<int>("attribute");
    QTest::addColumn<double>("number");
    QTest::addColumn<QByteArray>("text");

    using T = ExcelFieldType;
    QTest::newRow("integer") << int(T::Integer) << QVariant(-42) << 3 << 0x81 << -42.0 << QByteArray();
    QTest::newRow("large integer") << int(T::LargeInt) << QVariant(qint64(1) << 40) << 3 << 0x81
                                   << double(qint64(1) << 40) << QByteArray();
    QTest::newRow("float") << int(T::Float) << QVariant(1234.5) << 3 << 0x82 << 1234.5 << QByteArray();
    QTest::newRow("currency") << int(T::Currency) << QVariant(QString("12.25")) << 3 << 0x82 << 12.25 << QByteArray();
    // 18:00 is three quarters of a day, so 0.75.
    QTest::newRow("date") << int(T::Date) << QVariant(QDate(2000, 1, 1)) << 3 << 0x84 << 36526.0 << QByteArray();
    QTest::newRow("time") << int(T::Time) << QVariant(QTime(18, 0)) << 3 << 0x85 << 0.75 << QByteArray();
    // Noon on 1899-12-31 gives 1.5, so that date is day 1 and day 0 is 1899-12-30.
    QTest::newRow("date-time value") << int(T::DateTime) << QVariant(QDateTime(QDate(1899, 12, 31), QTime(12, 0)))
                                     << 3 << 0x83 << 1.5 << QByteArray();
    // A boolean is written as the label "True" in style 0, not as a number.
    QTest::newRow("boolean") << int(T::Boolean) << QVariant(true) << 4 << 0 << 0.0 << QByteArray("True");
    // The characters of this text all exist in code page 1252 and become one byte each, so the
    // label is as many bytes long as the text has characters.
    QTest::newRow("latin-1 text") << int(T::Text) << QVariant(QString::fromUtf8("j\xc3\xb6rg01 Caf\xc3\xa9"))
                                  << 4 << 0 << 0.0 << QByteArray("j\xf6rg01 Caf\xe9");
    // The code page's own letters in 0x80-0x9F; what it lacks becomes one "?" per character.
    QTest::newRow("code page 1252 letters") << int(T::Text) << QVariant(QString::fromUtf8("\xe2\x82\xac \xc5\x92 \xe2\x80\x9cx\xe2\x80\x9d \xc5\xb8"))
                                            << 4 << 0 << 0.0 << QByteArray("\x80 \x8c \x93x\x94 \x9f");
    // Each character the code page lacks becomes exactly one "?", whatever its width in UTF-16, so
    // four such characters separated by blanks give "? ? ? ?".
    QTest::newRow("outside the code page") << int(T::Text)
                                           << QVariant(QString::fromUtf8("\xd0\x96 \xf0\x9f\x94\x92 \xc2\x81 \xe4\xb8\xad"))
                                           << 4 << 0 << 0.0 << QByteArray("? ? ? ?");
    // The cut counts characters, not the halves of a surrogate pair.
    QTest::newRow("long text of wide characters") << int(T::Text) << QVariant(QString::fromUtf8("\xf0\x9f\x94\x92").repeated(300))
                                                  << 4 << 0 << 0.0 << QByteArray(255, '?');
    // Memo, blob, a null number and an unreadable date produce no cell at all (recordType -1).
    QTest::newRow("memo") << int(T::Memo) << QVariant(QString("long")) << -1 << 0 << 0.0 << QByteArray();
    QTest::newRow("blob") << int(T::Blob) << QVariant(QByteArray("\x01\x02")) << -1 << 0 << 0.0 << QByteArray();
    QTest::newRow("null number stays blank") << int(T::Integer) << QVariant() << -1 << 0 << 0.0 << QByteArray();
    QTest::newRow("unreadable date stays blank") << int(T::DateTime) << QVariant(QString("yesterday"))
                                                 << -1 << 0 << 0.0 << QByteArray();
}

void TestExcel::cellKinds()
{
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QFETCH(int, recordType);
    QFETCH(int, attribute);
    QFETCH(double, number);
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    // A marker column after the tested one shows that the row goes on after a skipped cell.
    ListDataSet table({{"F", ExcelFieldType(type), 10, true}, {"Marker", ExcelFieldType::Text, 5, true}},
                      {{value, QString("m")}});
    TDataSetToExcel x(table, dir.filePath("kinds.xls"));
    QVERIFY(x.WriteFile());
    const QList<Record> r = readRecords(x.fileName());
    QList<Record> cells;
    // Keeping only row 1 drops the header labels in row 0.
    for (const Record &rec : r)
        if ((rec.type == 3 || rec.type == 4) && rec.u16(0) == 1)
            cells.append(rec);
    // The marker is the last row-1 cell whether or not the tested cell was written, which shows
    // the row went on past a skipped cell.
    QCOMPARE(cells.last().labelText(), QByteArray("m"));
    if (recordType < 0) {
        QCOMPARE(cells.size(), 1);
        return;
    }
    QCOMPARE(cells.size(), 2);
    const Record &c = cells.first();
    QCOMPARE(int(c.type), recordType);
    // Only the second attribute byte is compared, that is the font and format bits; 0x82 means
    // font 2, format 2.
    QCOMPARE(int(c.u8(5)), attribute);
    checkCellStyle(r, c);
    if (recordType == 3) {
        // A number record is 7 bytes of position and attributes plus an 8-byte double, 15 in all.
        QCOMPARE(c.data.size(), 15);
        QCOMPARE(c.number(), number);
    } else {
        QCOMPARE(c.labelText(), text);
    }
}

// 70000 entries exceed the limit; answering Yes writes 65535 rows.
void TestExcel::rowLimitAsksThenWritesFirst65535()
{
    TempHome home;
    LogDb log;
    log.add(70000, QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    ScriptedDialogs dialogs;
    dialogs.answerYes();
    dialogs.queueFile(log.dir() + "/big.xls");
    QCOMPARE(ExportLogsToExcel(log.db(), home.file("Export")), ExportOutcome::Exported);
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(dialogs.shown().first().caption, QString("Export To Excel"));
    QCOMPARE(dialogs.shown().first().kind, MessageKind::YesNo);
    // The text is compared word for word, including its spelling.
    QCOMPARE(dialogs.shown().first().text,
             QString("You have more than 65535 log entires. Only the first 65535 will be exported. "
                     "Do you wish to continue?"));
    QCOMPARE(dialogs.fileRequests().size(), 1);
    QCOMPARE(dialogs.fileRequests().first().title, QString("Save Event Logs to Excel File"));
    QCOMPARE(dialogs.fileRequests().first().defaultSuffix, QString("xls"));
    QVERIFY(dialogs.fileRequests().first().confirmOverwrite);

    const QList<Record> r = readRecords(log.dir() + "/big.xls");
    QCOMPARE(r[DimensionsAt].u16(2), quint16(65535));
    int lastRow = 0;
    int idCells = 0;
    double lastId = 0;
    for (const Record &rec : r) {
        // Number cells in column 0 are the key cells, one for each written row.
        if (rec.type == 3 && rec.u16(2) == 0) {
            ++idCells;
            lastId = rec.number();
        }
        // The largest row index among number and label cells; the header row 0 never raises it.
        if ((rec.type == 3 || rec.type == 4))
            lastRow = qMax(lastRow, int(rec.u16(0)));
    }
    // 65535 key cells with the highest row being 65535 means rows 1 to 65535 were written and
    // nothing more. A last key of 65535 means they are the lowest keys.
    QCOMPARE(idCells, 65535);
    QCOMPARE(lastRow, 65535);
    QCOMPARE(lastId, 65535.0);   // the first entries, in key order
}

// 65536 entries is one over the limit; answering No gives Declined before any file is asked for.
void TestExcel::rowLimitDeclinedWritesNothing()
{
    TempHome home;
    LogDb log;
    log.add(65536, QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    ScriptedDialogs dialogs;
    dialogs.answerNo();
    QCOMPARE(ExportLogsToExcel(log.db(), home.file("Export")), ExportOutcome::Declined);
    QVERIFY(dialogs.fileRequests().isEmpty());
    QVERIFY(QDir(home.file("Export")).isEmpty());

    // Exactly the limit asks nothing.
    QSqlQuery(log.db()).exec("DELETE FROM tblLog WHERE Event_ID = 1");
    // Deleting one entry leaves exactly 65535. The record of shown dialogs is cleared, so the
    // check below sees only this second export.
    dialogs.clear();
    // An empty name stands for a cancelled save dialog, giving Cancelled; no question comes first,
    // because 65535 does not exceed the limit.
    dialogs.queueFile(QString());   // dialog cancelled
    QCOMPARE(ExportLogsToExcel(log.db(), home.file("Export")), ExportOutcome::Cancelled);
    QVERIFY(dialogs.shown().isEmpty());
}

// Only the extension of the last path component is replaced or added.
void TestExcel::fileNameBecomesXls_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("txt") << "/tmp/log.txt" << "/tmp/log.xls";
    QTest::newRow("no extension") << "/tmp/log" << "/tmp/log.xls";
    QTest::newRow("already xls") << "/tmp/log.xls" << "/tmp/log.xls";
    QTest::newRow("two dots") << "/tmp/log.2026.txt" << "/tmp/log.2026.xls";
    // The dot belongs to a folder, not to the name, so .xls is appended.
    QTest::newRow("dotted folder") << "/tmp/v1.2/log" << "/tmp/v1.2/log.xls";
    // A leading dot starts a hidden name rather than an extension, so ".log" becomes ".log.xls".
    QTest::newRow("hidden name") << "/tmp/.log" << "/tmp/.log.xls";
}

void TestExcel::fileNameBecomesXls()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(TDataSetToExcel::XlsFileName(chosen), written);
}

void TestExcel::chosenTxtIsWrittenAsXls()
{
    TempHome home;
    LogDb log;
    log.add(3, QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    ScriptedDialogs dialogs;
    dialogs.queueFile(log.dir() + "/events.txt");
    QCOMPARE(ExportLogsToExcel(log.db(), home.file("Export")), ExportOutcome::Exported);
    // Choosing a ".txt" name creates no .txt file; the data is written to events.xls.
    QVERIFY(!QFile::exists(log.dir() + "/events.txt"));
    const QList<Record> r = readRecords(log.dir() + "/events.xls");
    QVERIFY(!r.isEmpty());
    // Three entries give a last-row value of 3.
    QCOMPARE(r[DimensionsAt].u16(2), quint16(3));
    QVERIFY(dialogs.shown().isEmpty());
}

void TestExcel::unwritableFileReportsFailure()
{
    TempHome home;
    LogDb log;
    log.add(1, QDateTime::currentDateTime());
    ScriptedDialogs dialogs;
    // The folder does not exist, so opening the file fails.
    dialogs.queueFile(log.dir() + "/no such folder/log.xls");
    QCOMPARE(ExportLogsToExcel(log.db(), home.file("Export")), ExportOutcome::Failed);
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(dialogs.shown().first().text, QString("Could not Export Log."));
    QCOMPARE(dialogs.shown().first().caption, QString("Error"));
    // The error message disappears after 5000 ms.
    QCOMPARE(dialogs.shown().first().lifetimeMs, 5000);
}

// A disk that fills during the export leaves an older file of that name as
// it was; a new file is its owner's alone.
void TestExcel::failedExportKeepsOlderFile()
{
    TempHome home;
    LogDb log;
    log.add(50, QDateTime::currentDateTime());
    ScriptedDialogs dialogs;
    const QString file = log.dir() + "/log.xls";
    {
        QFile older(file);
        QVERIFY(older.open(QIODevice::WriteOnly));
        // Recognisable content, so that any overwrite shows up below.
        older.write("last month's log");
    }
    dialogs.queueFile(file);
    {
        // The limit applies only inside this block. Fifty entries plus the fixed prelude need more
        // than 64 bytes, so the write fails partway.
        FileSizeLimit full(64);
        QCOMPARE(ExportLogsToExcel(log.db(), home.file("Export")), ExportOutcome::Failed);
    }
    QCOMPARE(dialogs.texts(), QStringList{"Could not Export Log."});
    QFile older(file);
    QVERIFY(older.open(QIODevice::ReadOnly));
    QCOMPARE(older.readAll(), QByteArray("last month's log"));
    // The pattern also catches any hidden or suffixed file next to log.xls; only log.xls is found,
    // so the failed export left nothing behind.
    QCOMPARE(QDir(log.dir()).entryList({"log.xls*", ".log.xls*"}, QDir::Files | QDir::Hidden), QStringList{"log.xls"});

    const QString fresh = log.dir() + "/fresh.xls";
    dialogs.queueFile(fresh);
    QCOMPARE(ExportLogsToExcel(log.db(), home.file("Export")), ExportOutcome::Exported);
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(fresh).constData(), &st) == 0);
    // The new file's permission bits are 0600: read and write for its owner only.
    QCOMPARE(int(st.st_mode & 07777), 0600);
}

namespace {
// Tries /usr/bin/python3 first, then python3 on the PATH, and returns the first one that can
// import xlrd. findExecutable gives an empty string when it finds nothing, and the isEmpty check
// passes over that. The result is empty if neither works.
QString pythonWithXlrd()
{
    for (const QString &candidate : {QString("/usr/bin/python3"), QStandardPaths::findExecutable("python3")}) {
        if (!candidate.isEmpty() && QFile::exists(candidate)
            && QProcess::execute(candidate, {"-c", "import xlrd"}) == 0)
            return candidate;
    }
    return QString();
}
} // namespace

void TestExcel::independentReaderSeesTheCells()
{
    // python3-xlrd reads BIFF2 on its own terms: if it agrees, spreadsheet programs will.
    const QString python = pythonWithXlrd();
    // Skips instead of failing when the reader is absent.
    if (python.isEmpty())
        QSKIP("python3 with the xlrd module (Debian package python3-xlrd) is not installed");

    TempHome home;
    LogDb log;
    // A name outside ASCII: without a code page xlrd cannot decode the file at all.
    log.add(2, QDateTime(QDate(2000, 1, 1), QTime(6, 0)), QString::fromUtf8("j\xc3\xb6rg01"));
    ScriptedDialogs dialogs;
    dialogs.queueFile(log.dir() + "/log.xls");
    QCOMPARE(ExportLogsToExcel(log.db(), home.file("Export")), ExportOutcome::Exported);

    // Prints seven lines: the sheet size; the three rows joined by "|", with floats to six places;
    // the format string of cell (1,1); that cell's font name together with the header font's bold
    // flag; and, from a second open without formatting info, whether (1,1) is a date and (1,0) a
    // number, plus (1,1) as a date tuple.
    const char *script = R"(
import io, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True, logfile=io.StringIO())
sheet = book.sheet_by_index(0)
print(sheet.nrows, sheet.ncols)
for r in range(sheet.nrows):
    print("|".join(("%.6f" % v) if isinstance(v, float) else v for v in sheet.row_values(r)))
cell = sheet.cell(1, 1)
xf = book.xf_list[cell.xf_index]
print(book.format_map[xf.format_key].format_str)
header = book.xf_list[sheet.cell(0, 0).xf_index]
print(book.font_list[xf.font_index].name, book.font_list[header.font_index].bold)
plain = xlrd.open_workbook(sys.argv[1], logfile=io.StringIO()).sheet_by_index(0)
print(plain.cell(1, 1).ctype == xlrd.XL_CELL_DATE, plain.cell(1, 0).ctype == xlrd.XL_CELL_NUMBER,
      xlrd.xldate_as_tuple(plain.cell(1, 1).value, 0))
)";
    QProcess p;
    p.start(python, {"-c", script, log.dir() + "/log.xls"});
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitCode() == 0, qPrintable(err));
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() == 7, qPrintable(lines.join("\n")));
    QCOMPARE(lines[0], QString("3 5"));
    QCOMPARE(lines[1], QString("Event_ID|EventTime|User|Event|EventDescription"));
    QCOMPARE(lines[2], QString::fromUtf8("1.000000|36526.250000|j\xc3\xb6rg01|User Login|User j\xc3\xb6rg01 logged in 0"));
    // One second later is 1/86400, about 0.0000116 of a day, so 36526.25 becomes 36526.250012 when
    // printed.
    QCOMPARE(lines[3], QString::fromUtf8("2.000000|36526.250012|j\xc3\xb6rg01|User Login|User j\xc3\xb6rg01 logged in 1"));
    QCOMPARE(lines[4], QString("dd-mmm-yyyy hh:mm:ss"));
    QCOMPARE(lines[5], QString("Courier New 1"));
    // Date mode 0 is the 1900 date system, in which 36526.25 is 2000-01-01 06:00.
    QCOMPARE(lines[6], QString("True True (2000, 1, 1, 6, 0, 0)"));
}

void TestExcel::libreOfficeShowsDates()
{
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        QSKIP("LibreOffice Calc (Debian package libreoffice-calc-nogui) is not installed");

    TempHome home;
    LogDb log;
    log.add(2, QDateTime(QDate(2026, 12, 12), QTime(13, 45, 7)), QString::fromUtf8("j\xc3\xb6rg01"));
    ScriptedDialogs dialogs;
    dialogs.queueFile(log.dir() + "/log.xls");
    QCOMPARE(ExportLogsToExcel(log.db(), home.file("Export")), ExportOutcome::Exported);

    // Its own profile folder, so that a running office or a parallel test does not interfere.
    QTemporaryDir profile;
    QProcess p;
    // UserInstallation takes a file URL, hence fromLocalFile on the profile path.
    p.start(soffice, {"-env:UserInstallation=" + QUrl::fromLocalFile(profile.path()).toString(), "--headless",
                      "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", log.dir(),
                      log.dir() + "/log.xls"});
    QVERIFY(p.waitForFinished(180000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    QFile csv(log.dir() + "/log.csv");
    // Conversion writes log.csv into outdir; if it is missing, the converter's own output is
    // shown.
    QVERIFY2(csv.open(QIODevice::ReadOnly), p.readAllStandardOutput().constData());
    const QStringList lines = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0].trimmed(), QString("Event_ID,EventTime,User,Event,EventDescription"));
    // The date-time format dd-mmm-yyyy hh:mm:ss shown as 12-Dec-2026 13:45:07 proves that the
    // cell's format is honoured.
    QCOMPARE(lines[1].trimmed(), QString::fromUtf8("1,12-Dec-2026 13:45:07,j\xc3\xb6rg01,User Login,User j\xc3\xb6rg01 logged in 0"));
    QCOMPARE(lines[2].trimmed(), QString::fromUtf8("2,12-Dec-2026 13:45:08,j\xc3\xb6rg01,User Login,User j\xc3\xb6rg01 logged in 1"));
}

// The export of a fixed log, compared with a file written by an earlier, slower
// version of the exporter: making it faster must not change a byte. The rows
// reach every cell path: code page characters and ones outside it, cut texts,
// NULLs, time stamps in each accepted form and ones that are not, key gaps.
void TestExcel::fixedLogGivesTheKnownBytes()
{
    TempHome home;
    LogDb log;
    QSqlQuery q(log.db());
    // Keys are given explicitly, so the gaps between them and the large last key stay fixed.
    QVERIFY(q.prepare("INSERT INTO tblLog (Event_ID, EventTime, User, Event, EventDescription) VALUES (?, ?, ?, ?, ?)"));
    // A default QVariant binds as SQL NULL.
    const QVariant null;
    const QList<QVariantList> rows = {
        {1, "2026-01-05T08:00:00", "admin", "User Login", "User admin logged in"},
        {2, "2026-01-05 08:00:01", "kovraservice", "Database Backup", "KovraConsole Database Backup -x260105-080001.zip"},
        {5, "2026-01-05T08:00:02.250", QString::fromUtf8("j\xc3\xb6rg01"), "Kovra Account Edit",
         QString::fromUtf8("Preis 5 \xe2\x82\xac \xe2\x80\x93 \xe2\x80\x9eZ\xc3\xa4hler\xe2\x80\x9c \xce\xa9 \xf0\x9f\x98\x80 end")},
        {6, "2026-01-05", null, "", null},
        {7, null, "admin", "Log Deleted", QString(300, QChar('x')) + "y"},
        {8, "yesterday", "admin", "User Logout", "tab\tand\nnewline"},
        {9, "2026-02-29T00:00:00", "admin", "User Login", "no such day"},
        {10, "  2026-12-31T23:59:59  ", "admin", "User Login", "blanks around the time"},
        {11, "1899-12-30T00:00:00", "admin", "User Login", "day zero"},
        {4294967296LL, "2026-06-30T12:34:56Z", QString(40, QChar(0xE9)), QString(255, QChar('e')),
         QString(254, QChar('d')) + QString::fromUtf8("\xf0\x9f\x98\x80")},
    };
    // Each row binds its five values in column order before exec.
    for (const QVariantList &row : rows) {
        for (const QVariant &v : row)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    // Ordinary entries after the odd ones, written by the next free keys.
    log.add(40, QDateTime(QDate(2026, 3, 1), QTime(23, 59, 40)));

    const QString file = log.dir() + "/fixed.xls";
    // Writes straight to the given path, with no dialogs.
    QCOMPARE(ExportLogsToFile(log.db(), file), ExportOutcome::Exported);
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray actual = written.readAll();
    QFile known(QStringLiteral(KOVRA_SOURCE_DIR "/tests/shell/fixtures/fixed_log.xls"));
    QVERIFY2(known.open(QIODevice::ReadOnly), qPrintable(known.fileName()));
    const QByteArray expected = known.readAll();
    if (actual != expected) {
        // at stops at the first differing byte, or at the shorter length if one file is a prefix
        // of the other.
        int at = 0;
        while (at < qMin(actual.size(), expected.size()) && actual[at] == expected[at])
            ++at;
        // The written file lies in the LogDb's temporary folder, which is deleted when the test
        // ends, so it is copied out to the temp folder for inspection.
        const QString kept = QDir::temp().filePath("fixed_log.actual.xls");
        // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
        QFile::remove(kept);
        QFile::copy(file, kept);
        QFAIL(qPrintable(QString("%1 bytes written, %2 known; first difference at byte %3; written file kept as %4")
                             .arg(actual.size()).arg(expected.size()).arg(at).arg(kept)));
    }
}

// Runs the tests under a QCoreApplication, without any GUI.
QTEST_GUILESS_MAIN(TestExcel)
#include "tst_excel.moc"

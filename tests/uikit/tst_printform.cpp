// The print form's PDF file: a report that cannot be written completely never
// takes the place of the file that was there.
#include "FileSizeLimit.h"
#include "TfrmPrint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace kovra;

namespace {

// Forty rows numbered 001 to 040, each with a value of seven times its row number.
ReportData report()
{
    ReportData r;
    r.title = "Kovra Template";
    r.heading = "Kovra Template file";
    r.columns = QStringList{"Option Number", "Option Name", "Value"};
    for (int i = 1; i <= 40; ++i)
        r.rows << QStringList{QString("%1").arg(i, 3, 10, QChar('0')), "Option", QString::number(i * 7)};
    return r;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns the file's permission bits, or -1 when stat fails.
int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TestPrintForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failedPdfKeepsOlderFile();
    void pdfModes();
};

void TestPrintForm::failedPdfKeepsOlderFile()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("options.pdf");
    {
        QFile older(pdf);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("yesterday's print");
    }
    {
        // While this limit is in force, writePdf must fail. Afterwards the older file's bytes are
        // unchanged, and no other file, hidden ones included, is left in the folder.
        FileSizeLimit full(256);
        QVERIFY(!TfrmPrint(report()).writePdf(pdf));
    }
    QCOMPARE(bytesOf(pdf), QByteArray("yesterday's print"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"options.pdf"});

    // Without the limit, the same report replaces the file with a real PDF.
    QVERIFY(TfrmPrint(report()).writePdf(pdf));
    QVERIFY(bytesOf(pdf).startsWith("%PDF"));
}

void TestPrintForm::pdfModes()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("new.pdf");
    QVERIFY(TfrmPrint(report()).writePdf(pdf));
    // A new file is created with mode 0600, and replacing a file that has mode 0644 keeps 0644.
    QCOMPARE(modeOf(pdf), 0600);
    QVERIFY(::chmod(QFile::encodeName(pdf).constData(), 0644) == 0);
    QVERIFY(TfrmPrint(report()).writePdf(pdf));
    QCOMPARE(modeOf(pdf), 0644);
}

QTEST_MAIN(TestPrintForm)
#include "tst_printform.moc"

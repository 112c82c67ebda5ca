// The option template window's rules: generation buttons and reset, Edit,
// Load and Save with their results and mends, the save questions, and the
// printed template read back from its PDF.
#include "InstallationFolder.h"
#include "ScriptedDialogs.h"
#include "TemplateEditor.h"

#include "ExchangeFiles.h"
#include "Schema.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSqlQuery>
#include <QtTest>

using namespace kovra;

namespace {

// The exact question texts, compared against what ScriptedDialogs recorded.
const QString kResetQuestion = QStringLiteral("Are you sure you want to reset the Template to its default values?");
const QString kSaveQuestion = QStringLiteral("Do you wish to save this Template?");

QString templateValue(InstallationFolder &home, const QString &displayNumber)
{
    // The lookup is by display number, so callers pass "019" for option 013 and "806" for the
    // version.
    QSqlQuery q = RunSql(home.db().accountDatabase(), "SELECT OptionDefault FROM tblTemplate WHERE OptionNumber = ?",
                         {displayNumber});
    // With no matching row it returns a null QString, so a comparison against an expected value
    // fails instead of passing silently.
    return q.next() ? q.value(0).toString() : QString();
}

// Row index of a display number in the window's list.
int rowOf(const TemplateEditor &editor, const QString &displayNumber)
{
    const QList<TemplateRow> rows = editor.rows();
    // A linear search over the rows the editor shows. It returns -1 when the display number is not
    // listed.
    for (int i = 0; i < rows.size(); ++i)
        if (rows.at(i).displayNumber == displayNumber)
            return i;
    return -1;
}

// A template file of a generation with option 013 (display "019") set.
QString templateFile(InstallationFolder &home, const QString &generation, const QString &consolePort)
{
    // Loading the catalogue replaces tblTemplate with that generation's rows before "019" is set.
    // For example, "014" and "4100" write Export/t0144100.tpl. qFatal stops the whole run if the
    // file cannot be written, because every later step depends on it.
    home.db().LoadTemplateCatalogue(generation);
    RunSql(home.db().accountDatabase(), "UPDATE tblTemplate SET OptionDefault = ? WHERE OptionNumber = '019'",
           {consolePort});
    const QString file = home.file("Export/t" + generation + consolePort + ".tpl");
    if (!SaveTemplateFile(home.db(), file))
        qFatal("template file not written");
    return file;
}

// The window as the main window opens it.
struct OpenedTemplate {
    // The comma operator runs LoadTemplateCatalogue("014") before the editor is built from
    // home.db(). The window therefore always opens on a fresh 1.4x template, whatever generation
    // templateFile left in tblTemplate.
    explicit OpenedTemplate(InstallationFolder &home) : editor((home.db().LoadTemplateCatalogue("014"), home.db())) {}
    TemplateEditor editor;
};

} // namespace

class TestTemplateEditor : public QObject {
    Q_OBJECT
private slots:
    void generationButtons();
    void editRefusesReadOnlyAndSetsMark();
    void loadResults();
    void loadOtherGenerationRestoresTable();
    void saveQuestionsStayOpenWhenNotSaved();
    void printedTemplateReadBack();
};

void TestTemplateEditor::generationButtons()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    OpenedTemplate t(home);
    TemplateEditor &editor = t.editor;
    // A freshly opened window lists the 85 rows of the 1.4x catalogue, under the default name, and
    // is unmodified.
    QCOMPARE(editor.rows().size(), 85);
    QCOMPARE(editor.name(), QString("Default Template"));
    QCOMPARE(editor.chosenGeneration(), QString("014"));
    QVERIFY(!editor.modified());

    // No: the window checks V1.4x back, and that check asks nothing.
    dialogs.answerNo();
    // After a No to the reset question, generationChosen returns false and leaves the table alone.
    QVERIFY(!editor.generationChosen("010"));
    QCOMPARE(dialogs.texts(), QStringList{kResetQuestion});
    // Re-choosing the remembered generation returns true without a question, since the count of
    // shown dialogs stays at 1.
    QVERIFY(editor.generationChosen(editor.rememberedGeneration()));
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(editor.chosenGeneration(), QString("014"));
    QCOMPARE(editor.rows().size(), 85);

    // Yes: the 1.0x catalogue, remembered.
    dialogs.answerYes();
    QVERIFY(editor.generationChosen("010"));
    QCOMPARE(editor.rows().size(), 79);
    QCOMPARE(editor.rememberedGeneration(), QString("010"));
    // Choosing 010 reloaded the table with its 79 rows, including the version value "0100" under
    // display 806.
    QCOMPARE(templateValue(home, "806"), QString("0100"));

    // Reset to Defaults resets to the chosen generation; No keeps the edit.
    RunSql(home.db().accountDatabase(), "UPDATE tblTemplate SET OptionDefault = '5000' WHERE OptionNumber = '019'");
    dialogs.answerNo();
    QVERIFY(!editor.resetToDefaults());
    QCOMPARE(templateValue(home, "019"), QString("5000"));
    dialogs.answerYes();
    QVERIFY(editor.resetToDefaults());
    // Yes resets to the chosen generation's defaults. That is 010 here, so 019 returns to "3064"
    // and the row count stays 79.
    QCOMPARE(templateValue(home, "019"), QString("3064"));
    QCOMPARE(editor.rows().size(), 79);

    dialogs.answerYes();
    QVERIFY(editor.generationChosen("014"));
    QCOMPARE(editor.rows().size(), 85);
    // All queued answers must have been consumed by a question.
    QVERIFY(!dialogs.unansweredQuestion());
}

void TestTemplateEditor::editRefusesReadOnlyAndSetsMark()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    OpenedTemplate t(home);
    TemplateEditor &editor = t.editor;

    OptionEditorInput in;
    // The read-only refusal shows its message under the editor's caption and leaves the modified
    // mark unset.
    QVERIFY(!editor.beginEdit(rowOf(editor, "806"), &in));   // option 326, the version
    QCOMPARE(dialogs.shown().last().caption, QString("Kovra Template Editor"));
    QCOMPARE(dialogs.lastText(), QString("This option is read-only."));
    QVERIFY(!editor.modified());
    // An index equal to the row count is past the end and is refused.
    QVERIFY(!editor.beginEdit(editor.rows().size(), &in));

    dialogs.answerYes();
    QVERIFY(editor.generationChosen("012"));
    QVERIFY(editor.beginEdit(rowOf(editor, "019"), &in));
    // beginEdit sets the modified mark as soon as editing starts, before any value changes.
    QVERIFY(editor.modified());
    QCOMPARE(in.optionNumber, QString("013"));
    // In template mode there is no account option row, so the row id is -1, and versionText
    // carries the chosen generation code.
    QCOMPARE(in.optionRowId, -1);
    QCOMPARE(in.versionText, QString("012"));
    QCOMPARE(in.currentValue, QString("3064"));
    QCOMPARE(in.validationCode, 2);

    // The option editor's rules apply in template mode through the same path.
    QCOMPARE(editor.editOption("013", "3062"), OptionSaveResult::KeepOpen);   // UPK port's value
    QCOMPARE(dialogs.lastText(), QString("Port Conflict. Please use unique local ports."));
    // An account number ending in six F is refused here too, the same as in accountCodeValidity.
    QCOMPARE(editor.editOption("003", "0000FFFFFF"), OptionSaveResult::KeepOpen);
    QCOMPARE(editor.editOption("013", "4000"), OptionSaveResult::Written);
    // A Written result lands in tblTemplate under display number 019.
    QCOMPARE(templateValue(home, "019"), QString("4000"));
}

void TestTemplateEditor::loadResults()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const QString good = templateFile(home, "014", "4100");
    OpenedTemplate t(home);
    TemplateEditor &editor = t.editor;

    // An empty queued file name stands for a cancelled dialog.
    dialogs.queueFile(QString());   // open dialog cancelled
    QVERIFY(!editor.load());
    QCOMPARE(dialogs.fileRequests().last().title, QString("Open Kovra Template"));
    // The open dialog is titled for templates and requires the file to exist.
    QVERIFY(dialogs.fileRequests().last().mustExist);

    dialogs.queueFile(good);
    QVERIFY(editor.load());
    // A successful load names the window after the file path and clears the modified mark.
    QCOMPARE(editor.name(), good);
    QCOMPARE(templateValue(home, "019"), QString("4100"));
    QVERIFY(!editor.modified());

    // Not a template file: reported, then the defaults and the default name.
    QFile junk(home.file("Import/junk.tpl"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("junk");
    junk.close();
    OptionEditorInput in;
    // The beginEdit call only sets the mark, so that the next load asks to save first.
    QVERIFY(editor.beginEdit(rowOf(editor, "019"), &in));   // marks the template
    dialogs.answerNo();   // do not save first
    dialogs.queueFile(junk.fileName());
    QVERIFY(!editor.load());
    // Only the newest text is compared, because the save question was recorded before the error.
    QCOMPARE(dialogs.texts().mid(dialogs.texts().size() - 1), QStringList{"Error Loading Template."});
    // A file that fails to load restores the whole default state: the name, the cleared mark, 019
    // back at "3064", and all 85 rows.
    QCOMPARE(editor.name(), QString("Default Template"));
    QVERIFY(!editor.modified());
    QCOMPARE(templateValue(home, "019"), QString("3064"));
    QCOMPARE(editor.rows().size(), 85);
}

void TestTemplateEditor::loadOtherGenerationRestoresTable()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const QString mine = templateFile(home, "014", "4200");
    // Writing the 012 file last leaves tblTemplate at 012. OpenedTemplate then reloads 014 before
    // the window exists.
    const QString older = templateFile(home, "012", "4300");
    OpenedTemplate t(home);
    TemplateEditor &editor = t.editor;
    dialogs.queueFile(mine);
    QVERIFY(editor.load());
    // The value is changed directly in the table, and the later beginEdit sets the mark. A reload
    // would therefore show up as a lost 'edited' value.
    RunSql(home.db().accountDatabase(), "UPDATE tblTemplate SET OptionDefault = 'edited' WHERE OptionNumber = '020'");
    OptionEditorInput in;
    QVERIFY(editor.beginEdit(rowOf(editor, "020"), &in));

    QList<TemplateRow> before = editor.rows();
    dialogs.answerNo();   // not saved first
    dialogs.queueFile(older);
    // A file of another generation is refused after the save question is declined.
    QVERIFY(!editor.load());
    QCOMPARE(dialogs.lastText(), QString("Template contains a different KOVRA Version than current template."));
    // Name and mark stay, so the table must still be what they describe.
    QCOMPARE(editor.name(), mine);
    QVERIFY(editor.modified());
    const QList<TemplateRow> after = editor.rows();
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i)
        QCOMPARE(after.at(i).displayNumber + "=" + after.at(i).value,
                 before.at(i).displayNumber + "=" + before.at(i).value);
    // Neither the loaded 4200 nor the template generation was replaced by the refused 012 file.
    QCOMPARE(templateValue(home, "019"), QString("4200"));
    QCOMPARE(home.db().templateGeneration(), QString("014"));
}

void TestTemplateEditor::saveQuestionsStayOpenWhenNotSaved()
{
    ScriptedDialogs dialogs;
    InstallationFolder home;
    OpenedTemplate t(home);
    TemplateEditor &editor = t.editor;
    // Closing an unmodified window succeeds without asking anything.
    QVERIFY(editor.close());   // unmodified: no question
    QVERIFY(dialogs.shown().isEmpty());

    OptionEditorInput in;
    QVERIFY(editor.beginEdit(rowOf(editor, "019"), &in));
    // Yes, then the save dialog cancelled: the window stays.
    dialogs.answerYes();
    dialogs.queueFile(QString());
    // Answering Yes and then cancelling the save dialog counts as not saved, so close returns
    // false and the window stays.
    QVERIFY(!editor.close());
    QCOMPARE(dialogs.shown().last().caption, QString("Template"));
    QCOMPARE(dialogs.lastText(), kSaveQuestion);
    // The same for Load: no open dialog follows.
    const int requests = dialogs.fileRequests().size();
    dialogs.answerYes();
    dialogs.queueFile(QString());
    QVERIFY(!editor.load());
    // Exactly one new file request is recorded, the save dialog. The open dialog is never shown
    // after a save that did not happen.
    QCOMPARE(dialogs.fileRequests().size(), requests + 1);   // only the save dialog
    QCOMPARE(dialogs.fileRequests().last().title, QString("Save Kovra Template"));

    // A save that fails keeps the mark and the window.
    dialogs.answerYes();
    // A path inside a folder that does not exist makes writing fail.
    dialogs.queueFile(home.file("no such folder/x.tpl"));
    QVERIFY(!editor.close());
    QCOMPARE(dialogs.lastText(), QString("Cannot Save To File."));
    QVERIFY(editor.modified());

    // Yes and a good file: saved, named, closes.
    const QString file = home.file("Export/saved.tpl");
    dialogs.answerYes();
    dialogs.queueFile(file);
    QVERIFY(editor.close());
    QCOMPARE(editor.name(), file);
    QVERIFY(!editor.modified());
    QVERIFY(QFile::exists(file));
    // Right after a save closing asks nothing; the next save proposes the name.
    dialogs.clear();
    QVERIFY(editor.close());
    QVERIFY(dialogs.shown().isEmpty());
    dialogs.queueFile(QString());
    QVERIFY(!editor.save());
    // The save dialog proposes the last saved path and asks before overwriting it.
    QCOMPARE(dialogs.fileRequests().last().fileName, file);
    QVERIFY(dialogs.fileRequests().last().confirmOverwrite);

    // No closes without saving.
    QVERIFY(editor.beginEdit(rowOf(editor, "019"), &in));
    dialogs.answerNo();
    // Answering No closes without saving, and close returns true.
    QVERIFY(editor.close());
    QVERIFY(!dialogs.unansweredQuestion());
}

void TestTemplateEditor::printedTemplateReadBack()
{
    // The test is skipped rather than failed on hosts without the PDF text tool.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    ScriptedDialogs dialogs;
    InstallationFolder home;
    const QString file = templateFile(home, "014", "4400");
    OpenedTemplate t(home);
    TemplateEditor &editor = t.editor;
    dialogs.queueFile(file);
    QVERIFY(editor.load());
    OptionEditorInput in;
    QVERIFY(editor.beginEdit(rowOf(editor, "019"), &in));

    // Cancelled printer dialog: nothing printed; the save question came first.
    dialogs.answerNo();
    // The save question comes first. With no queued print file, the printer dialog counts as
    // cancelled and print returns false.
    QVERIFY(!editor.print());
    QCOMPARE(dialogs.shown().last().caption, QString("Template Not Saved"));
    QCOMPARE(dialogs.lastText(), QString("Do you wish to save this Template before printing?"));

    const QString pdf = home.file("Export/template.pdf");
    dialogs.answerNo();
    // The queued path makes the print go to this PDF.
    dialogs.queuePrintFile(pdf);
    QVERIFY(editor.print());
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    // Waits up to 60 seconds for the conversion.
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // The tool separates pages with form feeds. SkipEmptyParts drops the empty part after the last
    // one.
    const QStringList pages = text.split('\f', Qt::SkipEmptyParts);
    QVERIFY2(pages.size() > 1, "85 rows fill more than one landscape page");
    for (const QString &page : pages) {
        // A page holding only whitespace is skipped, so a blank trailing page does not fail the
        // header checks.
        if (page.trimmed().isEmpty())
            continue;
        QVERIFY(page.contains("Kovra Template file"));
        QVERIFY(page.contains("Option Number"));
        QVERIFY(page.contains("Template:"));
    }
    // The header names the loaded template by its path.
    QVERIFY(text.contains(file));
    const QList<TemplateRow> rows = editor.rows();
    QCOMPARE(rows.size(), 85);
    const QStringList lines = text.split('\n');
    for (const TemplateRow &row : rows) {
        // One line per row: number, name and value on it.
        bool found = false;
        for (const QString &line : lines) {
            // simplified() collapses the column padding from -layout, so the first word is the
            // display number and the second is the first word of the option name.
            // QStringList::value returns an empty string past the end, so short lines just fail to
            // match.
            const QStringList words = line.simplified().split(' ');
            if (words.value(0) == row.displayNumber && words.value(1) == row.name.split(' ').first()
                && (row.value.trimmed().isEmpty() || line.contains(row.value.trimmed()))) {
                found = true;
                break;
            }
        }
        QVERIFY2(found, qPrintable("row " + row.displayNumber + " " + row.name + " missing"));
    }
    // The 4400 loaded from the file is printed, not a default.
    QVERIFY(text.contains("4400"));
}

QTEST_MAIN(TestTemplateEditor)
#include "tst_templateeditor.moc"

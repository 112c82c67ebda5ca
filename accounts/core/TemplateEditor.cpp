/*
 * Edits the option template held in tblTemplate. rows() reads it in table order, a generation
 * choice or a reset reloads the catalogue defaults, and single options are changed through an
 * OptionEditor in template mode. Loading and saving go through template files. m_name names the
 * file the table came from (DefaultName until one is loaded or saved), and m_modified marks edits
 * not yet saved. askSaveFirst guards load and close, and a failed load puts back either the
 * earlier table or the defaults so that table, name and chosen generation stay in step.
 */
#include "TemplateEditor.h"

#include "ExchangeFiles.h"
#include "MessageDialogs.h"
#include "OptionCatalogue.h"
#include "Schema.h"
#include "TdmdMain.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>

namespace kovra {
namespace {

// tblTemplate as it stands, to put back when a load must not leave a mix.
struct TableSnapshot {
    QStringList columns;
    QList<QVariantList> rows;
};

// Columns come from the result record, so the snapshot covers whatever columns the table has; rows
// are read in rowid order.
TableSnapshot takeSnapshot(QSqlDatabase db)
{
    TableSnapshot s;
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT * FROM tblTemplate ORDER BY rowid"));
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        s.columns << rec.fieldName(i);
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < rec.count(); ++i)
            row << q.value(i);
        s.rows << row;
    }
    return s;
}

// Deletes every row and inserts the snapshot back, with one placeholder per column, all in one
// transaction.
void restoreSnapshot(QSqlDatabase db, const TableSnapshot &s)
{
    Transaction t(db);
    RunSql(db, QStringLiteral("DELETE FROM tblTemplate"));
    QStringList marks;
    for (int i = 0; i < s.columns.size(); ++i)
        marks << QStringLiteral("?");
    const QString sql = QStringLiteral("INSERT INTO tblTemplate (%1) VALUES (%2)")
                            .arg(s.columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    for (const QVariantList &row : s.rows)
        RunSql(db, sql, row);
    t.commit();
}

} // namespace

const QString TemplateEditor::DefaultName = QStringLiteral("Default Template");

TemplateEditor::TemplateEditor(TdmdMain &dm) : m_dm(dm), m_name(DefaultName) {}

QList<TemplateRow> TemplateEditor::rows() const
{
    // queTblTemplate
    QSqlQuery q = RunSql(m_dm.accountDatabase(),
                         QStringLiteral("SELECT OptionNumber, OptionName, OptionDefault, OptionDescription, "
                                        "OptionTypeValidation FROM tblTemplate ORDER BY rowid"));
    QList<TemplateRow> out;
    while (q.next())
        out << TemplateRow{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                           q.value(3).toString(), q.value(4).toString().trimmed().toInt()};
    return out;
}

void TemplateEditor::resetTable(const QString &code)
{
    // A reset also clears the file name and the unsaved mark, since the table now holds catalogue
    // defaults rather than a file's content.
    m_dm.setTemplateGeneration(code);
    m_dm.LoadTemplateCatalogue(code);
    m_name = DefaultName;
    m_modified = false;
}

bool TemplateEditor::generationChosen(const QString &code)
{
    // After a No answer the caller puts back the earlier choice; that call is accepted silently,
    // without asking again or resetting.
    if (m_checkingBack) {
        m_checkingBack = false;
        m_chosen = code;
        return true;
    }
    // AskQuestion returns true for No; on Yes the table is reset to the new generation's defaults.
    if (AskQuestion(QStringLiteral("Confirmation"),
                    QStringLiteral("Are you sure you want to reset the Template to its default values?"),
                    MessageKind::YesNo)) {
        m_checkingBack = true;
        return false;
    }
    m_chosen = code;
    resetTable(code);
    m_remembered = code;
    return true;
}

bool TemplateEditor::resetToDefaults()
{
    // A No answer leaves the table untouched and returns false.
    if (AskQuestion(QStringLiteral("Confirmation"),
                    QStringLiteral("Are you sure you want to reset the Template to its default values?"),
                    MessageKind::YesNo))
        return false;
    resetTable(m_chosen);
    return true;
}

bool TemplateEditor::beginEdit(int row, OptionEditorInput *input)
{
    const QList<TemplateRow> all = rows();
    // An out-of-range row returns false without a notice.
    if (row < 0 || row >= all.size())
        return false;
    const TemplateRow &r = all.at(row);
    const QString number = OptionNumberFromDisplay(r.displayNumber);
    if (IsReadOnlyOption(number)) {
        AskQuestion(QStringLiteral("Kovra Template Editor"), QStringLiteral("This option is read-only."),
                    MessageKind::OneButton);
        return false;
    }
    // The table is marked modified as soon as an edit begins, even if the option editor is then
    // cancelled.
    m_modified = true;
    input->optionNumber = number;
    input->currentValue = r.value;
    input->validationCode = r.validationCode;
    // Row id -1 puts the editor in template mode, and the chosen generation becomes the version
    // text, so the input-type list follows the template's generation.
    input->optionRowId = -1;
    input->accountId = 0;
    input->versionText = m_chosen;
    return true;
}

OptionSaveResult TemplateEditor::editOption(const QString &optionNumber, const QString &text, bool *badValue)
{
    if (badValue)
        *badValue = false;
    const QList<TemplateRow> all = rows();
    const QString display = DisplayNumber(optionNumber.toUpper());
    // Options are matched by display number, and the first match decides.
    for (int i = 0; i < all.size(); ++i) {
        if (all.at(i).displayNumber != display)
            continue;
        OptionEditorInput in;
        if (!beginEdit(i, &in))
            return OptionSaveResult::KeepOpen;
        OptionEditor editor(m_dm, in);
        QString value;
        if (!editor.open())
            return OptionSaveResult::KeepOpen;
        // badValue separates text that the control cannot hold from refusals whose notices the
        // checks have already shown.
        if (!editor.valueFromText(text, &value)) {
            if (badValue)
                *badValue = true;
            return OptionSaveResult::KeepOpen;
        }
        return editor.save(value);
    }
    // When no row has this display number, the result is NotWritten, as for a missing row in
    // OptionEditor::store.
    ShowTimedError(QStringLiteral("Could not locate template option"), kNoticeLifetime);
    return OptionSaveResult::NotWritten;
}

bool TemplateEditor::askSaveFirst(const QString &caption, const QString &question)
{
    if (!m_modified)
        return true;
    if (AskQuestion(caption, question, MessageKind::YesNo))
        return true;   // No: go on without saving
    // Yes: go on only when the template really was saved.
    return save();
}

bool TemplateEditor::load()
{
    if (!askSaveFirst(QStringLiteral("Template"), QStringLiteral("Do you wish to save this Template?")))
        return false;
    FileDialogRequest request = TemplateFileDialog(QStringLiteral("Open Kovra Template"));
    request.mustExist = true;
    const QString file = OpenFileName(request);
    if (file.isEmpty())
        return false;
    return loadFile(file) == TemplateLoaded;
}

int TemplateEditor::loadFile(const QString &fileName)
{
    QSqlDatabase db = m_dm.accountDatabase();
    // The snapshot and generation are taken before the loader runs, because it may leave the table
    // partly replaced.
    const TableSnapshot before = takeSnapshot(db);
    const QString generationBefore = m_dm.templateGeneration();
    // The loader runs under the generation the buttons show.
    m_dm.setTemplateGeneration(m_chosen);
    const int result = LoadTemplateFile(m_dm, fileName);
    switch (result) {
    case TemplateLoaded:
        m_name = QFileInfo(fileName).absoluteFilePath();
        m_modified = false;
        break;
    case TemplateOtherGeneration:
        ShowTimedError(QStringLiteral("Template contains a different KOVRA Version than current template."), kNoticeLifetime);
        // The loader stopped half way: put back the table the name and mark describe.
        restoreSnapshot(db, before);
        m_dm.setTemplateGeneration(generationBefore);
        break;
    default:
        ShowTimedError(QStringLiteral("Error Loading Template."), kNoticeLifetime);
        // Defaults of the generation the buttons show, so table and buttons agree.
        resetTable(m_chosen);
        break;
    }
    return result;
}

bool TemplateEditor::save()
{
    FileDialogRequest request = TemplateFileDialog(QStringLiteral("Save Kovra Template"));
    request.confirmOverwrite = true;
    // The dialog starts at the current file unless the table still carries the default name.
    if (m_name != DefaultName)
        request.fileName = m_name;
    const QString file = SaveFileName(request);
    if (file.isEmpty())
        return false;
    return saveTo(file);
}

bool TemplateEditor::saveTo(const QString &fileName)
{
    if (!SaveTemplateFile(m_dm, fileName)) {
        ShowTimedError(QStringLiteral("Cannot Save To File."), kNoticeLifetime);
        return false;   // the mark stays: nothing was saved
    }
    m_name = QFileInfo(fileName).absoluteFilePath();
    m_modified = false;
    return true;
}

ReportData TemplateEditor::report() const
{
    ReportData r;
    r.title = QStringLiteral("Kovra Template");
    r.heading = QStringLiteral("Kovra Template file");
    r.headingCentered = false;
    r.subLabel = QStringLiteral("Template:");
    r.subValue = m_name;
    r.columns = QStringList{QStringLiteral("Option Number"), QStringLiteral("Option Name"), QStringLiteral("Value")};
    for (const TemplateRow &row : rows())
        r.rows << QStringList{row.displayNumber, row.name, row.value};
    return r;
}

bool TemplateEditor::print()
{
    // A Yes answer saves first, and the report is printed whether or not that save went through.
    if (m_modified
        && !AskQuestion(QStringLiteral("Template Not Saved"),
                        QStringLiteral("Do you wish to save this Template before printing?"), MessageKind::YesNo))
        save();
    return PrintReport(report());
}

bool TemplateEditor::close()
{
    // Returns true when closing may go on: nothing is unsaved, the user declined to save, or the
    // save succeeded.
    return askSaveFirst(QStringLiteral("Template"), QStringLiteral("Do you wish to save this Template?"));
}

} // namespace kovra

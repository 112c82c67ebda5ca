#pragma once
// The option template window's rules without its widgets: the table of
// tblTemplate, generation buttons with the reset question, Reset, Edit with
// the read-only refusal, Load and Save with their results, the modified mark
// and the save questions on load, print and close, and the printed report.
#include "OptionEditor.h"

#include <QList>
#include <QString>

namespace kovra {

class TdmdMain;
struct ReportData;

struct TemplateRow {
    QString displayNumber;   // OptionNumber, decimal form
    QString name;
    QString value;           // OptionDefault
    QString description;
    int validationCode = 0;
};

class TemplateEditor {
public:
    static const QString DefaultName;   // "Default Template"

    // The opener has filled the table (LoadTemplateCatalogue "014").
    explicit TemplateEditor(TdmdMain &dm);

    QList<TemplateRow> rows() const;   // queTblTemplate, table order
    QString name() const { return m_name; }
    bool modified() const { return m_modified; }
    // The generation the table was last reset to through the buttons.
    QString rememberedGeneration() const { return m_remembered; }
    // The generation of the chosen button ("010" when none is chosen).
    QString chosenGeneration() const { return m_chosen; }

    // kovra-cli: work on a template of this generation without the reset question.
    void setGeneration(const QString &code) { m_chosen = m_remembered = code; }
    // A generation button was checked. False when the user kept the template:
    // the window then checks the remembered button again, and that check
    // (arriving here too) asks nothing.
    bool generationChosen(const QString &code);
    // "&Reset to Defaults": asks, then resets to the chosen generation.
    bool resetToDefaults();

    // Edit of a row: false (read-only notice shown, or no such row) when it
    // cannot be edited; else sets the modified mark and fills the option
    // editor's input in template mode.
    bool beginEdit(int row, OptionEditorInput *input);
    // kovra-cli: edit one option by number through the option editor's rules;
    // the value is read as the option's control would hold it (*badValue set
    // when it cannot be).
    OptionSaveResult editOption(const QString &optionNumber, const QString &value, bool *badValue = nullptr);

    // Load Template: true when a file was loaded.
    bool load();
    // Load a named file for the chosen generation (the open dialog's part of load()).
    int loadFile(const QString &fileName);
    // Save Template: true when the file was written.
    bool save();
    bool saveTo(const QString &fileName);
    // Print: the save question, then the report through the printer dialog.
    bool print();
    ReportData report() const;
    // Done or the close button: true when the window may close.
    bool close();
    // The auto-logout closes the window without a question.
    void clearModifiedMark() { m_modified = false; }

private:
    void resetTable(const QString &code);
    bool askSaveFirst(const QString &caption, const QString &question);

    TdmdMain &m_dm;
    QString m_name;
    QString m_remembered = QStringLiteral("014");
    QString m_chosen = QStringLiteral("014");
    bool m_modified = false;
    bool m_checkingBack = false;
};

} // namespace kovra

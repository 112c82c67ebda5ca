/*
 * Shows the option template as a read-only table and offers commands to load, save, reset, print
 * and edit single rows through the option editor dialog. All data and decisions come from
 * TemplateEditor, and refresh rebuilds the whole table from its rows after every command that may
 * change them. The generation radio buttons ask the editor to switch generation and fall back to
 * the remembered one when it declines. Closing goes through the editor's close check unless
 * prepareAutoLogout was called first.
 */
#include "TfrmKovraOptionTemplate.h"

#include "MessageDialogs.h"
#include "Schema.h"
#include "TfrmKovraOptionEditor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kovra {
namespace {

// Index i pairs a caption with its generation code, in the same way as in the account window.
const char *const kGenerationCodes[] = {"010", "011", "012", "013", "014"};
const char *const kGenerationCaptions[] = {"V1.0x", "V1.1x", "V1.2x", "V1.3x", "V1.4x"};

// With autoDefault off, pressing Enter in the dialog does not fire these command buttons.
QPushButton *button(const QString &caption, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

TfrmKovraOptionTemplate::TfrmKovraOptionTemplate(TdmdMain &dm, QWidget *parent)
    : TBaseForm(parent), m_dm(dm), m_editor(dm)
{
    setObjectName("TfrmKovraOptionTemplate");
    setCaption(QStringLiteral("Option Template Editor"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto *layout = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    // The label starts with TemplateEditor::DefaultName, and each refresh replaces it with the
    // editor's current name.
    m_lblCurrentTemplate = new QLabel(TemplateEditor::DefaultName, this);
    m_lblCurrentTemplate->setObjectName("lblCurrentTemplate");
    m_lblCurrentTemplate->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(m_lblCurrentTemplate, 1);
    for (int i = 0; i < 5; ++i) {
        m_rbtVersion[i] = new QRadioButton(QString::fromLatin1(kGenerationCaptions[i]), this);
        m_rbtVersion[i]->setObjectName(QStringLiteral("rbtV1") + QString::number(i) + QLatin1Char('0'));
        top->addWidget(m_rbtVersion[i]);
    }
    layout->addLayout(top);

    auto *commands = new QHBoxLayout;
    m_btnClearTemplate = button(QStringLiteral("&Reset to Defaults"), "btnClearTemplate", this);
    m_btnLoadTemplate = button(QStringLiteral("&Load Template"), "btnLoadTemplate", this);
    m_btnSaveTemplate = button(QStringLiteral("&Save Template"), "btnSaveTemplate", this);
    commands->addWidget(m_btnClearTemplate);
    commands->addWidget(m_btnLoadTemplate);
    commands->addWidget(m_btnSaveTemplate);
    commands->addStretch(1);
    layout->addLayout(commands);

    // Four read-only columns with whole-row single selection, so currentRow identifies the option
    // to edit.
    m_dbgKovraOptions = new QTableWidget(0, 4, this);
    m_dbgKovraOptions->setObjectName("dbgKovraOptions");
    m_dbgKovraOptions->setHorizontalHeaderLabels({QStringLiteral("Option"), QStringLiteral("Option Name"),
                                                  QStringLiteral("Option Value"), QStringLiteral("Option Description")});
    m_dbgKovraOptions->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_dbgKovraOptions->setSelectionMode(QAbstractItemView::SingleSelection);
    m_dbgKovraOptions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_dbgKovraOptions->verticalHeader()->hide();
    m_dbgKovraOptions->verticalHeader()->setDefaultSectionSize(m_dbgKovraOptions->fontMetrics().height() + 6);
    m_dbgKovraOptions->horizontalHeader()->setStretchLastSection(true);
    m_dbgKovraOptions->setColumnWidth(0, 60);
    m_dbgKovraOptions->setColumnWidth(1, 170);
    m_dbgKovraOptions->setColumnWidth(2, 160);
    m_dbgKovraOptions->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_dbgKovraOptions, 1);

    auto *bottom = new QHBoxLayout;
    m_btnKovraEdit = button(QStringLiteral("&Edit"), "btnKovraEdit", this);
    m_btnPrint = button(QStringLiteral(" Prin&t"), "btnPrint", this);
    m_btnDone = button(QStringLiteral("&Done"), "btnDone", this);
    bottom->addWidget(m_btnKovraEdit);
    bottom->addWidget(m_btnPrint);
    bottom->addStretch(1);
    bottom->addWidget(m_btnDone);
    layout->addLayout(bottom);

    m_menu = new QMenu(this);
    m_menu->addAction(QStringLiteral("&Load Template"), this, &TfrmKovraOptionTemplate::loadTemplate);
    m_menu->addAction(QStringLiteral("&Save Template"), this, &TfrmKovraOptionTemplate::saveTemplate);
    m_menu->addAction(QStringLiteral("&Reset to Defaults"), this, &TfrmKovraOptionTemplate::resetToDefaults);
    m_menu->addAction(QStringLiteral("&Print Template"), this, &TfrmKovraOptionTemplate::print);
    connect(m_dbgKovraOptions, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_menu->popup(m_dbgKovraOptions->viewport()->mapToGlobal(pos)); });
    connect(m_dbgKovraOptions, &QTableWidget::cellDoubleClicked, this, &TfrmKovraOptionTemplate::edit);
    connect(m_btnKovraEdit, &QPushButton::clicked, this, &TfrmKovraOptionTemplate::edit);
    connect(m_btnLoadTemplate, &QPushButton::clicked, this, &TfrmKovraOptionTemplate::loadTemplate);
    connect(m_btnSaveTemplate, &QPushButton::clicked, this, &TfrmKovraOptionTemplate::saveTemplate);
    connect(m_btnClearTemplate, &QPushButton::clicked, this, &TfrmKovraOptionTemplate::resetToDefaults);
    connect(m_btnPrint, &QPushButton::clicked, this, &TfrmKovraOptionTemplate::print);
    // Done goes through reject, so it gets the same close check as the window's close button.
    connect(m_btnDone, &QPushButton::clicked, this, &TfrmKovraOptionTemplate::reject);

    // The last generation is checked before the toggled connections exist, so this initial check
    // does not call generationChosen.
    m_rbtVersion[4]->setChecked(true);
    for (int i = 0; i < 5; ++i)
        connect(m_rbtVersion[i], &QRadioButton::toggled, this,
                [this, i](bool checked) { generationToggled(i, checked); });
    refresh(0);
    resize(820, 560);
}

// On a DatabaseError rows stays empty and the table is cleared. A keepRow outside 0..rows-1
// selects row 0 instead, and an empty table selects nothing.
void TfrmKovraOptionTemplate::refresh(int keepRow)
{
    QList<TemplateRow> rows;
    try {
        rows = m_editor.rows();
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    m_dbgKovraOptions->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const TemplateRow &row = rows.at(r);
        const QStringList cells = {row.displayNumber, row.name, row.value, row.description};
        for (int c = 0; c < 4; ++c)
            m_dbgKovraOptions->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
    if (keepRow >= 0 && keepRow < rows.size())
        m_dbgKovraOptions->selectRow(keepRow);
    else if (!rows.isEmpty())
        m_dbgKovraOptions->selectRow(0);
    m_lblCurrentTemplate->setText(m_editor.name());
}

void TfrmKovraOptionTemplate::checkGenerationButton(const QString &code)
{
    for (int i = 0; i < 5; ++i)
        if (code == QLatin1String(kGenerationCodes[i]))
            m_rbtVersion[i]->setChecked(true);
}

void TfrmKovraOptionTemplate::generationToggled(int index, bool checked)
{
    // Switching buttons emits toggled twice, once unchecked and once checked. Only the checked one
    // is handled.
    if (!checked)
        return;
    // When the editor accepts the new generation, the rows are reloaded from the top.
    if (m_editor.generationChosen(QString::fromLatin1(kGenerationCodes[index]))) {
        refresh(0);
        return;
    }
    // Kept: check the remembered button again; that check asks nothing.
    checkGenerationButton(m_editor.rememberedGeneration());
}

void TfrmKovraOptionTemplate::resetToDefaults()
{
    if (m_editor.resetToDefaults())
        refresh(0);
}

void TfrmKovraOptionTemplate::edit()
{
    const int row = m_dbgKovraOptions->currentRow();
    // currentRow is -1 when nothing is selected, and an empty table also returns early.
    if (m_dbgKovraOptions->rowCount() == 0 || row < 0)
        return;
    OptionEditorInput in;
    if (!m_editor.beginEdit(row, &in))
        return;
    // No programming handover is passed for template rows.
    TfrmKovraOptionEditor dlg(m_dm, in, nullptr, this);
    if (!dlg.isUsable())
        return;
    // Only a saved edit refreshes the table, and the edited row stays selected.
    if (dlg.exec() == QDialog::Accepted)
        refresh(row);
}

void TfrmKovraOptionTemplate::loadTemplate()
{
    try {
        // A failed load still refreshes, which shows whatever rows the editor now returns.
        m_editor.load();
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    refresh(0);
}

void TfrmKovraOptionTemplate::saveTemplate()
{
    // The selected row is remembered so it stays selected after the table is rebuilt.
    const int row = m_dbgKovraOptions->currentRow();
    m_editor.save();
    refresh(row);
}

void TfrmKovraOptionTemplate::setCommandsEnabled(bool enabled)
{
    for (QPushButton *b : {m_btnClearTemplate, m_btnLoadTemplate, m_btnSaveTemplate, m_btnKovraEdit, m_btnPrint, m_btnDone})
        b->setEnabled(enabled);
}

void TfrmKovraOptionTemplate::print()
{
    const int row = m_dbgKovraOptions->currentRow();
    // Commands are disabled for the duration of print and enabled again afterwards.
    setCommandsEnabled(false);
    m_editor.print();
    setCommandsEnabled(true);
    refresh(row);
}

void TfrmKovraOptionTemplate::prepareAutoLogout()
{
    // The flag makes reject skip the close check, and clearing the modified mark drops any pending
    // changes.
    m_autoLogout = true;
    m_editor.clearModifiedMark();
}

void TfrmKovraOptionTemplate::reject()
{
    // When close returns false the window stays open and the table is refreshed at the current
    // row.
    if (!m_autoLogout && !m_editor.close()) {
        refresh(m_dbgKovraOptions->currentRow());
        return;   // the save was cancelled or failed: stay
    }
    TBaseForm::reject();
}

} // namespace kovra

/*
 * Builds the programming window for one module's options. KovraOptionModel shows
 * RemoteProgramming's rows by reference. refresh reloads that model and fills the header fields
 * from tblKovra. Each button and menu command goes through runCommand, which turns the controls
 * off, calls RemoteProgramming and then refreshes. afterCommand closes the window when
 * RemoteProgramming asks for it. tryClose is the single path out: it may run a reset first, then
 * saves the grid layout and ends the dialog with a result that tells whether the account was
 * programmed.
 */
#include "TfrmKovraRemoteProgram.h"

#include "Controls.h"
#include "DataModuleLink.h"
#include "GridLayout.h"
#include "MessageDialogs.h"
#include "OptionCatalogue.h"
#include "Schema.h"
#include "TMXDBGrid.h"
#include "TdmdMain.h"
#include "TfrmKovraOptionEditor.h"
#include "TfrmKovraUpload.h"
#include "TfrmRemoteKeyProgram.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QFontMetrics>
#include <QScrollBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace kovra {

namespace {
// This is the settings key under which the grid's column layout is restored at opening and saved
// at closing.
const char *const kGridSection = "TfrmKovraRemoteProgramdbgKovra";
// Rows where module and database agree are drawn green on a pale back. Rows out of step are purple
// on white, and bold.
const QColor kInStepText(0, 128, 0);
const QColor kInStepBack(249, 249, 239);
const QColor kOutOfStepText(128, 0, 128);
const QColor kOutOfStepBack(255, 255, 255);
} // namespace

// The option rows as the grid shows them, coloured by whether module and
// database agree (every cell of a row alike).
class KovraOptionModel : public QAbstractTableModel {
public:
    // The model holds only a reference, so the RemoteProgramming must outlive every use of the
    // model.
    KovraOptionModel(const RemoteProgramming &prog, QObject *parent) : QAbstractTableModel(parent), m_prog(prog) {}

    // Rows changed in place, added or removed at the end; never a reset,
    // which would throw away the column widths the user set.
    void reload()
    {
        // Example: with m_count 10 and 12 rows now, rows 10 to 11 are inserted, and then all 12
        // rows are marked changed, since existing values may have changed in place.
        const int now = int(m_prog.rows().size());
        if (now > m_count) {
            beginInsertRows(QModelIndex(), m_count, now - 1);
            m_count = now;
            endInsertRows();
        } else if (now < m_count) {
            beginRemoveRows(QModelIndex(), now, m_count - 1);
            m_count = now;
            endRemoveRows();
        }
        if (m_count > 0)
            emit dataChanged(index(0, 0), index(m_count - 1, 4));
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_count; }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 5; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char *const fields[] = {"IOptionNumber", "KovraOptionName", "KovraOptionTempValue",
                                             "KovraOptionValue", "KovraOptionDescription"};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 5)
            return QString::fromLatin1(fields[section]);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // m_count can lag behind rows() until reload runs, so the row is checked against both.
        if (!index.isValid() || index.row() >= m_count || index.row() >= m_prog.rows().size())
            return {};
        const KovraOptionRow &row = m_prog.rows()[index.row()];
        // inStep takes a one-based row number, the same convention selectedRow uses.
        const bool inStep = m_prog.inStep(index.row() + 1);
        switch (role) {
        case Qt::DisplayRole: {
            // An option number missing from the catalogue leaves the name and description blank,
            // not an error.
            const CatalogueEntry *e = FindCatalogueEntry(row.OptionNumber);
            switch (index.column()) {
            case 0: return DisplayNumber(row.OptionNumber);
            case 1: return e ? e->OptionName : QString();
            case 2: return row.KovraOptionTempValue;
            case 3: return row.KovraOptionValue;
            default: return e ? e->OptionDescription : QString();
            }
        }
        case Qt::ToolTipRole: {
            // A narrow window may still cut names and descriptions: the whole text on hover.
            const CatalogueEntry *e = FindCatalogueEntry(row.OptionNumber);
            if (index.column() == 1 && e)
                return e->OptionName;
            if (index.column() == 4 && e)
                return e->OptionDescription;
            return {};
        }
        case Qt::ForegroundRole: return inStep ? kInStepText : kOutOfStepText;
        case Qt::BackgroundRole: return inStep ? kInStepBack : kOutOfStepBack;
        case Qt::FontRole: {
            QFont f;
            // Because out-of-step rows are bold, fitToOptions measures descriptions in bold.
            f.setBold(!inStep);
            return f;
        }
        default: return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // Cells are never edited in place; values change only through the editor windows and the
        // commands.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    const RemoteProgramming &m_prog;
    int m_count = 0;
};

namespace {
QLineEdit *headerField(const char *name, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    return e;
}
} // namespace

TfrmKovraRemoteProgram::TfrmKovraRemoteProgram(TdmdMain &dm, int kovraId, QWidget *parent)
    : TBaseForm(parent), m_dm(dm), m_prog(dm, m_link, kovraId)
{
    setObjectName(QStringLiteral("TfrmKovraRemoteProgram"));
    setCaption(QStringLiteral("Kovra Programming"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    ConnectToDataModule(m_link, dm);
    // RemoteProgramming calls this when it needs the key window. It runs modally and reports
    // whether it was accepted.
    m_prog.openKeyWindow = [this](const QString &key) {
        TfrmRemoteKeyProgram w(m_dm, m_link, m_prog.kovraId(), key, &m_prog, this);
        return w.exec() == QDialog::Accepted;
    };

    auto *layout = new QVBoxLayout(this);
    auto *header = new QGridLayout;
    m_edtKovraAccount = headerField("edtKovraAccount", this);
    m_edtKovraIP = headerField("edtKovraIP", this);
    header->addWidget(new QLabel(QStringLiteral("Kovra Account"), this), 0, 0);
    header->addWidget(m_edtKovraAccount, 0, 1);
    header->addWidget(new QLabel(QStringLiteral("IP Address"), this), 1, 0);
    header->addWidget(m_edtKovraIP, 1, 1);
    // The three receiver fields fill columns 2 and 3 of the first three header rows, beside the
    // account and IP fields.
    for (int i = 0; i < 3; ++i) {
        m_edtReceiver[i] = headerField(i == 0 ? "edtReceiver1" : i == 1 ? "edtReceiver2" : "edtReceiver3", this);
        header->addWidget(new QLabel(QStringLiteral("Receiver %1 IP").arg(i + 1), this), i, 2);
        header->addWidget(m_edtReceiver[i], i, 3);
    }
    header->setColumnStretch(1, 1);
    header->setColumnStretch(3, 1);
    layout->addLayout(header);

    auto *middle = new QHBoxLayout;
    m_model = new KovraOptionModel(m_prog, this);
    m_dbgKovra = new TMXDBGrid(this);
    m_dbgKovra->setObjectName(QStringLiteral("dbgKovra"));
    m_dbgKovra->setSourceModel(m_model);
    m_dbgKovra->setColumns({{QStringLiteral("IOptionNumber"), QStringLiteral("Option"), 55},
                            {QStringLiteral("KovraOptionName"), QStringLiteral("Name"), 150},
                            {QStringLiteral("KovraOptionTempValue"), QStringLiteral("Current Value"), 130},
                            {QStringLiteral("KovraOptionValue"), QStringLiteral("Option Value"), 130},
                            {QStringLiteral("KovraOptionDescription"), QStringLiteral("Description"), 260}});
    m_dbgKovra->horizontalHeader()->setStretchLastSection(true);
    m_dbgKovra->setContextMenuPolicy(Qt::CustomContextMenu);
    middle->addWidget(m_dbgKovra, 1);

    auto *side = new QVBoxLayout;
    m_btnKovraEdit = MakeButton(QStringLiteral("btnKovraEdit"), QStringLiteral("&Edit"), this);
    m_btnGetOption = MakeButton(QStringLiteral("btnGetOption"), QStringLiteral("&Get Option"), this);
    m_btnSetOption = MakeButton(QStringLiteral("btnSetOption"), QStringLiteral("&Set Option"), this);
    m_btnGetAll = MakeButton(QStringLiteral("btnGetAll"), QStringLiteral("Get All &Options"), this);
    m_btnSetAll = MakeButton(QStringLiteral("btnSetAll"), QStringLiteral("Set &All Options"), this);
    m_btnImport = MakeButton(QStringLiteral("btnImport"), QStringLiteral("Import &Value"), this);
    m_btnImportAll = MakeButton(QStringLiteral("btnImportAll"), QStringLiteral("&Import All Values"), this);
    m_btnPrint = MakeButton(QStringLiteral("btnPrint"), QStringLiteral(" Prin&t"), this);
    m_btnSaveAsTemplate = MakeButton(QStringLiteral("btnSaveAsTemplate"), QStringLiteral("Save Template"), this);
    m_btnCodeUpload = MakeButton(QStringLiteral("btnCodeUpload"), QStringLiteral("&Code Upload"), this);
    m_btnResetKovra = MakeButton(QStringLiteral("btnResetKovra"), QStringLiteral("Reset Kovra"), this);
    m_btnResetKovra->setVisible(false);   // run only from the close question
    m_btnDone = MakeButton(QStringLiteral("btnDone"), QStringLiteral("&Done"), this);
    for (QPushButton *b : {m_btnKovraEdit, m_btnGetOption, m_btnSetOption, m_btnGetAll, m_btnSetAll})
        side->addWidget(b);
    side->addSpacing(10);
    for (QPushButton *b : {m_btnImport, m_btnImportAll, m_btnPrint, m_btnSaveAsTemplate, m_btnCodeUpload})
        side->addWidget(b);
    side->addStretch(1);
    side->addWidget(m_btnResetKovra);
    side->addWidget(m_btnDone);
    middle->addLayout(side);
    layout->addLayout(middle, 1);

    m_ppmKovraOptions = new QMenu(this);
    m_ppmKovraOptions->setObjectName(QStringLiteral("ppmKovraOptions"));
    // This helper adds one context-menu entry and wires it to the same slot as the matching
    // button.
    const auto item = [this](const char *name, const QString &caption, void (TfrmKovraRemoteProgram::*handler)()) {
        QAction *a = AddMenuItem(m_ppmKovraOptions, QLatin1String(name), caption);
        connect(a, &QAction::triggered, this, handler);
    };
    item("itmEdit", QStringLiteral("&Edit Kovra Option"), &TfrmKovraRemoteProgram::edit);
    item("itmGetOption", QStringLiteral("&Get Kovra Option"), &TfrmKovraRemoteProgram::getOption);
    item("itmSetOption", QStringLiteral("&Set Kovra Option"), &TfrmKovraRemoteProgram::setOption);
    item("itmGetAll", QStringLiteral("Get &All Options"), &TfrmKovraRemoteProgram::getAll);
    item("itmSetAll", QStringLiteral("Set Al&l Options"), &TfrmKovraRemoteProgram::setAll);
    item("itmImport", QStringLiteral("Import &Value"), &TfrmKovraRemoteProgram::importValue);
    item("itmImportAll", QStringLiteral("Im&port All Values"), &TfrmKovraRemoteProgram::importAll);
    item("itmPrint", QStringLiteral("Prin&t Options"), &TfrmKovraRemoteProgram::print);
    // The position arrives in viewport coordinates, so it is mapped from the viewport, not the
    // grid.
    connect(m_dbgKovra, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_ppmKovraOptions->popup(m_dbgKovra->viewport()->mapToGlobal(pos)); });
    connect(m_dbgKovra, &QAbstractItemView::doubleClicked, this, &TfrmKovraRemoteProgram::edit);

    connect(m_btnKovraEdit, &QPushButton::clicked, this, &TfrmKovraRemoteProgram::edit);
    connect(m_btnGetOption, &QPushButton::clicked, this, &TfrmKovraRemoteProgram::getOption);
    connect(m_btnSetOption, &QPushButton::clicked, this, &TfrmKovraRemoteProgram::setOption);
    connect(m_btnGetAll, &QPushButton::clicked, this, &TfrmKovraRemoteProgram::getAll);
    connect(m_btnSetAll, &QPushButton::clicked, this, &TfrmKovraRemoteProgram::setAll);
    connect(m_btnImport, &QPushButton::clicked, this, &TfrmKovraRemoteProgram::importValue);
    connect(m_btnImportAll, &QPushButton::clicked, this, &TfrmKovraRemoteProgram::importAll);
    connect(m_btnPrint, &QPushButton::clicked, this, &TfrmKovraRemoteProgram::print);
    connect(m_btnSaveAsTemplate, &QPushButton::clicked, this, &TfrmKovraRemoteProgram::saveTemplate);
    connect(m_btnCodeUpload, &QPushButton::clicked, this, &TfrmKovraRemoteProgram::codeUpload);
    connect(m_btnResetKovra, &QPushButton::clicked, this, &TfrmKovraRemoteProgram::runReset);
    connect(m_btnDone, &QPushButton::clicked, this, &TfrmKovraRemoteProgram::done);

    m_tmrClose = new QTimer(this);
    m_tmrClose->setObjectName(QStringLiteral("tmrClose"));
    m_tmrClose->setSingleShot(true);
    m_tmrClose->setInterval(1000);
    // After a reset the window closes by itself, as Done would.
    connect(m_tmrClose, &QTimer::timeout, this, [this] {
        enableControls(true);
        m_btnDone->click();
    });

    // A database error from the claim or from open is shown, and the window is still built and
    // refreshed.
    try {
        // Claimed before open(), which already writes to the account.
        const QString refusal = m_prog.claim();
        if (!refusal.isEmpty())
            refuseOpening(refusal);
        else
            m_prog.open();
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    // Row index 0 selects the first option, if there is one.
    refresh(0);
    // Before the first showing, so the window is placed at its final size.
    if (!RestoreGridLayout(*m_dbgKovra, QLatin1String(kGridSection)))
        fitColumns();
    // This runs after the columns are sized, because the window's width is derived from them.
    fitToOptions();
}

void TfrmKovraRemoteProgram::fitToOptions()
{
    // Wide enough at its first showing for the columns as they are and every
    // description in full (as far as the screen allows).
    resize(900, 600);
    // The layout is activated so the viewport width below reflects the 900-pixel window.
    layout()->activate();
    const int outside = width() - m_dbgKovra->viewport()->width();   // buttons, margins, headers
    QFont bold = m_dbgKovra->font();
    bold.setBold(true);   // rows out of step are bold: the wider case
    const QFontMetrics metrics(bold);
    int description = 0;
    for (int r = 0; r < m_model->rowCount(); ++r)
        description = qMax(description, metrics.horizontalAdvance(m_model->index(r, 4).data().toString()));
    QHeaderView *header = m_dbgKovra->horizontalHeader();
    int columns = description + 16;   // the cell's own margins
    for (int c = 0; c < 4; ++c)
        columns += header->sectionSize(c);
    // Example: window 900 and viewport 700 give outside 200. The widest description of 500 plus
    // 16, plus columns 55, 150, 130 and 130, makes 981. Adding 200 and a 17-pixel scroll bar gives
    // 1198, which is then capped at the screen width minus 40 and kept at least 640.
    int wanted = qMax(900, columns + outside + m_dbgKovra->verticalScrollBar()->sizeHint().width());
    if (const QScreen *s = screen())
        wanted = qMin(wanted, s->availableGeometry().width() - 40);
    resize(qMax(wanted, 640), 600);
}

TfrmKovraRemoteProgram::~TfrmKovraRemoteProgram() = default;

void TfrmKovraRemoteProgram::fitColumns()
{
    // Nothing saved yet: key halves and long names are shown whole. The
    // Current Value column is empty now and later holds what Option Value holds.
    const int current = m_dbgKovra->columnOfField(QStringLiteral("KovraOptionTempValue"));
    const int value = m_dbgKovra->columnOfField(QStringLiteral("KovraOptionValue"));
    for (const char *field : {"IOptionNumber", "KovraOptionName", "KovraOptionTempValue", "KovraOptionValue"}) {
        const int column = m_dbgKovra->columnOfField(QLatin1String(field));
        if (column >= 0)
            m_dbgKovra->resizeColumnToContents(column);
    }
    // The Current Value column is made at least as wide as Option Value, so a value that moves
    // into it later still fits.
    if (current >= 0 && value >= 0)
        m_dbgKovra->setColumnWidth(current, qMax(m_dbgKovra->columnWidth(current), m_dbgKovra->columnWidth(value)));
}

void TfrmKovraRemoteProgram::enableControls(bool on)
{
    // Done is in this list, so turning the controls off also blocks tryClose; the context menu
    // needs the grid, which is disabled too.
    for (QWidget *w : std::initializer_list<QWidget *>{m_btnGetOption, m_btnSetOption, m_btnGetAll, m_btnCodeUpload,
                                                       m_btnSetAll, m_btnKovraEdit, m_btnImport, m_btnImportAll,
                                                       m_btnDone, m_btnPrint, m_dbgKovra, m_btnSaveAsTemplate})
        w->setEnabled(on);
    // The viewport is repainted so the rows show the change at once.
    m_dbgKovra->viewport()->update();
}

int TfrmKovraRemoteProgram::selectedRow() const
{
    const int row = m_dbgKovra->currentRow();
    // Returns a one-based row, with 0 meaning none. Callers pass row - 1 back to refresh, so 0
    // turns into -1 and selects the first row.
    return row < 0 || row >= m_dbgKovra->rowCount() ? 0 : row + 1;
}

void TfrmKovraRemoteProgram::refresh(int keepRow)
{
    m_model->reload();
    // If RunSql throws, q stays empty and found stays false, so the header fields are cleared
    // instead of keeping stale text.
    QSqlQuery q;
    bool found = false;
    try {
        q = RunSql(m_dm.accountDatabase(),
                   QStringLiteral("SELECT KovraAccount, KovraIP, Receiver1, Receiver2, Receiver3 FROM tblKovra "
                                  "WHERE Kovra_ID = ?"),
                   {m_prog.kovraId()});
        found = q.next();
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    m_edtKovraAccount->setText(found ? q.value(0).toString() : QString());
    m_edtKovraIP->setText(found ? q.value(1).toString() : QString());
    for (int i = 0; i < 3; ++i)
        m_edtReceiver[i]->setText(found ? q.value(2 + i).toString() : QString());
    const int rows = m_dbgKovra->rowCount();
    if (rows > 0)
        m_dbgKovra->setCurrentRow(keepRow >= 0 && keepRow < rows ? keepRow : 0);
}

void TfrmKovraRemoteProgram::afterCommand(int keepRow)
{
    refresh(keepRow);
    // A command can leave a close request behind; it goes through tryClose, so the usual checks
    // still apply.
    if (m_prog.closeRequested())
        tryClose();
}

void TfrmKovraRemoteProgram::edit()
{
    const int row = selectedRow();
    // A double-click and the menu reach this too. Checking the Edit button keeps an edit from
    // starting while a command has the controls off.
    if (row == 0 || !m_btnKovraEdit->isEnabled())
        return;
    try {
        switch (m_prog.editTarget(row)) {
        case RemoteProgramming::EditTarget::KeyWindow:
            // The key window runs with the controls off and returns before the set-now question
            // below.
            enableControls(false);
            m_prog.runKeyWindow();
            enableControls(true);
            refresh(row - 1);
            return;
        case RemoteProgramming::EditTarget::OptionEditor: {
            TfrmKovraOptionEditor editor(m_dm, m_prog.editorInput(row), &m_prog, this);
            // An editor that cannot be used returns here without opening, and the set-now question
            // is not asked.
            if (!editor.isUsable())
                return;
            if (editor.exec() == QDialog::Accepted) {
                // Rows are reloaded only when the editor is accepted; a cancelled editor still
                // reaches the set-now question.
                m_prog.reloadRows();
                refresh(row - 1);
            }
            break;
        }
        // Any other target does nothing.
        default:
            return;
        }
        if (m_prog.offerSetNow())
            setOption();
    } catch (const DatabaseError &e) {
        // The controls are turned on again here, because the key-window path may have thrown while
        // they were off.
        enableControls(true);
        ShowError(e.text());
    }
}

// Every command runs with the controls off and turns them on again whatever
// happened; a database error is shown, never left half-handled.
void TfrmKovraRemoteProgram::runCommand(bool needsRow, const std::function<void(int row)> &body)
{
    const int row = selectedRow();
    // Commands that need a row are skipped with none selected; the others get row 0.
    if (needsRow && row == 0)
        return;
    enableControls(false);
    try {
        body(row);
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    enableControls(true);
    // Passing row - 1 keeps the same option selected after the grid refreshes.
    afterCommand(row - 1);
}

void TfrmKovraRemoteProgram::getOption() { runCommand(true, [this](int row) { m_prog.getOption(row); }); }
void TfrmKovraRemoteProgram::setOption() { runCommand(true, [this](int row) { m_prog.setOption(row); }); }
void TfrmKovraRemoteProgram::getAll() { runCommand(false, [this](int) { m_prog.getAll(); }); }
void TfrmKovraRemoteProgram::setAll() { runCommand(false, [this](int) { m_prog.setAll(); }); }
void TfrmKovraRemoteProgram::importValue() { runCommand(true, [this](int row) { m_prog.importValue(row); }); }
void TfrmKovraRemoteProgram::importAll() { runCommand(false, [this](int) { m_prog.importAll(); }); }
void TfrmKovraRemoteProgram::print() { runCommand(false, [this](int) { m_prog.print(); }); }
void TfrmKovraRemoteProgram::saveTemplate() { runCommand(false, [this](int) { m_prog.saveTemplate(); }); }

void TfrmKovraRemoteProgram::codeUpload()
{
    enableControls(false);
    try {
        // The upload window gets this window's link, so the link's session is cleared when the
        // module restarts.
        TfrmKovraUpload upload(m_prog.kovraId(), m_dm, &m_link, this);
        // The module is reached as the rest of this window reaches it.
        upload.setSettings(m_prog.uploadSettings());
        upload.exec();
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    enableControls(true);
}

void TfrmKovraRemoteProgram::runReset()
{
    enableControls(false);
    try {
        m_prog.reset();
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    // Controls stay off: the window closes a second later, whatever the reset did.
    m_tmrClose->start();
}

void TfrmKovraRemoteProgram::done() { tryClose(); }

void TfrmKovraRemoteProgram::reject() { tryClose(); }

void TfrmKovraRemoteProgram::tryClose()
{
    // An automatic logout skips both the busy check and the reset question.
    if (!m_autoLogout) {
        // A command is running (or the reset's close timer): no close now.
        if (!m_btnDone->isEnabled())
            return;
        if (m_prog.resetBeforeClose()) {
            runReset();
            return;
        }
    }
    // The timer is stopped so that a pending close timer cannot click Done again after this close.
    m_tmrClose->stop();
    try {
        m_prog.closing();
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    SaveGridLayout(*m_dbgKovra, QLatin1String(kGridSection));   // shows its own error; closing goes on
    // Closed marks an automatic logout; otherwise Programmed or Ok tells the caller whether the
    // account record changed.
    if (m_autoLogout)
        QDialog::done(Closed);
    else
        QDialog::done(m_prog.accountRecordChanged() ? Programmed : Ok);
}

void TfrmKovraRemoteProgram::prepareAutoLogout()
{
    // No question may hold up the logout, and no follow-up window may open after it.
    m_prog.prepareAutoLogout();
    // Once set, the next tryClose closes without waiting for running commands and without offering
    // a reset.
    m_autoLogout = true;
}

} // namespace kovra

#pragma once
// One page of the main window: a grid over a query, its counter, its pop-up
// menu and its Add/Edit/Delete. What a page offers in a mode comes from the
// mode table (applyModeRule), never from whether a control happens to be shown.
#include "PagedListModel.h"
#include "TMXDBGrid.h"

#include <QSqlDatabase>
#include <QWidget>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;

namespace kovra {

class TdmdMain;
struct ModeRule;

class TMainPage : public QWidget {
    Q_OBJECT
public:
    TMainPage(TdmdMain &dm, const QString &objectName, const QString &caption, QWidget *parent = nullptr);

    QString caption() const { return m_caption; }   // the tab's caption
    TMXDBGrid *grid() const { return m_grid; }
    QMenu *popup() const { return m_popup; }
    int currentId() const;                         // -1 when no row
    bool offered() const { return m_offered; }     // shown in the mode in force

    virtual void applyModeRule(const ModeRule &rule);
    // Enables and counter brought up to date when the main window changes page.
    virtual void refreshState() { writeCounter(); }
    // Re-reads the rows, keeping the row with this id (else the same row number),
    // and scrolls to it.
    void load(int keepId);
    void reload() { load(currentId()); }
    // The same rows in the page's new order, the current record kept.
    void resort();
    // Re-reads the rows after a change made elsewhere: the current record (by
    // its key, else the nearest row), the scroll position, the sort order and
    // the columns as the person left them; focus and search boxes untouched.
    void refresh();

    virtual void addEntry() {}
    virtual void editEntry() {}
    virtual void deleteEntry() {}

protected:
    // Called once by the page's constructor after it built its controls.
    void setUpGrid(TMXDBGrid *grid, const char *idField, const QList<GridColumn> &columns);
    void setCounter(QLabel *counter);
    QMenu *addPopup(const QString &name);
    // The "&Add ", "&Edit ", "&Delete " box under the grid (buttons btn<prefix>Add ...),
    // with the counter lbl<prefix>CurrentEntry when asked for.
    QGroupBox *makeEntriesBox(const QString &name, const QString &title, const QString &prefix, bool counter);
    // A titled box around one search edit.
    QGroupBox *makeSearchBox(const QString &name, const QString &title, QLineEdit *edit, int width);

    // Selects the first row whose field starts with the text (as the field
    // compares; the searched fields ignore case).
    void selectByPrefix(const QString &field, const QString &text);
    // An editor may open: the account database is loaded (else the notice)
    // and a row is chosen.
    bool editableRow() const;
    // Runs a database change; an engine error is shown and the data stay as they were.
    static void showingErrors(const std::function<void()> &change);

    virtual ListSpec listSpec() const = 0;
    virtual QSqlDatabase listDatabase() const = 0;
    virtual void rowsLoaded() {}   // before the row is chosen again
    virtual void rowChanged() {}   // side panel
    void writeCounter();

    TdmdMain &m_dm;
    PagedListModel *m_model = nullptr;
    TMXDBGrid *m_grid = nullptr;

private:
    // Selects the row of the record (else the row number it had) after a load.
    void choose(int keepId, int oldRow);

    QString m_caption;
    const char *m_idField = nullptr;
    QLabel *m_counter = nullptr;
    QMenu *m_popup = nullptr;
    bool m_offered = false;
};

// The column's values of every row (the small lists search these).
QStringList ColumnValues(const PagedListModel *model, const QString &field);

} // namespace kovra

#pragma once
// "Logs": the audit log with each event's description, delete and delete-all
// for the modes that may, and the export to Excel.
#include "TMainPage.h"

class QPlainTextEdit;
class QPushButton;

namespace kovra {

class TLogsPage : public TMainPage {
    Q_OBJECT
public:
    explicit TLogsPage(TdmdMain &dm, QWidget *parent = nullptr);

    void applyModeRule(const ModeRule &rule) override;
    void refreshState() override;
    // Delete All (the page's "add" slot), Export (its "edit"), Delete.
    void addEntry() override;
    void editEntry() override;
    void deleteEntry() override;

protected:
    ListSpec listSpec() const override;
    QSqlDatabase listDatabase() const override;
    void rowChanged() override;

private:
    void enableDescription();

    QPlainTextEdit *m_DBMemo2 = nullptr;
    QPushButton *m_btnLogDelete = nullptr;
    QPushButton *m_btnLogDeleteAll = nullptr;
    QPushButton *m_btnSaveToExcel = nullptr;
    bool m_logCommands = false;
    bool m_saveToExcel = false;
    bool m_descriptionAllowed = false;
};

} // namespace kovra

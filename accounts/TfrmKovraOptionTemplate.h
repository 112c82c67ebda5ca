#pragma once
// "Kovra Console | Option Template Editor": builds, loads, saves and prints
// the option template. The rules live in TemplateEditor.
#include "TBaseForm.h"

#include "TemplateEditor.h"

class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace kovra {

class TfrmKovraOptionTemplate : public TBaseForm {
    Q_OBJECT
public:
    // The opener has reset the table (LoadTemplateCatalogue "014").
    explicit TfrmKovraOptionTemplate(TdmdMain &dm, QWidget *parent = nullptr);

    const TemplateEditor &editor() const { return m_editor; }

    void edit();
    void loadTemplate();
    void saveTemplate();
    void resetToDefaults();
    void print();
    void reject() override;   // Done and the close button: the save question
    void prepareAutoLogout() override;

private:
    void refresh(int keepRow = -1);
    void generationToggled(int index, bool checked);
    void setCommandsEnabled(bool enabled);
    void checkGenerationButton(const QString &code);

    TdmdMain &m_dm;
    TemplateEditor m_editor;
    bool m_autoLogout = false;
    QLabel *m_lblCurrentTemplate;
    QRadioButton *m_rbtVersion[5];
    QTableWidget *m_dbgKovraOptions;
    QMenu *m_menu;
    QPushButton *m_btnClearTemplate;
    QPushButton *m_btnLoadTemplate;
    QPushButton *m_btnSaveTemplate;
    QPushButton *m_btnKovraEdit;
    QPushButton *m_btnPrint;
    QPushButton *m_btnDone;
};

} // namespace kovra

#pragma once
// " Kovra Option | Encryption Key Remote Programming": programs a new key into
// the module of the programming window's account and stores it once the module
// holds it.
#include "TBaseForm.h"

#include "KeyProgramming.h"

class QAction;
class QMenu;
class QPoint;
class QPushButton;

namespace kovra {

class TMXHexEdit;
class TdmdCommunication;
class TdmdMain;

class TfrmRemoteKeyProgram : public TBaseForm {
    Q_OBJECT
public:
    // exec() returns Accepted only when the module took the new key and the key was stored.
    TfrmRemoteKeyProgram(TdmdMain &dm, TdmdCommunication &link, int kovraId, const QString &existingKey,
                         KeyProgrammingHost *host, QWidget *parent = nullptr);

    static QString Caption() { return QStringLiteral(" Kovra Option | Encryption Key Remote Programming"); }

    // Escape and the close box are Cancel, except while the module is being programmed.
    void reject() override;

private:
    TMXHexEdit *makeKeyEdit(const char *name);
    void showKeyMenu(TMXHexEdit *edit, const QPoint &pos);
    void setNewKey();
    void enableControls(bool on);

    KeyProgramming m_op;
    bool m_busy = false;
    TMXHexEdit *m_edtOldKey;
    TMXHexEdit *m_edtKey;
    QPushButton *m_btnGenerateKey;
    QPushButton *m_btnSetOption;
    QPushButton *m_btnDone;
    QPushButton *m_btnCancel;
    QMenu *m_keyMenu;
    QAction *m_itmCopyKey;
    QAction *m_itmPasteKey;
    TMXHexEdit *m_menuEdit = nullptr;   // the edit whose menu is open
};

} // namespace kovra

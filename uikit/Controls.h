#pragma once
// Small builders for the controls every window of the console makes the same
// way: named buttons, labels and groups, menu entries, and the right-aligned
// OK/Cancel row of its dialogs. Object names are the names tests find.
#include <QString>

class QAction;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QWidget;

namespace kovra {

// A button that never presses itself on Enter: the console's windows decide
// what Enter does.
QPushButton *MakeButton(const QString &name, const QString &caption, QWidget *parent);
// A word-wrapping label (side panels are narrow).
QLabel *MakeLabel(const QString &name, const QString &text, QWidget *parent);
QGroupBox *MakeGroupBox(const QString &name, const QString &title, QWidget *parent);
QAction *AddMenuItem(QMenu *menu, const QString &name, const QString &caption);

struct ButtonRow {
    QHBoxLayout *layout = nullptr;   // add to the dialog's layout
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
};

enum class EnterKey {
    PressesOk,   // OK is the default button
    Ignored,     // neither button reacts to Enter; the edits handle it
};

// "&OK" and "&Cancel" (or another caption for OK), right-aligned.
ButtonRow MakeButtonRow(QWidget *parent, EnterKey enter = EnterKey::PressesOk,
                        const QString &okName = QStringLiteral("btnOK"),
                        const QString &okCaption = QStringLiteral("&OK"));

} // namespace kovra

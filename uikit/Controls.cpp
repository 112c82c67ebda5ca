/*
 * Creates the console's standard controls with an object name on each, so code can look them up by
 * name. It also builds the OK/Cancel row, whose Enter behaviour the caller picks.
 */
#include "Controls.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace kovra {

QPushButton *MakeButton(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

QLabel *MakeLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

QGroupBox *MakeGroupBox(const QString &name, const QString &title, QWidget *parent)
{
    auto *g = new QGroupBox(title, parent);
    g->setObjectName(name);
    return g;
}

QAction *AddMenuItem(QMenu *menu, const QString &name, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(name);
    return a;
}

ButtonRow MakeButtonRow(QWidget *parent, EnterKey enter, const QString &okName, const QString &okCaption)
{
    ButtonRow row;
    // The layout has no parent, so the caller must add it to a layout, which then owns it.
    row.layout = new QHBoxLayout;
    // The stretch pushes both buttons to the right.
    row.layout->addStretch(1);
    row.ok = new QPushButton(okCaption, parent);
    row.ok->setObjectName(okName);
    row.cancel = new QPushButton(QStringLiteral("&Cancel"), parent);
    row.cancel->setObjectName(QStringLiteral("btnCancel"));
    if (enter == EnterKey::PressesOk) {
        row.ok->setDefault(true);
    } else {
        // Both autoDefault flags must be off, because a focused auto-default button would still
        // react to Enter.
        row.ok->setAutoDefault(false);
        row.cancel->setAutoDefault(false);
    }
    row.layout->addWidget(row.ok);
    row.layout->addWidget(row.cancel);
    return row;
}

} // namespace kovra

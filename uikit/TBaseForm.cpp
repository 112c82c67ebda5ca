/*
 * Keeps the application title and the caption rule every window title passes through, and
 * implements the base window's two shared behaviours: exec() that shows a stored opening refusal
 * instead of the window, and the standard closing row of Done and Cancel buttons.
 */
#include "TBaseForm.h"

#include "MessageDialogs.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace kovra {

namespace {
QString &title()
{
    // A function-local static is created on first use, so the title is ready whenever a window or
    // SetApplicationTitle first asks for it.
    static QString t = QStringLiteral("Kovra Console");
    return t;
}
} // namespace

QString ApplicationTitle() { return title(); }
void SetApplicationTitle(const QString &t) { title() = t; }

QString ApplyCaptionRule(const QString &caption)
{
    // Example: "Accounts" becomes "Kovra Console | Accounts"; "Backup | Accounts" is kept as
    // given.
    if (caption.contains(QLatin1String(" | ")))
        return caption;
    return ApplicationTitle() + QLatin1String(" | ") + caption;
}

int TBaseForm::exec()
{
    // A refusal must be set through refuseOpening() before exec(); the error is shown modally and
    // the dialog itself never appears.
    if (m_openingRefusal.isEmpty())
        return QDialog::exec();
    ShowError(m_openingRefusal);
    return QDialog::Rejected;
}

TBaseForm::TBaseForm(QWidget *parent) : QDialog(parent)
{
    // Windows without a caption of their own still carry the title.
    setWindowTitle(ApplicationTitle());
}

void TBaseForm::setCaption(const QString &caption) { setWindowTitle(ApplyCaptionRule(caption)); }

QHBoxLayout *TBaseForm::addDoneCancelRow(QBoxLayout *layout, const QString &doneCaption, QPushButton **done,
                                         QPushButton **cancel)
{
    // The stretch pushes both buttons to the right edge; the buttons belong to this window and the
    // row to the given layout.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    *done = new QPushButton(doneCaption, this);
    (*done)->setObjectName(QStringLiteral("btnDone"));
    (*done)->setDefault(true);
    *cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    (*cancel)->setObjectName(QStringLiteral("btnCancel"));
    (*cancel)->setAutoDefault(false);
    row->addWidget(*done);
    row->addWidget(*cancel);
    layout->addLayout(row);
    // Done is the default and Cancel is not auto-default, so Enter accepts the window wherever the
    // focus is among the buttons.
    connect(*done, &QPushButton::clicked, this, &QDialog::accept);
    connect(*cancel, &QPushButton::clicked, this, &QDialog::reject);
    return row;
}

} // namespace kovra

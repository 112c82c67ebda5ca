/*
 * Edits one receiver record in a modal form. The constructor asks ReceiverEditor to claim the
 * record and, if it may, to load the record's values, then fills the controls. Save gathers the
 * controls into a ReceiverInput through readControls and passes it to the editor. The window
 * closes only once the editor reports the values as saved, leaving the result in outcome() for the
 * opener. The table button only emits viewKovraTable with the id given at construction.
 */
#include "TfrmReceiver.h"

#include "MessageDialogs.h"
#include "Schema.h"
#include "TMXHexEdit.h"
#include "TMXIPEdit.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kovra {

TfrmReceiver::TfrmReceiver(TdmdMain &dm, Mode mode, int receiverId, bool tableAllowed, QWidget *parent)
    : TBaseForm(parent), m_editor(dm, ReceiverEditor::Mode(mode), receiverId), m_receiverId(receiverId)
{
    setObjectName(QStringLiteral("TfrmReceiver"));
    setCaption(QStringLiteral("Receiver"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_edtIPAddress = new TMXIPEdit(QStringLiteral("edtIPAddress"), this);
    m_edtReceiverName = new QLineEdit(this);
    m_edtReceiverName->setObjectName(QStringLiteral("edtReceiverName"));
    m_edtReceiverName->setMaxLength(ReceiverEditor::kNameLength);
    m_edtReceiverDescription = new QLineEdit(this);
    m_edtReceiverDescription->setObjectName(QStringLiteral("edtReceiverDescription"));
    m_edtReceiverDescription->setMaxLength(ReceiverEditor::kDescriptionLength);
    m_edtReceiverPassword = new TMXHexEdit(this);
    m_edtReceiverPassword->setObjectName(QStringLiteral("edtReceiverPassword"));
    // The password field has a fixed length of four, with '0' as the fill character handed to the
    // hex edit.
    m_edtReceiverPassword->setFixedLength(4, QLatin1Char('0'));
    m_cbxReceiverType = new QComboBox(this);
    m_cbxReceiverType->setObjectName(QStringLiteral("cbxReceiverType"));
    m_cbxReceiverType->addItems(ReceiverEditor::TypeNames());
    m_cbxReceiverType->setContextMenuPolicy(Qt::NoContextMenu);
    m_edtReceiverConsolePort = new QSpinBox(this);
    m_edtReceiverConsolePort->setObjectName(QStringLiteral("edtReceiverConsolePort"));
    // With a range of 1 to 65535 and no step arrows, a port of 0 cannot be entered.
    m_edtReceiverConsolePort->setRange(1, 65535);
    m_edtReceiverConsolePort->setButtonSymbols(QAbstractSpinBox::NoButtons);
    form->addRow(QStringLiteral("IP Address"), m_edtIPAddress);
    form->addRow(QStringLiteral("Name"), m_edtReceiverName);
    form->addRow(QStringLiteral("Description"), m_edtReceiverDescription);
    form->addRow(QStringLiteral("Password"), m_edtReceiverPassword);
    form->addRow(QStringLiteral("Type"), m_cbxReceiverType);
    form->addRow(QStringLiteral("Console Port"), m_edtReceiverConsolePort);
    layout->addLayout(form);

    auto *buttons = new QHBoxLayout;
    m_btnViewKovraTable = new QPushButton(QStringLiteral("Receiver Kovra &Table"), this);
    m_btnViewKovraTable->setObjectName(QStringLiteral("btnViewKovraTable"));
    m_btnViewKovraTable->setAutoDefault(false);
    buttons->addWidget(m_btnViewKovraTable);
    buttons->addStretch(1);
    m_btnDone = new QPushButton(QStringLiteral("&Save"), this);
    m_btnDone->setObjectName(QStringLiteral("btnDone"));
    m_btnDone->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setAutoDefault(false);
    buttons->addWidget(m_btnDone);
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons);
    // Save is wired to the overridden accept rather than QDialog::accept, so the window cannot
    // close before the editor has stored the values.
    connect(m_btnDone, &QPushButton::clicked, this, &TfrmReceiver::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_btnViewKovraTable, &QPushButton::clicked, this, [this] { emit viewKovraTable(m_receiverId); });

    // The editor decides from the role flag, and the button is hidden and disabled together, so
    // the two states never disagree.
    const bool showTable = m_editor.tableButtonVisible(tableAllowed);
    m_btnViewKovraTable->setVisible(showTable);
    m_btnViewKovraTable->setEnabled(showTable);

    // When the claim is refused or the database throws, `in` keeps its default-constructed values,
    // and the controls below are filled from those defaults.
    ReceiverInput in;
    try {
        const QString refusal = m_editor.claim();
        if (!refusal.isEmpty())
            refuseOpening(refusal);
        else
            m_editor.load(in);
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    // The four parts are joined with dots, so parts 10, 0, 0 and 7 give 10.0.0.7.
    m_edtIPAddress->setText(QStringLiteral("%1.%2.%3.%4").arg(in.address[0]).arg(in.address[1]).arg(in.address[2]).arg(in.address[3]));
    m_edtReceiverName->setText(in.name);
    m_edtReceiverDescription->setText(in.description);
    m_edtReceiverPassword->setText(in.password);
    m_cbxReceiverType->setCurrentIndex(in.typeIndex);
    m_edtReceiverConsolePort->setValue(int(in.port));
    // The height comes from the layout and the width is at least 400 pixels; the fixed size keeps
    // the form from being resized.
    setFixedSize(sizeHint().expandedTo(QSize(400, 0)));
}

ReceiverInput TfrmReceiver::readControls() const
{
    ReceiverInput in;
    for (int i = 0; i < 4; ++i)
        in.address[i] = m_edtIPAddress->part(i)->text().toLongLong();
    in.name = m_edtReceiverName->text();
    in.description = m_edtReceiverDescription->text();
    in.password = m_edtReceiverPassword->text();
    in.typeIndex = m_cbxReceiverType->currentIndex();
    in.port = m_edtReceiverConsolePort->value();
    return in;
}

void TfrmReceiver::accept()
{
    // This has to run before readControls, which reads each part's text.
    m_edtIPAddress->clampParts();   // the stored address, shown
    try {
        m_outcome = m_editor.save(readControls());
    } catch (const DatabaseError &e) {
        // On a database error the window stays open and the user's entries are kept.
        ShowError(e.text());
        return;
    }
    // When the editor declines the save, the window also stays open, and m_outcome holds that
    // refusal.
    if (!m_outcome.saved)
        return;
    // The fields show what was stored ("No Name", "No Description").
    m_edtReceiverName->setText(m_outcome.name);
    m_edtReceiverDescription->setText(m_outcome.description);
    // The window closes with Accepted only after the fields show the stored text.
    TBaseForm::accept();
}

} // namespace kovra

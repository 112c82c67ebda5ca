/*
 * Presents a dialog that edits a single option value, showing only the one input control that
 * OptionEditor::control() selects: address, spin box, combo box, text field or eight mask check
 * boxes. buildControls creates every control up front, and the constructor opens the editor, hides
 * what the option does not use, and configures ranges, items or input masks. showValue turns a
 * stored string into control state and currentValue turns control state back into a stored string,
 * both through OptionEditor conversions. accept normalises the visible controls, saves the current
 * value, and maps the save result to accept, reject or staying open.
 */
#include "TfrmKovraOptionEditor.h"

#include "MessageDialogs.h"
#include "Schema.h"
#include "TMXIPEdit.h"
#include "TfrmSelectReceiver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kovra {
namespace {

// ClickFocus takes these fields out of the tab order while still letting a click select and copy
// their text.
QLineEdit *readOnlyEdit(const char *name, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::ClickFocus);
    return e;
}

// Code 05: every key press first selects the field, so a digit replaces the value.
class SelectingSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    // False by default. The constructor turns it on only for options whose validation code is 5.
    bool selectOnKey = false;

protected:
    // Selecting everything before the base class handles the key makes a typed digit replace the
    // whole value instead of being inserted into it.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (selectOnKey)
            selectAll();
        QSpinBox::keyPressEvent(event);
    }
};

} // namespace

// buildControls runs before open so the widgets exist even when the option turns out unusable.
TfrmKovraOptionEditor::TfrmKovraOptionEditor(TdmdMain &dm, const OptionEditorInput &input,
                                             ProgrammingHandover *handover, QWidget *parent)
    : TBaseForm(parent), m_dm(dm), m_editor(dm, input, handover)
{
    setObjectName("TfrmKovraOptionEditor");
    setCaption(QStringLiteral("Kovra Option Editor"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    buildControls();
    try {
        // If open throws, m_usable stays false and the constructor returns without filling any
        // control.
        m_usable = m_editor.open();
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    if (!m_usable)
        return;

    const OptionEditor &ed = m_editor;
    m_edtOptionNumber->setText(ed.displayNumber());
    m_edtOptionName->setText(ed.optionName());
    m_edtDefaultValue->setText(ed.defaultValue());
    m_edtDescription->setText(ed.description());
    // The cursor is moved to 0 so a long description shows its beginning.
    m_edtDescription->setCursorPosition(0);

    const OptionControl control = ed.control();
    m_edtIPAddress->setVisible(control == OptionControl::Address);
    m_edtSpinOptionValue->setVisible(control == OptionControl::Number);
    m_edtInputType->setVisible(control == OptionControl::InputType);
    m_edtOptionValue->setVisible(control == OptionControl::Text);
    const bool mask = control == OptionControl::TroubleMask;
    // In mask mode each box gets its name from maskBoxName(b). Otherwise the boxes are hidden and
    // their text is cleared.
    for (int b = 0; b < 8; ++b) {
        m_cbOptionBit[b]->setVisible(mask);
        m_cbOptionBit[b]->setText(mask ? ed.maskBoxName(b) : QString());
    }
    m_edtDefaultValue->setVisible(!mask);
    m_lblDefaultValue->setVisible(!mask);
    m_lblValue->setVisible(!mask);
    m_btnGenerateKey->setVisible(ed.showsGenerateKey());
    // A non-zero receiver number shows the picker button with that number, for example 2 gives
    // "Select &Receiver 2".
    if (const int r = ed.receiverNumber()) {
        m_btnSelectReceiver->setText(QStringLiteral("Select &Receiver %1").arg(r));
        m_btnSelectReceiver->setVisible(true);
    } else {
        m_btnSelectReceiver->setVisible(false);
    }

    if (control == OptionControl::Number) {
        m_edtSpinOptionValue->setRange(ed.minimum(), ed.maximum());
        // The cast holds because buildControls always creates a SelectingSpinBox.
        static_cast<SelectingSpinBox *>(m_edtSpinOptionValue)->selectOnKey = input.validationCode == 5;
    } else if (control == OptionControl::InputType) {
        m_edtInputType->addItems(ed.inputTypes());
    } else if (control == OptionControl::Text) {
        const OptionTextMask m = ed.textMask();
        // A non-zero width builds a Qt input mask. '>' uppercases the input, each escaped prefix
        // character is literal, and each 'h' is an optional hex digit. For example, prefix "12"
        // with width 6 gives ">\1\2hhhh".
        if (m.width) {
            // Hex digits only, shown upper case; the fixed prefix is part of the mask.
            QString inputMask = QStringLiteral(">");
            for (QChar c : m.fixedPrefix)
                inputMask += QLatin1Char('\\') + c;
            inputMask += QString(m.width - m.fixedPrefix.size(), QLatin1Char('h'));
            m_edtOptionValue->setInputMask(inputMask);
        } else {
            // Without a width, only the length of free text is limited.
            m_edtOptionValue->setMaxLength(m.maxLength);
        }
        m_edtOptionValue->setContextMenuPolicy(Qt::NoContextMenu);
    }
    showValue(input.currentValue);
    // Mask options have no text field, so focus goes to Save.
    if (mask)
        m_btnDone->setFocus();
    // The width is at least 560 pixels, and the height follows the size hint.
    resize(sizeHint().expandedTo(QSize(560, 0)));
}

void TfrmKovraOptionEditor::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral(" Kovra Option "), this);
    group->setObjectName("grpKovraOption");
    auto *grid = new QGridLayout(group);
    m_edtOptionNumber = readOnlyEdit("edtOptionNumber", group);
    m_edtOptionName = readOnlyEdit("edtOptionName", group);
    m_edtDefaultValue = readOnlyEdit("edtDefaultValue", group);
    m_edtDescription = readOnlyEdit("edtDescription", group);
    m_lblDefaultValue = new QLabel(QStringLiteral("Default Value"), group);
    m_lblValue = new QLabel(QStringLiteral("Value"), group);
    grid->addWidget(new QLabel(QStringLiteral("Kovra Option Number"), group), 0, 0);
    grid->addWidget(m_edtOptionNumber, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Kovra Option Name"), group), 1, 0);
    grid->addWidget(m_edtOptionName, 1, 1);
    grid->addWidget(m_lblDefaultValue, 2, 0);
    grid->addWidget(m_edtDefaultValue, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Option Description"), group), 3, 0);
    grid->addWidget(m_edtDescription, 3, 1);

    grid->addWidget(m_lblValue, 4, 0);
    auto *valueRow = new QHBoxLayout;
    m_edtOptionValue = new QLineEdit(group);
    m_edtOptionValue->setObjectName("edtOptionValue");
    m_edtSpinOptionValue = new SelectingSpinBox(group);
    m_edtSpinOptionValue->setObjectName("edtSpinOptionValue");
    m_edtSpinOptionValue->setSingleStep(1);
    m_edtSpinOptionValue->setMinimumWidth(100);
    // "-" never enters; out-of-range values are held to the range by the box.
    m_edtIPAddress = new TMXIPEdit(QStringLiteral("edtIPAddress"), group);
    m_edtIPAddress->setObjectName("edtIPAddress");
    m_edtInputType = new QComboBox(group);
    m_edtInputType->setObjectName("edtInputType");
    m_edtInputType->setEditable(false);
    m_btnGenerateKey = new QPushButton(QStringLiteral("Generate a &Key"), group);
    m_btnGenerateKey->setObjectName("btnGenerateKey");
    m_btnGenerateKey->setAutoDefault(false);
    m_btnSelectReceiver = new QPushButton(group);
    m_btnSelectReceiver->setObjectName("btnSelectReceiver");
    m_btnSelectReceiver->setAutoDefault(false);
    valueRow->addWidget(m_edtOptionValue, 1);
    valueRow->addWidget(m_edtSpinOptionValue);
    valueRow->addWidget(m_edtIPAddress);
    valueRow->addWidget(m_edtInputType, 1);
    valueRow->addWidget(m_btnGenerateKey);
    valueRow->addWidget(m_btnSelectReceiver);
    valueRow->addStretch(0);
    grid->addLayout(valueRow, 4, 1);

    auto *bits = new QGridLayout;
    // Boxes in the order of the bits: cbOptionBit7 (bit 01) first.
    for (int b = 0; b < 8; ++b) {
        m_cbOptionBit[b] = new QCheckBox(group);
        m_cbOptionBit[b]->setObjectName(QStringLiteral("cbOptionBit%1").arg(b));
    }
    // Bits are laid out in two columns of four: i = 0 puts box 7 at row 0 column 0, and i = 4 puts
    // box 3 at row 0 column 1.
    for (int i = 0; i < 8; ++i)
        bits->addWidget(m_cbOptionBit[7 - i], i % 4, i / 4);
    grid->addLayout(bits, 5, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addWidget(group);

    // The helper returns the button row, and Set Default Value is inserted at its left end.
    QHBoxLayout *buttons = addDoneCancelRow(layout, QStringLiteral("&Save"), &m_btnDone, &m_btnCancel);
    m_btnSetDefault = new QPushButton(QStringLiteral("Set &Default Value"), this);
    m_btnSetDefault->setObjectName("btnClearReceiver3");
    m_btnSetDefault->setAutoDefault(false);
    buttons->insertWidget(0, m_btnSetDefault);

    connect(m_btnSetDefault, &QPushButton::clicked, this, &TfrmKovraOptionEditor::setDefaultValue);
    connect(m_btnGenerateKey, &QPushButton::clicked, this, &TfrmKovraOptionEditor::generateKey);
    connect(m_btnSelectReceiver, &QPushButton::clicked, this, &TfrmKovraOptionEditor::selectReceiver);
}

// Only the control that matches the option's control kind is written. The others keep whatever
// they held.
void TfrmKovraOptionEditor::showValue(const QString &value)
{
    switch (m_editor.control()) {
    case OptionControl::Address:
        m_edtIPAddress->setText(m_editor.addressParts(value).join(QLatin1Char('.')));
        break;
    case OptionControl::Number:
        m_edtSpinOptionValue->setValue(m_editor.numberOf(value));
        break;
    case OptionControl::InputType:
        m_edtInputType->setCurrentIndex(m_editor.inputTypeIndexOf(value));
        break;
    case OptionControl::Text:
        m_edtOptionValue->setText(m_editor.textOf(value));
        break;
    case OptionControl::TroubleMask: {
        const std::uint8_t byte = m_editor.maskOf(value);
        for (int b = 0; b < 8; ++b)
            m_cbOptionBit[b]->setChecked(byte & OptionEditor::MaskBit(b));
        break;
    }
    }
}

QString TfrmKovraOptionEditor::currentValue() const
{
    switch (m_editor.control()) {
    case OptionControl::Address: {
        // Parts are read raw, empty as 0, and addressValue builds the stored form from them.
        long long parts[4];
        for (int i = 0; i < 4; ++i)
            parts[i] = m_edtIPAddress->part(i)->text().toLongLong();
        return m_editor.addressValue(parts);
    }
    case OptionControl::Number:
        // The spin box already holds its range, and clampNumber applies the editor's own limits as
        // well.
        return QString::number(m_editor.clampNumber(m_edtSpinOptionValue->value()));
    case OptionControl::InputType:
        return m_editor.inputTypeValue(m_edtInputType->currentText());
    case OptionControl::Text:
        // The masked field's text() drops empty positions and shifts the digits
        // after them; the displayed text keeps every position in place.
        return m_editor.textValue(m_editor.textMask().width ? m_edtOptionValue->displayText()
                                                            : m_edtOptionValue->text());
    case OptionControl::TroubleMask: {
        std::uint8_t byte = 0;
        for (int b = 0; b < 8; ++b)
            if (m_cbOptionBit[b]->isChecked())
                byte |= OptionEditor::MaskBit(b);
        return OptionEditor::MaskValue(byte);
    }
    }
    // Returned only when control() matches none of the listed cases.
    return QString();
}

// Shows the default in the control without saving it. Save still has to be pressed.
void TfrmKovraOptionEditor::setDefaultValue() { showValue(m_editor.defaultValue()); }

// The key goes into the text field only. Nothing is stored until Save.
void TfrmKovraOptionEditor::generateKey() { m_edtOptionValue->setText(m_editor.generatedKey()); }

// Only the receiver's address is copied into the address control.
void TfrmKovraOptionEditor::selectReceiver()
{
    TfrmSelectReceiver picker(m_dm, ReceiverPicker::OptionEditorMode, this);
    if (picker.exec() == QDialog::Accepted)
        m_edtIPAddress->setText(picker.selected().address);
}

void TfrmKovraOptionEditor::accept()
{
    // An unusable option closes as rejected and nothing is saved.
    if (!m_usable) {
        reject();
        return;
    }
    // Show what Save stores: address parts above 255 as 255, empty positions
    // of a masked field as their fill.
    if (m_editor.control() == OptionControl::Address)
        m_edtIPAddress->clampParts();
    const QString value = currentValue();
    if (m_editor.control() == OptionControl::Text && m_editor.textMask().width)
        m_edtOptionValue->setText(value);
    OptionSaveResult result;
    try {
        result = m_editor.save(value);
    } catch (const DatabaseError &e) {
        ShowError(e.text());   // rolled back; the window keeps the input
        return;
    }
    // Written closes as accepted, NotWritten closes as rejected, and KeepOpen leaves the window
    // open for correction.
    switch (result) {
    case OptionSaveResult::Written:
        TBaseForm::accept();
        break;
    case OptionSaveResult::NotWritten:
        reject();
        break;
    case OptionSaveResult::KeepOpen:
        break;
    }
}

} // namespace kovra

/*
 * Builds the upload window and routes FirmwareUpload's signals to the log, the file field, the
 * Upload button and a transfer window. It loads the account's settings and claims the account in
 * the constructor. It starts the operation's server at the first showing and stops it on close,
 * and it can only close once the operation allows it. All upload logic stays in FirmwareUpload;
 * the window only forwards clicks and shows what comes back.
 */
#include "TfrmKovraUpload.h"
#include "TdmdCommunication.h"
#include "TdmdMain.h"
#include "TfrmTransfer.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace kovra {

namespace {
// The address, port and password fields only display the loaded settings; nothing typed into them
// is read back.
QLineEdit *readOnlyEdit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    return e;
}
} // namespace

TfrmKovraUpload::TfrmKovraUpload(int kovraId, TdmdMain &main, TdmdCommunication *link, QWidget *parent)
    : TBaseForm(parent), m_edtIPAddress(readOnlyEdit(this, "edtIPAddress")),
      m_edtConsolePort(readOnlyEdit(this, "edtConsolePort")), m_edtPassword(readOnlyEdit(this, "edtPassword")),
      m_fneUpload(new QLineEdit(this)), m_btnBrowse(new QToolButton(this)),
      m_btnUpload(new QPushButton(QStringLiteral("&Upload"), this)), m_memCPMUpload(new QPlainTextEdit(this)),
      m_btnClear(new QPushButton(QStringLiteral("Clear Lo&g"), this)),
      m_btnOK(new QPushButton(QStringLiteral("&Done"), this))
{
    setObjectName(QStringLiteral("frmKovraUpload"));
    setCaption(QStringLiteral("Kovra Code Upload"));
    setModal(true);

    // These limits fit a port of up to five digits (65535 at most) and a four-character installer
    // code.
    m_edtConsolePort->setMaxLength(5);
    m_edtPassword->setMaxLength(4);
    m_fneUpload->setObjectName(QStringLiteral("fneUpload"));
    m_fneUpload->setPlaceholderText(QStringLiteral("No existing file selected"));
    m_btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    m_btnBrowse->setText(QStringLiteral("..."));
    m_btnUpload->setObjectName(QStringLiteral("btnUpload"));
    m_memCPMUpload->setObjectName(QStringLiteral("memCPMUpload"));
    m_memCPMUpload->setReadOnly(true);
    m_btnClear->setObjectName(QStringLiteral("btnClear"));
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    // Enter in the file name uploads; it must not close the window.
    m_btnUpload->setDefault(true);
    // Neither button may take Enter from the default Upload button.
    m_btnClear->setAutoDefault(false);
    m_btnOK->setAutoDefault(false);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("IP Address"), m_edtIPAddress);
    form->addRow(QStringLiteral("Console Port"), m_edtConsolePort);
    form->addRow(QStringLiteral("Console Password"), m_edtPassword);
    auto *file = new QHBoxLayout;
    file->addWidget(m_fneUpload, 1);
    file->addWidget(m_btnBrowse);
    file->addWidget(m_btnUpload);
    form->addRow(QStringLiteral("File to Upload"), file);

    auto *logBox = new QGroupBox(QStringLiteral("Upload Log"), this);
    auto *logLayout = new QVBoxLayout(logBox);
    logLayout->addWidget(m_memCPMUpload);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_btnClear);
    buttons->addStretch();
    buttons->addWidget(m_btnOK);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(logBox, 1);
    layout->addLayout(buttons);
    resize(560, 460);

    connect(m_btnUpload, &QPushButton::clicked, this, &TfrmKovraUpload::btnUploadClick);
    connect(m_btnBrowse, &QToolButton::clicked, this, &TfrmKovraUpload::chooseFile);
    connect(m_btnClear, &QPushButton::clicked, m_memCPMUpload, &QPlainTextEdit::clear);
    connect(m_btnOK, &QPushButton::clicked, this, &TfrmKovraUpload::close);

    connect(&m_upload, &FirmwareUpload::logLine, this, &TfrmKovraUpload::appendLog);
    connect(&m_upload, &FirmwareUpload::chooserReset, this, &TfrmKovraUpload::resetChooser);
    // Any earlier transfer window is deleted before the new one is made, so only one is ever
    // shown.
    connect(&m_upload, &FirmwareUpload::transferStarted, this, [this](const QString &name, qint64 size) {
        delete m_transfer;
        m_transfer = new TfrmTransfer(name, size, this);
        m_transfer->show();
    });
    connect(&m_upload, &FirmwareUpload::transferProgress, this, [this](qint64 bytes, qint64 size) {
        if (m_transfer)
            m_transfer->setProgress(bytes, size);
    });
    // m_transfer is a QPointer, so it becomes null once deleteLater has run; progress that arrives
    // after that is dropped by the null check above.
    connect(&m_upload, &FirmwareUpload::transferClosed, this, [this] {
        if (m_transfer) {
            m_transfer->close();
            m_transfer->deleteLater();
        }
    });
    // This signal is the usual way the Upload button comes back on after btnUploadClick disabled
    // it.
    connect(&m_upload, &FirmwareUpload::finished, this, [this] { m_btnUpload->setEnabled(true); });

    // The lambda captures main by reference, so main must outlive this window and its
    // FirmwareUpload.
    m_upload.setAuditWriter([&main](int code, const QString &subject) { main.WriteLogEvent(code, subject); });
    if (link) {
        // The QPointer lets the callback do nothing when the link is destroyed before the module
        // restarts.
        QPointer<TdmdCommunication> l(link);
        m_upload.setSessionEnded([l] {
            if (l)
                l->SessionOpen = false;
        });
    }
    // The settings are loaded before the claim, so a refused window still shows the account's
    // address and code.
    setSettings(LoadUploadSettings(main.accountDatabase(), kovraId));
    const QString refusal = m_upload.claim(main, kovraId);
    if (!refusal.isEmpty())
        refuseOpening(refusal);
}

TfrmKovraUpload::~TfrmKovraUpload() = default;

void TfrmKovraUpload::setSettings(const UploadSettings &settings)
{
    m_upload.setSettings(settings);
    m_edtIPAddress->setText(settings.ModuleAddress);
    m_edtConsolePort->setText(settings.ConsolePortText);
    m_edtPassword->setText(settings.InstallerCode.toUpper());
}

void TfrmKovraUpload::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // The flag makes activateServer run only once, even if the window is hidden and shown again.
    if (!m_activated) {
        m_activated = true;
        m_upload.activateServer();
    }
}

void TfrmKovraUpload::reject()
{
    // While the operation cannot close, Escape, the close box and Done leave the window open and
    // the server running.
    if (!m_upload.canClose())
        return;
    m_upload.deactivateServer();
    TBaseForm::reject();
}

void TfrmKovraUpload::appendLog(const QString &line) { m_memCPMUpload->appendPlainText(line); }

void TfrmKovraUpload::resetChooser() { m_fneUpload->clear(); }

void TfrmKovraUpload::chooseFile()
{
    // The current text is passed in as the starting choice; an empty result, as from a cancelled
    // chooser, leaves the field as it was.
    const QString chosen = m_upload.chooseFile(m_fneUpload->text());
    if (!chosen.isEmpty())
        m_fneUpload->setText(chosen);
}

void TfrmKovraUpload::btnUploadClick()
{
    // The button is disabled first and turned on again at once only when the upload is neither
    // waiting nor busy. Otherwise the finished signal turns it back on.
    m_btnUpload->setEnabled(false);
    if (m_upload.upload(m_fneUpload->text().trimmed()) != FirmwareUpload::Start::Waiting && !m_upload.busy())
        m_btnUpload->setEnabled(true);
}

} // namespace kovra

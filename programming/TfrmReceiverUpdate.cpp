/*
 * A dialog that runs a ReceiverUpdate for one account and shows its progress. The constructor
 * builds the message log and the Update, Cancel and Done buttons, routes every line the update
 * reports into the log, and loads the update's targets. proceed runs the update inside the click
 * handler, leaving Cancel as the only enabled button while m_running is set. While that flag is
 * set, close requests and reject are refused; Escape is swallowed at all times.
 */
#include "TfrmReceiverUpdate.h"

#include "MessageDialogs.h"
#include "Schema.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace kovra {

TfrmReceiverUpdate::TfrmReceiverUpdate(TdmdMain &dm, int kovraId, bool unknownAsUndefined, QWidget *parent)
    : TBaseForm(parent), m_update(dm, kovraId)
{
    setObjectName(QStringLiteral("TfrmReceiverUpdate"));
    setCaption(QStringLiteral("Update IP Receiver(s)"));
    // No close box: the window closes with Done only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *layout = new QVBoxLayout(this);
    m_lblMessage = new QLabel(QStringLiteral("To start update of the Receiver(s) click on the button \"Update\"."), this);
    m_lblMessage->setObjectName(QStringLiteral("lblMessage"));
    layout->addWidget(m_lblMessage);
    m_edtMessage = new QTextEdit(this);
    m_edtMessage->setObjectName(QStringLiteral("edtMessage"));
    m_edtMessage->setReadOnly(true);
    m_edtMessage->setPlainText(QStringLiteral("Waiting for User to start update."));
    layout->addWidget(m_edtMessage, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_btnProceed = new QPushButton(QStringLiteral("&Update"), this);
    m_btnProceed->setObjectName(QStringLiteral("btnProceed"));
    m_btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setEnabled(false);
    m_btnDone = new QPushButton(QStringLiteral("&Done"), this);
    m_btnDone->setObjectName(QStringLiteral("btnDone"));
    for (QPushButton *b : {m_btnProceed, m_btnCancel, m_btnDone}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(m_btnProceed, &QPushButton::clicked, this, &TfrmReceiverUpdate::proceed);
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { m_update.cancel(); });
    connect(m_btnDone, &QPushButton::clicked, this, &QDialog::accept);

    // Failure lines are red and the rest black. The repaint puts each line on screen at once, even
    // if no paint events are handled until run() returns.
    m_update.line = [this](const QString &text, bool failure) {
        m_edtMessage->setTextColor(failure ? Qt::red : Qt::black);
        m_edtMessage->append(text);
        m_edtMessage->repaint();
    };
    // A database error while loading targets is shown, and the window still opens with Update
    // enabled.
    try {
        m_update.loadTargets(unknownAsUndefined);
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    resize(520, 320);
}

void TfrmReceiverUpdate::proceed()
{
    m_edtMessage->clear();
    // Update and Done go off and Cancel on before run() starts. The repaint makes these button
    // states visible before the update takes over the handler.
    m_btnProceed->setEnabled(false);
    m_btnDone->setEnabled(false);
    m_btnCancel->setEnabled(true);
    m_running = true;
    repaint();
    try {
        m_update.run();
    } catch (const DatabaseError &e) {
        ShowError(e.text());
    }
    m_running = false;
    m_btnProceed->setEnabled(true);
    m_btnDone->setEnabled(true);
    m_btnCancel->setEnabled(false);
}

void TfrmReceiverUpdate::closeEvent(QCloseEvent *event)
{
    // A close request that arrives while the update runs is ignored.
    if (m_running)
        event->ignore();
    else
        TBaseForm::closeEvent(event);
}

void TfrmReceiverUpdate::keyPressEvent(QKeyEvent *event)
{
    // Escape is consumed here whether or not an update runs, so the dialog never turns it into
    // reject.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

void TfrmReceiverUpdate::reject()
{
    // Reaching reject by any other path does nothing while an update runs.
    if (!m_running)
        TBaseForm::reject();
}

} // namespace kovra

/*
 * The constructor installs this object with SetFrontEnd and keeps what that call returns; the
 * destructor puts it back. Both reset the last-timed-message mark. Every showMessage call is
 * recorded in m_shown. Timed notices stay in m_openTimed until closeTimedMessages reports each one
 * closed, and questions take their replies from the answer queue. File, folder, print and
 * service-password requests are recorded and answered from their own queues, with an empty reply
 * when a queue runs dry. The nested Progress writes texts and percents into its owner and counts
 * polls, which lets a scripted cancellation happen.
 */
#include "ScriptedDialogs.h"

#include "TfrmPrint.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace kovra {

ScriptedDialogs::ScriptedDialogs() : m_previous(SetFrontEnd(this)) { ResetLastTimedMessage(); }

ScriptedDialogs::~ScriptedDialogs()
{
    SetFrontEnd(m_previous);
    ResetLastTimedMessage();
}

bool ScriptedDialogs::changeExpiredPassword(TdmdMain &dm, const QString &oldPassword)
{
    // With no callback set, the result is false, so the password stays as it was.
    return m_expiredChange && m_expiredChange(dm, oldPassword);
}

QString ScriptedDialogs::chooseServicePassword(const QString &folder)
{
    m_servicePasswordRequests << folder;
    return m_servicePasswords.isEmpty() ? QString() : m_servicePasswords.dequeue();
}

void ScriptedDialogs::closeTimedMessages()
{
    // The list is copied and emptied before the loop, so whatever TimedMessageClosed does to
    // m_openTimed cannot change the list being walked.
    const QStringList open = m_openTimed;
    m_openTimed.clear();
    for (const QString &t : open)
        TimedMessageClosed(t);
}

void ScriptedDialogs::waitForTimedMessages()
{
    // Recorded first, because closeTimedMessages empties m_openTimed.
    m_waitedFor << m_openTimed;
    closeTimedMessages();
}

QStringList ScriptedDialogs::texts() const
{
    QStringList out;
    for (const auto &m : m_shown)
        out << m.text;
    return out;
}

// Only the records are cleared: scripted queues, counters, open notices and the unanswered flag
// stay as they are.
void ScriptedDialogs::clear()
{
    m_shown.clear();
    m_fileRequests.clear();
    m_progressTexts.clear();
    m_percents.clear();
}

bool ScriptedDialogs::showMessage(const QString &caption, const QString &text, MessageKind kind,
                                  bool infoStyle, int lifetimeMs)
{
    m_shown.append({caption, text, kind, infoStyle, lifetimeMs});
    // The checks run in this order. A timed notice (lifetime above 0) returns true whatever its
    // kind, and a one-button message returns false. A question is answered from the queue. When
    // the queue is empty, the question is flagged and declined with true.
    if (lifetimeMs > 0) {
        m_openTimed << text;
        return true;
    }
    if (kind == MessageKind::OneButton)
        return false;
    if (m_answers.isEmpty()) {
        m_unanswered = true;
        qWarning("ScriptedDialogs: unscripted question \"%s\"", qPrintable(text));
        return true;
    }
    return m_answers.dequeue();
}

bool ScriptedDialogs::printReport(const ReportData &report)
{
    m_reports << report;
    const QString pdf = m_printFiles.isEmpty() ? QString() : m_printFiles.dequeue();
    // The report is recorded even when the print is cancelled. An empty path, or no queued path,
    // gives false without writing anything; otherwise the result is that of writePdf.
    return !pdf.isEmpty() && TfrmPrint(report).writePdf(pdf);
}

QString ScriptedDialogs::nextFile()
{
    if (m_files.isEmpty()) {
        qWarning("ScriptedDialogs: unscripted file dialog");
        return {};
    }
    return m_files.dequeue();
}

QString ScriptedDialogs::openFileName(const FileDialogRequest &request)
{
    m_fileRequests << request;
    return nextFile();
}

QString ScriptedDialogs::saveFileName(const FileDialogRequest &request)
{
    m_fileRequests << request;
    return nextFile();
}

QString ScriptedDialogs::selectFolder(const QString &title, const QString &folder)
{
    FileDialogRequest r;
    r.title = title;
    r.folder = folder;
    m_fileRequests << r;
    return nextFile();
}

void ScriptedDialogs::Progress::begin(const QString &text, bool withCancel)
{
    active = true;
    cancelButton = withCancel;
    m_owner.m_progressTexts << text;
}

void ScriptedDialogs::Progress::setText(const QString &text) { m_owner.m_progressTexts << text; }
void ScriptedDialogs::Progress::setPercent(int percent) { m_owner.m_percents << percent; }

bool ScriptedDialogs::Progress::cancelled()
{
    // Lets queued events run, as a real progress dialog would while the work polls it.
    QCoreApplication::processEvents();
    ++m_owner.m_polls;
    // For example, after cancelProgressAfter(2), polls 1 and 2 give false and poll 3 gives true.
    // The default of -1 never cancels.
    return m_owner.m_cancelAfter >= 0 && m_owner.m_polls > m_owner.m_cancelAfter;
}

void ScriptedDialogs::Progress::end() { active = false; }

} // namespace kovra

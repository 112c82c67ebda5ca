/*
 * Implements the program's FrontEnd for a terminal. The constructor installs itself with
 * SetFrontEnd and adds a SIGINT handler; the destructor puts both back. A question takes the first
 * available answer in this order: a queued answer, --yes or --no, a prompt on stdin when it is a
 * terminal, and otherwise a decline. File dialogs and printing consume paths the command queued
 * beforehand, in first-in order. Progress and the signal handler share two flags, so Ctrl-C acts
 * as Cancel between a cancellable begin and the matching outermost end.
 */
#include "TerminalDialogs.h"
#include "CliContext.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "TfrmPrint.h"

namespace kovra {
namespace {

// Both flags are written inside the signal handler, hence volatile sig_atomic_t. g_cancel is
// cleared only when a progress begins with a Cancel button.
volatile std::sig_atomic_t g_cancel = 0;
volatile std::sig_atomic_t g_cancellable = 0;
// The handler in place before the constructor; the destructor reinstates it.
struct sigaction g_previousSigint;

// Ctrl-C is the progress window's Cancel button while a cancellable operation
// runs; otherwise (or pressed twice) it ends the program as usual.
void onSigint(int sig)
{
    // The first Ctrl-C during a cancellable operation only sets the flag. A second one, or any
    // Ctrl-C outside such an operation, restores the default action and raises the signal again,
    // so the process ends as it would without a handler.
    if (g_cancellable && !g_cancel) {
        g_cancel = 1;
        return;
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Turns CRLF into LF and trims whitespace at both ends, so dialog texts print as single clean
// lines.
QString terminalText(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.trimmed();
}

// One function-local stream on stderr, built on first use, shared by every method so their output
// goes through one buffer.
QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

} // namespace

bool CancelRequested() { return g_cancel != 0; }

// Keeps whatever SetFrontEnd returns so that the destructor can set it back.
TerminalDialogs::TerminalDialogs(CliAnswer answer)
    : m_previous(SetFrontEnd(this)), m_answer(answer)
{
    // sa_flags stays zero from the empty initialiser. The empty mask blocks no other signals while
    // the handler runs.
    struct sigaction sa = {};
    sa.sa_handler = onSigint;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &g_previousSigint);
}

TerminalDialogs::~TerminalDialogs()
{
    // Undoes the constructor in reverse order.
    sigaction(SIGINT, &g_previousSigint, nullptr);
    SetFrontEnd(m_previous);
}

bool TerminalDialogs::showMessage(const QString &caption, const QString &text, MessageKind kind,
                                  bool infoStyle, int lifetimeMs)
{
    const QString shown = terminalText(text);
    // A one-button notice is printed and always returns false. Only notices that are not
    // info-style are remembered as lastError.
    if (kind == MessageKind::OneButton) {
        err() << caption << ": " << shown << Qt::endl;
        if (!infoStyle)
            m_lastError = shown;
        // A printed notice is gone at once; a repeat later must print again.
        if (lifetimeMs != 0)
            TimedMessageClosed(text);
        return false;
    }
    // For the other kinds, true means declined (no or cancel) and false means accepted.
    const QString choices = kind == MessageKind::YesNo ? QStringLiteral("yes/no") : QStringLiteral("ok/cancel");
    err() << caption << ": " << shown;
    // Answers queued by the command come before --yes or --no, and each question consumes one.
    if (!m_answers.isEmpty()) {
        const bool declined = m_answers.dequeue();
        err() << " [" << (declined ? (kind == MessageKind::YesNo ? "no" : "cancel")
                                   : (kind == MessageKind::YesNo ? "yes" : "ok"))
              << "]" << Qt::endl;
        return declined;
    }
    // With --yes or --no, every remaining question gets the same answer, echoed in brackets.
    if (m_answer == CliAnswer::Yes) {
        err() << " [" << (kind == MessageKind::YesNo ? "yes" : "ok") << "]" << Qt::endl;
        return false;
    }
    if (m_answer == CliAnswer::No) {
        err() << " [" << (kind == MessageKind::YesNo ? "no" : "cancel") << "]" << Qt::endl;
        return true;
    }
    // With no flag and no terminal, the question is declined. It is also recorded, so the caller
    // can report that nobody could answer.
    if (!isatty(STDIN_FILENO)) {
        err() << Qt::endl
              << "Declined: no terminal to answer the question; use --yes or --no." << Qt::endl;
        m_declinedUnasked = true;
        return true;
    }
    // Repeats until a recognised answer arrives; anything else prints the question again. End of
    // input counts as a decline.
    for (;;) {
        err() << " (" << choices << ") " << Qt::flush;
        std::string line;
        if (!std::getline(std::cin, line)) {
            err() << Qt::endl;
            return true;
        }
        // Trimmed and lowered, so " Yes " and "OK" are both accepted.
        const QString a = QString::fromStdString(line).trimmed().toLower();
        if (a == "y" || a == "yes" || a == "ok")
            return false;
        if (a == "n" || a == "no" || a == "c" || a == "cancel")
            return true;
        err() << caption << ": " << shown;
    }
}

// All three dialogs share one queue, so paths are handed out in the order the dialogs open. An
// empty queue yields an empty string.
QString TerminalDialogs::openFileName(const FileDialogRequest &)
{
    return m_files.isEmpty() ? QString() : m_files.dequeue();
}

QString TerminalDialogs::saveFileName(const FileDialogRequest &)
{
    return m_files.isEmpty() ? QString() : m_files.dequeue();
}

QString TerminalDialogs::selectFolder(const QString &, const QString &)
{
    return m_files.isEmpty() ? QString() : m_files.dequeue();
}

// On a terminal, echo is turned off for one line and then restored; off a terminal the line is
// read as is.
QString TerminalDialogs::readSecret(const QString &prompt)
{
    std::string line;
    if (isatty(STDIN_FILENO)) {
        err() << prompt << Qt::flush;
        termios old = {};
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::getline(std::cin, line);
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        err() << Qt::endl;
    } else {
        std::getline(std::cin, line);
    }
    QString s = QString::fromStdString(line);
    // A line from a CRLF file such as "secret\r" becomes "secret".
    if (s.endsWith(QLatin1Char('\r')))
        s.chop(1);
    return s;
}

// m_depth counts nested begins. Resetting m_percent to -1 lets the next percentage be judged
// afresh. A Cancel button clears any earlier Ctrl-C before arming.
void TerminalDialogs::Progress::begin(const QString &text, bool cancelButton)
{
    ++m_depth;
    m_text = text;
    m_percent = -1;
    if (cancelButton) {
        g_cancel = 0;
        g_cancellable = 1;
    }
    if (progressDrawn())
        err() << terminalText(text) << (cancelButton ? " (Ctrl-C cancels)" : "") << Qt::endl;
}

// Progress is for a person watching; in a pipe or a log it would bury the
// result lines that scripts read.
bool TerminalDialogs::progressDrawn() { return isatty(STDERR_FILENO); }

void TerminalDialogs::Progress::setText(const QString &text)
{
    // An unchanged text prints nothing.
    if (text == m_text)
        return;
    m_text = text;
    if (progressDrawn())
        err() << terminalText(text) << Qt::endl;
}

void TerminalDialogs::Progress::setPercent(int percent)
{
    // One line per tenth is enough on a terminal.
    if (percent / 10 == m_percent / 10 && percent != 100)
        return;
    if (percent == m_percent)
        return;
    m_percent = percent;
    if (progressDrawn())
        err() << "  " << percent << "%" << Qt::endl;
}

bool TerminalDialogs::Progress::cancelled()
{
    // Pending events run while a long operation polls, and only when an application object exists.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    return g_cancel != 0;
}

void TerminalDialogs::Progress::end()
{
    // An end without a begin is ignored. Only the outermost end disarms Ctrl-C; g_cancel stays
    // set, so CancelRequested still reports it afterwards.
    if (m_depth > 0 && --m_depth == 0)
        g_cancellable = 0;
}

bool TerminalDialogs::printReport(const ReportData &report)
{
    // Each report consumes one queued PDF path.
    if (m_printFiles.isEmpty())
        return false;   // no printer here: the command names the PDF file
    const QString file = m_printFiles.dequeue();
    if (!TfrmPrint(report).writePdf(file)) {
        // The error goes to a new stderr stream rather than the shared one.
        QTextStream(stderr) << "Error: cannot write " << file << Qt::endl;
        return false;
    }
    return true;
}

} // namespace kovra

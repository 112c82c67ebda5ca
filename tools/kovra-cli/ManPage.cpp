// kovra-cli(1), written from the command table so that every command appears
// with its arguments, and from the texts below for what the table does not say.
#include "CommandTable.h"

#include <QRegularExpression>
#include <QStringList>

namespace kovra {
namespace {

// Text for roff: backslashes and hyphens escaped, no line starting a request.
QString roff(const QString &text)
{
    QString out = text;
    // Backslashes are escaped before hyphens, otherwise the backslashes added for hyphens would be
    // escaped again. For example "a-b\c" becomes "a\-b\ec".
    out.replace(QLatin1Char('\\'), QLatin1String("\\e"));
    out.replace(QLatin1Char('-'), QLatin1String("\\-"));
    QStringList lines = out.split(QLatin1Char('\n'));
    // Each line is tested on its own; a leading "." or "'" gets the zero-width "\&" so roff does
    // not read the line as a request.
    for (QString &l : lines)
        if (l.startsWith(QLatin1Char('.')) || l.startsWith(QLatin1Char('\'')))
            l.prepend(QLatin1String("\\&"));
    return lines.join(QLatin1Char('\n'));
}

// An argument synopsis: words in capitals (values) in italics, the rest bold.
QString synopsis(const QString &words)
{
    QStringList out;
    // Words are split on single spaces with empties dropped, so runs of spaces become one in the
    // output.
    for (const QString &w : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Matches an optional "[", a capital, then capitals or dots, and an optional "]". "FILE",
        // "[FILE]" and "N..." are italic; "--number" and "add" are bold. The regex is static, so
        // it is built once.
        static const QRegularExpression value(QStringLiteral("^[\\[]?[A-Z][A-Z.]*[\\]]?$"));
        if (value.match(w).hasMatch())
            out << QStringLiteral("\\fI%1\\fR").arg(roff(w));
        else
            out << QStringLiteral("\\fB%1\\fR").arg(roff(w));
    }
    return out.join(QLatin1Char(' '));
}

// Only groups named here open a subsection. The subsections come in the order of CliCommands, not
// of this table.
const char *const kGroupTitles[][2] = {
    {"init", "Installation folder"},  {"user", "Users"},         {"account", "Accounts"},
    {"template", "Option templates"}, {"log", "Audit log"},      {"db", "Databases"},
    {"config", "Configuration"},      {"module", "Modules"},     {"receiver", "IP receivers"},
};

QString groupTitle(const QString &group)
{
    for (const auto &t : kGroupTitles)
        if (group == QLatin1String(t[0]))
            return QLatin1String(t[1]);
    // Empty for any group not listed, such as "status"; the caller then adds the command to the
    // section above.
    return QString();
}

// Already written as roff, with its own escapes, so it is added without roff().
const char *const kHead = R"(.SH NAME
kovra-cli \- Kovra Console operations from the terminal
.SH SYNOPSIS
.B kovra-cli
.RB [ \-\-home
.IR DIR ]
.RB [ \-\-login
.IR NAME ]
.RB [ \-\-yes | \-\-no ]
.RB [ \-\-trace ]
.I COMMAND
.RI [ ARGUMENTS ...]
.br
.B kovra-cli
.RI [ GROUP ]
.B \-\-help
.SH DESCRIPTION
.B kovra-cli
runs the operations of
.BR kovra-console (1)
on an installation folder: the same checks, messages, roles and audit log.
Commands other than
.BR init ,
.BR status ,
.BR "service-password reset" ,
.B template show
and
.B receiver table load
need
.BR "\-\-login NAME" ;
the password comes from
.B KOVRA_PASSWORD
or is asked for without echo.
.SH OPTIONS
.TP
.BI \-\-home " DIR"
The installation folder, instead of
.B KOVRA_HOME
or the default folder.
.TP
.BI \-\-login " NAME"
Log in as NAME. The console's rules apply: the password check, the stored-type
check, the role's permissions and the password expiry (an expired password is
changed on the spot with
.B KOVRA_NEW_PASSWORD
or a prompt).
.TP
.BR \-\-yes ", " \-\-no
Answer every question. Without them a terminal is asked; without a terminal a
question counts as declined.
.TP
.B \-\-trace
Device-link trace lines to standard error.
.TP
.BR \-\-help ", " \-h
The commands; after a group, that group's commands and notes.
)";

const char *const kTail = R"(.SH "SERVICE LOGIN"
The built-in service login
.B kovraservice
adds the first users of a folder. It works as an Administrator that sees every
user and is not logged as a login. Its password belongs to the installation
folder: it is chosen by
.B kovra-cli init
(from
.B KOVRA_NEW_PASSWORD
or asked twice at a terminal; 8 to 30 characters) or at the console's first
start, and kept only as a salted PBKDF2\-SHA256 hash in
.I service.pwd
(mode 0600). Nothing of it is built into the program.
.B kovra-cli service-password reset
replaces it without the old password; it needs write access to the folder and
no login.
.SH "EXIT STATUS"
.TP
.B 0
Done.
.TP
.B 1
Refused or failed; the message is on standard error.
.TP
.B 2
Usage error.
.TP
.B 3
.BR "module get-all" / set-all
with several accounts: at least one failed.
.TP
.B 10 + result
A module command that did not finish: 10 no link, 11 connection failed, 12 no
reply (for
.BR "module upload" :
no file request, or the transfer broke off), 15 cancelled, 16 rejected, 17
wrong version, 18 update required.
.SH ENVIRONMENT
.TP
.B KOVRA_HOME
The installation folder (else the user's
.IR ~/.local/share/KovraConsole );
.B \-\-home
overrides it for one command.
.TP
.B KOVRA_PASSWORD
The password of the user named by
.BR \-\-login .
.TP
.B KOVRA_NEW_PASSWORD
A new password: of a user made by
.BR "user add" ,
of a user whose password has expired, and the service password chosen by
.B init
and
.BR "service-password reset" .
.SH FILES
.TP
.I ~/.local/share/KovraConsole/
The installation folder shared with
.BR kovra-console (1):
.I udb.kdb
(users, audit log),
.I bdb
(empty account database),
.I DB/dbKovraConsole.kdb
(accounts; backups go to
.IR DB/ ),
.IR Export/ ,
.IR Import/ ,
.I UPLOAD/
(firmware served by TFTP),
.I KOVRACONSOLE.INI
and
.I service.pwd
(the hash of the service password).
.SH EXAMPLES
A fresh folder and its first Administrator:
.PP
.nf
.RS
kovra\-cli init /srv/kovra/site1
KOVRA_PASSWORD='service password' KOVRA_NEW_PASSWORD='admin password' \e
  kovra\-cli \-\-home /srv/kovra/site1 \-\-login kovraservice \e
  user add admin1 \-\-type 2 \-\-first Ann \-\-last Admin
.RE
.fi
.PP
An account, a receiver, and the module read back:
.PP
.nf
.RS
export KOVRA_HOME=/srv/kovra/site1 KOVRA_PASSWORD='admin password'
kovra\-cli \-\-login admin1 account add \-\-number 0000000001 \e
  \-\-generation 014 \-\-ip 127.0.0.5 \-\-receiver1 127.0.0.1
kovra\-cli \-\-login admin1 receiver add \-\-ip 127.0.0.1 \-\-name Main \-\-port 3070
kovra\-cli \-\-login admin1 module get\-all 0000000001
kovra\-cli \-\-login admin1 \-\-yes receiver table set 127.0.0.1
.RE
.fi
.SH "SEE ALSO"
.BR kovra-console (1),
.BR kovra-module-sim (1)
)";

} // namespace

QString CliManPage(const QString &version, const QString &date)
{
    // The date fills the third field of .TH and the version the fourth, as in arg(date, version).
    QString out = QStringLiteral(".TH KOVRA-CLI 1 \"%1\" \"Kovra Console %2\" \"User Commands\"\n").arg(date, version);
    // Command lines are read and copied: no stretched spaces, no hyphenation.
    out += QLatin1String(".ad l\n.nh\n");
    out += QLatin1String(kHead);
    out += QLatin1String(".SH COMMANDS\n");
    QString group;
    // group keeps the last group that had a title. An untitled group neither starts a section nor
    // changes it, so the notes printed are those of the titled group above.
    for (const CliCommand &c : CliCommands()) {
        const QString g = QLatin1String(c.group);
        const QString title = groupTitle(g);
        if (g != group && !title.isEmpty()) {
            // Groups that stand alone ("status", "service-password") join the one above.
            if (!group.isEmpty() && !CliGroupNotes(group).isEmpty())
                out += QLatin1String(".PP\n") + roff(CliGroupNotes(group).simplified()) + QLatin1Char('\n');
            out += QStringLiteral(".SS %1\n").arg(title);
            group = g;
        }
        out += QLatin1String(".TP\n");
        out += QStringLiteral("\\fB%1\\fR").arg(roff(CliCommandName(c)));
        // Commands with an empty argument string get only their bold name.
        if (*c.arguments)
            out += QLatin1Char(' ') + synopsis(QLatin1String(c.arguments));
        // The summary gets its final period here.
        out += QLatin1Char('\n') + roff(QLatin1String(c.summary)) + QLatin1String(".\n");
    }
    // The last titled group's notes, which the loop only prints when a new group starts.
    if (!CliGroupNotes(group).isEmpty())
        out += QLatin1String(".PP\n") + roff(CliGroupNotes(group).simplified()) + QLatin1Char('\n');
    // The note on OPTION comes once, after all commands, before the fixed tail.
    out += QLatin1String(".PP\n") + roff(CliOptionNote().simplified()) + QLatin1Char('\n');
    out += QLatin1String(kTail);
    return out;
}

} // namespace kovra

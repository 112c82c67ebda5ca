/*
 * The main window's rules that need no widgets: counter text, the user search, the account sort
 * state, the delete flows, the quit rule and the list specifications. AccountSort holds the field
 * and direction a title click picks; AccountListSpec turns them into the accounts list's ordering,
 * and orderBy goes through it as well. The delete flows share one confirmation question. The log
 * deletions write their audit entry inside the same transaction as the deletion.
 */
#include "MainWindowOps.h"
#include "FilesInUse.h"

#include "ConsoleBusy.h"
#include "ExchangeFiles.h"
#include "KovraHome.h"
#include "LoginState.h"
#include "MessageDialogs.h"
#include "Schema.h"
#include "TdmdMain.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>

namespace kovra {

namespace {
// The entry counts as confirmed when AskQuestion returns false. DeleteAllLogsAsked and
// QuitRequested read the answer the same way and stop on a true result.
bool confirmDelete()
{
    return !AskQuestion(QStringLiteral("Confirmation"), QStringLiteral("Are you sure you want to delete the entry?"),
                        MessageKind::YesNo);
}
} // namespace

// The New Record case is checked first, so appending to an empty list (1, 0) reads "New Record",
// not "No Entries". (3, 10) gives "Entry 3 of 10 entries." and (1, 1) gives "Entry 1 of 1 entry."
QString EntryCounter(int current, int count)
{
    if (current - count == 1)
        return QStringLiteral("New Record");
    if (count == 0)
        return QStringLiteral("No Entries");
    return QStringLiteral("Entry %1 of %2").arg(current).arg(count)
        + (count == 1 ? QStringLiteral(" entry.") : QStringLiteral(" entries."));
}

// Only the first match counts. For example, with {"adam", "Anna"} and prefix "A", the
// case-sensitive compare skips "adam" and returns row 1.
int UserSearchRow(const QStringList &values, const QString &prefix, int currentRow)
{
    if (prefix.isEmpty())
        return currentRow;
    for (int i = 0; i < values.size(); ++i)
        if (values[i].startsWith(prefix, Qt::CaseSensitive))
            return i;
    return currentRow;
}

const QStringList &AccountSort::SortableFields()
{
    static const QStringList fields{QStringLiteral("KovraAccount"), QStringLiteral("KovraIP"),
                                    QStringLiteral("KovraKey")};
    return fields;
}

bool AccountSort::click(const QString &field, int rowCount)
{
    // The field name goes into SQL: only the grid's own columns pass, in their
    // own spelling (a server names its columns in lower case).
    const QStringList &fields = SortableFields();
    // The escaped, anchored, case-insensitive pattern only matches a whole field name. So
    // "kovraip" finds "KovraIP", and the list's own spelling is what gets stored and sent to SQL.
    const int known = int(fields.indexOf(QRegularExpression(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(field)), QRegularExpression::CaseInsensitiveOption)));
    if (known < 0 || rowCount == 1)
        return false;
    const QString &name = fields.at(known);
    // A repeated click on the same field flips the direction: "" or "ASC" becomes "DESC", and
    // "DESC" becomes "ASC". A new field keeps the current direction.
    if (name == m_field)
        m_direction = m_direction == QLatin1String("DESC") ? QStringLiteral("ASC") : QStringLiteral("DESC");
    m_field = name;
    return true;
}

QString AccountSort::sortText() const
{
    if (m_field.isEmpty())
        return {};
    return m_field + QLatin1Char(' ') + m_direction;
}

QString AccountSort::orderBy() const { return AccountListSpec(*this).orderBy(); }

bool DeleteAccountEntry(TdmdMain &dm, int kovraId)
{
    // The claim object lives until the function returns, so it spans both the question and the
    // deletion. When the claim is refused, its message is shown and nothing is asked.
    RecordClaim claim(dm, ClaimKind::Account, kovraId);
    if (!claim.held()) {
        ShowError(claim.refusal());
        return false;
    }
    if (!confirmDelete())
        return false;
    dm.DeleteAccount(kovraId);   // logs "Kovra Account Delete"
    return true;
}

bool DeleteUserEntry(TdmdMain &dm, int userId)
{
    QString login;
    {
        // The login name is read before the row is deleted so that event 14 can still name the
        // user. A missing row returns false without asking anything.
        QSqlQuery q = RunSql(dm.userDatabase(), QStringLiteral("SELECT UserLoginName FROM tblUser WHERE User_ID = ?"), {userId});
        if (!q.next())
            return false;
        login = q.value(0).toString();
    }
    if (!confirmDelete())
        return false;
    dm.DeleteUser(userId);
    dm.WriteLogEvent(14, login);
    return true;
}

bool DeleteLogEntryAsked(TdmdMain &dm, int eventId)
{
    if (!confirmDelete())
        return false;
    // The deletion and its own audit entry stand or fall together.
    Transaction t(dm.userDatabase());
    // The audit entry is written only when at least one row was actually deleted, and it records
    // the count.
    if (const int deleted = dm.DeleteLogEntry(eventId))
        dm.WriteLogEvent(LogEntriesDeleted, QString::number(deleted));
    t.commit();
    return true;
}

bool DeleteAllLogsAsked(TdmdMain &dm)
{
    // An empty log returns false straight away, without asking.
    if (dm.LogCount() == 0)
        return false;
    if (AskQuestion(QStringLiteral("Confirmation"), QStringLiteral("Are you sure you want to delete all entries?"),
                    MessageKind::YesNo))
        return false;
    Transaction t(dm.userDatabase());
    if (const int deleted = dm.DeleteAllLogEntries())
        dm.WriteLogEvent(LogEntriesDeleted, QString::number(deleted));
    t.commit();
    return true;
}

bool QuitRequested(TdmdMain &dm, int mode)
{
    if (mode == ModeUnattended) {
        ShowTimedInfo(QStringLiteral("Please log in first."), kNoticeLifetime);
        return false;
    }
    if (AskQuestion(QStringLiteral("Confirmation"), QStringLiteral("Do you really want to quit the Application?"),
                    MessageKind::YesNo))
        return false;
    // The configuration is saved before "Application Closed" is logged, so a failed log write
    // still leaves the settings stored.
    dm.SaveConfiguration();
    try {
        dm.WriteLogEvent(15);
    } catch (const DatabaseError &) {
        // Quitting must not fail because the log could not be written.
    }
    return true;
}

ListSpec UserListSpec(const QString &filter)
{
    ListSpec l;
    l.table = QStringLiteral("tblUser");
    // %1 is replaced by UserTypeNameSql(), giving a column expression. The filter goes into the
    // WHERE clause unchanged, and the list is ordered by login name.
    l.columns = QStringLiteral("User_ID, UserLoginName, UserFirstName, UserLastName, %1, UserExpireDate, UserType")
                    .arg(UserTypeNameSql());
    l.key = QStringLiteral("User_ID");
    l.where = filter;
    l.orderField = QStringLiteral("UserLoginName");
    return l;
}

ListSpec AccountListSpec(const AccountSort &sort)
{
    ListSpec l;
    l.table = QStringLiteral("tblKovra");
    l.columns = QStringLiteral("Kovra_ID, KovraAccount, KovraIP, KovraKey, Receiver1, Receiver2, Receiver3, "
                               "Receiver1Port, Receiver2Port, Receiver3Port");
    l.key = QStringLiteral("Kovra_ID");
    // Only the grid's own columns reach here (AccountSort::click).
    l.orderField = sort.field();
    // The list is descending only when a field has been chosen; before the first click, orderField
    // is empty.
    l.descending = !sort.field().isEmpty() && sort.descending();
    return l;
}

ListSpec ReceiverListSpec()
{
    ListSpec l;
    l.table = QStringLiteral("tblReceiver");
    l.columns = QStringLiteral("Receiver_ID, ReceiverIP, ReceiverName, %1, ReceiverDescription, ReceiverPassword, "
                               "ReceiverPort, ReceiverType")
                    .arg(ReceiverTypeNameSql());
    l.key = QStringLiteral("Receiver_ID");
    return l;
}

ListSpec LogListSpec()
{
    ListSpec l;
    l.table = QStringLiteral("tblLog");
    // The 'T' in the stored EventTime is shown as a space, and User is quoted because it is a
    // reserved word in SQL.
    l.columns = QStringLiteral("Event_ID, replace(EventTime, 'T', ' ') AS EventTime, \"User\", Event, EventDescription");
    l.key = QStringLiteral("Event_ID");
    return l;
}

QString LocalAddressText(const QStringList &addresses)
{
    QString t = QStringLiteral("Local IP - ");
    if (!addresses.isEmpty())
        t += addresses.first();
    if (addresses.size() > 1)
        t += QLatin1Char(',') + addresses.at(1);
    return t;
}

} // namespace kovra

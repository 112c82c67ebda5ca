#pragma once
// The rules of the main window that need no widgets: counters, searches,
// sorting, the delete flows with their questions and audit events and the
// quit rule (receiver commands: programming/core; account files: accounts/core). The window reads its
// controls, calls these and shows the outcome.
#include "PagedListModel.h"

#include <QString>
#include <QStringList>

namespace kovra {

class TdmdMain;

// "New Record" while a row is appended (current = count + 1), "No Entries",
// "Entry n of m entry." / "Entry n of m entries.". `current` is 1-based.
QString EntryCounter(int current, int count);

// The user searches: the first row, walking from the top in list order, whose
// text starts with the prefix (compared with case); when nothing matches, or
// the prefix is empty, the row that was current stays current.
int UserSearchRow(const QStringList &values, const QString &prefix, int currentRow);

// Sorting of the accounts grid by a column title click.
class AccountSort {
public:
    // The fields a title click may sort by (the grid's own columns).
    static const QStringList &SortableFields();
    // Applies one click. False when nothing changes: a field outside the list,
    // or a table of exactly one row.
    bool click(const QString &field, int rowCount);
    QString field() const { return m_field; }
    QString direction() const { return m_direction; }   // "" (ascending), "ASC" or "DESC"
    // "Field Direction" as given to the table, e.g. "KovraAccount DESC";
    // empty before the first click.
    QString sortText() const;
    bool descending() const { return m_direction == QLatin1String("DESC"); }
    // The ORDER BY clause for the accounts query ("Kovra_ID" before any click).
    QString orderBy() const;

private:
    QString m_field;
    QString m_direction;
};

// Delete flows: each asks "Are you sure you want to delete the entry?" and
// returns true when the entry was deleted (and its event logged).
bool DeleteAccountEntry(TdmdMain &dm, int kovraId);
bool DeleteUserEntry(TdmdMain &dm, int userId);
bool DeleteLogEntryAsked(TdmdMain &dm, int eventId);
// Asks "Are you sure you want to delete all entries?" when the log is not
// empty; true when the log was emptied.
bool DeleteAllLogsAsked(TdmdMain &dm);

// The close request of the main window. Mode Unattended: "Please log in
// first." and false. Otherwise the quit question; on Yes the configuration is
// written and "Application Closed" logged, and true.
bool QuitRequested(TdmdMain &dm, int mode);

// The pages' lists. Users: a filter condition (empty: every user).
ListSpec UserListSpec(const QString &filter);
ListSpec AccountListSpec(const AccountSort &sort);
ListSpec ReceiverListSpec();
ListSpec LogListSpec();

// "Local IP - " and the first one or two addresses of the host's own name.
QString LocalAddressText(const QStringList &addresses);

} // namespace kovra

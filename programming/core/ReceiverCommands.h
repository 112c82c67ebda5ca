#pragma once
// The receiver commands of the main window's receivers page that need no
// widgets: deleting an entry with its question and audit event, and the
// description edited in place.
#include <QString>

namespace kovra {

class TdmdMain;

// Asks "Are you sure you want to delete the entry?"; true when the receiver was
// deleted and its event logged.
bool DeleteReceiverEntry(TdmdMain &dm, int receiverId);

// Receiver description edited in place (at most 120 characters).
void SaveReceiverDescription(TdmdMain &dm, int receiverId, const QString &text);

} // namespace kovra

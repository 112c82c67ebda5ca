#pragma once
// The receiver commands of the main window's receivers page that need no
// widgets: deleting an entry with its question and audit event, and the
// description edited in place.
#include <QString>

namespace kovra {

class TdmdMain;

// Receiver_ID of the receiver with this address; 0 when it is not in the list.
int ReceiverIdOf(TdmdMain &dm, const QString &address);

// Claims the receiver first (a refusal is shown and nothing deleted), then asks "Are you sure you want to delete the entry?"; true when the receiver was
// deleted and its event logged.
bool DeleteReceiverEntry(TdmdMain &dm, int receiverId);

// Receiver description edited in place (at most 120 characters).
void SaveReceiverDescription(TdmdMain &dm, int receiverId, const QString &text);

} // namespace kovra

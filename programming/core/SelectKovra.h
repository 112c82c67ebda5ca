#pragma once
// Assigning an account to a receiver: the accounts not yet assigned to it, and
// the assignment recorded in the account (columns and options 007/00B/00F) with
// the row the receiver table window appends.
#include "ReceiverTableEntry.h"

#include <QList>
#include <QString>

namespace kovra {

class TdmdMain;

struct SelectableAccount {
    int Kovra_ID = 0;
    QString KovraAccount;
    QString KovraIP;
    QString KovraKey;
    QString KovraMAC;
};

enum class SelectKovraResult { Closed, KeepOpen, Assigned };

struct SelectKovraOutcome {
    SelectKovraResult result = SelectKovraResult::KeepOpen;
    bool rowAppended = false;
    ReceiverTableEntry row;
};

class SelectKovra {
public:
    SelectKovra(TdmdMain &dm, const QString &receiverAddress);

    // queSelectKovra: accounts none of whose receivers is this one, by account number.
    QList<SelectableAccount> accounts() const;

    // kovraId: the chosen account (0 with an empty list); boxes: the ticked boxes.
    // `displayed` is the receiver table window's table; unless the account is
    // listed there already, the outcome carries the row to append.
    SelectKovraOutcome select(int kovraId, const bool boxes[3], const QList<ReceiverTableEntry> &displayed);

private:
    TdmdMain &m_dm;
    QString m_address;
};

} // namespace kovra

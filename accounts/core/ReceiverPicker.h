#pragma once
// The receiver picker's list and its selection rule, without widgets.
#include <QList>
#include <QString>

namespace kovra {

class TdmdMain;

struct ReceiverChoice {
    int receiverId = 0;        // Receiver_ID
    QString address;           // ReceiverIP
    QString name;              // ReceiverName
    int accountCount = 0;      // KovraNumber: accounts reporting to this address
};

class ReceiverPicker {
public:
    // Modes of the opener: receiver 1..3 of the account editor, 9 the option editor.
    enum { OptionEditorMode = 9 };
    static constexpr int MaxAccounts = 1024;   // the size of a receiver's account table

    explicit ReceiverPicker(TdmdMain &dm, int mode = 1) : m_dm(dm), m_mode(mode) {}

    int mode() const { return m_mode; }
    // queReceiver: every receiver with the number of accounts using its address
    // as receiver 1, 2 or 3 (the account being edited included).
    QList<ReceiverChoice> receivers() const;
    // queGetPort: the receiver's console port, "3064" when no receiver has the address.
    QString portOf(const QString &address) const;
    // False, with the notice shown, for a receiver whose table is full.
    static bool MaySelect(const ReceiverChoice &choice);

private:
    TdmdMain &m_dm;
    int m_mode;
};

} // namespace kovra

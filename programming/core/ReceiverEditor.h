#pragma once
// The receiver editor's rules without its widgets: the field rules, the
// uniqueness check, the row written, the audit events, and an address change
// carried into every account that reports to the receiver.
#include "TdmdMain.h"

#include <QString>
#include <QStringList>

namespace kovra {

struct ReceiverInput {
    long long address[4] = {0, 0, 0, 0};
    QString name = QStringLiteral("Receiver Name");
    QString description = QStringLiteral("Receiver Description");
    QString password = QStringLiteral("B7D2");   // up to 4 hex digits as typed
    int typeIndex = 0;                           // position in TypeNames()
    long long port = 3064;
};

struct ReceiverSaveOutcome {
    bool saved = false;        // false: refused, the notice was shown, nothing written
    int receiverId = 0;
    QString address;
    QString name;              // as stored ("No Name" for an empty field)
    QString description;
    int accountsMoved = 0;     // accounts whose receiver options followed an address change
};

class ReceiverEditor {
public:
    enum Mode { Add, Edit };
    // Widths of tblReceiver's text columns (the window's fields hold no more).
    static constexpr int kNameLength = 50;
    static constexpr int kDescriptionLength = 120;
    ReceiverEditor(TdmdMain &dm, Mode mode, int receiverId = 0);

    Mode mode() const { return m_mode; }
    // Edit mode: claims the receiver for as long as the editor lives. Empty
    // when held, else the refusal ("Receiver ... is in use by ...").
    QString claim();
    // Edit mode: the receiver as stored (false when it is gone). Add mode: the defaults.
    bool load(ReceiverInput &input);
    QString previousAddress() const { return m_previousAddress; }

    // The account-table button: edit mode only, and not for the User role.
    bool tableButtonVisible(bool tableAllowed) const { return m_mode == Edit && tableAllowed; }

    ReceiverSaveOutcome save(const ReceiverInput &input);

    static QStringList TypeNames();                       // "Brenta", "KV5 Server V1"
    static QString PasswordText(const QString &typed);    // upper case, unfilled positions "0"
    static bool IsPasswordInput(const QString &typed);    // at most 4 hexadecimal digits
    static QString DottedAddress(const long long parts[4]);   // each part clamped to 0..255

private:
    TdmdMain &m_dm;
    Mode m_mode;
    int m_receiverId;
    QString m_previousAddress;
    RecordClaim m_claim;
    qint64 m_stamp = 0;   // the row as load() read it
};

} // namespace kovra

#pragma once
// The receiver update's run without its window: for each of an account's three
// receivers connect, read the table, put the account in, write it back, and
// report every step as a line (failures marked).
#include "ReceiverTableLink.h"

#include <QString>
#include <functional>

namespace kovra {

class TdmdMain;

struct ReceiverTarget {
    QString address = QStringLiteral("0.0.0.0");   // "0.0.0.0": not defined
    quint16 port = 3064;
};

class ReceiverUpdate {
public:
    ReceiverUpdate(TdmdMain &dm, int kovraId);

    // The account's receivers as its record holds them; with unknownAsUndefined
    // an address missing from the receiver list becomes "0.0.0.0" (the main
    // window's Update Receivers path).
    void loadTargets(bool unknownAsUndefined);
    ReceiverTarget targets[3];

    // Every line of the run; failure lines are shown in red.
    std::function<void(const QString &line, bool failure)> line;
    // Cancel: the running receiver is finished, the next one is not started.
    void cancel() { m_cancel = true; }
    bool cancelled() const { return m_cancel; }

    // True when every defined receiver was updated.
    bool run();

    ReceiverTableLink &link() { return m_link; }

private:
    void say(const QString &text, bool failure = false);
    bool updateOne(int n);

    TdmdMain &m_dm;
    int m_kovraId;
    ReceiverTableLink m_link;
    bool m_cancel = false;
};

} // namespace kovra

#pragma once
// Trace lines of the device link. Costs one branch while no sink is installed
// (the trace window is closed); AddTraceLine may be called from any thread.
#include "Cipher.h"
#include "Hex.h"

#include <QString>
#include <atomic>
#include <functional>

namespace kovra {

using TraceSink = std::function<void(const QString &)>;

// Installs the sink (nullptr removes it). The sink must be thread-safe.
void SetTraceSink(TraceSink sink);
bool TraceEnabled();
void AddTraceLine(const QString &line);

// Build the text only when someone is listening.
#define KOVRA_TRACE(expr)                        \
    do {                                         \
        if (::kovra::TraceEnabled())             \
            ::kovra::AddTraceLine(expr);         \
    } while (0)

// CipherMessage for device traffic: traces the message before enciphering and
// the result after. Only for bytes on the wire, never for user passwords.
int TraceCipherMessage(CipherMode mode, const QString &keyText, QByteArray &message);

} // namespace kovra

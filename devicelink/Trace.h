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

// Secrets never reach the trace: the keys (004, 005), the installer code (006)
// and the SMTP password (020) show as TraceMask.
inline const QString TraceMask = QStringLiteral("****");
bool IsSecretOption(const QString &optionNumber);
inline QString TraceOptionValue(const QString &optionNumber, const QString &value)
{
    return IsSecretOption(optionNumber) ? TraceMask : value;
}

// While one lives, the messages being exchanged carry a secret; `active` false
// makes a scope that changes nothing. UI thread only.
class TraceSecretScope {
public:
    explicit TraceSecretScope(bool active = true);
    ~TraceSecretScope();
    TraceSecretScope(const TraceSecretScope &) = delete;
    TraceSecretScope &operator=(const TraceSecretScope &) = delete;

private:
    bool m_active;
};
bool TraceSecretActive();

// Plaintext for a trace line: "<N bytes>" while a secret is being exchanged,
// else the HexDump; in an envelope (01/02, installer code, frame) the two
// installer-code bytes show as TraceMask. Bytes as they travel on the wire
// (cipher text, unenciphered frames) are dumped as they are.
QString TracePlainDump(const QByteArray &bytes, bool envelope = false);

} // namespace kovra

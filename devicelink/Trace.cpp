/*
 * Holds the trace state shared by all threads: the sink and its enabled flag, which are set
 * together under one mutex, and a count of live secret scopes that turns plaintext dumps into a
 * byte count.
 */
#include "Trace.h"

#include <QMutex>
#include <QMutexLocker>

namespace kovra {
namespace {
std::atomic<bool> g_enabled{false};
QMutex g_mutex;
TraceSink g_sink;
std::atomic<int> g_secrets{0};
} // namespace

void SetTraceSink(TraceSink sink)
{
    QMutexLocker lock(&g_mutex);
    g_sink = std::move(sink);
    // TraceEnabled reads this flag without the lock; a stale read does no harm, because
    // AddTraceLine checks the sink again under the mutex.
    g_enabled.store(static_cast<bool>(g_sink));
}

bool TraceEnabled() { return g_enabled.load(std::memory_order_relaxed); }

void AddTraceLine(const QString &line)
{
    QMutexLocker lock(&g_mutex);
    if (g_sink)
        g_sink(line);
}

bool IsSecretOption(const QString &optionNumber)
{
    const QString n = optionNumber.trimmed().toUpper();
    return n == QLatin1String("004") || n == QLatin1String("005") || n == QLatin1String("006")
        || n == QLatin1String("020");
}

TraceSecretScope::TraceSecretScope(bool active) : m_active(active)
{
    // This is a counter rather than a flag, so nested scopes keep secrets hidden until the
    // outermost scope ends.
    if (m_active)
        ++g_secrets;
}

TraceSecretScope::~TraceSecretScope()
{
    if (m_active)
        --g_secrets;
}

bool TraceSecretActive() { return g_secrets.load() > 0; }

QString TracePlainDump(const QByteArray &bytes, bool envelope)
{
    if (TraceSecretActive())
        return QStringLiteral("<%1 bytes>").arg(bytes.size());
    if (!envelope || bytes.size() < 3)
        return HexDump(bytes);
    const QString dump = HexDump(bytes);   // "[01 I1 I2 ..."
    // With a dump shaped "[01 AB CD 7E", characters 4 to 8 hold the two installer-code bytes, so
    // the result is "[01 **** 7E".
    return dump.left(4) + TraceMask + dump.mid(9);
}

int TraceCipherMessage(CipherMode mode, const QString &keyText, QByteArray &message)
{
    if (mode == CipherMode::Encrypt)
        KOVRA_TRACE("Message to Encrypt - " + TracePlainDump(message, true));
    const int n = CipherMessage(mode, keyText, message);
    // Deciphered text is plaintext too.
    KOVRA_TRACE("Resulting Message "
                + (mode == CipherMode::Encrypt ? HexDump(message) : TracePlainDump(message, true)));
    return n;
}

} // namespace kovra

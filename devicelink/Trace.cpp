#include "Trace.h"

#include <QMutex>
#include <QMutexLocker>

namespace kovra {
namespace {
std::atomic<bool> g_enabled{false};
QMutex g_mutex;
TraceSink g_sink;
} // namespace

void SetTraceSink(TraceSink sink)
{
    QMutexLocker lock(&g_mutex);
    g_sink = std::move(sink);
    g_enabled.store(static_cast<bool>(g_sink));
}

bool TraceEnabled() { return g_enabled.load(std::memory_order_relaxed); }

void AddTraceLine(const QString &line)
{
    QMutexLocker lock(&g_mutex);
    if (g_sink)
        g_sink(line);
}

int TraceCipherMessage(CipherMode mode, const QString &keyText, QByteArray &message)
{
    if (mode == CipherMode::Encrypt)
        KOVRA_TRACE("Message to Encrypt - " + HexDump(message));
    const int n = CipherMessage(mode, keyText, message);
    KOVRA_TRACE("Resulting Message " + HexDump(message));
    return n;
}

} // namespace kovra

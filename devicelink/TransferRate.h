#pragma once
// The "Bytes/Sec" figure of a transfer, from the time it has taken so far.
#include <QString>
#include <QtGlobal>

namespace kovra {

// Below this the clock's resolution and the event loop's latency are the
// figure, not the link: no rate is given.
constexpr qint64 kShortestMeasurableNs = 1000000;   // 1 ms

// Decimal bytes per second, or empty when the time is too short to measure.
QString TransferRateText(qint64 bytes, qint64 elapsedNs);

} // namespace kovra

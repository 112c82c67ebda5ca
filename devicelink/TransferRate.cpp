#include "TransferRate.h"

namespace kovra {

QString TransferRateText(qint64 bytes, qint64 elapsedNs)
{
    if (elapsedNs < kShortestMeasurableNs || bytes < 0)
        return QString();
    // In double: bytes * 1e9 would overflow 64 bits beyond 9 GB.
    const qint64 perSecond = qint64(double(bytes) * 1e9 / double(elapsedNs));
    return QString::number(perSecond);
}

} // namespace kovra

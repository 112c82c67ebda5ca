#include "ConsoleBusy.h"

#include <atomic>

namespace kovra {

namespace {
std::atomic<int> g_busy{0};
}

bool ConsoleBusy() { return g_busy.load() > 0; }

void SetConsoleBusy(bool busy)
{
    // Nested scopes (a backup that compacts first) keep the flag until the outer one ends.
    if (busy)
        ++g_busy;
    else if (g_busy.load() > 0)
        --g_busy;
}

} // namespace kovra

#pragma once
// The one placeholder for commands whose windows are not built yet. Each call
// names the window it stands for; the issue that builds that window deletes
// its call, and the last one deletes this file.

namespace kovra {

// Shows "Not available in this version." (a timed notice).
void NotBuiltYet(const char *window);

} // namespace kovra

#pragma once
// Set while a long operation (backup, restore, account export or import) runs;
// the auto-logout leaves the console alone while it is set.
namespace kovra {

bool ConsoleBusy();
void SetConsoleBusy(bool busy);

class ConsoleBusyScope {
public:
    ConsoleBusyScope() { SetConsoleBusy(true); }
    ~ConsoleBusyScope() { SetConsoleBusy(false); }
    ConsoleBusyScope(const ConsoleBusyScope &) = delete;
    ConsoleBusyScope &operator=(const ConsoleBusyScope &) = delete;
};

} // namespace kovra

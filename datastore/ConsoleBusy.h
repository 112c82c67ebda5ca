#pragma once
// Set while a long operation (backup, restore, account export or import) runs;
// the auto-logout leaves the console alone while it is set.
namespace kovra {

bool ConsoleBusy();
void SetConsoleBusy(bool busy);

class ConsoleBusyScope {
public:
    // Nests: an inner scope leaves the flag as the outer one set it.
    ConsoleBusyScope() : m_outer(ConsoleBusy()) { SetConsoleBusy(true); }
    ~ConsoleBusyScope() { SetConsoleBusy(m_outer); }
    ConsoleBusyScope(const ConsoleBusyScope &) = delete;
    ConsoleBusyScope &operator=(const ConsoleBusyScope &) = delete;

private:
    bool m_outer;
};

} // namespace kovra

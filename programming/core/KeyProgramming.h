#pragma once
// The key window's rules without its widgets: the existing and the proposed
// key, the key change on the module, what each result means, and storing the
// key the module ends up holding.
#include <QString>

namespace kovra {

// The programming window's side of a key change made from it.
class KeyProgrammingHost {
public:
    virtual ~KeyProgrammingHost() = default;
    // The module took a new key: it needs a reset before the key is in use everywhere.
    virtual void keyProgrammed() = 0;
    // One more saved edit; returns the window's edit count after it.
    virtual int countEdit() = 0;
};

} // namespace kovra

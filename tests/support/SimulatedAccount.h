#pragma once
// A fresh installation holding one account whose module is a simulator on
// 127.0.0.1: the account's KovraIP and console port (option 013) point at it.
// Construct a ScriptedDialogs before it when the test checks messages.
#include "InstallationFolder.h"
#include "ModuleSimulator.h"

#include <QString>

namespace kovra {

class SimulatedAccount {
public:
    explicit SimulatedAccount(const QString &generation = QStringLiteral("014"),
                              Generation moduleGeneration = Generation::V14,
                              const QString &number = QStringLiteral("0000000001"));

    InstallationFolder home;
    ModuleSimulator sim;
    bool listening = false;   // the simulator got its port
    int id = 0;               // Kovra_ID
};

} // namespace kovra

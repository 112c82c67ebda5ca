/*
 * Maps each change topic to its notice name and picks a connection's engine by comparing its
 * driver with the server engine's driver.
 */
#include "Engine.h"

namespace kovra {

QString NotificationName(ChangeTopic topic)
{
    switch (topic) {
    case ChangeTopic::Accounts: return QStringLiteral("kovra_accounts");
    case ChangeTopic::Receivers: return QStringLiteral("kovra_receivers");
    case ChangeTopic::Users: return QStringLiteral("kovra_users");
    case ChangeTopic::Log: return QStringLiteral("kovra_log");
    }
    // A value outside the four listed topics gets empty text.
    return QString();
}

const Engine &EngineOf(const QSqlDatabase &db)
{
    if (db.driverName() == ServerEngine().driver())
        return ServerEngine();
    // Any driver other than the server's is treated as the file engine.
    return FileEngine();
}

} // namespace kovra

#include "SimulatedAccount.h"

#include "Schema.h"

namespace kovra {

SimulatedAccount::SimulatedAccount(const QString &generation, Generation moduleGeneration, const QString &number)
    : sim(moduleGeneration)
{
    listening = sim.listen(QHostAddress::LocalHost, 0);
    id = home.addAccount(number, generation);
    RunSql(home.db().accountDatabase(), QStringLiteral("UPDATE tblKovra SET KovraIP = '127.0.0.1' WHERE Kovra_ID = ?"),
           {id});
    home.db().SetOptionValue(id, QStringLiteral("013"), QString::number(sim.port()));
}

} // namespace kovra

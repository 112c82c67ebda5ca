#pragma once
// Fixtures of the accounts tests: a receiver row, and the option editor's
// input as the programming window fills it for one option row of an account.
#include "InstallationFolder.h"
#include "OptionCatalogue.h"
#include "OptionEditor.h"
#include "Schema.h"

#include <QSqlQuery>

namespace kovra {

inline void AddReceiver(InstallationFolder &home, const QString &ip, const QString &name, int port)
{
    RunSql(home.db().accountDatabase(),
           "INSERT INTO tblReceiver (ReceiverIP, ReceiverName, ReceiverType, ReceiverDescription, ReceiverPassword, "
           "ReceiverPort) VALUES (?, ?, 1, '', 'B7D2', ?)",
           {ip, name, port});
}

inline int OptionRowId(InstallationFolder &home, int accountId, const QString &option)
{
    QSqlQuery q = RunSql(home.db().accountDatabase(),
                         "SELECT KovraOption_ID FROM tblKovraOptions WHERE Kovra_ID = ? AND OptionNumber = ?",
                         {accountId, option});
    return q.next() ? q.value(0).toInt() : 0;
}

inline OptionEditorInput AccountOptionInput(InstallationFolder &home, int accountId, const QString &option)
{
    OptionEditorInput in;
    in.optionNumber = option;
    in.currentValue = home.optionValue(accountId, option);
    in.validationCode = FindCatalogueEntry(option)->OptionTypeValidation.toInt();
    in.optionRowId = OptionRowId(home, accountId, option);
    in.accountId = accountId;
    in.versionText = home.optionValue(accountId, "326");
    return in;
}

} // namespace kovra

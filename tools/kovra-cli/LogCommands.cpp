// log list [--last N] (a row of CommandTable.cpp)
#include "CliContext.h"

#include "Schema.h"
#include "TdmdMain.h"

#include <QDateTime>
#include <QSqlQuery>

namespace kovra {

int LogList(CliContext &ctx, const QStringList &argsIn)
{
    // A copy, because TakeOption is given the list to work on.
    QStringList args = argsIn;
    QString lastText;
    bool missing = false;
    int last = -1;
    // --last N must be a whole number of 0 or more; last stays -1, meaning every entry, when the
    // option is absent.
    if (TakeOption(args, QStringLiteral("--last"), &lastText, &missing)) {
        bool ok = false;
        last = lastText.toInt(&ok);
        if (!ok || last < 0)
            return ctx.usage();
    }
    // A --last without its value, or any word left over, is a usage error.
    if (missing || !args.isEmpty())
        return ctx.usage();
    if (int rc = ctx.begin())
        return rc;

    QString sql = QStringLiteral("SELECT Event_ID, EventTime, \"User\", Event, EventDescription FROM tblLog");
    QVariantList values;
    if (last >= 0) {
        // The inner query takes the N highest Event_IDs and the outer one puts them back in
        // ascending order. With IDs 1 to 10, --last 3 gives 8, 9, 10, and --last 0 selects
        // nothing.
        sql = QStringLiteral("SELECT * FROM (%1 ORDER BY Event_ID DESC LIMIT ?) AS lastEntries ORDER BY Event_ID").arg(sql);
        values << last;
    } else {
        sql += QStringLiteral(" ORDER BY Event_ID");
    }
    QSqlQuery q = RunSql(ctx.db().userDatabase(), sql, values);
    QList<QStringList> rows;
    while (q.next()) {
        const QVariant t = q.value(1);
        // An EventTime that converts to a valid QDateTime is shown as "yyyy-MM-dd HH:mm:ss";
        // anything else is shown as its raw text.
        const QDateTime when = t.toDateTime();
        rows << QStringList{q.value(0).toString(),
                            when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : t.toString(),
                            q.value(2).toString(), q.value(3).toString(), q.value(4).toString()};
    }
    ctx.printTable({QStringLiteral("Event_ID"), QStringLiteral("EventTime"), QStringLiteral("User"),
                    QStringLiteral("Event"), QStringLiteral("EventDescription")},
                   rows);
    return ExitOk;
}

} // namespace kovra

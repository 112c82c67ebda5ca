#pragma once
// Makes the engine fail a statement of one kind on one table, on either engine,
// so tests can show that a failure half-way leaves nothing half-done.
#include "Engine.h"

#include <QSqlDatabase>
#include <QString>

namespace kovra {

// when: a condition on NEW (OLD for DELETE) in SQL both engines read, or "1".
inline void AddFailTrigger(QSqlDatabase db, const QString &name, const QString &event, const QString &table,
                           const QString &when, const QString &message)
{
    if (!EngineOf(db).shared()) {
        RunSql(db, QString("CREATE TEMP TRIGGER %1 BEFORE %2 ON main.%3 WHEN %4 "
                           "BEGIN SELECT RAISE(ABORT, '%5'); END")
                       .arg(name, event, table, when, message));
        return;
    }
    RunSql(db, QString("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$ BEGIN RAISE EXCEPTION '%2'; END $$")
                   .arg(name, message));
    QString condition = when == "1" ? QString("true") : when;
    if (event == "DELETE")
        condition.replace("NEW.", "OLD.");
    RunSql(db, QString("CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW WHEN (%4) EXECUTE FUNCTION %1()")
                   .arg(name, event, table, condition));
}

inline void DropFailTrigger(QSqlDatabase db, const QString &name, const QString &table)
{
    if (!EngineOf(db).shared())
        RunSql(db, QString("DROP TRIGGER temp.%1").arg(name));
    else
        RunSql(db, QString("DROP TRIGGER %1 ON %2").arg(name, table));
}

} // namespace kovra

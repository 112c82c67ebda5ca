#include "DatabaseCompaction.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cstdio>

namespace kovra {

bool ReplaceFile(const QString &source, const QString &target)
{
    // No delete-then-copy fallback: a copy that failed half way would have
    // lost the target.
    return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
}

QString CompactTempName(const QString &file)
{
    // Counted within the file name, so that a short name ("bdb") keeps its folder.
    const int nameStart = int(file.lastIndexOf('/')) + 1;
    const int keep = qMax(nameStart, int(file.size()) - 4);
    return file.left(keep) + QStringLiteral("_TEMP") + file.mid(keep);
}

bool CompactDatabaseFile(const QString &file, QString *error)
{
    const QString temp = CompactTempName(file);
    if (QFileInfo::exists(temp) && !QFile::remove(temp)) {
        if (error)
            *error = QStringLiteral("cannot delete %1").arg(temp);
        return false;
    }
    bool ok = false;
    QString text;
    if (!QFileInfo(file).isFile()) {
        // SQLite would create an empty database in its place.
        text = QStringLiteral("%1 does not exist").arg(file);
    } else {
        const QString name = QStringLiteral("kovra_compact_") + QUuid::createUuid().toString(QUuid::Id128);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));   // a locked file fails at once
            if (!db.open()) {
                text = db.lastError().text();
            } else {
                QSqlQuery q(db);
                // The rebuild reads every table and writes fresh indexes, which
                // is the repair; a table that cannot be read makes it fail.
                q.prepare(QStringLiteral("VACUUM INTO ?"));
                q.addBindValue(temp);
                ok = q.exec();
                if (!ok)
                    text = q.lastError().text();
                q.finish();
                // The result must itself be sound before it replaces the original.
                if (ok && (!q.exec(QStringLiteral("ATTACH DATABASE '") + QString(temp).replace('\'', QStringLiteral("''"))
                                   + QStringLiteral("' AS rebuilt"))
                           || !q.exec(QStringLiteral("PRAGMA rebuilt.quick_check")) || !q.next()
                           || q.value(0).toString() != QLatin1String("ok"))) {
                    ok = false;
                    text = q.lastError().isValid() ? q.lastError().text()
                                                   : QStringLiteral("check of the rebuilt file: ") + q.value(0).toString();
                }
                q.finish();
                QSqlQuery(db).exec(QStringLiteral("DETACH DATABASE rebuilt"));
                q.finish();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
    }
    // The rebuilt file takes the original's mode, which its owner may have narrowed.
    if (ok)
        QFile::setPermissions(temp, QFile::permissions(file));
    if (ok && !ReplaceFile(temp, file)) {
        ok = false;
        text = QStringLiteral("cannot replace %1").arg(file);
    }
    for (const QString &leftover : {temp, temp + QStringLiteral("-wal"), temp + QStringLiteral("-shm"),
                                    temp + QStringLiteral("-journal")}) {
        if (QFileInfo::exists(leftover))
            QFile::remove(leftover);
    }
    if (!ok && error)
        *error = text;
    return ok;
}

} // namespace kovra

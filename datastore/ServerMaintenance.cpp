#include "ServerMaintenance.h"

#include "DatabaseCompaction.h"
#include "Engine.h"
#include "Schema.h"
#include "UserFiles.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <QVersionNumber>

namespace kovra {

QString PgDumpProgram()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("pg_dump"));
    if (!onPath.isEmpty())
        return onPath;
    // A server installation without the client wrappers: the newest version,
    // since pg_dump refuses servers newer than itself.
    QString best;
    QVersionNumber bestVersion;
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    for (const QString &v : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString candidate = root.filePath(v + QStringLiteral("/bin/pg_dump"));
        const QVersionNumber version = QVersionNumber::fromString(v);
        if (QFileInfo(candidate).isExecutable() && (best.isEmpty() || version > bestVersion)) {
            best = candidate;
            bestVersion = version;
        }
    }
    return best;
}

QString ProposedServerBackupName(const QString &url, const QDateTime &now)
{
    QString name = QUrl(url).path().mid(1);
    if (name.isEmpty())
        name = QStringLiteral("server");
    return QStringLiteral("KovraConsole Database Backup -") + name + now.toString(QStringLiteral("yyMMdd-hhmmss"))
        + QStringLiteral(".dump");
}

QString ServerBackup(const QString &url, const QString &file, const QString &program)
{
    const QString problem = ServerUrlProblem(url);
    if (!problem.isEmpty())
        return problem;
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return QStringLiteral("pg_dump was not found; install the package postgresql-client.");
    const QFileInfo target(file);
    // A replaced backup keeps the mode its owner gave it; a new one is the owner's alone.
    const QFileDevice::Permissions mode = target.exists() ? QFile::permissions(file) : kPrivateFileMode;
    // Beside the target, so that the finished archive replaces it in one rename
    // and a failed run leaves an older backup of that name as it was.
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return QStringLiteral("Cannot write in %1: %2").arg(QDir::toNativeSeparators(target.absolutePath()),
                                                           temp.errorString());
    temp.close();

    QProcess dump;
    dump.setProcessChannelMode(QProcess::SeparateChannels);
    dump.setStandardInputFile(QProcess::nullDevice());   // never a password prompt
    QEventLoop loop;
    QObject::connect(&dump, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&dump, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    dump.start(program, {QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
                         QStringLiteral("--file=") + temp.fileName(), QStringLiteral("--dbname=") + url});
    if (dump.state() != QProcess::NotRunning)
        loop.exec();
    if (dump.state() != QProcess::NotRunning) {   // an error while running: wait for its end
        dump.kill();
        dump.waitForFinished();
    }
    const QString errors = QString::fromLocal8Bit(dump.readAllStandardError()).trimmed();
    if (dump.error() == QProcess::FailedToStart)
        return QStringLiteral("%1 could not be started: %2").arg(program, dump.errorString());
    if (dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0)
        return errors.isEmpty() ? QStringLiteral("pg_dump ended with code %1.").arg(dump.exitCode()) : errors;
    if (!QFile::setPermissions(temp.fileName(), mode) || !ReplaceFile(temp.fileName(), file))
        return QStringLiteral("Cannot replace %1.").arg(QDir::toNativeSeparators(file));
    temp.setAutoRemove(false);   // it is the backup now
    return QString();
}

QStringList ServerTables(QSqlDatabase db)
{
    QStringList wanted;
    for (DatabaseKind kind : {DatabaseKind::Account, DatabaseKind::User})
        for (const TableSpec &t : SchemaTableSpecs(kind))
            if (t.name != QLatin1String("tblOptions") && t.name != QLatin1String("tblTemplate"))
                wanted << t.name.toLower();
    wanted << QStringLiteral("tblclaim");
    QStringList out;
    QSqlQuery q(db);
    // pg_class, not information_schema: that one hides tables this role has no rights on.
    if (q.exec(QStringLiteral("SELECT c.relname FROM pg_class c WHERE c.relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema()) "
                              "AND c.relkind = 'r' AND c.relpersistence = 'p' ORDER BY c.relname")))
        while (q.next())
            if (wanted.contains(q.value(0).toString()))
                out << q.value(0).toString();
    return out;
}

QString ServerCompact(QSqlDatabase db)
{
    if (!db.isOpen())
        return QStringLiteral("The database is not open.");
    const QStringList tables = ServerTables(db);
    if (tables.isEmpty())
        return QStringLiteral("The database holds no Kovra Console tables.");
    // Owners, the database's owner and superusers may vacuum (from 17 on also
    // whoever holds MAINTAIN); anyone else is skipped with a mere warning.
    QSqlQuery denied(db);
    if (!denied.exec(QStringLiteral(
            "SELECT c.relname FROM pg_class c WHERE c.relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema()) "
            "AND c.relkind = 'r' AND c.relname IN ('%1') AND NOT ("
            "pg_has_role(c.relowner, 'USAGE') "
            "OR pg_has_role((SELECT datdba FROM pg_database WHERE datname = current_database()), 'USAGE') "
            "OR (SELECT rolsuper FROM pg_roles WHERE rolname = current_user) "
            "OR CASE WHEN current_setting('server_version_num')::int >= 170000 "
            "THEN has_table_privilege(c.oid, 'MAINTAIN') ELSE false END) ORDER BY c.relname")
                         .arg(tables.join(QStringLiteral("', '")))))
        return denied.lastError().text().trimmed();
    QStringList refused;
    while (denied.next())
        refused << denied.value(0).toString();
    if (!refused.isEmpty()) {
        QSqlQuery who(db);
        const QString role = who.exec(QStringLiteral("SELECT current_user")) && who.next() ? who.value(0).toString()
                                                                                          : QString();
        return QStringLiteral("The role %1 may not vacuum %2; the tables' owner or a superuser may.")
            .arg(role, refused.join(QStringLiteral(", ")));
    }
    // Unprepared: VACUUM runs outside any transaction, as one simple statement.
    QSqlQuery vacuum(db);
    if (!vacuum.exec(QStringLiteral("VACUUM (ANALYZE) ") + tables.join(QStringLiteral(", "))))
        return vacuum.lastError().text().trimmed();
    return QString();
}

} // namespace kovra

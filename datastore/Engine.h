#pragma once
// What differs between the database engines: the two files of an installation
// folder (SQLite, one console at a time) and a shared PostgreSQL server
// (several consoles of a central station). The rest of the program writes one
// SQL text with positional values; the engine of the connection adapts it,
// creates the tables and does what only it can do: claims, change notices,
// row stamps against lost updates, maintenance. A further engine is one more
// file here and one line in EngineOf.
#include "Schema.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace kovra {

enum class ClaimKind { Account = 1, Receiver = 2 };

// Who holds a claim, or who last changed a row.
struct ChangeMark {
    QString user;
    QString host;
    QDateTime when;   // local time
};

// A table's column as the file declares it ("TEXT", "INTEGER"), whatever the engine.
struct ColumnInfo {
    QString name;
    QString declaration;
    bool primaryKey = false;
};

// Tables whose changes other consoles hear about.
enum class ChangeTopic { Accounts, Receivers, Users, Log };

class Engine {
public:
    virtual ~Engine() = default;

    virtual QString driver() const = 0;   // the Qt SQL driver
    // Several consoles share the database (claims and change notices matter).
    virtual bool shared() const = 0;

    // The SQL text as this engine runs it.
    virtual QString adapt(const QString &sql) const = 0;
    // A table or column name quoted as this engine stores it.
    virtual QString quoteName(const QString &name) const = 0;
    // CREATE statements of a new database of that kind (the server holds both
    // kinds in one database).
    virtual QStringList schemaStatements(DatabaseKind kind) const = 0;
    // Tables of the database as stored (the session's own tables left out).
    virtual QStringList storedTables(QSqlDatabase db) const = 0;
    virtual QList<ColumnInfo> columns(QSqlDatabase db, const QString &table) const = 0;
    // Run once on every new connection.
    virtual void prepareSession(QSqlDatabase db, DatabaseKind kind) const = 0;

    // Statements of a transaction level: begin, commit, roll back.
    virtual QStringList transactionStatements(const QString &savepoint, bool outermost) const = 0;

    // Runs an INSERT and returns the new row's key (idColumn).
    virtual int insertRow(QSqlDatabase db, const QString &sql, const QVariantList &values,
                          const QString &idColumn) const = 0;
    // After rows were inserted with their keys given: new rows get keys above them.
    virtual void keysTaken(QSqlDatabase db, const QString &table, const QString &idColumn) const = 0;
    // The audit log also records the workstation.
    virtual bool logsWorkstation() const = 0;
    // NULL sorts before every value in an ascending ORDER BY.
    virtual bool nullsSortFirst() const = 0;
    // Indexes a newer program added (the lists sort and search by them), made
    // on a database created before; a role that may not make them goes without.
    virtual void addMissingIndexes(QSqlDatabase db, DatabaseKind kind) const = 0;

    // ---- several consoles (nothing to do on the file) ----------------------
    // Whom this connection's changes and claims are recorded for.
    virtual void identify(QSqlDatabase db, const QString &user, const QString &host) const = 0;
    // A claim lasts until released or the connection ends. False with the holder
    // filled when another session holds it.
    virtual bool claim(QSqlDatabase db, ClaimKind kind, int id, ChangeMark *holder) const = 0;
    virtual void release(QSqlDatabase db, ClaimKind kind, int id) const = 0;
    // The stamp of a row as read: 0 on an engine that keeps none. changedSince
    // says who changed the row after that stamp was read (false: nobody).
    virtual qint64 rowStamp(QSqlDatabase db, const QString &table, const QString &idColumn, int id) const = 0;
    virtual bool changedSince(QSqlDatabase db, const QString &table, const QString &idColumn, int id, qint64 stamp,
                              ChangeMark *by) const = 0;
    // Subscribes the connection to the change notices of the topics; the
    // driver's notification signal then carries NotificationName(topic).
    virtual void listen(QSqlDatabase db, const QList<ChangeTopic> &topics) const = 0;
};

QString NotificationName(ChangeTopic topic);

// The engine behind a connection (by its driver).
const Engine &EngineOf(const QSqlDatabase &db);
const Engine &FileEngine();
const Engine &ServerEngine();

// ---- server addresses ------------------------------------------------------
// Why a DATABASEURL cannot be used, empty when it can. A password in it is
// refused: passwords come from libpq's own sources (~/.pgpass, PGPASSWORD, ...).
QString ServerUrlProblem(const QString &url);
// The address as shown to people (user, host, port, database).
QString ServerUrlDisplay(const QString &url);
// Opens a connection to the server; throws DatabaseError. The session mark
// names the console whose changes the connection makes.
void OpenServer(QSqlDatabase &db, const QString &url, const QString &sessionMark);

} // namespace kovra

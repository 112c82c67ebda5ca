#pragma once
// Setting up a server database and moving a site between its installation
// folder (the two files) and a server: kovra-cli db server-init and db copy.
#include <QList>
#include <QString>

namespace kovra {

// Sets up the tables on an empty server database (URL). Empty text on
// success, else why nothing was done.
QString ServerInit(const QString &url);

struct CopiedTable {
    QString table;
    qint64 read = 0;
    qint64 written = 0;
};

// Copies every account with its options, the receivers, the users and the
// log from one place to another (each an installation folder or a server
// URL) in one transaction on the target, which must hold none of them.
// Empty text on success, else why nothing was copied; counts per table.
QString CopyDatabase(const QString &from, const QString &to, QList<CopiedTable> *counts);

// Whether a place names a server rather than an installation folder.
bool IsServerLocation(const QString &place);

} // namespace kovra

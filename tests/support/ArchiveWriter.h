#pragma once
// Writes ZIP archives entry by entry, hostile names and links included, for
// the tests of backup and restore.
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

namespace kovra {

struct ArchiveEntry {
    QByteArray name;
    QByteArray data;
    bool link = false;   // stored as a symbolic link whose target is `data`
};

// An empty list writes a valid archive without entries.
bool WriteArchive(const QString &path, const QList<ArchiveEntry> &entries);

} // namespace kovra

Q_DECLARE_METATYPE(kovra::ArchiveEntry)

/*
 * Writes a ZIP archive from in-memory entries. A non-empty list goes through libzip, and an empty
 * one is written by hand as a bare end record. Entries marked as links get Unix symbolic-link
 * attributes.
 */
#include "ArchiveWriter.h"

#include <QFile>

#include <sys/stat.h>
#include <zip.h>

namespace kovra {

bool WriteArchive(const QString &path, const QList<ArchiveEntry> &entries)
{
    if (entries.isEmpty()) {
        // libzip deletes an archive left empty; an end record alone is a valid empty archive.
        QFile f(path);
        // 22 bytes: the 4-byte signature followed by 18 zero bytes.
        return f.open(QIODevice::WriteOnly) && f.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')) == 22;
    }
    int err = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        return false;
    for (const ArchiveEntry &e : entries) {
        // The buffer is not copied; libzip reads it at zip_close, so each entry's data must stay
        // alive until then.
        zip_source_t *src = zip_source_buffer(za, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        const zip_int64_t i = zip_file_add(za, e.name.constData(), src, ZIP_FL_ENC_RAW);
        if (i < 0) {
            zip_source_free(src);
            zip_discard(za);
            return false;
        }
        // The Unix mode sits in the upper 16 bits of the external attributes; S_IFLNK with 0777
        // marks a symbolic link.
        if (e.link)
            zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    }
    return zip_close(za) == 0;
}

} // namespace kovra

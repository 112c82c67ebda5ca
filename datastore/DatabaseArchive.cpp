#include "DatabaseArchive.h"
#include "FilesInUse.h"
#include "UserFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kovra {

namespace {

QString zipErrorText(int code)
{
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&e));
    zip_error_fini(&e);
    return text;
}

QString zipErrorText(zip_t *za)
{
    return QString::fromLocal8Bit(zip_error_strerror(zip_get_error(za)));
}

int zipErrorCode(zip_t *za)
{
    const int c = zip_error_code_zip(zip_get_error(za));
    return c == ZIP_ER_OK ? ZIP_ER_INTERNAL : c;
}

// A backup archive holds one or two databases; compressed they stay far below this.
constexpr qint64 kMaxArchiveBytes = qint64(4) << 30;

void report(ArchiveError *error, int code, const QString &text)
{
    if (error)
        *error = ArchiveError{code, text};
}

} // namespace

QString ProposedBackupName(const QString &databasePath, const QDateTime &now)
{
    const QString name = QFileInfo(databasePath).fileName();
    return QStringLiteral("KovraConsole Database Backup -") + name.left(qMax(0, int(name.size()) - 4))
        + now.toString(QStringLiteral("yyMMdd-hhmmss")) + QStringLiteral(".zip");
}

bool CreateBackupArchive(const QString &archive, const QString &file, ArchiveError *error)
{
    int err = 0;
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) {
        report(error, err, zipErrorText(err));
        return false;
    }
    const QByteArray entry = QFileInfo(file).fileName().toUtf8();
    zip_source_t *src = zip_source_file(za, QFile::encodeName(file).constData(), 0, -1);
    zip_int64_t index = -1;
    if (src) {
        index = zip_file_add(za, entry.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0)
            zip_source_free(src);
    }
    if (index < 0 || zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 9) < 0) {
        report(error, zipErrorCode(za), zipErrorText(za));
        zip_discard(za);   // nothing was written: an archive of that name stays as it was
        return false;
    }
    // The file is read and compressed here; libzip writes a temporary file and
    // renames it over the chosen name, so a failure leaves an older archive of
    // that name as it was.
    const bool existed = QFileInfo::exists(archive);
    if (zip_close(za) < 0) {
        report(error, zipErrorCode(za), zipErrorText(za));
        zip_discard(za);
        return false;
    }
    // A backup holds every account's keys: a new one is its owner's alone.
    if (!existed)
        QFile::setPermissions(archive, kPrivateFileMode);
    return true;
}

ArchiveListing ReadArchiveEntries(const QString &archive)
{
    ArchiveListing out;
    // A pipe or device in the archive's place would hold the open, or never end.
    const FileCheck check = CheckReadableFile(archive, kMaxArchiveBytes);
    if (!check.ok()) {
        out.error = check.message;
        return out;
    }
    int err = 0;
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!za) {
        out.error = zipErrorText(err);
        return out;
    }
    out.opened = true;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char *name = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        out.entries.append(name ? QString::fromUtf8(name) : QString());
    }
    zip_discard(za);
    return out;
}

bool IsSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith('/') || name.startsWith('\\') || name.contains(QChar(0)))
        return false;
    if (name.size() >= 2 && name.at(1) == ':')   // "C:..." from a Windows archiver
        return false;
    QString n = name;
    n.replace('\\', '/');
    for (const QString &part : n.split('/')) {
        if (part == QLatin1String(".."))
            return false;
    }
    return true;
}

namespace {

bool isLinkEntry(zip_t *za, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) < 0)
        return false;
    if (opsys != ZIP_OPSYS_UNIX)
        return false;
    return ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Whether `path`'s existing folder lies inside `root` once links are resolved.
bool insideRoot(const QString &root, const QString &dir)
{
    const QString canon = QFileInfo(dir).canonicalFilePath();
    return !canon.isEmpty() && (canon == root || canon.startsWith(root + '/'));
}

// Limits of what a restore accepts. A backup holds one or two database files;
// the bounds keep a hostile archive from filling the disk or the folder.
constexpr zip_int64_t kMaxEntries = 4096;
constexpr zip_uint64_t kMaxTotalSize = zip_uint64_t(4) << 30;
// Deflate packs a database a few times over; a thousandfold is a bomb. Small
// entries are left alone, they cannot hurt.
constexpr zip_uint64_t kMaxRatio = 200;
constexpr zip_uint64_t kRatioFloor = zip_uint64_t(1) << 20;

const char *const kSideFiles[] = {"-wal", "-shm", "-journal"};

// A name beside the target that no entry can have (entries keep their names).
QString asideName(const QString &target, const char *kind)
{
    return QFileInfo(target).path() + QStringLiteral("/.kovra-restore-")
        + QUuid::createUuid().toString(QUuid::Id128).left(16) + QLatin1Char('.') + QLatin1String(kind);
}

bool renameFile(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// One entry on its way in: written to `temp` first, then moved over `target`
// while what was there waits under `kept` until every entry is in place.
struct PendingFile {
    QString target;
    QString temp;
    QString kept;                              // empty: the target did not exist (a placeholder holds its name)
    QList<QPair<QString, QString>> keptSides;  // a -wal/-shm/-journal file moved aside, and where to
    bool movedAside = false;
    bool placed = false;
};

// Puts back everything the replacing step changed, newest first.
void undoReplacing(std::vector<PendingFile> &pending)
{
    for (auto p = pending.rbegin(); p != pending.rend(); ++p) {
        if (p->placed || p->kept.isEmpty())
            QFile::remove(p->target);   // the restored file or the placeholder
        if (p->movedAside)
            renameFile(p->kept, p->target);
        for (const auto &side : std::as_const(p->keptSides))
            renameFile(side.second, side.first);
        QFile::remove(p->temp);
    }
}

} // namespace

ExtractResult ExtractArchive(const QString &archive, const QString &folder, QString *error)
{
    auto fail = [error](ExtractResult r, const QString &text) {
        if (error)
            *error = text;
        return r;
    };
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return fail(ExtractResult::Failed, QStringLiteral("%1 is not a folder").arg(folder));
    const FileCheck check = CheckReadableFile(archive, kMaxArchiveBytes);
    if (!check.ok())
        return fail(ExtractResult::Failed, check.message);

    int err = 0;
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!za)
        return fail(ExtractResult::Failed, zipErrorText(err));
    struct Closer { zip_t *z; ~Closer() { zip_discard(z); } } closer{za};

    const zip_int64_t n = zip_get_num_entries(za, 0);
    if (n > kMaxEntries)
        return fail(ExtractResult::Unsafe, QStringLiteral("%1 entries").arg(n));
    QStringList names;
    QList<zip_uint64_t> sizes;
    zip_uint64_t total = 0;
    // Every name and size is checked before anything is written.
    for (zip_int64_t i = 0; i < n; ++i) {
        const char *raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (!IsSafeEntryName(name) || isLinkEntry(za, zip_uint64_t(i)))
            return fail(ExtractResult::Unsafe, QStringLiteral("unsafe entry name: %1").arg(name));
        const QString clean = QString(name).replace('\\', '/');
        if (!clean.endsWith('/') && names.contains(clean))
            return fail(ExtractResult::Unsafe, QStringLiteral("entry twice in the archive: %1").arg(name));
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)
            || !(st.valid & ZIP_STAT_COMP_SIZE))
            return fail(ExtractResult::Failed, zipErrorText(za));
        if (st.size > kMaxTotalSize - total)
            return fail(ExtractResult::Unsafe, QStringLiteral("archive inflates beyond %1 bytes").arg(kMaxTotalSize));
        if (st.size > kRatioFloor && st.size / kMaxRatio > st.comp_size)
            return fail(ExtractResult::Unsafe, QStringLiteral("entry %1 inflates %2 bytes to %3")
                                                   .arg(name).arg(st.comp_size).arg(st.size));
        total += st.size;
        names.append(clean);
        sizes.append(st.size);
    }

    QStringList createdDirs;
    std::vector<PendingFile> pending;
    // Before anything is replaced: leaves the folder as it was.
    auto discardWritten = [&]() {
        for (const PendingFile &p : pending) {
            QFile::remove(p.temp);
            if (p.kept.isEmpty())
                QFile::remove(p.target);   // placeholder
        }
        pending.clear();
        for (auto it = createdDirs.crbegin(); it != createdDirs.crend(); ++it)
            QDir().rmdir(*it);
    };
    auto ensureDir = [&](const QString &dir) {
        QStringList missing;
        for (QString d = dir; !QFileInfo::exists(d) && d.startsWith(root + '/'); d = QFileInfo(d).path())
            missing.prepend(d);
        for (const QString &d : missing) {
            if (!QDir().mkdir(d))
                return false;
            createdDirs.append(d);
            if (!insideRoot(root, d))
                return false;
        }
        return insideRoot(root, dir);
    };

    // Every entry is written out in full, one file open at a time, and every
    // target name is taken, before the first existing file is touched.
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (zip_int64_t i = 0; i < n; ++i) {
        const QString &name = names[int(i)];
        const QString target = root + '/' + name;
        if (name.endsWith('/')) {
            if (!ensureDir(QDir::cleanPath(target))) {
                discardWritten();
                return fail(ExtractResult::Unsafe, QStringLiteral("folder outside the target: %1").arg(name));
            }
            continue;
        }
        if (!ensureDir(QFileInfo(target).path())) {
            discardWritten();
            return fail(ExtractResult::Unsafe, QStringLiteral("folder outside the target: %1").arg(name));
        }
        const QFileInfo existing(target);
        if (existing.isSymLink()) {
            // Replacing a link would write wherever it points.
            discardWritten();
            return fail(ExtractResult::Unsafe, QStringLiteral("entry replaces a link: %1").arg(name));
        }
        // Restored into the installation folder, an archive could carry its own
        // user database or configuration.
        if (FileInUseAt(target) != FileInUse::None) {
            discardWritten();
            return fail(ExtractResult::Unsafe, QStringLiteral("entry replaces a file in use: %1").arg(name));
        }
        PendingFile p;
        p.target = target;
        p.temp = asideName(target, "tmp");
        QString text;
        if (existing.exists()) {
            if (!existing.isFile())
                text = QStringLiteral("%1 is not a file").arg(name);
            else
                p.kept = asideName(target, "old");
        } else {
            // Taking the name now proves it can be created (length, characters, rights).
            QFile placeholder(target);
            if (placeholder.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                placeholder.close();
            else
                text = QStringLiteral("cannot create %1: %2").arg(name, placeholder.errorString());
        }
        if (!text.isEmpty()) {
            discardWritten();
            return fail(ExtractResult::Failed, text);
        }
        pending.push_back(p);

        QFile out(p.temp);
        // Unbuffered: a short write on a full disk shows in the count below.
        bool ok = out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
        if (!ok)
            text = out.errorString();
        // A replaced file keeps the mode its owner gave it; a new one is the owner's alone.
        if (ok)
            out.setPermissions(existing.exists() ? existing.permissions()
                                                 : kPrivateFileMode);
        zip_file_t *zf = ok ? zip_fopen_index(za, zip_uint64_t(i), 0) : nullptr;
        if (ok && !zf) {
            ok = false;
            text = zipErrorText(za);
        }
        zip_uint64_t written = 0;
        while (ok) {
            const zip_int64_t got = zip_fread(zf, buffer.data(), zip_uint64_t(buffer.size()));
            if (got < 0) {
                ok = false;
                text = QString::fromLocal8Bit(zip_error_strerror(zip_file_get_error(zf)));
            } else if (got == 0) {
                break;
            } else if ((written += zip_uint64_t(got)) > sizes[int(i)]) {
                ok = false;   // more data than the directory declared
                text = QStringLiteral("%1 is larger than declared").arg(name);
            } else if (out.write(buffer.constData(), got) != got) {
                ok = false;
                text = out.errorString();
            }
        }
        if (zf && zip_fclose(zf) != 0 && ok) {
            ok = false;
            text = QStringLiteral("checksum error in %1").arg(name);
        }
        if (ok && (!out.flush() || ::fsync(out.handle()) != 0)) {
            ok = false;
            text = out.errorString();
        }
        out.close();
        if (!ok) {
            discardWritten();
            return fail(ExtractResult::Failed, text);
        }
    }

    // Replacing: what was there is kept aside until every entry is in place.
    for (PendingFile &p : pending) {
        bool ok = true;
        if (!p.kept.isEmpty()) {
            ok = renameFile(p.target, p.kept);
            p.movedAside = ok;
        }
        // A log left beside the replaced database by a crash would be replayed
        // into the restored one.
        for (const char *side : kSideFiles) {
            const QString sideFile = p.target + QLatin1String(side);
            if (!ok || !QFileInfo::exists(sideFile))
                continue;
            const QString aside = asideName(p.target, "old");
            ok = renameFile(sideFile, aside);
            if (ok)
                p.keptSides.append({sideFile, aside});
        }
        if (ok) {
            ok = renameFile(p.temp, p.target);
            p.placed = ok;
        }
        if (!ok) {
            const QString text = QStringLiteral("cannot replace %1: %2")
                                     .arg(p.target, QString::fromLocal8Bit(std::strerror(errno)));
            undoReplacing(pending);
            for (auto it = createdDirs.crbegin(); it != createdDirs.crend(); ++it)
                QDir().rmdir(*it);
            return fail(ExtractResult::Failed, text);
        }
    }
    for (const PendingFile &p : pending) {
        if (!p.kept.isEmpty())
            QFile::remove(p.kept);
        for (const auto &side : p.keptSides)
            QFile::remove(side.second);
    }
    return ExtractResult::Ok;
}

} // namespace kovra

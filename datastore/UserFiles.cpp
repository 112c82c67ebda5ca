/*
 * Reads files a person names and writes files by replacement, and turns every refusal into a
 * message instead of blocking or returning part of a file. CheckReadableFile stats the path and
 * turns the result into a FileCheck through fromStat or fromErrno. ReadBoundedFile runs that
 * check, opens the path without blocking, checks the open descriptor the same way and then reads
 * with a running size limit. OpenForReplace and ReplaceFileContent write through a QSaveFile: an
 * unbuffered open, a check of the full write count, then commit.
 */
#include "UserFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovra {

namespace {

QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// The order decides the fault: a folder or special file is reported before any size rule. A size
// equal to maxBytes passes, so with maxBytes 100 a 101-byte file gets TooLarge.
FileCheck fromStat(const QString &path, const struct stat &st, qint64 maxBytes, bool allowEmpty)
{
    FileCheck c;
    c.size = qint64(st.st_size);
    if (S_ISDIR(st.st_mode)) {
        c.fault = FileFault::Folder;
        c.message = QStringLiteral("%1 is a folder, not a file.").arg(shown(path));
    } else if (!S_ISREG(st.st_mode)) {
        c.fault = FileFault::Special;
        c.message = QStringLiteral("%1 is not a regular file (a device, pipe or socket); only ordinary files can be read.")
                        .arg(shown(path));
    } else if (c.size == 0 && !allowEmpty) {
        c.fault = FileFault::Empty;
        c.message = QStringLiteral("%1 is empty.").arg(shown(path));
    } else if (c.size > maxBytes) {
        c.fault = FileFault::TooLarge;
        c.message = QStringLiteral("%1 is too large: %2 bytes, at most %3 bytes are accepted.")
                        .arg(shown(path)).arg(c.size).arg(maxBytes);
    }
    return c;
}

// ENOTDIR also counts as Missing, since a path such as a/b where a is a plain file names nothing.
FileCheck fromErrno(const QString &path, int e)
{
    FileCheck c;
    if (e == ENOENT || e == ENOTDIR) {
        c.fault = FileFault::Missing;
        c.message = QStringLiteral("File %1 does not exist.").arg(shown(path));
    } else {
        c.fault = FileFault::Unreadable;
        c.message = QStringLiteral("Cannot read %1: %2").arg(shown(path), errnoText(e));
    }
    return c;
}

} // namespace

FileCheck CheckReadableFile(const QString &path, qint64 maxBytes, bool allowEmpty)
{
    struct stat st;
    // stat follows links, so a link to nothing fails with ENOENT and reads as Missing; an empty
    // path gets the same answer without a call.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return fromErrno(path, path.isEmpty() ? ENOENT : errno);
    return fromStat(path, st, maxBytes, allowEmpty);
}

std::optional<QByteArray> ReadBoundedFile(const QString &path, qint64 maxBytes, QString *message, bool allowEmpty)
{
    auto refuse = [message](const FileCheck &c) -> std::optional<QByteArray> {
        if (message)
            *message = c.message;
        return std::nullopt;
    };
    const FileCheck before = CheckReadableFile(path, maxBytes, allowEmpty);
    if (!before.ok())
        return refuse(before);
    // Non-blocking, so that a pipe put in the file's place after the check
    // cannot hold the open; the descriptor is checked again below.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(fromErrno(path, errno));
    // Closes the descriptor on every return below, each refusal included.
    struct Closer { int fd; ~Closer() { ::close(fd); } } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return refuse(fromErrno(path, errno));
    // The second check is on the file actually opened, which need not be the one stat saw if the
    // path was replaced in between.
    const FileCheck opened = fromStat(path, st, maxBytes, allowEmpty);
    if (!opened.ok())
        return refuse(opened);

    QByteArray bytes;
    bytes.reserve(qsizetype(opened.size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return refuse(fromErrno(path, errno));
        }
        if (got == 0)
            break;
        // The limit is checked before each append, so a file that grew past maxBytes after fstat
        // is refused rather than cut short.
        if (qint64(bytes.size()) + got > maxBytes) {
            FileCheck c;
            c.fault = FileFault::TooLarge;
            c.message = QStringLiteral("%1 is too large: more than %2 bytes.").arg(shown(path)).arg(maxBytes);
            return refuse(c);
        }
        bytes.append(buffer, qsizetype(got));
    }
    // Checked again on the bytes read, since the file can shrink to nothing after fstat.
    if (bytes.isEmpty() && !allowEmpty) {
        FileCheck c;
        c.fault = FileFault::Empty;
        c.message = QStringLiteral("%1 is empty.").arg(shown(path));
        return refuse(c);
    }
    return bytes;
}

bool OpenForReplace(QSaveFile &f, QString *error)
{
    // Decides whether the private mode is applied below; for a file that exists no mode is set
    // here.
    const bool exists = QFileInfo::exists(f.fileName());
    // Unbuffered: a write the disk takes only in part returns the short count
    // here. Buffered, the shortfall is lost on flush and commit() would put a
    // cut-off file in place of the old one.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // Set on the temporary file, so the name never shows more than this.
    if (!exists)
        f.setPermissions(kPrivateFileMode);
    return true;
}

bool ReplaceFileContent(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile f(path);
    if (!OpenForReplace(f, error))
        return false;
    const qint64 written = f.write(bytes);
    if (written != bytes.size()) {
        if (error)
            *error = written < 0 ? f.errorString()
                                 : QStringLiteral("Only %1 of %2 bytes could be written (is the disk full?).")
                                       .arg(written).arg(bytes.size());
        // Marks the write as failed so the temporary file is discarded and the target keeps its
        // old content.
        f.cancelWriting();
        return false;
    }
    // commit() is the step that puts the new content under the name; its error text is passed on
    // when it fails.
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

} // namespace kovra

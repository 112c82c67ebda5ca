#pragma once
// Files the user names: reading them and writing them safely.
//
// Reading: a file the user names is read only when it is a regular file (links
// followed) of a bounded size. A device, a pipe or a folder is refused at once,
// never opened in a way that could block and never read without end.
//
// Writing: a file is never deleted before its replacement is complete. The new
// content goes to a temporary file in the same folder that is renamed over the
// old one, so a full disk, a failed write or a crash leaves the old file as it
// was. A file the console creates is readable by its owner only (accounts,
// keys and logs are in it); a file that exists keeps the mode its owner gave it.
#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <optional>

class QSaveFile;

namespace kovra {

// Account, template and receiver table files. The largest real ones (a receiver
// table of some thousands of entries) stay far below this.
constexpr qint64 MaxExchangeFileBytes = qint64(4) << 20;
// A module's firmware as Intel HEX text: well above any module image (a whole
// 4 MB flash is about 11 MB as text) and below the end of a plain TFTP
// transfer (65535 blocks of 512 bytes, 32 MB).
constexpr qint64 MaxFirmwareFileBytes = qint64(16) << 20;

enum class FileFault {
    None,
    Missing,      // nothing there (or a link to nothing)
    Folder,
    Special,      // device, pipe, socket
    Empty,
    TooLarge,
    Unreadable,   // no right to read it, or an error while reading
};

struct FileCheck {
    FileFault fault = FileFault::None;
    qint64 size = 0;
    QString message;   // what the user reads when fault is not None
    bool ok() const { return fault == FileFault::None; }
};

// Checks what is at `path` without opening it.
FileCheck CheckReadableFile(const QString &path, qint64 maxBytes, bool allowEmpty = true);

// The whole file after the same checks; nothing (and *message set) otherwise.
// Never blocks on a pipe and never reads more than maxBytes + 1 bytes, so a
// file that grows while it is read is refused too.
std::optional<QByteArray> ReadBoundedFile(const QString &path, qint64 maxBytes, QString *message,
                                          bool allowEmpty = true);

// The mode a file the console creates gets: owner read and write.
constexpr QFileDevice::Permissions kPrivateFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// The mode of a folder the console creates for itself (the installation folder).
constexpr QFileDevice::Permissions kPrivateFolderMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Opens `f` for writing, unbuffered; a file that does not exist yet will be
// created with kPrivateFileMode. False (with the reason in *error) when it
// cannot be opened. Every write must be checked for its full count: a short
// write (disk full) is not an error of the device until the next write.
bool OpenForReplace(QSaveFile &f, QString *error = nullptr);

// Writes `bytes` as the new content of `path` through a temporary file renamed
// over it. False, with the old file untouched, when anything fails.
bool ReplaceFileContent(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace kovra

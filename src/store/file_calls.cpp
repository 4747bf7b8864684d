#include "store/file_calls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <fcntl.h>

namespace kartolino {

[[noreturn]] void fail(int code) {
    throw StoreError(code);
}
[[noreturn]] void failErrno(const QString &path) {
    fail(errorNumber(errno, path));
}

QByteArray nativePath(const QString &path) {
    return QFile::encodeName(path);
}

void checkPosition(int position) {
    if (position < 0)
        fail(ErrInvalidPosition);
}

// Writes all of `count` bytes, at most a block per call; a write that stores less (a full disk)
// fails with 101. Returns how many bytes reached the file when it throws through `written`.
void writeAll(RecordFileIo &io, int fd, const std::byte *data, std::size_t count, off_t offset,
              std::size_t &written) {
    written = 0;
    while (written < count) {
        const ssize_t n = retrying(io, &RecordFileIo::pwrite, fd, data + written,
                                   std::min(count - written, BlockBytes), offset + off_t(written));
        if (n < 0)
            failErrno();
        if (n == 0)
            fail(ErrDiskFull);
        written += std::size_t(n);
    }
}

// Puts the folder's entries on the disk: the name of a file just made or renamed there. Some file
// systems cannot flush a folder at all; nothing more can be done there.
void flushFolder(RecordFileIo &io, const QString &filePath) {
    const QByteArray folder = nativePath(QFileInfo(filePath).absolutePath());
    const int folderFd =
        retrying(io, &RecordFileIo::open, folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, mode_t(0));
    if (folderFd < 0)
        return;
    const int synced = retrying(io, &RecordFileIo::fsync, folderFd);
    const int err = errno;
    io.close(folderFd);
    if (synced != 0 && err != EINVAL && err != ENOTSUP)
        fail(errorNumber(err));
}

// A path by which two names of the same file compare equal, whatever links their folders go
// through (the file itself is not followed: a link named "RecTemp.dat" is a file of its own).
QString samePathKey(const QString &path) {
    const QFileInfo file(path);
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return QDir::cleanPath(file.absoluteFilePath());
    return folder + u'/' + file.fileName();
}

} // namespace kartolino

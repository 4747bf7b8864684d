#include "store/data_file_lock.h"

#include "store/record_store.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kartolino {

DataFileLock::DataFileLock(QString lockPath) : path_(std::move(lockPath)) {}

DataFileLock::~DataFileLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

QString DataFileLock::pathFor(const QString &dataPath) {
    if (dataPath.isEmpty())
        return {};
    const QFileInfo data(dataPath);
    QString target = data.absoluteFilePath();
    // A resolved name that is not UTF-8 comes back with U+FFFD in it and would name another file:
    // the path as given (through /proc, say) still reaches the right one.
    const auto usable = [&](const QString &resolved) {
        return !resolved.isEmpty() && (!resolved.contains(QChar::ReplacementCharacter) ||
                                       dataPath.contains(QChar::ReplacementCharacter));
    };
    if (data.isSymLink()) {
        // The link's target, also where it does not exist yet (a new file made through the link).
        const QString canonical = data.canonicalFilePath();
        const QString resolved = canonical.isEmpty() ? data.symLinkTarget() : canonical;
        if (usable(resolved))
            target = resolved;
    } else {
        // The same file reached through linked folders shares the lock too.
        const QString folder = QFileInfo(data.absolutePath()).canonicalFilePath();
        if (usable(folder))
            target = folder + u'/' + data.fileName();
    }
    return target + QStringLiteral(".lock");
}

void DataFileLock::setPath(const QString &path) {
    if (path == path_)
        return;
    release();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    path_ = path;
}

bool DataFileLock::openFile(Mode mode) {
    if (fd_ >= 0)
        return true;
    reason_.clear();
    if (path_.isEmpty()) {
        reason_ = StoreError::textFor(ErrNoPath);
        return false;
    }
    const QByteArray native = QFile::encodeName(path_);
    // Read access is enough for flock in either mode; the file holds nothing. A link planted under
    // the name is not followed.
    int fd;
    do
        fd = ::open(native.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                    0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // A folder the user may not write: the file may still be there to be opened.
        do
            fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == ENOENT && mode == Mode::Shared)
            return true; // nobody can make it: nobody writes through it either
    }
    // A folder that is not there holds no data file to read: nothing to lock against.
    if (fd < 0 && mode == Mode::Shared && (errno == ENOENT || errno == ENOTDIR))
        return true;
    if (fd < 0) {
        reason_ = StoreError::textFor(storeErrorNumber(errno, path_));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        reason_ = StoreError::textFor(ErrAccessDenied);
        return false;
    }
    fd_ = fd;
    return true;
}

DataFileLock::Result DataFileLock::acquire(Mode mode, std::chrono::milliseconds wait,
                                           const std::function<void()> &onLongWait) {
    if (held_ && (mode_ == mode || mode_ == Mode::Exclusive))
        return Result::Acquired;
    if (!openFile(mode))
        return Result::Unavailable;
    if (fd_ < 0)
        return Result::Acquired; // a reader where no lock file can exist
    const int operation = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    const auto start = std::chrono::steady_clock::now();
    bool told = false;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd_, operation) == 0) {
            held_ = true;
            mode_ = mode;
            return Result::Acquired;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            reason_ = StoreError::textFor(storeErrorNumber(errno, path_));
            return Result::Unavailable;
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= wait) {
            // A shared lock changed to exclusive may have been given up meanwhile: keep what the
            // caller had.
            if (held_ && ::flock(fd_, (mode_ == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
                held_ = false;
            return Result::Busy;
        }
        if (!told && waited >= std::chrono::seconds(1)) {
            told = true;
            if (onLongWait)
                onLongWait();
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(25));
    }
}

void DataFileLock::release() {
    if (!held_)
        return;
    ::flock(fd_, LOCK_UN);
    held_ = false;
}

} // namespace kartolino

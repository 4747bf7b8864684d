/*
 * Takes a non-waiting exclusive flock on one file per user and returns the outcome as a state,
 * with the open descriptor when the lock was won.
 */
#include "core/single_instance.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kartolino {

QString singleInstanceLockPath() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QFile::decodeName(runtime) + QStringLiteral("/kartolino.lock");
    return QStringLiteral("/tmp/kartolino-%1.lock").arg(getuid());
}

InstanceLock acquireSingleInstanceLock(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor out of programs started by this process; one that
        // inherited it would share the lock and could hold it after this process ended.
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return {};
    // In a shared folder such as /tmp someone else may have made the file first.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        ::close(fd);
        return {};
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return {InstanceLockState::Acquired, fd};
    // Saved before close(), which may set errno itself.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return {InstanceLockState::HeldByOther, -1};
    return {};
}

} // namespace kartolino

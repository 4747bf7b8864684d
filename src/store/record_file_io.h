#pragma once
// The store's file layer: the few POSIX calls the record store makes, behind one seam so that
// tests can make any of them fail (a full disk, an I/O error) without a special file system.
// Each call behaves like its POSIX namesake: -1 (or a short count) with errno set on failure,
// EINTR included; the store makes an interrupted call again (all but close).

#include <sys/stat.h>
#include <sys/types.h>

namespace kartolino {

class RecordFileIo {
public:
    virtual ~RecordFileIo() = default;

    virtual int open(const char *path, int flags, mode_t mode);
    virtual int close(int fd);
    virtual ssize_t pread(int fd, void *buffer, size_t count, off_t offset);
    virtual ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset);
    virtual int fstat(int fd, struct stat *info);
    virtual int stat(const char *path, struct stat *info);
    virtual int lstat(const char *path, struct stat *info);
    virtual int ftruncate(int fd, off_t length);
    virtual int fsync(int fd);
    virtual int fdatasync(int fd);
    virtual int rename(const char *from, const char *to);
    virtual int unlink(const char *path);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fchown(int fd, uid_t owner, gid_t group);
    virtual int fcntl(int fd, int command, int argument);
};

} // namespace kartolino

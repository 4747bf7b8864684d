#include "store/record_file_io.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kartolino {

// ---------------------------------------------------------------------------------------------
// The file layer: plain POSIX, one call each. Calls that a signal interrupts are made again by
// the store (retrying() in store/file_calls.h), so that a test can interrupt them through this seam.

int RecordFileIo::open(const char *path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
int RecordFileIo::close(int fd) {
    return ::close(fd);
}
ssize_t RecordFileIo::pread(int fd, void *buffer, size_t count, off_t offset) {
    return ::pread(fd, buffer, count, offset);
}
ssize_t RecordFileIo::pwrite(int fd, const void *buffer, size_t count, off_t offset) {
    return ::pwrite(fd, buffer, count, offset);
}
int RecordFileIo::fstat(int fd, struct stat *info) {
    return ::fstat(fd, info);
}
int RecordFileIo::stat(const char *path, struct stat *info) {
    return ::stat(path, info);
}
int RecordFileIo::lstat(const char *path, struct stat *info) {
    return ::lstat(path, info);
}
int RecordFileIo::ftruncate(int fd, off_t length) {
    return ::ftruncate(fd, length);
}
int RecordFileIo::fsync(int fd) {
    return ::fsync(fd);
}
int RecordFileIo::fdatasync(int fd) {
    return ::fdatasync(fd);
}
int RecordFileIo::rename(const char *from, const char *to) {
    return ::rename(from, to);
}
int RecordFileIo::unlink(const char *path) {
    return ::unlink(path);
}
int RecordFileIo::fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}
int RecordFileIo::fchown(int fd, uid_t owner, gid_t group) {
    return ::fchown(fd, owner, group);
}
int RecordFileIo::fcntl(int fd, int command, int argument) {
    return ::fcntl(fd, command, argument);
}

} // namespace kartolino

#pragma once
// A file layer for the book and window tests that makes chosen calls fail, as a full disk, a
// broken medium or another program cutting the file short would.

#include "store/record_file_io.h"

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace kartolino::test {

class FailingIo final : public RecordFileIo {
public:
    bool failOpen = false;     // every open, with failOpenErrno
    QByteArray failOpenSuffix; // opens of paths ending so
    int failOpenErrno = EACCES;
    bool dataReadOnly = false; // opens of the data file for writing: access denied, as for a user without the right
    bool failWrite = false;    // every pwrite: disk full
    int writesBeforeFull = -1; // this many pwrites go through, the next one finds the disk full (once)
    bool failRename = false;   // the compaction's rename: I/O error
    int failFlushes = 0;       // the next fdatasyncs: I/O error, after the write went through
    bool failTruncate = false; // ftruncate: I/O error (an append cannot be taken back)
    // Once a rename has failed, the medium is gone: opens of the data file or reads fail too.
    bool thenFailOpen = false;
    bool thenFailRead = false;
    // Reads end here, as if another program had cut the file short after it was measured.
    off_t endOfFile = -1;

    int open(const char *path, int flags, mode_t mode) override {
        const bool dataFile = QByteArray(path).endsWith("Records.dat");
        if (dataReadOnly && dataFile && (flags & O_ACCMODE) != O_RDONLY) {
            errno = EACCES;
            return -1;
        }
        if (failOpen || (!failOpenSuffix.isEmpty() && QByteArray(path).endsWith(failOpenSuffix)) ||
            (renameFailed_ && thenFailOpen && dataFile)) {
            errno = failOpenErrno;
            return -1;
        }
        return RecordFileIo::open(path, flags, mode);
    }
    ssize_t pread(int fd, void *buffer, size_t count, off_t offset) override {
        if (renameFailed_ && thenFailRead) {
            errno = EIO;
            return -1;
        }
        if (endOfFile >= 0)
            count = size_t(std::clamp<off_t>(endOfFile - offset, 0, off_t(count)));
        return RecordFileIo::pread(fd, buffer, count, offset);
    }
    ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset) override {
        const bool full = writesBeforeFull == 0;
        if (writesBeforeFull >= 0)
            --writesBeforeFull;
        if (failWrite || full) {
            errno = ENOSPC;
            return -1;
        }
        return RecordFileIo::pwrite(fd, buffer, count, offset);
    }
    int flushes = 0; // fdatasyncs asked for, of any file
    int fdatasync(int fd) override {
        ++flushes;
        if (failFlushes > 0) {
            --failFlushes;
            errno = EIO;
            return -1;
        }
        return RecordFileIo::fdatasync(fd);
    }
    int ftruncate(int fd, off_t length) override {
        if (failTruncate) {
            errno = EIO;
            return -1;
        }
        return RecordFileIo::ftruncate(fd, length);
    }
    int rename(const char *from, const char *to) override {
        if (failRename) {
            renameFailed_ = true;
            errno = EIO;
            return -1;
        }
        return RecordFileIo::rename(from, to);
    }

private:
    bool renameFailed_ = false;
};

} // namespace kartolino::test

#pragma once
// A file layer that holds back the reads of worker threads until the test lets them go, so that
// a test can act while a worker is caught half-way through the file. Reads of the main thread
// pass at once. Release the gate before anything joins a waiting worker.

#include "store/record_file_io.h"

#include <QCoreApplication>
#include <QThread>
#include <cerrno>
#include <condition_variable>
#include <mutex>

namespace kartolino::test {

class GatedIo final : public RecordFileIo {
public:
    void close() {
        const std::lock_guard lock(mutex_);
        open_ = false;
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Workers' reads fail (I/O error) from now on, as on a medium that went away.
    void failWorkerReads() {
        const std::lock_guard lock(mutex_);
        fail_ = true;
    }
    bool workerWaiting() {
        const std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }

    ssize_t pread(int fd, void *buffer, size_t count, off_t offset) override {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            std::unique_lock lock(mutex_);
            ++waiting_;
            changed_.wait(lock, [this] { return open_; });
            --waiting_;
            if (fail_) {
                errno = EIO;
                return -1;
            }
        }
        return RecordFileIo::pread(fd, buffer, count, offset);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    bool fail_ = false;
    int waiting_ = 0;
};

} // namespace kartolino::test

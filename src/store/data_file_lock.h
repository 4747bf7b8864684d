#pragma once
// The lock of one data file: a file "<data file>.lock" beside the file the data path resolves to
// (through a symbolic link), so every path to the same data file shares one lock. Writers hold it
// exclusively for one change, readers shared while they read; an flock, so the kernel drops it
// when a process ends, also after kill -9. The lock file itself is never removed: a waiter holding
// a removed file's lock would lock nothing.

#include <QString>
#include <chrono>
#include <functional>

namespace kartolino {

class DataFileLock {
public:
    enum class Mode { Shared, Exclusive };
    enum class Result {
        Acquired,
        Busy,        // someone else held it for the whole wait
        Unavailable, // no lock file can be opened here (reason() says why)
    };

    explicit DataFileLock(QString lockPath = {});
    ~DataFileLock();
    DataFileLock(const DataFileLock &) = delete;
    DataFileLock &operator=(const DataFileLock &) = delete;

    // "<target>.lock" for a data path: beside the link's target when it is a symbolic link (also
    // one whose target does not exist yet).
    static QString pathFor(const QString &dataPath);

    const QString &path() const { return path_; }
    void setPath(const QString &path);

    // Takes (or changes to) `mode`, trying until `wait` has passed; `onLongWait` is called once
    // when the wait has lasted a second. A shared lock needs only read access: where the lock
    // file neither exists nor can be made, no writer can use it either, and the reader goes on
    // without it (Acquired, held() stays false). An exclusive lock never goes on without it.
    Result acquire(Mode mode, std::chrono::milliseconds wait, const std::function<void()> &onLongWait = {});
    void release();
    bool held() const { return held_; }
    Mode mode() const { return mode_; }
    // Why the last acquire found no lock file to use (German).
    const QString &reason() const { return reason_; }

private:
    bool openFile(Mode mode);

    QString path_;
    int fd_ = -1;
    bool held_ = false;
    Mode mode_ = Mode::Shared;
    QString reason_;
};

} // namespace kartolino

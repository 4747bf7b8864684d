#pragma once
// The record store's calls into its file layer, shared by the store's files: each call made again
// while a signal interrupts it, each failure thrown as a StoreError.

#include "store/record.h"
#include "store/record_file_io.h"
#include "store/record_store.h"

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <sys/types.h>

namespace kartolino {

// A negative record position, as a failing seek reports it.
constexpr int ErrInvalidPosition = EINVAL;

constexpr std::size_t BlockRecords = 1192; // just under 1 MiB per read
constexpr std::size_t BlockBytes = BlockRecords * RecordSize;
constexpr std::size_t NameCapacity = decltype(TAddressRecord::Name)::capacity;

inline int errorNumber(int err, const QString &path = {}) {
    return storeErrorNumber(err, path);
}

// Makes a file layer call, and makes it again while a signal interrupts it before it did
// anything. Never for close: on Linux the descriptor is gone even when close reports EINTR, and a
// second close could hit a descriptor opened meanwhile.
template <typename Result, typename... Params, typename... Args>
Result retrying(RecordFileIo &io, Result (RecordFileIo::*call)(Params...), Args... args) {
    Result result;
    do
        result = (io.*call)(args...);
    while (result < 0 && errno == EINTR);
    return result;
}

[[noreturn]] void fail(int code);
[[noreturn]] void failErrno(const QString &path = {});

QByteArray nativePath(const QString &path);

inline off_t offsetOf(std::int64_t position) {
    return static_cast<off_t>(position * std::int64_t(RecordSize));
}

void checkPosition(int position);

// Writes all of `count` bytes, at most a block per call; a write that stores less (a full disk)
// fails with 101. Returns how many bytes reached the file when it throws through `written`.
void writeAll(RecordFileIo &io, int fd, const std::byte *data, std::size_t count, off_t offset,
              std::size_t &written);

// Puts the folder's entries on the disk: the name of a file just made or renamed there. Some file
// systems cannot flush a folder at all; nothing more can be done there.
void flushFolder(RecordFileIo &io, const QString &filePath);

// Runs a block loop; memory refused for its names or blocks is reported as a store error, so
// that the windows show it like any other failed read.
template <typename F> void translatingBadAlloc(F &&loop) {
    try {
        loop();
    } catch (const std::bad_alloc &) {
        fail(ErrOutOfMemory);
    }
}

// A path by which two names of the same file compare equal, whatever links their folders go
// through (the file itself is not followed: a link named "RecTemp.dat" is a file of its own).
QString samePathKey(const QString &path);

} // namespace kartolino

// The record store's journal: what a change of several records needs to be undone after a crash.

#include "store/file_calls.h"
#include "store/record_store.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace kartolino {

namespace {

// Saves the old bytes of records about to be overwritten, with the data file's old length, so that
// a change cut off midway can be undone. The journal must be on the disk before the first record
// changes, and it is removed only after the change or its undo is on the disk. Its layout is head,
// entries, tail: two records take 20 + 2 * 883 + 8 = 1794 bytes, and a change that only appends
// takes 28.
constexpr char JournalMagic[8] = {'K', 'a', 'r', 't', 'J', 'r', 'n', '1'};
constexpr std::size_t JournalHead = 8 + 8 + 4;       // magic, old length, records
constexpr std::size_t JournalEntry = 4 + RecordSize; // position, old bytes
constexpr std::size_t JournalTail = 8;               // checksum of all before it

// 64-bit FNV-1a: each byte is mixed in before the multiplication, which wraps modulo 2^64. It
// detects a torn or damaged journal.
std::uint64_t fnv1a(const std::byte *data, std::size_t count) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= std::to_integer<std::uint64_t>(data[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Lowest byte first, whatever the machine's own order: 879 (0x36F) in 4 bytes becomes 6F 03 00 00.
void putNumber(std::vector<std::byte> &out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::byte((value >> (8 * i)) & 0xFF));
}

// The inverse of putNumber. The caller makes sure that `bytes` bytes are there; each is widened to
// 64 bits before the shift, which reaches 56 for the last of eight.
std::uint64_t takeNumber(const std::byte *in, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::to_integer<std::uint64_t>(in[i]) << (8 * i);
    return value;
}

} // namespace

// Builds on the link's target, not the link, so that the name is the same however the data file is
// reached. Without a data path the result is empty.
QString RecordStore::PathBeside(const QString &suffix) const {
    const QString target = dataTarget_.isEmpty() ? resolveDataTarget() : dataTarget_;
    if (target.isEmpty())
        return {};
    return target + suffix;
}

// lstat does not follow a link, so even a dangling one under the journal's name counts as
// existing.
bool RecordStore::JournalExists() const {
    const QString path = JournalPath();
    struct stat info {};
    return !path.isEmpty() && retrying(*io_, &RecordFileIo::lstat, nativePath(path).constData(), &info) == 0;
}

// Returns only once the journal is on the disk; the caller may change records after that, not
// before. Every position in `overwrite` must be a whole record already in the file, while appended
// records need no entry because the old length covers them.
void RecordStore::BeginJournal(const std::vector<int> &overwrite) {
    requireOpen();
    if (readOnly_)
        fail(ErrAccessDenied);
    // One left by a change that never ended is undone first: its undo would be lost otherwise.
    if (JournalExists())
        RollBackJournal();
    // Measured after the roll-back above, which may have shortened the file.
    struct stat info {};
    if (retrying(*io_, &RecordFileIo::fstat, fd_, &info) != 0)
        failErrno();
    std::vector<std::byte> bytes;
    // All old bytes are gathered in memory first, so a bad position or a failed read ends here
    // before a journal file is made.
    translatingBadAlloc([&] {
        bytes.reserve(JournalHead + overwrite.size() * JournalEntry + JournalTail);
        bytes.insert(bytes.end(), reinterpret_cast<const std::byte *>(JournalMagic),
                     reinterpret_cast<const std::byte *>(JournalMagic) + sizeof JournalMagic);
        putNumber(bytes, std::uint64_t(info.st_size), 8);
        putNumber(bytes, overwrite.size(), 4);
        for (const int position : overwrite) {
            checkPosition(position);
            putNumber(bytes, std::uint32_t(position), 4);
            const std::size_t at = bytes.size();
            bytes.resize(at + RecordSize);
            std::size_t got = 0;
            while (got < RecordSize) {
                const ssize_t n = retrying(*io_, &RecordFileIo::pread, fd_, bytes.data() + at + got,
                                           RecordSize - got, offsetOf(position) + off_t(got));
                if (n < 0)
                    failErrno();
                if (n == 0)
                    fail(ErrReadPastEnd);
                got += std::size_t(n);
            }
        }
        // The checksum is computed before its own bytes are appended, so it covers exactly what
        // precedes it.
        putNumber(bytes, fnv1a(bytes.data(), bytes.size()), 8);
    });

    const QString path = JournalPath();
    const QByteArray native = nativePath(path);
    // O_NOFOLLOW makes the open fail on a link under this name instead of writing to what it
    // points at.
    const int fd = retrying(*io_, &RecordFileIo::open, native.constData(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode_t(0600));
    if (fd < 0)
        failErrno(path);
    std::size_t written = 0;
    try {
        // Readable by whoever may read the data file: the one who opens it next undoes it.
        retrying(*io_, &RecordFileIo::fchmod, fd, mode_t(info.st_mode & 0666));
        writeAll(*io_, fd, bytes.data(), bytes.size(), 0, written);
        // First the contents, then the folder entry: were a record overwritten before both are on
        // the disk, a power cut could leave changed data and no way back.
        if (retrying(*io_, &RecordFileIo::fsync, fd) != 0)
            failErrno();
        if (io_->close(fd) != 0 && errno != EINTR)
            failErrno();
        flushFolder(*io_, path);
    } catch (const StoreError &) {
        io_->close(fd);
        // The change has not begun, so its journal must not stay behind.
        retrying(*io_, &RecordFileIo::unlink, native.constData());
        throw;
    }
}

// This is the point where a change becomes final: until the journal is gone, the next roll-back
// undoes it. The changed records must therefore be flushed before the call. A journal already gone
// is no error.
void RecordStore::EndJournal() {
    const QString path = JournalPath();
    if (retrying(*io_, &RecordFileIo::unlink, nativePath(path).constData()) != 0 && errno != ENOENT)
        failErrno(path);
    // Were the removal lost to a power cut, the next start would undo a change reported done.
    flushFolder(*io_, path);
}

// Returns false when there is no journal, and true when one was found, whether it was undone or
// only removed as incomplete. If the undo fails it throws and the journal stays, so the roll-back
// can be repeated: writing the same old bytes again does no harm.
bool RecordStore::RollBackJournal() {
    const QString path = JournalPath();
    const QByteArray native = nativePath(path);
    const int jfd = retrying(*io_, &RecordFileIo::open, native.constData(),
                             O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode_t(0));
    if (jfd < 0) {
        if (errno == ENOENT)
            return false;
        failErrno(path);
    }
    std::vector<std::byte> bytes;
    bool valid = false;
    try {
        struct stat info {};
        if (retrying(*io_, &RecordFileIo::fstat, jfd, &info) != 0)
            failErrno();
        const auto size = std::uint64_t(info.st_size);
        const std::uint64_t largest =
            JournalHead + std::uint64_t(MaxRecordCount) * JournalEntry + JournalTail;
        // The size is checked before memory is taken for it, so an oversized file cannot ask for a
        // huge buffer.
        if (S_ISREG(info.st_mode) && size >= JournalHead + JournalTail && size <= largest) {
            translatingBadAlloc([&] { bytes.resize(std::size_t(size)); });
            std::size_t got = 0;
            while (got < bytes.size()) {
                const ssize_t n = retrying(*io_, &RecordFileIo::pread, jfd, bytes.data() + got,
                                           bytes.size() - got, off_t(got));
                if (n < 0)
                    failErrno();
                if (n == 0)
                    break;
                got += std::size_t(n);
            }
            bytes.resize(got);
            // The file may have ended early while being read, so the count is taken only if the
            // head is complete.
            const std::size_t records =
                bytes.size() >= JournalHead ? std::size_t(takeNumber(bytes.data() + 16, 4)) : 0;
            // The length test comes first: it guarantees that the magic and the checksum compared
            // after it lie inside `bytes`.
            valid = bytes.size() == JournalHead + records * JournalEntry + JournalTail &&
                    std::memcmp(bytes.data(), JournalMagic, sizeof JournalMagic) == 0 &&
                    takeNumber(bytes.data() + bytes.size() - JournalTail, 8) ==
                        fnv1a(bytes.data(), bytes.size() - JournalTail);
        }
    } catch (...) {
        io_->close(jfd);
        throw;
    }
    io_->close(jfd);

    // A journal cut short was still being written: the data file was not touched yet, and the
    // journal just goes.
    if (valid) {
        const QString target = dataTarget_.isEmpty() ? resolveDataTarget() : dataTarget_;
        // The undo needs a writable descriptor, so a closed or read-only store gets a temporary
        // one, and fd_ stays as it is.
        const bool ownFd = fd_ < 0 || readOnly_;
        const int fd = ownFd ? openChecked(target, false) : fd_;
        try {
            const auto oldSize = off_t(takeNumber(bytes.data() + 8, 8));
            const std::size_t records = std::size_t(takeNumber(bytes.data() + 16, 4));
            // Newest first is not needed: a position is journalled once per change.
            for (std::size_t i = 0; i < records; ++i) {
                const std::byte *entry = bytes.data() + JournalHead + i * JournalEntry;
                const auto position = std::int64_t(takeNumber(entry, 4));
                std::size_t written = 0;
                writeAll(*io_, fd, entry + 4, RecordSize, offsetOf(position), written);
            }
            struct stat now {};
            if (retrying(*io_, &RecordFileIo::fstat, fd, &now) != 0)
                failErrno();
            // Cuts off what the change appended: with an old length of 8790 (10 records) and two
            // records added, 10548 bytes go back to 8790. A file that is not longer is left alone,
            // as ftruncate would otherwise extend it with zeros.
            if (now.st_size > oldSize && retrying(*io_, &RecordFileIo::ftruncate, fd, oldSize) != 0)
                failErrno();
            // The restored bytes must be on the disk before EndJournal removes the only copy of
            // them.
            if (retrying(*io_, &RecordFileIo::fdatasync, fd) != 0)
                failErrno();
        } catch (...) {
            if (ownFd)
                io_->close(fd);
            throw;
        }
        // After an undo through fd_ the records are counted again, since the cut may have removed
        // some.
        if (ownFd)
            io_->close(fd);
        else
            CountRecords();
    }
    EndJournal();
    return true;
}

} // namespace kartolino

#include "store/record_store.h"

#include "store/codepage.h"
#include "store/file_calls.h"
#include "store/record_file_io.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace kartolino {

// ---------------------------------------------------------------------------------------------
// Name comparison for the look-up

class RecordStore::NameMatcher {
public:
    NameMatcher(const RecordStore &store, const QString &text)
        : codePage_(store.codePage_), text_(reinterpret_cast<const char16_t *>(text.utf16()), text.size()) {
        if (store.byteChars_.empty())
            return;
        // Each byte reads as a character of its own and no two alike: the only bytes that read as
        // the text are the bytes of its characters, found in the table, whatever encode would make.
        direct_ = true;
        if (text_.size() > NameCapacity) {
            impossible_ = true;
            return;
        }
        for (const char16_t unit : text_) {
            const auto at = store.byteChars_.find(unit);
            if (at == std::u16string::npos) {
                impossible_ = true;
                return;
            }
            bytes_ += static_cast<char>(at);
        }
    }

    bool matches(const std::byte *record) const {
        if (impossible_)
            return false;
        const auto length = std::min<std::size_t>(std::to_integer<std::size_t>(record[0]), NameCapacity);
        const char *bytes = reinterpret_cast<const char *>(record + 1);
        if (direct_)
            return length == bytes_.size() && std::memcmp(bytes, bytes_.data(), length) == 0;
        return codePage_.decode(std::string_view(bytes, length)) == text_;
    }

private:
    const CodePage &codePage_;
    std::u16string_view text_;
    std::string bytes_;
    bool direct_ = false;
    bool impossible_ = false;
};

// ---------------------------------------------------------------------------------------------
// RecordStore

RecordStore::RecordStore(const CodePage &codePage, QString dataPath, QString tempPath,
                         std::shared_ptr<RecordFileIo> io)
    : codePage_(codePage), dataPath_(std::move(dataPath)), tempPath_(std::move(tempPath)),
      io_(io ? std::move(io) : std::make_shared<RecordFileIo>()) {
    // In a single-byte code page where each byte reads as a character of its own and no two bytes
    // read alike, names can be compared by their bytes.
    if (!codePage_.isDoubleByte()) {
        std::u16string chars;
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const std::u16string unit = codePage_.decode(std::string_view(&byte, 1));
            if (unit.size() != 1 || chars.find(unit[0]) != std::u16string::npos)
                return;
            chars += unit;
        }
        byteChars_ = std::move(chars);
    }
}

RecordStore::~RecordStore() {
    if (fd_ >= 0)
        io_->close(fd_);
    if (tempFd_ >= 0)
        io_->close(tempFd_);
}

void RecordStore::setPaths(const QString &dataPath, const QString &tempPath) {
    dataPath_ = dataPath;
    tempPath_ = tempPath;
    dataTarget_.clear();
}

std::byte *RecordStore::blockBuffer() {
    if (!block_)
        block_ = std::make_unique<std::byte[]>(BlockBytes);
    return block_.get();
}

bool RecordStore::IsOpen() const {
    return fd_ >= 0;
}

bool RecordStore::RecordFileExists() const {
    if (dataPath_.isEmpty())
        return false;
    struct stat info {};
    return retrying(*io_, &RecordFileIo::stat, nativePath(dataPath_).constData(), &info) == 0 &&
           !S_ISDIR(info.st_mode);
}

// Opens a record file for reading and writing (or reading alone), shared; the data file's lock
// is the caller's. Anything but a regular file is refused with 5: a FIFO would block on the first
// read, a device would not hold records.
int RecordStore::openChecked(const QString &path, bool create, bool readOnly) {
    if (path.isEmpty())
        fail(ErrNoPath);
    const QByteArray native = nativePath(path);
    const int flags =
        (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0);
    // A new data file is private to its user, as an address book is; an existing file keeps the
    // mode it has (a shared one stays shared).
    const int fd = retrying(*io_, &RecordFileIo::open, native.constData(), flags, 0600);
    if (fd < 0)
        failErrno(path);
    struct stat info {};
    int err = 0;
    if (retrying(*io_, &RecordFileIo::fstat, fd, &info) != 0)
        err = errorNumber(errno);
    else if (!S_ISREG(info.st_mode))
        err = ErrAccessDenied;
    else if (create && retrying(*io_, &RecordFileIo::ftruncate, fd, off_t(0)) != 0)
        err = errorNumber(errno);
    if (err != 0) {
        io_->close(fd);
        fail(err);
    }
    const int fileFlags = retrying(*io_, &RecordFileIo::fcntl, fd, F_GETFL, 0);
    if (fileFlags >= 0)
        retrying(*io_, &RecordFileIo::fcntl, fd, F_SETFL, fileFlags & ~O_NONBLOCK);
    return fd;
}

void RecordStore::closeChecked(int &fd) {
    const int closing = fd;
    fd = -1; // closed even when close reports an error
    if (io_->close(closing) != 0 && errno != EINTR)
        failErrno();
}

void RecordStore::requireOpen() const {
    if (fd_ < 0)
        fail(ErrNotOpen);
}

QString RecordStore::resolveDataTarget() const {
    struct stat info {};
    if (dataPath_.isEmpty() ||
        retrying(*io_, &RecordFileIo::lstat, nativePath(dataPath_).constData(), &info) != 0 ||
        !S_ISLNK(info.st_mode))
        return dataPath_;
    const QString target = QFileInfo(dataPath_).canonicalFilePath();
    return target.isEmpty() ? dataPath_ : target;
}

QString RecordStore::tempBeside(const QString &target) const {
    if (tempPath_.isEmpty() || target.isEmpty() || target == dataPath_)
        return tempPath_;
    return QFileInfo(target).absolutePath() + u'/' + QFileInfo(tempPath_).fileName();
}

void RecordStore::OpenRecordFile(bool readOnly) {
    if (fd_ >= 0)
        closeChecked(fd_);
    fd_ = openChecked(dataPath_, false, readOnly);
    readOnly_ = readOnly;
    dataTarget_ = resolveDataTarget();
}

void RecordStore::reopenTarget() {
    if (fd_ >= 0)
        closeChecked(fd_);
    fd_ = openChecked(dataTarget_, false, readOnly_);
}

void RecordStore::CreateRecordFile() {
    if (fd_ >= 0)
        closeChecked(fd_);
    fd_ = openChecked(dataPath_, true);
    readOnly_ = false;
    dataTarget_ = resolveDataTarget();
    // The new file's name goes to the disk at once: the first record saved into it is flushed,
    // but without its folder entry a power cut would still lose the file and the record with it.
    try {
        flushFolder(*io_, dataPath_);
    } catch (const StoreError &) {
        io_->close(fd_);
        fd_ = -1;
        throw;
    }
}

void RecordStore::CloseRecordFile() {
    requireOpen();
    closeChecked(fd_);
}

int RecordStore::CountRecords() {
    requireOpen();
    struct stat info {};
    if (retrying(*io_, &RecordFileIo::fstat, fd_, &info) != 0)
        failErrno();
    const auto records = static_cast<std::int64_t>(info.st_size) / std::int64_t(RecordSize);
    if (records > MaxRecordCount)
        fail(ErrFileTooLarge);
    recordCount_ = static_cast<int>(records);
    return recordCount_;
}

void RecordStore::ReadRecordAt(int position) {
    requireOpen();
    checkPosition(position);
    auto *buffer = reinterpret_cast<std::byte *>(&buffer_);
    std::size_t got = 0;
    while (got < RecordSize) {
        const ssize_t n = retrying(*io_, &RecordFileIo::pread, fd_, buffer + got, RecordSize - got,
                                   offsetOf(position) + off_t(got));
        if (n < 0)
            failErrno();
        if (n == 0)
            fail(ErrReadPastEnd);
        got += std::size_t(n);
    }
}

void RecordStore::WriteRecordAt(int position, const TAddressRecord &record) {
    requireOpen();
    buffer_ = record;
    writeBuffer(position);
}

void RecordStore::writeBuffer(int position) {
    requireOpen();
    checkPosition(position);
    if (position >= MaxRecordCount)
        fail(ErrFileTooLarge);
    writeAllOrNothing(offsetOf(position), reinterpret_cast<const std::byte *>(&buffer_), RecordSize);
    if (position >= recordCount_)
        recordCount_ = position + 1;
}

void RecordStore::OverwriteRecordUnflushed(int position, const TAddressRecord &record) {
    requireOpen();
    if (readOnly_)
        fail(ErrAccessDenied);
    if (position < 0 || position >= recordCount_)
        fail(ErrReadPastEnd);
    buffer_ = record;
    std::size_t written = 0;
    try {
        writeAll(*io_, fd_, reinterpret_cast<const std::byte *>(&buffer_), RecordSize, offsetOf(position), written);
    } catch (const StoreError &error) {
        if (written == 0)
            throw;
        throw StoreError(error.code(), true);
    }
}

void RecordStore::FlushWrites() {
    requireOpen();
    if (retrying(*io_, &RecordFileIo::fdatasync, fd_) != 0)
        throw StoreError(storeErrorNumber(errno), true);
}

void RecordStore::AppendRecords(const std::vector<TAddressRecord> &records) {
    requireOpen();
    if (records.empty())
        return;
    if (records.size() > std::size_t(MaxRecordCount - recordCount_))
        fail(ErrFileTooLarge);
    // TAddressRecord has no padding (879 bytes, alignment 1): the vector is the file's bytes.
    writeAllOrNothing(offsetOf(recordCount_), reinterpret_cast<const std::byte *>(records.data()),
                      records.size() * RecordSize);
    recordCount_ += int(records.size());
}

// A save is reported done only once it is on the disk, and a failed one leaves the file as it
// was: the caller was told nothing was saved, so nothing may turn up after the next start.
void RecordStore::writeAllOrNothing(off_t offset, const std::byte *data, std::size_t count) {
    if (readOnly_)
        fail(ErrAccessDenied);
    struct stat info {};
    if (retrying(*io_, &RecordFileIo::fstat, fd_, &info) != 0)
        failErrno();
    const off_t oldSize = info.st_size;
    const off_t end = offset + off_t(count);
    // The bytes the write goes over, read before it: an overwritten record, or stray bytes.
    std::vector<std::byte> oldBytes;
    if (offset < oldSize) {
        oldBytes.resize(std::size_t(std::min(oldSize, end) - offset));
        std::size_t got = 0;
        while (got < oldBytes.size()) {
            const ssize_t n = retrying(*io_, &RecordFileIo::pread, fd_, oldBytes.data() + got,
                                       oldBytes.size() - got, offset + off_t(got));
            if (n < 0)
                failErrno();
            if (n == 0)
                break; // cut short meanwhile: nothing more to keep
            got += std::size_t(n);
        }
        oldBytes.resize(got);
    }
    std::size_t written = 0;
    try {
        writeAll(*io_, fd_, data, count, offset, written);
        if (retrying(*io_, &RecordFileIo::fdatasync, fd_) != 0)
            failErrno();
    } catch (const StoreError &error) {
        if (written == 0)
            throw; // nothing reached the file
        if (putBack(offset, oldBytes, oldSize, end))
            throw StoreError(error.code());
        // The new bytes may be on the file: the count covers what the file now holds of them.
        struct stat now {};
        if (retrying(*io_, &RecordFileIo::fstat, fd_, &now) == 0) {
            const auto covered = std::min<std::int64_t>(now.st_size, end) / std::int64_t(RecordSize);
            if (covered > recordCount_ && covered <= MaxRecordCount)
                recordCount_ = int(covered);
        }
        throw StoreError(error.code(), true);
    }
}

bool RecordStore::putBack(off_t offset, const std::vector<std::byte> &oldBytes, off_t oldSize, off_t end) {
    std::size_t written = 0;
    try {
        writeAll(*io_, fd_, oldBytes.data(), oldBytes.size(), offset, written);
    } catch (const StoreError &) {
        return false;
    }
    if (end > oldSize && retrying(*io_, &RecordFileIo::ftruncate, fd_, oldSize) != 0)
        return false;
    return retrying(*io_, &RecordFileIo::fdatasync, fd_) == 0;
}

void RecordStore::BlankRecordAt(int position) {
    buffer_.Name.length = 0;
    writeBuffer(position);
}

std::size_t RecordStore::readBlock(std::byte *block, int first, int records) {
    const std::size_t want = std::size_t(records) * RecordSize;
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n =
            retrying(*io_, &RecordFileIo::pread, fd_, block + got, want - got, offsetOf(first) + off_t(got));
        if (n < 0)
            failErrno();
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return got;
}

void RecordStore::takePartialRecord(const std::byte *bytes, std::size_t count) {
    std::memcpy(&buffer_, bytes, count);
}

template <typename Visit>
bool RecordStore::visitBlocks(std::byte *block, int limit, bool trackBuffer, Visit &&visit) {
    for (int first = 0; first < limit;) {
        const int wanted = int(std::min<std::int64_t>(BlockRecords, std::int64_t(limit) - first));
        const std::size_t got = readBlock(block, first, wanted);
        const int whole = int(got / RecordSize);
        for (int i = 0; i < whole; ++i) {
            if (!visit(first + i, block + std::size_t(i) * RecordSize))
                return true;
        }
        if (trackBuffer && whole > 0)
            takePartialRecord(block + std::size_t(whole - 1) * RecordSize, RecordSize);
        if (whole < wanted) {
            if (trackBuffer)
                takePartialRecord(block + std::size_t(whole) * RecordSize, got % RecordSize);
            return false;
        }
        first += whole;
    }
    return true;
}

// The same results as reading position after position with ReadRecordAt, buffer_ included,
// but with one read per block of records.
int RecordStore::FindRecordByName(const QString &text, int limit) {
    if (limit <= 0)
        return -1;
    requireOpen();
    int found = -1;
    bool whole = true;
    translatingBadAlloc([&] {
        const NameMatcher matcher(*this, text);
        whole = visitBlocks(blockBuffer(), limit, true, [&](int position, const std::byte *record) {
            if (!matcher.matches(record))
                return true;
            takePartialRecord(record, RecordSize);
            found = position;
            return false;
        });
    });
    if (!whole)
        fail(ErrReadPastEnd);
    return found;
}

QStringList RecordStore::ReadAllNames() {
    QStringList names;
    ReadAllNames(names);
    return names;
}

void RecordStore::ReadAllNames(QStringList &names) {
    if (recordCount_ <= 0)
        return;
    requireOpen();
    bool whole = true;
    translatingBadAlloc([&] {
        names.reserve(names.size() + recordCount_);
        whole = visitBlocks(blockBuffer(), recordCount_, true, [&](int, const std::byte *record) {
            const auto length = std::to_integer<std::uint8_t>(record[0]);
            names.append(
                readFieldBytes(length, reinterpret_cast<const char *>(record + 1), NameCapacity, codePage_));
            return true;
        });
    });
    if (!whole)
        fail(ErrReadPastEnd);
}

void RecordStore::ScanNames(const std::function<bool(int, const std::byte *)> &visit) {
    if (recordCount_ <= 0)
        return;
    requireOpen();
    bool whole = true;
    translatingBadAlloc([&] {
        whole = visitBlocks(blockBuffer(), recordCount_, true,
                            [&](int position, const std::byte *record) { return visit(position, record); });
    });
    if (!whole)
        fail(ErrReadPastEnd);
}

void RecordStore::ScanRecords(int limit, const std::function<bool(int, const TAddressRecord &)> &visit) {
    if (limit <= 0)
        return;
    requireOpen();
    bool whole = true;
    translatingBadAlloc([&] {
        // A buffer of its own: the visitor may use the store meanwhile.
        const auto block = std::make_unique<std::byte[]>(BlockBytes);
        whole = visitBlocks(block.get(), limit, false, [&](int position, const std::byte *record) {
            return visit(position, *reinterpret_cast<const TAddressRecord *>(record));
        });
    });
    if (!whole)
        fail(ErrReadPastEnd);
}

void RecordStore::DeleteTempFile() {
    if (tempPath_.isEmpty())
        fail(ErrNoPath);
    if (tempFd_ >= 0)
        closeChecked(tempFd_);
    // A failed compaction leaves its file beside the data file's target; one from before the data
    // file became a link lies beside the link.
    const QString target = resolveDataTarget();
    const QString besideTarget = tempBeside(target);
    QStringList leftOvers{tempPath_};
    if (samePathKey(besideTarget) != samePathKey(tempPath_))
        leftOvers << besideTarget;
    for (const QString &path : std::as_const(leftOvers)) {
        // Never the data file itself, whatever the two names are.
        if (!target.isEmpty() && samePathKey(path) == samePathKey(target))
            continue;
        const QByteArray native = nativePath(path);
        // lstat: a link is removed itself, never followed to what it points at.
        struct stat info {};
        if (retrying(*io_, &RecordFileIo::lstat, native.constData(), &info) != 0 || S_ISDIR(info.st_mode))
            continue;
        if (retrying(*io_, &RecordFileIo::unlink, native.constData()) != 0 && errno != ENOENT)
            failErrno(path);
    }
}

// A new temporary file, made here and now: whatever has the name is never written through
// (a link planted there could point at any file of the user).
int RecordStore::createTempFile(const QString &path) {
    if (path.isEmpty())
        fail(ErrNoPath);
    if (!dataTarget_.isEmpty() && samePathKey(path) == samePathKey(dataTarget_))
        fail(ErrAccessDenied); // the data file itself has the temporary file's name
    const QByteArray native = nativePath(path);
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    int fd = retrying(*io_, &RecordFileIo::open, native.constData(), flags, mode_t(0600));
    if (fd < 0 && errno == EEXIST) {
        // A left-over or a planted name: the name goes (a link, not its target), then a new file.
        if (retrying(*io_, &RecordFileIo::unlink, native.constData()) != 0 && errno != ENOENT)
            failErrno(path);
        fd = retrying(*io_, &RecordFileIo::open, native.constData(), flags, mode_t(0600));
    }
    if (fd < 0)
        failErrno(path);
    return fd;
}

// Copies the named records to "RecTemp.dat" and puts it in place of the data file with one
// rename. The copy is on the disk before the rename and the rename before we report success, so
// a power cut leaves either the old or the compacted file, never an empty one.
void RecordStore::CompactRecordFile(const std::function<void(int, int)> &progress, const Rewrite &rewrite) {
    if (readOnly_)
        fail(ErrAccessDenied);
    // The file to replace: a data file reached through a link is replaced beside its target, so
    // that the link stays a link (the rename would put a plain file in its place).
    if (dataTarget_.isEmpty())
        dataTarget_ = resolveDataTarget();
    const QString tempPath = tempBeside(dataTarget_);

    // 1. A new, empty temporary file.
    if (tempFd_ >= 0)
        closeChecked(tempFd_);
    tempFd_ = createTempFile(tempPath);

    // 2. The data file, opened again. The copy gets its group and mode: the rename must not make a
    // private file readable to others, nor a shared one private. (The group first: a change of
    // group may clear the set-group-ID bit.) Only root may give a file to a group it is not in.
    reopenTarget();
    struct stat dataInfo {};
    if (retrying(*io_, &RecordFileIo::fstat, fd_, &dataInfo) != 0)
        failErrno();
    if (retrying(*io_, &RecordFileIo::fchown, tempFd_, uid_t(-1), dataInfo.st_gid) != 0 && errno != EPERM)
        failErrno();
    if (retrying(*io_, &RecordFileIo::fchmod, tempFd_, mode_t(dataInfo.st_mode & 07777)) != 0)
        failErrno();

    // 3. The records with a name, in file order, up to the count measured before.
    if (!outBlock_)
        translatingBadAlloc([&] { outBlock_ = std::make_unique<std::byte[]>(BlockBytes); });
    std::byte *out = outBlock_.get();
    std::size_t pending = 0; // bytes waiting in `out`
    off_t tempEnd = 0;
    const auto flush = [&] {
        std::size_t written = 0;
        try {
            writeAll(*io_, tempFd_, out, pending, tempEnd, written);
        } catch (const StoreError &) {
            // Record by record, the buffer would hold the record whose write failed.
            takePartialRecord(out + written / RecordSize * RecordSize, RecordSize);
            throw;
        }
        tempEnd += off_t(pending);
        pending = 0;
    };
    bool whole = true;
    auto dropped = rewrite.drop.begin();
    auto replaced = rewrite.replace.begin();
    const auto put = [&](const std::byte *record) {
        if (pending == BlockBytes)
            flush();
        std::memcpy(out + pending, record, RecordSize);
        pending += RecordSize;
    };
    translatingBadAlloc([&] {
        whole = visitBlocks(blockBuffer(), recordCount_, true, [&](int position, const std::byte *record) {
            if (progress && position % int(BlockRecords) == 0)
                progress(position, recordCount_);
            while (dropped != rewrite.drop.end() && *dropped < position)
                ++dropped;
            while (replaced != rewrite.replace.end() && replaced->first < position)
                ++replaced;
            if (dropped != rewrite.drop.end() && *dropped == position)
                return true;
            if (replaced != rewrite.replace.end() && replaced->first == position)
                record = reinterpret_cast<const std::byte *>(&replaced->second);
            if (std::to_integer<std::uint8_t>(record[0]) != 0)
                put(record);
            return true;
        });
    });
    if (whole)
        for (const TAddressRecord &record : rewrite.append)
            put(reinterpret_cast<const std::byte *>(&record));
    // What was copied reaches the file before a short data file is reported, as record by record.
    if (pending > 0)
        flush();
    if (!whole)
        fail(ErrReadPastEnd);
    if (retrying(*io_, &RecordFileIo::fsync, tempFd_) != 0)
        failErrno();

    // 4. Both files closed; a failure here still leaves both closed.
    int closeError = 0;
    if (io_->close(tempFd_) != 0 && errno != EINTR)
        closeError = errorNumber(errno);
    tempFd_ = -1;
    if (io_->close(fd_) != 0 && errno != EINTR && closeError == 0)
        closeError = errorNumber(errno);
    fd_ = -1;
    if (closeError != 0)
        fail(closeError);

    // 5. One atomic replace, then the folder entry to the disk.
    if (retrying(*io_, &RecordFileIo::rename, nativePath(tempPath).constData(),
                 nativePath(dataTarget_).constData()) != 0)
        failErrno(dataTarget_);
    flushFolder(*io_, dataTarget_);

    // 6. The compacted file, open again, counted.
    reopenTarget();
    CountRecords();
}

} // namespace kartolino

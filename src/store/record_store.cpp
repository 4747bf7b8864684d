#include "store/record_store.h"

#include "store/codepage.h"
#include "store/record_file_io.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace kartolino {

// ---------------------------------------------------------------------------------------------
// The file layer: plain POSIX, one call each. Calls that a signal interrupts are made again by
// the store (retrying() below), so that a test can interrupt them through this seam.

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

// ---------------------------------------------------------------------------------------------
// Errors

namespace {

// Windows' ERROR_IO_DEVICE. EIO's own number (5) would read as "access denied".
constexpr int ErrDeviceIo = 1117;
// Any other errno that carries one of our own numbers (ESRCH 3, EINTR 4, the network errors
// ENETDOWN to ECONNABORTED 100..103) would show that number's text, a lie such as "Versuch hinter
// dem Dateiende zu lesen": it is shown this much higher instead, so the errno can still be read.
constexpr int CollidingErrnoOffset = 10000;
// A negative record position, as a failing seek reports it.
constexpr int ErrInvalidPosition = EINVAL;

constexpr std::size_t BlockRecords = 1192; // just under 1 MiB per read
constexpr std::size_t BlockBytes = BlockRecords * RecordSize;
constexpr std::size_t NameCapacity = decltype(TAddressRecord::Name)::capacity;

bool folderMissing(const QString &path) {
    const QFileInfo folder(QFileInfo(path).absolutePath());
    return !folder.exists() || !folder.isDir();
}

bool isOwnNumber(int number) {
    switch (number) {
    case ErrFileNotFound:
    case ErrPathNotFound:
    case ErrTooManyOpenFiles:
    case ErrAccessDenied:
    case ErrReadPastEnd:
    case ErrDiskFull:
    case ErrNoPath:
    case ErrNotOpen:
        return true;
    default:
        return false;
    }
}

// The store's number for an errno; `path` tells a missing file from a missing folder.
int errorNumber(int err, const QString &path = {}) {
    switch (err) {
    case ENOENT:
        return (!path.isEmpty() && folderMissing(path)) ? ErrPathNotFound : ErrFileNotFound;
    case ENOTDIR:
        return ErrPathNotFound;
    case EMFILE:
    case ENFILE:
        return ErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ErrAccessDenied;
    case ENOSPC:
    case EDQUOT:
        return ErrDiskFull;
    case EIO:
        return ErrDeviceIo;
    default:
        return isOwnNumber(err) ? err + CollidingErrnoOffset : err;
    }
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

[[noreturn]] void fail(int code) {
    throw StoreError(code);
}
[[noreturn]] void failErrno(const QString &path = {}) {
    fail(errorNumber(errno, path));
}

QByteArray nativePath(const QString &path) {
    return QFile::encodeName(path);
}

off_t offsetOf(std::int64_t position) {
    return static_cast<off_t>(position * std::int64_t(RecordSize));
}

void checkPosition(int position) {
    if (position < 0)
        fail(ErrInvalidPosition);
}

// Writes all of `count` bytes; a write that stores less (a full disk) fails with 101.
// Returns how many bytes reached the file when it throws through `written`.
void writeAll(RecordFileIo &io, int fd, const std::byte *data, std::size_t count, off_t offset,
              std::size_t &written) {
    written = 0;
    while (written < count) {
        const ssize_t n =
            retrying(io, &RecordFileIo::pwrite, fd, data + written, count - written, offset + off_t(written));
        if (n < 0)
            failErrno();
        if (n == 0)
            fail(ErrDiskFull);
        written += std::size_t(n);
    }
}

// Puts the folder's entries on the disk: the name of a file just made or renamed there. Some file
// systems cannot flush a folder at all; nothing more can be done there.
void flushFolder(RecordFileIo &io, const QString &filePath) {
    const QByteArray folder = nativePath(QFileInfo(filePath).absolutePath());
    const int folderFd =
        retrying(io, &RecordFileIo::open, folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, mode_t(0));
    if (folderFd < 0)
        return;
    const int synced = retrying(io, &RecordFileIo::fsync, folderFd);
    const int err = errno;
    io.close(folderFd);
    if (synced != 0 && err != EINVAL && err != ENOTSUP)
        fail(errorNumber(err));
}

} // namespace

StoreError::StoreError(int code) : UserError(textFor(code)), code_(code) {}

QString StoreError::textFor(int code_) {
    QString text;
    switch (code_) {
    case ErrFileNotFound:
        text = QStringLiteral("Datei nicht gefunden");
        break;
    case ErrPathNotFound:
        text = QStringLiteral("Ungültiger Dateiname");
        break;
    case ErrTooManyOpenFiles:
        text = QStringLiteral("Zu viele geöffnete Dateien");
        break;
    case ErrAccessDenied:
        text = QStringLiteral("Dateizugriff verweigert");
        break;
    case ErrReadPastEnd:
        text = QStringLiteral("Versuch hinter dem Dateiende zu lesen");
        break;
    case ErrDiskFull:
        text = QStringLiteral("Zu wenig Speicherplatz");
        break;
    default:
        text = QStringLiteral("E/A-Fehler %1").arg(code_);
        break;
    }
    return text + u'.';
}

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

// Opens a record file for reading and writing, shared and unlocked. Anything but a regular file
// is refused with 5: a FIFO would block on the first read, a device would not hold records.
int RecordStore::openChecked(const QString &path, bool create) {
    if (path.isEmpty())
        fail(ErrNoPath);
    const QByteArray native = nativePath(path);
    const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0);
    const int fd = retrying(*io_, &RecordFileIo::open, native.constData(), flags, 0666);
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
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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

void RecordStore::OpenRecordFile() {
    if (fd_ >= 0)
        closeChecked(fd_);
    fd_ = openChecked(dataPath_, false);
}

void RecordStore::CreateRecordFile() {
    if (fd_ >= 0)
        closeChecked(fd_);
    fd_ = openChecked(dataPath_, true);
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
    recordCount_ = static_cast<int>(std::min<std::int64_t>(records, INT_MAX));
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
    std::size_t written = 0;
    writeAll(*io_, fd_, reinterpret_cast<const std::byte *>(&buffer_), RecordSize, offsetOf(position),
             written);
    // The save is reported done only once the record is on the disk.
    if (retrying(*io_, &RecordFileIo::fdatasync, fd_) != 0)
        failErrno();
    if (position >= recordCount_)
        recordCount_ = position + 1;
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
    const NameMatcher matcher(*this, text);
    int found = -1;
    const bool whole = visitBlocks(blockBuffer(), limit, true, [&](int position, const std::byte *record) {
        if (!matcher.matches(record))
            return true;
        takePartialRecord(record, RecordSize);
        found = position;
        return false;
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
    names.reserve(names.size() + recordCount_);
    const bool whole = visitBlocks(blockBuffer(), recordCount_, true, [&](int, const std::byte *record) {
        const auto length = std::to_integer<std::uint8_t>(record[0]);
        names.append(
            readFieldBytes(length, reinterpret_cast<const char *>(record + 1), NameCapacity, codePage_));
        return true;
    });
    if (!whole)
        fail(ErrReadPastEnd);
}

void RecordStore::ScanRecords(int limit, const std::function<bool(int, const TAddressRecord &)> &visit) {
    if (limit <= 0)
        return;
    requireOpen();
    // A buffer of its own: the visitor may use the store meanwhile.
    const auto block = std::make_unique<std::byte[]>(BlockBytes);
    const bool whole = visitBlocks(block.get(), limit, false, [&](int position, const std::byte *record) {
        return visit(position, *reinterpret_cast<const TAddressRecord *>(record));
    });
    if (!whole)
        fail(ErrReadPastEnd);
}

void RecordStore::DeleteTempFile() {
    if (tempPath_.isEmpty())
        fail(ErrNoPath);
    if (tempFd_ >= 0)
        closeChecked(tempFd_);
    const QByteArray native = nativePath(tempPath_);
    struct stat info {};
    if (retrying(*io_, &RecordFileIo::stat, native.constData(), &info) != 0 || S_ISDIR(info.st_mode))
        return;
    if (retrying(*io_, &RecordFileIo::unlink, native.constData()) != 0 && errno != ENOENT)
        failErrno(tempPath_);
}

// Copies the named records to "RecTemp.dat" and puts it in place of the data file with one
// rename. The copy is on the disk before the rename and the rename before we report success, so
// a power cut leaves either the old or the compacted file, never an empty one.
void RecordStore::CompactRecordFile() {
    // 1. A new, empty temporary file.
    if (tempFd_ >= 0)
        closeChecked(tempFd_);
    tempFd_ = openChecked(tempPath_, true);

    // 2. The data file, opened again.
    OpenRecordFile();

    // 3. The records with a name, in file order, up to the count measured before.
    if (!outBlock_)
        outBlock_ = std::make_unique<std::byte[]>(BlockBytes);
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
    const bool whole = visitBlocks(blockBuffer(), recordCount_, true, [&](int, const std::byte *record) {
        if (std::to_integer<std::uint8_t>(record[0]) != 0) {
            if (pending == BlockBytes)
                flush();
            std::memcpy(out + pending, record, RecordSize);
            pending += RecordSize;
        }
        return true;
    });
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
    if (retrying(*io_, &RecordFileIo::rename, nativePath(tempPath_).constData(),
                 nativePath(dataPath_).constData()) != 0)
        failErrno(dataPath_);
    flushFolder(*io_, dataPath_);

    // 6. The compacted file, open again, counted.
    OpenRecordFile();
    CountRecords();
}

} // namespace kartolino

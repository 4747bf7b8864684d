// A data file of a few thousand records built from a short input, kept in memory, through open,
// count, the name list, read, find, scan, a batch append, blank and compaction under several code
// pages, with one failure of the file layer where the input asks for it. The records span several
// of the store's 1 MiB blocks, so the block loops' edges are reached.
//
// Input: code page, query, failure, record count (2 bytes), stray bytes and numbering, damage
// count and that many (position: 2 bytes, length byte) entries, then a byte pattern that is
// repeated over the file.
//
// Besides the sanitizers' checks: the names agree with record-by-record reads, a failed save that
// says the file is as it was left it so, and the compacted file holds exactly the named records.

#include "core/contact.h"
#include "store/codepage.h"
#include "store/record.h"
#include "store/record_file_io.h"
#include "store/record_store.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kartolino;

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

using Bytes = std::vector<char>;

// Megabytes of fresh memory are slow under the sanitizers (a page fault per page): the files and
// the copies kept for the checks reuse the memory of the runs before.
std::vector<std::shared_ptr<Bytes>> &spareFiles() {
    static std::vector<std::shared_ptr<Bytes>> spares;
    return spares;
}
Bytes &scratch(int slot) {
    static Bytes buffers[3];
    return buffers[slot];
}

// Files in memory under one folder, with one planned failure: the `nth` call of a kind fails,
// or the disk holds only so many bytes (writes beyond come back short, then ENOSPC).
class MemoryIo : public RecordFileIo {
public:
    enum Kind { None, Pwrite, Fdatasync, Fsync, Ftruncate, Rename, Pread, DiskFull };

    static constexpr const char *Folder = "/mem";

    std::map<std::string, std::shared_ptr<Bytes>> files;

    ~MemoryIo() {
        for (auto &[name, file] : files)
            retired_.push_back(std::move(file));
        for (auto &file : retired_) {
            if (file.use_count() == 1 && spareFiles().size() < 8)
                spareFiles().push_back(std::move(file));
        }
    }
    Bytes &create(const std::string &name) {
        auto &file = files[name];
        if (file)
            retired_.push_back(std::move(file));
        if (spareFiles().empty()) {
            file = std::make_shared<Bytes>();
        } else {
            file = std::move(spareFiles().back());
            spareFiles().pop_back();
            file->clear();
        }
        return *file;
    }

    void arm(Kind kind, int nth) {
        kind_ = kind;
        countdown_ = nth;
        if (kind == DiskFull)
            capacity_ = used() + std::size_t(nth) * 977; // some way into the next records
    }
    bool openDescriptors() const { return !descriptors_.empty(); }

    int open(const char *path, int flags, mode_t) override {
        const std::string name = path;
        if (flags & O_DIRECTORY) {
            if (name != Folder)
                return fail(ENOENT);
            descriptors_[next_] = nullptr;
            return next_++;
        }
        if (name == Folder)
            return fail(EISDIR);
        auto it = files.find(name);
        if (it != files.end() && (flags & O_CREAT) && (flags & O_EXCL))
            return fail(EEXIST);
        if (it == files.end()) {
            if (!(flags & O_CREAT) || name.rfind(std::string(Folder) + "/", 0) != 0)
                return fail(ENOENT);
            create(name);
            it = files.find(name);
        }
        if (flags & O_TRUNC)
            it->second->clear();
        descriptors_[next_] = it->second;
        return next_++;
    }
    int close(int fd) override { return descriptors_.erase(fd) ? 0 : fail(EBADF); }
    ssize_t pread(int fd, void *buffer, size_t count, off_t offset) override {
        Bytes *file = fileOf(fd);
        if (!file)
            return fail(EBADF);
        if (fires(Pread))
            return fail(EIO);
        if (offset >= off_t(file->size()))
            return 0;
        const std::size_t n = std::min(count, file->size() - std::size_t(offset));
        std::memcpy(buffer, file->data() + offset, n);
        return ssize_t(n);
    }
    ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset) override {
        Bytes *file = fileOf(fd);
        if (!file)
            return fail(EBADF);
        if (fires(Pwrite))
            return fail(EIO);
        const std::size_t end = std::size_t(offset) + count;
        if (end > file->size()) {
            const std::size_t growth = end - file->size();
            const std::size_t room = capacity_ > used() ? capacity_ - used() : 0;
            if (growth > room) {
                if (room == 0 || std::size_t(offset) >= file->size() + room)
                    return fail(ENOSPC);
                count -= growth - room;
            }
        }
        if (std::size_t(offset) + count > file->size())
            file->resize(std::size_t(offset) + count);
        std::memcpy(file->data() + offset, buffer, count);
        return ssize_t(count);
    }
    int fstat(int fd, struct stat *info) override {
        const auto it = descriptors_.find(fd);
        if (it == descriptors_.end())
            return fail(EBADF);
        describe(it->second.get(), info);
        return 0;
    }
    int stat(const char *path, struct stat *info) override { return lstat(path, info); }
    int lstat(const char *path, struct stat *info) override {
        if (std::string(path) == Folder) {
            describe(nullptr, info);
            return 0;
        }
        const auto it = files.find(path);
        if (it == files.end())
            return fail(ENOENT);
        describe(it->second.get(), info);
        return 0;
    }
    int ftruncate(int fd, off_t length) override {
        Bytes *file = fileOf(fd);
        if (!file)
            return fail(EBADF);
        if (fires(Ftruncate))
            return fail(EIO);
        file->resize(std::size_t(length));
        return 0;
    }
    int fsync(int fd) override {
        if (!descriptors_.count(fd))
            return fail(EBADF);
        return fires(Fsync) ? fail(EIO) : 0;
    }
    int fdatasync(int fd) override {
        if (!fileOf(fd))
            return fail(EBADF);
        return fires(Fdatasync) ? fail(EIO) : 0;
    }
    int rename(const char *from, const char *to) override {
        const auto it = files.find(from);
        if (it == files.end())
            return fail(ENOENT);
        if (fires(Rename))
            return fail(EIO);
        auto file = it->second;
        files.erase(it);
        auto &target = files[to];
        if (target)
            retired_.push_back(std::move(target));
        target = std::move(file);
        return 0;
    }
    int unlink(const char *path) override {
        const auto it = files.find(path);
        if (it == files.end())
            return fail(ENOENT);
        retired_.push_back(std::move(it->second));
        files.erase(it);
        return 0;
    }
    int fchmod(int fd, mode_t) override { return descriptors_.count(fd) ? 0 : fail(EBADF); }
    int fchown(int fd, uid_t, gid_t) override { return descriptors_.count(fd) ? 0 : fail(EBADF); }
    int fcntl(int fd, int, int) override { return descriptors_.count(fd) ? 0 : fail(EBADF); }

private:
    static int fail(int err) {
        errno = err;
        return -1;
    }
    bool fires(Kind kind) {
        if (kind != kind_ || countdown_-- > 0)
            return false;
        kind_ = None;
        return true;
    }
    Bytes *fileOf(int fd) {
        const auto it = descriptors_.find(fd);
        return it == descriptors_.end() ? nullptr : it->second.get();
    }
    std::size_t used() const {
        std::size_t total = 0;
        for (const auto &[name, file] : files)
            total += file->size();
        return total;
    }
    static void describe(const Bytes *file, struct stat *info) {
        *info = {};
        info->st_mode = file ? (S_IFREG | 0600) : (S_IFDIR | 0700);
        info->st_size = file ? off_t(file->size()) : 0;
    }

    std::vector<std::shared_ptr<Bytes>> retired_; // unlinked or replaced, maybe still open
    Kind kind_ = None;
    int countdown_ = 0;
    std::size_t capacity_ = SIZE_MAX;
    std::map<int, std::shared_ptr<Bytes>> descriptors_; // nullptr: the folder
    int next_ = 3;
};

const std::string DataPath = std::string(MemoryIo::Folder) + "/Records.dat";
const std::string TempPath = std::string(MemoryIo::Folder) + "/RecTemp.dat";

struct Input {
    const std::uint8_t *data;
    std::size_t size;
    std::uint8_t byte() {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
};

// The data file the input describes.
void buildFile(Input &in, int &records, Bytes &file) {
    records = (in.byte() | (in.byte() << 8)) % 2600; // into the third block
    const std::uint8_t strayAndNumbering = in.byte();
    const std::size_t stray = strayAndNumbering & 0x7f;
    const bool numbered = strayAndNumbering & 0x80;
    const int damages = in.byte() % 9;
    std::vector<std::pair<int, std::uint8_t>> damage;
    for (int i = 0; i < damages; ++i) {
        const int position = in.byte() | (in.byte() << 8);
        damage.emplace_back(position, in.byte());
    }
    file.assign(std::size_t(records) * RecordSize + stray, 0);
    if (in.size > 0 && !file.empty()) {
        // The pattern, then the file so far doubled until it is full.
        std::size_t filled = std::min(in.size, file.size());
        std::memcpy(file.data(), in.data, filled);
        while (filled < file.size()) {
            const std::size_t n = std::min(filled, file.size() - filled);
            std::memcpy(file.data() + filled, file.data(), n);
            filled += n;
        }
    }
    for (int r = 0; numbered && r < records; ++r) {
        char *name = file.data() + std::size_t(r) * RecordSize;
        name[1] = char(r);
        name[2] = char(r >> 8);
    }
    for (const auto &[position, length] : damage) {
        if (records > 0)
            file[std::size_t(position % records) * RecordSize] = char(length);
    }
}

void namedRecords(const Bytes &file, int count, Bytes &out) {
    out.clear();
    for (int p = 0; p < count; ++p) {
        const char *r = file.data() + std::size_t(p) * RecordSize;
        if (r[0] != 0)
            out.insert(out.end(), r, r + RecordSize);
    }
}

void run(MemoryIo &io, RecordStore &store, const CodePage &cp, std::uint8_t query, std::uint8_t failure,
         std::size_t fileSize) {
    store.DeleteTempFile();
    check(store.RecordFileExists());
    store.OpenRecordFile();
    store.CountRecords();
    const int count = store.recordCount();
    check(std::size_t(count) == fileSize / RecordSize);

    const QStringList names = store.ReadAllNames();
    check(names.size() == count);
    for (int p = 0; p < count; ++p) {
        store.ReadRecordAt(p);
        check(readField(store.recordBuffer().Name, cp) == names[p]);
        if (p % 97 == 0 || p % 1192 <= 1 || p % 1192 == 1191) // every field takes its time
            readContact(store.recordBuffer(), cp);
    }

    // A name from the file (or a text of our own), looked up with the list's bound.
    QString text = count > 0 ? names[(query * 997) % count] : QString();
    if (query & 0x80)
        text += QChar(char16_t(0x100 + query));
    int found = -1;
    try {
        found = store.FindRecordByName(text, count + (query & 1));
    } catch (const StoreError &e) {
        check(e.code() == ErrReadPastEnd && (query & 1));
    }
    if (found >= 0) {
        check(names.indexOf(text) == found);
        check(readField(store.recordBuffer().Name, cp) == text);
    }

    int visited = 0;
    store.ScanRecords(count, [&](int p, const TAddressRecord &r) {
        check(p == visited++ && readField(r.Name, cp) == names[p]);
        return true;
    });

    // From here on the planned failure may strike.
    io.arm(MemoryIo::Kind(failure % 8), failure / 8);
    const auto saving = [&](const auto &save) {
        Bytes &before = scratch(0);
        before = *io.files.at(DataPath);
        const int countBefore = store.recordCount();
        try {
            save();
        } catch (const StoreError &e) {
            if (!e.fileMayDiffer()) {
                check(*io.files.at(DataPath) == before);
                check(store.recordCount() == countBefore);
            }
            check(std::size_t(store.recordCount()) <= io.files.at(DataPath)->size() / RecordSize ||
                  store.recordCount() == countBefore);
            throw;
        }
    };

    // Some records of the file appended again, over the stray bytes.
    static std::vector<TAddressRecord> added;
    added.resize(std::size_t(std::min(count, 1 + query % 1500)));
    if (!added.empty())
        std::memcpy(added.data(), io.files.at(DataPath)->data(), added.size() * RecordSize);
    saving([&] {
        const Bytes &before = scratch(0);
        store.AppendRecords(added);
        Bytes &expected = scratch(1);
        expected.assign(before.begin(), before.begin() + std::ptrdiff_t(count) * std::ptrdiff_t(RecordSize));
        const char *bytes = reinterpret_cast<const char *>(added.data());
        expected.insert(expected.end(), bytes, bytes + added.size() * RecordSize);
        if (added.empty())
            expected = before;
        check(*io.files.at(DataPath) == expected);
    });
    const int total = store.recordCount();
    check(total == count + int(added.size()));

    if (found >= 0) {
        saving([&] {
            store.BlankRecordAt(found);
            check(io.files.at(DataPath)->at(std::size_t(found) * RecordSize) == 0);
        });
    }

    Bytes &before = scratch(0);
    before = *io.files.at(DataPath);
    Bytes &expected = scratch(1);
    namedRecords(before, total, expected);
    try {
        store.CompactRecordFile();
    } catch (const StoreError &) {
        // Until the rename the data file is untouched; after it, it is the compacted one.
        const Bytes &now = *io.files.at(DataPath);
        check(now == before || now == expected);
        throw;
    }
    check(*io.files.at(DataPath) == expected);
    check(std::size_t(store.recordCount()) == expected.size() / RecordSize);
    check(!io.files.count(TempPath));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const int pages[] = {1252, 1250, 1251, 874, 1258, 932, 936, 949, 950};
    Input in{data, size};
    const CodePage &cp = *CodePage::byNumber(pages[in.byte() % std::size(pages)]);
    const std::uint8_t query = in.byte();
    const std::uint8_t failure = in.byte();
    int records = 0;
    auto io = std::make_shared<MemoryIo>();
    Bytes &file = io->create(DataPath);
    buildFile(in, records, file);
    if (query & 0x40)
        io->create(TempPath).assign({'a', 'l', 't'}); // a left-over
    {
        RecordStore store(cp, QFile::decodeName(DataPath.c_str()), QFile::decodeName(TempPath.c_str()), io);
        try {
            run(*io, store, cp, query, failure, io->files.at(DataPath)->size());
        } catch (const StoreError &e) {
            check(!e.message().isEmpty());
        }
    }
    check(!io->openDescriptors());
    return 0;
}

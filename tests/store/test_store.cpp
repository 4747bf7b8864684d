// The record store against real files: results, file bytes, which file is open after a failure.
// Failures the machine cannot produce on demand come through the file layer (FaultyIo); missing
// rights are tested in a child process without root's privileges (helper mode of this program).

#include "core/contact.h"
#include "record_files.h"
#include "store/codepage.h"
#include "store/record.h"
#include "store/record_file_io.h"
#include "store/record_store.h"
#include "store_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kartolino;
using kartolino::test::codePageNumber;

namespace {

// A record whose every field says whose it is, so that records and their order can be told apart.
QByteArray record(const QString &name, int codePage = 1252) {
    TAddressRecord r;
    std::memset(&r, 0xEE, sizeof r); // fill after the texts, as a real buffer would carry
    // The same name and code page give the same 879 bytes in every call, including the filler
    // behind the texts. The tests rely on this when they compare whole files with records built
    // anew.
    storeContact(r,
                 {name, u"Weg "_qs + name, u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, name + u"@example.org"_qs,
                  u"https://example.org/"_qs + name, u"Bemerkung zu "_qs + name},
                 codePageNumber(codePage));
    return QByteArray(reinterpret_cast<const char *>(&r), sizeof r);
}

// A blank record differs from the full one in its first byte only: the name's length is 0, while
// the name's text and all other fields stay. This is also what the file must hold after
// BlankRecordAt on record(name).
QByteArray blank(const QString &name) {
    QByteArray r = record(name);
    r[0] = 0;
    return r;
}

QByteArray bufferBytes(const RecordStore &store) {
    return QByteArray(reinterpret_cast<const char *>(&store.recordBuffer()), sizeof(TAddressRecord));
}

// The store hands out its buffer read-only, so the tests write it through RecordStoreProbe. Filled
// with a marker byte such as 'u', it shows afterwards whether an operation touched the buffer.
void fillBuffer(RecordStore &store, char byte) {
    std::memset(&RecordStoreProbe::buffer(store), byte, sizeof(TAddressRecord));
}

// Works through QFile and not through the store's file layer, so preparing files neither uses up a
// planned failure nor appears in the log. If the preparation fails, the program ends, since no
// later result would mean anything.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A file that cannot be opened gives a text of its own, so that it never compares equal to an
// empty file.
QByteArray readFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// Whether anything has the name; a link counts as itself, dangling or not.
bool entryExists(const QString &path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Follows links, unlike entryExists: for a data file that is a link, this gives the mode and group
// of the target.
struct stat statOf(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        qFatal("cannot stat %s", qPrintable(path));
    return info;
}

// The target is stored as given. A relative one is resolved from the folder of the link, not from
// the current folder of the process.
bool makeLink(const QString &target, const QString &link) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// Puts something of the given kind under `path` in `folder`, beside a file "Brief.txt" and a
// folder "Ordner" of the user that a link may point at. Checked afterwards by userFilesIntact.
bool plant(const QString &kind, const QString &path, const QDir &folder) {
    // The user's files are made for every kind, also where nothing points at them, because
    // userFilesIntact expects them in each case.
    writeFile(folder.filePath(u"Brief.txt"_qs), "privat");
    if (!folder.mkpath(u"Ordner"_qs))
        return false;
    writeFile(folder.filePath(u"Ordner/Inhalt.txt"_qs), "auch privat");
    const QByteArray native = QFile::encodeName(path);
    // Nothing is ever created under the name "nirgends". Opening the link for writing with
    // creation allowed would make that file, and userFilesIntact looks for exactly this trace.
    if (kind == u"dangling link"_qs)
        return makeLink(folder.filePath(u"nirgends"_qs), path);
    if (kind == u"link to a file"_qs)
        return makeLink(folder.filePath(u"Brief.txt"_qs), path);
    if (kind == u"link to a folder"_qs)
        return makeLink(folder.filePath(u"Ordner"_qs), path);
    // writeFile returns nothing and ends the program on failure, so the comma expression yields
    // true whenever it is reached.
    if (kind == u"plain file"_qs)
        return writeFile(path, "alt"), true;
    if (kind == u"fifo"_qs)
        return ::mkfifo(native.constData(), 0600) == 0;
    // Only the last part of `path` is used, so the planted folder appears at `path` only when
    // `path` lies directly in `folder`.
    if (kind == u"folder"_qs)
        return folder.mkdir(QFileInfo(path).fileName());
    return false;
}

bool userFilesIntact(const QDir &folder) {
    return readFile(folder.filePath(u"Brief.txt"_qs)) == "privat" &&
           readFile(folder.filePath(u"Ordner/Inhalt.txt"_qs)) == "auch privat" &&
           !entryExists(folder.filePath(u"nirgends"_qs));
}

// Sets the process's umask for a test and puts the old one back.
struct UmaskScope {
    // umask sets the new mask and returns the one in force before, which the destructor puts back.
    // The mask belongs to the whole process, so without this a test would change the modes of
    // files made by later ones.
    explicit UmaskScope(mode_t mask) : old(::umask(mask)) {}
    ~UmaskScope() { ::umask(old); }
    mode_t old;
};

// AddressSanitizer reserves terabytes of address space: an address-space limit cannot be tested.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The question to __has_feature stands in an #if of its own: a preprocessor that lacks it could
// not parse the call even behind a defined() check in the same condition.
constexpr bool AddressSanitizer = true;
#else
constexpr bool AddressSanitizer = false;
#endif
#else
constexpr bool AddressSanitizer = false;
#endif

// A file of `records` records of zeros that takes no room on the disk.
bool makeSparse(const QString &path, qint64 bytes) {
    // `bytes` is the length of the file, so a part record can follow the whole ones. Extending an
    // empty file leaves a hole that reads as zeros, and a record of zeros has a name of length 0,
    // so all of them are blank.
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.resize(bytes);
}

std::vector<TAddressRecord> records(int count, const QString &prefix) {
    std::vector<TAddressRecord> out(std::size_t(count), TAddressRecord{});
    // Names run from prefix + "0" to prefix + (count - 1), so the last of 2500 records with the
    // prefix "Neu " is "Neu 2499".
    for (int i = 0; i < count; ++i)
        std::memcpy(&out[std::size_t(i)], record(prefix + QString::number(i)).constData(), RecordSize);
    return out;
}

QByteArray bytesOf(const std::vector<TAddressRecord> &records) {
    return QByteArray(reinterpret_cast<const char *>(records.data()), qsizetype(records.size() * RecordSize));
}

// Runs `call` and returns the store error's number, or 0 when it succeeded.
template <typename F> int errorOf(F &&call) {
    // Only StoreError is caught. Another exception, such as one for exhausted memory, passes
    // through and makes the test fail instead of being taken for a store error.
    try {
        call();
    } catch (const StoreError &e) {
        return e.code();
    }
    return 0;
}

// The file layer with one planned failure and a log of the calls that touch the disk.
class FaultyIo : public RecordFileIo {
public:
    enum Op {
        None,
        Open,
        Close,
        Pread,
        Pwrite,
        Fstat,
        Stat,
        Lstat,
        Ftruncate,
        Fsync,
        Fdatasync,
        Rename,
        Unlink
    };

    // The call of kind `op` after `skip` successful ones fails with `err`; for pwrite a `partial`
    // count above 0 first writes that many bytes for real, and the call after it fails.
    void plan(Op op, int skip, int err, int partial = 0) {
        // A new plan discards all earlier ones, so alsoFail has to come after plan. The log and
        // the call counts are left alone; a test that wants only its own operation in them clears
        // them itself.
        plans_.clear();
        if (op != None)
            plans_.push_back({op, skip, err});
        partial_ = partial;
    }
    // One more failure, planned the same way, of a call of another kind (or a later one).
    void alsoFail(Op op, int skip, int err) { plans_.push_back({op, skip, err}); }

    // Holds opens, closes, writes, flushes, renames and unlinks in the order they were made.
    // Reads, stat calls and ftruncate appear in `calls` only, so a comparison with the full log
    // says nothing about them.
    QStringList log;
    std::map<Op, int> calls; // how often each call was made
    // Whether the planned failures have happened.
    bool fired() const { return plans_.empty(); }

    int open(const char *path, int flags, mode_t mode) override {
        // A planned failure returns before anything is opened or logged. An open that fails for
        // real is logged as "open ?", because no name is known for the descriptor -1.
        if (fails(Open))
            return -1;
        const int fd = RecordFileIo::open(path, flags, mode);
        // Temporary folders have random names, so a descriptor opened with O_DIRECTORY gets the
        // fixed name "folder" that expected logs can use.
        if (fd >= 0)
            names_[fd] = (flags & O_DIRECTORY) ? u"folder"_qs : QFileInfo(QFile::decodeName(path)).fileName();
        log << u"open "_qs + name(fd);
        return fd;
    }
    int close(int fd) override {
        // Logged first, because the name of the descriptor is forgotten further down.
        log << u"close "_qs + name(fd);
        const bool failing = fails(Close);
        // The real close and the map may change errno, so the planned error number is saved here
        // and put back before returning.
        const int err = errno;
        RecordFileIo::close(fd); // the descriptor is gone either way, as on Linux
        names_.erase(fd);
        if (failing)
            errno = err;
        return failing ? -1 : 0;
    }
    ssize_t pread(int fd, void *buffer, size_t count, off_t offset) override {
        if (fails(Pread))
            return -1;
        return RecordFileIo::pread(fd, buffer, count, offset);
    }
    ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset) override {
        // With partial = 100, the first write that is due to fail stores 100 bytes for real and
        // returns 100, as a nearly full disk does. The plan stays in place with skip 0, so the
        // store's attempt to write the rest gets the planned error.
        const auto planned = plannedFor(Pwrite);
        if (planned != plans_.end() && planned->skip == 0 && partial_ > 0) {
            // This path does not go through fails(), which counts the other calls, so the call is
            // counted here.
            ++calls[Pwrite];
            const auto n =
                RecordFileIo::pwrite(fd, buffer, std::min<size_t>(count, size_t(partial_)), offset);
            partial_ = 0; // the next write finds the disk full
            log << u"pwrite "_qs + name(fd);
            return n;
        }
        // A write that fails is not logged, whereas a flush, rename or unlink is logged before its
        // outcome is known.
        if (fails(Pwrite))
            return -1;
        log << u"pwrite "_qs + name(fd);
        return RecordFileIo::pwrite(fd, buffer, count, offset);
    }
    int fstat(int fd, struct stat *info) override {
        return fails(Fstat) ? -1 : RecordFileIo::fstat(fd, info);
    }
    int stat(const char *path, struct stat *info) override {
        return fails(Stat) ? -1 : RecordFileIo::stat(path, info);
    }
    int lstat(const char *path, struct stat *info) override {
        return fails(Lstat) ? -1 : RecordFileIo::lstat(path, info);
    }
    int ftruncate(int fd, off_t length) override {
        return fails(Ftruncate) ? -1 : RecordFileIo::ftruncate(fd, length);
    }
    int fsync(int fd) override {
        log << u"fsync "_qs + name(fd);
        return fails(Fsync) ? -1 : RecordFileIo::fsync(fd);
    }
    int fdatasync(int fd) override {
        log << u"fdatasync "_qs + name(fd);
        return fails(Fdatasync) ? -1 : RecordFileIo::fdatasync(fd);
    }
    int rename(const char *from, const char *to) override {
        log << u"rename "_qs + QFileInfo(QFile::decodeName(from)).fileName() + u' ' +
                   QFileInfo(QFile::decodeName(to)).fileName();
        return fails(Rename) ? -1 : RecordFileIo::rename(from, to);
    }
    int unlink(const char *path) override {
        log << u"unlink "_qs + QFileInfo(QFile::decodeName(path)).fileName();
        return fails(Unlink) ? -1 : RecordFileIo::unlink(path);
    }

    // An entry is made by each successful open and removed by each close, so the size shows
    // descriptors that an error path forgot to close.
    int openDescriptors() const { return int(names_.size()); }

private:
    struct Plan {
        Op op;
        int skip;
        int err;
    };
    // Finds the first plan of this kind. Two plans for the same call therefore take effect one
    // after the other, and the second starts counting its skips only when the first has been used
    // up.
    std::vector<Plan>::iterator plannedFor(Op op) {
        return std::find_if(plans_.begin(), plans_.end(), [op](const Plan &p) { return p.op == op; });
    }
    // With skip 1, the first call sees 1 > 0, lowers it to 0 and goes through; the second sees 0
    // and fails. A plan fires once and is then removed, which is what fired() reports. The error
    // number is read before the erase, which invalidates the iterator.
    bool fails(Op op) {
        ++calls[op];
        const auto planned = plannedFor(op);
        if (planned == plans_.end())
            return false;
        if (planned->skip-- > 0)
            return false;
        errno = planned->err;
        plans_.erase(planned);
        return true;
    }
    QString name(int fd) const {
        const auto it = names_.find(fd);
        return it == names_.end() ? u"?"_qs : it->second;
    }

    std::vector<Plan> plans_;
    int partial_ = 0;
    std::map<int, QString> names_;
};

// A temporary folder holding the data file, with a store pointed at it.
struct Folder {
    explicit Folder(int codePage = 1252)
        : io(std::make_shared<FaultyIo>()),
          store(std::make_unique<RecordStore>(codePageNumber(codePage), dir.filePath(u"Records.dat"_qs),
                                              dir.filePath(u"RecTemp.dat"_qs), io)) {
        if (!dir.isValid())
            qFatal("no temporary folder");
    }
    // Both paths are asked of the store, so after setPaths they are the new ones. A test that
    // still needs the former path has to keep a copy.
    QString data() const { return store->dataPath(); }
    QString temp() const { return store->tempPath(); }
    // Writes the data file and opens it as start-up does.
    void start(const QByteArray &bytes) {
        // Counting belongs to the start: it sets the record count that compaction uses as its
        // bound and that appending starts from.
        writeFile(data(), bytes);
        store->OpenRecordFile();
        store->CountRecords();
    }

    // The order of the members matters. The store is built from the folder's path and the file
    // layer, so both must be initialised before it; at the end the store goes first, while its
    // folder still exists.
    QTemporaryDir dir;
    std::shared_ptr<FaultyIo> io;
    std::unique_ptr<RecordStore> store;
};

// What a record-by-record look-up gives: the position or -1, the error number, the buffer.
struct Outcome {
    int position = -1;
    int error = 0;
    QByteArray buffer;
    bool operator==(const Outcome &) const = default;
};

// The plain definition of a look-up, against which the block-wise one is measured: read position
// after position, compare the decoded name exactly, and stop at the first match, at the limit or
// at the first error. The buffer keeps whatever the last read left in it.
Outcome referenceFind(RecordStore &store, const QString &text, int limit) {
    Outcome out;
    out.error = errorOf([&] {
        for (int p = 0; p < limit; ++p) {
            store.ReadRecordAt(p);
            if (readField(RecordStoreProbe::buffer(store).Name, store.codePage()) == text) {
                // Leaves only the lambda, with error 0; the buffer is still collected below.
                out.position = p;
                return;
            }
        }
    });
    out.buffer = bufferBytes(store);
    return out;
}

Outcome blockFind(RecordStore &store, const QString &text, int limit) {
    Outcome out;
    // When the look-up throws, nothing is assigned and the position keeps its initial -1, the same
    // value referenceFind gives on an error.
    out.error = errorOf([&] { out.position = store.FindRecordByName(text, limit); });
    if (out.error != 0)
        out.position = -1;
    out.buffer = bufferBytes(store);
    return out;
}

// One store operation on the file A, blank B, C with X in the buffer, and what became of it.
struct ActionRun {
    int error = 0;
    QByteArray file;
    bool open = false;
    QByteArray buffer;
    std::map<FaultyIo::Op, int> calls;
    bool fired = false;
};

ActionRun runAction(const QString &action, FaultyIo::Op op, int skip, int err) {
    Folder f;
    f.start(record(u"A"_qs) + blank(u"B"_qs) + record(u"C"_qs));
    // An old temporary file lies in the way, so that deleting it and compacting both have
    // something to remove.
    writeFile(f.temp(), record(u"Alt"_qs));
    std::memcpy(&RecordStoreProbe::buffer(*f.store), record(u"X"_qs).constData(), RecordSize);
    // Everything up to here also went through the file layer. The counts are cleared and the
    // failure planned only now, so that `skip` counts calls of the action itself.
    f.io->calls.clear();
    f.io->plan(op, skip, err);
    ActionRun run;
    run.error = errorOf([&] {
        if (action == u"open"_qs)
            f.store->OpenRecordFile();
        else if (action == u"create"_qs)
            f.store->CreateRecordFile();
        else if (action == u"read"_qs)
            f.store->ReadRecordAt(2);
        else if (action == u"write"_qs)
            f.store->WriteRecordAt(1, RecordStoreProbe::buffer(*f.store));
        else if (action == u"compact"_qs)
            f.store->CompactRecordFile();
        else if (action == u"exists"_qs)
            run.open = f.store->RecordFileExists(); // stands in for the open state
        else if (action == u"delete temp"_qs)
            f.store->DeleteTempFile();
        else
            qFatal("unknown action");
    });
    // Both files are joined into one value. A temporary file that is gone shows as "<missing>"
    // behind the bar, so a wrong leftover is noticed as well as wrong data.
    run.file = readFile(f.data()) + "|" + readFile(f.temp());
    if (action != u"exists"_qs)
        run.open = f.store->IsOpen();
    run.buffer = bufferBytes(*f.store);
    run.calls = f.io->calls;
    // Tells whether the planned call was reached at all. Without this check, a run in which the
    // failure never happened would look like one that survived it.
    run.fired = f.io->fired();
    return run;
}

// ---- helper mode: runs one store operation in a child process and prints what became of it ----

// Lets the address space grow by `extraMiB` beyond what the process has mapped now.
void limitAddressSpace(long long extraMiB) {
    // The first number in statm is the size of the mapped address space in pages. Multiplied by
    // the page size, it gives the present use, to which the allowance is added.
    long pages = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const rlim_t bytes = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + rlim_t(extraMiB) * 1024 * 1024;
    // The hard limit is lowered too, and an ordinary process cannot raise it again. This is why
    // the function is only called in a child process.
    const rlimit limit{bytes, bytes};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
        std::abort();
}

// Operations under a resource limit; prints the error, whether the file may differ, the count.
int runLimitedHelper(RecordStore &store, const QByteArray &op, long long argument) {
    int error = 0;
    bool mayDiffer = false;
    try {
        store.OpenRecordFile();
        store.CountRecords();
        if (op == "names") {
            // Set after opening and counting, so only ReadAllNames runs under the limit. A file
            // with too many records fails in CountRecords already and never gets here.
            limitAddressSpace(argument);
            store.ReadAllNames();
        } else {
            // The file may grow by 100 bytes only: a real short write, then EFBIG.
            struct stat info {};
            if (::stat(QFile::encodeName(store.dataPath()).constData(), &info) != 0)
                return 2;
            ::signal(SIGXFSZ, SIG_IGN);
            // SIGXFSZ would end the process at the limit; with the signal ignored, the write
            // reports EFBIG instead. Example: the file has 2 * 879 + 50 = 1808 bytes, so the limit
            // is 1908. A record written at 1758 gets 150 of its 879 bytes onto the file before the
            // next write fails.
            const rlimit limit{rlim_t(info.st_size + 100), rlim_t(info.st_size + 100)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return 2;
            // Three records go through AppendRecords, a single one through WriteRecordAt at the
            // position just behind the last whole record.
            std::vector<TAddressRecord> records(op == "append-limited" ? 3 : 1);
            for (std::size_t i = 0; i < records.size(); ++i)
                std::memcpy(&records[i], record(u"Neu"_qs + QString::number(i)).constData(), RecordSize);
            if (op == "append-limited")
                store.AppendRecords(records);
            else
                store.WriteRecordAt(store.recordCount(), records[0]);
        }
    } catch (const StoreError &e) {
        // Other exceptions are not caught, so they end the child without a result line and the
        // parent's comparison fails.
        error = e.code();
        mayDiffer = e.fileMayDiffer();
    }
    // Prints the error, whether the file may differ and the record count. The other helper
    // operations print the two open states in the second and third place instead.
    std::printf("%d %d %d\n", error, int(mayDiffer), store.recordCount());
    return 0;
}

int runHelper(int argc, char **argv) {
    if (argc < 3)
        return 2;
    RecordStore store(codePageNumber(1252));
    const QString folder = QFile::decodeName(argv[2]);
    // setPaths takes both paths at once, so each of the two calls passes the current value of the
    // path it does not change. After the second one both files lie in the given folder.
    store.setPaths(folder + u"/Records.dat"_qs, store.tempPath());
    store.setPaths(store.dataPath(), folder + u"/RecTemp.dat"_qs);
    const QByteArray op = argv[1];
    // These operations take the limit as a fourth argument, in MiB; without one it is 0, and only
    // "names" makes use of it.
    if (op == "write-limited" || op == "append-limited" || op == "names")
        return runLimitedHelper(store, op, argc > 3 ? std::atoll(argv[3]) : 0);
    // An operation that no branch knows does nothing and reports error 0, so a misspelt name can
    // only be noticed by the open states printed below.
    const int error = errorOf([&] {
        if (op == "open") {
            store.OpenRecordFile();
        } else if (op == "create") {
            store.CreateRecordFile();
        } else if (op == "compact") {
            store.OpenRecordFile();
            store.CountRecords();
            store.CompactRecordFile();
        }
    });
    std::printf("%d %d %d\n", error, int(store.IsOpen()), int(store.IsTempOpen()));
    return 0;
}

struct HelperResult {
    bool finished = false;
    QByteArray output;
};

// Runs the helper mode of a copy of this program, without root's rights when we have them.
HelperResult runInChild(const QString &op, const QString &folder, const QString &programCopy, bool dropRights,
                        const QStringList &more = {}, int timeoutMs = 10000) {
    QProcess child;
    // The child inherits the environment and gets one more variable, by which main recognises the
    // helper mode.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"KARTOLINO_STORE_HELPER"_qs, u"1"_qs);
    child.setProcessEnvironment(env);
    // Root passes most permission checks, so setpriv switches to an unprivileged user and group
    // and drops the supplementary groups. When the tests run as an ordinary user, the child is
    // started directly, since it has no special rights to lose.
    if (dropRights && ::geteuid() == 0)
        child.start(u"setpriv"_qs, QStringList{u"--reuid=65534"_qs, u"--regid=65534"_qs, u"--clear-groups"_qs,
                                               programCopy, op, folder} +
                                       more);
    else
        child.start(programCopy, QStringList{op, folder} + more);
    HelperResult result;
    // False when the time runs out and also when the program could not be started. The caller
    // checks this before it looks at the output.
    result.finished = child.waitForFinished(timeoutMs);
    if (!result.finished) {
        // The second wait collects the killed process, so that no running child is left when the
        // QProcess object is destroyed.
        child.kill();
        child.waitForFinished();
    }
    result.output = child.readAllStandardOutput().trimmed();
    // When there is no result line, the error output takes its place, so that the failed
    // comparison shows why the child gave none.
    if (result.output.isEmpty())
        result.output = child.readAllStandardError();
    return result;
}

} // namespace

class TestStore : public QObject {
    Q_OBJECT

    QTemporaryDir shared_; // reachable by an unprivileged child
    QString programCopy_;

private slots:
    // Runs once before all tests. The folder is opened to other users, and the program is copied
    // into it, because the child with dropped rights must be able to reach and execute the file,
    // which cannot be assumed of the build folder.
    void initTestCase() {
        QVERIFY(shared_.isValid());
        QVERIFY(::chmod(QFile::encodeName(shared_.path()).constData(), 0755) == 0);
        programCopy_ = shared_.filePath(u"store-helper"_qs);
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), programCopy_));
        QVERIFY(::chmod(QFile::encodeName(programCopy_).constData(), 0755) == 0);
    }

    void messages_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("2") << 2 << u"Datei nicht gefunden."_qs;
        QTest::newRow("3") << 3 << u"Ungültiger Dateiname."_qs;
        QTest::newRow("4") << 4 << u"Zu viele geöffnete Dateien."_qs;
        QTest::newRow("5") << 5 << u"Dateizugriff verweigert."_qs;
        QTest::newRow("100") << 100 << u"Versuch hinter dem Dateiende zu lesen."_qs;
        QTest::newRow("101") << 101 << u"Zu wenig Speicherplatz."_qs;
        // 102, 103, 32 and 1117 have no text of their own and fall back to the general form with
        // the number in it.
        QTest::newRow("102") << 102 << u"E/A-Fehler 102."_qs;
        QTest::newRow("103") << 103 << u"E/A-Fehler 103."_qs;
        QTest::newRow("32") << 32 << u"E/A-Fehler 32."_qs;
        QTest::newRow("1117") << 1117 << u"E/A-Fehler 1117."_qs;
    }

    void messages() {
        QFETCH(int, code);
        QFETCH(QString, text);
        const StoreError error(code);
        QCOMPARE(error.code(), code);
        QCOMPARE(error.message(), text);
        // what() returns bytes, so the umlauts survive only if both sides agree on UTF-8.
        QCOMPARE(QString::fromUtf8(error.what()), text);
    }

    void recordFileExists() {
        Folder f;
        QVERIFY(!f.store->RecordFileExists());
        // An empty file counts as existing; whether it holds records is not asked.
        writeFile(f.data(), {});
        QVERIFY(f.store->RecordFileExists());
        QVERIFY(QFile::remove(f.data()));
        QVERIFY(QDir(f.dir.path()).mkdir(u"Records.dat"_qs));
        QVERIFY(!f.store->RecordFileExists()); // a folder of that name does not count
        f.store->setPaths(QString(), f.store->tempPath());
        QVERIFY(!f.store->RecordFileExists());
    }

    void countRecords_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << 0 << 0;
        // 878 bytes are one short of a record and count as none. In the same way 2737 = 3 * 879 +
        // 100 gives three records, and the 100 stray bytes are ignored.
        QTest::newRow("878") << 878 << 0;
        QTest::newRow("879") << 879 << 1;
        QTest::newRow("2637") << 2637 << 3;
        QTest::newRow("2737") << 2737 << 3;
    }

    void countRecords() {
        QFETCH(int, size);
        QFETCH(int, count);
        Folder f;
        writeFile(f.data(), QByteArray(size, 'q'));
        f.store->OpenRecordFile();
        QCOMPARE(f.store->CountRecords(), count);
    }

    void openFailures_data() {
        QTest::addColumn<QString>("path"); // inside the folder; "" for no path
        QTest::addColumn<bool>("create");
        QTest::addColumn<int>("code");
        // There is no matching row with create: creating a file that is not there succeeds.
        QTest::newRow("missing file") << u"Records.dat"_qs << false << 2;
        QTest::newRow("missing folder") << u"gone/Records.dat"_qs << false << 3;
        QTest::newRow("missing folder, create") << u"gone/Records.dat"_qs << true << 3;
        QTest::newRow("folder is a file") << u"plain/Records.dat"_qs << false << 3;
        QTest::newRow("folder is a file, create") << u"plain/Records.dat"_qs << true << 3;
        QTest::newRow("no path") << QString() << false << 102;
        QTest::newRow("no path, create") << QString() << true << 102;
        QTest::newRow("a folder") << u"dir"_qs << false << 5;
        QTest::newRow("a folder, create") << u"dir"_qs << true << 5;
        // An absolute path is returned unchanged by QDir::filePath, so this row leaves the
        // temporary folder. A device can be opened and written, so the store has to check what
        // kind of file it got.
        QTest::newRow("a device") << u"/dev/null"_qs << false << 5;
        QTest::newRow("a device, create") << u"/dev/null"_qs << true << 5;
    }

    // A failed open or create leaves the data file closed, so seek, read, size and close fail with 103.
    void openFailures() {
        QFETCH(QString, path);
        QFETCH(bool, create);
        QFETCH(int, code);
        Folder f;
        writeFile(f.dir.filePath(u"plain"_qs), "x");
        QVERIFY(QDir(f.dir.path()).mkdir(u"dir"_qs));
        writeFile(f.data() + u".other"_qs, record(u"Alt"_qs));
        // Open another file first: a failing open must not leave the old one open either.
        const QString other = f.data() + u".other"_qs;
        f.store->setPaths(other, f.store->tempPath());
        f.store->OpenRecordFile();
        // From here on data() gives the failing path, which is why the other file's path was kept
        // in a variable.
        f.store->setPaths(path.isEmpty() ? QString() : QDir(f.dir.path()).filePath(path),
                          f.store->tempPath());
        QCOMPARE(errorOf([&] { create ? f.store->CreateRecordFile() : f.store->OpenRecordFile(); }), code);
        QVERIFY(!f.store->IsOpen());
        // 103 is the error for a data file that is not open. Getting it from all four operations
        // shows that the failed open left no usable descriptor behind.
        QCOMPARE(errorOf([&] { f.store->ReadRecordAt(0); }), 103);
        QCOMPARE(errorOf([&] { f.store->CountRecords(); }), 103);
        QCOMPARE(errorOf([&] { f.store->WriteRecordAt(0, RecordStoreProbe::buffer(*f.store)); }), 103);
        QCOMPARE(errorOf([&] { f.store->CloseRecordFile(); }), 103);
        QCOMPARE(f.io->openDescriptors(), 0);
        // The file opened before must keep its record: a failing create may close it but not empty
        // it.
        QCOMPARE(readFile(other), record(u"Alt"_qs));
    }

    void injectedOpenFailures_data() {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("code");
        QTest::newRow("too many files") << int(FaultyIo::Open) << EMFILE << 4;
        QTest::newRow("too many in system") << int(FaultyIo::Open) << ENFILE << 4;
        QTest::newRow("read-only file system") << int(FaultyIo::Open) << EROFS << 5;
        QTest::newRow("other errno shown as number") << int(FaultyIo::Open) << ELOOP << ELOOP;
        // Here the open itself succeeds and the check after it fails, so the store has a
        // descriptor to give back before it throws.
        QTest::newRow("size after open") << int(FaultyIo::Fstat) << EIO << 1117;
    }

    void injectedOpenFailures() {
        QFETCH(int, op);
        QFETCH(int, err);
        QFETCH(int, code);
        Folder f;
        writeFile(f.data(), record(u"A"_qs));
        f.io->plan(FaultyIo::Op(op), 0, err);
        QCOMPARE(errorOf([&] { f.store->OpenRecordFile(); }), code);
        QVERIFY(!f.store->IsOpen());
        QCOMPARE(f.io->openDescriptors(), 0);
    }

    void openClosesFirstAndStartsAtZero() {
        Folder f;
        f.start(record(u"A"_qs) + record(u"B"_qs));
        f.io->log.clear();
        f.store->OpenRecordFile();
        // The old descriptor is closed before the new one is opened, even though the path is the
        // same; the count below shows that exactly one remains.
        QCOMPARE(f.io->log, QStringList({u"close Records.dat"_qs, u"open Records.dat"_qs}));
        QCOMPARE(f.io->openDescriptors(), 1);
        f.store->ReadRecordAt(0);
        QCOMPARE(bufferBytes(*f.store), record(u"A"_qs));
        f.store->CloseRecordFile();
        QVERIFY(!f.store->IsOpen());
        QCOMPARE(errorOf([&] { f.store->CloseRecordFile(); }), 103);
    }

    void createEmptiesAndLeavesOpen() {
        Folder f;
        writeFile(f.data(), record(u"A"_qs) + record(u"B"_qs));
        // Creating over an existing file empties it and leaves it open, so records can be written
        // straight away.
        f.store->CreateRecordFile();
        QVERIFY(f.store->IsOpen());
        QCOMPARE(readFile(f.data()), QByteArray());
        QCOMPARE(f.store->CountRecords(), 0);
        // Creating where nothing was makes the file.
        QVERIFY(QFile::remove(f.data()));
        f.store->CreateRecordFile();
        QCOMPARE(readFile(f.data()), QByteArray());
        std::memcpy(&RecordStoreProbe::buffer(*f.store), record(u"Neu"_qs).constData(), RecordSize);
        f.store->WriteRecordAt(0, RecordStoreProbe::buffer(*f.store));
        QCOMPARE(readFile(f.data()), record(u"Neu"_qs));
    }

    // A new data file's folder entry reaches the disk before the first record is written into it;
    // a folder that cannot be flushed at all (EINVAL) is no error.
    void createFlushesItsFolder_data() {
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("code");
        QTest::newRow("flushed") << 0 << 0;
        QTest::newRow("folder cannot be flushed") << EINVAL << 0;
        QTest::newRow("flush fails") << EIO << 1117;
    }

    void createFlushesItsFolder() {
        QFETCH(int, err);
        QFETCH(int, code);
        Folder f;
        // With err 0 the operation None is planned, which adds no failure, and the row shows the
        // undisturbed sequence.
        f.io->plan(err ? FaultyIo::Fsync : FaultyIo::None, 0, err);
        QCOMPARE(errorOf([&] { f.store->CreateRecordFile(); }), code);
        // The new file is open before the folder is flushed. The log shows no truncation because
        // ftruncate is not recorded. If the flush fails, the data file is closed as the last step.
        QStringList calls{u"open Records.dat"_qs, u"open folder"_qs, u"fsync folder"_qs, u"close folder"_qs};
        if (code != 0)
            calls << u"close Records.dat"_qs;
        QCOMPARE(f.io->log, calls);
        QCOMPARE(readFile(f.data()), QByteArray());
        // A failed create leaves the data file closed, as any failed create does.
        QCOMPARE(f.store->IsOpen(), code == 0);
        QCOMPARE(f.io->openDescriptors(), int(code == 0));
        if (code != 0)
            return;
        std::memcpy(&RecordStoreProbe::buffer(*f.store), record(u"Neu"_qs).constData(), RecordSize);
        f.store->WriteRecordAt(0, RecordStoreProbe::buffer(*f.store));
        // The first four entries belong to the create. The save adds one write and one flush of
        // the file; the folder is not flushed again, because its entry has not changed.
        QCOMPARE(f.io->log.mid(4), QStringList({u"pwrite Records.dat"_qs, u"fdatasync Records.dat"_qs}));
        QCOMPARE(readFile(f.data()), record(u"Neu"_qs));
    }

    void readRecordAt() {
        Folder f;
        const QByteArray file = record(u"A"_qs) + record(u"B"_qs) + record(u"C"_qs) + QByteArray(100, 's');
        f.start(file);
        f.store->ReadRecordAt(2);
        QCOMPARE(bufferBytes(*f.store), record(u"C"_qs));
        f.store->ReadRecordAt(1);
        QCOMPARE(bufferBytes(*f.store), record(u"B"_qs));
        // Into the incomplete last record: 100, the buffer holds what was read over what it held.
        QCOMPARE(errorOf([&] { f.store->ReadRecordAt(3); }), 100);
        // The read got 100 bytes before the end of the file. They replace the start of the buffer,
        // and the other 779 bytes are still those of B from the read before.
        QCOMPARE(bufferBytes(*f.store), QByteArray(100, 's') + record(u"B"_qs).mid(100));
        QVERIFY(f.store->IsOpen());
        // Far behind the end nothing at all can be read, and the error is the same 100 as for a
        // part record. A negative position is refused with EINVAL instead.
        QCOMPARE(errorOf([&] { f.store->ReadRecordAt(40); }), 100);
        QCOMPARE(errorOf([&] { f.store->ReadRecordAt(-1); }), EINVAL);
        f.io->plan(FaultyIo::Pread, 0, EIO);
        QCOMPARE(errorOf([&] { f.store->ReadRecordAt(0); }), 1117);
        QVERIFY(f.store->IsOpen());
        f.store->ReadRecordAt(0); // the next operation starts afresh
        QCOMPARE(bufferBytes(*f.store), record(u"A"_qs));
    }

    void writeRecordAt() {
        Folder f;
        const QByteArray a = record(u"A"_qs), b = record(u"B"_qs), c = record(u"C"_qs), x = record(u"X"_qs);
        f.start(a + b + c + QByteArray(100, 's')); // 2,737 bytes: three records and stray bytes
        std::memcpy(&RecordStoreProbe::buffer(*f.store), x.constData(), RecordSize);
        f.io->log.clear();
        f.store->WriteRecordAt(1, RecordStoreProbe::buffer(*f.store));
        QCOMPARE(readFile(f.data()), a + x + c + QByteArray(100, 's'));
        // The record is on the disk before the write returns.
        QCOMPARE(f.io->log, QStringList({u"pwrite Records.dat"_qs, u"fdatasync Records.dat"_qs}));
        // Appending goes over the stray bytes, and the file ends after the new record.
        f.store->WriteRecordAt(3, RecordStoreProbe::buffer(*f.store));
        // Four records of 879 bytes are 3516. The new record starts at 2637, where the stray bytes
        // began, and is longer than they were, so nothing of them remains.
        QCOMPARE(readFile(f.data()).size(), 3516);
        QCOMPARE(readFile(f.data()), a + x + c + x);
        QCOMPARE(f.store->CountRecords(), 4);
        QCOMPARE(errorOf([&] { f.store->WriteRecordAt(-1, RecordStoreProbe::buffer(*f.store)); }), EINVAL);
    }

    // Position 1 replaces a record, 3 appends one and 5 lies behind the end. `partial` is what the
    // first write stores before the error, `writtenBytes` what is still there after the store has
    // tried to undo the save, and `count` the record count expected then.
    void writeFailures_data() {
        QTest::addColumn<bool>("blanking"); // BlankRecordAt rather than WriteRecordAt
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("partial");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("undoOp"); // a call that fails while the file is put back
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("writtenBytes"); // of the new record that are on the file afterwards
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("mayDiffer");
        using F = FaultyIo;
        QTest::newRow("disk full at once")
            << false << int(F::Pwrite) << ENOSPC << 0 << 1 << int(F::None) << 101 << 0 << 3 << false;
        QTest::newRow("disk full after 100 bytes")
            << false << int(F::Pwrite) << ENOSPC << 100 << 1 << int(F::None) << 101 << 0 << 3 << false;
        QTest::newRow("append, disk full after 100")
            << false << int(F::Pwrite) << ENOSPC << 100 << 3 << int(F::None) << 101 << 0 << 3 << false;
        QTest::newRow("quota") << false << int(F::Pwrite) << EDQUOT << 0 << 3 << int(F::None) << 101 << 0 << 3
                               << false;
        QTest::newRow("I/O error") << false << int(F::Pwrite) << EIO << 0 << 0 << int(F::None) << 1117 << 0
                                   << 3 << false;
        QTest::newRow("flush to disk fails")
            << false << int(F::Fdatasync) << EIO << 0 << 1 << int(F::None) << 1117 << 0 << 3 << false;
        QTest::newRow("flush, disk full")
            << false << int(F::Fdatasync) << ENOSPC << 0 << 1 << int(F::None) << 101 << 0 << 3 << false;
        QTest::newRow("append, flush fails")
            << false << int(F::Fdatasync) << EIO << 0 << 3 << int(F::None) << 1117 << 0 << 3 << false;
        // A record at position 5 starts at 4395, beyond the end at 2637, so writing it also
        // creates a gap. Undoing the save has to cut the file back to its old length, not only
        // remove the record.
        QTest::newRow("append past the end, flush fails")
            << false << int(F::Fdatasync) << EIO << 0 << 5 << int(F::None) << 1117 << 0 << 3 << false;
        QTest::newRow("blank, flush fails")
            << true << int(F::Fdatasync) << EIO << 0 << 1 << int(F::None) << 1117 << 0 << 3 << false;
        // The file cannot be put back either: the error says so, and the count covers the file.
        QTest::newRow("flush fails, old record cannot be written back")
            << false << int(F::Fdatasync) << EIO << 0 << 1 << int(F::Pwrite) << 1117 << 879 << 3 << true;
        // Two failures of the same call are planned and are used in turn: the first hits the save,
        // the second the flush of the old record. The old bytes can be read again, but nothing
        // guarantees that they are on the disk, so the error still says that the file may differ.
        QTest::newRow("flush fails, put back but not flushed")
            << false << int(F::Fdatasync) << EIO << 0 << 1 << int(F::Fdatasync) << 1117 << 0 << 3 << true;
        // The whole record stays on the file, so the count must grow to 4, although the save
        // failed. After the short write in the next row only 100 bytes stay, no whole record, and
        // the count remains 3.
        QTest::newRow("append, flush fails, cannot cut back")
            << false << int(F::Fdatasync) << EIO << 0 << 3 << int(F::Ftruncate) << 1117 << 879 << 4 << true;
        QTest::newRow("append, short write, cannot cut back")
            << false << int(F::Pwrite) << ENOSPC << 100 << 3 << int(F::Ftruncate) << 101 << 100 << 3 << true;
        QTest::newRow("blank, flush fails, cannot write back")
            << true << int(F::Fdatasync) << EIO << 0 << 1 << int(F::Pwrite) << 1117 << 879 << 3 << true;
    }

    // A failed save leaves the file as it was (the caller is told nothing was saved), open, and
    // the record count as it was; when even that fails, the error says the file may differ.
    void writeFailures() {
        QFETCH(bool, blanking);
        QFETCH(int, op);
        QFETCH(int, err);
        QFETCH(int, partial);
        QFETCH(int, position);
        QFETCH(int, undoOp);
        QFETCH(int, code);
        QFETCH(int, writtenBytes);
        QFETCH(int, count);
        QFETCH(bool, mayDiffer);
        Folder f;
        const QByteArray old = record(u"A"_qs) + record(u"B"_qs) + record(u"C"_qs);
        f.start(old);
        const QByteArray x = blanking ? blank(u"B"_qs) : record(u"X"_qs);
        // BlankRecordAt is used with the record already in the buffer, as after a look-up. All
        // blanking rows use position 1, where B lies, so x is B with an empty name.
        if (blanking)
            f.store->ReadRecordAt(position);
        else
            std::memcpy(&RecordStoreProbe::buffer(*f.store), x.constData(), RecordSize);
        f.io->plan(FaultyIo::Op(op), 0, err, partial);
        if (undoOp != FaultyIo::None) // a write back is the second write
            f.io->alsoFail(FaultyIo::Op(undoOp), undoOp == FaultyIo::Pwrite ? 1 : 0, EIO);
        int error = 0;
        bool differs = false;
        try {
            if (blanking)
                f.store->BlankRecordAt(position);
            else
                f.store->WriteRecordAt(position, RecordStoreProbe::buffer(*f.store));
        } catch (const StoreError &e) {
            error = e.code();
            differs = e.fileMayDiffer();
        }
        QVERIFY(f.io->fired());
        QCOMPARE(error, code);
        QCOMPARE(differs, mayDiffer);
        QByteArray expected = old;
        // Puts the bytes that could not be undone into the old contents. For the short append that
        // is 100 bytes at 3 * 879 = 2637, the end of the file, which makes it longer by 100.
        expected.replace(position * 879, writtenBytes, x.left(writtenBytes));
        QCOMPARE(readFile(f.data()), expected);
        QVERIFY(f.store->IsOpen());
        // The store must have adjusted the count itself, because CountRecords is not called again
        // after the failure.
        QCOMPARE(f.store->recordCount(), count);
        // The buffer holds the record that was to be saved, as after a successful save.
        QCOMPARE(bufferBytes(*f.store), x);
    }

    // A signal may interrupt a call before it did anything (EINTR): the store makes it again and
    // the operation succeeds as if nothing had happened. Close is never made again: on Linux the
    // descriptor is gone after it, whatever it reports.
    void interruptedCallsAreMadeAgain_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("skip");
        QTest::addColumn<bool>("again");
        using F = FaultyIo;
        QTest::newRow("open") << u"open"_qs << int(F::Open) << 0 << true;
        QTest::newRow("size after open") << u"open"_qs << int(F::Fstat) << 0 << true;
        QTest::newRow("close before open") << u"open"_qs << int(F::Close) << 0 << false;
        QTest::newRow("create, truncate") << u"create"_qs << int(F::Ftruncate) << 0 << true;
        QTest::newRow("create, flush folder") << u"create"_qs << int(F::Fsync) << 0 << true;
        // The file is open when the action begins, so the first close is that of the data file and
        // the second that of the folder.
        QTest::newRow("create, close folder") << u"create"_qs << int(F::Close) << 1 << false;
        QTest::newRow("read") << u"read"_qs << int(F::Pread) << 0 << true;
        QTest::newRow("write") << u"write"_qs << int(F::Pwrite) << 0 << true;
        QTest::newRow("flush record") << u"write"_qs << int(F::Fdatasync) << 0 << true;
        QTest::newRow("exists") << u"exists"_qs << int(F::Stat) << 0 << true;
        QTest::newRow("delete temp") << u"delete temp"_qs << int(F::Unlink) << 0 << true;
        QTest::newRow("compact, read") << u"compact"_qs << int(F::Pread) << 0 << true;
        QTest::newRow("compact, copy") << u"compact"_qs << int(F::Pwrite) << 0 << true;
        QTest::newRow("compact, flush copy") << u"compact"_qs << int(F::Fsync) << 0 << true;
        QTest::newRow("compact, rename") << u"compact"_qs << int(F::Rename) << 0 << true;
        QTest::newRow("compact, flush folder") << u"compact"_qs << int(F::Fsync) << 1 << true;
        // The first close in a compaction comes from reopening the data file. The temporary file
        // is the second and the data file the third.
        QTest::newRow("compact, close temp") << u"compact"_qs << int(F::Close) << 1 << false;
        QTest::newRow("compact, close data") << u"compact"_qs << int(F::Close) << 2 << false;
    }

    void interruptedCallsAreMadeAgain() {
        QFETCH(QString, action);
        QFETCH(int, op);
        QFETCH(int, skip);
        QFETCH(bool, again);
        // An undisturbed run of the same action supplies the expected files, buffer and call
        // counts, so the table needs no expected values of its own.
        const ActionRun calm = runAction(action, FaultyIo::None, 0, 0);
        QCOMPARE(calm.error, 0);
        const ActionRun interrupted = runAction(action, FaultyIo::Op(op), skip, EINTR);
        QVERIFY(interrupted.fired);
        QCOMPARE(interrupted.error, 0);
        QCOMPARE(interrupted.file, calm.file);
        QCOMPARE(interrupted.open, calm.open);
        QCOMPARE(interrupted.buffer, calm.buffer);
        // The whole map is compared. A repeated call must show up as exactly one more of its own
        // kind, and no other call may be made more or less often; for a close the counts must not
        // change at all.
        std::map<FaultyIo::Op, int> expectedCalls = calm.calls;
        if (again)
            ++expectedCalls[FaultyIo::Op(op)];
        QCOMPARE(interrupted.calls, expectedCalls);
    }

    // An errno the table does not map keeps its own number, unless that number is one of the
    // table's: a network file system's ENETDOWN (100) is no read past the end of the file.
    void unmappedErrnoNumbers_data() {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("code");
        using F = FaultyIo;
        // On Linux ENETDOWN is 100, which already means a read past the end. Such numbers are
        // moved up by 10000, so 100 becomes 10100 and ESRCH, 3, becomes 10003. ENOTCONN collides
        // with nothing and stays as it is.
        QTest::newRow("network down, read") << int(F::Pread) << ENETDOWN << 10100;
        QTest::newRow("not connected, read") << int(F::Pread) << ENOTCONN << ENOTCONN;
        QTest::newRow("network unreachable, write") << int(F::Pwrite) << ENETUNREACH << 10101;
        QTest::newRow("network reset, read") << int(F::Pread) << ENETRESET << 10102;
        QTest::newRow("connection aborted, flush") << int(F::Fdatasync) << ECONNABORTED << 10103;
        QTest::newRow("no such process, write") << int(F::Pwrite) << ESRCH << 10003;
        QTest::newRow("stale handle, read") << int(F::Pread) << ESTALE << ESTALE;
    }

    void unmappedErrnoNumbers() {
        QFETCH(int, op);
        QFETCH(int, err);
        QFETCH(int, code);
        // Of the planned calls only pread belongs to the read action; pwrite and fdatasync are
        // reached by the write.
        const ActionRun run =
            runAction(op == FaultyIo::Pread ? u"read"_qs : u"write"_qs, FaultyIo::Op(op), 0, err);
        QVERIFY(run.fired);
        QCOMPARE(run.error, code);
        QCOMPARE(StoreError(run.error).message(), QStringLiteral("E/A-Fehler %1.").arg(code));
        QVERIFY(run.open);
    }

    void blankRecordAt() {
        Folder f;
        const QByteArray a = record(u"A"_qs), b = record(u"B"_qs);
        f.start(a + b);
        // The look-up is more than a check: it leaves record B in the buffer, and that is the
        // record which is then blanked.
        QCOMPARE(f.store->FindRecordByName(u"B"_qs, 2), 1);
        f.store->BlankRecordAt(1);
        QCOMPARE(readFile(f.data()), a + blank(u"B"_qs));
        QCOMPARE(f.store->recordCount(), 2);
        // A blank record is an ordinary record with an empty name.
        QCOMPARE(f.store->FindRecordByName(QString(), 2), 1);
    }

    void findRecordByName_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("position");   // -1 nothing found, -2 fails with 100
        QTest::addColumn<QString>("buffer"); // name of the record in the buffer afterwards; "-" untouched
        // File: Anna, Bert, anna, Bert, Zoë, Lukasz, blank (Max), 100 stray bytes.
        QTest::newRow("first") << u"Anna"_qs << 7 << 0 << u"Anna"_qs;
        QTest::newRow("lower of two") << u"Bert"_qs << 7 << 1 << u"Bert"_qs;
        QTest::newRow("case counts") << u"anna"_qs << 7 << 2 << u"anna"_qs;
        QTest::newRow("case differs, no match") << u"ANNA"_qs << 7 << -1 << u"Max"_qs;
        QTest::newRow("non-ASCII") << u"Zoë"_qs << 7 << 4 << u"Zoë"_qs;
        QTest::newRow("limit 0 reads nothing") << u"Anna"_qs << 0 << -1 << u"-"_qs;
        QTest::newRow("negative limit") << u"Anna"_qs << -3 << -1 << u"-"_qs;
        // Limit 4 covers the positions 0 to 3. The last one read is the second Bert, which stays
        // in the buffer.
        QTest::newRow("beyond the limit") << u"Zoë"_qs << 4 << -1 << u"Bert"_qs;
        QTest::newRow("limit past the end, found") << u"Zoë"_qs << 50 << 4 << u"Zoë"_qs;
        // A limit beyond the end is an error only if the search gets that far. Zoë is found at 4
        // before the end matters, while Quirin is sought through all seven records and then meets
        // the part record.
        QTest::newRow("limit past the end, not found") << u"Quirin"_qs << 50 << -2 << u""_qs;
        // The file holds the text that best fit produced. The typed text is not converted before
        // the comparison, so Ł does not match the stored L, while the next row finds the record
        // under the name it is read back with.
        QTest::newRow("stored by best fit, typed text") << u"Łukasz"_qs << 7 << -1 << u"Max"_qs;
        QTest::newRow("stored by best fit, stored text") << u"Lukasz"_qs << 7 << 5 << u"Lukasz"_qs;
        QTest::newRow("empty text finds the blank") << QString() << 7 << 6 << u"Max"_qs;
        QTest::newRow("trailing space differs") << u"Anna "_qs << 7 << -1 << u"Max"_qs;
        // The text is not cut to the field's 40 bytes before it is compared.
        QTest::newRow("longer than a name can be") << QString(41, u'A') << 7 << -1 << u"Max"_qs;
    }

    void findRecordByName() {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(int, position);
        QFETCH(QString, buffer);
        Folder f;
        const QByteArray file = record(u"Anna"_qs) + record(u"Bert"_qs) + record(u"anna"_qs) +
                                record(u"Bert"_qs) + record(u"Zoë"_qs) + record(u"Łukasz"_qs) +
                                blank(u"Max"_qs) + QByteArray(100, 's');
        f.start(file);
        fillBuffer(*f.store, 'u');
        // A failing QCOMPARE returns only from the lambda, not from the test. The check that
        // follows ends the test in that case, so that no misleading second failure is reported. In
        // the rows with -2 the look-up throws and the comparison is never reached.
        const int error = errorOf([&] { QCOMPARE(f.store->FindRecordByName(text, limit), position); });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(error, position == -2 ? 100 : 0);
        // A limit of 0 or less must leave the marker bytes alone. After error 100 the 100 stray
        // bytes lie over the start of the last whole record, just as after a single read behind
        // the end.
        if (buffer == u"-"_qs)
            QCOMPARE(bufferBytes(*f.store), QByteArray(879, 'u'));
        else if (position == -2)
            QCOMPARE(bufferBytes(*f.store), QByteArray(100, 's') + blank(u"Max"_qs).mid(100));
        else if (buffer == u"Max"_qs)
            QCOMPARE(bufferBytes(*f.store), blank(u"Max"_qs));
        else
            QCOMPARE(bufferBytes(*f.store), record(buffer == u"Lukasz"_qs ? u"Łukasz"_qs : buffer));
        QVERIFY(f.store->IsOpen());
    }

    void findOnClosedFile() {
        Folder f;
        // With limit 0 there is nothing to read, so the closed file is not noticed; with limit 1
        // the first read reports it.
        QCOMPARE(f.store->FindRecordByName(u"A"_qs, 0), -1);
        QCOMPARE(errorOf([&] { f.store->FindRecordByName(u"A"_qs, 1); }), 103);
    }

    void findReadsTheFileAsItIsNow() {
        Folder f;
        f.start(record(u"A"_qs) + record(u"B"_qs));
        QCOMPARE(f.store->FindRecordByName(u"B"_qs, 2), 1);
        // Another program changes the file meanwhile: no stale answer.
        {
            // The file object lives in a block of its own, so that it is closed, and its data
            // handed to the system, before the store searches again.
            QFile file(f.data());
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.write(record(u"B"_qs) + record(u"A"_qs));
        }
        QCOMPARE(f.store->FindRecordByName(u"B"_qs, 2), 0);
    }

    // Block-wise look-up and names against the record-by-record way, over several blocks, with
    // duplicates, damaged length bytes, stray bytes and (in the double-byte pages) split pairs.
    void sameAsRecordByRecord_data() {
        QTest::addColumn<int>("codePage");
        QTest::newRow("1252") << 1252;
        QTest::newRow("1251") << 1251;
        QTest::newRow("874") << 874;
        QTest::newRow("932") << 932;
        QTest::newRow("936") << 936;
        QTest::newRow("949") << 949;
    }

    void sameAsRecordByRecord() {
        QFETCH(int, codePage);
        const CodePage &cp = codePageNumber(codePage);
        Folder f(codePage);
        // The code page is the seed, so each row has its own data but the same data in every run,
        // and a failure can be repeated.
        QRandomGenerator rng{quint32(codePage)};
        // ASCII characters mixed with high bytes. In the double-byte pages random sequences of
        // them give valid pairs, invalid ones, and pairs cut by the end of the name.
        const QByteArray alphabet("aAb?\x81\x93\xfa\xdb\xff\xa4\x40", 11);
        const int records = 2600; // more than two blocks
        QByteArray file;
        QStringList texts;
        for (int i = 0; i < records; ++i) {
            QByteArray r(879, '\0');
            for (int k = 0; k < 879; ++k)
                r[k] = alphabet[rng.bounded(alphabet.size())];
            // About one record in eight gets a length from 41 to 255, more than the field holds,
            // and must be read as 40 bytes. The others have 0 to 4 bytes, so equal and empty names
            // occur often.
            const int length = rng.bounded(8) == 0 ? 41 + rng.bounded(215) : rng.bounded(5);
            r[0] = char(length);
            file += r;
            // Names of records spread over the file, some of them damaged, some found earlier.
            if (i % 97 == 13)
                texts << readFieldBytes(std::uint8_t(length), r.constData() + 1, 40, cp);
        }
        file += QByteArray(300, 'a');
        // Beside names taken from the file: one that does not occur, a letter that none of these
        // pages may hold, the two default characters that undecodable bytes can turn into, and a
        // name of full length.
        texts << u"nirgends"_qs << u"Ł"_qs << u"\u30FB"_qs << QString(u'?') << QString(40, u'a');
        f.start(file);
        QCOMPARE(f.store->recordCount(), records);

        // A block holds 1192 records, so the limits end just before, at and just behind the first
        // block, at and behind the second (2384), at the last record, and behind the end of the
        // file.
        const QList<int> limits{0, 1, 1191, 1192, 1193, 2384, 2385, records, records + 1, records + 4000};
        int compared = 0;
        for (const QString &text : std::as_const(texts)) {
            for (int limit : limits) {
                // The marker is written before each of the two searches. Otherwise the second
                // would start with the first one's buffer, and a record it failed to load would go
                // unnoticed.
                fillBuffer(*f.store, 'u');
                const Outcome expected = referenceFind(*f.store, text, limit);
                fillBuffer(*f.store, 'u');
                const Outcome actual = blockFind(*f.store, text, limit);
                if (!(actual == expected))
                    QFAIL(
                        qPrintable(QStringLiteral("text %1 limit %2: %3/%4 instead of %5/%6, buffer %7")
                                       .arg(text.toHtmlEscaped())
                                       .arg(limit)
                                       .arg(actual.position)
                                       .arg(actual.error)
                                       .arg(expected.position)
                                       .arg(expected.error)
                                       .arg(actual.buffer == expected.buffer ? u"same"_qs : u"differs"_qs)));
                ++compared;
            }
        }
        // Guards against a table that has become almost empty: 27 names from the file and 5 fixed
        // texts with ten limits each make 320 comparisons.
        QVERIFY(compared > 100);

        // All names at start-up, and a count that is too large for the file.
        QStringList expectedNames;
        for (int p = 0; p < records; ++p) {
            f.store->ReadRecordAt(p);
            expectedNames << readField(RecordStoreProbe::buffer(*f.store).Name, cp);
        }
        const QByteArray lastRecord = bufferBytes(*f.store);
        fillBuffer(*f.store, 'u');
        QCOMPARE(f.store->ReadAllNames(), expectedNames);
        // Reading all names must leave the last record in the buffer, as reading the records one
        // by one does.
        QCOMPARE(bufferBytes(*f.store), lastRecord);
        // A count larger than the file is what the store has when another program shortens the
        // file after it was counted.
        RecordStoreProbe::setRecordCount(*f.store, records + 1);
        QCOMPARE(errorOf([&] { f.store->ReadAllNames(); }), 100);
        // The failed read got the 300 stray bytes, which now lie over the start of the last whole
        // record.
        QCOMPARE(bufferBytes(*f.store), file.mid(records * 879) + lastRecord.mid(300));
        // The names read before a failure are handed back: all at the end of the file, the
        // first block's when the second block's read fails.
        QStringList partial{u"before"_qs};
        QCOMPARE(errorOf([&] { f.store->ReadAllNames(partial); }), 100);
        QCOMPARE(partial, QStringList{u"before"_qs} + expectedNames);
        partial.clear();
        // The first block is read and the second read fails, so the names of exactly 1192 records
        // must have been handed over.
        f.io->plan(FaultyIo::Pread, 1, EIO);
        QCOMPARE(errorOf([&] { f.store->ReadAllNames(partial); }), 1117);
        QCOMPARE(partial, expectedNames.mid(0, 1192));
    }

    void scanRecords() {
        Folder f;
        QByteArray file;
        for (int i = 0; i < 1500; ++i)
            file += record(QString::number(i));
        f.start(file + "xyz");
        fillBuffer(*f.store, 'u');
        int next = 0;
        // The callback returns whether to go on. It cannot use QCOMPARE, which returns no value,
        // so a wrong record stops the scan and shows up as a count below 1500.
        f.store->ScanRecords(1500, [&](int p, const TAddressRecord &r) {
            if (p != next ||
                QByteArray(reinterpret_cast<const char *>(&r), 879) != record(QString::number(p)))
                return false;
            ++next;
            return true;
        });
        QCOMPARE(next, 1500);
        // Unlike a look-up, a scan passes the records to the callback and leaves the store's
        // buffer alone.
        QCOMPARE(bufferBytes(*f.store), QByteArray(879, 'u'));
        // Stops when told to.
        int visited = 0;
        // The record at position 1200 is still visited before its answer stops the scan; 0 to 1200
        // are 1201 visits. The stop lies in the second block, behind the first 1192 records.
        f.store->ScanRecords(1500, [&](int p, const TAddressRecord &) { return ++visited, p < 1200; });
        QCOMPARE(visited, 1201);
        // Past the end it fails as ReadRecordAt would, after visiting every whole record.
        visited = 0;
        // The callback returns the visit number, which is never 0 and so means go on. The scan
        // ends only at the three stray bytes, where record 1500 would begin.
        QCOMPARE(errorOf([&] {
                     f.store->ScanRecords(1501, [&](int, const TAddressRecord &) { return ++visited; });
                 }),
                 100);
        QCOMPARE(visited, 1500);
        f.store->ScanRecords(0, [&](int, const TAddressRecord &) { return ++visited, true; });
        QCOMPARE(visited, 1500);
    }

    void compact_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("compacted");
        QTest::addColumn<QByteArray>("lastRead"); // RecordBuffer afterwards
        const QByteArray a = record(u"A"_qs), b = record(u"B"_qs), c = record(u"C"_qs);
        QTest::newRow("no blank records") << a + b + c << a + b + c << c;
        QTest::newRow("blank in the middle") << a + blank(u"B"_qs) + c << a + c << c;
        // The buffer ends up with the last record read, not the last one copied: the blank C is
        // read, left out of the copy and still in the buffer.
        QTest::newRow("blank at the end") << a + b + blank(u"C"_qs) << a + b << blank(u"C"_qs);
        QTest::newRow("only record blank") << blank(u"A"_qs) << QByteArray() << blank(u"A"_qs);
        QTest::newRow("empty file") << QByteArray() << QByteArray() << QByteArray(879, 'u');
        QTest::newRow("stray bytes dropped") << a + b + c + QByteArray(100, 's') << a + b + c << c;
        QByteArray many, manyCompacted;
        // Every third record is blank, so 2000 of 3000 remain. The last one, 2999, leaves a
        // remainder of 2 when divided by 3 and is kept, which makes it the record expected in the
        // buffer.
        for (int i = 0; i < 3000; ++i) {
            const QString name = QString::number(i);
            many += i % 3 == 1 ? blank(name) : record(name);
            if (i % 3 != 1)
                manyCompacted += record(name);
        }
        QTest::newRow("several blocks") << many + "ab" << manyCompacted << record(u"2999"_qs);
    }

    void compact() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, compacted);
        QFETCH(QByteArray, lastRead);
        Folder f;
        f.start(file);
        fillBuffer(*f.store, 'u');
        f.io->log.clear();
        f.store->CompactRecordFile();
        QCOMPARE(readFile(f.data()).size(), compacted.size());
        QVERIFY(readFile(f.data()) == compacted);
        // Read before CountRecords is called again, so the compaction must have set the new count
        // itself.
        QCOMPARE(f.store->recordCount(), int(compacted.size() / 879));
        QCOMPARE(bufferBytes(*f.store), lastRead);
        QVERIFY(!QFile::exists(f.temp()));
        QVERIFY(f.store->IsOpen());
        QVERIFY(!f.store->IsTempOpen());
        QCOMPARE(f.store->CountRecords(), f.store->recordCount());
        QCOMPARE(f.io->openDescriptors(), 1);
        // Durability: the copy reaches the disk before the rename, the folder entry after it.
        const QStringList &log = f.io->log;
        // indexOf gives -1 for an entry that is not there, which would pass as earlier than
        // anything. Only the first entry needs its own check for this; each following comparison
        // demands a position greater than the one before.
        const auto at = [&](const QString &entry) { return log.indexOf(entry); };
        QVERIFY2(at(u"fsync RecTemp.dat"_qs) >= 0, qPrintable(log.join(u", "_qs)));
        QVERIFY(at(u"fsync RecTemp.dat"_qs) < at(u"rename RecTemp.dat Records.dat"_qs));
        QVERIFY(at(u"rename RecTemp.dat Records.dat"_qs) < at(u"fsync folder"_qs));
        // The first open of this name is the one that reads the old file, so the last one is
        // sought: the compacted file may be opened only after its folder entry has been flushed.
        QVERIFY(at(u"fsync folder"_qs) < log.lastIndexOf(u"open Records.dat"_qs));
    }

    // The count measured before is the bound: records another program appended are not copied.
    void compactUsesTheCountMeasuredBefore() {
        Folder f;
        f.start(record(u"A"_qs) + blank(u"B"_qs));
        {
            QFile file(f.data());
            QVERIFY(file.open(QIODevice::Append));
            file.write(record(u"C"_qs));
        }
        f.store->CompactRecordFile();
        QCOMPARE(readFile(f.data()), record(u"A"_qs));
        QCOMPARE(f.store->recordCount(), 1);
        // A count larger than the file: the copy stops with 100 and the data file stays as it was.
        f.start(record(u"A"_qs) + blank(u"B"_qs));
        // With a count of 3 and only two records on the file, the third read meets the end. A has
        // been copied by then, and the temporary file stays, still open, with that one record.
        RecordStoreProbe::setRecordCount(*f.store, 3);
        QCOMPARE(errorOf([&] { f.store->CompactRecordFile(); }), 100);
        QCOMPARE(readFile(f.data()), record(u"A"_qs) + blank(u"B"_qs));
        QCOMPARE(readFile(f.temp()), record(u"A"_qs));
        QVERIFY(f.store->IsOpen());
        QVERIFY(f.store->IsTempOpen());
    }

    void compactFailures_data() {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("partial");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("dataOpen");
        QTest::addColumn<bool>("tempOpen");
        QTest::addColumn<bool>("tempLeft");
        QTest::addColumn<bool>("replaced");
        using F = FaultyIo;
        // Opens: 0 temp file, 1 data file again, 2 folder, 3 compacted file. Closes: 0 data file
        // before reopening, 1 temp file, 2 data file. Fsyncs: 0 temp file, 1 folder.
        QTest::newRow("1 create temp, no rights")
            << int(F::Open) << 0 << EACCES << 0 << 5 << true << false << false << false;
        // The code 102 also serves as the sign for compactFailures to take the temporary path
        // away; no failure of the file layer is planned.
        QTest::newRow("1 create temp, no path")
            << int(F::None) << 0 << 0 << 0 << 102 << true << false << false << false;
        // In this stage the temporary file exists already and stays open, while the data file has
        // been closed and could not be opened again.
        QTest::newRow("2 reopen data")
            << int(F::Open) << 1 << EMFILE << 0 << 4 << false << true << true << false;
        QTest::newRow("2 close before reopen")
            << int(F::Close) << 0 << EIO << 0 << 1117 << false << true << true << false;
        QTest::newRow("3 read") << int(F::Pread) << 0 << EIO << 0 << 1117 << true << true << true << false;
        QTest::newRow("3 disk full") << int(F::Pwrite) << 0 << ENOSPC << 0 << 101 << true << true << true
                                     << false;
        QTest::newRow("3 short write")
            << int(F::Pwrite) << 0 << ENOSPC << 500 << 101 << true << true << true << false;
        QTest::newRow("3 flush copy")
            << int(F::Fsync) << 0 << EIO << 0 << 1117 << true << true << true << false;
        QTest::newRow("4 close temp")
            << int(F::Close) << 1 << EIO << 0 << 1117 << false << false << true << false;
        QTest::newRow("4 close data")
            << int(F::Close) << 2 << EIO << 0 << 1117 << false << false << true << false;
        QTest::newRow("5 rename") << int(F::Rename) << 0 << EXDEV << 0 << EXDEV << false << false << true
                                  << false;
        QTest::newRow("5 rename, no rights")
            << int(F::Rename) << 0 << EACCES << 0 << 5 << false << false << true << false;
        // The rename has taken place, so the new contents stay although the compaction reports an
        // error. The temporary name is gone, because the file now bears the data file's name.
        QTest::newRow("5 flush folder")
            << int(F::Fsync) << 1 << EIO << 0 << 1117 << false << false << false << true;
        QTest::newRow("6 reopen") << int(F::Open) << 3 << ENFILE << 0 << 4 << false << false << false << true;
    }

    void compactFailures() {
        QFETCH(int, op);
        QFETCH(int, skip);
        QFETCH(int, err);
        QFETCH(int, partial);
        QFETCH(int, code);
        QFETCH(bool, dataOpen);
        QFETCH(bool, tempOpen);
        QFETCH(bool, tempLeft);
        QFETCH(bool, replaced);
        Folder f;
        const QByteArray before = record(u"A"_qs) + blank(u"B"_qs) + record(u"C"_qs);
        f.start(before);
        if (code == 102)
            f.store->setPaths(f.store->dataPath(), QString());
        f.io->plan(FaultyIo::Op(op), skip, err, partial);
        QCOMPARE(errorOf([&] { f.store->CompactRecordFile(); }), code);
        QCOMPARE(readFile(f.data()), replaced ? record(u"A"_qs) + record(u"C"_qs) : before);
        QCOMPARE(f.store->IsOpen(), dataOpen);
        QCOMPARE(f.store->IsTempOpen(), tempOpen);
        QCOMPARE(QFile::exists(f.temp()), tempLeft);
        // After a failure the count stays at 3, even in the rows where the file has already been
        // replaced and holds only two records. It is right again only after CountRecords.
        QCOMPARE(f.store->recordCount(), 3);
        // Each open state must correspond to one descriptor, so a file that is reported closed but
        // was never given back is found here.
        QCOMPARE(f.io->openDescriptors(), int(dataOpen) + int(tempOpen));
        // Start-up removes the leftover, and the next compaction does the whole job.
        if (f.store->tempPath().isEmpty())
            f.store->setPaths(f.store->dataPath(), f.dir.filePath(u"RecTemp.dat"_qs));
        f.store->DeleteTempFile();
        QVERIFY(!QFile::exists(f.temp()));
        QVERIFY(!f.store->IsTempOpen());
        // Several rows leave the data file closed, and some leave a count that no longer fits, so
        // the second compaction begins with opening and counting, as start-up does. It must
        // succeed in the replaced rows too, where nothing blank is left.
        f.store->OpenRecordFile();
        f.store->CountRecords();
        f.store->CompactRecordFile();
        QCOMPARE(readFile(f.data()), record(u"A"_qs) + record(u"C"_qs));
        QCOMPARE(f.store->recordCount(), 2);
    }

    void deleteTempFile() {
        Folder f;
        f.store->DeleteTempFile(); // nothing there: nothing to do
        writeFile(f.temp(), record(u"A"_qs));
        f.store->DeleteTempFile();
        QVERIFY(!QFile::exists(f.temp()));
        f.store->setPaths(f.store->dataPath(), QString());
        // No path is an error, while a path under which nothing lies is not.
        QCOMPARE(errorOf([&] { f.store->DeleteTempFile(); }), 102);
    }

    // A FIFO would block the first read (or the open) for ever: refused at once.
    void fifoIsRefusedWithoutHanging_data() {
        QTest::addColumn<QString>("op");
        QTest::newRow("open") << u"open"_qs;
        QTest::newRow("create") << u"create"_qs;
        QTest::newRow("compact") << u"compact"_qs;
    }

    void fifoIsRefusedWithoutHanging() {
        QFETCH(QString, op);
        QTemporaryDir dir(shared_.filePath(u"fifo-XXXXXX"_qs));
        QVERIFY(dir.isValid());
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(u"Records.dat"_qs)).constData(), 0666) == 0);
        Folder probe;
        probe.store->setPaths(dir.filePath(u"Records.dat"_qs), probe.store->tempPath());
        // A FIFO counts as existing, unlike a folder of that name. The refusal has to come when
        // the file is opened.
        QVERIFY(probe.store->RecordFileExists()); // it is there, just not usable
        // The operation runs in a child because a store that hangs would stop the whole test
        // program; a child can be ended after the time allowed, ten seconds by default.
        const HelperResult result = runInChild(op, dir.path(), programCopy_, false);
        QVERIFY2(result.finished, "the store hung on a FIFO");
        // Error 5 with both files closed. The row "compact" gives the same, because the helper has
        // to open the data file first and fails there.
        QCOMPARE(result.output, QByteArray("5 0 0"));
    }

    // Missing rights, as an ordinary user meets them (root could write anyway).
    void missingRights_data() {
        // The modes 0444 and 0555 deny writing to the owner as well, so the rows also hold when
        // the tests run as an ordinary user who owns the files.
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("fileMode");      // 0: no data file
        QTest::addColumn<QByteArray>("result"); // error, data file open, temp file open
        QTest::newRow("open read-only file") << u"open"_qs << 0755 << 0444 << QByteArray("5 0 0");
        QTest::newRow("create over read-only file") << u"create"_qs << 0755 << 0444 << QByteArray("5 0 0");
        QTest::newRow("create in read-only folder") << u"create"_qs << 0555 << 0 << QByteArray("5 0 0");
        // Compaction needs the folder: step 1 fails and the data file stays open.
        QTest::newRow("compact in read-only folder") << u"compact"_qs << 0555 << 0666 << QByteArray("5 1 0");
        // Writing an existing file needs no right to change its folder, so this open must succeed.
        QTest::newRow("writable file opens") << u"open"_qs << 0555 << 0666 << QByteArray("0 1 0");
    }

    void missingRights() {
        QFETCH(QString, op);
        QFETCH(int, folderMode);
        QFETCH(int, fileMode);
        QFETCH(QByteArray, result);
        QTemporaryDir dir(shared_.filePath(u"rights-XXXXXX"_qs));
        QVERIFY(dir.isValid());
        const QString data = dir.filePath(u"Records.dat"_qs);
        const QByteArray before = record(u"A"_qs) + blank(u"B"_qs);
        if (fileMode) {
            writeFile(data, before);
            QVERIFY(::chmod(QFile::encodeName(data).constData(), mode_t(fileMode)) == 0);
        }
        // Set after the data file has been written, since a read-only folder would not let an
        // ordinary user create it.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), mode_t(folderMode)) == 0);
        const HelperResult run = runInChild(op, dir.path(), programCopy_, true);
        // Restored before the first check that could leave the function, because a read-only
        // folder could not be emptied when the temporary folder is removed.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        QVERIFY(run.finished);
        QCOMPARE(run.output, result);
        if (fileMode)
            QCOMPARE(readFile(data), before);
        else
            QVERIFY(!QFile::exists(data));
    }

    // ---- the file's mode and group survive a compaction; a new data file is private ----

    void compactKeepsModeAndGroup_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("private") << 0600;
        QTest::newRow("group may read") << 0640;
        QTest::newRow("others may read, group not") << 0604;
        QTest::newRow("shared with the group") << 0660;
        QTest::newRow("everyone may write") << 0666; // more than the umask lets a new file have
    }

    void compactKeepsModeAndGroup() {
        QFETCH(int, mode);
        // This mask takes the write right of group and others from new files. The copy made by a
        // compaction can therefore only end up with 0660 or 0666 if the mode is set expressly.
        const UmaskScope umask(022);
        Folder f;
        writeFile(f.data(), record(u"A"_qs) + blank(u"B"_qs));
        const QByteArray data = QFile::encodeName(f.data());
        QVERIFY(::chmod(data.constData(), mode_t(mode)) == 0);
        // Root may give the file to another group; anyone else keeps their own.
        const gid_t group = ::geteuid() == 0 ? gid_t(65534) : statOf(f.data()).st_gid;
        // The user id -1 leaves the owner as it is and changes the group alone.
        QVERIFY(::chown(data.constData(), uid_t(-1), group) == 0);
        f.store->OpenRecordFile();
        f.store->CountRecords();
        f.store->CompactRecordFile();
        QCOMPARE(readFile(f.data()), record(u"A"_qs));
        // st_mode also holds the kind of file; the mask keeps the permission bits and the three
        // special bits above them.
        QCOMPARE(int(statOf(f.data()).st_mode & 07777), mode);
        QCOMPARE(statOf(f.data()).st_gid, group);
    }

    void newDataFileIsPrivate() {
        const UmaskScope umask(022);
        Folder f;
        f.store->CreateRecordFile();
        // The mask would allow 0644, so 0600 shows that the store asks for the private mode
        // itself.
        QCOMPARE(int(statOf(f.data()).st_mode & 07777), 0600);
        // An existing file keeps the mode its user gave it.
        f.store->CloseRecordFile();
        QVERIFY(::chmod(QFile::encodeName(f.data()).constData(), 0644) == 0);
        f.store->CreateRecordFile();
        QCOMPARE(int(statOf(f.data()).st_mode & 07777), 0644);
    }

    // ---- whatever has the temporary file's name is removed, never followed ----

    void leftOverTempKinds_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removable");
        QTest::newRow("dangling link") << u"dangling link"_qs << true;
        QTest::newRow("link to a file") << u"link to a file"_qs << true;
        QTest::newRow("link to a folder") << u"link to a folder"_qs << true;
        QTest::newRow("plain file") << u"plain file"_qs << true;
        QTest::newRow("fifo") << u"fifo"_qs << true;
        // A folder cannot be removed with unlink, so it is the one kind that stays in place.
        QTest::newRow("folder") << u"folder"_qs << false;
    }

    void deleteTempFileRemovesTheNameOnly_data() { leftOverTempKinds_data(); }

    void deleteTempFileRemovesTheNameOnly() {
        QFETCH(QString, kind);
        QFETCH(bool, removable);
        Folder f;
        const QDir dir(f.dir.path());
        QVERIFY(plant(kind, f.temp(), dir));
        // Called without errorOf: a folder that cannot be removed is no error here, and an
        // exception would fail the test.
        f.store->DeleteTempFile();
        QCOMPARE(entryExists(f.temp()), !removable);
        QVERIFY(userFilesIntact(dir));
    }

    void compactNeverWritesThroughTheTempName_data() { leftOverTempKinds_data(); }

    void compactNeverWritesThroughTheTempName() {
        QFETCH(QString, kind);
        QFETCH(bool, removable);
        Folder f;
        const QDir dir(f.dir.path());
        const QByteArray before = record(u"A"_qs) + blank(u"B"_qs) + record(u"C"_qs);
        f.start(before);
        QVERIFY(plant(kind, f.temp(), dir));
        // The folder under the temporary name makes the creation of the copy fail with 5. For the
        // other kinds the name is cleared first and the compaction goes through.
        QCOMPARE(errorOf([&] { f.store->CompactRecordFile(); }), removable ? 0 : 5);
        QVERIFY(userFilesIntact(dir));
        QCOMPARE(readFile(f.data()), removable ? record(u"A"_qs) + record(u"C"_qs) : before);
        QVERIFY(f.store->IsOpen());
        QVERIFY(!f.store->IsTempOpen());
        if (removable)
            QVERIFY(!entryExists(f.temp()));
    }

    // The planted name cannot be removed: the compaction stops before writing anything.
    void compactStopsWhenThePlantedNameStays() {
        Folder f;
        const QDir dir(f.dir.path());
        const QByteArray before = record(u"A"_qs) + blank(u"B"_qs);
        f.start(before);
        QVERIFY(plant(u"link to a file"_qs, f.temp(), dir));
        // The link to Brief.txt stays, so a store that simply opened the name would write records
        // into the user's file. It must stop with 5 instead and leave the data file open.
        f.io->plan(FaultyIo::Unlink, 0, EACCES);
        QCOMPARE(errorOf([&] { f.store->CompactRecordFile(); }), 5);
        QVERIFY(userFilesIntact(dir));
        QCOMPARE(readFile(f.data()), before);
        QVERIFY(!f.store->IsTempOpen());
        QVERIFY(f.store->IsOpen());
    }

    // ---- a data file that is a link into another folder stays a link ----

    void linkedDataFileStaysALink() {
        Folder f;
        const QDir dir(f.dir.path());
        QVERIFY(dir.mkdir(u"sync"_qs));
        const QString target = dir.filePath(u"sync/Adressen.dat"_qs);
        writeFile(target, record(u"A"_qs) + blank(u"B"_qs) + record(u"C"_qs));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
        // The link text is relative, so the store has to resolve it from the folder in which the
        // link lies.
        QVERIFY(makeLink(u"sync/Adressen.dat"_qs, f.data()));
        f.store->OpenRecordFile();
        f.store->CountRecords();
        f.io->log.clear();
        f.store->CompactRecordFile();
        QCOMPARE(QFileInfo(f.data()).symLinkTarget(), target);
        QCOMPARE(readFile(target), record(u"A"_qs) + record(u"C"_qs));
        QCOMPARE(int(statOf(target).st_mode & 07777), 0640);
        // The copy replaces the target, not the link. It is made beside the target, in "sync",
        // because a rename works only within one file system; the log shows the last parts of the
        // two paths only.
        QVERIFY(f.io->log.contains(u"rename RecTemp.dat Adressen.dat"_qs));
        QVERIFY(!entryExists(f.temp()));
        QVERIFY(!entryExists(dir.filePath(u"sync/RecTemp.dat"_qs)));
        QCOMPARE(f.store->recordCount(), 2);
        // The next save reaches the target, as before the compaction.
        f.store->WriteRecordAt(2, RecordStoreProbe::buffer(*f.store));
        // The compaction left C in the buffer as the last record read, so saving the buffer at
        // position 2 appends a second C.
        QCOMPARE(readFile(target), record(u"A"_qs) + record(u"C"_qs) + record(u"C"_qs));
        QVERIFY(QFileInfo(f.data()).isSymLink());
    }

    // A failed compaction leaves its file beside the target; start-up removes it there and beside
    // the link, and nothing else.
    void leftOversBesideLinkAndTarget() {
        Folder f;
        const QDir dir(f.dir.path());
        QVERIFY(dir.mkdir(u"sync"_qs));
        const QString target = dir.filePath(u"sync/Adressen.dat"_qs);
        const QByteArray before = record(u"A"_qs) + blank(u"B"_qs);
        writeFile(target, before);
        writeFile(dir.filePath(u"sync/Andere.dat"_qs), "andere");
        QVERIFY(makeLink(target, f.data()));
        // An older leftover beside the link. The compaction works beside the target and must not
        // touch this one, as the comparison after the failure shows.
        writeFile(f.temp(), "alt");
        f.store->OpenRecordFile();
        f.store->CountRecords();
        f.io->plan(FaultyIo::Rename, 0, EIO);
        QCOMPARE(errorOf([&] { f.store->CompactRecordFile(); }), 1117);
        QVERIFY(entryExists(dir.filePath(u"sync/RecTemp.dat"_qs)));
        QCOMPARE(readFile(f.temp()), QByteArray("alt"));

        // A second store with the same paths and without the failing file layer, like a new start
        // of the program. It has not opened the data file, so DeleteTempFile must follow the link
        // itself to find the folder of the target.
        RecordStore startUp(codePageNumber(1252), f.data(), f.temp());
        startUp.DeleteTempFile();
        QVERIFY(!entryExists(f.temp()));
        QVERIFY(!entryExists(dir.filePath(u"sync/RecTemp.dat"_qs)));
        QCOMPARE(readFile(target), before);
        QCOMPARE(readFile(dir.filePath(u"sync/Andere.dat"_qs)), QByteArray("andere"));
        QVERIFY(QFileInfo(f.data()).isSymLink());
    }

    // The data file's target itself has the temporary file's name: never removed, never replaced.
    void dataFileNamedLikeTheTempFile_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("beside the link") << u"RecTemp.dat"_qs;
        QTest::newRow("in another folder") << u"sync/RecTemp.dat"_qs;
    }

    void dataFileNamedLikeTheTempFile() {
        QFETCH(QString, target);
        Folder f;
        const QDir dir(f.dir.path());
        QVERIFY(dir.mkpath(u"sync"_qs));
        const QByteArray before = record(u"A"_qs) + blank(u"B"_qs);
        writeFile(dir.filePath(target), before);
        // In the first row the data file's target is the very file that the temporary path names,
        // in the second it is the file that a copy beside the target would be named. Deleting or
        // replacing it would destroy the addresses.
        QVERIFY(makeLink(dir.filePath(target), f.data()));
        f.store->DeleteTempFile();
        QCOMPARE(readFile(dir.filePath(target)), before);
        f.store->OpenRecordFile();
        f.store->CountRecords();
        // Since the name for the copy is taken by the data itself, the compaction is refused with
        // 5.
        QCOMPARE(errorOf([&] { f.store->CompactRecordFile(); }), 5);
        QCOMPARE(readFile(dir.filePath(target)), before);
        QVERIFY(QFileInfo(f.data()).isSymLink());
    }

    // ---- a real short write (the file size limit) is undone ----

    void shortWriteOnTheDiskIsUndone_data() {
        QTest::addColumn<QString>("op");
        QTest::newRow("one record") << u"write-limited"_qs;
        QTest::newRow("several records") << u"append-limited"_qs;
    }

    void shortWriteOnTheDiskIsUndone() {
        QFETCH(QString, op);
        QTemporaryDir dir(shared_.filePath(u"limit-XXXXXX"_qs));
        QVERIFY(dir.isValid());
        // The 50 stray bytes are overwritten by the new record, so undoing the save takes more
        // than cutting the file: they must be put back as well.
        const QByteArray before = record(u"A"_qs) + record(u"B"_qs) + QByteArray(50, 's');
        writeFile(dir.filePath(u"Records.dat"_qs), before);
        const HelperResult run = runInChild(op, dir.path(), programCopy_, false);
        QVERIFY(run.finished);
        QCOMPARE(run.output, QByteArray::number(EFBIG) + " 0 2"); // error, may differ, count
        QCOMPARE(readFile(dir.filePath(u"Records.dat"_qs)), before);
    }

    // ---- batch append ----

    void appendRecords() {
        Folder f;
        const QByteArray old = record(u"A"_qs) + blank(u"B"_qs);
        f.start(old + QByteArray(100, 's'));
        fillBuffer(*f.store, 'u');
        // The records fill two blocks of 1192 and part of a third.
        const auto added = records(2500, u"Neu "_qs); // more than two blocks
        f.io->log.clear();
        f.store->AppendRecords(added);
        // Over the stray bytes, as a record appended with WriteRecordAt; one flush in the end.
        QVERIFY(readFile(f.data()) == old + bytesOf(added));
        QCOMPARE(f.store->recordCount(), 2502);
        QCOMPARE(f.io->log.count(u"fdatasync Records.dat"_qs), 1);
        QCOMPARE(f.io->log.last(), u"fdatasync Records.dat"_qs);
        QVERIFY(f.io->log.count(u"pwrite Records.dat"_qs) < 10); // blocks, not records
        QCOMPARE(bufferBytes(*f.store), QByteArray(879, 'u'));
        QCOMPARE(f.store->CountRecords(), 2502);
        // Two records were there before, so position 2501 holds the added record number 2499, the
        // last.
        f.store->ReadRecordAt(2501);
        QCOMPARE(bufferBytes(*f.store), record(u"Neu 2499"_qs));
        // Nothing to append: no write, no flush.
        f.io->log.clear();
        f.store->AppendRecords({});
        QCOMPARE(f.io->log, QStringList());
        f.store->CloseRecordFile();
        QCOMPARE(errorOf([&] { f.store->AppendRecords(added); }), 103);
    }

    void appendRecordsAllOrNothing_data() {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("partial");
        QTest::addColumn<int>("undoOp"); // fails while the file is cut back
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("mayDiffer");
        using F = FaultyIo;
        QTest::newRow("disk full at once")
            << int(F::Pwrite) << 0 << ENOSPC << 0 << int(F::None) << 101 << false;
        // The first block is already on the file when the second write fails, so 1192 whole
        // records have to be taken back.
        QTest::newRow("disk full halfway")
            << int(F::Pwrite) << 1 << ENOSPC << 0 << int(F::None) << 101 << false;
        // 5000 bytes are five whole records (4395 bytes) and 605 bytes of a sixth; none of them
        // may stay.
        QTest::newRow("short write") << int(F::Pwrite) << 0 << ENOSPC << 5000 << int(F::None) << 101 << false;
        QTest::newRow("flush fails") << int(F::Fdatasync) << 0 << EIO << 0 << int(F::None) << 1117 << false;
        QTest::newRow("flush fails, cannot cut back")
            << int(F::Fdatasync) << 0 << EIO << 0 << int(F::Ftruncate) << 1117 << true;
        // The error reported is the one that stopped the append, 101, not that of the failed flush
        // while undoing it, which only sets the mark that the file may differ.
        QTest::newRow("disk full halfway, cut back not flushed")
            << int(F::Pwrite) << 1 << ENOSPC << 0 << int(F::Fdatasync) << 101 << true;
    }

    void appendRecordsAllOrNothing() {
        QFETCH(int, op);
        QFETCH(int, skip);
        QFETCH(int, err);
        QFETCH(int, partial);
        QFETCH(int, undoOp);
        QFETCH(int, code);
        QFETCH(bool, mayDiffer);
        Folder f;
        const QByteArray old = record(u"A"_qs) + record(u"B"_qs) + QByteArray(100, 's');
        f.start(old);
        const auto added = records(2500, u"Neu "_qs);
        f.io->plan(FaultyIo::Op(op), skip, err, partial);
        if (undoOp != FaultyIo::None)
            f.io->alsoFail(FaultyIo::Op(undoOp), 0, EIO);
        int error = 0;
        bool differs = false;
        try {
            f.store->AppendRecords(added);
        } catch (const StoreError &e) {
            error = e.code();
            differs = e.fileMayDiffer();
        }
        QVERIFY(f.io->fired());
        QCOMPARE(error, code);
        QCOMPARE(differs, mayDiffer);
        const QByteArray now = readFile(f.data());
        // When the undo failed, the contents are not fixed: new records may or may not be left.
        // Otherwise the file must be byte for byte the old one, including its stray bytes.
        if (!mayDiffer)
            QVERIFY(now == old);
        // The count is never more than the file holds, nor less than it held.
        QCOMPARE(f.store->recordCount(), std::max<int>(2, int(now.size() / 879)));
        QVERIFY(f.store->IsOpen());
    }

    // ---- a file too large for the store is refused at once ----

    void messagesOfTheMemoryLimits() {
        QCOMPARE(StoreError(ErrOutOfMemory).message(), u"Zu wenig Arbeitsspeicher."_qs);
        QCOMPARE(StoreError(ErrFileTooLarge).message(), u"Die Datendatei ist zu groß."_qs);
        QVERIFY(!StoreError(ErrFileTooLarge).fileMayDiffer());
    }

    void recordLimit_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("code");
        const qint64 most = qint64(MaxRecordCount) * 879;
        QTest::newRow("the most records") << most << 0;
        // The limit concerns whole records only; 878 more bytes do not make another one.
        QTest::newRow("the most and a part record") << most + 878 << 0;
        QTest::newRow("one more") << most + 879 << int(ErrFileTooLarge);
        // 3 * 1024 * 1024 * 1024 is 3,221,225,472, more than the 2,147,483,647 an int can hold.
        // The number has to be compared before it is narrowed, or it would turn negative and pass
        // as small.
        QTest::newRow("more records than an int counts")
            << qint64(3) * 1024 * 1024 * 1024 * 879 << int(ErrFileTooLarge);
    }

    void recordLimit() {
        QFETCH(qint64, bytes);
        QFETCH(int, code);
        Folder f;
        QVERIFY(makeSparse(f.data(), bytes));
        f.store->OpenRecordFile();
        QCOMPARE(errorOf([&] { f.store->CountRecords(); }), code);
        // A refused file leaves the count at 0, so nothing later works with a number that was not
        // accepted.
        QCOMPARE(f.store->recordCount(), code == 0 ? MaxRecordCount : 0);
        // No save makes the file larger than that either.
        if (code != 0)
            return;
        // Positions run from 0 to MaxRecordCount - 1, so this is the first one that would make the
        // file too large. Both ways of saving are tried, and the size below shows that neither
        // wrote anything.
        QCOMPARE(errorOf([&] { f.store->WriteRecordAt(MaxRecordCount, RecordStoreProbe::buffer(*f.store)); }),
                 int(ErrFileTooLarge));
        QCOMPARE(errorOf([&] { f.store->AppendRecords(records(1, u"X"_qs)); }), int(ErrFileTooLarge));
        QCOMPARE(QFileInfo(f.data()).size(), bytes);
    }

    // Start-up on a huge file under a tight memory limit: a clear error within seconds, not a
    // read of the whole file that ends in an exception the windows do not know.
    void hugeFileUnderAMemoryLimit_data() {
        QTest::addColumn<qint64>("records");
        QTest::addColumn<int>("extraMiB"); // address space the child may still take
        QTest::addColumn<int>("code");
        // Refused when the records are counted, before the memory limit is set, so its generous
        // allowance does not influence the result.
        QTest::newRow("more than the store takes") << qint64(20'000'000) << 3072 << int(ErrFileTooLarge);
        // One record below the maximum, so the count accepts the file, and the error must come
        // from the 64 MiB being too little for the names.
        QTest::newRow("names do not fit") << qint64(MaxRecordCount - 1) << 64 << int(ErrOutOfMemory);
    }

    void hugeFileUnderAMemoryLimit() {
        QFETCH(qint64, records);
        QFETCH(int, extraMiB);
        QFETCH(int, code);
        if (AddressSanitizer)
            QSKIP("AddressSanitizer needs more address space than any limit lets it have");
        QTemporaryDir dir(shared_.filePath(u"huge-XXXXXX"_qs));
        QVERIFY(dir.isValid());
        QVERIFY(makeSparse(dir.filePath(u"Records.dat"_qs), records * 879));
        // Before, the window took 42 s to fail; the bound leaves room for a busy test machine.
        const HelperResult run =
            runInChild(u"names"_qs, dir.path(), programCopy_, false, {QString::number(extraMiB)}, 30000);
        QVERIFY2(run.finished, "no answer within 30 s");
        // Only the first number of the result line is compared, the error; the mark and the count
        // are left open.
        QCOMPARE(run.output.split(' ').value(0), QByteArray::number(code));
    }
};

int main(int argc, char **argv) {
    // Decided before Qt Test sees the arguments, because the helper's arguments are an operation
    // and a folder, which it would take for names of tests.
    if (qEnvironmentVariableIsSet("KARTOLINO_STORE_HELPER"))
        return runHelper(argc, argv);
    // The application object must exist before the tests run: initTestCase asks it for the path of
    // this program.
    QCoreApplication app(argc, argv);
    TestStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_store.moc"

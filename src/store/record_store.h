#pragma once
// The data file "Records.dat" and the operations through which the windows read, write, find,
// blank and compact records. No index and no cache: every look-up reads the file as it is now.

#include "store/record.h"
#include "store/user_error.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kartolino {

class CodePage;

// Error numbers of our own; the others are the operating system's, mapped to these where the
// cause is the same (2 missing file, 3 missing folder, 4 too many open files, 5 access denied).
// EIO shows as 1117; any other errno that equals one of these numbers shows 10000 higher.
enum StoreErrorCode : int {
    ErrFileNotFound = 2,
    ErrPathNotFound = 3,
    ErrTooManyOpenFiles = 4,
    ErrAccessDenied = 5,
    ErrReadPastEnd = 100,
    ErrDiskFull = 101,
    ErrNoPath = 102,
    ErrNotOpen = 103,
    ErrOutOfMemory = 203,  // the memory for a name list or a block of records was refused
    ErrFileTooLarge = 223, // the data file holds more records than MaxRecordCount
};

// The most records the store works with. Far beyond any real address book, yet their names still
// fit in memory (some hundred bytes each); a larger file is refused when it is counted rather
// than read for minutes until the memory runs out.
inline constexpr int MaxRecordCount = 10'000'000;

// message() is the German text for the user, with its closing full stop ("Datei nicht gefunden.").
class StoreError : public UserError {
public:
    explicit StoreError(int code, bool fileMayDiffer = false);
    int code() const { return code_; }
    // Whether the file may now differ from what it was before the failed call: a write that
    // failed could not be undone either. The file should then be listed afresh.
    bool fileMayDiffer() const { return fileMayDiffer_; }
    static QString textFor(int code);

private:
    int code_;
    bool fileMayDiffer_;
};

// The store's error number for an errno; `path` tells a missing file from a missing folder.
int storeErrorNumber(int err, const QString &path = {});

class RecordFileIo; // the file layer; tests can inject failures through it

class RecordStore {
public:
    // dataPath and tempPath are full file paths ("…/Records.dat", "…/RecTemp.dat"); empty paths
    // make every file operation fail with ErrNoPath.
    RecordStore(const CodePage &codePage, QString dataPath = {}, QString tempPath = {},
                std::shared_ptr<RecordFileIo> io = nullptr);
    ~RecordStore();
    RecordStore(const RecordStore &) = delete;
    RecordStore &operator=(const RecordStore &) = delete;

    const CodePage &codePage() const { return codePage_; }
    const QString &dataPath() const { return dataPath_; }
    const QString &tempPath() const { return tempPath_; }
    // The file layer, for a second store over the same file (a reader on another thread).
    const std::shared_ptr<RecordFileIo> &io() const { return io_; }
    void setPaths(const QString &dataPath, const QString &tempPath);

    // The number of records the store works with: set by CountRecords and the compaction, and
    // raised by a write past it. The name list, the scans and the compaction cover 0 .. count-1.
    int recordCount() const { return recordCount_; }
    // The record buffer: the record last read (or written), with the bytes the file format keeps
    // after each text. Blanking writes it back with its name cleared.
    const TAddressRecord &recordBuffer() const { return buffer_; }

    bool RecordFileExists() const;
    // Opens the data file for reading and writing, or (readOnly) for reading alone: then every
    // write fails with ErrAccessDenied.
    void OpenRecordFile(bool readOnly = false);
    bool IsReadOnly() const { return readOnly_; }
    void CreateRecordFile();
    void CloseRecordFile();
    bool IsOpen() const;
    // Measures the file and makes that the record count.
    int CountRecords();
    void ReadRecordAt(int position);
    // Puts record into the buffer and writes it at position, flushed to disk before it returns.
    // All or nothing: when the write or its flush fails, the file is put back as it was (see
    // StoreError::fileMayDiffer for when even that fails) and the record count stays.
    void WriteRecordAt(int position, const TAddressRecord &record);
    // For many overwrites under a journal, which puts the file back after any failure or crash:
    // overwrites an existing record without waiting for the disk, and FlushWrites() then waits
    // once for all of them. A failure may leave part of the record written (fileMayDiffer).
    void OverwriteRecordUnflushed(int position, const TAddressRecord &record);
    void FlushWrites();
    void BlankRecordAt(int position);
    // Writes the records at the record count in large blocks with one flush, and raises the
    // count by their number. All or nothing, as WriteRecordAt. The buffer is not touched.
    void AppendRecords(const std::vector<TAddressRecord> &records);
    int FindRecordByName(const QString &text, int limit);
    // What a compaction changes besides dropping the blank records: the records at `drop`
    // (sorted) left out too, those at `replace` (sorted by position) written with other bytes,
    // `append` added at the end. All of it reaches the file in the one rename.
    struct Rewrite {
        std::vector<int> drop;
        std::vector<std::pair<int, TAddressRecord>> replace;
        std::vector<TAddressRecord> append;
    };
    // Copies the named records to a new "RecTemp.dat" and renames it over the data file, keeping
    // the file's mode and group. A data file that is a symbolic link is compacted beside its
    // target, so the link stays. Sets the record count. progress(records copied, records) is
    // called after each block, on the caller's thread. A delete drops the contact's record this
    // way rather than blanking it first: a reader meanwhile never sees a blanked record, and an
    // interrupted one leaves the old file whole.
    void CompactRecordFile(const std::function<void(int, int)> &progress = {}, const Rewrite &rewrite = {});

    // ---- changes of several records, all or nothing across a crash
    // "<data file><suffix>" beside the file the data path resolves to; JournalPath() with
    // ".journal".
    QString PathBeside(const QString &suffix) const;
    QString JournalPath() const { return PathBeside(QStringLiteral(".journal")); }
    // Before a change: the file's length and the old bytes of the records at `overwrite` go to
    // the journal, which is on the disk before this returns. The open file must be writable.
    void BeginJournal(const std::vector<int> &overwrite);
    // After the change is on the disk: the journal goes, and its removal reaches the disk.
    void EndJournal();
    // Whether a journal lies beside the data file (an interrupted change, or one under way).
    bool JournalExists() const;
    // Puts back what the journal holds (old bytes, old length) and removes it; a journal that is
    // incomplete was cut short before the data file was touched, and just goes. Needs write
    // access to the data file (opened for it here when it is not open). False when there was none.
    bool RollBackJournal();

    // Deletes a left-over temporary file (start-up): "RecTemp.dat" beside the data file and,
    // when the data file is a symbolic link, beside its target. Whatever it is (a link goes, not
    // what it points at), except a folder or the data file itself.
    void DeleteTempFile();

    // The names of the records 0 .. count-1 in file order, read in large blocks; the same as
    // ReadRecordAt for each position (the buffer ends up holding the last record).
    QStringList ReadAllNames();
    // The same, appended to `names` as they are read: when a read fails part-way, `names` still
    // holds the names of the records before the failing one, as one read per record would have.
    void ReadAllNames(QStringList &names);
    // The same reading with the names' bytes: visit(position, record) for positions 0 .. count-1
    // until it returns false (the record starts with its name field). The
    // buffer ends as ReadAllNames leaves it; fails like ReadAllNames after the last whole record.
    void ScanNames(const std::function<bool(int, const std::byte *)> &visit);

    // Calls visit(position, record) for positions 0 .. limit-1 in order, reading in large blocks,
    // until visit returns false. Fails with 100 at the end of the file like ReadRecordAt.
    // The buffer is not touched.
    void ScanRecords(int limit, const std::function<bool(int, const TAddressRecord &)> &visit);

    // Whether "RecTemp.dat" is still open (after a compaction that failed part-way).
    bool IsTempOpen() const { return tempFd_ >= 0; }

private:
    friend struct RecordStoreProbe; // tests look at the buffer's bytes
    class NameMatcher;
    void writeBuffer(int position);
    // Writes `count` bytes at `offset` and flushes them, or puts the file back and throws.
    void writeAllOrNothing(off_t offset, const std::byte *data, std::size_t count);
    // Undoes a failed write: the bytes it covered, the length. False when that fails too.
    bool putBack(off_t offset, const std::vector<std::byte> &oldBytes, off_t oldSize, off_t end);
    int openChecked(const QString &path, bool create, bool readOnly = false);
    // The data file's link target when the data path is a symbolic link, else the data path.
    QString resolveDataTarget() const;
    // "RecTemp.dat" (the temporary file's name) in the folder of `target`.
    QString tempBeside(const QString &target) const;
    int createTempFile(const QString &path);
    void reopenTarget();
    void closeChecked(int &fd);
    void requireOpen() const;
    // Reads whole records from `first` on into `block`; returns the number of bytes read.
    std::size_t readBlock(std::byte *block, int first, int records);
    // The buffer as ReadRecordAt would leave it after a short read of `bytes` bytes.
    void takePartialRecord(const std::byte *bytes, std::size_t count);
    // Reads positions 0 .. limit-1 into `block`, a block at a time, and calls visit(position,
    // record) for each until it returns false. With trackBuffer, the buffer ends as ReadRecordAt
    // would leave it, position after position. Returns false when the file ends before `limit`.
    template <typename Visit> bool visitBlocks(std::byte *block, int limit, bool trackBuffer, Visit &&visit);
    std::byte *blockBuffer();

    const CodePage &codePage_;
    QString dataPath_;
    QString tempPath_;
    // The file the data path named when it was last opened: the compaction replaces it.
    QString dataTarget_;
    TAddressRecord buffer_{};
    int recordCount_ = 0;
    std::shared_ptr<RecordFileIo> io_;
    int fd_ = -1;
    int tempFd_ = -1;
    bool readOnly_ = false;
    // The character of each byte when every byte reads as its own, distinct character (most
    // single-byte code pages); empty otherwise. Lets a look-up compare name bytes directly.
    std::u16string byteChars_;
    std::unique_ptr<std::byte[]> block_;
    std::unique_ptr<std::byte[]> outBlock_;
};

} // namespace kartolino

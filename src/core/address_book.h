#pragma once
// The address book: the record file and its sorted name list, and the actions every front end
// shares — the windows, the command-line tool, imports. Names are the contacts' keys: the list
// holds each record's name as stored, and a look-up finds the first record of a name.
//
// Partial failures keep list and file in step (each action says how); errors are StoreError
// (or ListIndexError for a row outside the list) with the German text for the user.

#include "core/contact.h"
#include "core/contact_lookup.h"
#include "core/name_index.h"
#include "core/undo_step.h"

#include "store/data_file_lock.h"
#include "store/user_error.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace kartolino {

class CodePage;
class RecordFileIo;
class RecordStore;

// The data file is no longer the one the list was made from: another program changed it. The
// list has been made again from the file; nothing was written.
class ChangedOutsideError : public UserError {
public:
    ChangedOutsideError();
};

// The file is being listed or compacted in the background: nothing else may use it meanwhile.
class BusyError : public UserError {
public:
    BusyError();
};

// Another program holds the data file's lock (a change under way) for longer than we wait.
class LockedError : public UserError {
public:
    explicit LockedError(const QString &dataPath);
};

// No lock can be had for the data file (a folder that cannot hold its lock file): nothing is
// changed without one.
class LockUnavailableError : public UserError {
public:
    LockUnavailableError(const QString &lockPath, const QString &reason);
};

// A step to undo (or redo) cannot be taken: a record it would touch was changed or deleted
// since, or its name is taken now. Nothing was written.
class UndoRefusedError : public UserError {
public:
    explicit UndoRefusedError(const QString &name);
};

// What identifies the data file's state: which file, how long, when last written.
struct FileStamp {
    bool exists = false;
    quint64 device = 0, inode = 0;
    qint64 size = 0, modifiedNs = 0;
    bool operator==(const FileStamp &) const = default;
};

class AddressBook : public QObject {
    Q_OBJECT
public:
    // dataFolder holds "Records.dat" and, while a delete compacts it, "RecTemp.dat".
    AddressBook(const CodePage &codePage, const QString &dataFolder,
                std::shared_ptr<RecordFileIo> io = nullptr, QObject *parent = nullptr);
    ~AddressBook() override;

    const CodePage &codePage() const { return codePage_; }
    QString dataPath() const;
    // The store underneath, for readers that scan the file their own way (printing).
    RecordStore &store() { return *store_; }

    // The sorted names, one per record that has a name, as stored.
    NameIndex &names() { return *names_; }
    const NameIndex &names() const { return *names_; }
    // The records in the file as last counted (blank ones included).
    int total() const { return total_; }

    // ---- the data file's lock
    // Every change holds it exclusively (save, remove, import, create, the left-over's removal),
    // every full read shared (open, relist, contactsFor); a hold taken by the caller spans
    // several of them, so that a check and the write it allows see the same file. Taking it
    // first undoes what an interrupted change left (the journal beside the file). A hold that
    // cannot be had throws LockedError (after the wait) or LockUnavailableError.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold &&other) noexcept : book_(std::exchange(other.book_, nullptr)) {}
        Hold &operator=(Hold &&other) noexcept;
        ~Hold();

    private:
        friend class AddressBook;
        explicit Hold(AddressBook *book) : book_(book) {}
        AddressBook *book_ = nullptr;
    };
    [[nodiscard]] Hold holdForChange();
    [[nodiscard]] Hold holdForReading();
    // How long a hold waits for another program's change; onLongWait is called once after a
    // second of waiting (the command-line tool says what it waits for).
    void setLockWait(std::chrono::milliseconds wait, std::function<void()> onLongWait = {});
    QString lockPath() const { return lock_.path(); }

    // Opened for reading alone: asked for (setReadOnly, before open), or because the user may not
    // write the file. Every change is then refused with ErrAccessDenied.
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool isReadOnly() const;

    // ---- start-up
    // Removes what an interrupted delete left behind; skipped while another program changes
    // the file (its compaction's temporary file is no left-over).
    void removeLeftOver();
    bool fileExists() const;
    // Opens the file, counts it and lists its names. A read that fails part-way still lists the
    // names read before it, then throws.
    void open();
    // The same, with the names read and sorted on a worker thread: opens and counts the file,
    // then returns; progress(percent) follows, and listed() once the list is complete (or
    // workFailed() after a read that failed part-way, with the names read before it listed).
    // Until then the book is busy.
    void openInBackground();
    // Opens and counts the file without listing its names: for a reader that scans it alone.
    void openUnlisted();
    // Creates an empty data file (emptying one that is there) and opens it.
    void create();
    bool isOpen() const;

    // What runs in the background. While anything does, every other use of the file is refused
    // with BusyError; relist() and the outside-change watch wait for it.
    enum class Work { None, Listing, Compacting };
    Work work() const { return work_; }
    bool isBusy() const { return work_ != Work::None; }

    // ---- reading
    struct Found {
        int position = -1; // in the file
        Contact contact;
    };
    // The first record from position 0 whose name equals `name` exactly, among as many positions
    // as the list has entries; nothing when none does (or the list is empty).
    std::optional<Found> lookUp(const QString &name);
    // The same for list entry `row`: the record its name maps to is read (one record) and must
    // carry the name; where it does not (or is not known) the file is scanned as lookUp does.
    std::optional<Found> lookUpRow(int row);

    // The contact of each list entry (as ContactsByName tells), read in one scan of the file.
    ContactsByName contactsFor(const QStringList &names, FieldSet fields = FieldSet::all());
    // Every contact in list order, as an export or a print of the whole list takes them.
    QList<Contact> allContacts(FieldSet fields = FieldSet::all());

    // The name as the file would store it (cut to 40 bytes, characters the code page lacks
    // replaced).
    QString storedName(const QString &typed) const;
    // Whether a stored name belongs to another contact already. Saving a contact under its own
    // name (ownName, when changing one) stays allowed, also where the file holds it twice.
    bool isNameTaken(const QString &stored, const QString &ownName = QString()) const;

    // ---- changes
    struct Replacing {
        int row = -1;      // the list entry of the contact being changed
        int position = -1; // its record
        QString name;      // its name as listed; checked against list and record before the write
    };
    // Where the contact listed under `name` is now (after a relist, say); nothing when it is gone.
    std::optional<Replacing> locate(const QString &name);
    struct Saved {
        int row = -1;      // the saved name's list entry
        int position = -1; // its record
        Contact stored;    // the texts as the file holds them now
        bool reopened = true;
    };
    // Writes the contact: appended, or over the record being replaced. Refused with
    // ChangedOutsideError (after a relist) when the file changed since it was listed, or the
    // record being replaced no longer carries its name. Creates the data file when
    // it is missing (then the record goes first, as a new one). After the write the file is opened
    // again and counted; the list follows the record (the changed entry removed, the stored name
    // added) and saved() is emitted. When that reopen fails the list still follows the written
    // record (saved() with reopened false), then the error is thrown: `written` tells the caller
    // that the record is on file. A failed write changes nothing: the store puts the file back;
    // where it cannot, the list is made again from the file (relisted()) before the error.
    Saved save(const Contact &contact, std::optional<Replacing> replacing, bool *written = nullptr);

    // Deletes the contact of list entry `row` (refused like save() after an outside change):
    // takes the entry out of the list and compacts the file without its record (the first of its
    // name) and without blank ones, in one rename: the file holds the contact whole until then.
    // When the compaction fails part-way the list is made again from what the file holds
    // (relisted()), then the error is thrown.
    void remove(int row);
    // The same with the compaction on a worker thread: the entry is taken out before this
    // returns; progress(percent) follows, then compactionFinished() with the
    // error text (empty on success). A compaction that fails relists before that signal.
    void removeInBackground(int row);

    // Adds `append` at the end and overwrites, for each contact of `replace`, the first record of
    // its name; all or nothing. Refused like save() after an outside change, and with
    // ChangedOutsideError when a name to replace is no longer listed. Appended records start
    // zeroed; replaced ones keep the bytes after each text. When any write fails, the replaced
    // records get their old bytes back and the file its old length (relisted() where even that
    // failed), then the error is thrown. On success the file is counted and listed again once
    // and relisted(ChangedOutside) is emitted, so a window keeps its shown contact. A window
    // asks for that listing in the background where the file is long (as the watch's relist), so
    // it keeps painting; the book is busy until relisted().
    enum class ListAfterwards { Now, InBackgroundWhenLong };
    void importContacts(const QList<Contact> &append, const QList<Contact> &replace,
                        ListAfterwards listAfterwards = ListAfterwards::Now);

    // Keeps the list for the next start's listing in the background, when it is in step with the
    // file and in the order a fresh listing gives; does nothing otherwise. Never throws.
    void keepListForNextStart();
    enum class RelistReason { AfterFailure, ChangedOutside };
    // Opens the file again and lists its names. If the file cannot be read, the list is left
    // empty and the total is what could be measured (0 when the file cannot be opened). Never
    // throws.
    void relist(RelistReason reason = RelistReason::AfterFailure);
    // The same with the names read and sorted on a worker thread (busy meanwhile, with progress);
    // relisted() when the list is complete.
    void relistInBackground(RelistReason reason);
    // From how many records on the watch's relist runs in the background (never, unless set).
    void setRelistInBackgroundFrom(int records) { relistInBackgroundFrom_ = records; }

    // ---- taking changes back
    // Called with each change made through this book once it is on file (save, remove, import);
    // between beginGroup() and endGroup() the changes are handed over as one step, labelled so.
    void setRecorder(std::function<void(const UndoStep &)> recorder) { recorder_ = std::move(recorder); }
    // Instead of the recorder: a step's records handed over as they are written, between open()
    // and close(), for a recorder that keeps them outside memory (the command line's file). A
    // group is then not gathered here: a sync's step would hold every record it wrote.
    class UndoSink {
    public:
        virtual ~UndoSink() = default;
        virtual void open(const QString &label) = 0;
        virtual void add(const std::vector<RecordChange> &changes) = 0;
        virtual void close() = 0;
    };
    void setUndoSink(std::unique_ptr<UndoSink> sink) { undoSink_ = std::move(sink); }
    void beginGroup(const QString &label);
    void endGroup();
    // Makes the step's changes (each record from its bytes before to its bytes after) as one
    // change under the lock, in one rename: all or nothing. Refused with UndoRefusedError where a
    // record no longer has its bytes before, or a record to add has a name that is taken. The
    // file is listed again (relisted(ChangedOutside)). Not recorded.
    void applyStep(const UndoStep &step);
    // Changes several records as one (a merge: one contact rewritten, another dropped), made and
    // refused as applyStep makes them, then recorded as `action` like a save.
    void applyChange(const QString &action, const UndoStep &change);

    // ---- changes by other programs
    // Whether the file is no longer as this book last read or wrote it.
    bool changedOutside() const;
    // Watches the file (and its folder, where a replacing rename shows) and relists within a
    // second of a change made by someone else.
    void watchForOutsideChanges();

signals:
    void totalChanged(int total);
    void busyChanged(bool busy);
    // The background work's progress, 0 .. 100.
    void progress(int percent);
    void listed();
    // A background listing that failed part-way (the names before the failure are listed).
    void workFailed(const QString &message);
    void compactionFinished(const QString &error);
    // A delete dropped the records `gone` (sorted) from the file; the later ones moved down.
    void recordsRemoved(const std::vector<int> &gone);
    void saved(const kartolino::AddressBook::Saved &saved);
    void relisted(kartolino::AddressBook::RelistReason reason);

private:
    struct Removal {
        std::vector<int> gone;                // the records the compaction drops, sorted
        int dropped = -1;                     // the contact's own record, when the file holds it
        std::optional<TAddressRecord> record; // its bytes
        int recordsBefore = 0;
        std::vector<int> droppedList() const {
            return dropped >= 0 ? std::vector<int>{dropped} : std::vector<int>{};
        }
    };
    void requireIdle() const;
    Hold hold(DataFileLock::Mode mode, std::chrono::milliseconds wait);
    void releaseHold();
    void requireWritable() const;
    void record(const QString &action, std::vector<RecordChange> changes);
    // The first record of entry `row`'s name, checked against the file; -1 when none has it.
    // Relists and throws ChangedOutsideError when the mapped record does not carry the name.
    int verifiedFirstPosition(int row);
    Removal prepareRemoval(int row);
    // Opens the file for reading and writing, or for reading alone where that is all we may.
    void openForReading();
    void finishRemoval(const Removal &removal);
    // Reads the file's names into `table` and sorts them, the reading on this thread while the sort
    // keys are already being made on another; progress(percent of both). Throws what the read
    // threw, after sorting the names read before it; false when cancelled.
    bool readSortedNames(NameTable &table, const QLocale &locale, ListOrder order,
                         const std::function<void(int)> &progress, const std::atomic<bool> *cancel);
    // Each record's name in file order, until visit returns false or the work is cancelled.
    void readNames(const std::function<bool(int position, QStringView name)> &visit,
                   const std::function<void(int)> &progress);
    // On the worker: whether the file's names are exactly those of the kept list.
    bool namesMatch(const std::vector<std::uint64_t> &byRecord, const std::function<void(int)> &progress);
    // Lists the file's names (open and counted): on failure the names read before it, then throws.
    void listNames();
    void setWork(Work work);
    // Reads and sorts the names of the open, counted file on the worker thread: listed() at the
    // end, or relisted(reason) when it lists the file anew.
    void listInBackground(std::optional<RelistReason> relisting);
    void joinWorker();
    void setTotal(int total);
    void assignNames(const QStringList &names);
    FileStamp currentStamp() const;
    void takeStamp() { stamp_ = currentStamp(); }
    void refuseIfChangedOutside();
    // Runs a write of the store; after a failure, relists where the store could not undo it.
    template <typename Write> void guardedWrite(Write &&write);
    void checkForOutsideChange();

    const CodePage &codePage_;
    std::unique_ptr<RecordStore> store_;
    NameIndex *names_;
    int total_ = 0;
    FileStamp stamp_;
    class Watch;
    Watch *watch_ = nullptr;
    Work work_ = Work::None;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    int relistInBackgroundFrom_ = std::numeric_limits<int>::max();
    DataFileLock lock_;
    int holds_ = 0;
    std::chrono::milliseconds lockWait_{5000};
    std::function<void()> onLongWait_;
    bool readOnly_ = false;
    // Held while background work uses the file.
    Hold backgroundHold_;
    std::function<void(const UndoStep &)> recorder_;
    std::unique_ptr<UndoSink> undoSink_;
    int groups_ = 0;
    UndoStep group_;
};

} // namespace kartolino

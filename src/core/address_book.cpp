#include "core/address_book.h"

#include "store/codepage.h"
#include "store/record.h"
#include "store/record_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <algorithm>
#include <sys/stat.h>

namespace kartolino {

ChangedOutsideError::ChangedOutsideError()
    : UserError(QStringLiteral(
          "Die Datendatei wurde inzwischen von einem anderen Programm geändert. Die Liste "
          "ist neu eingelesen; bitte prüfen Sie den Kontakt und wiederholen Sie die Änderung")) {}

BusyError::BusyError()
    : UserError(QStringLiteral("Die Datendatei wird gerade bearbeitet; bitte warten Sie einen Moment")) {}

LockedError::LockedError(const QString &dataPath)
    : UserError(QStringLiteral("Eine andere Änderung an dieser Datendatei läuft gerade (%1); bitte "
                               "versuchen Sie es gleich noch einmal")
                    .arg(QDir::toNativeSeparators(dataPath))) {}

UndoRefusedError::UndoRefusedError(const QString &name)
    : UserError(QStringLiteral("Das geht nicht mehr: \u201E%1\u201C wurde inzwischen geändert, gelöscht oder "
                               "neu angelegt. Es wurde nichts geändert")
                    .arg(name)) {}

LockUnavailableError::LockUnavailableError(const QString &lockPath, const QString &reason)
    : UserError(QStringLiteral("Die Sperrdatei %1 kann nicht angelegt werden: %2 Ohne sie wird die "
                               "Datendatei nicht geändert")
                    .arg(QDir::toNativeSeparators(lockPath), reason)) {}

// Notices changes of the data file made by other programs: the file system's word where it gives
// one, and a look at the file every second where it does not (network folders).
class AddressBook::Watch : public QObject {
public:
    explicit Watch(AddressBook &book) : QObject(&book), book_(book) {
        settle_.setSingleShot(true);
        settle_.setInterval(150); // a writer's bursts count once
        connect(&settle_, &QTimer::timeout, this, [this] { check(); });
        connect(&watcher_, &QFileSystemWatcher::fileChanged, &settle_, qOverload<>(&QTimer::start));
        connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_, qOverload<>(&QTimer::start));
        poll_.setInterval(1000);
        connect(&poll_, &QTimer::timeout, this, [this] { check(); });
        poll_.start();
        follow();
    }

private:
    void follow() {
        // A file replaced by a rename is a new file: watch the name again.
        const QString path = book_.dataPath();
        if (!watcher_.files().contains(path) && QFileInfo::exists(path))
            watcher_.addPath(path);
        const QString folder = QFileInfo(path).absolutePath();
        if (!watcher_.directories().contains(folder))
            watcher_.addPath(folder);
    }
    void check() {
        follow();
        book_.checkForOutsideChange();
    }

    AddressBook &book_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
    QTimer poll_;
};

AddressBook::AddressBook(const CodePage &codePage, const QString &dataFolder,
                         std::shared_ptr<RecordFileIo> io, QObject *parent)
    : QObject(parent), codePage_(codePage),
      store_(std::make_unique<RecordStore>(codePage, QDir(dataFolder).filePath(QStringLiteral("Records.dat")),
                                           QDir(dataFolder).filePath(QStringLiteral("RecTemp.dat")),
                                           std::move(io))),
      names_(new NameIndex(this)), lock_(DataFileLock::pathFor(store_->dataPath())) {}

AddressBook::~AddressBook() {
    // A listing stops at its next record; a compaction runs to its end, so that the file is
    // either the old one or the compacted one.
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
}

// ---- the data file's lock ---------------------------------------------------------------------

AddressBook::Hold &AddressBook::Hold::operator=(Hold &&other) noexcept {
    if (this != &other) {
        if (book_)
            book_->releaseHold();
        book_ = std::exchange(other.book_, nullptr);
    }
    return *this;
}

AddressBook::Hold::~Hold() {
    if (book_)
        book_->releaseHold();
}

void AddressBook::releaseHold() {
    if (holds_ > 0 && --holds_ == 0)
        lock_.release();
}

void AddressBook::setLockWait(std::chrono::milliseconds wait, std::function<void()> onLongWait) {
    lockWait_ = wait;
    onLongWait_ = std::move(onLongWait);
}

AddressBook::Hold AddressBook::hold(DataFileLock::Mode mode, std::chrono::milliseconds wait) {
    // A data path given after the book was made (a test's folder) or a link changed meanwhile.
    if (holds_ == 0)
        lock_.setPath(DataFileLock::pathFor(store_->dataPath()));
    const auto take = [&](DataFileLock::Mode wanted) {
        switch (lock_.acquire(wanted, wait, onLongWait_)) {
        case DataFileLock::Result::Acquired:
            return;
        case DataFileLock::Result::Busy:
            throw LockedError(dataPath());
        case DataFileLock::Result::Unavailable:
            throw LockUnavailableError(lock_.path(), lock_.reason());
        }
    };
    take(mode);
    ++holds_;
    Hold held(this);
    // What an interrupted change left is undone before anyone reads or changes the file; that
    // needs the lock for a change, which a reader keeps then until it is done.
    if (holds_ == 1 && store_->JournalExists()) {
        take(DataFileLock::Mode::Exclusive);
        try {
            store_->RollBackJournal();
        } catch (const StoreError &error) {
            throw UserError(QStringLiteral("Eine abgebrochene Änderung an der Datendatei muss erst "
                                           "zurückgenommen werden, und das geht hier nicht: %1")
                                .arg(error.message()));
        }
    }
    return held;
}

AddressBook::Hold AddressBook::holdForChange() {
    return hold(DataFileLock::Mode::Exclusive, lockWait_);
}

AddressBook::Hold AddressBook::holdForReading() {
    return hold(DataFileLock::Mode::Shared, lockWait_);
}

bool AddressBook::isReadOnly() const {
    return readOnly_ || (store_->IsOpen() && store_->IsReadOnly());
}

void AddressBook::requireWritable() const {
    if (isReadOnly())
        throw StoreError(ErrAccessDenied);
}

void AddressBook::requireIdle() const {
    if (isBusy())
        throw BusyError();
}

void AddressBook::setWork(Work work) {
    const bool wasBusy = isBusy();
    work_ = work;
    if (wasBusy != isBusy())
        emit busyChanged(isBusy());
}

void AddressBook::joinWorker() {
    if (worker_.joinable())
        worker_.join();
}

QString AddressBook::dataPath() const {
    return store_->dataPath();
}

void AddressBook::setTotal(int total) {
    total_ = total;
    emit totalChanged(total);
}

void AddressBook::assignNames(const QStringList &names) {
    names_->assign(names);
}

FileStamp AddressBook::currentStamp() const {
    struct stat info {};
    if (::stat(QFile::encodeName(dataPath()).constData(), &info) != 0)
        return {};
    return FileStamp{true, quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
                     qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

bool AddressBook::changedOutside() const {
    return currentStamp() != stamp_;
}

template <typename Write> void AddressBook::guardedWrite(Write &&write) {
    try {
        write();
    } catch (const StoreError &error) {
        // The store puts the file back as it was; where even that failed, the list follows what
        // the file holds now rather than what it should. Either way the file was touched by this
        // book, not by someone else.
        takeStamp();
        if (error.fileMayDiffer())
            relist();
        throw;
    }
}

void AddressBook::refuseIfChangedOutside() {
    if (!changedOutside())
        return;
    relist(RelistReason::ChangedOutside);
    throw ChangedOutsideError();
}

void AddressBook::checkForOutsideChange() {
    // The background work changes the file itself; its end tells what the file is.
    if (isBusy() || !changedOutside())
        return;
    // A change under way is listed once it is done (the next look), not half way, and the
    // window does not wait for it meanwhile.
    if (holds_ == 0) {
        try {
            const Hold probe = hold(DataFileLock::Mode::Shared, std::chrono::milliseconds(0));
        } catch (const LockedError &) {
            return;
        } catch (const std::exception &) {
        }
    }
    if (currentStamp().size / qint64(RecordSize) >= relistInBackgroundFrom_)
        relistInBackground(RelistReason::ChangedOutside);
    else
        relist(RelistReason::ChangedOutside);
}

void AddressBook::watchForOutsideChanges() {
    if (!watch_)
        watch_ = new Watch(*this);
}

// ---- start-up -------------------------------------------------------------------------------

void AddressBook::removeLeftOver() {
    if (readOnly_)
        return;
    Hold held;
    try {
        held = hold(DataFileLock::Mode::Exclusive, std::chrono::milliseconds(0));
    } catch (const LockedError &) {
        return; // its temporary file may be another program's compaction under way
    } catch (const LockUnavailableError &) {
        return; // nothing can be changed here, nor compacted
    }
    store_->DeleteTempFile();
}

bool AddressBook::fileExists() const {
    return store_->RecordFileExists();
}

bool AddressBook::isOpen() const {
    return store_->IsOpen();
}

// ---- reading --------------------------------------------------------------------------------

std::optional<AddressBook::Replacing> AddressBook::locate(const QString &name) {
    const int row = names_->findExact(name);
    if (row < 0 || names_->textAt(row) != name)
        return std::nullopt;
    const std::optional<Found> found = lookUp(name);
    if (!found)
        return std::nullopt;
    return Replacing{row, found->position, name};
}

std::optional<AddressBook::Found> AddressBook::lookUpRow(int row) {
    requireIdle();
    const QString name = names_->text(row);
    const int position = names_->firstPosition(row);
    // The rule stays the scan's: the first record of the name among as many as the list has.
    if (position >= 0 && position < names_->count()) {
        try {
            store_->ReadRecordAt(position);
            if (readField(store_->recordBuffer().Name, codePage_) == name)
                return Found{position, readContact(store_->recordBuffer(), codePage_)};
        } catch (const StoreError &) {
            // The scan tells what the file holds now.
        }
    }
    const int found = store_->FindRecordByName(name, names_->count());
    if (found < 0)
        return std::nullopt;
    return Found{found, readContact(store_->recordBuffer(), codePage_)};
}

std::optional<AddressBook::Found> AddressBook::lookUp(const QString &name) {
    requireIdle();
    const int row = names_->findExactly(name);
    if (row >= 0)
        return lookUpRow(row);
    const int n = names_->count();
    if (n == 0)
        return std::nullopt;
    const int position = store_->FindRecordByName(name, n);
    if (position < 0)
        return std::nullopt;
    return Found{position, readContact(store_->recordBuffer(), codePage_)};
}

ContactsByName AddressBook::contactsFor(const QStringList &names, FieldSet fields) {
    requireIdle();
    const Hold held = holdForReading();
    return findContactsByName(*store_, names, fields);
}

QList<Contact> AddressBook::allContacts(FieldSet fields) {
    return contactsFor(names_->texts(), fields).inEntryOrder();
}

QString AddressBook::storedName(const QString &typed) const {
    return storedText(Field::Name, typed, codePage_);
}

bool AddressBook::isNameTaken(const QString &stored, const QString &ownName) const {
    if (!ownName.isNull() && stored == ownName)
        return false;
    return names_->contains(stored);
}

// ---- changes --------------------------------------------------------------------------------

AddressBook::Saved AddressBook::save(const Contact &contact, std::optional<Replacing> replacing,
                                     bool *written) {
    if (written)
        *written = false;
    requireIdle();
    requireWritable();
    const Hold held = holdForChange();
    refuseIfChangedOutside();
    int position = 0;
    if (!store_->RecordFileExists()) {
        store_->CreateRecordFile();
        replacing.reset();
    } else {
        // A reopen that failed in an earlier save left the file closed: open it here, or that one
        // failure would make every later save fail too.
        if (!store_->IsOpen()) {
            store_->OpenRecordFile();
            store_->CountRecords();
        }
        position = replacing ? replacing->position : store_->recordCount();
    }
    // The entry and the record being replaced must still be the contact the editor was opened on.
    if (replacing) {
        bool same = replacing->row >= 0 && replacing->row < names_->count() &&
                    names_->textAt(replacing->row) == replacing->name && position < store_->recordCount();
        if (same) {
            store_->ReadRecordAt(position);
            same = readField(store_->recordBuffer().Name, codePage_) == replacing->name;
        }
        if (!same) {
            relist(RelistReason::ChangedOutside);
            throw ChangedOutsideError();
        }
    }

    // The record buffer keeps the bytes after each text, as the file format always has.
    TAddressRecord record = store_->recordBuffer();
    std::optional<TAddressRecord> before;
    if (replacing)
        before = record; // read just above
    storeContact(record, contact, codePage_);
    guardedWrite([&] { store_->WriteRecordAt(position, record); });
    takeStamp();
    if (written)
        *written = true;
    this->record(QStringLiteral("Speichern"), {{before, record}});

    Saved result;
    result.position = position;
    result.stored = readContact(record, codePage_);

    // The record is on file now: the list follows it even if the reopen fails.
    std::optional<StoreError> reopenFailure;
    try {
        store_->CloseRecordFile();
        store_->OpenRecordFile();
        store_->CountRecords();
    } catch (const StoreError &error) {
        reopenFailure = error;
    }
    takeStamp();
    setTotal(store_->recordCount());

    if (replacing)
        names_->removeEntryOfRecord(replacing->row, position);
    names_->add(result.stored.Name, position);
    result.row = names_->findExact(result.stored.Name);
    result.reopened = !reopenFailure;
    emit saved(result);
    if (reopenFailure)
        throw *reopenFailure;
    return result;
}

int AddressBook::verifiedFirstPosition(int row) {
    const QString name = names_->text(row);
    const int mapped = names_->firstPosition(row);
    if (mapped < 0 || mapped >= names_->count())
        return store_->FindRecordByName(name, names_->count());
    bool carries = false;
    try {
        store_->ReadRecordAt(mapped);
        carries = readField(store_->recordBuffer().Name, codePage_) == name;
    } catch (const StoreError &) {
    }
    if (!carries) {
        relist(RelistReason::ChangedOutside);
        throw ChangedOutsideError();
    }
    return mapped;
}

AddressBook::Removal AddressBook::prepareRemoval(int row) {
    requireIdle();
    requireWritable();
    refuseIfChangedOutside();
    names_->text(row); // a row outside the list is refused before anything is read
    const int position = verifiedFirstPosition(row);
    // The compaction drops the contact's record and every blank one (those listed as blank).
    // The record is not blanked first: until the compacted file replaces it in one rename, the
    // file holds the contact whole, for readers meanwhile and after a crash.
    Removal removal;
    removal.gone = names_->blankPositions();
    if (position >= 0) {
        removal.dropped = position;
        removal.record = store_->recordBuffer(); // the look-up left the record there
        removal.gone.insert(std::upper_bound(removal.gone.begin(), removal.gone.end(), position), position);
    }
    removal.recordsBefore = store_->recordCount();
    names_->removeEntryOfRecord(row, position);
    return removal;
}

void AddressBook::finishRemoval(const Removal &removal) {
    if (removal.record)
        record(QStringLiteral("Löschen"), {{removal.record, std::nullopt}});
    takeStamp();
    setTotal(store_->recordCount());
    // The records after each dropped one moved down; where the file dropped other records than
    // the list knew of, the entries' records are looked for in the file again.
    if (store_->recordCount() == removal.recordsBefore - int(removal.gone.size())) {
        names_->recordsRemoved(removal.gone);
        emit recordsRemoved(removal.gone);
    } else {
        names_->forgetPositions();
    }
}

void AddressBook::remove(int row) {
    const Hold held = holdForChange();
    const Removal removal = prepareRemoval(row);
    try {
        store_->CompactRecordFile({}, {removal.droppedList(), {}, {}});
    } catch (...) {
        // The file may still hold the blanked record, or be closed: list what it holds now.
        relist();
        throw;
    }
    finishRemoval(removal);
}

void AddressBook::removeInBackground(int row) {
    Hold held = holdForChange();
    const Removal removal = prepareRemoval(row);
    backgroundHold_ = std::move(held);
    setWork(Work::Compacting);
    worker_ = std::thread([this, removal] {
        QString failure;
        int reported = -1;
        try {
            store_->CompactRecordFile(
                [&](int done, int total) {
                    const int percent = int(qint64(done) * 100 / std::max(1, total));
                    if (percent == reported)
                        return;
                    reported = percent;
                    QMetaObject::invokeMethod(
                        this, [this, percent] { emit progress(percent); }, Qt::QueuedConnection);
                },
                RecordStore::Rewrite{removal.droppedList(), {}, {}});
        } catch (const UserError &error) {
            failure = error.message();
        } catch (const std::exception &) {
            failure = StoreError(ErrOutOfMemory).message();
        }
        QMetaObject::invokeMethod(
            this,
            [this, removal, failure] {
                joinWorker();
                backgroundHold_ = Hold();
                setWork(Work::None);
                if (failure.isEmpty())
                    finishRemoval(removal);
                else
                    relist(); // the file may still hold the blanked record, or be closed
                emit compactionFinished(failure);
            },
            Qt::QueuedConnection);
    });
}

} // namespace kartolino

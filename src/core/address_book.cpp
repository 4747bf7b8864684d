#include "core/address_book.h"

#include "store/codepage.h"
#include "store/record.h"
#include "store/record_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <sys/stat.h>

namespace kartolino {

ChangedOutsideError::ChangedOutsideError()
    : UserError(QStringLiteral(
          "Die Datendatei wurde inzwischen von einem anderen Programm geändert. Die Liste "
          "ist neu eingelesen; bitte prüfen Sie den Kontakt und wiederholen Sie die Änderung")) {}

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
      names_(new NameIndex(this)) {}

AddressBook::~AddressBook() = default;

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
    if (changedOutside())
        relist(RelistReason::ChangedOutside);
}

void AddressBook::watchForOutsideChanges() {
    if (!watch_)
        watch_ = new Watch(*this);
}

// ---- start-up -------------------------------------------------------------------------------

void AddressBook::removeLeftOver() {
    store_->DeleteTempFile();
}

bool AddressBook::fileExists() const {
    return store_->RecordFileExists();
}

bool AddressBook::isOpen() const {
    return store_->IsOpen();
}

void AddressBook::open() {
    store_->OpenRecordFile();
    takeStamp();
    setTotal(store_->CountRecords());
    if (store_->recordCount() <= 0)
        return;
    // One block read and one sort, rather than a look-up and an insertion per record. A read that
    // fails part-way (the file was cut short meanwhile) still lists the names read before it, as
    // adding them one record at a time would have.
    QStringList names;
    try {
        store_->ReadAllNames(names);
    } catch (...) {
        assignNames(names);
        throw;
    }
    assignNames(names);
}

void AddressBook::create() {
    store_->CreateRecordFile();
    store_->OpenRecordFile();
    takeStamp();
    store_->CountRecords();
    assignNames({});
    setTotal(0);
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

std::optional<AddressBook::Found> AddressBook::lookUp(const QString &name) {
    const int n = names_->count();
    if (n == 0)
        return std::nullopt;
    const int position = store_->FindRecordByName(name, n);
    if (position < 0)
        return std::nullopt;
    return Found{position, readContact(store_->recordBuffer(), codePage_)};
}

ContactsByName AddressBook::contactsFor(const QStringList &names, FieldSet fields) {
    return findContactsByName(*store_, names, fields);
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
    storeContact(record, contact, codePage_);
    guardedWrite([&] { store_->WriteRecordAt(position, record); });
    takeStamp();
    if (written)
        *written = true;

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
        names_->remove(replacing->row);
    names_->add(result.stored.Name);
    result.row = names_->findExact(result.stored.Name);
    result.reopened = !reopenFailure;
    emit saved(result);
    if (reopenFailure)
        throw *reopenFailure;
    return result;
}

void AddressBook::remove(int row) {
    refuseIfChangedOutside();
    const QString name = names_->text(row);
    const int position = store_->FindRecordByName(name, names_->count());
    if (position >= 0) {
        guardedWrite([&] { store_->BlankRecordAt(position); });
        takeStamp();
    }
    names_->remove(row);
    try {
        store_->CompactRecordFile();
    } catch (...) {
        // The file may still hold the blanked record, or be closed: list what it holds now.
        relist();
        throw;
    }
    takeStamp();
    setTotal(store_->recordCount());
}

void AddressBook::relist(RelistReason reason) {
    try {
        // Opened again: a file that another program replaced is a new file.
        if (store_->IsOpen())
            store_->CloseRecordFile();
        store_->OpenRecordFile();
        takeStamp();
        setTotal(store_->CountRecords());
        assignNames(store_->ReadAllNames());
    } catch (const std::exception &) {
        // An unreadable file leaves nothing to list. The total still tells what the file holds:
        // its measured count, or 0 when it cannot be opened.
        assignNames({});
        int total = 0;
        if (store_->IsOpen()) {
            try {
                total = store_->CountRecords();
            } catch (const StoreError &) {
            }
        }
        setTotal(total);
    }
    takeStamp();
    emit relisted(reason);
}

} // namespace kartolino

#include "core/address_book.h"

#include "store/codepage.h"
#include "store/record.h"
#include "store/record_store.h"

#include <QDir>

namespace kartolino {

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
    store_->CountRecords();
    assignNames({});
    setTotal(0);
}

// ---- reading --------------------------------------------------------------------------------

std::optional<AddressBook::Found> AddressBook::lookUp(const QString &name) {
    const int n = names_->count();
    if (n == 0)
        return std::nullopt;
    const int position = store_->FindRecordByName(name, n);
    if (position < 0)
        return std::nullopt;
    return Found{position, readContact(store_->recordBuffer(), codePage_)};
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

    // The record buffer keeps the bytes after each text, as the file format always has.
    TAddressRecord record = store_->recordBuffer();
    storeContact(record, contact, codePage_);
    store_->WriteRecordAt(position, record);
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
    const QString name = names_->text(row);
    const int position = store_->FindRecordByName(name, names_->count());
    if (position >= 0)
        store_->BlankRecordAt(position);
    names_->remove(row);
    try {
        store_->CompactRecordFile();
    } catch (...) {
        // The file may still hold the blanked record, or be closed: list what it holds now.
        relist();
        throw;
    }
    setTotal(store_->recordCount());
}

void AddressBook::relist() {
    try {
        if (!store_->IsOpen())
            store_->OpenRecordFile();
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
    emit relisted();
}

} // namespace kartolino

// The book's listing: the file's names read in large blocks and sorted, here or on a worker
// thread, at the start and whenever the file is listed anew.

#include "core/address_book.h"
#include "core/name_index_file.h"
#include "core/progress_poster.h"

#include "store/codepage.h"
#include "store/record.h"
#include "store/record_store.h"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>

namespace kartolino {

namespace {
constexpr std::size_t NameCapacity = decltype(TAddressRecord::Name)::capacity;
}

void AddressBook::readNames(const std::function<bool(int, QStringView)> &visit,
                            const std::function<void(int)> &progress) {
    const CodePage &page = codePage_;
    const int count = store_->recordCount();
    // A single-byte code page where each byte reads as one character reads through a table of
    // its 256 characters.
    std::array<char16_t, 256> characters{};
    bool singleByte = !page.isDoubleByte();
    for (int byte = 0; singleByte && byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const std::u16string one = page.decode(std::string_view(&c, 1));
        singleByte = one.size() == 1;
        if (singleByte)
            characters[std::size_t(byte)] = one[0];
    }
    std::array<char16_t, NameCapacity> text{};
    const int step = std::max(1, count / 100);
    store_->ScanNames([&](int position, const std::byte *record) {
        if (position % step == 0) {
            if (cancel_.load(std::memory_order_relaxed))
                return false;
            if (progress)
                progress(int(qint64(position) * 100 / count));
        }
        const std::size_t used = std::min<std::size_t>(std::to_integer<std::size_t>(record[0]), NameCapacity);
        const char *bytes = reinterpret_cast<const char *>(record + 1);
        if (singleByte) {
            for (std::size_t i = 0; i < used; ++i)
                text[i] = characters[static_cast<unsigned char>(bytes[i])];
            return visit(position, QStringView(text.data(), qsizetype(used)));
        }
        return visit(position, readFieldBytes(std::uint8_t(used), bytes, NameCapacity, page));
    });
}

bool AddressBook::readSortedNames(NameTable &table, const QLocale &locale, ListOrder order,
                                  const std::function<void(int)> &progress, const std::atomic<bool> *cancel) {
    const std::size_t count = std::size_t(std::max(0, store_->recordCount()));
    const auto report = [&progress](int percent) {
        if (progress)
            progress(percent);
    };
    // Reading is about half of the time, sorting the other half.
    return table.fillAndSort(
        count, count * NameCapacity,
        [&](const NameTable::Publish &publish) {
            std::size_t appended = 0;
            readNames(
                [&](int position, QStringView name) {
                    table.append(name, position);
                    if (++appended % 4096 == 0)
                        publish();
                    return true;
                },
                [&](int percent) { report(percent / 2); });
        },
        locale, order, [&](int percent) { report(50 + percent / 2); }, cancel);
}

bool AddressBook::namesMatch(const std::vector<std::uint64_t> &byRecord, const std::function<void(int)> &progress) {
    if (byRecord.size() != std::size_t(std::max(0, store_->recordCount())))
        return false;
    bool same = true;
    int seen = 0;
    readNames(
        [&](int position, QStringView name) {
            same = std::size_t(position) < byRecord.size() &&
                   byRecord[std::size_t(position)] == NameIndexFile::nameHash(name.left(NameTable::MaxLength));
            ++seen;
            return same;
        },
        progress);
    return same && seen == int(byRecord.size()) && !cancel_.load();
}

void AddressBook::listNames() {
    // One block read and one sort, rather than a look-up and an insertion per record. A read that
    // fails part-way (the file was cut short meanwhile) still lists the names read before it, as
    // adding them one record at a time would have.
    NameTable table;
    try {
        try {
            readSortedNames(table, names_->collationLocale(), names_->order(), {}, nullptr);
        } catch (const StoreError &) {
            names_->adopt(std::move(table));
            throw;
        }
    } catch (const std::bad_alloc &) {
        names_->adopt(NameTable());
        throw StoreError(ErrOutOfMemory);
    }
    names_->adopt(std::move(table));
}

void AddressBook::openForReading() {
    if (readOnly_) {
        store_->OpenRecordFile(true);
        return;
    }
    try {
        store_->OpenRecordFile();
    } catch (const StoreError &error) {
        // A file the user may read but not write is shown; its changes are refused.
        if (error.code() != ErrAccessDenied || !store_->RecordFileExists())
            throw;
        store_->OpenRecordFile(true);
    }
}

void AddressBook::open() {
    requireIdle();
    const Hold held = holdForReading();
    openForReading();
    takeStamp();
    setTotal(store_->CountRecords());
    if (store_->recordCount() <= 0)
        return;
    listNames();
    emit listed();
}

void AddressBook::openUnlisted() {
    requireIdle();
    const Hold held = holdForReading();
    openForReading();
    takeStamp();
    setTotal(store_->CountRecords());
}

void AddressBook::openInBackground() {
    requireIdle();
    Hold held = holdForReading();
    openForReading();
    takeStamp();
    setTotal(store_->CountRecords());
    if (store_->recordCount() <= 0) {
        emit listed();
        return;
    }
    backgroundHold_ = std::move(held);
    listInBackground(std::nullopt);
}

void AddressBook::relistInBackground(RelistReason reason) {
    if (isBusy())
        return;
    Hold held;
    try {
        held = holdForReading();
        if (store_->IsOpen())
            store_->CloseRecordFile();
        openForReading();
        takeStamp();
        setTotal(store_->CountRecords());
    } catch (const std::exception &) {
        held = Hold();
        relist(reason); // tells what can be told of a file that cannot be read
        return;
    }
    backgroundHold_ = std::move(held);
    listInBackground(reason);
}

void AddressBook::listInBackground(std::optional<RelistReason> relisting) {
    setWork(Work::Listing);
    cancel_ = false;
    const QLocale locale = names_->collationLocale();
    const ListOrder order = names_->order();
    const QString dataPath = this->dataPath();
    const QString indexPath = NameIndexFile::pathFor(dataPath);
    const int codePage = codePage_.number();
    worker_ = std::thread([this, locale, order, relisting, dataPath, indexPath, codePage] {
        auto table = std::make_shared<NameTable>();
        QString failure;
        auto report = progressPoster(this, [this](int percent) { emit progress(percent); });
        // The book holds the file's lock from before this identity until the end of the work:
        // no program of ours writes the file meanwhile.
        const std::optional<NameIndexFile::Identity> identity =
            NameIndexFile::identify(dataPath, codePage, locale, order);
        // The end on the window's thread; `keepShown` when the list shown from the kept one is
        // the list.
        const auto finish = [this, table, relisting](const QString &failure, bool keepShown = false) {
            QMetaObject::invokeMethod(
                this,
                [this, table, failure, relisting, keepShown] {
                    joinWorker();
                    backgroundHold_ = Hold();
                    if (cancel_)
                        return;
                    setWork(Work::None);
                    if (relisting) {
                        // A file that could not be read is listed as relist() lists it.
                        if (!failure.isEmpty()) {
                            relist(*relisting);
                            return;
                        }
                        if (!keepShown)
                            names_->adopt(std::move(*table));
                        emit relisted(*relisting);
                        return;
                    }
                    if (!keepShown)
                        names_->adopt(std::move(*table));
                    emit listed();
                    if (!failure.isEmpty())
                        emit workFailed(failure);
                },
                Qt::QueuedConnection);
        };

        // The list kept from the last start is shown at once; meanwhile the file's names are read
        // and compared with it, and only when all agree is the list taken as complete.
        std::optional<NameTable> kept;
        try {
            if (identity)
                kept = NameIndexFile::read(indexPath, *identity, store_->recordCount());
        } catch (const std::exception &) {
            kept.reset();
        }
        if (kept) {
            std::vector<std::uint64_t> byRecord = NameIndexFile::namesByRecord(*kept);
            auto shown = std::make_shared<NameTable>(std::move(*kept));
            kept.reset();
            QMetaObject::invokeMethod(
                this,
                [this, shown] {
                    if (!cancel_)
                        names_->adopt(std::move(*shown));
                },
                Qt::QueuedConnection);
            bool same = false;
            try {
                same = namesMatch(byRecord, [&](int percent) { report(percent); });
            } catch (const std::exception &) {
                same = false; // the full listing below tells what can be read
            }
            if (cancel_)
                return finish({});
            if (same)
                return finish({}, true);
        }

        bool sorted = false;
        try {
            sorted = readSortedNames(*table, locale, order, report, &cancel_);
        } catch (const UserError &error) {
            // The names read before the failure are listed, sorted.
            failure = error.message();
        } catch (const std::exception &) {
            *table = NameTable();
            failure = StoreError(ErrOutOfMemory).message();
        }
        // Kept for the next start, if the file is still the one that was read.
        if (sorted && failure.isEmpty() && identity &&
            NameIndexFile::identify(dataPath, codePage, locale, order) == identity)
            NameIndexFile::write(indexPath, *identity, *table);
        finish(failure);
    });
}

void AddressBook::keepListForNextStart() {
    try {
        if (isBusy() || !store_->IsOpen() || names_->count() != store_->recordCount() || changedOutside())
            return;
        const Hold held = holdForReading();
        if (changedOutside())
            return;
        const auto identity = NameIndexFile::identify(dataPath(), codePage_.number(), names_->collationLocale(),
                                                      names_->order());
        const QString path = NameIndexFile::pathFor(dataPath());
        if (!identity || NameIndexFile::isCurrent(path, *identity, names_->count()) || !names_->inListingOrder())
            return;
        NameIndexFile::write(path, *identity, names_->table());
    } catch (const std::exception &) {
        // Only the next start is slower.
    }
}

void AddressBook::create() {
    requireIdle();
    requireWritable();
    const Hold held = holdForChange();
    store_->CreateRecordFile();
    store_->OpenRecordFile();
    takeStamp();
    store_->CountRecords();
    assignNames({});
    setTotal(0);
}

void AddressBook::relist(RelistReason reason) {
    if (isBusy())
        return; // the background work ends with the list and the file in step
    Hold held;
    try {
        held = holdForReading();
    } catch (const std::exception &) {
        // Listed all the same: what the file holds now is better than a list known to be wrong.
    }
    try {
        // Opened again: a file that another program replaced is a new file.
        if (store_->IsOpen())
            store_->CloseRecordFile();
        openForReading();
        takeStamp();
        setTotal(store_->CountRecords());
        listNames();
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

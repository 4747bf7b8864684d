// The book's side of an import: many contacts written as one change, all or nothing.

#include "core/address_book.h"

#include "store/codepage.h"
#include "store/record.h"
#include "store/record_store.h"

#include <memory>
#include <utility>
#include <vector>

namespace kartolino {

void AddressBook::importContacts(const QList<Contact> &append, const QList<Contact> &replace,
                                 ListAfterwards listAfterwards) {
    if (append.isEmpty() && replace.isEmpty())
        return;
    requireIdle();
    requireWritable();
    const Hold held = holdForChange();
    refuseIfChangedOutside();
    if (!store_->RecordFileExists()) {
        store_->CreateRecordFile();
        store_->OpenRecordFile();
        store_->CountRecords();
    } else if (!store_->IsOpen()) {
        store_->OpenRecordFile();
        store_->CountRecords();
    }

    // Every record to overwrite is found before anything is written, with its bytes as they are.
    struct Overwrite {
        int position;
        TAddressRecord before;
        TAddressRecord after;
    };
    std::vector<Overwrite> overwrites;
    overwrites.reserve(std::size_t(replace.size()));
    for (const Contact &contact : replace) {
        // The record the list maps the name to must carry it (verifiedFirstPosition relists and
        // refuses otherwise); it is then in the record buffer.
        const int row = names_->findExactly(contact.Name);
        const int position = row >= 0 ? verifiedFirstPosition(row) : -1;
        if (position < 0) {
            relist(RelistReason::ChangedOutside);
            throw ChangedOutsideError();
        }
        Overwrite overwrite{position, store_->recordBuffer(), store_->recordBuffer()};
        storeContact(overwrite.after, contact, codePage_);
        overwrites.push_back(overwrite);
    }
    // Value-initialised: every appended record starts zeroed. Shared: the step keeps this block
    // as its records after, without a copy of each.
    auto block = std::make_shared<std::vector<TAddressRecord>>(std::size_t(append.size()));
    std::vector<TAddressRecord> &records = *block;
    for (qsizetype i = 0; i < append.size(); ++i)
        storeContact(records[std::size_t(i)], append[i], codePage_);

    // The journal first: a crash (kill -9, a power cut) anywhere in the writes is undone by
    // whoever opens the file next, so the import is there whole or not at all.
    std::vector<int> journalled;
    journalled.reserve(overwrites.size());
    for (const Overwrite &overwrite : overwrites)
        journalled.push_back(overwrite.position);
    store_->BeginJournal(journalled);

    // The overwrites go first: the append is the last write, and it takes itself back, so a
    // failure anywhere leaves only overwrites to undo. They wait for the disk once, not once
    // each: until then the journal stands for them.
    std::size_t done = 0;
    try {
        for (; done < overwrites.size(); ++done)
            store_->OverwriteRecordUnflushed(overwrites[done].position, overwrites[done].after);
        if (!overwrites.empty())
            store_->FlushWrites();
        store_->AppendRecords(records);
    } catch (const StoreError &error) {
        // A write that failed part-way is put back by the journal, not record by record.
        bool mayDiffer = error.fileMayDiffer();
        // Undone newest first, so that a name written twice ends with its oldest bytes.
        while (done > 0) {
            --done;
            try {
                store_->WriteRecordAt(overwrites[done].position, overwrites[done].before);
            } catch (const StoreError &) {
                mayDiffer = true;
            }
        }
        // What could not be put back record by record, the journal puts back; where even that
        // fails, it stays for the next open to try again.
        try {
            if (mayDiffer)
                mayDiffer = !store_->RollBackJournal();
            else
                store_->EndJournal();
        } catch (const StoreError &) {
            mayDiffer = true;
        }
        takeStamp();
        if (mayDiffer)
            relist();
        throw;
    }
    try {
        store_->EndJournal();
    } catch (const StoreError &) {
        // The journal would undo the import at the next open although it is on the disk: undone
        // now, so that what the user is told holds.
        try {
            store_->RollBackJournal();
        } catch (const StoreError &) {
        }
        takeStamp();
        relist();
        throw;
    }
    takeStamp();
    std::vector<RecordChange> changes;
    changes.reserve(overwrites.size() + records.size());
    for (const Overwrite &overwrite : overwrites)
        changes.push_back({overwrite.before, overwrite.after});
    for (const TAddressRecord &record : records)
        changes.push_back(
            {std::nullopt, ChangedRecord(std::shared_ptr<const TAddressRecord>(block, &record))});
    record(QStringLiteral("Import"), std::move(changes));
    // Held from here only by a step that is kept (the window's); not through the relist.
    block.reset();
    if (listAfterwards == ListAfterwards::InBackgroundWhenLong &&
        currentStamp().size / qint64(RecordSize) >= relistInBackgroundFrom_)
        relistInBackground(RelistReason::ChangedOutside);
    else
        relist(RelistReason::ChangedOutside);
}

} // namespace kartolino

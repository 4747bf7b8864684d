/*
 * Reads the named contacts for the duplicate search and merges a chosen pair. A merge takes the
 * hold, relists a file changed outside, finds both records by content and checks the new name
 * before it applies one change. Each refusal comes before the group is opened, so nothing needs to
 * be taken back.
 */
#include "core/duplicate_merge.h"

#include "core/address_book.h"
#include "core/undo_step.h"
#include "store/record.h"
#include "store/record_store.h"

namespace kartolino {

namespace {

QString quoted(const QString &text) {
    return QStringLiteral("\u201E%1\u201C").arg(text);
}

// The records that hold `kept` and `other` now, each a different one, found by their texts: a
// merge or a delete before this one has moved them, and another program may have changed them.
std::pair<std::optional<TAddressRecord>, std::optional<TAddressRecord>>
recordsHolding(AddressBook &book, const Contact &kept, const Contact &other) {
    RecordStore &store = book.store();
    std::optional<TAddressRecord> keptRecord, otherRecord;
    if (!store.IsOpen())
        store.OpenRecordFile(true);
    const CodePage &codePage = book.codePage();
    store.ScanRecords(store.CountRecords(), [&](int, const TAddressRecord &record) {
        if (record.Name.length == 0)
            return true;
        // Decodes the name alone first; the whole contact is read only for records that bear one
        // of the two names.
        const QString name = readField(record.Name, codePage);
        if (name != kept.Name && name != other.Name)
            return true;
        const Contact contact = readContact(record, codePage);
        // One record fills at most one place. If both contacts have the same texts, the first
        // match becomes the kept one and the next the other.
        if (!keptRecord && contact == kept)
            keptRecord = record;
        else if (!otherRecord && contact == other)
            otherRecord = record;
        // Ends the scan as soon as both are found.
        return !keptRecord || !otherRecord;
    });
    return {keptRecord, otherRecord};
}

} // namespace

std::optional<std::vector<StoredContact>> readStoredContacts(RecordStore &store,
                                                             const std::function<bool(int)> &progress) {
    std::vector<StoredContact> contacts;
    const int count = store.recordCount();
    // No records give an empty list, not nullopt, which stands for a cancelled reading.
    if (count <= 0)
        return contacts;
    contacts.reserve(std::size_t(count));
    const CodePage &codePage = store.codePage();
    bool cancelled = false;
    store.ScanRecords(count, [&](int position, const TAddressRecord &record) {
        // Position 4096 of 10000 reports 40. The 64-bit product keeps large positions from
        // overflowing an int.
        if (position % 4096 == 0 && progress && !progress(int(qint64(position) * 100 / count))) {
            cancelled = true;
            return false;
        }
        // A record without a name is a deleted one: the list never shows it.
        if (record.Name.length != 0)
            contacts.push_back(StoredContact{position, readContact(record, codePage)});
        return true;
    });
    // The final report can still cancel, although all records have been read.
    if (cancelled || (progress && !progress(100)))
        return std::nullopt;
    return contacts;
}

void mergeDuplicates(AddressBook &book, const StoredContact &kept, const StoredContact &other,
                     const Contact &merged) {
    if (book.isBusy())
        throw BusyError();
    // Lives until the function is left, by return or exception, so the look-up, the checks and the
    // change share one hold.
    const AddressBook::Hold held = book.holdForChange();
    // A file another program replaced since is read anew: the pair is checked against what is
    // there now.
    if (book.changedOutside())
        book.relist(AddressBook::RelistReason::ChangedOutside);
    // The look-up goes by content, so for one position given twice it could take an identical
    // record elsewhere as the other and delete it.
    if (kept.position == other.position)
        throw MergeRefusedError(
            QStringLiteral("Ein Kontakt kann nicht mit sich selbst zusammengeführt werden. "
                           "Es wurde nichts geändert"));
    const auto found = recordsHolding(book, kept.contact, other.contact);
    const std::optional<TAddressRecord> &keptRecord = found.first, &otherRecord = found.second;
    for (const auto &[record, stored] : {std::pair{&keptRecord, &kept}, std::pair{&otherRecord, &other}})
        if (!*record)
            throw MergeRefusedError(QStringLiteral("%1 wurde inzwischen geändert oder gelöscht. Es wurde "
                                                   "nichts zusammengeführt; bitte suchen Sie noch einmal")
                                        .arg(quoted(stored->contact.Name)));

    const Contact result = storedForm(merged, book.codePage());
    // Tested on the stored form, as that is what gets written: a record with an empty name counts
    // as deleted.
    if (result.Name.isEmpty())
        throw MergeRefusedError(QStringLiteral("Bitte geben Sie einen Namen ein!"));
    // The two names are free once the pair is one contact; any other is someone else's.
    if (result.Name != kept.contact.Name && result.Name != other.contact.Name &&
        book.isNameTaken(result.Name))
        throw MergeRefusedError(QStringLiteral("Der Name %1 gehört schon einem anderen Kontakt. Es wurde "
                                               "nichts zusammengeführt")
                                    .arg(quoted(result.Name)));

    // Starts from the record just found in the file, not from what the caller read earlier.
    TAddressRecord after = *keptRecord;
    storeContact(after, result, book.codePage());
    UndoStep change;
    // Each entry holds the record before and after; nullopt as the second deletes it. Both sit in
    // one step, so the texts and the deletion go together.
    change.changes = {{keptRecord, after}, {otherRecord, std::nullopt}};
    book.beginGroup(QStringLiteral("Zusammenführen von %1 und %2")
                        .arg(quoted(kept.contact.Name), quoted(other.contact.Name)));
    try {
        book.applyChange(QStringLiteral("Zusammenführen"), change);
    } catch (...) {
        // The group must be closed on failure too, or later changes would fall into it; the error
        // then goes on to the caller.
        book.endGroup();
        throw;
    }
    book.endGroup();
}

} // namespace kartolino

// The book's side of taking changes back: each change handed to the recorder once it is on
// file, and a step's records put back as one change.

#include "core/address_book.h"

#include "store/codepage.h"
#include "store/record.h"
#include "store/record_store.h"

#include <QHash>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_map>

namespace kartolino {

void AddressBook::record(const QString &action, std::vector<RecordChange> changes) {
    if (changes.empty())
        return;
    if (undoSink_) {
        if (groups_ > 0) {
            undoSink_->add(changes);
            return;
        }
        undoSink_->open(undoLabel(action, changes, codePage_));
        undoSink_->add(changes);
        undoSink_->close();
        return;
    }
    if (groups_ > 0) {
        // Moved, not copied: a sync's group gathers every record it writes.
        group_.changes.insert(group_.changes.end(), std::make_move_iterator(changes.begin()),
                              std::make_move_iterator(changes.end()));
        return;
    }
    if (!recorder_)
        return;
    UndoStep step;
    step.label = undoLabel(action, changes, codePage_);
    step.changes = std::move(changes);
    recorder_(step);
}

void AddressBook::beginGroup(const QString &label) {
    if (groups_++ > 0)
        return;
    if (undoSink_)
        undoSink_->open(label);
    else
        group_ = UndoStep{label, {}};
}

void AddressBook::endGroup() {
    if (groups_ == 0 || --groups_ > 0)
        return;
    if (undoSink_) {
        undoSink_->close();
        return;
    }
    UndoStep step = std::move(group_);
    group_ = UndoStep();
    if (!step.isEmpty() && recorder_)
        recorder_(step);
}

void AddressBook::applyStep(const UndoStep &step) {
    if (step.isEmpty())
        return;
    requireIdle();
    requireWritable();
    const Hold held = holdForChange();
    if (!store_->RecordFileExists())
        throw UndoRefusedError(readField(
            (step.changes.front().before ? *step.changes.front().before : *step.changes.front().after).Name,
            codePage_));
    if (!store_->IsOpen() || store_->IsReadOnly())
        store_->OpenRecordFile();
    store_->CountRecords();

    // A record the step changed twice is looked for with the bytes it had before the first.
    const std::vector<RecordChange> changes = step.netChanges();
    if (changes.empty())
        return;

    // Each record the step starts from is found by its bytes, each one at most once: the
    // changes are looked up by the bytes of each record read, never compared one by one (a
    // sync's step holds thousands). Changes of equal bytes take the matching records in file
    // order, the earliest change the first record. The names of the file tell whether a record
    // to add would take a name that is there.
    const auto nameOf = [&](const TAddressRecord &r) { return readField(r.Name, codePage_); };
    struct Wanted {
        std::vector<std::size_t> changes; // in step order
        std::size_t next = 0;             // the first of them without a record yet
    };
    std::unordered_map<const TAddressRecord *, Wanted, RecordBytesHash, RecordBytesEqual> wanted;
    wanted.reserve(changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i)
        if (const ChangedRecord &before = changes[i].before)
            wanted[&*before].changes.push_back(i);
    std::vector<int> found(changes.size(), -1);
    QHash<QString, int> names; // name -> records carrying it
    store_->ScanRecords(store_->recordCount(), [&](int position, const TAddressRecord &r) {
        if (r.Name.length != 0)
            ++names[nameOf(r)];
        if (wanted.empty())
            return true;
        if (const auto match = wanted.find(&r); match != wanted.end()) {
            Wanted &w = match->second;
            if (w.next < w.changes.size())
                found[w.changes[w.next++]] = position;
        }
        return true;
    });

    RecordStore::Rewrite rewrite;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const RecordChange &change = changes[i];
        if (change.before && found[i] < 0)
            throw UndoRefusedError(nameOf(*change.before));
        if (change.before)
            --names[nameOf(*change.before)];
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const RecordChange &change = changes[i];
        if (change.after && change.after->Name.length != 0 && names.value(nameOf(*change.after)) > 0)
            throw UndoRefusedError(nameOf(*change.after));
        if (change.after)
            ++names[nameOf(*change.after)];
        if (change.before && change.after)
            rewrite.replace.emplace_back(found[i], *change.after);
        else if (change.before)
            rewrite.drop.push_back(found[i]);
        else if (change.after)
            rewrite.append.push_back(*change.after);
    }
    std::sort(rewrite.drop.begin(), rewrite.drop.end());
    std::sort(rewrite.replace.begin(), rewrite.replace.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });

    try {
        store_->CompactRecordFile({}, rewrite);
    } catch (...) {
        relist();
        throw;
    }
    takeStamp();
    relist(RelistReason::ChangedOutside);
}

void AddressBook::applyChange(const QString &action, const UndoStep &change) {
    applyStep(change);
    record(action, change.changes);
}

} // namespace kartolino

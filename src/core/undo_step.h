#pragma once
// One change of the book as it can be taken back: for each record touched, its bytes before and
// after (none before: it was added; none after: it was deleted). Records are found again by their
// exact 879 bytes, not by their place, which a delete moves: a record that no longer has the bytes
// the change left was changed by someone since, and the step is refused.

#include "store/record.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace kartolino {

class CodePage;

// A record's bytes in a change, or none. Held on the heap and shared by every copy (a step's
// inverse, the group it joins, the history): a change that adds a record costs that record
// alone, not room for a record before it that it never had.
class ChangedRecord {
public:
    ChangedRecord() = default;
    ChangedRecord(std::nullopt_t) {}
    ChangedRecord(const TAddressRecord &record) : bytes_(std::make_shared<const TAddressRecord>(record)) {}
    // Bytes already on the heap, such as one record of a block that many changes share (an
    // import's records, written from that block and kept by its step without a second copy).
    explicit ChangedRecord(std::shared_ptr<const TAddressRecord> bytes) : bytes_(std::move(bytes)) {}
    ChangedRecord(const std::optional<TAddressRecord> &record) {
        if (record)
            bytes_ = std::make_shared<const TAddressRecord>(*record);
    }
    explicit operator bool() const { return bytes_ != nullptr; }
    const TAddressRecord &operator*() const { return *bytes_; }
    const TAddressRecord *operator->() const { return bytes_.get(); }
    void reset() { bytes_.reset(); }

private:
    std::shared_ptr<const TAddressRecord> bytes_;
};

// A record's 879 bytes as the key a step's records are looked up by.
struct RecordBytesHash {
    std::size_t operator()(const TAddressRecord *record) const {
        return qHashBits(record, RecordSize, QHashSeed::globalSeed());
    }
};
struct RecordBytesEqual {
    bool operator()(const TAddressRecord *a, const TAddressRecord *b) const {
        return std::memcmp(a, b, RecordSize) == 0;
    }
};

struct RecordChange {
    ChangedRecord before;
    ChangedRecord after;
};

struct UndoStep {
    QString label; // what the user did, as the menu names it ("Löschen von „Anna“")
    std::vector<RecordChange> changes;

    bool isEmpty() const { return changes.empty(); }
    // The step that takes this one back.
    UndoStep inverse() const;
    // The step followed by `later`, as one.
    void append(const UndoStep &later);
    // The same step with each record's changes in a row made one: a record changed twice (a
    // sync or a merge can) goes from its first bytes to its last, one added and deleted again
    // is no change. Changes of records touched once stay as they are, in their order.
    std::vector<RecordChange> netChanges() const;

    // A compact binary form for the command line's last change; nothing for bytes that are not
    // one (a damaged or foreign file).
    QByteArray toBytes() const;
    // The same form written straight to `device`, without the whole of it in memory; false when
    // the device refuses a write.
    bool write(QIODevice &device) const;
    static std::optional<UndoStep> fromBytes(const QByteArray &bytes);
};

// The compact form written a part at a time, for a step too long to gather in memory first (a
// sync's): the count of changes goes in last, so `device` must be able to seek back.
class UndoStepWriter {
public:
    UndoStepWriter(QIODevice &device, const QString &label);
    void add(const std::vector<RecordChange> &changes);
    std::size_t count() const { return count_; }
    // False when the device refused a write or the step grew past what a reader takes.
    bool finish();

private:
    QIODevice &device_;
    qint64 countAt_ = -1;
    std::size_t count_ = 0;
    bool ok_ = true;
};

// "Speichern von „Anna“" and the like, from the names of the records involved.
QString undoLabel(const QString &action, const std::vector<RecordChange> &changes, const CodePage &codePage);

} // namespace kartolino

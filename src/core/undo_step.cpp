/*
 * Turns a step around, merges its changes and stores it as bytes. The stored form is a magic
 * number, a version, the label, a count and then the changes, each as two optional records.
 * UndoStepWriter produces it in the order constructor, add() as often as needed, finish();
 * UndoStep::write() and toBytes() go through the same writer. fromBytes() reads it back and gives
 * nothing at the first value that does not fit.
 */
#include "core/undo_step.h"

#include "core/contact.h"

#include <QBuffer>
#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <cstring>
#include <unordered_map>

namespace kartolino {

UndoStep UndoStep::inverse() const {
    UndoStep back;
    back.label = label;
    back.changes.reserve(changes.size());
    // Newest first: a record changed twice in one step goes back through its middle state.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it)
        back.changes.push_back({it->after, it->before});
    return back;
}

// The order matters: `later` may continue from bytes that this step left, and netChanges() and
// inverse() rely on the changes standing in the order they happened.
void UndoStep::append(const UndoStep &later) {
    changes.insert(changes.end(), later.changes.begin(), later.changes.end());
}

std::vector<RecordChange> UndoStep::netChanges() const {
    struct Open {
        std::vector<std::size_t> at; // changes of net whose record now has these bytes
        std::size_t next = 0;        // the earliest of them not changed again
    };
    std::vector<RecordChange> net;
    net.reserve(changes.size());
    // The bytes each change left, to find the change a later one continues.
    std::unordered_map<const TAddressRecord *, Open, RecordBytesHash, RecordBytesEqual> left;
    // Each change either continues an earlier one or opens a new entry in net. With A to B, then B
    // to C, the second finds B in `left`, so the entry becomes A to C.
    for (const RecordChange &change : changes) {
        std::size_t at = net.size();
        const auto earlier = change.before ? left.find(&*change.before) : left.end();
        // Two records can hold equal bytes, so one key may list several entries. They are used up
        // oldest first: after A to B and X to B, a change B to C continues the first and the next
        // one from B the second.
        if (earlier != left.end() && earlier->second.next < earlier->second.at.size()) {
            at = earlier->second.at[earlier->second.next++];
            net[at].after = change.after;
        } else {
            net.push_back(change);
        }
        // The key points into bytes that `changes` shares with net, so it stays valid when net
        // grows or an entry's after is replaced. A deletion leaves no bytes and gets no key.
        if (net[at].after)
            left[&*net[at].after].at.push_back(at);
    }
    // Added and then deleted within the step: neither side is left. Erasing waits until here
    // because `left` holds indexes into net.
    std::erase_if(net, [](const RecordChange &c) { return !c.before && !c.after; });
    return net;
}

namespace {

constexpr quint32 Magic = 0x4B55'4E44; // "KUND"
constexpr quint32 Version = 1;
// More than any real change, far less than memory: a damaged count is refused before it is used.
constexpr quint32 MostChanges = 20'000'000;

// One presence byte, then the raw record if there is one: an added contact takes 1 + 1 + 879 = 881
// bytes.
void putRecord(QDataStream &out, const ChangedRecord &record) {
    out << quint8(record ? 1 : 0);
    if (record)
        out.writeRawData(reinterpret_cast<const char *>(&*record), int(RecordSize));
}

bool takeRecord(QDataStream &in, ChangedRecord &record) {
    quint8 present = 0;
    in >> present;
    if (in.status() != QDataStream::Ok || present > 1)
        return false;
    if (!present) {
        record.reset();
        return true;
    }
    TAddressRecord bytes;
    if (in.readRawData(reinterpret_cast<char *>(&bytes), int(RecordSize)) != int(RecordSize))
        return false;
    record = bytes;
    return true;
}

} // namespace

UndoStepWriter::UndoStepWriter(QIODevice &device, const QString &label) : device_(device) {
    QDataStream out(&device_);
    out.setVersion(QDataStream::Qt_6_0);
    out << Magic << Version << label;
    // The place of the count, remembered so that finish() can overwrite the zero written next.
    countAt_ = device_.pos();
    out << quint32(0);
    ok_ = out.status() == QDataStream::Ok;
}

void UndoStepWriter::add(const std::vector<RecordChange> &changes) {
    if (!ok_)
        return;
    // A new stream continues at the device's current position; the format version belongs to the
    // stream and has to be set again.
    QDataStream out(&device_);
    out.setVersion(QDataStream::Qt_6_0);
    for (const RecordChange &change : changes) {
        putRecord(out, change.before);
        putRecord(out, change.after);
    }
    count_ += changes.size();
    ok_ = out.status() == QDataStream::Ok;
}

bool UndoStepWriter::finish() {
    if (!ok_ || count_ > MostChanges)
        return false;
    // Back at the end afterwards, so that whatever the caller writes next does not overwrite the
    // changes.
    const qint64 end = device_.pos();
    QDataStream out(&device_);
    out.setVersion(QDataStream::Qt_6_0);
    if (!device_.seek(countAt_))
        return false;
    out << quint32(count_);
    return out.status() == QDataStream::Ok && device_.seek(end);
}

QByteArray UndoStep::toBytes() const {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    write(buffer);
    return buffer.data();
}

bool UndoStep::write(QIODevice &device) const {
    UndoStepWriter writer(device, label);
    writer.add(changes);
    return writer.finish();
}

std::optional<UndoStep> UndoStep::fromBytes(const QByteArray &bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0, count = 0;
    UndoStep step;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != Magic || version != Version)
        return std::nullopt;
    in >> step.label >> count;
    // Checked before resize(), so a damaged count cannot ask for a huge allocation: 1000 changes
    // in a 500-byte array are refused.
    if (in.status() != QDataStream::Ok || count > MostChanges ||
        qint64(count) * 2 > bytes.size()) // each change takes two bytes at least
        return std::nullopt;
    step.changes.resize(count);
    for (RecordChange &change : step.changes)
        if (!takeRecord(in, change.before) || !takeRecord(in, change.after))
            return std::nullopt;
    if (!in.atEnd())
        return std::nullopt;
    return step;
}

// A single change must have a before or an after, since one of them is dereferenced; the newer
// name is preferred.
QString undoLabel(const QString &action, const std::vector<RecordChange> &changes, const CodePage &codePage) {
    if (changes.size() == 1) {
        const RecordChange &change = changes.front();
        const TAddressRecord &record = change.after ? *change.after : *change.before;
        return QStringLiteral("%1 von \u201E%2\u201C").arg(action, readField(record.Name, codePage));
    }
    return QStringLiteral("%1 (%2 Kontakte)").arg(action).arg(changes.size());
}

} // namespace kartolino

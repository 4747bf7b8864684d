#include "core/full_text_index.h"

#include "core/contact_search.h"
#include "store/codepage.h"
#include "store/record.h"
#include "store/record_store.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kartolino {

namespace {

// A 0 byte ends each folded field; one inside a text would look like a field's end.
const QByteArray Replacement = QStringLiteral("\uFFFD").toUtf8();

QByteArray foldedUtf8(const QString &text) {
    QByteArray bytes = searchFolded(text).toUtf8();
    bytes.replace('\0', Replacement);
    return bytes;
}

// The first place of `needle` (not empty) in [from, end), or end. Sixteen places at once: where
// both the needle's first and last byte are in place, the rest is compared. A short needle's
// letters are common in names, which slows a skipping search (memmem) down to a few bytes a step.
const char *findNeedle(const char *from, const char *end, std::string_view needle) {
    const std::size_t k = needle.size();
    if (std::size_t(end - from) < k)
        return end;
#ifdef __SSE2__
    if (k >= 2) {
        const __m128i first = _mm_set1_epi8(needle.front());
        const __m128i last = _mm_set1_epi8(needle.back());
        const char *at = from;
        for (; at + k - 1 + 16 <= end; at += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + k - 1));
            unsigned mask =
                unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (mask) {
                const int bit = __builtin_ctz(mask);
                if (std::memcmp(at + bit + 1, needle.data() + 1, k - 2) == 0)
                    return at + bit;
                mask &= mask - 1;
            }
        }
        const void *rest = memmem(at, std::size_t(end - at), needle.data(), k);
        return rest ? static_cast<const char *>(rest) : end;
    }
#endif
    const void *found = memmem(from, std::size_t(end - from), needle.data(), k);
    return found ? static_cast<const char *>(found) : end;
}

std::size_t countBefore(const std::vector<int> &sorted, int position) {
    return std::size_t(std::lower_bound(sorted.begin(), sorted.end(), position) - sorted.begin());
}

} // namespace

// ---- RecordFolder ----------------------------------------------------------------------------

RecordFolder::RecordFolder(const CodePage &codePage) : codePage_(codePage) {
    table_ = !codePage.isDoubleByte();
    for (int byte = 0; table_ && byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const std::u16string one = codePage.decode(std::string_view(&c, 1));
        if (one.size() != 1) {
            table_ = false;
            break;
        }
        const QByteArray folded = foldedUtf8(QString(QChar(one[0])));
        if (folded.size() > 7) {
            table_ = false;
            break;
        }
        std::array<char, 8> &entry = folded_[std::size_t(byte)];
        std::memcpy(entry.data(), folded.constData(), std::size_t(folded.size()));
        entry[7] = char(folded.size());
    }
}

char *RecordFolder::foldField(std::uint8_t length, const char *text, std::size_t capacity, char *end) const {
    const std::size_t used = std::min<std::size_t>(length, capacity);
    // Each byte's bytes are copied whole (8 of them) and the end moved on by their number.
    for (std::size_t i = 0; i < used; ++i) {
        const std::array<char, 8> &folded = folded_[static_cast<unsigned char>(text[i])];
        std::memcpy(end, folded.data(), 8);
        end += folded[7];
    }
    *end++ = '\0';
    return end;
}

void RecordFolder::append(const TAddressRecord &r, std::string &out) const {
    if (!table_) {
        for (const QString &text :
             {readField(r.Name, codePage_), readField(r.Anschrift, codePage_),
              readField(r.Telefon, codePage_), readField(r.Fax, codePage_), readField(r.Handy, codePage_),
              readField(r.Firmentelefon, codePage_), readField(r.EMail, codePage_),
              readField(r.URL, codePage_), readField(r.Bemerkung, codePage_)}) {
            out += foldedUtf8(text).toStdString();
            out += '\0';
        }
        return;
    }
    // The whole record folded here first, then added in one piece.
    char scratch[RecordSize * 8 + 16];
    char *end = scratch;
    end = foldField(r.Name.length, r.Name.text, r.Name.capacity, end);
    end = foldField(r.Anschrift.length, r.Anschrift.text, r.Anschrift.capacity, end);
    end = foldField(r.Telefon.length, r.Telefon.text, r.Telefon.capacity, end);
    end = foldField(r.Fax.length, r.Fax.text, r.Fax.capacity, end);
    end = foldField(r.Handy.length, r.Handy.text, r.Handy.capacity, end);
    end = foldField(r.Firmentelefon.length, r.Firmentelefon.text, r.Firmentelefon.capacity, end);
    end = foldField(r.EMail.length, r.EMail.text, r.EMail.capacity, end);
    end = foldField(r.URL.length, r.URL.text, r.URL.capacity, end);
    end = foldField(r.Bemerkung.length, r.Bemerkung.text, r.Bemerkung.capacity, end);
    out.append(scratch, std::size_t(end - scratch));
}

QByteArray RecordFolder::needle(const QString &text) {
    const QByteArray folded = searchFolded(text).toUtf8();
    // A 0 never occurs in the folded records: such a text cannot be found.
    return folded.contains('\0') ? QByteArray() : folded;
}

QList<Field> RecordFolder::fieldsWith(std::string_view folded, std::string_view needle) {
    QList<Field> fields;
    std::size_t start = 0;
    for (const FieldInfo &info : contactFields) {
        const std::size_t end = folded.find('\0', start);
        if (end == std::string_view::npos)
            break;
        if (!needle.empty() && folded.substr(start, end - start).find(needle) != std::string_view::npos)
            fields << info.field;
        start = end + 1;
    }
    return fields;
}

// ---- FullTextIndex ---------------------------------------------------------------------------

void FullTextIndex::clear() {
    text_ = std::string();
    entries_ = std::vector<Entry>();
    at_ = std::vector<std::int32_t>();
    unused_ = 0;
    records_ = 0;
}

bool FullTextIndex::build(RecordStore &store, const std::function<void(int)> &progress,
                          const std::atomic<bool> *cancel) {
    clear();
    const int count = std::max(0, store.recordCount());
    if (count == 0)
        return true;
    const RecordFolder folder(store.codePage());
    bool stopped = false;
    try {
        entries_.reserve(std::size_t(count));
        at_.assign(std::size_t(count), -1);
        store.ScanRecords(count, [&](int position, const TAddressRecord &record) {
            // Looked at every few thousand records: often enough to stop or report at once,
            // rarely enough to cost nothing.
            if ((position & 0xfff) == 0) {
                if (cancel && cancel->load(std::memory_order_relaxed)) {
                    stopped = true;
                    return false;
                }
                if (progress)
                    progress(int(qint64(position) * 100 / count));
            }
            // A record without a name is a deleted one: the list never shows it.
            if (record.Name.length == 0)
                return true;
            const std::size_t offset = text_.size();
            folder.append(record, text_);
            // Room for the rest as the first thousand records need, rather than copying the
            // growing block over and over.
            if (entries_.size() == 1000)
                text_.reserve(text_.size() / std::size_t(position + 1) * std::size_t(count) * 9 / 8);
            at_[std::size_t(position)] = std::int32_t(entries_.size());
            entries_.push_back({position, std::uint32_t(text_.size() - offset), offset});
            return true;
        });
    } catch (const std::bad_alloc &) {
        clear();
        throw StoreError(ErrOutOfMemory);
    } catch (...) {
        clear();
        throw;
    }
    if (stopped) {
        clear();
        return false;
    }
    records_ = count;
    return true;
}

void FullTextIndex::mapPositions() {
    at_.assign(std::size_t(records_), -1);
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].position >= 0)
            at_[std::size_t(entries_[i].position)] = std::int32_t(i);
}

void FullTextIndex::pack() {
    // The texts again one after the other in file order, without those no entry uses.
    std::string packed;
    packed.reserve(text_.size() - unused_);
    std::vector<Entry> live;
    live.reserve(entries_.size());
    for (const std::int32_t i : at_) {
        if (i < 0)
            continue;
        Entry entry = entries_[std::size_t(i)];
        const std::uint64_t offset = packed.size();
        packed.append(text_, entry.offset, entry.length);
        entry.offset = offset;
        live.push_back(entry);
    }
    text_ = std::move(packed);
    entries_ = std::move(live);
    unused_ = 0;
    mapPositions();
}

void FullTextIndex::set(int position, const Contact &stored, const CodePage &codePage) {
    if (position < 0)
        return;
    if (position >= records_) {
        records_ = position + 1;
        at_.resize(std::size_t(records_), -1);
    }
    std::int32_t &at = at_[std::size_t(position)];
    if (at >= 0) {
        // The old text stays until the next packing; its entry no longer counts.
        Entry &old = entries_[std::size_t(at)];
        unused_ += old.length;
        old.position = -1;
        at = -1;
    }
    if (!stored.Name.isEmpty()) {
        TAddressRecord record;
        std::memset(&record, 0, sizeof record);
        storeContact(record, stored, codePage);
        const std::size_t offset = text_.size();
        RecordFolder(codePage).append(record, text_);
        at = std::int32_t(entries_.size());
        entries_.push_back({position, std::uint32_t(text_.size() - offset), offset});
    }
    if (unused_ > text_.size() / 2)
        pack();
}

void FullTextIndex::recordsRemoved(const std::vector<int> &gone) {
    if (gone.empty())
        return;
    for (Entry &entry : entries_) {
        if (entry.position < 0)
            continue;
        if (std::binary_search(gone.begin(), gone.end(), entry.position)) {
            unused_ += entry.length;
            entry.position = -1;
        } else {
            entry.position -= int(countBefore(gone, entry.position));
        }
    }
    records_ -= int(countBefore(gone, records_));
    mapPositions();
    if (unused_ > text_.size() / 2)
        pack();
}

std::vector<bool> FullTextIndex::find(const QString &text, int *count) const {
    std::vector<bool> hits(std::size_t(records_), false);
    int found = 0;
    const QByteArray needle = RecordFolder::needle(text);
    if (!needle.isEmpty()) {
        const char *const base = text_.data();
        const char *const end = base + text_.size();
        const char *from = base;
        std::size_t e = 0;
        // The needle holds no 0 byte and every record's text ends in one: a match lies within one
        // record, and the entries follow the texts' order.
        while (from < end) {
            const char *match =
                findNeedle(from, end, std::string_view(needle.constData(), std::size_t(needle.size())));
            if (match == end)
                break;
            const std::uint64_t at = std::uint64_t(match - base);
            while (e < entries_.size() && entries_[e].offset + entries_[e].length <= at)
                ++e;
            if (e == entries_.size())
                break;
            const Entry &entry = entries_[e++];
            from = base + entry.offset + entry.length;
            if (entry.position < 0)
                continue; // a text no longer used
            hits[std::size_t(entry.position)] = true;
            ++found;
        }
    }
    if (count)
        *count = found;
    return hits;
}

QList<Field> FullTextIndex::fieldsWith(int position, const QString &text) const {
    if (position < 0 || position >= records_ || at_[std::size_t(position)] < 0)
        return {};
    const Entry &entry = entries_[std::size_t(at_[std::size_t(position)])];
    const QByteArray needle = RecordFolder::needle(text);
    return RecordFolder::fieldsWith(std::string_view(text_.data() + entry.offset, entry.length),
                                    std::string_view(needle.constData(), std::size_t(needle.size())));
}

} // namespace kartolino

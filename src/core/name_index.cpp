#include "core/name_index.h"

#include <QSize>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unicode/ucol.h>

namespace kartolino {

ListIndexError::ListIndexError(int index)
    : UserError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(index)), index_(index) {}

namespace {

// Qt compares raw code units for the C locale, and its sort keys there even keep case; a user
// without a locale still gets the neutral collation of the Unicode rules.
QLocale listLocale() {
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

// The search's comparison: code units compared as numbers with only a to z folded to capitals;
// a text that has ended compares as 0.
int comparePrefix(QStringView a, QStringView b) {
    for (qsizetype i = 0;; ++i) {
        char16_t x = i < a.size() ? a[i].unicode() : 0;
        char16_t y = i < b.size() ? b[i].unicode() : 0;
        if (x >= u'a' && x <= u'z')
            x -= 0x20;
        if (y >= u'a' && y <= u'z')
            y -= 0x20;
        if (x != y)
            return int(x) - int(y);
        if (x == 0)
            return 0;
    }
}

const UChar *icuText(QStringView text) {
    return reinterpret_cast<const UChar *>(text.utf16());
}

} // namespace

// ---- collation ------------------------------------------------------------------------------

QString listOrderKey(ListOrder order) {
    return order == ListOrder::Phonebook ? QStringLiteral("telefonbuch") : QStringLiteral("woerterbuch");
}

std::optional<ListOrder> listOrderFromKey(QStringView key) {
    const QString word = key.trimmed().toString().toLower();
    if (word == QLatin1String("woerterbuch") || word == QStringLiteral("w\u00F6rterbuch"))
        return ListOrder::Dictionary;
    if (word == QLatin1String("telefonbuch"))
        return ListOrder::Phonebook;
    return std::nullopt;
}

// The same collator QCollator makes with ICU (the locale's rules, normalisation on, secondary
// strength for case ignored), but its keys go into one block instead of an object each.
NameCollator::NameCollator(const QLocale &locale, ListOrder order)
    : locale_(locale), order_(order),
      fallback_(order == ListOrder::Phonebook ? QLocale(QLocale::German, QLocale::Germany) : locale) {
    fallback_.setCaseSensitivity(Qt::CaseInsensitive);
    UErrorCode status = U_ZERO_ERROR;
    // QCollator cannot ask ICU for the phone book's tailoring; ICU has it only for German.
    const QByteArray name = order == ListOrder::Phonebook ? QByteArray("de@collation=phonebook")
                                                          : locale.bcp47Name().replace('-', '_').toLatin1();
    UCollator *collator = ucol_open(name.constData(), &status);
    if (U_FAILURE(status)) {
        if (collator)
            ucol_close(collator);
        return;
    }
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    if (U_FAILURE(status)) {
        ucol_close(collator);
        return;
    }
    icu_ = collator;
}

NameCollator::~NameCollator() {
    if (icu_)
        ucol_close(icu_);
}

int NameCollator::compare(QStringView a, QStringView b) const {
    if (!icu_)
        return fallback_.compare(a, b);
    return int(ucol_strcoll(icu_, icuText(a), int32_t(a.size()), icuText(b), int32_t(b.size())));
}

bool NameCollator::appendKey(QStringView text, std::vector<std::uint8_t> &keys) const {
    if (!icu_)
        return false;
    // Most keys fit on the stack; the block then grows by exactly the key.
    std::uint8_t local[256];
    const int32_t size =
        ucol_getSortKey(icu_, icuText(text), int32_t(text.size()), local, int32_t(sizeof local));
    if (size <= 0)
        return false;
    if (std::size_t(size) <= sizeof local) {
        keys.insert(keys.end(), local, local + size);
        return true;
    }
    const std::size_t at = keys.size();
    keys.resize(at + std::size_t(size));
    ucol_getSortKey(icu_, icuText(text), int32_t(text.size()), keys.data() + at, size);
    return true;
}

QByteArray NameCollator::rulesVersion() const {
    if (!icu_)
        return {};
    UVersionInfo version{};
    ucol_getVersion(icu_, version);
    return QByteArray(reinterpret_cast<const char *>(version), sizeof version);
}

// ---- the table ------------------------------------------------------------------------------

void NameTable::reserve(std::size_t entries, std::size_t characters) {
    entries_.reserve(entries);
    texts_.reserve(characters);
}

void NameTable::append(QStringView text, int position) {
    text = text.left(MaxLength);
    if (fixedRoom_ && (entries_.size() == entries_.capacity() || texts_.capacity() - texts_.size() < std::size_t(text.size())))
        throw std::length_error("name table full");
    entries_.push_back(Entry{std::uint32_t(texts_.size()), position, std::uint16_t(text.size()),
                             text.isEmpty() ? char16_t(0) : text.front().unicode()});
    texts_.insert(texts_.end(), text.utf16(), text.utf16() + text.size());
}

void NameTable::compactTexts() {
    std::vector<char16_t> fresh;
    fresh.reserve(texts_.size() - unusedTexts_);
    for (Entry &e : entries_) {
        const std::uint32_t at = std::uint32_t(fresh.size());
        fresh.insert(fresh.end(), texts_.begin() + e.offset, texts_.begin() + e.offset + e.length);
        e.offset = at;
    }
    texts_ = std::move(fresh);
    unusedTexts_ = 0;
}

bool NameTable::sort(const QLocale &locale, const std::function<void(int)> &progress,
                     const std::atomic<bool> *cancel) {
    return sort(locale, ListOrder::Dictionary, progress, cancel);
}

namespace {

// A name's place in the sort: eight bytes of its key as one number (big-endian, zero past the
// key's end), so that comparisons mostly stay in this array instead of following keys.
struct KeyedEntry {
    std::uint64_t chunk; // the key's bytes at the depth being sorted
    std::uint32_t key;   // where the key starts in its block
    std::uint32_t entry; // the entry's index before the sort
};

// Eight bytes of a key from `at` on; keys end in their only zero byte, which nothing is read past.
std::uint64_t keyChunk(const std::uint8_t *key) {
    std::uint64_t chunk = 0;
    int i = 0;
    for (; i < 8 && key[i] != 0; ++i)
        chunk = chunk << 8 | key[i];
    return i == 0 ? 0 : chunk << (8 * (8 - i));
}

// A chunk whose last byte is zero holds the key's end: keys equal up to here are equal.
bool endsKey(std::uint64_t chunk) {
    return (chunk & 0xFF) == 0;
}

bool keyBefore(const KeyedEntry &a, const std::uint8_t *aKeys, const KeyedEntry &b,
               const std::uint8_t *bKeys) {
    const int c = std::strcmp(reinterpret_cast<const char *>(aKeys + a.key),
                              reinterpret_cast<const char *>(bKeys + b.key));
    return c != 0 ? c < 0 : a.entry < b.entry;
}

// Sorts by key, equal keys in entry order: a three-way quicksort on eight key bytes at a time
// (Bentley and Sedgewick's for strings), so that a prefix shared by many names ("Müller, Anna")
// is compared once per level rather than again in every comparison. Bounded like introsort:
// recursion only into the smaller parts, and a plain sort where pivots keep failing.
void sortKeyed(KeyedEntry *first, KeyedEntry *last, const std::uint8_t *keys, std::size_t depth, int budget) {
    while (last - first > 1) {
        const auto before = [keys, depth](const KeyedEntry &a, const KeyedEntry &b) {
            if (a.chunk != b.chunk)
                return a.chunk < b.chunk;
            if (!endsKey(a.chunk)) {
                const int c = std::strcmp(reinterpret_cast<const char *>(keys + a.key + depth + 8),
                                          reinterpret_cast<const char *>(keys + b.key + depth + 8));
                if (c != 0)
                    return c < 0;
            }
            return a.entry < b.entry;
        };
        if (last - first < 24 || budget-- <= 0) {
            std::sort(first, last, before);
            return;
        }
        // Median of three chunks as the pivot.
        const std::uint64_t x = first->chunk, y = first[(last - first) / 2].chunk, z = last[-1].chunk;
        const std::uint64_t pivot = std::max(std::min(x, y), std::min(std::max(x, y), z));
        KeyedEntry *lt = first, *i = first, *gt = last;
        while (i < gt) {
            if (i->chunk < pivot)
                std::swap(*lt++, *i++);
            else if (i->chunk > pivot)
                std::swap(*i, *--gt);
            else
                ++i;
        }
        // The middle shares these bytes: equal keys when they held the end, else the next eight.
        if (endsKey(pivot)) {
            std::sort(lt, gt, [](const KeyedEntry &a, const KeyedEntry &b) { return a.entry < b.entry; });
        } else {
            for (KeyedEntry *e = lt; e != gt; ++e)
                e->chunk = keyChunk(keys + e->key + depth + 8);
        }
        struct Part {
            KeyedEntry *first, *last;
            std::size_t depth;
        };
        Part parts[3] = {{first, lt, depth}, {gt, last, depth}, {lt, endsKey(pivot) ? lt : gt, depth + 8}};
        std::sort(std::begin(parts), std::end(parts),
                  [](const Part &a, const Part &b) { return a.last - a.first < b.last - b.first; });
        sortKeyed(parts[0].first, parts[0].last, keys, parts[0].depth, budget);
        sortKeyed(parts[1].first, parts[1].last, keys, parts[1].depth, budget);
        first = parts[2].first;
        last = parts[2].last;
        depth = parts[2].depth;
    }
}

} // namespace

bool NameTable::sort(const QLocale &locale, ListOrder listOrder, const std::function<void(int)> &progress,
                     const std::atomic<bool> *cancel) {
    return fillAndSort(0, 0, {}, locale, listOrder, progress, cancel);
}

bool NameTable::fillAndSort(std::size_t entries, std::size_t characters,
                            const std::function<void(const Publish &)> &fill, const QLocale &locale,
                            ListOrder listOrder, const std::function<void(int)> &progress,
                            const std::atomic<bool> *cancel) {
    const auto report = [&](int percent) {
        if (progress)
            progress(percent);
    };
    const auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };

    // Keys in a block of their own per thread, and the names sorted by them. Each thread takes
    // the next few thousand names as soon as they are there, so both cores stay busy while the
    // names are still being read.
    struct Keys {
        std::vector<std::uint8_t> bytes;
        std::vector<KeyedEntry> order;
    };
    constexpr std::size_t Chunk = 4096;
    std::mutex lock;
    std::condition_variable more;
    std::size_t ready = entries_.size(); // entries that may be read by the other thread
    std::atomic<bool> filling{bool(fill)};
    std::atomic<std::size_t> next{0}, keyed{0};
    std::size_t expected = std::max(entries, entries_.size());
    // The room for every name is made before a second thread looks at the table, and the table
    // refuses to grow past it: the names it reads are never moved, and it reads them through
    // these two addresses, never through the vectors the reader appends to.
    if (fill) {
        reserve(entries_.size() + entries, texts_.size() + characters);
        fixedRoom_ = true;
    }
    struct RoomBack {
        bool &fixed;
        ~RoomBack() { fixed = false; }
    } roomBack{fixedRoom_};
    const Entry *const entryBase = entries_.data();
    const char16_t *const textBase = texts_.data();
    const auto makeKeys = [&](const NameCollator &collator, Keys &keys, bool reporting) {
        for (;;) {
            const std::size_t from = next.fetch_add(Chunk);
            std::size_t to = 0;
            {
                std::unique_lock<std::mutex> hold(lock);
                more.wait(hold, [&] { return !filling || ready >= from + Chunk; });
                to = std::min(from + Chunk, ready);
            }
            if (from >= to)
                return true;
            if (cancelled())
                return false;
            for (std::size_t i = from; i < to; ++i) {
                const std::size_t at = keys.bytes.size();
                const Entry &e = entryBase[i];
                if (!collator.appendKey(QStringView(textBase + e.offset, e.length), keys.bytes))
                    return false;
                keys.order.push_back(KeyedEntry{keyChunk(keys.bytes.data() + at), std::uint32_t(at), std::uint32_t(i)});
            }
            const std::size_t done = keyed.fetch_add(to - from) + (to - from);
            if (reporting && !filling)
                report(int(70 * done / std::max<std::size_t>(1, expected)));
        }
    };
    const auto sortKeys = [](Keys &keys) {
        const std::size_t n = keys.order.size();
        // Many more rounds than a fair pivot needs, since each level of shared bytes takes some.
        int budget = 64;
        for (std::size_t m = n; m > 1; m /= 2)
            budget += 4;
        sortKeyed(keys.order.data(), keys.order.data() + n, keys.bytes.data(), 0, budget);
    };
    // A name's key takes about 30 bytes; room that is reserved but not used costs no memory, while
    // a block that has to grow is copied.
    const auto reserveKeys = [&](Keys &keys, std::size_t share) {
        keys.order.reserve(share);
        keys.bytes.reserve(share * 64);
    };

    NameCollator collator(locale, listOrder);
    constexpr std::size_t ParallelFrom = 20000;
    const bool twoThreads = expected >= ParallelFrom && std::thread::hardware_concurrency() > 1;
    Keys front, back;
    bool frontKeyed = true, backKeyed = true;
    std::exception_ptr fillFailure, helperFailure;
    const auto fillAll = [&] {
        if (!fill)
            return;
        const Publish publish = [&] {
            {
                const std::lock_guard<std::mutex> hold(lock);
                ready = entries_.size();
            }
            more.notify_all();
        };
        try {
            fill(publish);
        } catch (...) {
            fillFailure = std::current_exception();
        }
        fixedRoom_ = false;
        {
            const std::lock_guard<std::mutex> hold(lock);
            ready = entries_.size();
            filling = false;
        }
        more.notify_all();
    };
    if (twoThreads) {
        const std::size_t share = expected / 2 + Chunk;
        std::thread helper([&] {
            try {
                NameCollator second(locale, listOrder);
                reserveKeys(back, share);
                backKeyed = makeKeys(second, back, false);
                if (backKeyed)
                    sortKeys(back);
            } catch (...) {
                helperFailure = std::current_exception();
            }
        });
        try {
            fillAll();
            expected = entries_.size();
            reserveKeys(front, share);
            frontKeyed = makeKeys(collator, front, true);
            report(70);
            if (frontKeyed)
                sortKeys(front);
        } catch (...) {
            {
                const std::lock_guard<std::mutex> hold(lock);
                filling = false;
            }
            more.notify_all();
            next = std::size_t(-1) / 2;
            helper.join();
            throw;
        }
        helper.join();
        if (helperFailure && !fillFailure)
            std::rethrow_exception(helperFailure);
    } else {
        fillAll();
        expected = entries_.size();
        reserveKeys(front, expected);
        frontKeyed = makeKeys(collator, front, true);
        report(70);
        if (frontKeyed)
            sortKeys(front);
    }
    const std::size_t n = entries_.size();
    if (cancelled())
        return false;
    // Two halves of the work, the first on a thread of its own when the list is long.
    const auto inHalves = [&](const std::function<void(bool first)> &work) {
        if (!twoThreads) {
            work(true);
            work(false);
            return;
        }
        std::exception_ptr failure;
        std::thread helper([&] {
            try {
                work(true);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        try {
            work(false);
        } catch (...) {
            helper.join();
            throw;
        }
        helper.join();
        if (failure)
            std::rethrow_exception(failure);
    };
    std::vector<Entry> sorted;
    if (frontKeyed && backKeyed && front.order.size() + back.order.size() == n) {
        report(90);
        // The two sorted parts merged; equal keys keep the given order (the entry's index), so no
        // two compare equal. The first half of the result is the first i of one part and the
        // first j of the other: found by halving, then both halves are merged at once. Each
        // entry's place in the result goes where its eight sorting bytes were (the merge compares
        // whole keys): no list of the new order beside the keys, the moment of the most memory.
        std::vector<KeyedEntry> &a = front.order, &b = back.order;
        const std::uint8_t *aKeys = front.bytes.data(), *bKeys = back.bytes.data();
        const std::size_t half = n / 2;
        std::size_t low = half > b.size() ? half - b.size() : 0, high = std::min(half, a.size());
        while (low < high) {
            const std::size_t i = low + (high - low) / 2, j = half - i;
            if (keyBefore(a[i], aKeys, b[j - 1], bKeys))
                low = i + 1;
            else
                high = i;
        }
        const std::size_t aSplit = low, bSplit = half - low;
        inHalves([&](bool first) {
            std::size_t i = first ? 0 : aSplit, j = first ? 0 : bSplit;
            const std::size_t aEnd = first ? aSplit : a.size(), bEnd = first ? bSplit : b.size();
            std::uint64_t place = first ? 0 : half;
            while (i < aEnd || j < bEnd) {
                const bool takeFront = j == bEnd || (i < aEnd && keyBefore(a[i], aKeys, b[j], bKeys));
                (takeFront ? a[i++] : b[j++]).chunk = place++;
            }
        });
        // The keys' room goes back before the rearranged entries take theirs.
        std::vector<std::uint8_t>().swap(front.bytes);
        std::vector<std::uint8_t>().swap(back.bytes);
        sorted.resize(n);
        inHalves([&](bool first) {
            for (const KeyedEntry &e : first ? a : b)
                sorted[std::size_t(e.chunk)] = entries_[e.entry];
        });
        front = {};
        back = {};
    } else {
        // No keys from this collator: the comparison alone, slower but the same order.
        front = {};
        back = {};
        std::vector<std::uint32_t> order;
        order.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            order.push_back(std::uint32_t(i));
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return collator.compare(text(int(a)), text(int(b))) < 0;
        });
        sorted.resize(n);
        inHalves([&](bool first) {
            for (std::size_t k = first ? 0 : n / 2, end = first ? n / 2 : n; k < end; ++k)
                sorted[k] = entries_[order[k]];
        });
    }
    entries_ = std::move(sorted);
    report(100);
    if (fillFailure)
        std::rethrow_exception(fillFailure);
    return true;
}

// ---- the index ------------------------------------------------------------------------------

NameIndex::NameIndex(QObject *parent)
    : QAbstractListModel(parent), collator_(std::make_unique<NameCollator>(listLocale())) {}

NameIndex::~NameIndex() = default;

int NameIndex::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant NameIndex::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole)
        return textAt(index.row());
    if (role == Qt::SizeHintRole)
        return QSize(1, 16); // the list box's fixed item height; the view gives items its full width
    return {};
}

int NameIndex::add(const QString &added, int position) {
    const QStringView text = QStringView(added).left(NameTable::MaxLength);
    // After the entries that compare equal.
    int lo = 0, hi = count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (collator_->compare(text, viewAt(mid)) < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    const int row = lo;
    beginInsertRows(QModelIndex(), row, row);
    const NameTable::Entry entry{std::uint32_t(table_.texts_.size()), position, std::uint16_t(text.size()),
                                 text.isEmpty() ? char16_t(0) : text.front().unicode()};
    table_.texts_.insert(table_.texts_.end(), text.utf16(), text.utf16() + text.size());
    table_.entries_.insert(table_.entries_.begin() + row, entry);
    endInsertRows();
    return row;
}

void NameIndex::assign(const QStringList &names) {
    NameTable table;
    std::size_t characters = 0;
    for (const QString &name : names)
        characters += std::size_t(name.size());
    table.reserve(std::size_t(names.size()), characters);
    for (qsizetype i = 0; i < names.size(); ++i)
        table.append(names[i], int(i));
    table.sort(collator_->locale(), collator_->order());
    adopt(std::move(table));
}

bool NameIndex::inListingOrder() const {
    for (int i = 0; i < count(); ++i) {
        if (positionAt(i) < 0)
            return false;
        if (i + 1 == count())
            break;
        const int c = collator_->compare(viewAt(i), viewAt(i + 1));
        if (c > 0 || (c == 0 && positionAt(i) > positionAt(i + 1)))
            return false;
    }
    return true;
}

void NameIndex::setOrder(ListOrder order) {
    if (order == collator_->order())
        return;
    auto collator = std::make_unique<NameCollator>(collator_->locale(), order);
    NameTable table = table_;
    table.sort(collator->locale(), order);
    collator_ = std::move(collator);
    adopt(std::move(table));
}

void NameIndex::adopt(NameTable &&table) {
    beginResetModel();
    table_ = std::move(table);
    endResetModel();
}

QString NameIndex::text(int i) const {
    if (i < 0 || i >= count())
        throw ListIndexError(i);
    return textAt(i);
}

void NameIndex::remove(int i) {
    if (i < 0 || i >= count())
        return;
    beginRemoveRows(QModelIndex(), i, i);
    table_.unusedTexts_ += std::size_t(table_.entries_[std::size_t(i)].length);
    table_.entries_.erase(table_.entries_.begin() + i);
    endRemoveRows();
    // Removed texts stay in the block until they are most of it.
    if (table_.unusedTexts_ > 65536 && table_.unusedTexts_ * 2 > table_.texts_.size())
        table_.compactTexts();
}

QStringList NameIndex::texts() const {
    QStringList all;
    all.reserve(count());
    for (int i = 0; i < count(); ++i)
        all << textAt(i);
    return all;
}

int NameIndex::lowerBound(QStringView text) const {
    int lo = 0, hi = count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (collator_->compare(viewAt(mid), text) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int NameIndex::findExactly(QStringView text) const {
    // Equal texts collate equal, so they lie in the run of entries that collate as the text does.
    for (int i = lowerBound(text); i < count() && collator_->compare(viewAt(i), text) == 0; ++i)
        if (viewAt(i) == text)
            return i;
    return -1;
}

int NameIndex::findExact(const QString &text) const {
    // Exact first: with "Müller" and "müller" both listed, the one meant is the one spelt so.
    const int exact = findExactly(text);
    if (exact >= 0)
        return exact;
    for (int i = 0; i < count(); ++i)
        if (viewAt(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool NameIndex::contains(const QString &text) const {
    return findExactly(text) >= 0;
}

int NameIndex::findPrefix(const QString &typed) const {
    const qsizetype k = typed.size();
    int lo = 0;
    int hi = count() - 1;
    while (hi >= lo) {
        const int mid = lo + (hi - lo) / 2;
        const int c = comparePrefix(typed, viewAt(mid).left(std::min(k, viewAt(mid).size())));
        if (c > 0)
            lo = mid + 1;
        else if (c < 0)
            hi = mid - 1;
        else
            return mid;
    }
    // The halving assumes code-unit order, but the list is collated: umlauts, ß and other letters
    // sort elsewhere. Before reporting a miss, look for any entry that begins with the text. An
    // entry whose first character differs from the text's, also once case-folded, cannot (a
    // first character that is half a surrogate pair is left to the full comparison).
    if (typed.isEmpty())
        return -1; // the halving found it unless the list is empty
    const QChar first = typed.front();
    const QChar firstFolded = first.toCaseFolded();
    const bool quickReject = !first.isSurrogate();
    for (int i = 0; i < count(); ++i) {
        const NameTable::Entry &e = table_.entries_[std::size_t(i)];
        if (e.length == 0)
            continue;
        const QChar head(e.first);
        if (quickReject && !head.isSurrogate() && head != first && head.toCaseFolded() != firstFolded)
            continue;
        if (viewAt(i).startsWith(typed, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

// ---- the entries' records -------------------------------------------------------------------

int NameIndex::firstPosition(int i) const {
    const QStringView name = viewAt(i);
    // The entries of the same text lie among those that collate as it does, around entry i.
    int first = i;
    while (first > 0 && collator_->compare(viewAt(first - 1), name) == 0)
        --first;
    int lowest = -1;
    for (int j = first; j < count() && (j <= i || collator_->compare(viewAt(j), name) == 0); ++j) {
        if (viewAt(j) != name)
            continue;
        const int p = positionAt(j);
        if (p < 0)
            return -1;
        if (lowest < 0 || p < lowest)
            lowest = p;
    }
    return lowest;
}

void NameIndex::removeEntryOfRecord(int row, int position) {
    if (row < 0 || row >= count())
        return;
    const int own = positionAt(row);
    if (position >= 0 && own != position) {
        const QStringView name = viewAt(row);
        int first = row;
        while (first > 0 && collator_->compare(viewAt(first - 1), name) == 0)
            --first;
        for (int j = first; j < count() && (j <= row || collator_->compare(viewAt(j), name) == 0); ++j) {
            if (j != row && positionAt(j) == position && viewAt(j) == name) {
                table_.entries_[std::size_t(j)].position = own;
                break;
            }
        }
    }
    remove(row);
}

void NameIndex::recordsRemoved(const std::vector<int> &gone) {
    if (gone.empty())
        return;
    for (NameTable::Entry &e : table_.entries_) {
        if (e.position < 0)
            continue;
        const auto at = std::lower_bound(gone.begin(), gone.end(), e.position);
        if (at != gone.end() && *at == e.position)
            e.position = -1;
        else
            e.position -= std::int32_t(at - gone.begin());
    }
}

std::vector<int> NameIndex::blankPositions() const {
    std::vector<int> blanks;
    for (const NameTable::Entry &e : table_.entries_)
        if (e.length == 0 && e.position >= 0)
            blanks.push_back(e.position);
    std::sort(blanks.begin(), blanks.end());
    return blanks;
}

void NameIndex::forgetPositions() {
    for (NameTable::Entry &e : table_.entries_)
        e.position = -1;
}

} // namespace kartolino

#include "core/name_index.h"

#include <QLocale>
#include <QSize>
#include <algorithm>
#include <exception>
#include <iterator>
#include <thread>

namespace kartolino {

ListIndexError::ListIndexError(int index)
    : UserError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(index)), index_(index) {}

namespace {

// Qt compares raw code units for the C locale, and its sort keys there even keep case; a user
// without a locale still gets the neutral collation of the Unicode rules.
QLocale collationLocale() {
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

} // namespace

NameIndex::NameIndex(QObject *parent) : QAbstractListModel(parent), collator_(collationLocale()) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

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

int NameIndex::add(const QString &text) {
    Entry entry{text, collator_.sortKey(text)};
    auto place = std::upper_bound(entries_.begin(), entries_.end(), entry,
                                  [](const Entry &a, const Entry &b) { return a.key.compare(b.key) < 0; });
    const int row = static_cast<int>(place - entries_.begin());
    beginInsertRows(QModelIndex(), row, row);
    entries_.insert(place, std::move(entry));
    endInsertRows();
    return row;
}

void NameIndex::assign(const QStringList &names) {
    const auto keyed = [&names](const QCollator &collator, qsizetype from, qsizetype to) {
        std::vector<Entry> part;
        part.reserve(static_cast<std::size_t>(to - from));
        for (qsizetype i = from; i < to; ++i)
            part.push_back(Entry{names[i], collator.sortKey(names[i])});
        return part;
    };
    // The sort keys are most of a long list's start-up: a second core makes half of them, with a
    // collator of its own (one collator is not to be shared between threads).
    constexpr qsizetype ParallelFrom = 20000;
    std::vector<Entry> fresh;
    if (names.size() >= ParallelFrom && std::thread::hardware_concurrency() > 1) {
        const qsizetype half = names.size() / 2;
        QCollator second(collator_.locale());
        second.setCaseSensitivity(collator_.caseSensitivity());
        std::vector<Entry> back;
        std::exception_ptr failure;
        std::thread helper([&] {
            try {
                back = keyed(second, half, names.size());
            } catch (...) {
                failure = std::current_exception();
            }
        });
        try {
            fresh = keyed(collator_, 0, half);
        } catch (...) {
            helper.join();
            throw;
        }
        helper.join();
        if (failure)
            std::rethrow_exception(failure);
        fresh.reserve(static_cast<std::size_t>(names.size()));
        std::move(back.begin(), back.end(), std::back_inserter(fresh));
    } else {
        fresh = keyed(collator_, 0, names.size());
    }
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const Entry &a, const Entry &b) { return a.key.compare(b.key) < 0; });
    beginResetModel();
    entries_ = std::move(fresh);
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
    entries_.erase(entries_.begin() + i);
    endRemoveRows();
}

QStringList NameIndex::texts() const {
    QStringList all;
    all.reserve(count());
    for (const Entry &e : entries_)
        all << e.text;
    return all;
}

int NameIndex::findExact(const QString &text) const {
    // Exact first: with "Müller" and "müller" both listed, the one meant is the one spelt so.
    for (int i = 0; i < count(); ++i)
        if (textAt(i) == text)
            return i;
    for (int i = 0; i < count(); ++i)
        if (textAt(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool NameIndex::contains(const QString &text) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.text == text; });
}

int NameIndex::findPrefix(const QString &typed) const {
    const qsizetype k = typed.size();
    int lo = 0;
    int hi = count() - 1;
    while (hi >= lo) {
        const int mid = lo + (hi - lo) / 2;
        const int c = comparePrefix(typed, QStringView(textAt(mid)).left(k));
        if (c > 0)
            lo = mid + 1;
        else if (c < 0)
            hi = mid - 1;
        else
            return mid;
    }
    // The halving assumes code-unit order, but the list is collated: umlauts, ß and other letters
    // sort elsewhere. Before reporting a miss, look for any entry that begins with the text.
    for (int i = 0; i < count(); ++i)
        if (textAt(i).startsWith(typed, Qt::CaseInsensitive))
            return i;
    return -1;
}

} // namespace kartolino

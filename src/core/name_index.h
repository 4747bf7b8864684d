#pragma once
// The sorted name list: the program's only index. Entries are sorted by the user's locale
// collation with case ignored; each entry also knows its own record in the file, so that the
// first record of a name is found without reading the file. A list model, so a view can show it.
//
// A million names are kept compactly: their texts in one UTF-16 block, an entry being its place
// there and its record. Sort keys live only while a whole list is sorted.

#include "store/user_error.h"
#include <QAbstractListModel>
#include <QCollator>
#include <QLocale>

#include <QString>
#include <QStringList>
#include <QStringView>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct UCollator;

namespace kartolino {

// A list index outside the entries; the user sees it like a store error.
// message(): "Listenindex überschreitet das Maximum (5)"
class ListIndexError : public UserError {
public:
    explicit ListIndexError(int index);
    int index() const { return index_; }

private:
    int index_;
};

// The list's two orders. Dictionary: the locale's collation (in German DIN 5007-1, ä beside a),
// as the list always sorted. Phonebook: the German phone book's (DIN 5007-2: ä = ae, ö = oe,
// ü = ue), whatever the locale, since only German has it.
enum class ListOrder { Dictionary, Phonebook };

// The order's word on the command line and in the settings ("woerterbuch", "telefonbuch"), and
// back; an unknown word gives nothing.
QString listOrderKey(ListOrder order);
std::optional<ListOrder> listOrderFromKey(QStringView key);

// The list's collation: the locale's (or the phone book's), case ignored, as QCollator has it.
// One per thread.
class NameCollator {
public:
    explicit NameCollator(const QLocale &locale, ListOrder order = ListOrder::Dictionary);
    ~NameCollator();
    NameCollator(const NameCollator &) = delete;
    NameCollator &operator=(const NameCollator &) = delete;

    const QLocale &locale() const { return locale_; }
    ListOrder order() const { return order_; }
    int compare(QStringView a, QStringView b) const;
    // Appends the text's sort key (bytes that compare as the texts do, ending in 0); false when
    // this collator makes none (then only compare() sorts).
    bool appendKey(QStringView text, std::vector<std::uint8_t> &keys) const;
    // ICU's version of the rules this collator sorts by (empty without ICU): a list sorted
    // under other rules may be in another order.
    QByteArray rulesVersion() const;

private:
    QLocale locale_;
    ListOrder order_;
    UCollator *icu_ = nullptr;
    QCollator fallback_;
};

// Names with their records, in one block of text: the list's storage, and what a loader on
// another thread hands over.
class NameTable {
public:
    // Twelve bytes: a million of them are kept. A stored name has at most 40 characters; a text
    // longer than MaxLength is kept cut to it.
    struct Entry {
        std::uint32_t offset;  // into the text block
        std::int32_t position; // its own record in the file, -1 when not known
        std::uint16_t length;
        char16_t first; // its first code unit (0 for an empty text): the search's scan
    };
    static constexpr qsizetype MaxLength = 0xFFFF;
    void reserve(std::size_t entries, std::size_t characters);
    void append(QStringView text, int position);
    int count() const { return int(entries_.size()); }
    QStringView text(int i) const {
        const Entry &e = entries_[std::size_t(i)];
        return QStringView(texts_.data() + e.offset, e.length);
    }
    int position(int i) const { return entries_[std::size_t(i)].position; }
    // Sorts stably by the collation of `locale` (case ignored); progress(percent of the sort).
    // A long list makes its keys on two threads. Returns false when cancelled.
    bool sort(const QLocale &locale, const std::function<void(int)> &progress = {},
              const std::atomic<bool> *cancel = nullptr);
    bool sort(const QLocale &locale, ListOrder order, const std::function<void(int)> &progress = {},
              const std::atomic<bool> *cancel = nullptr);
    // Appends what `fill` gives and sorts it as sort() does; with a long list a second core makes
    // the sort keys of the names appended so far while `fill` is still reading. `fill` appends at
    // most `entries` names of `characters` characters in all (room for them is reserved up front
    // and never moved meanwhile) and calls `published` now and then; an exception from it ends the
    // filling, the names appended before it are sorted, and it is thrown on afterwards.
    // progress(percent of the sort after the filling). Returns false when cancelled.
    using Publish = std::function<void()>;
    bool fillAndSort(std::size_t entries, std::size_t characters, const std::function<void(const Publish &published)> &fill,
                     const QLocale &locale, ListOrder order, const std::function<void(int)> &progress = {},
                     const std::atomic<bool> *cancel = nullptr);

private:
    friend class NameIndex;
    friend class NameIndexFile;
    void compactTexts();
    bool fixedRoom_ = false; // while another thread reads the entries: appends never move them
    std::vector<char16_t> texts_;
    std::vector<Entry> entries_;
    std::size_t unusedTexts_ = 0; // characters of removed entries still in the block
};

class NameIndex : public QAbstractListModel {
    Q_OBJECT
public:
    // The entries as they are, for keeping them between starts.
    const NameTable &table() const { return table_; }
    // Whether the list is in the order a fresh listing of its records would give: sorted, equal
    // names in record order, every entry's record known.
    bool inListingOrder() const;

    // Collates with the default QLocale at construction time.
    explicit NameIndex(QObject *parent = nullptr);
    ~NameIndex() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The locale the list collates with (the default locale's, or English for the C locale).
    QLocale collationLocale() const { return collator_->locale(); }
    // The order the list sorts by; a new order sorts the entries anew (equal ones keep their
    // order) and resets the model.
    ListOrder order() const { return collator_->order(); }
    void setOrder(ListOrder order);

    int count() const { return table_.count(); }
    // Inserts at the sorted place, after entries that compare equal; returns the new index.
    // `position` is the entry's own record (-1: not known).
    int add(const QString &text, int position = -1);
    // Replaces every entry with names, sorted in one pass (equal entries keep their given order).
    // Name i is record i.
    void assign(const QStringList &names);
    // Replaces every entry with a sorted table (see NameTable::sort).
    void adopt(NameTable &&table);
    // The entry's text exactly as added; throws ListIndexError outside 0 .. count-1.
    QString text(int i) const;
    // Unchecked access for the search's probes.
    QString textAt(int i) const { return table_.text(i).toString(); }
    QStringView viewAt(int i) const { return table_.text(i); }
    // Outside the range: nothing happens.
    void remove(int i);
    // The first entry whose whole text equals text exactly; failing that, the first that equals it
    // ignoring case; else -1.
    int findExact(const QString &text) const;
    // The first entry whose whole text equals text exactly, else -1.
    int findExactly(QStringView text) const;
    // Whether an entry equals text exactly.
    bool contains(const QString &text) const;
    // The type-ahead search: an entry that begins with text (case ignored), or -1. Halves the
    // list first; where the collation puts the text elsewhere (umlauts, ß), the first entry that
    // begins with it.
    int findPrefix(const QString &text) const;
    // Every entry in list order.
    QStringList texts() const;

    // ---- the entries' records
    // Entry i's own record, -1 when not known.
    int positionAt(int i) const { return table_.position(i); }
    // The first record of entry i's name: the lowest own record among the entries of the same
    // text; -1 when one of them is not known.
    int firstPosition(int i) const;
    // Entry `row` goes while record `position` (the first of its name) is rewritten or blanked:
    // whichever entry of the same text owned that record takes over row's own record.
    void removeEntryOfRecord(int row, int position);
    // The records `gone` (sorted) left the file and the later ones moved down: each entry follows
    // its record; an entry whose record went is no longer known.
    void recordsRemoved(const std::vector<int> &gone);
    // The own records of the entries with an empty text (blank records), sorted.
    std::vector<int> blankPositions() const;
    // Forgets every entry's record (the list no longer matches the file record by record).
    void forgetPositions();

private:
    // The first entry not before text in the collation; the search's halving for exact texts.
    int lowerBound(QStringView text) const;
    std::unique_ptr<NameCollator> collator_;
    NameTable table_;
};

} // namespace kartolino

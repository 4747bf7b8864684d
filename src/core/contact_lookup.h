#pragma once
// The contacts of a name list (the address list): for each entry the contact of the first record
// from position 0 whose name equals the entry exactly, looking at as many positions as the list
// has entries.

#include "core/contact.h"

#include <QStringList>
#include <bitset>
#include <concepts>
#include <functional>
#include <initializer_list>
#include <vector>

namespace kartolino {

class RecordStore;
class ContactsByName;

// The fields a look-up converts; the others stay empty. A long list that prints five fields
// need not convert nine. The name is read in any case, for the match.
class FieldSet {
public:
    FieldSet() { bits_.set(); }
    FieldSet(std::initializer_list<Field> fields) {
        for (Field f : fields)
            bits_.set(static_cast<std::size_t>(f));
    }
    static FieldSet all() { return {}; }
    bool has(Field f) const { return bits_.test(static_cast<std::size_t>(f)); }
    FieldSet &add(Field f) {
        bits_.set(static_cast<std::size_t>(f));
        return *this;
    }
    bool operator==(const FieldSet &) const = default;

private:
    std::bitset<contactFields.size()> bits_;
};

ContactsByName findContactsByName(RecordStore &store, const QStringList &names,
                                  FieldSet fields = FieldSet::all());

// Per list entry a contact or none; an entry that repeats a name shares its contact.
class ContactsByName {
public:
    ContactsByName() = default;
    // `entries` entries, none with a contact yet.
    explicit ContactsByName(qsizetype entries) : entryContact_(static_cast<std::size_t>(entries), -1) {}

    qsizetype size() const { return static_cast<qsizetype>(entryContact_.size()); }
    // The contact of list entry `entry`, or nullptr when no record carries its name. Valid until
    // the next keep().
    const Contact *at(qsizetype entry) const {
        const int kept = entryContact_[static_cast<std::size_t>(entry)];
        return kept < 0 ? nullptr : &contacts_[static_cast<std::size_t>(kept)];
    }
    // The number of contacts kept, each once however many entries carry its name.
    qsizetype contactCount() const { return static_cast<qsizetype>(contacts_.size()); }

    // The contact of each entry that has one, in entry order (a repeated name gives its contact again).
    QList<Contact> inEntryOrder() const;
    // The contacts of the names `wanted`, in that order, where `entries` are the names this answer
    // was looked up for; a name without a contact is left out.
    QList<Contact> named(const QStringList &entries, const QStringList &wanted) const;

    // Keeps `contact` and returns its number for setEntry().
    int keep(Contact contact);
    void setEntry(qsizetype entry, int contact) { entryContact_[static_cast<std::size_t>(entry)] = contact; }

private:
    friend ContactsByName findContactsByName(RecordStore &store, const QStringList &names, FieldSet fields);
    std::vector<int> entryContact_; // entry -> index into contacts_, or -1
    std::vector<Contact> contacts_;
};

// How a print job finds the contacts of its name list, converting at least `fields`. A callable
// that takes the names alone is welcome too: it converts every field.
class ContactLookup {
public:
    using Function = std::function<ContactsByName(const QStringList &names, FieldSet fields)>;
    ContactLookup() = default;
    template <typename F>
    requires std::invocable<const F &, const QStringList &, FieldSet> ContactLookup(F f)
        : function_(std::move(f)) {}
    template <typename F>
    requires(!std::invocable<const F &, const QStringList &, FieldSet> &&
             std::invocable<const F &, const QStringList &>) ContactLookup(F f)
        : function_([f = std::move(f)](const QStringList &names, FieldSet) { return f(names); }) {}

    ContactsByName operator()(const QStringList &names, FieldSet fields = FieldSet::all()) const {
        return function_(names, fields);
    }
    explicit operator bool() const { return bool(function_); }

private:
    Function function_;
};

// The scan behind findContactsByName, for a caller that keeps the contacts its own way: each
// distinct name of `names` is a slot (numbered in the order of its first entry), and `found` is
// given a slot's contact as its first record is read. Returns each entry's slot. Throws as
// findContactsByName.
std::vector<int> scanContactsByName(RecordStore &store, const QStringList &names, FieldSet fields,
                                    const std::function<void(int slot, Contact &&contact)> &found);

// Reads the file once, in large blocks, from position 0 up to as many records as `names` has
// entries, stopping when every name has its record. Throws the store's StoreError when the file
// fails (or ends) before every name was found; a failure after that is of no concern to the list.
// Fields outside `fields` stay empty.
ContactsByName findContactsByName(RecordStore &store, const QStringList &names, FieldSet fields);

// The same from the data file at `dataPath`, through a store of its own: for a reader on another
// thread than the book's (the book is not to be used from two threads). Throws StoreError.
std::vector<int> readContactsByName(const QString &dataPath, const CodePage &codePage,
                                    const QStringList &names,
                                    const std::function<void(int slot, Contact &&contact)> &found);

} // namespace kartolino

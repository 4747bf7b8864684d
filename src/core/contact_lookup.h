#pragma once
// The contacts of a name list (the address list): for each entry the contact of the first record
// from position 0 whose name equals the entry exactly, looking at as many positions as the list
// has entries.

#include "core/contact.h"

#include <QStringList>
#include <functional>
#include <vector>

namespace kartolino {

class RecordStore;
class ContactsByName;
ContactsByName findContactsByName(RecordStore &store, const QStringList &names);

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

    // Keeps `contact` and returns its number for setEntry().
    int keep(Contact contact);
    void setEntry(qsizetype entry, int contact) { entryContact_[static_cast<std::size_t>(entry)] = contact; }

private:
    friend ContactsByName findContactsByName(RecordStore &store, const QStringList &names);
    std::vector<int> entryContact_; // entry -> index into contacts_, or -1
    std::vector<Contact> contacts_;
};

// How a print job finds the contacts of its name list.
using ContactLookup = std::function<ContactsByName(const QStringList &names)>;

// Reads the file once, in large blocks, from position 0 up to as many records as `names` has
// entries, stopping when every name has its record. Throws the store's StoreError when the file
// fails (or ends) before every name was found; a failure after that is of no concern to the list.
ContactsByName findContactsByName(RecordStore &store, const QStringList &names);

} // namespace kartolino

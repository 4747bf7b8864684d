#include "core/contact_lookup.h"

#include "store/codepage.h"
#include "store/record.h"
#include "store/record_store.h"

#include <QHash>
#include <optional>

namespace kartolino {

int ContactsByName::keep(Contact contact) {
    contacts_.push_back(std::move(contact));
    return static_cast<int>(contacts_.size() - 1);
}

ContactsByName findContactsByName(RecordStore &store, const QStringList &names) {
    const qsizetype count = names.size();
    ContactsByName found(count);
    // Each distinct name once: entries that repeat a name share its slot, and so its contact.
    QHash<QString, int> slotOfName;
    slotOfName.reserve(count);
    std::vector<int> slotContact; // slot -> contact, or -1 while not found
    for (qsizetype i = 0; i < count; ++i) {
        auto it = slotOfName.constFind(names[i]);
        if (it == slotOfName.constEnd()) {
            it = slotOfName.insert(names[i], static_cast<int>(slotContact.size()));
            slotContact.push_back(-1);
        }
        found.entryContact_[static_cast<std::size_t>(i)] = *it;
    }
    std::size_t missing = slotContact.size();
    if (missing == 0)
        return found;
    // Room for every name at once: growing would copy the contacts read so far.
    found.contacts_.reserve(missing);
    const CodePage &codePage = store.codePage();
    std::optional<int> failure;
    try {
        store.ScanRecords(static_cast<int>(count), [&](int, const TAddressRecord &record) {
            const auto it = slotOfName.constFind(readField(record.Name, codePage));
            if (it != slotOfName.constEnd()) {
                int &kept = slotContact[static_cast<std::size_t>(*it)];
                // The lowest position wins, as in a scan from the start of the file.
                if (kept < 0) {
                    kept = found.keep(readContact(record, codePage));
                    --missing;
                }
            }
            return missing > 0;
        });
    } catch (const StoreError &error) {
        failure = error.code();
    }
    // An entry whose record lies beyond the failure would be missing from the list unnoticed.
    if (failure && missing > 0)
        throw StoreError(*failure);
    for (int &entry : found.entryContact_)
        entry = slotContact[static_cast<std::size_t>(entry)];
    return found;
}

} // namespace kartolino

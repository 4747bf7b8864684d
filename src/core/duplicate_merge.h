#pragma once
// Reading every contact for the duplicate search, and merging a pair it found: one contact kept
// with the texts chosen field by field, the other deleted, as one change and one step to undo.

#include "core/contact.h"

#include "store/user_error.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace kartolino {

class AddressBook;
class RecordStore;

struct StoredContact {
    int position = -1; // its record in the file
    Contact contact;   // as the file holds it
};

// Every record with a name among the open store's first recordCount(), in file order; one scan
// in blocks. `progress` gets 0 … 100; when it returns false the reading stops and gives nothing.
// Throws StoreError when the file cannot be read.
std::optional<std::vector<StoredContact>> readStoredContacts(RecordStore &store,
                                                             const std::function<bool(int)> &progress = {});

// A merge that cannot be made as asked; nothing was written.
class MergeRefusedError : public UserError {
public:
    using UserError::UserError;
};

// Gives `kept`'s record the texts of `merged` (the bytes after each text stay as they were) and
// drops `other`'s record: one change under the data file's lock, written in one rename, recorded
// as one step ("Zusammenführen von „A“ und „B“"). The records are found by their texts, wherever
// earlier changes moved them. Refused with MergeRefusedError when the file no longer holds either
// contact as given (changed or deleted since it was read), when both are the same record, or when
// the merged name belongs to a third contact. The book lists the
// file again afterwards (relisted(ChangedOutside)).
void mergeDuplicates(AddressBook &book, const StoredContact &kept, const StoredContact &other,
                     const Contact &merged);

} // namespace kartolino

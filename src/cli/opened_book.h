#pragma once
// How a command reaches the data file: one book per process, opened for reading (shared lock,
// read-only, never created) or for a change (exclusive lock held until the process ends, what an
// interrupted delete left removed, the change kept for `undo`).

#include "cli/command.h"
#include "core/address_book.h"

#include <QString>
#include <optional>

namespace kartolino::cli {

// The book of this process (not yet opened).
AddressBook &bookOf(const Context &c);
// Keeps the lock until the process ends.
void holdUntilExit(AddressBook::Hold hold);
// A name that is there but leads nowhere (a link in a circle) counts as there, so its reason shows.
bool dataFileMissing(const AddressBook &book);

// For reading commands: an existing file, opened read-only under the shared lock. Unlisted, the
// names are neither read into a list nor sorted (for a command that scans the file itself).
AddressBook &openExisting(const Context &c, bool listed = true);
// For a change: the lock first, then the left-over removed; the file is not opened (it may be
// created by the change).
AddressBook &openForChange(const Context &c);
// For a change of an existing file (edit, delete, undo): as openForChange, then opened.
AddressBook &openExistingForChange(const Context &c);

// The last change made from the command line, kept beside the data file for `undo`.
QString undoPath(AddressBook &book);
// Each change made through the book is kept beside the file for "undo" (the last one only).
void keepForUndo(AddressBook &book);

std::optional<AddressBook::Found> lookUpName(AddressBook &book, const QString &typed);
Refusal unknownName(const QString &typed);
// The window's two rules for a name, on its stored form.
void checkName(const AddressBook &book, const QString &stored, const QString &ownName = QString());

} // namespace kartolino::cli

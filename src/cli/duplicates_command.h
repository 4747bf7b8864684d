#pragma once
// `kartolino-cli duplicates`: the contacts that may be the same person twice, in pairs with the
// reasons; reads only.

#include "cli/command_line.h"

#include <QList>
#include <QString>

namespace kartolino {
class AddressBook;
}

namespace kartolino::cli {

QList<OptionSpec> duplicatesOptions();
QString duplicatesSummary();
QString duplicatesDetails();

// Lists the pairs of the opened book (held for reading) on stdout, as text or (--json) as one
// JSON document; pairs marked "keine Doppelten" in the window are left out and counted.
int listDuplicates(const Arguments &args, AddressBook &book);

} // namespace kartolino::cli

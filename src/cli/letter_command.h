#pragma once
// `kartolino-cli letter`: a DIN 5008 letter (or an envelope) for each chosen contact, into one PDF.

#include "cli/command_line.h"
#include "cli/print_command.h"

#include <QList>
#include <QString>

namespace kartolino {
class AddressBook;
}

namespace kartolino::cli {

QList<OptionSpec> letterOptions();
QString letterSummary();
QString letterDetails();

// Writes the letters the arguments ask for from the opened book; throws PrintRefusal.
int letterToPdf(const Arguments &args, AddressBook &book);

} // namespace kartolino::cli

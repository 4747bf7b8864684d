// `kartolino-cli delete NAME`: one entry removed, the file compacted.

#include "cli/command_output.h"
#include "cli/opened_book.h"

namespace kartolino::cli {

namespace {

int deleteContact(Context &c) {
    const QString typed = c.args.positional.at(0);
    AddressBook &book = openExistingForChange(c);
    const QString stored = book.storedName(typed);
    // The check has to come before remove(), which takes a row and has no way to report an unknown
    // name. The error repeats the name as typed, while the row search below needs the stored form,
    // since findExact compares exactly.
    if (!lookUpName(book, typed))
        throw unknownName(typed);
    book.remove(book.names().findExact(stored));
    say(QStringLiteral("Eintrag %1 gel\u00F6scht.").arg(quoted(stored)));
    return ExitOk;
}

} // namespace

Command deleteCommand() {
    return {QStringLiteral("delete"),
            {QStringLiteral("NAME")},
            QStringLiteral("Einen Eintrag l\u00F6schen"),
            QStringLiteral("L\u00F6scht den Eintrag NAME ohne R\u00FCckfrage; die Datei wird danach "
                           "verdichtet."),
            {},
            true,
            deleteContact};
}

} // namespace kartolino::cli

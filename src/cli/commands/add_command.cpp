// `kartolino-cli add --name …`: a new entry; the data file is made if it is missing.

#include "cli/command_output.h"
#include "cli/file_access.h"
#include "cli/given_fields.h"
#include "cli/opened_book.h"

namespace kartolino::cli {

namespace {

// The fields are read into a fresh Contact before the book is opened, so a missing --name is
// refused without touching the data file.
int addContact(Context &c) {
    if (!c.args.has(QStringLiteral("name")))
        throw usage(QStringLiteral("Bitte geben Sie einen Namen ein! (--name TEXT)"), QStringLiteral("add"));
    const QList<GivenField> given = givenFields(c.args);
    Contact contact;
    for (const GivenField &g : given)
        contact[g.field] = g.value;

    AddressBook &book = openForChange(c);
    // Asked before the save, because afterwards the file exists and the note about a new data file
    // could no longer be decided. With no file yet, open() is skipped and the later steps work on
    // the unopened book.
    const bool created = !book.fileExists();
    if (!created)
        book.open();
    noteStoredForms(given, *c.codePage);
    checkName(book, book.storedName(contact.Name));

    // std::nullopt stands for a new entry, where edit passes the entry to be replaced.
    const AddressBook::Saved saved = book.save(contact, std::nullopt);
    if (created)
        note(QStringLiteral("Neue Datendatei angelegt: %1").arg(shownPath(book.dataPath())));
    // Names the entry as it was stored, which can differ from what was typed.
    say(QStringLiteral("Eintrag %1 gespeichert.").arg(quoted(saved.stored.Name)));
    return ExitOk;
}

} // namespace

Command addCommand() {
    return {QStringLiteral("add"),
            {},
            QStringLiteral("Einen Eintrag anlegen"),
            QStringLiteral("Legt einen Eintrag an; --name ist n\u00F6tig, die anderen Felder nicht. "
                           "Fehlt die Datendatei, wird sie angelegt.\n"
                           "Zeilenumbr\u00FCche im Argument von --anschrift und --bemerkung werden "
                           "wie im Programm als CR LF gespeichert (in der Shell etwa $'Weg 1\\n"
                           "10115 Berlin'); ein getipptes \\n bleibt, wie es ist. Was die Datei nicht "
                           "fassen kann (zu lang, Zeichen au\u00DFerhalb der Codepage), wird gemeldet."),
            fieldOptions(),
            true,
            addContact};
}

} // namespace kartolino::cli

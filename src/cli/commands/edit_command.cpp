// `kartolino-cli edit NAME --feld …`: only the given fields of one entry change.

#include "cli/command_output.h"
#include "cli/given_fields.h"
#include "cli/opened_book.h"

namespace kartolino::cli {

namespace {

int editContact(Context &c) {
    const QString typed = c.args.positional.at(0);
    const QList<GivenField> given = givenFields(c.args);
    // Checked before the book is opened for a change, so a call without any field ends without
    // touching the data file.
    if (given.isEmpty())
        throw Refusal{ExitUserError,
                      QStringLiteral("Keine \u00C4nderung angegeben: nennen Sie mindestens ein Feld, "
                                     "z. B. --telefon TEXT.")};

    AddressBook &book = openExistingForChange(c);
    // The stored form of the name is the key for everything below: the look-up, the name check and
    // the row search. The typed form is kept for the error message.
    const QString original = book.storedName(typed);
    const std::optional<AddressBook::Found> found = book.lookUp(original);
    if (!found)
        throw unknownName(typed);

    // Starts from the stored contact, so that fields not named on the command line keep their
    // values.
    Contact changed = found->contact;
    for (const GivenField &g : given)
        changed[g.field] = g.value;
    noteStoredForms(given, *c.codePage);
    // Unlike add, this also passes the name the entry has now, because an edit without --name
    // saves under a name that is already in the book.
    checkName(book, book.storedName(changed.Name), original);

    // Replacing ties the save to one record by its row, its position from the look-up and the name
    // in that row, so all three have to describe the same entry.
    const int row = book.names().findExact(original);
    const AddressBook::Saved saved =
        book.save(changed, AddressBook::Replacing{row, found->position, book.names().text(row)});
    say(QStringLiteral("Eintrag %1 gespeichert.").arg(quoted(saved.stored.Name)));
    return ExitOk;
}

} // namespace

Command editCommand() {
    QList<OptionSpec> options = fieldOptions();
    // Relies on fieldOptions() putting the name first; if that order changes, the rename text
    // lands on another field. The list is a local copy, so the help of add stays as it is.
    options[0].help = QStringLiteral("Neuer Name (umbenennen)");
    return {QStringLiteral("edit"),
            {QStringLiteral("NAME")},
            QStringLiteral("Felder eines Eintrags \u00E4ndern"),
            QStringLiteral("\u00C4ndert nur die angegebenen Felder des Eintrags NAME; --name benennt "
                           "ihn um. Ein leerer Wert (\"\") leert das Feld. Zeilenumbr\u00FCche wie "
                           "bei add."),
            options,
            true,
            editContact};
}

} // namespace kartolino::cli

// `kartolino-cli show NAME`: the nine fields of one entry.

#include "cli/command_output.h"
#include "cli/opened_book.h"

namespace kartolino::cli {

namespace {

// Looks the name up once and prints that one contact; an unknown name throws, so neither output
// form has to deal with a missing contact.
int showContact(Context &c) {
    AddressBook &book = openExisting(c);
    const QString typed = c.args.positional.at(0);
    const std::optional<AddressBook::Found> found = lookUpName(book, typed);
    if (!found)
        throw unknownName(typed);
    if (c.json()) {
        writeJson(QJsonDocument(contactJson(found->contact)));
        return ExitOk;
    }
    QStringList lines;
    // The fields come in the order of contactFields, and none is skipped for being empty. The
    // captions share a width of 15, so the values line up.
    for (const FieldInfo &info : contactFields)
        lines << labelled(caption(info.field), found->contact[info.field], 15);
    say(lines.join(u'\n'));
    return ExitOk;
}

} // namespace

Command showCommand() {
    return {QStringLiteral("show"),
            {QStringLiteral("NAME")},
            QStringLiteral("Alle Felder eines Eintrags"),
            QStringLiteral("Zeigt die neun Felder des Eintrags NAME. NAME wird genau so gesucht, wie "
                           "das Programm ihn speichern w\u00FCrde (Gro\u00DF-/Kleinschreibung "
                           "z\u00E4hlt)."),
            {jsonOption()},
            false,
            showContact};
}

} // namespace kartolino::cli

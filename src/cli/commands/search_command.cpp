// `kartolino-cli search TEXT`: the window's type-ahead, or with --all-fields every field.

#include "cli/command_output.h"
#include "cli/opened_book.h"
#include "core/contact_search.h"

#include <QJsonArray>

namespace kartolino::cli {

namespace {

// Without --all-fields: the window's type-ahead. Every list entry that begins with the text
// (case ignored) in list order; the window's search selects one of them.
QStringList prefixMatches(const NameIndex &names, const QString &text) {
    QStringList matches;
    if (names.findPrefix(text) < 0)
        return matches;
    // The collation may put an umlaut between two matches (Anton, Ärger, Axel): all are listed.
    for (int i = 0; i < names.count(); ++i)
        if (names.textAt(i).startsWith(text, Qt::CaseInsensitive))
            matches << names.textAt(i);
    return matches;
}

int searchContacts(Context &c) {
    const QString text = composedText(c.args.positional.at(0)); // as the names are stored
    if (text.isEmpty())
        throw Refusal{ExitUserError, QStringLiteral("Bitte geben Sie einen Suchtext ein!")};
    const bool allFields = c.args.has(QStringLiteral("all-fields"));
    AddressBook &book = openExisting(c, !allFields);

    if (!allFields) {
        const QStringList matches = prefixMatches(book.names(), text);
        if (c.json())
            writeJson(QJsonDocument(QJsonArray::fromStringList(matches)));
        else if (!matches.isEmpty())
            say(matches.join(u'\n'));
        return ExitOk;
    }

    // One scan of the file does it: the hits alone are sorted, not the whole list.
    const QList<ContactHit> hits = inNameOrder(searchAllFields(book.store(), text),
                                               book.names().collationLocale(), book.names().order());
    if (c.json()) {
        QJsonArray array;
        for (const ContactHit &hit : hits) {
            QJsonObject fields;
            for (Field field : hit.fields)
                fields.insert(key(field), hit.contact[field]);
            array.append(
                QJsonObject{{QStringLiteral("name"), hit.contact.Name}, {QStringLiteral("fields"), fields}});
        }
        writeJson(QJsonDocument(array));
        return ExitOk;
    }
    QStringList lines;
    for (const ContactHit &hit : hits) {
        lines << hit.contact.Name;
        for (Field field : hit.fields)
            if (field != Field::Name)
                lines << labelled(QStringLiteral("  ") + caption(field), hit.contact[field], 17);
    }
    if (!lines.isEmpty())
        say(lines.join(u'\n'));
    return ExitOk;
}

} // namespace

Command searchCommand() {
    return {QStringLiteral("search"),
            {QStringLiteral("TEXT")},
            QStringLiteral("Eintr\u00E4ge suchen"),
            QStringLiteral("Ohne --all-fields: alle Namen, die mit TEXT beginnen (Gro\u00DF-/"
                           "Kleinschreibung egal), in der Reihenfolge der Namensliste \u2013 wie "
                           "die Suche im Programm.\n"
                           "Mit --all-fields: alle Eintr\u00E4ge, bei denen irgendein Feld TEXT "
                           "enth\u00E4lt, ohne Beachtung von Gro\u00DF-/Kleinschreibung und Akzenten "
                           "(\u00E4 = a, \u00DF = ss); dazu die Felder, die passen."),
            {{QStringLiteral("all-fields"), QString(), QStringLiteral("In allen Feldern suchen")},
             orderOption(),
             jsonOption()},
            false,
            searchContacts};
}

} // namespace kartolino::cli

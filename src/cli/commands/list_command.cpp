// `kartolino-cli list`: every name in the name list's order.

#include "cli/command_output.h"
#include "cli/opened_book.h"

#include <QJsonArray>

namespace kartolino::cli {

namespace {

// The names arrive already in the name list's order, so nothing is sorted here. JSON and text
// print the same list.
int listNames(Context &c) {
    AddressBook &book = openExisting(c);
    const QStringList names = book.names().texts();
    if (c.json()) {
        writeJson(QJsonDocument(QJsonArray::fromStringList(names)));
        return ExitOk;
    }
    // The text is built up first and written in one call. Each name, the last one too, ends in a
    // newline, so two names give two full lines and a book without names leaves the string empty.
    QString out;
    for (const QString &name : names) {
        out += name;
        out += u'\n';
    }
    write(stdout, out);
    return ExitOk;
}

} // namespace

Command listCommand() {
    return {QStringLiteral("list"),
            {},
            QStringLiteral("Alle Namen in der Reihenfolge der Namensliste"),
            QStringLiteral("Gibt alle Namen aus, je einen in einer Zeile, sortiert wie die Namensliste "
                           "des Programms (nach dem Gebietsschema des Benutzers; mit --order telefonbuch wie "
                           "im Telefonbuch)."),
            {orderOption(), jsonOption()},
            false,
            listNames};
}

} // namespace kartolino::cli

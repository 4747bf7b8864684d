// `kartolino-cli export FILE`: every contact (or one) as vCard or CSV.

#include "cli/command_output.h"
#include "cli/file_access.h"
#include "cli/opened_book.h"
#include "interchange/file_format.h"

#include <sys/stat.h>

namespace kartolino::cli {

namespace {

QString nativePath(const QString &path) {
    return shownPath(path);
}

// "vcard3 = vCard 3.0 (Vorgabe), vcard4 = vCard 4.0, ..."
QString formatList() {
    QStringList entries;
    for (const interchange::FileFormat &format : interchange::fileFormats())
        for (const interchange::FormatWriter &writer : format.writers)
            entries << QStringLiteral("%1 = %2").arg(writer.id, writer.label);
    // The first entry is the default because exportContacts falls back to the first writer id;
    // both lists have to keep the same order. The check guards front(), which must not be called
    // on an empty list.
    if (!entries.isEmpty())
        entries.front() += QStringLiteral(" (Vorgabe)");
    return entries.join(QStringLiteral(", "));
}

// Checks the format and the target before it opens the book, and builds the whole output before it
// writes, so a refusal on the way leaves an existing file as it was.
int exportContacts(Context &c) {
    const QString path = c.args.positional.at(0);
    // Without --format the first writer id is used. value(0) gives an empty string instead of
    // failing if there are no writers, and the check below then decides.
    const QString wanted = c.args.value(QStringLiteral("format")).value_or(interchange::writerIds().value(0));
    const interchange::FormatWriter *writer = interchange::writerById(wanted).writer;
    if (!writer)
        throw usage(QStringLiteral("Unbekannter Wert f\u00FCr --format: %1 (m\u00F6glich: %2)")
                        .arg(wanted, interchange::writerIds().join(QStringLiteral(", "))),
                    QStringLiteral("export"));
    // The rename that replaces an export target replaces a device, a pipe or a folder's name just
    // as well (as root even /dev/null): only a regular file, or a link to one, is replaced.
    if (const QString refusal = nonRegularTarget(path); !refusal.isEmpty())
        throw Refusal{ExitFileError, refusal};
    struct stat existing {};
    // stat follows links, so a link to an existing file counts as existing and needs --force too.
    // When stat fails for whatever reason, the code goes on and leaves it to replaceFile to report
    // a real problem. This is a user error and not a file error, because another option resolves
    // it.
    if (::stat(argumentBytes(path).constData(), &existing) == 0 && !c.args.has(QStringLiteral("force")))
        throw Refusal{ExitUserError, QStringLiteral("Die Datei %1 gibt es schon; mit --force wird sie "
                                                    "\u00FCberschrieben.")
                                         .arg(quoted(nativePath(path)))};

    AddressBook &book = openExisting(c);
    QList<Contact> contacts;
    // With --name exactly one contact is exported and an unknown name ends the command; without it
    // the whole book goes out, and an empty book gives a count of 0.
    if (const std::optional<QString> name = c.args.value(QStringLiteral("name"))) {
        const std::optional<AddressBook::Found> found = lookUpName(book, *name);
        if (!found)
            throw unknownName(*name);
        contacts << found->contact;
    } else {
        contacts = book.allContacts();
    }

    // The complete content is in memory before the target is touched.
    const QByteArray bytes = writer->write(contacts);
    // replaceFile reports failure as a reason text; an empty text means success.
    if (const QString reason = replaceFile(path, bytes); !reason.isEmpty())
        throw Refusal{ExitFileError, QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2")
                                         .arg(quoted(nativePath(path)), reason)};
    // The path is filled in last, so a percent sign with a digit in a file name is not taken for a
    // place still to be filled.
    say(QStringLiteral("%1 Kontakte nach %2 exportiert.").arg(contacts.size()).arg(quoted(nativePath(path))));
    return ExitOk;
}

} // namespace

// The help takes the formats and the default from the same lists that exportContacts checks
// against, so a new writer shows up without a change here. An option with an empty value name,
// such as --force, is a plain switch.
Command exportCommand() {
    return {
        QStringLiteral("export"),
        {QStringLiteral("DATEI")},
        QStringLiteral("Kontakte als vCard oder CSV schreiben"),
        QStringLiteral("Schreibt alle Kontakte (oder mit --name einen) nach DATEI. Formate: %1. Eine "
                       "vorhandene DATEI wird nur mit --force \u00FCberschrieben.")
            .arg(formatList()),
        {{QStringLiteral("format"), QStringLiteral("FORMAT"),
          QStringLiteral("Das Format (Vorgabe %1)").arg(interchange::writerIds().value(0))},
         {QStringLiteral("name"), QStringLiteral("NAME"), QStringLiteral("Nur dieser Eintrag")},
         {QStringLiteral("force"), QString(), QStringLiteral("Eine vorhandene Datei \u00FCberschreiben")}},
        false,
        exportContacts};
}

} // namespace kartolino::cli

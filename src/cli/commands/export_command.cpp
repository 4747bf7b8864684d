// `kartolino-cli export FILE`: every contact (or one) as vCard or CSV.

#include "cli/command_output.h"
#include "cli/file_access.h"
#include "cli/opened_book.h"
#include "interchange/csv.h"
#include "interchange/vcard.h"

#include <algorithm>
#include <sys/stat.h>

namespace kartolino::cli {

namespace {

QString nativePath(const QString &path) {
    return shownPath(path);
}

struct ExportFormat {
    QString option;
    bool vcard;
    interchange::VCardVersion version;
    interchange::CsvLayout layout;
};

const QList<ExportFormat> &exportFormats() {
    using interchange::CsvLayout;
    using interchange::VCardVersion;
    static const QList<ExportFormat> formats = {
        {QStringLiteral("vcard3"), true, VCardVersion::V3_0, CsvLayout::Unknown},
        {QStringLiteral("vcard4"), true, VCardVersion::V4_0, CsvLayout::Unknown},
        {QStringLiteral("vcard21"), true, VCardVersion::V2_1, CsvLayout::Unknown},
        {QStringLiteral("csv-outlook"), false, VCardVersion::V3_0, CsvLayout::OutlookGerman},
        {QStringLiteral("csv-google"), false, VCardVersion::V3_0, CsvLayout::Google},
        {QStringLiteral("csv"), false, VCardVersion::V3_0, CsvLayout::Kartolino},
    };
    return formats;
}

int exportContacts(Context &c) {
    const QString path = c.args.positional.at(0);
    const QString wanted = c.args.value(QStringLiteral("format")).value_or(QStringLiteral("vcard3"));
    const auto format = std::find_if(exportFormats().begin(), exportFormats().end(),
                                     [&](const ExportFormat &f) { return f.option == wanted; });
    if (format == exportFormats().end()) {
        QStringList names;
        for (const ExportFormat &f : exportFormats())
            names << f.option;
        throw usage(QStringLiteral("Unbekannter Wert f\u00FCr --format: %1 (m\u00F6glich: %2)")
                        .arg(wanted, names.join(QStringLiteral(", "))),
                    QStringLiteral("export"));
    }
    // The rename that replaces an export target replaces a device, a pipe or a folder's name just
    // as well (as root even /dev/null): only a regular file, or a link to one, is replaced.
    if (const QString refusal = nonRegularTarget(path); !refusal.isEmpty())
        throw Refusal{ExitFileError, refusal};
    struct stat existing {};
    if (::stat(argumentBytes(path).constData(), &existing) == 0 && !c.args.has(QStringLiteral("force")))
        throw Refusal{ExitUserError, QStringLiteral("Die Datei %1 gibt es schon; mit --force wird sie "
                                                    "\u00FCberschrieben.")
                                         .arg(quoted(nativePath(path)))};

    AddressBook &book = openExisting(c);
    QList<Contact> contacts;
    if (const std::optional<QString> name = c.args.value(QStringLiteral("name"))) {
        const std::optional<AddressBook::Found> found = lookUpName(book, *name);
        if (!found)
            throw unknownName(*name);
        contacts << found->contact;
    } else {
        contacts = book.allContacts();
    }

    const QByteArray bytes = format->vcard ? interchange::vCardBytes(contacts, format->version)
                                           : interchange::csvBytes(contacts, format->layout);
    if (const QString reason = replaceFile(path, bytes); !reason.isEmpty())
        throw Refusal{ExitFileError, QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2")
                                         .arg(quoted(nativePath(path)), reason)};
    say(QStringLiteral("%1 Kontakte nach %2 exportiert.").arg(contacts.size()).arg(quoted(nativePath(path))));
    return ExitOk;
}

} // namespace

Command exportCommand() {
    return {
        QStringLiteral("export"),
        {QStringLiteral("DATEI")},
        QStringLiteral("Kontakte als vCard oder CSV schreiben"),
        QStringLiteral("Schreibt alle Kontakte (oder mit --name einen) nach DATEI. Formate: vcard3 "
                       "(Vorgabe), vcard4, vcard21 (Outlook), csv-outlook (Outlook deutsch), "
                       "csv-google, csv (die neun Felder). Eine vorhandene DATEI wird nur mit "
                       "--force \u00FCberschrieben."),
        {{QStringLiteral("format"), QStringLiteral("FORMAT"), QStringLiteral("Das Format (Vorgabe vcard3)")},
         {QStringLiteral("name"), QStringLiteral("NAME"), QStringLiteral("Nur dieser Eintrag")},
         {QStringLiteral("force"), QString(), QStringLiteral("Eine vorhandene Datei \u00FCberschreiben")}},
        false,
        exportContacts};
}

} // namespace kartolino::cli

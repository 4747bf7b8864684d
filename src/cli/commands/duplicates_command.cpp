// `kartolino-cli duplicates`: the contacts that may be the same person twice, in pairs with the
// reasons; reads only.

#include "cli/command_output.h"
#include "cli/opened_book.h"
#include "core/duplicate_finder.h"
#include "core/duplicate_marks.h"
#include "core/duplicate_merge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace kartolino::cli {

namespace {

// The reasons are bits of one number, so a pair can have several keys, in this fixed order:
// SameName | SameEMail gives ["name", "email"], and 0 gives an empty array.
QJsonArray reasonKeys(unsigned reasons) {
    QJsonArray keys;
    if (reasons & SameName)
        keys << QStringLiteral("name");
    if (reasons & SamePhone)
        keys << QStringLiteral("telefon");
    if (reasons & SameEMail)
        keys << QStringLiteral("email");
    return keys;
}

QString duplicatesSummary() {
    return QStringLiteral("M\u00F6glicherweise doppelte Kontakte zeigen");
}

QString duplicatesDetails() {
    return QStringLiteral(
        "Zeigt Paare von Kontakten, die dieselbe Person sein k\u00F6nnten: gleicher Name (ohne "
        "Gro\u00DF-/Kleinschreibung und Akzente, \u201ENachname, Vorname\u201C wie \u201EVorname "
        "Nachname\u201C, ohne Zusatz wie \u201E (2)\u201C), gleiche Telefonnummer (in Telefon, Fax, "
        "Handy oder Firmentelefon; +49 wie 0, Leerzeichen, Schr\u00E4gstriche, Bindestriche und "
        "Klammern z\u00E4hlen nicht) oder gleiche E-Mail-Adresse. Paare, die im Programm als "
        "\u201Ekeine Doppelten\u201C markiert sind, werden nicht gezeigt, aber gez\u00E4hlt. "
        "\u00C4ndert nichts; zusammenf\u00FChren l\u00E4sst sich im Programm "
        "(Kontakt \u2192 Doppelte Kontakte suchen \u2026).");
}

// Reads all contacts, lets findDuplicates pair them by index, drops the marked pairs and prints
// the rest either as one JSON document or as text lines.
int listDuplicates(Context &c) {
    AddressBook &book = openExisting(c);
    const Arguments &args = c.args;
    const std::vector<StoredContact> stored = readStoredContacts(book.store()).value();
    std::vector<Contact> contacts;
    contacts.reserve(stored.size());
    // Copies in the same order, without skipping any, because the pairs found below hold indexes
    // into contacts that are then used on stored. Filtering here would make them point at the
    // wrong people.
    for (const StoredContact &s : stored)
        contacts.push_back(s.contact);
    const std::vector<DuplicatePair> pairs = findDuplicates(contacts).value();

    // The marks belong to one data file, so they are looked up by its path; a pair is recognised
    // by its two names.
    const DuplicateMarks marks(book.dataPath());
    int marked = 0;
    QJsonArray json;
    QStringList lines;
    for (const DuplicatePair &pair : pairs) {
        const StoredContact &a = stored[std::size_t(pair.first)], &b = stored[std::size_t(pair.second)];
        // A marked pair is counted but goes into neither output. With three pairs found and one
        // marked, two are listed and marked is 1.
        if (marks.isMarked(a.contact.Name, b.contact.Name)) {
            ++marked;
            continue;
        }
        // One of json and lines is filled, depending on the option; the other stays empty.
        if (args.has(QStringLiteral("json"))) {
            json << QJsonObject{{QStringLiteral("first"), contactJson(a.contact)},
                                {QStringLiteral("second"), contactJson(b.contact)},
                                {QStringLiteral("reasons"), reasonKeys(pair.reasons)}};
        } else {
            lines << QStringLiteral("%1 und %2: %3")
                         .arg(quoted(a.contact.Name), quoted(b.contact.Name),
                              duplicateReasonTexts(pair.reasons).join(QStringLiteral(", ")));
        }
    }
    // Returns before the text output, so that nothing but the document reaches the reader of the
    // JSON. Without pairs it still holds an empty array and the marked count.
    if (args.has(QStringLiteral("json"))) {
        const QJsonObject document{{QStringLiteral("pairs"), json}, {QStringLiteral("marked"), marked}};
        writeJson(QJsonDocument(document));
        return ExitOk;
    }
    for (const QString &line : lines)
        say(line);
    const int shown = int(lines.size());
    // Zero takes the plural form, "0 mögliche Paare.", so a search without a result also prints a
    // line.
    say(shown == 1 ? QStringLiteral("1 m\u00F6gliches Paar.")
                   : QStringLiteral("%1 m\u00F6gliche Paare.").arg(shown));
    // Nothing is said when no pair is marked.
    if (marked == 1)
        say(QStringLiteral("1 als \u201Ekeine Doppelten\u201C markiertes Paar nicht gezeigt."));
    else if (marked > 1)
        say(QStringLiteral("%1 als \u201Ekeine Doppelten\u201C markierte Paare nicht gezeigt.").arg(marked));
    return ExitOk;
}

} // namespace

// Passes false, as the other commands that open the book with openExisting do; those that can open
// it for a change pass true.
Command duplicatesCommand() {
    return {QStringLiteral("duplicates"),
            {},
            duplicatesSummary(),
            duplicatesDetails(),
            {jsonOption()},
            false,
            listDuplicates};
}

} // namespace kartolino::cli

// `kartolino-cli import FILE`: contacts from a vCard or CSV file, all or none.

#include "cli/command_output.h"
#include "cli/file_access.h"
#include "cli/opened_book.h"
#include "interchange/file_format.h"
#include "interchange/import_plan.h"
#include "interchange/import_source.h"

#include <QFile>
#include <QJsonArray>

namespace kartolino::cli {

namespace {

QString nativePath(const QString &path) {
    return shownPath(path);
}

// The switch has no default branch; the return after it covers a value outside the three named
// ones and gives an empty label.
QString actionLabel(interchange::PlannedContact::Action action) {
    switch (action) {
    case interchange::PlannedContact::Action::Append:
        return QStringLiteral("neu");
    case interchange::PlannedContact::Action::Replace:
        return QStringLiteral("ersetzt");
    case interchange::PlannedContact::Action::Skip:
        return QStringLiteral("\u00FCbersprungen");
    }
    return {};
}

// Works in stages: check the options, read the source file, open the book, plan what happens to
// each contact, and then write, unless it is a dry run. The report comes from the plan in both
// cases, so a dry run and a real import describe their result in the same way.
int importContacts(Context &c) {
    using namespace interchange;
    const QString path = c.args.positional.at(0);
    const QString command = QStringLiteral("import");
    // Null leaves the choice of format to readImportSource; a given but unknown id is refused here
    // and does not fall back to detection.
    const FileFormat *forced = nullptr;
    if (const std::optional<QString> given = c.args.value(QStringLiteral("format"))) {
        forced = fileFormatById(*given);
        if (!forced)
            throw usage(QStringLiteral("Unbekannter Wert f\u00FCr --format: %1 (m\u00F6glich: %2)")
                            .arg(*given, formatIds().join(QStringLiteral(", "))),
                        command);
    }
    // Without the option an existing entry stays as it is, the choice that loses nothing already
    // stored.
    const DuplicateRule rule = choice<DuplicateRule>(c.args, QStringLiteral("on-duplicate"),
                                                     {{QStringLiteral("skip"), DuplicateRule::Skip},
                                                      {QStringLiteral("replace"), DuplicateRule::Replace},
                                                      {QStringLiteral("keep-both"), DuplicateRule::KeepBoth}},
                                                     DuplicateRule::Skip, command);
    const NameForm nameForm = choice<NameForm>(c.args, QStringLiteral("name-form"),
                                               {{QStringLiteral("fn"), NameForm::FullName},
                                                {QStringLiteral("nachname"), NameForm::FamilyCommaGiven}},
                                               NameForm::FullName, command);
    const bool dryRun = c.args.has(QStringLiteral("dry-run"));

    QFile file;
    // A file that cannot be opened is a file error, while one that opens but cannot be understood
    // is a user error below; scripts can tell the two apart by the exit code.
    if (const QString reason = openForReading(file, path); !reason.isEmpty())
        throw Refusal{ExitFileError, QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2")
                                         .arg(quoted(nativePath(path)), reason)};
    // Reads the source completely before the data file is opened for a change, so a bad source
    // leaves the book alone. error refuses the whole file, whereas messages list single parts that
    // were not readable and do not stop the import.
    const ImportSource source = readImportSource(file, path, forced);
    if (!source.error.isEmpty())
        throw Refusal{ExitUserError, QStringLiteral("%1: %2").arg(nativePath(path), source.error)};
    // These are references into source, which therefore has to live until the output at the end.
    const QList<Card> &cards = source.cards;
    const QStringList &messages = source.messages;
    const QString &format = source.format;
    const QString &encoding = source.encoding;

    // A dry run takes the book without opening it for a change.
    AddressBook &book = dryRun ? bookOf(c) : openForChange(c);
    if (dryRun) {
        // Set before open(), so that the book is read-only from the start. The hold is handed to
        // holdUntilExit because it has to outlast this block and cover the reading of the names
        // below.
        book.setReadOnly(true);
        holdUntilExit(book.holdForReading());
    }
    // A dry run against a missing file lists nothing: every contact would be new.
    if (book.fileExists())
        book.open();
    else if (!dryRun)
        book.create();
    // Has to follow open() or create(), because the names already in the book decide what is a
    // duplicate. The code page goes in so that the plan can note what will not be stored exactly
    // as it came.
    const ImportPlan plan = ImportPlan::build(cards, book.names().texts(), *c.codePage, nameForm, rule);
    // New and replaced contacts go to the book in a single call, which is what lets the import be
    // all or none; two calls could leave the first half written.
    if (!dryRun)
        book.importContacts(plan.contactsToAppend(), plan.contactsToReplace());

    // The JSON form is complete in itself and returns before any text line. dryRun is part of it,
    // because the counts and entries look the same whether or not anything was written.
    if (c.json()) {
        QJsonArray entries;
        // Skipped contacts are listed too, each with its action and the notes about what changes
        // on the way.
        for (const PlannedContact &entry : plan.entries())
            entries.append(QJsonObject{{QStringLiteral("origin"), entry.origin},
                                       {QStringLiteral("name"), entry.contact.Name},
                                       {QStringLiteral("action"), actionLabel(entry.action)},
                                       {QStringLiteral("notes"), QJsonArray::fromStringList(entry.notes)}});
        const ImportCounts &n = plan.counts();
        writeJson(QJsonDocument(
            QJsonObject{{QStringLiteral("format"), format},
                        {QStringLiteral("encoding"), encoding},
                        {QStringLiteral("dryRun"), dryRun},
                        {QStringLiteral("counts"), QJsonObject{{QStringLiteral("appended"), n.appended},
                                                               {QStringLiteral("replaced"), n.replaced},
                                                               {QStringLiteral("skipped"), n.skipped},
                                                               {QStringLiteral("renamed"), n.renamed},
                                                               {QStringLiteral("changed"), n.changed}}},
                        {QStringLiteral("summary"), plan.summary()},
                        {QStringLiteral("entries"), entries},
                        {QStringLiteral("unreadable"), QJsonArray::fromStringList(messages)}}));
        return ExitOk;
    }
    QStringList lines;
    // Counts the contacts read from the source, before duplicates are decided: with 5 read and 2
    // skipped the line still says 5, and the summary at the end tells the difference.
    lines << QStringLiteral("%1, %2: %3 Kontakte").arg(format, encoding).arg(cards.size());
    for (const QString &message : messages)
        lines << QStringLiteral("Nicht lesbar: ") + message;
    lines << plan.report();
    // Both forms use the same summary, so the words in front are what tells the user whether the
    // data file has changed.
    lines << (dryRun ? QStringLiteral("Probelauf, nichts geschrieben: ") : QStringLiteral("Importiert: ")) +
                 plan.summary();
    say(lines.join(u'\n'));
    return ExitOk;
}

} // namespace

// Passes true even though --dry-run writes nothing, since the flag belongs to the command and not
// to a single call. The values shown for --format come from formatIds(), the same list the error
// message uses.
Command importCommand() {
    return {QStringLiteral("import"),
            {QStringLiteral("DATEI")},
            QStringLiteral("Kontakte aus einer vCard- oder CSV-Datei \u00FCbernehmen"),
            QStringLiteral(
                "Liest DATEI (vCard 2.1, 3.0, 4.0 oder CSV; das Format wird am Inhalt erkannt, sonst an der "
                "Endung) und "
                "f\u00FCgt die Kontakte hinzu, alle oder keinen. Ausgegeben wird, was "
                "nicht genau so ankommt (gek\u00FCrzt, Zeichen ersetzt, in die Bemerkung "
                "verschoben, umbenannt) und was nicht lesbar war.\n"
                "Ein Name, den es schon gibt: --on-duplicate skip (Vorgabe) l\u00E4sst den "
                "vorhandenen Eintrag, replace \u00FCberschreibt ihn, keep-both nennt den "
                "neuen \"Name (2)\". --dry-run zeigt nur, was geschehen w\u00FCrde."),
            {{QStringLiteral("format"), interchange::formatIds().join(u'|'),
              QStringLiteral("Format der Datei (sonst erkannt)")},
             {QStringLiteral("on-duplicate"), QStringLiteral("REGEL"),
              QStringLiteral("skip, replace oder keep-both")},
             {QStringLiteral("name-form"), QStringLiteral("FORM"),
              QStringLiteral("fn (voller Name, Vorgabe) oder nachname (\"Nachname, Vorname\")")},
             {QStringLiteral("dry-run"), QString(), QStringLiteral("Nichts schreiben, nur berichten")},
             jsonOption()},
            true,
            importContacts};
}

} // namespace kartolino::cli

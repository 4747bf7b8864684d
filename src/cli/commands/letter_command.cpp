/*
 * Turns a selection of contacts into a PDF of form letters or, with --envelope, of envelopes. The
 * command's handler opens the book and hands it to letterToPdf, which reads the options through
 * small helpers that each return a checked value or throw a refusal. The contacts are chosen after
 * that, and the drawing runs last, inside a callback given to writePdf. The callback leaves page
 * counts and shortened addresses in local variables, from which the closing messages are made. The
 * option names are shared constants, so the help table and the helpers cannot drift apart.
 */
#include "cli/commands/print_command.h"

#include "cli/file_access.h"

#include "cli/command_output.h"
#include "cli/opened_book.h"
#include "core/address_book.h"
#include "core/contact_lookup.h"
#include "core/name_index.h"
#include "print/cut_names.h"
#include "print/label_layout.h"
#include "print/letter_layout.h"
#include "print/letter_text.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <cstdio>
#include <optional>

namespace kartolino::cli {

namespace {

// Ties each usage error of this command to its name, as the usage function expects.
Refusal letterUsage(const QString &message) {
    return usage(message, QStringLiteral("letter"));
}

const QString SearchOption = QStringLiteral("search");
const QString FormOption = QStringLiteral("form");
const QString BodyOption = QStringLiteral("body");
const QString BodyFileOption = QStringLiteral("body-file");
const QString SubjectOption = QStringLiteral("subject");
const QString SalutationOption = QStringLiteral("salutation");
const QString DatePlaceOption = QStringLiteral("date-place");
const QString DateOption = QStringLiteral("date");
const QString NameOrderOption = QStringLiteral("name-order");
const QString NoMarksOption = QStringLiteral("no-marks");
const QString EnvelopeOption = QStringLiteral("envelope");

// A body text is typed by a person; a larger file is the wrong file.
constexpr qint64 MaxBodyBytes = 1024 * 1024;

// Upper and lower case are equal here, so "b" gives form B; without the option it is form A.
// Anything else is refused, with the value as typed.
LetterForm chosenForm(const Arguments &args) {
    const QString form = args.value(FormOption).value_or(QStringLiteral("A"));
    if (form.compare(QStringLiteral("A"), Qt::CaseInsensitive) == 0)
        return LetterForm::A;
    if (form.compare(QStringLiteral("B"), Qt::CaseInsensitive) == 0)
        return LetterForm::B;
    throw letterUsage(QStringLiteral("Unbekannter Wert f\u00FCr --form: %1 (m\u00F6glich: A, B)").arg(form));
}

NameOrder chosenNameOrder(const Arguments &args) {
    return choice<NameOrder>(args, NameOrderOption,
                             {{QStringLiteral("stored"), NameOrder::AsStored},
                              {QStringLiteral("first-last"), NameOrder::FirstLast}},
                             NameOrder::AsStored, QStringLiteral("letter"));
}

// No value means letters, so letterToPdf uses the result both as the size and as the switch
// between its two kinds of output.
std::optional<EnvelopeSize> chosenEnvelope(const Arguments &args) {
    const std::optional<QString> given = args.value(EnvelopeOption);
    if (!given)
        return std::nullopt;
    // Compared in capitals, so "c6/5" is accepted; the error below still shows what was typed.
    const QString size = given->toUpper();
    if (size == QStringLiteral("DL"))
        return EnvelopeSize::DL;
    if (size == QStringLiteral("C6"))
        return EnvelopeSize::C6;
    if (size == QStringLiteral("C6/5"))
        return EnvelopeSize::C6_5;
    if (size == QStringLiteral("C5"))
        return EnvelopeSize::C5;
    throw letterUsage(
        QStringLiteral("Unbekannter Wert f\u00FCr --envelope: %1 (m\u00F6glich: DL, C6, C6/5, C5)")
            .arg(*given));
}

// Without the option the date is that of the day the command runs. A date that does not exist,
// such as 2026-02-30, is as invalid as one in another notation, and both are refused.
QDate chosenDate(const Arguments &args) {
    const std::optional<QString> given = args.value(DateOption);
    if (!given)
        return QDate::currentDate();
    const QDate date = QDate::fromString(*given, Qt::ISODate);
    if (!date.isValid())
        throw letterUsage(QStringLiteral("--date braucht ein Datum wie 2026-12-16, nicht %1.").arg(*given));
    return date;
}

// The reason is a whole clause or sentence that follows the colon, so the same frame serves for
// open errors, size and encoding.
QString fileProblem(const QString &path, const QString &why) {
    return QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2")
        .arg(quoted(QDir::toNativeSeparators(path)), why);
}

// The body text from --body or from the UTF-8 file of --body-file.
QString chosenBody(const Arguments &args) {
    const std::optional<QString> text = args.value(BodyOption);
    const std::optional<QString> path = args.value(BodyFileOption);
    // Refused instead of letting one win, since the user could not see which text was printed.
    if (text && path)
        throw letterUsage(QStringLiteral("--body und --body-file schlie\u00DFen einander aus."));
    // Tests whether the option was given, not whether it has content, so an empty text is not
    // mistaken for a missing one.
    if (text)
        return *text;
    if (!path)
        throw letterUsage(QStringLiteral("Es fehlt der Brieftext (--body TEXT oder --body-file DATEI)."));
    QFile file;
    if (const QString reason = openForReading(file, *path); !reason.isEmpty())
        throw Refusal{ExitFileError, fileProblem(*path, reason)};
    // Reads one byte more than allowed, which is enough to notice a file that is too large without
    // loading it. Exactly 1048576 bytes pass; with 1048577 or more the size check refuses the
    // file.
    const QByteArray bytes = file.read(MaxBodyBytes + 1);
    if (bytes.size() > MaxBodyBytes)
        throw Refusal{ExitUserError,
                      fileProblem(*path, QStringLiteral("Sie ist zu gro\u00DF f\u00FCr einen Brieftext "
                                                        "(h\u00F6chstens 1 MB)."))};
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoding happens when the result becomes a QString, so the type must stay spelled out
    // here and the error check has to come after it. Without that check, invalid bytes would be
    // printed as replacement characters.
    QString body = decoder(bytes);
    if (decoder.hasError())
        throw Refusal{ExitUserError, fileProblem(*path, QStringLiteral("Sie ist kein Text in UTF-8."))};
    // A byte order mark still at the front would otherwise become part of the first line of the
    // letter.
    if (body.startsWith(QChar(0xFEFF)))
        body.remove(0, 1);
    return body;
}

QStringList senderLines(const Arguments &args) {
    // Built once and kept for later calls. CR LF comes first, so that it counts as one break and
    // not two.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines;
    // Blank lines are dropped and the rest trimmed: "Eva", an empty line and " Weg 1 " become
    // "Eva" and "Weg 1". A missing option is treated as an empty text and gives an empty list, so
    // a letter without a sender is possible.
    for (const QString &line : args.value(SenderOption).value_or(QString()).split(breaks))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

// The chosen contacts in list order (each name once), or in the order given with --name.
QList<Contact> chosenContacts(const Arguments &args, AddressBook &book) {
    // --name can be repeated, so all its values are taken; --search has a single one. With
    // neither, every name in the book is chosen.
    const QStringList named = args.all(NameOption);
    const std::optional<QString> search = args.value(SearchOption);
    if (!named.isEmpty() && search)
        throw letterUsage(QStringLiteral("--name und --search schlie\u00DFen einander aus."));
    QStringList wanted;
    QSet<QString> seen;
    if (!named.isEmpty()) {
        for (const QString &typed : named) {
            const QString stored = book.storedName(typed);
            if (!book.lookUp(stored))
                throw unknownName(typed);
            // Compared in the stored form, so two spellings that are stored alike give one letter,
            // at the place of the first.
            if (!seen.contains(stored)) {
                seen.insert(stored);
                wanted << stored;
            }
        }
    } else {
        // Every name starts with an empty text, so an empty search would quietly select the whole
        // book.
        if (search && search->isEmpty())
            throw letterUsage(QStringLiteral("--search braucht einen Suchtext."));
        for (const QString &name : book.names().texts())
            if ((!search || name.startsWith(*search, Qt::CaseInsensitive)) && !seen.contains(name)) {
                // The search looks at the start of the name and ignores case: "mei" finds "Meier"
                // but not "Obermeier". A name that is in the list twice is taken once.
                seen.insert(name);
                wanted << name;
            }
    }
    // The look-up answers for the whole list: it looks at as many records as the list has entries.
    const QStringList all = book.names().texts();
    // Both calls get the same list, because named() matches the contacts fetched for it with the
    // names wanted from it.
    return book.contactsFor(all).named(all, wanted);
}

void noteCutAddresses(const QStringList &cut) {
    noteCut(QStringLiteral("Diese Anschriften passen nicht ganz ins Feld und wurden gek\u00FCrzt:"), cut);
}

} // namespace

// The fourth value, true, lets --name occur more than once. The switches have an empty value name.
// An option added here also has to be refused for envelopes in letterToPdf if it concerns letters
// alone.
static QList<OptionSpec> letterOptions() {
    return {
        {PdfOption, QStringLiteral("DATEI"), QStringLiteral("Die PDF-Datei, die geschrieben wird")},
        {NameOption, QStringLiteral("NAME"), QStringLiteral("Ein Empf\u00E4nger; mehrfach m\u00F6glich"),
         true},
        {SearchOption, QStringLiteral("TEXT"),
         QStringLiteral("Alle Empf\u00E4nger, deren Name mit TEXT beginnt (ohne --name und --search: alle)")},
        {FormOption, QStringLiteral("FORM"), QStringLiteral("DIN 5008 Form A (Vorgabe) oder B")},
        {BodyOption, QStringLiteral("TEXT"), QStringLiteral("Der Brieftext mit Feldern wie {Name}")},
        {BodyFileOption, QStringLiteral("DATEI"), QStringLiteral("Der Brieftext aus einer UTF-8-Datei")},
        {SubjectOption, QStringLiteral("TEXT"), QStringLiteral("Die Betreffzeile")},
        {SalutationOption, QStringLiteral("TEXT"),
         QStringLiteral("Die Anrede, z. B. \u201EGuten Tag {Name},\u201C (Vorgabe: Sehr geehrte Damen und "
                        "Herren,)")},
        {SenderOption, QStringLiteral("TEXT"), QStringLiteral("Der Absender, eine Zeile je Zeilenumbruch")},
        {DatePlaceOption, QStringLiteral("ORT"), QStringLiteral("Der Ort vor dem Datum")},
        {DateOption, QStringLiteral("JJJJ-MM-TT"), QStringLiteral("Das Datum (Vorgabe: heute)")},
        {NameOrderOption, QStringLiteral("REGEL"),
         QStringLiteral("stored (Name wie gespeichert, Vorgabe) oder first-last (\u201ENachname, "
                        "Vorname\u201C wird \u201EVorname Nachname\u201C)")},
        {NoMarksOption, QString(), QStringLiteral("Ohne Falz- und Lochmarken")},
        {EnvelopeOption, QStringLiteral("FORMAT"),
         QStringLiteral("Statt Briefen Umschl\u00E4ge: DL, C6, C6/5 oder C5")},
    };
}

static QString letterSummary() {
    return QStringLiteral("Serienbrief (DIN 5008) oder Serienumschlag als PDF-Datei");
}

// The placeholders in the help come from letterFieldNames(), each put in braces as the user has to
// type it, so a new field is listed without a change here.
static QString letterDetails() {
    QStringList fields;
    for (const QString &field : letterFieldNames())
        fields << u'{' + field + u'}';
    return QStringLiteral(
               "Schreibt f\u00FCr jeden gew\u00E4hlten Kontakt einen Brief nach DIN 5008 (Form A oder B) in "
               "eine PDF-Datei: Anschrift im Fensterfeld, Absender, Datumszeile, Betreff, Anrede und "
               "der Brieftext, dessen Felder je Kontakt gef\u00FCllt werden: %1. Ein langer Brief geht "
               "auf weiteren Seiten weiter, mit Seitenzahl. Mit --envelope entstehen statt der Briefe "
               "Umschl\u00E4ge. Geschrieben wird \u00FCber eine Zwischendatei; eine vorhandene DATEI "
               "wird ersetzt.")
        .arg(fields.join(QStringLiteral(", ")));
}

// Settles all options first, then picks the contacts, and starts the PDF last, so a mistake in the
// options does not replace an existing file.
static int letterToPdf(const Arguments &args, AddressBook &book) {
    const QString path = requiredPdfPath(args, QStringLiteral("letter"));
    const NameOrder order = chosenNameOrder(args);
    const std::optional<EnvelopeSize> envelope = chosenEnvelope(args);
    LetterOptions options;
    if (!envelope) {
        options.form = chosenForm(args);
        options.body = chosenBody(args);
        options.subject = args.value(SubjectOption).value_or(QString());
        options.salutation = args.value(SalutationOption).value_or(QString());
        options.datePlace = args.value(DatePlaceOption).value_or(QString());
        options.date = chosenDate(args);
        // The option switches the marks off, hence the negation; they are printed by default.
        options.marks = !args.has(NoMarksOption);
        // Checks body, subject and salutation in one go, with line breaks between them so that the
        // end of one text and the start of the next do not run together. A mistyped field stops
        // the command before it could appear in every letter.
        const QString problem =
            unknownFieldsProblem(options.body + u'\n' + options.subject + u'\n' + options.salutation);
        if (!problem.isEmpty())
            throw Refusal{ExitUserError, problem};
    } else {
        // Options without a meaning for envelopes are refused and not ignored, so nobody believes
        // that a subject or a date was used. The sender and the name order apply to both kinds and
        // are therefore missing from this list.
        for (const QString &option : {FormOption, BodyOption, BodyFileOption, SubjectOption, SalutationOption,
                                      DatePlaceOption, DateOption, NoMarksOption})
            if (args.has(option))
                throw letterUsage(
                    QStringLiteral("Die Option --%1 gilt nicht f\u00FCr Umschl\u00E4ge.").arg(option));
    }
    options.sender = senderLines(args);
    options.nameOrder = order;
    requireFonts();

    const QList<Contact> contacts = chosenContacts(args, book);
    // Reached when a search matches nothing or the book is empty; an unknown --name has already
    // been refused by then.
    if (contacts.isEmpty())
        throw Refusal{ExitUserError, QStringLiteral("Es gibt keinen Kontakt f\u00FCr einen Brief.")};

    int pages = 0;
    QStringList cut;
    if (envelope) {
        // Envelopes get contacts whose names are already put in the chosen order, while
        // PrintLetters receives the order within its options and the contacts as stored.
        QList<Contact> named;
        named.reserve(contacts.size());
        for (const Contact &contact : contacts)
            named << withLetterName(contact, order);
        writePdf(
            path,
            [&](PageCanvas &canvas) {
                // Runs inside writePdf and captures by reference, so pages and cut hold their
                // results once writePdf has returned; they must not be read before that.
                const LabelRun run = PrintEnvelopes(canvas, named, options.sender, *envelope);
                pages = run.pages;
                cut = run.cut;
            },
            QPageSize(envelopeSize(*envelope), QPageSize::Millimeter));
        // Given after the file is written, since which addresses were too long is known only from
        // the layout.
        noteCutAddresses(cut);
        say(QStringLiteral("%1 Umschl\u00E4ge nach %2 geschrieben.")
                .arg(germanNumber(pages), quoted(QDir::toNativeSeparators(path))));
        return ExitOk;
    }
    int letters = 0;
    // No page size is passed here, so letters use the default of writePdf, whereas envelopes need
    // a page of their own size.
    writePdf(path, [&](PageCanvas &canvas) {
        const LetterRun run = PrintLetters(canvas, options, contacts);
        letters = run.letters;
        pages = run.pages;
        cut = run.cut;
    });
    noteCutAddresses(cut);
    // Letters and pages are counted apart, each with its own singular: one letter that runs on
    // gives "1 Brief (2 Seiten)". All values are filled in by one call, so a percent sign in the
    // path is not taken for a place to fill.
    say(QStringLiteral("%1 %2 (%3 %4) nach %5 geschrieben.")
            .arg(germanNumber(letters), letters == 1 ? QStringLiteral("Brief") : QStringLiteral("Briefe"),
                 germanNumber(pages), pages == 1 ? QStringLiteral("Seite") : QStringLiteral("Seiten"),
                 quoted(QDir::toNativeSeparators(path))));
    return ExitOk;
}

// The book is opened while the arguments of letterToPdf are evaluated, before any option is looked
// at, so a problem with the data file is reported ahead of a wrong option.
Command letterCommand() {
    return {QStringLiteral("letter"),
            {},
            letterSummary(),
            letterDetails(),
            letterOptions(),
            false,
            [](Context &c) { return letterToPdf(c.args, openExisting(c)); }};
}

} // namespace kartolino::cli

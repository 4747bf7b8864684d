/*
 * Turns the command line into one drawing job and has it written as a PDF file. The layout is
 * chosen first; its branch then checks the options, looks up the contacts and packs both into a
 * function that draws on a canvas. That function runs only inside writePdf, so a wrong option or
 * unknown name ends the command before the PDF is begun. Mistakes travel as thrown Refusal
 * objects, and labels that had to be cut are reported after the file is written. The helpers
 * outside the anonymous namespace also serve the letter command and the choice of application at
 * program start.
 */
#include "cli/commands/print_command.h"

#include "cli/command_output.h"
#include "cli/opened_book.h"
#include "core/address_book.h"
#include "core/contact_lookup.h"
#include "print/cut_names.h"
#include "print/label_layout.h"
#include "print/label_sheets.h"
#include "print/page_canvas.h"
#include "print/pdf_file.h"
#include "print/print_layouts.h"
#include "store/system_error.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

namespace kartolino::cli {

namespace {

// Ties a usage mistake to the print command, so the checks below need to pass only their message.
Refusal printUsage(const QString &message) {
    return usage(message, QStringLiteral("print"));
}

const QString LayoutOption = QStringLiteral("layout");
const QString SheetOption = QStringLiteral("sheet");
const QString StartRowOption = QStringLiteral("start-row");
const QString StartColumnOption = QStringLiteral("start-column");
const QString CopiesOption = QStringLiteral("copies");

enum class Layout { List, Single, Label, Labels };

QString sheetList() {
    QString out = QStringLiteral("Etikettenb\u00F6gen (--sheet):\n");
    // The id is padded to 16 characters so that the sheet names line up; a longer id is not cut
    // but pushes its name to the right.
    for (const LabelSheet &sheet : labelSheets())
        out += QStringLiteral("  ") + labelSheetId(sheet).leftJustified(16) + u' ' + sheet.name + u'\n';
    return out;
}

Layout chosenLayout(const Arguments &args) {
    const std::optional<QString> given = args.value(LayoutOption);
    // A missing --layout is refused before the choice is looked up, so there is no silent default
    // layout. printToPdf relies on this when it reads the option's value without a check.
    if (!given)
        throw printUsage(QStringLiteral("Es fehlt --layout (list, single, label oder labels)."));
    return choice<Layout>(args, LayoutOption,
                          {{QStringLiteral("list"), Layout::List},
                           {QStringLiteral("single"), Layout::Single},
                           {QStringLiteral("label"), Layout::Label},
                           {QStringLiteral("labels"), Layout::Labels}},
                          Layout::List, QStringLiteral("print"));
}

// A whole number of at least 1, or the option's default when not given.
int positiveNumber(const Arguments &args, const QString &option, int fallback) {
    const std::optional<QString> given = args.value(option);
    if (!given)
        return fallback;
    bool ok = false;
    const int value = given->toInt(&ok);
    // toInt clears ok for text, an empty value or a number too large for int; the second test
    // catches what parses but is too small. So "2x" and "0" are both refused, and "1" is the
    // smallest value let through.
    if (!ok || value < 1)
        throw printUsage(QStringLiteral("--%1 braucht eine ganze Zahl ab 1, nicht %2.").arg(option, *given));
    return value;
}

// Options of the label sheet make no sense for another layout: refused rather than ignored.
void refuseOptions(const Arguments &args, const QStringList &options, const QString &layout) {
    // The first option of the list that was given ends the command; further ones are not reported.
    for (const QString &option : options)
        if (args.has(option))
            throw printUsage(
                QStringLiteral("Die Option --%1 gilt nicht f\u00FCr --layout %2.").arg(option, layout));
}

// Throws for a name that is not in the book, so callers get a contact or do not continue.
Contact namedContact(AddressBook &book, const QString &typed) {
    const std::optional<AddressBook::Found> found = lookUpName(book, typed);
    if (!found)
        throw unknownName(typed);
    return found->contact;
}

Contact theOneNamed(const Arguments &args, AddressBook &book, const QString &layout) {
    const QStringList names = args.all(NameOption);
    // No name and several names are refused alike: these layouts show one contact, and picking one
    // of several would be a guess.
    if (names.size() != 1)
        throw printUsage(
            QStringLiteral("--layout %1 braucht genau einen Eintrag (--name NAME).").arg(layout));
    return namedContact(book, names.first());
}

// The named contacts in the order given, or every contact in list order.
QList<Contact> chosenContacts(const Arguments &args, AddressBook &book) {
    QList<Contact> contacts;
    const QStringList names = args.all(NameOption);
    if (!names.isEmpty()) {
        // One unknown name throws and drops the whole selection. A name given twice is added twice
        // and so gets its labels twice.
        for (const QString &name : names)
            contacts << namedContact(book, name);
        return contacts;
    }
    // Only the name and the address are asked for, so the other fields of these contacts must not
    // be relied on when labels are drawn.
    return book.allContacts(FieldSet{Field::Name, Field::Anschrift});
}

} // namespace

QString requiredPdfPath(const Arguments &args, const QString &command) {
    const std::optional<QString> path = args.value(PdfOption);
    // An empty value counts as missing, so a blank path does not reach the file code.
    if (!path || path->isEmpty())
        throw usage(QStringLiteral("Es fehlt --pdf DATEI."), command);
    return *path;
}

void requireFonts() {
    // The cast gives null both without an application object and with a plain core application, so
    // one test covers both.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw Refusal{ExitFileError, QStringLiteral("Zum Drucken fehlt die grafische Umgebung (Schriften).")};
}

void noteCut(const QString &heading, const QStringList &cut) {
    if (!cut.isEmpty())
        note(heading + u'\n' + cutNamesList(cut));
}

void writePdf(const QString &path, const std::function<void(PageCanvas &)> &job, const QPageSize &paper) {
    try {
        // The job returns nothing while writePdfFile expects a bool, so the wrapper reports true
        // each time; a job can stop the writing only by throwing.
        writePdfFile(path, paper, [&](PageCanvas &canvas) {
            job(canvas);
            return true;
        });
    } catch (const PrintError &error) {
        throw Refusal{ExitFileError, error.message()};
    }
}

// NameOption alone carries the closing true. It is also the one option read with all(), while the
// others are read with value(), which yields a single text.
static QList<OptionSpec> printOptions() {
    return {
        {LayoutOption, QStringLiteral("LAYOUT"), QStringLiteral("list, single, label oder labels")},
        {PdfOption, QStringLiteral("DATEI"), QStringLiteral("Die PDF-Datei, die geschrieben wird")},
        {NameOption, QStringLiteral("NAME"),
         QStringLiteral("Der Eintrag (single, label); bei labels mehrfach m\u00F6glich"), true},
        {SheetOption, QStringLiteral("BOGEN"),
         QStringLiteral("Der Etikettenbogen (labels); help listet sie")},
        {StartRowOption, QStringLiteral("ZEILE"), QStringLiteral("Erstes freies Etikett: Zeile (Vorgabe 1)")},
        {StartColumnOption, QStringLiteral("SPALTE"),
         QStringLiteral("Erstes freies Etikett: Spalte (Vorgabe 1)")},
        {CopiesOption, QStringLiteral("ANZAHL"), QStringLiteral("Etiketten je Kontakt (Vorgabe 1)")},
        {SenderOption, QStringLiteral("TEXT"),
         QStringLiteral("Kleine Absenderzeile \u00FCber jeder Anschrift")},
    };
}

static QString printSummary() {
    return QStringLiteral("Adressenliste, Kontakt oder Etiketten als PDF-Datei");
}

static QString printDetails() {
    return QStringLiteral(
               "Schreibt eine PDF-Datei (A4) wie \u201EAls PDF speichern\u2026\u201C im Programm:\n"
               "  list    die Adressenliste aller Kontakte\n"
               "  single  einen Kontakt (--name)\n"
               "  label   das Adressetikett des Druckdialogs f\u00FCr einen Kontakt (--name)\n"
               "  labels  Adressetiketten auf einem Etikettenbogen (--sheet); alle Kontakte oder die mit\n"
               "          --name genannten, ab --start-row/--start-column, --copies je Kontakt, mit\n"
               "          --sender als Absenderzeile\n"
               "Etiketten, deren Text nicht passt, werden gek\u00FCrzt und auf stderr genannt. Geschrieben "
               "wird "
               "\u00FCber eine Zwischendatei; eine vorhandene DATEI wird ersetzt.\n\n") +
           sheetList().trimmed();
}

// Runs on the raw arguments because the kind of application must be settled before one exists.
bool runsPrintCommand(int argc, char **argv) {
    // The same walk as the dispatcher's: the common options may stand before the command.
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--data") == 0 || std::strcmp(arg, "--codepage") == 0) {
            // The value stands in the next argument and is skipped too. With "--data print list"
            // the command is therefore list, not print, and the result is false.
            ++i;
            continue;
        }
        // 7 and 11 are the lengths of the two prefixes including the equals sign; here the value
        // is part of the same argument.
        if (std::strncmp(arg, "--data=", 7) == 0 || std::strncmp(arg, "--codepage=", 11) == 0)
            continue;
        // The first argument that is no common option decides, whatever follows it.
        return std::strcmp(arg, "print") == 0 || std::strcmp(arg, "letter") == 0;
    }
    return false;
}

// Must run before the Gui application is constructed, since Qt reads QT_QPA_PLATFORM at that
// point. A variable that is set but empty counts as no display.
void useOffscreenWithoutDisplay() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

static int printToPdf(const Arguments &args, AddressBook &book) {
    const Layout layout = chosenLayout(args);
    const QString layoutName = *args.value(LayoutOption);
    // Comes before the checks for --pdf and fonts, so the sheets can be listed without either.
    if (layout == Layout::Labels && args.value(SheetOption) == QStringLiteral("help")) {
        std::fputs(sheetList().toUtf8().constData(), stdout);
        return ExitOk;
    }
    const QString path = requiredPdfPath(args, QStringLiteral("print"));
    requireFonts();

    const QStringList labelOptions{SheetOption, StartRowOption, StartColumnOption, CopiesOption,
                                   SenderOption};
    // Filled by the switch and called later by writePdf. What it captures by reference, the book
    // and the list of cut labels, must live until then.
    std::function<void(PageCanvas &)> job;
    QStringList cut;
    switch (layout) {
    case Layout::List: {
        refuseOptions(args, labelOptions + QStringList{NameOption}, layoutName);
        PrintChoices choices;
        choices.title = QStringLiteral("Adressenliste vom ") +
                        QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
        const QStringList names = book.names().texts();
        // The names are copied into the job, but contacts are fetched through the callback, for
        // the names and fields the drawing asks for, instead of loading them all here.
        job = [&book, &codePage = book.codePage(), choices, names](PageCanvas &canvas) {
            PrintCursor cursor;
            PrintDocument(
                canvas, cursor, codePage, choices, names,
                [&book](const QStringList &wanted, FieldSet fields) {
                    return book.contactsFor(wanted, fields);
                },
                Contact{});
        };
        break;
    }
    case Layout::Single:
    case Layout::Label: {
        refuseOptions(args, labelOptions, layoutName);
        PrintChoices choices;
        // The one difference between the two layouts; the list branch leaves this at its default.
        choices.layout = layout == Layout::Single ? PrintLayout::SingleContact : PrintLayout::AddressLabel;
        const Contact shown = theOneNamed(args, book, layoutName);
        job = [&codePage = book.codePage(), choices, shown](PageCanvas &canvas) {
            PrintCursor cursor;
            // The contact is handed over directly, so the name list and the lookup stay empty.
            PrintDocument(canvas, cursor, codePage, choices, {}, ContactLookup{}, shown);
        };
        break;
    }
    case Layout::Labels: {
        const std::optional<QString> sheetId = args.value(SheetOption);
        if (!sheetId)
            throw printUsage(QStringLiteral("--layout labels braucht --sheet BOGEN.\n") +
                             sheetList().trimmed());
        const LabelSheet *sheet = findLabelSheetById(*sheetId);
        if (!sheet)
            throw Refusal{ExitUserError, QStringLiteral("Unbekannter Etikettenbogen: %1\n").arg(*sheetId) +
                                             sheetList().trimmed()};
        LabelOptions options;
        options.sheet = *sheet;
        options.startRow = positiveNumber(args, StartRowOption, 1);
        options.startColumn = positiveNumber(args, StartColumnOption, 1);
        options.copies = positiveNumber(args, CopiesOption, 1);
        options.senderLine = args.value(SenderOption).value_or(QString()).trimmed();
        // positiveNumber has already ensured the lower bound, so only the upper one is left. On a
        // sheet of 8 rows and 3 columns, row 8 with column 3 is accepted, row 9 or column 4
        // refused.
        if (options.startRow > sheet->rows || options.startColumn > sheet->columns)
            throw printUsage(
                QStringLiteral("Die Startposition liegt nicht auf dem Bogen (%1 Zeilen, %2 Spalten).")
                    .arg(sheet->rows)
                    .arg(sheet->columns));
        const QList<Contact> contacts = chosenContacts(args, book);
        // Reached only when no --name was given and the book has no contacts, because an unknown
        // name has already thrown.
        if (contacts.isEmpty())
            throw Refusal{ExitUserError, QStringLiteral("Es gibt keinen Kontakt zum Drucken.")};
        // The list of cut labels is captured by reference and filled while the job draws, so it is
        // empty until writePdf has returned.
        job = [options, contacts, &cut](PageCanvas &canvas) {
            cut = PrintLabels(canvas, options, contacts).cut;
        };
        break;
    }
    }
    // Without a third argument the paper is A4.
    writePdf(path, job);
    noteCut(QStringLiteral("Diese Etiketten sind zu voll und wurden gek\u00FCrzt:"), cut);
    return ExitOk;
}

// The book is opened while the arguments of printToPdf are evaluated, so a failure there is
// reported before any mistake in print's own options.
Command printCommand() {
    return {
        QStringLiteral("print"), {}, printSummary(), printDetails(), printOptions(), false, [](Context &c) {
            return printToPdf(c.args, openExisting(c));
        }};
}

} // namespace kartolino::cli

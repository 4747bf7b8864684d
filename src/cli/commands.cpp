#include "cli/commands.h"

#include "cli/command_line.h"
#include "cli/file_access.h"
#include "cli/letter_command.h"
#include "cli/print_command.h"
#include "core/address_book.h"
#include "core/contact_search.h"
#include "core/data_folder.h"
#include "core/undo_step.h"
#include "interchange/csv.h"
#include "interchange/import_input.h"
#include "interchange/import_plan.h"
#include "interchange/vcard.h"
#include "store/codepage.h"
#include "store/record_store.h"
#include "store/system_error.h"
#include "sync/secret_store.h"
#include "sync/sync_run.h"
#include "sync/sync_settings.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSettings>
#include <QTextStream>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <cstdio>
#include <optional>
#include <sys/stat.h>

#ifndef KARTOLINO_VERSION
#error "KARTOLINO_VERSION comes from the project's version in CMake"
#endif

namespace kartolino::cli {

namespace {

// A refusal for the user: its German text and the exit code it ends with.
struct Failure {
    int code;
    QString message;
};

void write(std::FILE *to, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), to);
}

void say(const QString &text) {
    write(stdout, text + u'\n');
}

void note(const QString &text) {
    write(stderr, text + u'\n');
}

void writeJson(const QJsonDocument &document) {
    const QByteArray bytes = document.toJson(QJsonDocument::Indented);
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

QString withFullStop(QString text) {
    if (!text.isEmpty() && text.back().unicode() > u'.')
        text += u'.';
    return text;
}

QString quoted(const QString &text) {
    return QStringLiteral("\u201E%1\u201C").arg(text);
}

QString programName() {
    return QStringLiteral("kartolino-cli");
}

// A mistake in the command line, with the way to the help.
Failure usage(const QString &message, const QString &command = QString()) {
    const QString hint = command.isEmpty() ? programName() + QStringLiteral(" --help")
                                           : programName() + u' ' + command + QStringLiteral(" --help");
    return {ExitUserError, message + QStringLiteral("\nHilfe: ") + hint};
}

// ---- what every command has ------------------------------------------------------------------

struct Context {
    Arguments args;
    QString dataFolder;
    const CodePage *codePage = nullptr;
    bool json() const { return args.has(QStringLiteral("json")); }
};

struct Command {
    QString name;
    QStringList positional; // required, in order
    QString summary;        // one line for the overview
    QString details;        // the command's help text
    QList<OptionSpec> options;
    bool changesFile;
    int (*action)(Context &);
};

const QString DataOption = QStringLiteral("data");
const QString CodePageOption = QStringLiteral("codepage");
const QString HelpOption = QStringLiteral("help");

QList<OptionSpec> commonOptions() {
    return {
        {DataOption, QStringLiteral("ORDNER"),
         QStringLiteral("Ordner mit Records.dat (sonst wie beim Programm)")},
        {CodePageOption, QStringLiteral("NUMMER"),
         QStringLiteral("Codepage der Datei (sonst KARTOLINO_CODEPAGE, sonst die des Gebietsschemas)")},
        {HelpOption, QString(), QStringLiteral("Diese Hilfe")},
    };
}

// The list's order for list and search; the window's choice does not change what a script reads.
const QString OrderOption = QStringLiteral("order");
OptionSpec orderOption() {
    return {OrderOption, QStringLiteral("REIHENFOLGE"),
            QStringLiteral("Reihenfolge der Namen: woerterbuch (DIN 5007-1, \u00E4 wie a; Vorgabe) oder "
                           "telefonbuch (DIN 5007-2, \u00E4 wie ae, \u00F6 wie oe, \u00FC wie ue)")};
}

OptionSpec jsonOption() {
    return {QStringLiteral("json"), QString(), QStringLiteral("Ausgabe als ein JSON-Dokument (UTF-8)")};
}

bool isMultiLine(Field field) {
    return field == Field::Anschrift || field == Field::Bemerkung;
}

QList<OptionSpec> fieldOptions() {
    QList<OptionSpec> options;
    for (const FieldInfo &info : contactFields) {
        QString help = QString::fromUtf16(info.caption);
        if (isMultiLine(info.field))
            help += QStringLiteral(" (mehrzeilig: Zeilenumbrüche im Argument)");
        options << OptionSpec{QString::fromLatin1(info.key), QStringLiteral("TEXT"), help};
    }
    return options;
}

// ---- the data file ------------------------------------------------------------------------------

// One book per process, kept until it ends: freeing 100,000 names and their sort keys right
// before the exit would only make every command slower. A writer waiting for another one's
// change says so after a second.
AddressBook &bookOf(const Context &c) {
    static AddressBook *book = nullptr;
    if (!book) {
        book = new AddressBook(*c.codePage, c.dataFolder);
        book->setLockWait(std::chrono::seconds(10), [] {
            note(QStringLiteral("Warte auf eine andere \u00C4nderung an der Datendatei \u2026"));
        });
    }
    return *book;
}

// The data file's lock, held from before the file is read until the process ends: what a command
// checks (a name not taken, the contact to change) is what its change finds.
void holdUntilExit(AddressBook::Hold hold) {
    static AddressBook::Hold *held = nullptr;
    if (!held)
        held = new AddressBook::Hold;
    *held = std::move(hold);
}

// A name that is there but leads nowhere (a link in a circle) is opened, so its reason shows.
bool dataFileMissing(const AddressBook &book) {
    struct stat link {};
    return !book.fileExists() && ::lstat(argumentBytes(book.dataPath()).constData(), &link) != 0;
}

// Reading commands never create the file, and need only read access; they read no half change.
AddressBook &openExisting(const Context &c) {
    AddressBook &book = bookOf(c);
    if (const std::optional<QString> word = c.args.value(OrderOption)) {
        const std::optional<ListOrder> order = listOrderFromKey(*word);
        if (!order)
            throw usage(QStringLiteral("Unbekannter Wert f\u00FCr --order: %1 (m\u00F6glich: woerterbuch, "
                                       "telefonbuch)")
                            .arg(*word));
        book.names().setOrder(*order);
    }
    book.setReadOnly(true);
    if (dataFileMissing(book))
        throw StoreError(ErrFileNotFound);
    holdUntilExit(book.holdForReading());
    book.open();
    return book;
}

// The last change made from the command line, kept beside the data file for `undo`.
QString undoPath(AddressBook &book) {
    return book.store().PathBeside(QStringLiteral(".undo"));
}

// A change: the lock first, then what an interrupted delete left behind. The change is kept for
// `undo` as soon as it is on file.
AddressBook &openForChange(const Context &c) {
    AddressBook &book = bookOf(c);
    holdUntilExit(book.holdForChange());
    book.removeLeftOver();
    book.setRecorder([&book](const UndoStep &step) {
        const QString path = undoPath(book);
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            file.write(step.toBytes());
            if (file.commit())
                return;
        }
        note(QStringLiteral("Hinweis: Die \u00C4nderung kann nicht mit \u201Eundo\u201C "
                            "zur\u00FCckgenommen werden: %1")
                 .arg(fileErrorText(file, path, errno)));
    });
    return book;
}

std::optional<AddressBook::Found> lookUpName(AddressBook &book, const QString &typed) {
    // The window looks entries up by their stored form; so does every command here.
    return book.lookUp(book.storedName(typed));
}

Failure unknownName(const QString &typed) {
    return {ExitUserError, QStringLiteral("Kein Eintrag mit dem Namen %1.").arg(quoted(typed))};
}

// ---- field values from the command line ---------------------------------------------------------

// The window's memo fields store each line break as CR LF; a value given on the command line may
// hold real line breaks of any kind. "\n" typed as two characters stays as typed.
QString withStoredBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text;
}

bool hasLineBreak(const QString &text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
    });
}

struct GivenField {
    Field field;
    QString value;
};

// The fields given as options, in record order, each as the window would take it.
QList<GivenField> givenFields(const Arguments &args) {
    QList<GivenField> given;
    for (const FieldInfo &info : contactFields) {
        std::optional<QString> value = args.value(QString::fromLatin1(info.key));
        if (!value)
            continue;
        // A terminal on macOS, or a text pasted from there, gives umlauts decomposed.
        *value = composedText(*value);
        if (isMultiLine(info.field)) {
            given << GivenField{info.field, withStoredBreaks(*value)};
            continue;
        }
        if (hasLineBreak(*value))
            throw Failure{ExitUserError,
                          QStringLiteral("Das Feld %1 ist einzeilig; Zeilenumbr\u00FCche gehen "
                                         "nur in Anschrift und Bemerkung.")
                              .arg(quoted(QString::fromUtf16(info.caption)))};
        given << GivenField{info.field, *value};
    }
    return given;
}

// Nothing is lost silently: each given text that the file cannot hold as it is, is shown as it
// will be stored, and why.
void noteStoredForms(const QList<GivenField> &given, const CodePage &codePage) {
    for (const GivenField &g : given) {
        const QString stored = storedText(g.field, g.value, codePage);
        if (stored == g.value)
            continue;
        const FieldInfo &info = fieldInfo(g.field);
        const std::u16string units(reinterpret_cast<const char16_t *>(g.value.utf16()),
                                   static_cast<std::size_t>(g.value.size()));
        const std::string bytes = codePage.encode(units);
        QStringList why;
        if (bytes.size() > info.capacity || g.value.size() > 255)
            why << QStringLiteral("auf %1 Bytes gek\u00FCrzt").arg(info.capacity);
        if (codePage.decode(bytes) != units)
            why << QStringLiteral("Zeichen ersetzt, die die Codepage %1 nicht kennt").arg(codePage.number());
        QString shown = stored;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        note(QStringLiteral("Hinweis: %1 wird gespeichert als %2 (%3).")
                 .arg(QString::fromUtf16(info.caption), quoted(shown), why.join(QStringLiteral("; "))));
    }
}

// The window's two rules for a name, on its stored form.
void checkName(const AddressBook &book, const QString &stored, const QString &ownName = QString()) {
    if (stored.isEmpty())
        throw Failure{ExitUserError, QStringLiteral("Bitte geben Sie einen Namen ein!")};
    if (book.isNameTaken(stored, ownName))
        throw Failure{ExitUserError, QStringLiteral("Der Name existiert bereits!")};
}

// ---- output of contacts -------------------------------------------------------------------------

QString caption(Field field) {
    return QString::fromUtf16(fieldInfo(field).caption);
}

QString key(Field field) {
    return QString::fromLatin1(fieldInfo(field).key);
}

// "Caption:  text", further lines of the text indented under its first.
QString labelled(const QString &label, const QString &text, int width) {
    const QString indent(width, u' ');
    QStringList lines = text.split(QStringLiteral("\r\n"));
    const QString first = lines.takeFirst();
    // No blanks after an empty field's caption.
    QString out =
        first.isEmpty() && lines.isEmpty() ? label + u':' : (label + u':').leftJustified(width) + first;
    for (const QString &line : lines)
        out += u'\n' + indent + line;
    return out;
}

QJsonObject contactJson(const Contact &contact) {
    QJsonObject object;
    for (const FieldInfo &info : contactFields)
        object.insert(QString::fromLatin1(info.key), contact[info.field]);
    return object;
}

// ---- the commands -------------------------------------------------------------------------------

int listNames(Context &c) {
    AddressBook &book = openExisting(c);
    const QStringList names = book.names().texts();
    if (c.json()) {
        writeJson(QJsonDocument(QJsonArray::fromStringList(names)));
        return ExitOk;
    }
    QString out;
    for (const QString &name : names) {
        out += name;
        out += u'\n';
    }
    write(stdout, out);
    return ExitOk;
}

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
    for (const FieldInfo &info : contactFields)
        lines << labelled(caption(info.field), found->contact[info.field], 15);
    say(lines.join(u'\n'));
    return ExitOk;
}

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
        throw Failure{ExitUserError, QStringLiteral("Bitte geben Sie einen Suchtext ein!")};
    AddressBook &book = openExisting(c);

    if (!c.args.has(QStringLiteral("all-fields"))) {
        const QStringList matches = prefixMatches(book.names(), text);
        if (c.json())
            writeJson(QJsonDocument(QJsonArray::fromStringList(matches)));
        else if (!matches.isEmpty())
            say(matches.join(u'\n'));
        return ExitOk;
    }

    const QList<ContactHit> hits = inListOrder(searchAllFields(book.store(), text), book.names());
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

int addContact(Context &c) {
    if (!c.args.has(QStringLiteral("name")))
        throw usage(QStringLiteral("Bitte geben Sie einen Namen ein! (--name TEXT)"), QStringLiteral("add"));
    const QList<GivenField> given = givenFields(c.args);
    Contact contact;
    for (const GivenField &g : given)
        contact[g.field] = g.value;

    AddressBook &book = openForChange(c);
    const bool created = !book.fileExists();
    if (!created)
        book.open();
    noteStoredForms(given, *c.codePage);
    checkName(book, book.storedName(contact.Name));

    const AddressBook::Saved saved = book.save(contact, std::nullopt);
    if (created)
        note(QStringLiteral("Neue Datendatei angelegt: %1").arg(shownPath(book.dataPath())));
    say(QStringLiteral("Eintrag %1 gespeichert.").arg(quoted(saved.stored.Name)));
    return ExitOk;
}

int editContact(Context &c) {
    const QString typed = c.args.positional.at(0);
    const QList<GivenField> given = givenFields(c.args);
    if (given.isEmpty())
        throw Failure{ExitUserError,
                      QStringLiteral("Keine \u00C4nderung angegeben: nennen Sie mindestens ein Feld, "
                                     "z. B. --telefon TEXT.")};

    AddressBook &book = openForChange(c);
    if (dataFileMissing(book))
        throw StoreError(ErrFileNotFound);
    book.open();
    const QString original = book.storedName(typed);
    const std::optional<AddressBook::Found> found = book.lookUp(original);
    if (!found)
        throw unknownName(typed);

    Contact changed = found->contact;
    for (const GivenField &g : given)
        changed[g.field] = g.value;
    noteStoredForms(given, *c.codePage);
    checkName(book, book.storedName(changed.Name), original);

    const int row = book.names().findExact(original);
    const AddressBook::Saved saved =
        book.save(changed, AddressBook::Replacing{row, found->position, book.names().text(row)});
    say(QStringLiteral("Eintrag %1 gespeichert.").arg(quoted(saved.stored.Name)));
    return ExitOk;
}

int deleteContact(Context &c) {
    const QString typed = c.args.positional.at(0);
    AddressBook &book = openForChange(c);
    if (dataFileMissing(book))
        throw StoreError(ErrFileNotFound);
    book.open();
    const QString stored = book.storedName(typed);
    if (!lookUpName(book, typed))
        throw unknownName(typed);
    book.remove(book.names().findExact(stored));
    say(QStringLiteral("Eintrag %1 gel\u00F6scht.").arg(quoted(stored)));
    return ExitOk;
}

int undoLastChange(Context &c) {
    AddressBook &book = openForChange(c);
    book.setRecorder({}); // taking a change back is no change to take back
    const QString path = undoPath(book);
    QFile file(path);
    if (!file.exists())
        throw Failure{ExitUserError, QStringLiteral("Es gibt keine \u00C4nderung von kartolino-cli, die "
                                                    "r\u00FCckg\u00E4ngig gemacht werden kann.")};
    // The file is ours, but whatever lies beside the data file is read as if it were not.
    if (!file.open(QIODevice::ReadOnly) || file.size() > (qint64(1) << 32))
        throw Failure{ExitFileError, QStringLiteral("Die Datei %1 kann nicht gelesen werden.").arg(quoted(path))};
    const std::optional<UndoStep> step = UndoStep::fromBytes(file.readAll());
    file.close();
    if (!step)
        throw Failure{ExitFileError, QStringLiteral("Die Datei %1 ist besch\u00E4digt; nichts wurde "
                                                    "ge\u00E4ndert.")
                                         .arg(quoted(path))};
    if (!book.fileExists())
        throw StoreError(ErrFileNotFound);
    book.open();
    try {
        book.applyStep(step->inverse());
    } catch (const UndoRefusedError &e) {
        throw Failure{ExitUserError, withFullStop(e.message())};
    }
    QFile::remove(path);
    say(QStringLiteral("R\u00FCckg\u00E4ngig gemacht: %1.").arg(step->label));
    return ExitOk;
}

// ---- import and export --------------------------------------------------------------------------

// One choice of an option's fixed values; anything else is a usage mistake naming the choices.
template <typename T>
T choice(const Arguments &args, const QString &option, const QList<std::pair<QString, T>> &values, T fallback,
         const QString &command) {
    const std::optional<QString> given = args.value(option);
    if (!given)
        return fallback;
    QStringList names;
    for (const auto &[name, value] : values) {
        if (name == *given)
            return value;
        names << name;
    }
    throw usage(QStringLiteral("Unbekannter Wert f\u00FCr --%1: %2 (m\u00F6glich: %3)")
                    .arg(option, *given, names.join(QStringLiteral(", "))),
                command);
}

QString nativePath(const QString &path) {
    return shownPath(path);
}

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

int importContacts(Context &c) {
    using namespace interchange;
    const QString path = c.args.positional.at(0);
    const QString command = QStringLiteral("import");
    const std::optional<QString> formatGiven = c.args.value(QStringLiteral("format"));
    if (formatGiven && *formatGiven != QStringLiteral("vcard") && *formatGiven != QStringLiteral("csv"))
        throw usage(QStringLiteral("Unbekannter Wert f\u00FCr --format: %1 (m\u00F6glich: vcard, csv)")
                        .arg(*formatGiven),
                    command);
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
    if (const QString reason = openForReading(file, path); !reason.isEmpty())
        throw Failure{ExitFileError, QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2")
                                         .arg(quoted(nativePath(path)), reason)};
    // The same look at the file's start as the window's: binary or oversized input is refused here.
    const ImportFormatGuess guess = detectImportFormat(file, path);
    if (!guess.error.isEmpty())
        throw Failure{ExitUserError, QStringLiteral("%1: %2").arg(nativePath(path), guess.error)};
    const bool vcard =
        formatGiven ? *formatGiven == QStringLiteral("vcard") : guess.format == ImportFormat::VCard;
    QList<Card> cards;
    QStringList messages;
    QString format, encoding, error;
    if (vcard) {
        VCardReadResult read = readVCards(file);
        cards = read.cards;
        messages = read.messages;
        error = read.error;
        encoding = read.encoding;
        format = QStringLiteral("vCard");
    } else {
        CsvReadResult read = readCsv(file);
        cards = read.cards;
        messages = read.messages;
        error = read.error;
        encoding = read.table.encoding;
        format = QStringLiteral("CSV (%1)").arg(csvLayoutLabel(read.layout));
    }
    if (!error.isEmpty())
        throw Failure{ExitUserError, QStringLiteral("%1: %2").arg(nativePath(path), error)};

    AddressBook &book = dryRun ? bookOf(c) : openForChange(c);
    if (dryRun) {
        book.setReadOnly(true);
        holdUntilExit(book.holdForReading());
    }
    // A dry run against a missing file lists nothing: every contact would be new.
    if (book.fileExists())
        book.open();
    else if (!dryRun)
        book.create();
    const ImportPlan plan = ImportPlan::build(cards, book.names().texts(), *c.codePage, nameForm, rule);
    if (!dryRun)
        book.importContacts(plan.contactsToAppend(), plan.contactsToReplace());

    if (c.json()) {
        QJsonArray entries;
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
    lines << QStringLiteral("%1, %2: %3 Kontakte").arg(format, encoding).arg(cards.size());
    for (const QString &message : messages)
        lines << QStringLiteral("Nicht lesbar: ") + message;
    lines << plan.report();
    lines << (dryRun ? QStringLiteral("Probelauf, nichts geschrieben: ") : QStringLiteral("Importiert: ")) +
                 plan.summary();
    say(lines.join(u'\n'));
    return ExitOk;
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
        throw Failure{ExitFileError, refusal};
    struct stat existing {};
    if (::stat(argumentBytes(path).constData(), &existing) == 0 && !c.args.has(QStringLiteral("force")))
        throw Failure{ExitUserError, QStringLiteral("Die Datei %1 gibt es schon; mit --force wird sie "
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
        const ContactsByName found = book.contactsFor(book.names().texts());
        for (qsizetype i = 0; i < found.size(); ++i)
            if (const Contact *contact = found.at(i))
                contacts << *contact;
    }

    const QByteArray bytes = format->vcard ? interchange::vCardBytes(contacts, format->version)
                                           : interchange::csvBytes(contacts, format->layout);
    if (const QString reason = replaceFile(path, bytes); !reason.isEmpty())
        throw Failure{ExitFileError, QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2")
                                         .arg(quoted(nativePath(path)), reason)};
    say(QStringLiteral("%1 Kontakte nach %2 exportiert.").arg(contacts.size()).arg(quoted(nativePath(path))));
    return ExitOk;
}

int printContacts(Context &c) {
    try {
        return printToPdf(c.args, openExisting(c));
    } catch (const PrintRefusal &refusal) {
        throw Failure{refusal.code, refusal.message};
    }
}

// The subcommands; `print` and `sync` are added here as further entries.
// ---- sync ----------------------------------------------------------------------------------------

int syncContacts(Context &c) {
    using namespace kartolino::sync;
    const QString command = QStringLiteral("sync");
    // The window's settings: the same organisation and application name.
    QSettings settings(QStringLiteral("Kartolino"), QStringLiteral("Kartolino"));
    SyncSettings s = SyncSettings::load(settings);
    if (const std::optional<QString> server = c.args.value(QStringLiteral("server"))) {
        const QUrl url = typedServerUrl(*server);
        if (url != s.server)
            s.addressBook.clear(); // the chosen book belongs to the other server
        s.server = url;
    }
    if (const std::optional<QString> user = c.args.value(QStringLiteral("user")))
        s.user = *user;
    if (const std::optional<QString> book = c.args.value(QStringLiteral("address-book")))
        s.addressBook = typedServerUrl(*book);
    if (s.server.isEmpty() && s.addressBook.isEmpty())
        throw usage(QStringLiteral("Es ist kein Server eingestellt (--server URL)."), command);

    QString password;
    if (c.args.has(QStringLiteral("password-stdin"))) {
        QTextStream in(stdin);
        password = in.readLine();
    } else {
        password = qEnvironmentVariable("KARTOLINO_SYNC_PASSWORD");
    }
    // Last, what the window kept in the desktop's key ring (none there: nothing found, quickly).
    if (password.isEmpty()) {
        const SecretResult stored = defaultSecretStore()->read(s.server, s.user);
        if (stored.ok())
            password = stored.password;
    }
    if (password.isEmpty())
        throw usage(
            QStringLiteral("Es fehlt das Passwort: --password-stdin, die Umgebungsvariable "
                           "KARTOLINO_SYNC_PASSWORD oder ein im Schlüsselbund gespeichertes Passwort."),
            command);

    // Each change of the sync holds the lock on its own: a sync waits on the network for long,
    // and the other writers must not wait for it meanwhile.
    AddressBook &book = bookOf(c);
    book.removeLeftOver();
    if (book.fileExists())
        book.open();

    SyncRun run(book, s, password);
    run.setAllowMassDeletion(c.args.has(QStringLiteral("force-delete")));
    QEventLoop loop;
    std::optional<SyncSummary> summary;
    std::optional<SyncError> error;
    QObject::connect(&run, &SyncRun::finished, &loop, [&](const SyncSummary &result) {
        summary = result;
        loop.quit();
    });
    QObject::connect(&run, &SyncRun::failed, &loop, [&](const SyncError &result) {
        error = result;
        loop.quit();
    });
    run.start();
    loop.exec();

    if (error) {
        switch (error->kind) {
        case SyncError::Kind::Authentication:
        case SyncError::Kind::UntrustedCertificate:
        case SyncError::Kind::PlainHttp:
            throw Failure{ExitUserError, error->message};
        case SyncError::Kind::MassDeletion:
            throw Failure{ExitUserError,
                          error->message + QStringLiteral(" Wenn das so gewollt ist: noch einmal mit "
                                                          "--force-delete.")};
        default:
            throw Failure{ExitFileError, error->message};
        }
    }
    say(summary->text());
    for (const QString &line : std::as_const(summary->notes))
        say(line);
    return ExitOk;
}

const QList<Command> &commands() {
    static const QList<Command> table = [] {
        QList<OptionSpec> addOptions = fieldOptions();
        QList<OptionSpec> editOptions = fieldOptions();
        editOptions[0].help = QStringLiteral("Neuer Name (umbenennen)");
        return QList<Command>{
            {QStringLiteral("list"),
             {},
             QStringLiteral("Alle Namen in der Reihenfolge der Namensliste"),
             QStringLiteral(
                 "Gibt alle Namen aus, je einen in einer Zeile, sortiert wie die Namensliste "
                 "des Programms (nach dem Gebietsschema des Benutzers; mit --order telefonbuch wie "
                 "im Telefonbuch)."),
             {orderOption(), jsonOption()},
             false,
             listNames},
            {QStringLiteral("show"),
             {QStringLiteral("NAME")},
             QStringLiteral("Alle Felder eines Eintrags"),
             QStringLiteral("Zeigt die neun Felder des Eintrags NAME. NAME wird genau so gesucht, wie "
                            "das Programm ihn speichern w\u00FCrde (Gro\u00DF-/Kleinschreibung "
                            "z\u00E4hlt)."),
             {jsonOption()},
             false,
             showContact},
            {QStringLiteral("search"),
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
             searchContacts},
            {QStringLiteral("add"),
             {},
             QStringLiteral("Einen Eintrag anlegen"),
             QStringLiteral("Legt einen Eintrag an; --name ist n\u00F6tig, die anderen Felder nicht. "
                            "Fehlt die Datendatei, wird sie angelegt.\n"
                            "Zeilenumbr\u00FCche im Argument von --anschrift und --bemerkung werden "
                            "wie im Programm als CR LF gespeichert (in der Shell etwa $'Weg 1\\n"
                            "10115 Berlin'); ein getipptes \\n bleibt, wie es ist. Was die Datei nicht "
                            "fassen kann (zu lang, Zeichen au\u00DFerhalb der Codepage), wird gemeldet."),
             addOptions,
             true,
             addContact},
            {QStringLiteral("edit"),
             {QStringLiteral("NAME")},
             QStringLiteral("Felder eines Eintrags \u00E4ndern"),
             QStringLiteral("\u00C4ndert nur die angegebenen Felder des Eintrags NAME; --name benennt "
                            "ihn um. Ein leerer Wert (\"\") leert das Feld. Zeilenumbr\u00FCche wie "
                            "bei add."),
             editOptions,
             true,
             editContact},
            {QStringLiteral("delete"),
             {QStringLiteral("NAME")},
             QStringLiteral("Einen Eintrag l\u00F6schen"),
             QStringLiteral("L\u00F6scht den Eintrag NAME ohne R\u00FCckfrage; die Datei wird danach "
                            "verdichtet."),
             {},
             true,
             deleteContact},
            {QStringLiteral("undo"),
             {},
             QStringLiteral("Die letzte \u00C4nderung von kartolino-cli zur\u00FCcknehmen"),
             QStringLiteral("Nimmt die letzte \u00C4nderung zur\u00FCck, die kartolino-cli gemacht hat "
                            "(add, edit, delete oder import), Byte f\u00FCr Byte. Wurde ein betroffener "
                            "Kontakt seither ge\u00E4ndert, wird nichts ge\u00E4ndert."),
             {},
             true,
             undoLastChange},
            {QStringLiteral("import"),
             {QStringLiteral("DATEI")},
             QStringLiteral("Kontakte aus einer vCard- oder CSV-Datei \u00FCbernehmen"),
             QStringLiteral("Liest DATEI (vCard 2.1, 3.0, 4.0 oder CSV; das Format wird erkannt) und "
                            "f\u00FCgt die Kontakte hinzu, alle oder keinen. Ausgegeben wird, was "
                            "nicht genau so ankommt (gek\u00FCrzt, Zeichen ersetzt, in die Bemerkung "
                            "verschoben, umbenannt) und was nicht lesbar war.\n"
                            "Ein Name, den es schon gibt: --on-duplicate skip (Vorgabe) l\u00E4sst den "
                            "vorhandenen Eintrag, replace \u00FCberschreibt ihn, keep-both nennt den "
                            "neuen \"Name (2)\". --dry-run zeigt nur, was geschehen w\u00FCrde."),
             {{QStringLiteral("format"), QStringLiteral("vcard|csv"),
               QStringLiteral("Format der Datei (sonst erkannt)")},
              {QStringLiteral("on-duplicate"), QStringLiteral("REGEL"),
               QStringLiteral("skip, replace oder keep-both")},
              {QStringLiteral("name-form"), QStringLiteral("FORM"),
               QStringLiteral("fn (voller Name, Vorgabe) oder nachname (\"Nachname, Vorname\")")},
              {QStringLiteral("dry-run"), QString(), QStringLiteral("Nichts schreiben, nur berichten")},
              jsonOption()},
             true,
             importContacts},
            {QStringLiteral("sync"),
             {},
             QStringLiteral("Mit einem CardDAV-Adressbuch abgleichen"),
             QStringLiteral(
                 "Gleicht die Kontakte in beide Richtungen mit einem CardDAV-Server ab (Nextcloud, "
                 "Radicale, ...). Server, Benutzer und Adressbuch kommen aus den Einstellungen des "
                 "Programms (~/.config/Kartolino/Kartolino.conf) oder den Optionen; das Passwort "
                 "aus --password-stdin, der Umgebungsvariablen KARTOLINO_SYNC_PASSWORD oder dem "
                 "Schl\u00FCsselbund, in dem das Programm es gespeichert hat. "
                 "Ausgegeben wird, was empfangen, gesendet, gel\u00F6scht und zusammengef\u00FChrt "
                 "wurde, und jede Angabe, die nicht ganz \u00FCbernommen werden konnte. W\u00FCrde "
                 "der Abgleich alle Kontakte einer Seite l\u00F6schen (oder von 10 und mehr mehr als "
                 "die H\u00E4lfte), \u00E4ndert er nichts und endet mit 1, au\u00DFer mit "
                 "--force-delete. Netzwerk- und Serverfehler enden mit 2, ein abgelehntes Passwort "
                 "oder Zertifikat mit 1."),
             {{QStringLiteral("server"), QStringLiteral("URL"), QStringLiteral("Adresse des Servers")},
              {QStringLiteral("user"), QStringLiteral("NAME"), QStringLiteral("Benutzername")},
              {QStringLiteral("address-book"), QStringLiteral("URL"),
               QStringLiteral("Adresse des Adressbuchs (sonst das einzige des Kontos)")},
              {QStringLiteral("password-stdin"), QString(),
               QStringLiteral("Das Passwort als erste Zeile der Standardeingabe lesen")},
              {QStringLiteral("force-delete"), QString(),
               QStringLiteral("Auch l\u00F6schen, wenn eine Seite ganz (oder von 10 und mehr Kontakten "
                              "mehr als die H\u00E4lfte) geleert w\u00FCrde")}},
             true,
             syncContacts},
            {QStringLiteral("export"),
             {QStringLiteral("DATEI")},
             QStringLiteral("Kontakte als vCard oder CSV schreiben"),
             QStringLiteral("Schreibt alle Kontakte (oder mit --name einen) nach DATEI. Formate: vcard3 "
                            "(Vorgabe), vcard4, vcard21 (Outlook), csv-outlook (Outlook deutsch), "
                            "csv-google, csv (die neun Felder). Eine vorhandene DATEI wird nur mit "
                            "--force \u00FCberschrieben."),
             {{QStringLiteral("format"), QStringLiteral("FORMAT"),
               QStringLiteral("Das Format (Vorgabe vcard3)")},
              {QStringLiteral("name"), QStringLiteral("NAME"), QStringLiteral("Nur dieser Eintrag")},
              {QStringLiteral("force"), QString(),
               QStringLiteral("Eine vorhandene Datei \u00FCberschreiben")}},
             false,
             exportContacts},
            {QStringLiteral("print"),
             {},
             printSummary(),
             printDetails(),
             printOptions(),
             false,
             printContacts},
            {QStringLiteral("letter"),
             {},
             letterSummary(),
             letterDetails(),
             letterOptions(),
             false,
             [](Context &c) {
                 try {
                     return letterToPdf(c.args, openExisting(c));
                 } catch (const PrintRefusal &refusal) {
                     throw Failure{refusal.code, refusal.message};
                 }
             }},
        };
    }();
    return table;
}

const Command *findCommand(const QString &name) {
    for (const Command &command : commands())
        if (command.name == name)
            return &command;
    return nullptr;
}

QString optionLines(const QList<OptionSpec> &options) {
    QString out;
    for (const OptionSpec &o : options) {
        QString left = o.name == HelpOption ? QStringLiteral("-h, --help") : QStringLiteral("--") + o.name;
        if (!o.valueName.isEmpty())
            left += u' ' + o.valueName;
        out += QStringLiteral("  ") + left.leftJustified(22) + u' ' + o.help + u'\n';
    }
    return out;
}

const QString ExitCodesHelp =
    QStringLiteral("R\u00FCckgabewerte: 0 Erfolg, 1 Bedienfehler (unbekannter Name, Name schon "
                   "vorhanden, falsche Option, fehlendes Argument), 2 Dateifehler, 3 \u00C4nderung "
                   "abgelehnt, weil Kartolino ge\u00F6ffnet ist.\n");

QString overview() {
    QString out = QStringLiteral("Aufruf: %1 BEFEHL [ARGUMENTE] [OPTIONEN]\n\n"
                                 "Das Kartolino-Adressbuch auf der Kommandozeile.\n\nBefehle:\n")
                      .arg(programName());
    for (const Command &command : commands())
        out += QStringLiteral("  ") + command.name.leftJustified(10) + command.summary + u'\n';
    out += QStringLiteral("\nOptionen f\u00FCr jeden Befehl:\n");
    out += optionLines(commonOptions());
    out += QStringLiteral("  --version              Die Version\n\n");
    out += QStringLiteral("Hilfe zu einem Befehl: %1 BEFEHL --help\n").arg(programName());
    out += ExitCodesHelp;
    return out;
}

QString commandHelp(const Command &command) {
    QString synopsis = programName() + u' ' + command.name;
    for (const QString &p : command.positional)
        synopsis += u' ' + p;
    QString out = QStringLiteral("Aufruf: %1 [OPTIONEN]\n\n%2\n\nOptionen:\n").arg(synopsis, command.details);
    out += optionLines(command.options + commonOptions());
    out += u'\n' + ExitCodesHelp;
    return out;
}

const CodePage *chosenCodePage(const Arguments &args) {
    const std::optional<QString> given = args.value(CodePageOption);
    if (!given) {
        const CodePageChoice choice = chooseCodePage();
        if (!choice.codePage)
            throw Failure{ExitUserError, QString::fromStdString(choice.error)};
        return choice.codePage;
    }
    bool ok = false;
    const int number = given->size() <= 9 ? given->toInt(&ok) : 0;
    const bool digits = !given->isEmpty() && std::all_of(given->begin(), given->end(),
                                                         [](QChar ch) { return ch >= u'0' && ch <= u'9'; });
    if (digits && ok)
        if (const CodePage *codePage = CodePage::byNumber(number))
            return codePage;
    QList<int> numbers;
    for (std::size_t i = 0; i < codePageTableCount; ++i)
        numbers << codePageTables[i]->number;
    std::sort(numbers.begin(), numbers.end());
    QStringList supported;
    for (int n : numbers)
        supported << QString::number(n);
    throw Failure{ExitUserError,
                  QStringLiteral("Die Codepage \"%1\" (--codepage) wird nicht unterst\u00FCtzt. "
                                 "Unterst\u00FCtzt werden: %2.")
                      .arg(*given, supported.join(QStringLiteral(", ")))};
}

int runCommand(const QStringList &args, const QString &programFolder) {
    if (args.isEmpty())
        throw usage(QStringLiteral("Es fehlt ein Befehl."));
    // The command is the first argument that is no option nor an option's value; the common
    // options may stand before it.
    qsizetype at = 0;
    while (at < args.size()) {
        const QString &arg = args[at];
        if (arg == QStringLiteral("--version")) {
            say(programName() + u' ' + QStringLiteral(KARTOLINO_VERSION));
            return ExitOk;
        }
        if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h") || arg == QStringLiteral("help")) {
            write(stdout, overview());
            return ExitOk;
        }
        if (arg == QStringLiteral("--data") || arg == QStringLiteral("--codepage"))
            at += 2;
        else if (arg.startsWith(QStringLiteral("--data=")) || arg.startsWith(QStringLiteral("--codepage=")))
            at += 1;
        else
            break;
    }
    if (at >= args.size())
        throw usage(QStringLiteral("Es fehlt ein Befehl."));
    if (args[at].startsWith(u'-'))
        throw usage(QStringLiteral("Unbekannte Option: %1").arg(args[at]));
    const Command *command = findCommand(args[at]);
    if (!command)
        throw usage(QStringLiteral("Unbekannter Befehl: %1").arg(args[at]));

    QStringList rest = args;
    rest.remove(at);
    Context c;
    try {
        c.args = parseArguments(rest, command->options + commonOptions());
    } catch (const UsageError &e) {
        throw usage(e.message, command->name);
    }
    if (c.args.has(HelpOption)) {
        write(stdout, commandHelp(*command));
        return ExitOk;
    }
    if (c.args.positional.size() < command->positional.size())
        throw usage(
            QStringLiteral("Es fehlt: %1").arg(command->positional.mid(c.args.positional.size()).join(u' ')),
            command->name);
    if (c.args.positional.size() > command->positional.size())
        throw usage(QStringLiteral("Zu viele Argumente: %1")
                        .arg(c.args.positional.mid(command->positional.size()).join(u' ')),
                    command->name);

    // Only paths keep bytes that are not UTF-8; every other argument is text.
    for (auto it = c.args.values.begin(); it != c.args.values.end(); ++it)
        if (it.key() != DataOption)
            *it = plainText(*it);
    for (QStringList &values : c.args.repeated)
        for (QString &value : values)
            value = plainText(value);
    if (command->name != QStringLiteral("import") && command->name != QStringLiteral("export"))
        for (QString &value : c.args.positional)
            value = plainText(value);

    c.codePage = chosenCodePage(c.args);
    const std::optional<QString> data = c.args.value(DataOption);
    if (data && data->isEmpty())
        throw usage(QStringLiteral("Die Option --data braucht einen Ordner."), command->name);
    c.dataFolder = data ? usableFolder(*data) : chooseDataFolder(programFolder);

    const QString dataFile =
        QStringLiteral("\nDatendatei: ") + shownPath(QDir(c.dataFolder).filePath(QStringLiteral("Records.dat")));
    try {
        return command->action(c);
    } catch (const StoreError &e) {
        throw Failure{ExitFileError, e.message() + dataFile};
    } catch (const LockUnavailableError &e) {
        throw Failure{ExitFileError, withFullStop(e.message()) + dataFile};
    } catch (const ListIndexError &e) {
        throw Failure{ExitFileError, e.message()};
    } catch (const LockedError &e) {
        throw Failure{ExitLocked, withFullStop(e.message())};
    } catch (const ChangedOutsideError &e) {
        throw Failure{ExitLocked, withFullStop(e.message())};
    } catch (const UserError &e) {
        throw Failure{ExitFileError, withFullStop(e.message())};
    } catch (const std::bad_alloc &) {
        throw Failure{ExitFileError, StoreError(ErrOutOfMemory).message()};
    }
}

} // namespace

int run(const QStringList &args, const QString &programFolder) {
    int code;
    try {
        code = runCommand(args, programFolder);
    } catch (const Failure &failure) {
        std::fflush(stdout);
        note(failure.message);
        code = failure.code;
    } catch (const UserError &e) {
        std::fflush(stdout);
        note(withFullStop(e.message()));
        code = ExitFileError;
    } catch (const std::exception &) {
        // Nothing escapes as a crash with an English text.
        std::fflush(stdout);
        note(QStringLiteral("Interner Fehler: Der Befehl wurde abgebrochen."));
        code = ExitFileError;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return code;
}

} // namespace kartolino::cli

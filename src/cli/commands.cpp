/*
 * Runs one subcommand from raw arguments to exit code. run() calls runCommand(), which finds the
 * command's row in a static table, parses the remaining arguments against its options, fills a
 * Context with code page and data folder, and calls the row's action. Failures travel as
 * exceptions: runCommand() turns known ones into a Refusal, and run() prints its text on stderr
 * and returns its code. The help texts are built from the same table and option lists that parsing
 * uses.
 */
#include "cli/commands.h"

#include "cli/command.h"
#include "cli/command_output.h"
#include "cli/file_access.h"
#include "core/address_book.h"
#include "core/data_folder.h"
#include "store/codepage.h"
#include "store/record_store.h"

#include <QDir>
#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>

#ifndef KARTOLINO_VERSION
#error "KARTOLINO_VERSION comes from the project's version in CMake"
#endif

namespace kartolino::cli {

// Each command's row, from its file in cli/commands/.
Command listCommand();
Command showCommand();
Command searchCommand();
Command addCommand();
Command editCommand();
Command deleteCommand();
Command undoCommand();
Command importCommand();
Command syncCommand();
Command exportCommand();
Command printCommand();
Command duplicatesCommand();
Command letterCommand();

QString programName() {
    return QStringLiteral("kartolino-cli");
}

// Builds the refusal but does not throw it; callers write "throw usage(...)". With the command
// "import" the hint reads "kartolino-cli import --help", without one it points to the overview.
Refusal usage(const QString &message, const QString &command) {
    const QString hint = command.isEmpty() ? programName() + QStringLiteral(" --help")
                                           : programName() + u' ' + command + QStringLiteral(" --help");
    return {ExitUserError, message + QStringLiteral("\nHilfe: ") + hint};
}

OptionSpec orderOption() {
    return {QStringLiteral("order"), QStringLiteral("REIHENFOLGE"),
            QStringLiteral("Reihenfolge der Namen: woerterbuch (DIN 5007-1, \u00E4 wie a; Vorgabe) oder "
                           "telefonbuch (DIN 5007-2, \u00E4 wie ae, \u00F6 wie oe, \u00FC wie ue)")};
}

OptionSpec jsonOption() {
    return {QStringLiteral("json"), QString(), QStringLiteral("Ausgabe als ein JSON-Dokument (UTF-8)")};
}

namespace {

// Spelled without dashes, as parseArguments() stores them. The scan in runCommand() spells
// "--data" and "--codepage" out, so a renamed option has to change there too.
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

// Built on the first call and kept until the process ends, so pointers from findCommand() stay
// valid.
const QList<Command> &commands() {
    // In the order of the overview.
    // clang-format off
    static const QList<Command> table{
        listCommand(),
        showCommand(),
        searchCommand(),
        addCommand(),
        editCommand(),
        deleteCommand(),
        undoCommand(),
        importCommand(),
        syncCommand(),
        exportCommand(),
        printCommand(),
        duplicatesCommand(),
        letterCommand(),
    };
    // clang-format on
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
        // "--codepage NUMMER" has 17 characters and gets 5 blanks up to column 22, plus the
        // separating one. A longer left part is not cut; it pushes its help text to the right.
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
        out += QStringLiteral("  ") + command.name.leftJustified(12) + command.summary + u'\n';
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
    // Both texts go into one arg() call, so a "%1" inside the details would not be replaced.
    QString out = QStringLiteral("Aufruf: %1 [OPTIONEN]\n\n%2\n\nOptionen:\n").arg(synopsis, command.details);
    out += optionLines(command.options + commonOptions());
    out += u'\n' + ExitCodesHelp;
    return out;
}

// Returns a non-null code page or throws: the option wins, and without it chooseCodePage()
// decides.
const CodePage *chosenCodePage(const Arguments &args) {
    const std::optional<QString> given = args.value(CodePageOption);
    if (!given) {
        const CodePageChoice choice = chooseCodePage();
        if (!choice.codePage)
            throw Refusal{ExitUserError, QString::fromStdString(choice.error)};
        return choice.codePage;
    }
    bool ok = false;
    // Nine digits always fit an int (999999999 is below 2147483647). Longer input leaves ok false
    // and ends in the refusal below.
    const int number = given->size() <= 9 ? given->toInt(&ok) : 0;
    // toInt() alone would also take a sign or surrounding blanks, such as "+1252"; only plain
    // ASCII digits count here.
    const bool digits = !given->isEmpty() && std::all_of(given->begin(), given->end(),
                                                         [](QChar ch) { return ch >= u'0' && ch <= u'9'; });
    if (digits && ok)
        if (const CodePage *codePage = CodePage::byNumber(number))
            return codePage;
    QList<int> numbers;
    for (std::size_t i = 0; i < codePageTableCount; ++i)
        numbers << codePageTables[i]->number;
    // Sorted so that the message lists the numbers in ascending order, whatever the order of the
    // tables.
    std::sort(numbers.begin(), numbers.end());
    QStringList supported;
    for (int n : numbers)
        supported << QString::number(n);
    throw Refusal{ExitUserError,
                  QStringLiteral("Die Codepage \"%1\" (--codepage) wird nicht unterst\u00FCtzt. "
                                 "Unterst\u00FCtzt werden: %2.")
                      .arg(*given, supported.join(QStringLiteral(", ")))};
}

// Works in a fixed order: find the command, parse, answer help, count positionals, clean the
// texts, choose code page and folder, act. Each step relies on the ones before it, and a mistake
// in an earlier step is the one reported.
int runCommand(const QStringList &args, const QString &programFolder) {
    if (args.isEmpty())
        throw usage(QStringLiteral("Es fehlt ein Befehl."));
    // The command is the first argument that is no option nor an option's value; the common
    // options may stand before it.
    qsizetype at = 0;
    // For "--data ORDNER import x", at goes from 0 to 2 and stops at "import". Values are skipped
    // unread, just as parseArguments() takes the next argument whatever it looks like.
    while (at < args.size()) {
        const QString &arg = args[at];
        if (arg == QStringLiteral("--version")) {
            say(programName() + u' ' + QStringLiteral(KARTOLINO_VERSION));
            return ExitOk;
        }
        // Reached only before the command's name, so it prints the overview; "--help" after the
        // name is parsed as an option and prints that command's help.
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
    // A lone "--data" moves at to 2 with only one argument, so at can pass the end and ">=" is
    // needed rather than "==".
    if (at >= args.size())
        throw usage(QStringLiteral("Es fehlt ein Befehl."));
    if (args[at].startsWith(u'-'))
        throw usage(QStringLiteral("Unbekannte Option: %1").arg(args[at]));
    const Command *command = findCommand(args[at]);
    if (!command)
        throw usage(QStringLiteral("Unbekannter Befehl: %1").arg(args[at]));

    // Only the command's name is removed. Common options before it are parsed together with those
    // after it, so "--data" given on both sides is refused as a duplicate.
    QStringList rest = args;
    rest.remove(at);
    Context c;
    try {
        c.args = parseArguments(rest, command->options + commonOptions());
    } catch (const UsageError &e) {
        // Rethrown as a Refusal so that the hint names this command's help.
        throw usage(e.message, command->name);
    }
    // Answered before the positionals are counted, so a command's help needs none of its required
    // arguments, nor a code page or data folder.
    if (c.args.has(HelpOption)) {
        write(stdout, commandHelp(*command));
        return ExitOk;
    }
    // Skipping as many names as were given leaves the missing ones: with two required and one
    // given, only the second is named.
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
    // These are separate copies of the texts in values, so they need their own conversion.
    for (QStringList &values : c.args.repeated)
        for (QString &value : values)
            value = plainText(value);
    // For these two, all positionals stay as given. Another command whose positionals are paths
    // must be named here to keep such bytes.
    if (command->name != QStringLiteral("import") && command->name != QStringLiteral("export"))
        for (QString &value : c.args.positional)
            value = plainText(value);

    c.codePage = chosenCodePage(c.args);
    const std::optional<QString> data = c.args.value(DataOption);
    // "--data=" parses as a given but empty value; it is refused here instead of falling back to
    // the default folder.
    if (data && data->isEmpty())
        throw usage(QStringLiteral("Die Option --data braucht einen Ordner."), command->name);
    c.dataFolder = data ? usableFolder(*data) : chooseDataFolder(programFolder);

    // Prepared before the action so that the handlers can append it; only store and
    // lock-unavailable errors name the file.
    const QString dataFile = QStringLiteral("\nDatendatei: ") +
                             shownPath(QDir(c.dataFolder).filePath(QStringLiteral("Records.dat")));
    // Handlers are tried from top to bottom, so a type derived from UserError has to stay above
    // the UserError handler. Errors thrown before this block go straight to run().
    try {
        return command->action(c);
    } catch (const StoreError &e) {
        throw Refusal{ExitFileError, e.message() + dataFile};
    } catch (const LockUnavailableError &e) {
        throw Refusal{ExitFileError, withFullStop(e.message()) + dataFile};
    } catch (const ListIndexError &e) {
        throw Refusal{ExitFileError, e.message()};
    } catch (const LockedError &e) {
        throw Refusal{ExitLocked, withFullStop(e.message())};
    } catch (const ChangedOutsideError &e) {
        throw Refusal{ExitLocked, withFullStop(e.message())};
    } catch (const UserError &e) {
        throw Refusal{ExitFileError, withFullStop(e.message())};
    } catch (const std::bad_alloc &) {
        // The StoreError is built only for its message text and is not thrown.
        throw Refusal{ExitFileError, StoreError(ErrOutOfMemory).message()};
    }
}

} // namespace

int run(const QStringList &args, const QString &programFolder) {
    int code;
    try {
        code = runCommand(args, programFolder);
    } catch (const Refusal &failure) {
        // stdout is buffered separately from stderr; flushing it first puts the command's output
        // ahead of the note when both go to the same place.
        std::fflush(stdout);
        note(failure.message);
        code = failure.code;
    } catch (const UserError &e) {
        // Catches a UserError thrown outside the action, since runCommand() already converts those
        // from within it.
        std::fflush(stdout);
        note(withFullStop(e.message()));
        code = ExitFileError;
    } catch (const std::exception &) {
        // Nothing escapes as a crash with an English text.
        std::fflush(stdout);
        note(QStringLiteral("Interner Fehler: Der Befehl wurde abgebrochen."));
        code = ExitFileError;
    }
    // Flushed on success as well, so the output is handed over before the caller gets the code.
    std::fflush(stdout);
    std::fflush(stderr);
    return code;
}

} // namespace kartolino::cli

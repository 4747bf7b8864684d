#pragma once
// What every subcommand of kartolino-cli is (its name, arguments, help and action) and the one
// refusal a command ends with. Each command lives in its own file under cli/commands/ and is one
// row of the table in cli/commands.cpp.

#include "cli/command_line.h"
#include "cli/commands.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace kartolino {
class CodePage;
}

namespace kartolino::cli {

// A refusal for the user: its German text and the exit code the command ends with.
struct Refusal {
    int code;
    QString message;
};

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

QString programName();
// A mistake in the command line, with the way to the help.
Refusal usage(const QString &message, const QString &command = QString());

OptionSpec jsonOption();
// The list's order for list and search; the window's choice does not change what a script reads.
OptionSpec orderOption();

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

} // namespace kartolino::cli

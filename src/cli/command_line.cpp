/*
 * Sorts arguments into options and positionals in one left-to-right pass, checking each option
 * against the given specs. The first mistake throws UsageError, so a caller gets a fully parsed
 * result or none. How many positionals are needed is not checked here.
 */
#include "cli/command_line.h"

#include <algorithm>

namespace kartolino::cli {

std::optional<QString> Arguments::value(const QString &name) const {
    const auto it = values.find(name);
    if (it == values.end())
        return std::nullopt;
    return *it;
}

Arguments parseArguments(const QStringList &args, const QList<OptionSpec> &options) {
    Arguments parsed;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (optionsEnded || !arg.startsWith(u'-') || arg == QStringLiteral("-")) {
            parsed.positional << arg;
            continue;
        }
        if (arg == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        QString name;
        std::optional<QString> attached;
        if (arg == QStringLiteral("-h")) {
            name = QStringLiteral("help");
        } else if (arg.startsWith(QStringLiteral("--"))) {
            name = arg.mid(2);
            // Only the first "=" splits: "--name=a=b" gives the value "a=b". "--name=" attaches an
            // empty value, which still counts as given.
            if (const qsizetype eq = name.indexOf(u'='); eq >= 0) {
                attached = name.mid(eq + 1);
                name.truncate(eq);
            }
        } else {
            throw UsageError{QStringLiteral("Unbekannte Option: %1").arg(arg)};
        }
        const auto option =
            std::find_if(options.begin(), options.end(), [&](const OptionSpec &o) { return o.name == name; });
        if (option == options.end())
            throw UsageError{QStringLiteral("Unbekannte Option: --%1").arg(name)};
        if (parsed.values.contains(name) && !option->repeatable)
            throw UsageError{QStringLiteral("Die Option --%1 ist mehrfach angegeben.").arg(name)};
        QString value;
        if (option->valueName.isEmpty()) {
            if (attached)
                throw UsageError{QStringLiteral("Die Option --%1 nimmt keinen Wert.").arg(name)};
        } else if (attached) {
            value = *attached;
        } else {
            // The next argument is the value whatever it looks like: a value may begin with "-".
            if (i + 1 >= args.size())
                throw UsageError{
                    QStringLiteral("Die Option --%1 braucht einen Wert (%2).").arg(name, option->valueName)};
            // Advancing i consumes the value, so the loop does not read it again: in "--data
            // --json", "--json" is the folder.
            value = args[++i];
        }
        // For a repeatable option this overwrites the earlier value, so values holds the last one
        // and repeated holds them all.
        parsed.values.insert(name, value);
        if (option->repeatable)
            parsed.repeated[name] << value;
    }
    return parsed;
}

} // namespace kartolino::cli

#pragma once
// The command line of kartolino-cli: the arguments after a subcommand's name, checked against
// that subcommand's options.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kartolino::cli {

struct OptionSpec {
    QString name;      // without the leading "--"
    QString valueName; // empty: a switch without a value
    QString help;
    bool repeatable = false; // may be given more than once; every value is kept
};

// A mistake in the command line; the text is German, for the user.
struct UsageError {
    QString message;
};

struct Arguments {
    QHash<QString, QString> values;       // options given, switches with an empty value
    QHash<QString, QStringList> repeated; // every value of a repeatable option, in order
    QStringList positional;

    bool has(const QString &name) const { return values.contains(name); }
    std::optional<QString> value(const QString &name) const;
    // Every value of a repeatable option, in the order given.
    QStringList all(const QString &name) const { return repeated.value(name); }
};

// "--name value" and "--name=value" both work; "--" ends the options, so that a name may begin
// with "-". "-h" stands for "--help". An option given twice is refused rather than one of its
// values dropped, unless it is repeatable.
Arguments parseArguments(const QStringList &args, const QList<OptionSpec> &options);

} // namespace kartolino::cli

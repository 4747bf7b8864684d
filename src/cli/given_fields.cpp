/*
 * Turns the contact fields into command-line options, and the options given back into field
 * values. fieldOptions and givenFields walk the same contactFields table and use the same key, so
 * an option offered is the one looked up later. noteStoredForms takes the list givenFields builds,
 * compares each value with its stored form and prints a note where they differ; it changes no
 * value.
 */
#include "cli/given_fields.h"

#include "cli/command.h"
#include "cli/command_output.h"
#include "store/codepage.h"

#include <QStringList>
#include <algorithm>
#include <optional>
#include <string>

namespace kartolino::cli {

namespace {

bool isMultiLine(Field field) {
    return field == Field::Anschrift || field == Field::Bemerkung;
}

// The window's memo fields store each line break as CR LF; a value given on the command line may
// hold real line breaks of any kind. "\n" typed as two characters stays as typed.
QString withStoredBreaks(QString text) {
    // The pair goes first: if a lone CR were replaced before it, CR LF would end up as two breaks.
    // "a\r\nb\rc" becomes "a\nb\nc" and, in the last step, "a\r\nb\r\nc".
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

} // namespace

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

QList<GivenField> givenFields(const Arguments &args) {
    QList<GivenField> given;
    for (const FieldInfo &info : contactFields) {
        // Only an absent option is skipped; a value that is present but empty still goes into the
        // list.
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
            throw Refusal{ExitUserError,
                          QStringLiteral("Das Feld %1 ist einzeilig; Zeilenumbr\u00FCche gehen "
                                         "nur in Anschrift und Bemerkung.")
                              .arg(quoted(QString::fromUtf16(info.caption)))};
        given << GivenField{info.field, *value};
    }
    return given;
}

void noteStoredForms(const QList<GivenField> &given, const CodePage &codePage) {
    for (const GivenField &g : given) {
        // Multi-line values from givenFields already carry CR LF here, so that conversion alone is
        // not reported as a difference.
        const QString stored = storedText(g.field, g.value, codePage);
        if (stored == g.value)
            continue;
        const FieldInfo &info = fieldInfo(g.field);
        // The size is passed along so that a U+0000 inside the value does not end the copy early.
        const std::u16string units(reinterpret_cast<const char16_t *>(g.value.utf16()),
                                   static_cast<std::size_t>(g.value.size()));
        const std::string bytes = codePage.encode(units);
        QStringList why;
        if (bytes.size() > info.capacity || g.value.size() > 255)
            why << QStringLiteral("auf %1 Bytes gek\u00FCrzt").arg(info.capacity);
        // Encoding and decoding again must give the same text; a difference means the code page
        // could not hold some character. Both reasons can apply to one value.
        if (codePage.decode(bytes) != units)
            why << QStringLiteral("Zeichen ersetzt, die die Codepage %1 nicht kennt").arg(codePage.number());
        QString shown = stored;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        note(QStringLiteral("Hinweis: %1 wird gespeichert als %2 (%3).")
                 .arg(QString::fromUtf16(info.caption), quoted(shown), why.join(QStringLiteral("; "))));
    }
}

} // namespace kartolino::cli

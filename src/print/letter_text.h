#pragma once
// The texts of a letter made from a contact: the name the way a letter addresses it, the
// salutation, the date line and the fields in braces of a body text.

#include "core/contact.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace kartolino {

// How a stored name is written on a letter, an envelope or a label.
enum class NameOrder {
    AsStored,  // "Äckerle, Zoë" as it is
    FirstLast, // "Äckerle, Zoë" becomes "Zoë Äckerle"
};

// The name as a letter addresses it. With FirstLast a name with exactly one comma turns round
// ("Nachname, Vorname" becomes "Vorname Nachname"; an empty side leaves the other alone); a name
// without a comma, or with several (which side is which cannot be told), stays as stored. Spaces
// at either end and around the comma go; runs of spaces inside a turned name become one.
QString letterName(const QString &stored, NameOrder order);

struct NameParts {
    QString vorname;
    QString nachname;
};

// First and last name of a stored name: "Nachname, Vorname" split at its one comma; any other
// name is the last name alone (a company's name is not split into guessed parts).
NameParts nameParts(const QString &stored);

inline constexpr const char16_t *DefaultSalutation = u"Sehr geehrte Damen und Herren,";

// The salutation of one letter: the rule with its fields filled, or the default one when the rule
// is empty or names a field that the contact leaves empty (no "Sehr geehrte Frau ,").
QString salutationFor(const QString &rule, const Contact &contact, NameOrder order);

// The fields a body text may use, in braces: {Name}, {Vorname}, {Nachname}, {Anschrift},
// {Telefon}, {Fax}, {Handy}, {Firmentelefon}, {Email}, {URL}, {Bemerkung}. Case is ignored.
QStringList letterFieldNames();

// The text with every field in braces replaced by the contact's; line breaks come out as "\n".
// Braces that hold no known field stay as typed.
QString fillFields(const QString &text, const Contact &contact, NameOrder order);

// The braces in `text` that look like a field but are none ("{Strasse}"), each once, as typed.
QStringList unknownFields(const QString &text);
// The German refusal of a letter text with such braces, naming them and the fields there are;
// empty when the text has none.
QString unknownFieldsProblem(const QString &text);

// "Berlin, 16. Dezember 2026"; without a place the date alone. German month names whatever the
// locale.
QString dateLine(const QString &place, const QDate &date);

// A whole number with German thousands separators: 4167 as "4.167".
QString germanNumber(qint64 value);

} // namespace kartolino

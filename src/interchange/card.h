#pragma once
// A contact as another program describes it (a vCard, a CSV row), before it is fitted into the
// nine texts of a Kartolino contact, and the rules for that fitting in both directions.

#include "core/contact.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kartolino::interchange {

// How the Name of an imported contact is formed.
enum class NameForm {
    FullName,        // the card's full name (FN), else "Vorname Nachname" from its parts
    FamilyCommaGiven // "Nachname, Vorname" from the parts, else the full name
};

struct CardAddress {
    QString extended, street, poBox, postalCode, city, region, country;
    QString label; // a ready-made text (vCard LABEL, a formatted CSV column), used when the parts are empty

    bool hasParts() const;
};

enum class PhoneKind { Home, Work, Cell, Fax, Other };

struct CardPhone {
    QString number;
    PhoneKind kind = PhoneKind::Home;
    bool preferred = false;
};

struct CardEmail {
    QString address;
    bool preferred = false;
};

struct Card {
    QString origin; // where it came from, for messages: "Karte 3 (Zeile 41)", "Zeile 7"
    QString formattedName;
    QString family, given, additional;
    QList<CardAddress> addresses;
    QList<CardPhone> phones;
    QList<CardEmail> emails;
    QStringList urls;
    QStringList notes;
    QString birthday, organization, title;
    QStringList extraLines; // ready labelled lines ("Spalte: Wert") for Bemerkung

    // FN or N, whichever there is; a card without either is not imported.
    bool hasName() const;
};

// The nine texts of a card, Bemerkung holding only its note, and the details without a field of
// their own as labelled German lines ("E-Mail 2: …", "Geburtstag: 1970-01-31"), in the order they
// should go into Bemerkung as far as room allows.
struct MappedContact {
    Contact contact;
    QStringList extras;
};

MappedContact mapCard(const Card &card, NameForm nameForm);

// "Deutschland", "Germany", "DE", "D", "BRD": the user's own country, left out of an address.
bool isOwnCountry(const QString &country);

// The address lines: extended, street, post office box, "PLZ Ort", region, and the country when it
// is not the user's own; CR LF between lines. The label when there are no parts.
QString addressText(const CardAddress &address);

// The reverse for exports: the last line that starts with a four- or five-digit postal code gives
// PLZ and Ort, the lines before it the street, the lines after it the country; without such a line
// everything is street.
CardAddress splitAddress(const QString &anschrift);

struct PersonName {
    QString given, family;
};
// "Vorname Nachname" (the last word is the family name) or "Nachname, Vorname".
PersonName splitName(const QString &name);

// Line breaks of any kind as CR LF, the form of the multi-line fields.
QString crlfLines(QString text);

} // namespace kartolino::interchange

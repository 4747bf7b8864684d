/*
 * Edits single texts in a vCard and leaves the bytes around them alone. properties() cuts the card
 * into pieces that keep their raw bytes; patchCard() picks the piece each field stands for, gives
 * it new bytes or marks it removed, and joins the pieces again. The targets are chosen first and
 * kept as indices, so the list must not grow, shrink or be reordered while the fields are worked
 * through. New lines collect separately and go in before the card's end. newCard() and cardUid()
 * make a fresh card and read a card's UID.
 */
#include "sync/card_patch.h"

#include "interchange/card.h"
#include "interchange/phone_kind.h"
#include "interchange/vcard.h"
#include "interchange/vcard_head.h"
#include "interchange/vcard_line_reader.h"

#include <QStringDecoder>
#include <algorithm>
#include <optional>

namespace kartolino::sync {

using interchange::CardAddress;
using interchange::caretEncoded;
using interchange::escapedText;
using interchange::PersonName;
namespace vcard = interchange::vcard;

namespace {

// One property: its bytes as they stand in the card (folded lines and line ends included) and
// what its head says, as the import reads it.
struct Property {
    QByteArray raw;
    QByteArray head; // before the value's colon, unfolded
    QString value;   // unfolded, as written (escapes kept)
    // Stays Other for a line that is no property: no field picks it, but its raw bytes are still
    // written back.
    vcard::Property name = vcard::Property::Other;
    int types = 0; // interchange::PhoneType bits
    bool preferred = false;
    bool replaced = false, removed = false;
};

// A separator inside double quotes does not split: ADR;LABEL="a;b";TYPE=home gives three parts.
// The quotes stay in the parts, and an empty text gives one empty part.
QList<QByteArray> splitOutsideQuotes(const QByteArray &text, char separator) {
    QList<QByteArray> parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == separator && !quoted) {
            parts << text.mid(start, i - start);
            start = i + 1;
        }
    }
    parts << text.mid(start);
    return parts;
}

// The card's properties by the import's line reader. The card is read as UTF-8 when it is, else
// byte by byte as Latin-1: either way each property's bytes are given back exactly as they stand.
QList<Property> properties(const QByteArray &card) {
    // Stateless: a sequence cut off at the end counts as an error instead of waiting for more.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    // ConvertInitialBom keeps a leading byte order mark as a character, so that toUtf8() can give
    // its bytes back; otherwise the mark would vanish from the card.
    QString text = utf8(card);
    const bool isUtf8 = !utf8.hasError();
    if (!isUtf8)
        text = QString::fromLatin1(card);
    // Must be the coding the card was read with: toUtf8() on a card read as Latin-1 would turn the
    // one byte E4 into two.
    const auto bytes = [isUtf8](QStringView part) { return isUtf8 ? part.toUtf8() : part.toLatin1(); };

    QList<Property> props;
    vcard::VCardLineReader reader(text,
                                  [](QStringView head) { return vcard::parseHead(head).quotedPrintable; });
    vcard::ContentLine line;
    while (reader.next(line)) {
        Property p;
        p.raw = bytes(QStringView(text).mid(line.begin, line.end - line.begin));
        if (line.isProperty()) {
            p.head = bytes(line.head());
            // Decoded as UTF-8 property by property: when one bad byte elsewhere made the whole
            // card Latin-1, a value that is valid UTF-8 still reads correctly.
            p.value = QString::fromUtf8(bytes(line.value()));
            const vcard::Head head = vcard::parseHead(line.head());
            p.name = head.name;
            p.types = head.types;
            p.preferred = head.preferred;
        }
        props << p;
    }
    return props;
}

QByteArray folded(const QByteArray &line, const QByteArray &lineEnd) {
    QByteArray out;
    interchange::appendFolded(out, line, lineEnd);
    return out;
}

// The head without the parameters that described the old value's bytes (quoted-printable, a
// charset, a 4.0 address label); the new value is plain UTF-8.
QByteArray cleanedHead(const QByteArray &head, const QByteArray &label = {}) {
    const QList<QByteArray> params = splitOutsideQuotes(head, ';');
    QByteArray out = params.value(0);
    for (qsizetype i = 1; i < params.size(); ++i) {
        // The trimmed upper-case copy is only for comparing; a parameter that stays is written as
        // it was.
        const QByteArray upper = params[i].trimmed().toUpper();
        if (upper == "QUOTED-PRINTABLE" || upper.startsWith("ENCODING=") || upper.startsWith("CHARSET=") ||
            upper.startsWith("LABEL="))
            continue;
        out += ';' + params[i];
    }
    if (!label.isEmpty())
        out += ";LABEL=\"" + label + '"';
    return out;
}

// Which kind of number a TEL is, by the import's rule.
interchange::PhoneKind phoneKindOf(const Property &p) {
    return interchange::phoneKind(p.types);
}

// A number may be written as a URI: tel:123 reads as 123, and a bare tel: counts as empty.
QString plainValue(const Property &p) {
    QString v = p.value.trimmed();
    if (v.startsWith(u"tel:", Qt::CaseInsensitive))
        v = v.mid(4);
    return v;
}

// The preferred ones first, then in the card's order, as the import picks them.
QList<qsizetype> inImportOrder(const QList<Property> &props, vcard::Property name) {
    QList<qsizetype> order;
    for (qsizetype i = 0; i < props.size(); ++i)
        if (props[i].name == name && !plainValue(props[i]).isEmpty())
            order << i;
    // Stable, so that the card's order holds within both groups: indices 2, 5 and 7 with only 7
    // preferred give 7, 2, 5.
    std::stable_partition(order.begin(), order.end(), [&](qsizetype i) { return props[i].preferred; });
    return order;
}

// Gives an index into props, or nothing when the card has no property for the field. Name, address
// and note take the first of their kind, even an empty one; phone, e-mail and URL skip empty
// values and try preferred ones first.
std::optional<qsizetype> propertyFor(const QList<Property> &props, Field field) {
    switch (field) {
    case Field::Name:
        for (qsizetype i = 0; i < props.size(); ++i)
            if (props[i].name == vcard::Property::FN)
                return i;
        return std::nullopt;
    case Field::Anschrift: {
        for (qsizetype i = 0; i < props.size(); ++i)
            if (props[i].name == vcard::Property::Adr)
                return i;
        for (qsizetype i = 0; i < props.size(); ++i)
            if (props[i].name == vcard::Property::Label)
                return i;
        return std::nullopt;
    }
    case Field::Telefon:
    case Field::Fax:
    case Field::Handy:
    case Field::Firmentelefon: {
        // Each TEL counts for the one field its type bits lead to, so two phone fields cannot pick
        // the same line. A second number of the same kind is passed over and stays in the card.
        for (qsizetype i : inImportOrder(props, vcard::Property::Tel))
            if (interchange::phoneField(phoneKindOf(props[i])) == field)
                return i;
        return std::nullopt;
    }
    case Field::EMail: {
        const QList<qsizetype> order = inImportOrder(props, vcard::Property::Email);
        return order.isEmpty() ? std::nullopt : std::optional(order.front());
    }
    case Field::URL: {
        const QList<qsizetype> order = inImportOrder(props, vcard::Property::Url);
        return order.isEmpty() ? std::nullopt : std::optional(order.front());
    }
    case Field::Bemerkung:
        for (qsizetype i = 0; i < props.size(); ++i)
            if (props[i].name == vcard::Property::Note)
                return i;
        return std::nullopt;
    }
    return std::nullopt;
}

// Used only for a property the card lacks; an existing one keeps its own head, less what
// cleanedHead() drops.
QByteArray newHead(Field field, bool v4) {
    switch (field) {
    case Field::Name:
        return "FN";
    case Field::Anschrift:
        return v4 ? "ADR;TYPE=home" : "ADR;TYPE=HOME";
    case Field::Telefon:
        return v4 ? "TEL;TYPE=home,voice" : "TEL;TYPE=HOME,VOICE";
    case Field::Fax:
        return v4 ? "TEL;TYPE=home,fax" : "TEL;TYPE=HOME,FAX";
    case Field::Handy:
        return v4 ? "TEL;TYPE=cell,voice" : "TEL;TYPE=CELL,VOICE";
    case Field::Firmentelefon:
        return v4 ? "TEL;TYPE=work,voice" : "TEL;TYPE=WORK,VOICE";
    case Field::EMail:
        return v4 ? "EMAIL" : "EMAIL;TYPE=INTERNET";
    case Field::URL:
        return "URL";
    case Field::Bemerkung:
        return "NOTE";
    }
    return {};
}

QString addressValue(const QString &anschrift) {
    const CardAddress a = interchange::splitAddress(anschrift);
    // ADR has seven parts in a fixed order: post office box, extension, street, city, region,
    // postal code, country. Street Weg 1, city Ulm and code 89073 give ;;Weg 1;Ulm;;89073; with
    // the country empty.
    const QStringList parts{QString(), QString(), a.street, a.city, QString(), a.postalCode, a.country};
    QStringList escaped;
    // Escaped before the join, so that a semicolon inside a part is not taken for a separator.
    for (const QString &part : parts)
        escaped << escapedText(part);
    return escaped.join(u';');
}

QString nameValue(const QString &name) {
    const PersonName n = interchange::splitName(name);
    // N has five parts, of which the last three are written empty: family Muster and given Eva
    // give Muster;Eva;;;.
    return escapedText(n.family) + u';' + escapedText(n.given) + QStringLiteral(";;;");
}

} // namespace

QByteArray patchCard(const QByteArray &card, const Contact &contact, const QList<Field> &fields) {
    QList<Property> props = properties(card);
    // A single CRLF anywhere in the card chooses CRLF for the new lines, else they end in LF.
    const QByteArray lineEnd = card.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    bool v4 = false;
    for (const Property &p : props)
        if (p.name == vcard::Property::Version)
            v4 = p.value.trimmed() == u"4.0";

    // Found before any change, so that a replaced TEL does not move another field's choice.
    QList<std::optional<qsizetype>> targets;
    for (Field f : fields)
        targets << propertyFor(props, f);

    QByteArray added;
    for (qsizetype k = 0; k < fields.size(); ++k) {
        const Field field = fields[k];
        const QString &text = contact[field];
        const std::optional<qsizetype> at = targets[k];
        auto line = [&](const QByteArray &head, const QString &value) {
            return folded(head + ':' + value.toUtf8(), lineEnd);
        };
        QString value;
        if (field == Field::Anschrift)
            value = addressValue(text);
        else
            value = escapedText(text);

        if (!at) {
            if (text.isEmpty())
                continue;
            QByteArray head = newHead(field, v4);
            // In 4.0 the address as typed goes along as a parameter of ADR, and a quoted parameter
            // can hold neither a double quote nor a line break, hence caretEncoded(). Older
            // versions get a LABEL line of their own below.
            if (field == Field::Anschrift && v4)
                head += ";LABEL=\"" + caretEncoded(text).toUtf8() + '"';
            added += line(head, value);
            if (field == Field::Anschrift && !v4)
                added += line("LABEL;TYPE=HOME", escapedText(text));
            continue;
        }
        Property &p = props[*at];
        // Only marked here and left out at the final join, so that the indices in targets stay
        // valid.
        if (text.isEmpty()) {
            p.removed = true;
            if (field == Field::Name) // a card keeps its FN; the contact always has a name anyway
                p.removed = false;
            // The name's parts and an address's label go with it.
        } else if (field == Field::Anschrift && p.name == vcard::Property::Label) {
            p.raw = line(cleanedHead(p.head), escapedText(text));
        } else {
            // cleanedHead() drops the old LABEL parameter, so a 4.0 ADR needs the new text here or
            // it would lose its label.
            const QByteArray label =
                field == Field::Anschrift && v4 ? caretEncoded(text).toUtf8() : QByteArray();
            p.raw = line(cleanedHead(p.head, label), value);
        }
        // The companions: N beside FN, the first LABEL beside the first ADR, every further NOTE.
        for (Property &other : props) {
            // p is in this list itself; without the skip a NOTE just written would be removed
            // again.
            if (&other == &p)
                continue;
            if (field == Field::Name && other.name == vcard::Property::N && !text.isEmpty()) {
                other.raw = line(cleanedHead(other.head), nameValue(text));
                break;
            }
            if (field == Field::Anschrift && p.name == vcard::Property::Adr &&
                other.name == vcard::Property::Label) {
                if (text.isEmpty())
                    other.removed = true;
                else
                    other.raw = line(cleanedHead(other.head), escapedText(text));
                break;
            }
            if (field == Field::Bemerkung && other.name == vcard::Property::Note)
                other.removed = true; // the notes were read as one text; it is written as one
        }
    }

    QByteArray out;
    out.reserve(card.size() + added.size());
    for (const Property &p : props) {
        if (p.removed)
            continue;
        // The new lines must stand before END:VCARD to belong to the card; an END with another
        // value does not take them.
        if (p.name == vcard::Property::End && p.value.trimmed().compare(u"VCARD", Qt::CaseInsensitive) == 0)
            out += added;
        out += p.raw;
    }
    return out;
}

QByteArray newCard(const Contact &contact, const QString &uid) {
    QByteArray card = interchange::vCardBytes({contact}, interchange::VCardVersion::V3_0);
    if (uid.isEmpty())
        return card;
    const qsizetype at = card.indexOf("\r\nUID:");
    if (at < 0)
        return card;
    const qsizetype end = card.indexOf("\r\n", at + 2);
    // The value begins six characters after at, past CRLF and UID:, and the search for its end
    // starts two after at to step over that same CRLF. Only the value is exchanged.
    card.replace(at + 6, end - (at + 6), "urn:uuid:" + uid.toUtf8());
    return card;
}

// The first UID decides, even an empty one. The prefix is nine characters long and matched in any
// case: URN:UUID:abc gives abc.
QString cardUid(const QByteArray &card) {
    for (const Property &p : properties(card)) {
        if (p.name == vcard::Property::Uid) {
            QString uid = p.value.trimmed();
            if (uid.startsWith(u"urn:uuid:", Qt::CaseInsensitive))
                uid = uid.mid(9);
            return uid;
        }
    }
    return {};
}

} // namespace kartolino::sync

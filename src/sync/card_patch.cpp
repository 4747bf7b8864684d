#include "sync/card_patch.h"

#include "interchange/card.h"
#include "interchange/phone_kind.h"
#include "interchange/vcard.h"

#include <algorithm>
#include <optional>

namespace kartolino::sync {

using interchange::CardAddress;
using interchange::caretEncoded;
using interchange::escapedText;
using interchange::PersonName;

namespace {

// One property: its bytes as they stand in the card (folded lines and line ends included) and
// what its head says.
struct Property {
    QByteArray raw;
    QByteArray head;         // before the value's colon, unfolded
    QString value;           // unfolded, as written (escapes kept)
    QByteArray name;         // upper case, without group
    QByteArray group;        // "item1." or empty
    QList<QByteArray> types; // upper case TYPE values and bare parameters
    bool preferred = false;
    bool replaced = false, removed = false;
};

qsizetype valueColon(const QByteArray &line) {
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return i;
    }
    return -1;
}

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

void readHead(Property &p) {
    const QList<QByteArray> params = splitOutsideQuotes(p.head, ';');
    QByteArray name = params.value(0).trimmed();
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0) {
        p.group = name.left(dot + 1);
        name = name.mid(dot + 1);
    }
    p.name = name.toUpper();
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QByteArray param = params[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        const QByteArray key = eq < 0 ? QByteArray() : param.left(eq).trimmed().toUpper();
        QByteArray values = eq < 0 ? param : param.mid(eq + 1);
        values.replace('"', QByteArray());
        if (key == "PREF") {
            p.preferred = p.preferred || values.trimmed() == "1";
        } else if (key.isEmpty() || key == "TYPE") {
            for (const QByteArray &v : values.split(',')) {
                const QByteArray t = v.trimmed().toUpper();
                if (t == "PREF")
                    p.preferred = true;
                p.types << t;
            }
        }
    }
}

QList<Property> properties(const QByteArray &card) {
    QList<Property> props;
    qsizetype pos = 0;
    while (pos < card.size()) {
        qsizetype nl = card.indexOf('\n', pos);
        qsizetype end = nl < 0 ? card.size() : nl + 1;
        // Folded lines go on with a space or a tab.
        while (end < card.size() && (card[end] == ' ' || card[end] == '\t')) {
            nl = card.indexOf('\n', end);
            end = nl < 0 ? card.size() : nl + 1;
        }
        Property p;
        p.raw = card.mid(pos, end - pos);
        QByteArray logical;
        for (QByteArray line : p.raw.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (!logical.isEmpty() || (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t')))
                logical += line.isEmpty() ? line : line.mid(line[0] == ' ' || line[0] == '\t' ? 1 : 0);
            else
                logical += line;
        }
        const qsizetype colon = valueColon(logical);
        if (colon >= 0) {
            p.head = logical.left(colon);
            p.value = QString::fromUtf8(logical.mid(colon + 1));
            readHead(p);
        }
        props << p;
        pos = end;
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
    int bits = 0;
    for (const QByteArray &type : p.types)
        bits |= interchange::phoneTypeBit(QString::fromLatin1(type));
    return interchange::phoneKind(bits);
}

QString plainValue(const Property &p) {
    QString v = p.value.trimmed();
    if (v.startsWith(u"tel:", Qt::CaseInsensitive))
        v = v.mid(4);
    return v;
}

// The preferred ones first, then in the card's order, as the import picks them.
QList<qsizetype> inImportOrder(const QList<Property> &props, const QByteArray &name) {
    QList<qsizetype> order;
    for (qsizetype i = 0; i < props.size(); ++i)
        if (props[i].name == name && !plainValue(props[i]).isEmpty())
            order << i;
    std::stable_partition(order.begin(), order.end(), [&](qsizetype i) { return props[i].preferred; });
    return order;
}

std::optional<qsizetype> propertyFor(const QList<Property> &props, Field field) {
    switch (field) {
    case Field::Name:
        for (qsizetype i = 0; i < props.size(); ++i)
            if (props[i].name == "FN")
                return i;
        return std::nullopt;
    case Field::Anschrift: {
        for (qsizetype i = 0; i < props.size(); ++i)
            if (props[i].name == "ADR")
                return i;
        for (qsizetype i = 0; i < props.size(); ++i)
            if (props[i].name == "LABEL")
                return i;
        return std::nullopt;
    }
    case Field::Telefon:
    case Field::Fax:
    case Field::Handy:
    case Field::Firmentelefon: {
        for (qsizetype i : inImportOrder(props, "TEL"))
            if (interchange::phoneField(phoneKindOf(props[i])) == field)
                return i;
        return std::nullopt;
    }
    case Field::EMail: {
        const QList<qsizetype> order = inImportOrder(props, "EMAIL");
        return order.isEmpty() ? std::nullopt : std::optional(order.front());
    }
    case Field::URL: {
        const QList<qsizetype> order = inImportOrder(props, "URL");
        return order.isEmpty() ? std::nullopt : std::optional(order.front());
    }
    case Field::Bemerkung:
        for (qsizetype i = 0; i < props.size(); ++i)
            if (props[i].name == "NOTE")
                return i;
        return std::nullopt;
    }
    return std::nullopt;
}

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
    const QStringList parts{QString(), QString(), a.street, a.city, QString(), a.postalCode, a.country};
    QStringList escaped;
    for (const QString &part : parts)
        escaped << escapedText(part);
    return escaped.join(u';');
}

QString nameValue(const QString &name) {
    const PersonName n = interchange::splitName(name);
    return escapedText(n.family) + u';' + escapedText(n.given) + QStringLiteral(";;;");
}

} // namespace

QByteArray patchCard(const QByteArray &card, const Contact &contact, const QList<Field> &fields) {
    QList<Property> props = properties(card);
    const QByteArray lineEnd = card.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    bool v4 = false;
    for (const Property &p : props)
        if (p.name == "VERSION")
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
            if (field == Field::Anschrift && v4)
                head += ";LABEL=\"" + caretEncoded(text).toUtf8() + '"';
            added += line(head, value);
            if (field == Field::Anschrift && !v4)
                added += line("LABEL;TYPE=HOME", escapedText(text));
            continue;
        }
        Property &p = props[*at];
        if (text.isEmpty()) {
            p.removed = true;
            if (field == Field::Name) // a card keeps its FN; the contact always has a name anyway
                p.removed = false;
            // The name's parts and an address's label go with it.
        } else if (field == Field::Anschrift && p.name == "LABEL") {
            p.raw = line(cleanedHead(p.head), escapedText(text));
        } else {
            const QByteArray label =
                field == Field::Anschrift && v4 ? caretEncoded(text).toUtf8() : QByteArray();
            p.raw = line(cleanedHead(p.head, label), value);
        }
        // The companions: N beside FN, the first LABEL beside the first ADR, every further NOTE.
        for (Property &other : props) {
            if (&other == &p)
                continue;
            if (field == Field::Name && other.name == "N" && !text.isEmpty()) {
                other.raw = line(cleanedHead(other.head), nameValue(text));
                break;
            }
            if (field == Field::Anschrift && p.name == "ADR" && other.name == "LABEL") {
                if (text.isEmpty())
                    other.removed = true;
                else
                    other.raw = line(cleanedHead(other.head), escapedText(text));
                break;
            }
            if (field == Field::Bemerkung && other.name == "NOTE")
                other.removed = true; // the notes were read as one text; it is written as one
        }
    }

    QByteArray out;
    out.reserve(card.size() + added.size());
    for (const Property &p : props) {
        if (p.removed)
            continue;
        if (p.name == "END" && p.value.trimmed().compare(u"VCARD", Qt::CaseInsensitive) == 0)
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
    card.replace(at + 6, end - (at + 6), "urn:uuid:" + uid.toUtf8());
    return card;
}

QString cardUid(const QByteArray &card) {
    for (const Property &p : properties(card)) {
        if (p.name == "UID") {
            QString uid = p.value.trimmed();
            if (uid.startsWith(u"urn:uuid:", Qt::CaseInsensitive))
                uid = uid.mid(9);
            return uid;
        }
    }
    return {};
}

} // namespace kartolino::sync

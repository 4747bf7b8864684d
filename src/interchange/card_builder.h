/*
 * Collects the properties of one card and hands over the finished Card. add() takes a parsed head
 * and its raw value, undoes quoted-printable where the head asks for it, then splits or unescapes
 * the text as the property needs. version21 is shared by these calls and changes how values are
 * unescaped, so a VERSION line affects only the properties added after it. finish() comes last,
 * because it settles the address fallback and moves the card out.
 */
#pragma once
// One card of a vCard file as the import reads it: its properties added one by one, their values
// decoded, the card made of them at END:VCARD.

#include "interchange/card.h"
#include "interchange/import_input.h"
#include "interchange/phone_kind.h"
#include "interchange/text_decoding.h"
#include "interchange/vcard_head.h"
#include "interchange/vcard_values.h"

#include <QStringList>
#include <QStringView>

namespace kartolino::interchange::vcard {

// Cards may leave off trailing components, so a missing one reads as empty instead of running past
// the list.
inline QString part(const QStringList &parts, qsizetype index) {
    return index < parts.size() ? parts[index] : QString();
}

inline bool isBinaryProperty(Property name) {
    return name == Property::Photo || name == Property::Logo || name == Property::Sound ||
           name == Property::Key;
}

struct CardBuilder {
    Card card;
    bool version21 = false;
    QStringList labels;
    int number = 0;
    qsizetype firstLine = 0;

    qsizetype cost = 0; // the estimated memory of what the card holds

    void add(const Head &head, QStringView rawValue) {
        // Left before the cost is counted: pictures, sounds and keys are not kept and take no
        // memory in the card.
        if (head.binary || isBinaryProperty(head.name))
            return;
        cost += detailCost(rawValue.size());
        QString quoted;
        // A view, to avoid copying plain values. `quoted` is declared outside the if because the
        // view may point into it until the switch is done.
        QStringView decoded = rawValue;
        if (head.quotedPrintable) {
            quoted = quotedPrintableDecoded(rawValue, head.charset);
            decoded = quoted;
        }
        switch (head.name) {
        case Property::Version:
            version21 = decoded.trimmed() == u"2.1";
            break;
        case Property::FN:
            // The first FN with text wins; a later one does not replace it.
            if (card.formattedName.isEmpty())
                card.formattedName = crlfLines(unescaped(decoded, version21)).trimmed();
            break;
        case Property::N:
            // Later N lines are ignored once a family or given name is known. "Huber;Anna;Maria"
            // fills family, given and additional in that order; prefixes and suffixes after them
            // are not read.
            if (card.family.isEmpty() && card.given.isEmpty()) {
                const QStringList p = components(decoded, version21);
                card.family = part(p, 0).trimmed();
                card.given = part(p, 1).trimmed();
                card.additional = part(p, 2).trimmed();
            }
            break;
        case Property::Adr: {
            // The order is fixed by the vCard format: post office box, extended, street, city,
            // region, postal code, country. ";;Hauptstr. 1;Wien;;1010;" leaves the first two and
            // the region empty.
            const QStringList p = components(decoded, version21);
            CardAddress address;
            address.poBox = part(p, 0);
            address.extended = part(p, 1);
            address.street = part(p, 2);
            address.city = part(p, 3).trimmed();
            address.region = part(p, 4).trimmed();
            address.postalCode = part(p, 5).trimmed();
            address.country = part(p, 6).trimmed();
            address.label = crlfLines(head.label);
            card.addresses << std::move(address);
            break;
        }
        case Property::Label:
            labels << crlfLines(unescaped(decoded, version21));
            break;
        case Property::Tel: {
            QString number = unescaped(decoded, version21).trimmed();
            // A number may come as a URI: "tel:+43123" is kept as "+43123".
            if (number.startsWith(u"tel:", Qt::CaseInsensitive))
                number = number.mid(4);
            card.phones << CardPhone{std::move(number), phoneKind(head.types), head.preferred};
            break;
        }
        case Property::Email:
            card.emails << CardEmail{unescaped(decoded, version21).trimmed(), head.preferred};
            break;
        case Property::Url:
            card.urls << unescaped(decoded, version21).trimmed();
            break;
        case Property::Note:
            card.notes << crlfLines(unescaped(decoded, version21));
            break;
        case Property::BDay:
            // Overwritten each time, so the last BDAY counts, as with ORG and TITLE.
            card.birthday = unescaped(decoded, version21).trimmed();
            break;
        case Property::Org: {
            QStringList p = components(decoded, version21);
            for (QString &s : p)
                s = s.trimmed();
            // Empty units are dropped so that "Firma;;Einkauf" becomes "Firma, Einkauf" without a
            // doubled comma.
            p.removeAll(QString());
            card.organization = p.join(QStringLiteral(", "));
            break;
        }
        case Property::Title:
            card.title = unescaped(decoded, version21).trimmed();
            break;
        default:
            break;
        }
    }

    // Call once, after the last add(): the card is moved out and the builder's own is not to be
    // used afterwards.
    Card finish() {
        // A LABEL stands for the address when the card has no ADR.
        if (card.addresses.isEmpty() && !labels.isEmpty()) {
            // Only the first LABEL is used. It stays in `label` with the parts empty, which is the
            // case where addressText() returns it.
            CardAddress address;
            address.label = labels.front();
            card.addresses << address;
        }
        return std::move(card);
    }
};

} // namespace kartolino::interchange::vcard

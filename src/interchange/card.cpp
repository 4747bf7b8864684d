/*
 * Converts between a Card, as read from another program, and the texts of a contact. mapCard() is
 * the import side: it settles the name, gives the first usable address, number, mail and URL the
 * contact's own fields, and turns what is left over into labelled lines in extras. Notes are the
 * exception and are all joined into Bemerkung. splitAddress() and splitName() go the other way,
 * guessing parts from free text. Line breaks pass through crlfLines() for multi-line texts and
 * oneLine() for single-line ones.
 */
#include "interchange/card.h"

#include "interchange/phone_kind.h"

#include <algorithm>

namespace kartolino::interchange {

namespace {

void addLine(QStringList &lines, const QString &line) {
    if (!line.isEmpty())
        lines << line;
}

// The separator goes only between parts that have text, so an empty city leaves "80331" without a
// trailing blank, and an empty family name no leading comma.
QString joinNonEmpty(std::initializer_list<QStringView> parts, QStringView separator) {
    QString joined;
    for (const QStringView part : parts) {
        const QStringView kept = part.trimmed();
        if (kept.isEmpty())
            continue;
        if (!joined.isEmpty())
            joined += separator;
        joined += kept;
    }
    return joined;
}

// A date as 1970-01-31 when it is given as 19700131 or with a time; otherwise as given.
QString readableDate(QString date) {
    date = date.trimmed();
    // "19700131T120000" is cut to "19700131" and becomes "1970-01-31"; "--0131" has neither form
    // and stays as it is.
    const qsizetype t = date.indexOf(u'T');
    if (t > 0)
        date.truncate(t);
    if (date.size() == 8 && std::all_of(date.begin(), date.end(), [](QChar c) { return c.isDigit(); }))
        return date.left(4) + u'-' + date.mid(4, 2) + u'-' + date.mid(6, 2);
    return date;
}

QString oneLine(const QString &text) {
    // Most texts have no line break: then the text without its outer blanks.
    if (!text.contains(u'\r') && !text.contains(u'\n')) {
        QString trimmed = text.trimmed();
        return trimmed.isEmpty() ? QString() : trimmed;
    }
    // Line breaks are unified first so that one split finds them all: "Hauptstr. 1\n\n 80331 Ort"
    // becomes "Hauptstr. 1, 80331 Ort".
    QStringList lines = crlfLines(text).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (QString &line : lines)
        line = line.trimmed();
    lines.removeAll(QString());
    return lines.join(QStringLiteral(", "));
}

// The items in the order a partition by `preferred` gives them (the preferred ones first, each
// group in the card's order), without copying the list.
template <typename T, typename F> void preferredFirst(const QList<T> &items, F &&f) {
    for (const T &item : items) {
        if (item.preferred)
            f(item);
    }
    for (const T &item : items) {
        if (!item.preferred)
            f(item);
    }
}

QString phoneCaption(PhoneKind kind) {
    switch (kind) {
    case PhoneKind::Cell:
        return QStringLiteral("Handy");
    case PhoneKind::Fax:
        return QStringLiteral("Fax");
    case PhoneKind::Work:
        return QStringLiteral("Firmentelefon");
    case PhoneKind::Home:
    case PhoneKind::Other:
        break;
    }
    return QStringLiteral("Telefon");
}

// Takes four or five ASCII digits, a blank and some text: "80331 Ort" fits, "123456 Ort" and
// "80331" do not. `code` and `city` are written only on success.
bool isPostalCodeLine(const QString &line, QString &code, QString &city) {
    qsizetype digits = 0;
    while (digits < line.size() && line[digits].isDigit() && line[digits].unicode() < 0x80)
        ++digits;
    if (digits < 4 || digits > 5 || digits >= line.size() || line[digits] != u' ')
        return false;
    const QString rest = line.mid(digits).trimmed();
    if (rest.isEmpty())
        return false;
    code = line.left(digits);
    city = rest;
    return true;
}

} // namespace

// Blanks alone do not count as a part, and `label` is left out because it is the fallback for when
// this is false.
bool CardAddress::hasParts() const {
    for (const QString *part : {&extended, &street, &poBox, &postalCode, &city, &region, &country}) {
        if (!part->trimmed().isEmpty())
            return true;
    }
    return false;
}

bool Card::hasName() const {
    return !formattedName.trimmed().isEmpty() || !family.trimmed().isEmpty() || !given.trimmed().isEmpty() ||
           !additional.trimmed().isEmpty();
}

QString crlfLines(QString text) {
    // Most texts have no line break, or only CR LF ones: those come back as they are.
    bool crlfOnly = true;
    // A CR followed by LF is skipped as a pair by the ++i in the test; a lone LF, or a CR with
    // anything else or nothing after it, ends the scan.
    for (qsizetype i = 0; i < text.size() && crlfOnly; ++i) {
        if (text[i] == u'\n')
            crlfOnly = false;
        else if (text[i] == u'\r')
            crlfOnly = i + 1 < text.size() && text[++i] == u'\n';
    }
    if (crlfOnly)
        return text;
    // Everything is brought to LF before LF becomes CR LF. Replacing LF directly would turn an
    // existing CR LF into CR CR LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text;
}

bool isOwnCountry(const QString &country) {
    const QString c = country.trimmed().toLower();
    return c == u"deutschland" || c == u"germany" || c == u"de" || c == u"d" || c == u"deu" || c == u"brd" ||
           c == u"bundesrepublik deutschland";
}

// As soon as one part has text the label is ignored, even if it says more. A card whose only part
// is the user's own country therefore gives an empty text.
QString addressText(const CardAddress &address) {
    if (!address.hasParts())
        return crlfLines(address.label);
    QStringList lines;
    addLine(lines, crlfLines(address.extended));
    addLine(lines, crlfLines(address.street));
    addLine(lines, crlfLines(address.poBox));
    addLine(lines, joinNonEmpty({address.postalCode, address.city}, QStringLiteral(" ")));
    addLine(lines, address.region.trimmed());
    if (!isOwnCountry(address.country))
        addLine(lines, crlfLines(address.country));
    return lines.join(QStringLiteral("\r\n"));
}

CardAddress splitAddress(const QString &anschrift) {
    CardAddress address;
    const QStringList lines = crlfLines(anschrift).split(QStringLiteral("\r\n"));
    qsizetype cityLine = -1;
    QString code, city;
    // Searched from the bottom, so a street or company line that happens to start with such a
    // number does not win over the city line below it.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (isPostalCodeLine(lines[i], code, city)) {
            cityLine = i;
            break;
        }
    }
    if (cityLine < 0) {
        address.street = crlfLines(anschrift);
    } else {
        // "Hauptstr. 1", "1010 Wien", "Österreich" on three lines gives that street, code 1010,
        // city Wien and country Österreich. A region line after the city would land in country
        // too.
        address.street = lines.mid(0, cityLine).join(QStringLiteral("\r\n"));
        address.postalCode = code;
        address.city = city;
        address.country = lines.mid(cityLine + 1).join(QStringLiteral("\r\n"));
    }
    // The whole text is kept as well, so an export can still give the address as it was written.
    address.label = crlfLines(anschrift);
    return address;
}

// "Anna Maria Huber" gives Anna Maria and Huber, as does "Huber, Anna Maria". A comma decides
// before any blank does, and a single word counts as the family name.
PersonName splitName(const QString &name) {
    const QString trimmed = name.trimmed();
    const qsizetype comma = trimmed.indexOf(u',');
    if (comma >= 0)
        return {trimmed.mid(comma + 1).trimmed(), trimmed.left(comma).trimmed()};
    const qsizetype space = trimmed.lastIndexOf(u' ');
    if (space < 0)
        return {QString(), trimmed};
    return {trimmed.left(space).trimmed(), trimmed.mid(space + 1)};
}

MappedContact mapCard(const Card &card, NameForm nameForm) {
    MappedContact mapped;
    Contact &c = mapped.contact;
    QStringList &extras = mapped.extras;

    const QString givenParts = joinNonEmpty({card.given, card.additional}, QStringLiteral(" "));
    const QString fromParts = nameForm == NameForm::FamilyCommaGiven
                                  ? joinNonEmpty({card.family, givenParts}, QStringLiteral(", "))
                                  : joinNonEmpty({givenParts, card.family}, QStringLiteral(" "));
    const QString formatted = oneLine(card.formattedName);
    // Without a family name the parts would put a given name where the family name belongs, so the
    // full name is preferred then.
    if (nameForm == NameForm::FamilyCommaGiven)
        c.Name = card.family.trimmed().isEmpty() || fromParts.isEmpty() ? formatted : fromParts;
    else
        c.Name = formatted.isEmpty() ? fromParts : formatted;
    // Reached when the chosen source was empty, for example a card with only a given name and no
    // FN.
    if (c.Name.isEmpty())
        c.Name = fromParts;
    c.Name = oneLine(c.Name); // a key in one line, also when a part held a line break

    // Counts the address that fills the field as number 1, so the first one left over is labelled
    // "Adresse 2". Mails and URLs are numbered the same way.
    int furtherAddress = 1;
    for (const CardAddress &address : card.addresses) {
        const QString text = addressText(address);
        if (text.isEmpty())
            continue;
        if (c.Anschrift.isEmpty())
            c.Anschrift = text;
        else
            extras << QStringLiteral("Adresse %1: %2").arg(++furtherAddress).arg(oneLine(text));
    }

    // Preferred numbers first, else in the card's order; each kind fills its own field once.
    preferredFirst(card.phones, [&](const CardPhone &phone) {
        QString number = oneLine(phone.number);
        if (number.isEmpty())
            return;
        // A kind without a field of its own, or whose field is already taken, goes to extras under
        // its caption. Of two mobile numbers the second becomes a "Handy: " line.
        const std::optional<Field> field = phoneField(phone.kind);
        QString *slot = field ? &c[*field] : nullptr;
        if (slot && slot->isEmpty())
            *slot = std::move(number);
        else
            extras << phoneCaption(phone.kind) + QStringLiteral(": ") + number;
    });

    int emailNumber = 1;
    preferredFirst(card.emails, [&](const CardEmail &email) {
        QString address = email.address.trimmed();
        if (address.isEmpty())
            return;
        if (c.EMail.isEmpty())
            c.EMail = std::move(address);
        else
            extras << QStringLiteral("E-Mail %1: %2").arg(++emailNumber).arg(address);
    });

    int urlNumber = 1;
    for (const QString &url : card.urls) {
        const QString text = url.trimmed();
        if (text.isEmpty())
            continue;
        if (c.URL.isEmpty())
            c.URL = text;
        else
            extras << QStringLiteral("URL %1: %2").arg(++urlNumber).arg(text);
    }

    for (const QString &note : card.notes) {
        // Only a truly empty note is skipped; the text is not trimmed, so its own blanks and
        // layout survive.
        if (note.isEmpty())
            continue;
        if (c.Bemerkung.isEmpty())
            c.Bemerkung = crlfLines(note);
        else
            c.Bemerkung += QStringLiteral("\r\n") + crlfLines(note);
    }

    if (!card.organization.trimmed().isEmpty())
        extras << QStringLiteral("Firma: ") + oneLine(card.organization);
    if (!card.title.trimmed().isEmpty())
        extras << QStringLiteral("Position: ") + oneLine(card.title);
    if (!card.birthday.trimmed().isEmpty())
        extras << QStringLiteral("Geburtstag: ") + readableDate(card.birthday);
    for (const QString &line : card.extraLines)
        extras << oneLine(line);
    // Cards from macOS and some phones write umlauts decomposed; the code page holds only the
    // composed ones.
    composeTexts(c);
    // The extras need composing separately, as composeTexts() is given only the contact.
    for (QString &extra : extras)
        extra = composedText(extra);
    return mapped;
}

} // namespace kartolino::interchange

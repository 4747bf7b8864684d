// What a table's columns mean: the layouts recognised by their header, the column each header
// name feeds, and the cards made of the rows under a mapping the user may change.

#include "interchange/csv.h"

#include "interchange/csv_formula_guard.h"
#include "interchange/import_input.h"
#include "interchange/phone_kind.h"

#include <QHash>
#include <QMap>
#include <QSet>

namespace kartolino::interchange {

// Gives each column of a parsed table a role and turns the rows into contact cards. The header
// names are examined twice, independently: once to name the layout, which is only reported, and
// once to build the mapping, which alone decides how cells are read. The mapping runs parallel to
// the header, so one index serves header, mapping and row. Within a row, values of numbered
// columns are gathered by group and join the card when the row ends. The table is only read, so
// the cards can be built again after the mapping is edited.
QString csvLayoutLabel(CsvLayout layout) {
    switch (layout) {
    case CsvLayout::OutlookGerman:
        return QStringLiteral("Outlook (deutsch)");
    case CsvLayout::OutlookEnglish:
        return QStringLiteral("Outlook (englisch)");
    case CsvLayout::Google:
        return QStringLiteral("Google Contacts");
    case CsvLayout::Kartolino:
        return QStringLiteral("Kartolino");
    case CsvLayout::Unknown:
        // Leaves the switch for the label below, which a value outside the enum would get as well.
        break;
    }
    return QStringLiteral("unbekannt");
}

namespace {

// One entry of the list below. The name is written as a reader sees it in the header; it is
// lowered only when the hash is filled.
struct Alias {
    const char16_t *name;
    CsvColumn column;
};

// Header names of the known layouts (several versions of each) and what they feed.
const QHash<QString, CsvColumn> &aliases() {
    // Built once, on the first call, and shared from then on. The keys are lower case, so a lookup
    // has to lower and trim the header name first, or "E-Mail-Adresse" would not be found.
    static const QHash<QString, CsvColumn> table = [] {
        using R = CsvRole;
        // An entry without a number keeps group 1, the default of CsvColumn. The private address
        // is group 1 and the business one group 2, which keeps street, postal code and city of the
        // two apart when a row is read. Second private and business numbers feed OtherPhone, so
        // they do not pass for the main ones.
        const Alias list[] = {
            // Kartolino
            {u"Name", {R::FullName}},
            {u"Anschrift", {R::Anschrift}},
            {u"Telefon", {R::HomePhone}},
            {u"Fax", {R::Fax}},
            {u"Handy", {R::MobilePhone}},
            {u"Firmentelefon", {R::WorkPhone}},
            {u"Email", {R::EMail}},
            {u"URL", {R::URL}},
            {u"Bemerkung", {R::Note}},
            // Outlook, German
            {u"Vorname", {R::GivenName}},
            {u"Weitere Vornamen", {R::MiddleName}},
            {u"Nachname", {R::FamilyName}},
            {u"Straße privat", {R::Street}},
            {u"Postleitzahl privat", {R::PostalCode}},
            {u"Ort privat", {R::City}},
            {u"Bundesland/Kanton privat", {R::Region}},
            {u"Region privat", {R::Region}},
            {u"Land/Region privat", {R::Country}},
            {u"Land privat", {R::Country}},
            {u"Straße geschäftlich", {R::Street, 2}},
            {u"Postleitzahl geschäftlich", {R::PostalCode, 2}},
            {u"Ort geschäftlich", {R::City, 2}},
            {u"Bundesland/Kanton geschäftlich", {R::Region, 2}},
            {u"Land/Region geschäftlich", {R::Country, 2}},
            {u"Telefon (privat)", {R::HomePhone}},
            {u"Telefon privat", {R::HomePhone}},
            {u"Telefon (privat 2)", {R::OtherPhone}},
            {u"Telefon privat 2", {R::OtherPhone}},
            {u"Mobiltelefon", {R::MobilePhone}},
            {u"Fax geschäftlich", {R::Fax}},
            {u"Fax privat", {R::Fax}},
            {u"Telefon geschäftlich", {R::WorkPhone}},
            {u"Telefon geschäftlich 2", {R::OtherPhone}},
            {u"Weiteres Telefon", {R::OtherPhone}},
            {u"E-Mail-Adresse", {R::EMail}},
            {u"E-Mail 2: Adresse", {R::EMail, 2}},
            {u"E-Mail 3: Adresse", {R::EMail, 3}},
            {u"Webseite", {R::URL}},
            {u"Notizen", {R::Note}},
            {u"Firma", {R::Organization}},
            {u"Position", {R::Title}},
            {u"Geburtstag", {R::Birthday}},
            {u"E-Mail-Typ", {R::Ignore}},
            {u"E-Mail: Angezeigter Name", {R::Ignore}},
            {u"E-Mail 2: Typ", {R::Ignore}},
            {u"E-Mail 2: Angezeigter Name", {R::Ignore}},
            {u"E-Mail 3: Typ", {R::Ignore}},
            {u"E-Mail 3: Angezeigter Name", {R::Ignore}},
            {u"Priorität", {R::Ignore}},
            {u"Privat", {R::Ignore}},
            {u"Vertraulichkeit", {R::Ignore}},
            {u"Geschlecht", {R::Ignore}},
            // Outlook, English
            {u"First Name", {R::GivenName}},
            {u"Middle Name", {R::MiddleName}},
            {u"Last Name", {R::FamilyName}},
            {u"Home Street", {R::Street}},
            {u"Home City", {R::City}},
            {u"Home State", {R::Region}},
            {u"Home Postal Code", {R::PostalCode}},
            {u"Home Country/Region", {R::Country}},
            {u"Home Country", {R::Country}},
            {u"Business Street", {R::Street, 2}},
            {u"Business City", {R::City, 2}},
            {u"Business State", {R::Region, 2}},
            {u"Business Postal Code", {R::PostalCode, 2}},
            {u"Business Country/Region", {R::Country, 2}},
            {u"Home Phone", {R::HomePhone}},
            {u"Home Phone 2", {R::OtherPhone}},
            {u"Mobile Phone", {R::MobilePhone}},
            {u"Home Fax", {R::Fax}},
            {u"Business Fax", {R::Fax}},
            {u"Business Phone", {R::WorkPhone}},
            {u"Business Phone 2", {R::OtherPhone}},
            {u"Other Phone", {R::OtherPhone}},
            {u"E-mail Address", {R::EMail}},
            {u"E-mail 2 Address", {R::EMail, 2}},
            {u"E-mail 3 Address", {R::EMail, 3}},
            {u"Web Page", {R::URL}},
            {u"Notes", {R::Note}},
            {u"Company", {R::Organization}},
            {u"Job Title", {R::Title}},
            {u"Birthday", {R::Birthday}},
            {u"E-mail Type", {R::Ignore}},
            {u"E-mail Display Name", {R::Ignore}},
            {u"E-mail 2 Type", {R::Ignore}},
            {u"E-mail 2 Display Name", {R::Ignore}},
            {u"E-mail 3 Type", {R::Ignore}},
            {u"E-mail 3 Display Name", {R::Ignore}},
            {u"Priority", {R::Ignore}},
            {u"Private", {R::Ignore}},
            {u"Sensitivity", {R::Ignore}},
            {u"Gender", {R::Ignore}},
            // Google Contacts (the older layout; the newer one shares First/Middle/Last Name, Notes,
            // Birthday)
            {u"Given Name", {R::GivenName}},
            {u"Additional Name", {R::MiddleName}},
            {u"Family Name", {R::FamilyName}},
            {u"File As", {R::FullName}},
            {u"Organization Name", {R::Organization}},
            {u"Organization 1 - Name", {R::Organization}},
            {u"Organization Title", {R::Title}},
            {u"Organization 1 - Title", {R::Title}},
            {u"Group Membership", {R::Ignore}},
            {u"Labels", {R::Ignore}},
            {u"Photo", {R::Ignore}},
        };
        QHash<QString, CsvColumn> hash;
        for (const Alias &alias : list)
            hash.insert(QString::fromUtf16(alias.name).toLower(), alias.column);
        return hash;
    }();
    return table;
}

// Google's numbered columns: "Phone 2 - Value", "E-mail 1 - Label", "Address 1 - Street", ...
bool googleColumn(const QString &header, CsvColumn &column) {
    const qsizetype dash = header.indexOf(QStringLiteral(" - "));
    if (dash < 0)
        return false;
    const QString head = header.left(dash).trimmed().toLower();
    const QString what = header.mid(dash + 3).trimmed().toLower();
    const qsizetype space = head.lastIndexOf(u' ');
    bool ok = false;
    // A head without a space, as in "Phone - Value", has no number: ok stays false and the name is
    // rejected. Group 0 and negative numbers are rejected too, since groups count from 1.
    const int group = space < 0 ? 0 : head.mid(space + 1).toInt(&ok);
    if (!ok || group < 1)
        return false;
    const QString kind = head.left(space);
    column.group = group;
    if (kind == u"phone") {
        if (what == u"value")
            column.role = CsvRole::PhoneValue;
        else if (what == u"label" || what == u"type")
            column.role = CsvRole::PhoneLabel;
        else
            return false;
        return true;
    }
    if (kind == u"e-mail") {
        // Unlike with phones, a part other than the value is claimed and ignored: the label of an
        // e-mail address does not reach the card.
        column.role = what == u"value" ? CsvRole::EMail : CsvRole::Ignore;
        return true;
    }
    if (kind == u"website") {
        column.role = what == u"value" ? CsvRole::URL : CsvRole::Ignore;
        return true;
    }
    if (kind == u"address") {
        // Post office box and extended address feed Street like the street itself; csvCards joins
        // them as further lines of the same address.
        static const QHash<QString, CsvRole> parts{
            {QStringLiteral("formatted"), CsvRole::Anschrift},
            {QStringLiteral("street"), CsvRole::Street},
            {QStringLiteral("city"), CsvRole::City},
            {QStringLiteral("region"), CsvRole::Region},
            {QStringLiteral("postal code"), CsvRole::PostalCode},
            {QStringLiteral("country"), CsvRole::Country},
            {QStringLiteral("po box"), CsvRole::Street},
            {QStringLiteral("extended address"), CsvRole::Street},
            {QStringLiteral("label"), CsvRole::Ignore},
            {QStringLiteral("type"), CsvRole::Ignore},
        };
        const auto it = parts.find(what);
        // An unknown address part is left to become Extra, so its text is not lost.
        if (it == parts.end())
            return false;
        column.role = *it;
        return true;
    }
    if (kind == u"organization") {
        // The group number is set here as well, but csvCards does not look at it for these roles:
        // with two organizations in a row, the later non-empty column wins.
        column.role = what == u"name"    ? CsvRole::Organization
                      : what == u"title" ? CsvRole::Title
                                         : CsvRole::Ignore;
        return true;
    }
    return false;
}

// Takes off one apostrophe at most: "'=1+1" becomes "=1+1" and "''x" becomes "'x", while "'abc"
// and a lone apostrophe stay as they are. Taking off more would eat an apostrophe that belongs to
// the text.
QString withoutFormulaGuard(const QString &cell) {
    return guardedByApostrophe(cell) ? cell.mid(1) : cell;
}

// Finds the kind by parts of the label, in German or English, and the first match wins. Fax is
// tested first so that "Work Fax" becomes a fax and not a work number. A label that matches
// nothing, or an empty one, gives Home, so a number without a label column counts as a private
// phone.
PhoneKind phoneKindFromLabel(const QString &label) {
    const QString l = label.toLower();
    if (l.contains(u"fax"))
        return PhoneKind::Fax;
    if (l.contains(u"mobil") || l.contains(u"cell") || l.contains(u"handy"))
        return PhoneKind::Cell;
    if (l.contains(u"work") || l.contains(u"geschäft") || l.contains(u"büro") || l.contains(u"business"))
        return PhoneKind::Work;
    if (l.contains(u"pager"))
        return PhoneKind::Other;
    return PhoneKind::Home;
}

// Google puts several values in one cell: "a ::: b".
QStringList cellValues(const QString &cell) {
    QStringList values = cell.split(QStringLiteral(" ::: "));
    for (QString &v : values)
        v = v.trimmed();
    values.removeAll(QString());
    return values;
}

} // namespace

// Goes from the most specific sign to the weakest, and the order matters: the newer Google header
// also has "First Name" and "Last Name", so the numbered columns must be looked for before the
// English Outlook names.
CsvLayout detectCsvLayout(const QStringList &header) {
    QSet<QString> names;
    for (const QString &h : header)
        names.insert(h.trimmed().toLower());
    bool kartolino = true;
    // All captions must be there, in any order, and further columns do no harm. A single missing
    // caption sends the header on to the other tests.
    for (const FieldInfo &info : contactFields)
        kartolino = kartolino && names.contains(QString::fromUtf16(info.caption).toLower());
    if (kartolino)
        return CsvLayout::Kartolino;
    // One numbered column is enough: "First Name" beside "Phone 1 - Value" is Google, not Outlook.
    for (const QString &h : header) {
        CsvColumn column;
        if (googleColumn(h, column))
            return CsvLayout::Google;
    }
    if (names.contains(QStringLiteral("given name")) || names.contains(QStringLiteral("family name")))
        return CsvLayout::Google;
    if (names.contains(QStringLiteral("vorname")) || names.contains(QStringLiteral("nachname")))
        return CsvLayout::OutlookGerman;
    if (names.contains(QStringLiteral("first name")) || names.contains(QStringLiteral("last name")))
        return CsvLayout::OutlookEnglish;
    return CsvLayout::Unknown;
}

QString csvRoleLabel(CsvRole role) {
    switch (role) {
    case CsvRole::Ignore:
        return QStringLiteral("ignorieren");
    case CsvRole::Extra:
        return QStringLiteral("in die Bemerkung");
    case CsvRole::FullName:
        return QStringLiteral("Name");
    case CsvRole::GivenName:
        return QStringLiteral("Vorname");
    case CsvRole::MiddleName:
        return QStringLiteral("weitere Vornamen");
    case CsvRole::FamilyName:
        return QStringLiteral("Nachname");
    case CsvRole::Anschrift:
        return QStringLiteral("Anschrift");
    case CsvRole::Street:
        return QStringLiteral("Straße");
    case CsvRole::PostalCode:
        return QStringLiteral("PLZ");
    case CsvRole::City:
        return QStringLiteral("Ort");
    case CsvRole::Region:
        return QStringLiteral("Bundesland");
    case CsvRole::Country:
        return QStringLiteral("Land");
    case CsvRole::HomePhone:
        return QStringLiteral("Telefon");
    case CsvRole::WorkPhone:
        return QStringLiteral("Firmentelefon");
    case CsvRole::MobilePhone:
        return QStringLiteral("Handy");
    case CsvRole::Fax:
        return QStringLiteral("Fax");
    case CsvRole::OtherPhone:
        return QStringLiteral("weiteres Telefon");
    case CsvRole::PhoneLabel:
        return QStringLiteral("Art der Nummer");
    case CsvRole::PhoneValue:
        return QStringLiteral("Nummer");
    case CsvRole::EMail:
        return QStringLiteral("E-Mail");
    case CsvRole::URL:
        return QStringLiteral("URL");
    case CsvRole::Note:
        return QStringLiteral("Bemerkung");
    case CsvRole::Organization:
        return QStringLiteral("Firma");
    case CsvRole::Title:
        return QStringLiteral("Position");
    case CsvRole::Birthday:
        return QStringLiteral("Geburtstag");
    }
    // Reached only by a value outside the enum, since every role returns above. A new role needs
    // its own case, or the mapping list would show an empty text for it.
    return QString();
}

// Gives exactly one entry per header column, in the header's order, because csvCards pairs them by
// index. The fixed names are tried first and the numbered pattern only after them.
CsvMapping csvMappingFor(const QStringList &header) {
    CsvMapping mapping;
    const auto &known = aliases();
    for (const QString &h : header) {
        CsvColumn column;
        const auto it = known.find(h.trimmed().toLower());
        if (it != known.end())
            column = *it;
        else if (!googleColumn(h, column))
            column = CsvColumn{CsvRole::Extra, 1};
        mapping << column;
    }
    return mapping;
}

// Works in two steps for each row: the cells are sorted into the card or into maps by group, then
// the maps are emptied into the card. A null messages pointer is allowed and only loses the
// messages. The mapping may be shorter than the rows; cells beyond it are not read.
QList<Card> csvCards(const CsvTable &table, const CsvMapping &mapping, QStringList *messages) {
    QList<Card> cards;
    cards.reserve(table.rows.size());
    // Runs on over all rows, also those left out later, and is never reset: the limit holds for
    // the whole table, not for a row.
    qsizetype memory = 0; // the estimated memory of the cards made
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        const CsvRow &row = table.rows[r];
        Card card;
        // The line the row starts on in the file, not its index: quoted line breaks and blank
        // lines make the two differ.
        card.origin = QStringLiteral("Zeile %1").arg(table.rowLine.value(r));
        // These maps are ordered by group, so group 1 reaches the card before group 2 even when
        // its columns stand further right. Columns sharing a group meet in one entry.
        QMap<int, CardAddress> addresses;
        QMap<int, QStringList> emails;
        QMap<int, QStringList> urls;
        QMap<int, QString> phoneLabels;
        QMap<int, QStringList> phoneValues;
        bool anything = false;
        for (qsizetype col = 0; col < row.size() && col < mapping.size(); ++col) {
            // The guard is judged on the cell as the table holds it, before any trimming, because
            // it is recognised by the first two characters.
            const QString cell = crlfLines(withoutFormulaGuard(row[col]));
            if (cell.trimmed().isEmpty())
                continue;
            // Set for ignored columns too, so a row with nothing but ignored content is reported
            // as nameless instead of being passed over silently.
            anything = true;
            // A label per cell repeats the header in every row: bounded like the cells themselves.
            memory += detailCost(cell.size() +
                                 (mapping[col].role == CsvRole::Extra ? table.header.value(col).size() : 0));
            if (memory > importDetailMemoryLimit) {
                // The messages gathered so far are replaced, not extended: no card is returned, so
                // notes about single skipped rows would only hide the reason.
                if (messages)
                    *messages = QStringList{tooManyDetailsMessage(importDetailMemoryLimit)};
                return {};
            }
            const CsvColumn column = mapping[col];
            // Only an address column makes an address: one per column group of every row would
            // cost more than the table.
            auto address = [&]() -> CardAddress & { return addresses[column.group]; };
            switch (column.role) {
            case CsvRole::Ignore:
                break;
            case CsvRole::Extra:
                card.extraLines << table.header.value(col) + QStringLiteral(": ") + cell.trimmed();
                break;
            case CsvRole::FullName:
                // For a field with one value the last non-empty column wins. An empty one cannot
                // wipe out an earlier value, since empty cells never get this far.
                card.formattedName = cell.trimmed();
                break;
            case CsvRole::GivenName:
                card.given = cell.trimmed();
                break;
            case CsvRole::MiddleName:
                card.additional = cell.trimmed();
                break;
            case CsvRole::FamilyName:
                card.family = cell.trimmed();
                break;
            case CsvRole::Anschrift:
                address().label = cell;
                break;
            case CsvRole::Street:
                // Street cells of one group become lines in column order: "Hauptstr. 5" followed
                // by a box cell "Postfach 12" gives two lines. The first cell is taken alone, so
                // the text does not begin with a line break.
                address().street =
                    address().street.isEmpty() ? cell : address().street + QStringLiteral("\r\n") + cell;
                break;
            case CsvRole::PostalCode:
                address().postalCode = cell.trimmed();
                break;
            case CsvRole::City:
                address().city = cell.trimmed();
                break;
            case CsvRole::Region:
                address().region = cell.trimmed();
                break;
            case CsvRole::Country:
                address().country = cell;
                break;
            case CsvRole::HomePhone:
                // Columns with a fixed kind add their number at once, in column order. Numbered
                // ones wait for the end of the row and so come after these.
                card.phones << CardPhone{cell.trimmed(), PhoneKind::Home, false};
                break;
            case CsvRole::WorkPhone:
                card.phones << CardPhone{cell.trimmed(), PhoneKind::Work, false};
                break;
            case CsvRole::MobilePhone:
                card.phones << CardPhone{cell.trimmed(), PhoneKind::Cell, false};
                break;
            case CsvRole::Fax:
                card.phones << CardPhone{cell.trimmed(), PhoneKind::Fax, false};
                break;
            case CsvRole::OtherPhone:
                card.phones << CardPhone{cell.trimmed(), PhoneKind::Other, false};
                break;
            case CsvRole::PhoneLabel:
                // Only remembered here, because the label may stand before or after its value. The
                // kind is worked out when the whole row has been read.
                phoneLabels[column.group] = cell;
                break;
            case CsvRole::PhoneValue:
                phoneValues[column.group] << cellValues(cell);
                break;
            case CsvRole::EMail:
                emails[column.group] << cellValues(cell);
                break;
            case CsvRole::URL:
                urls[column.group] << cellValues(cell);
                break;
            case CsvRole::Note:
                card.notes << cell;
                break;
            case CsvRole::Organization:
                card.organization = cell;
                break;
            case CsvRole::Title:
                card.title = cell;
                break;
            case CsvRole::Birthday:
                card.birthday = cell;
                break;
            }
        }
        // A row of empty cells, such as a line of separators only, is passed over without a
        // message.
        if (!anything)
            continue;
        for (const CardAddress &address : std::as_const(addresses))
            card.addresses << address;
        for (auto it = phoneValues.cbegin(); it != phoneValues.cend(); ++it) {
            // One label serves all numbers of its group: the label "Mobile" with the value "12 :::
            // 34" gives two mobile numbers.
            for (const QString &number : it.value())
                card.phones << CardPhone{number, phoneKindFromLabel(phoneLabels.value(it.key())), false};
        }
        for (const QStringList &group : std::as_const(emails)) {
            for (const QString &address : group)
                card.emails << CardEmail{address, false};
        }
        for (const QStringList &group : std::as_const(urls))
            card.urls << group;
        if (!card.hasName()) {
            if (messages)
                *messages << QStringLiteral("%1 übersprungen: die Zeile hat keinen Namen.").arg(card.origin);
            continue;
        }
        cards << card;
    }
    return cards;
}

// Stops at the first step that leaves nothing to work on. Messages about skipped rows are kept
// beside the cards, so a partly readable file still counts as a success and has an empty error.
CsvReadResult readCsv(QIODevice &device) {
    CsvReadResult result;
    result.table = readCsvTable(device);
    if (!result.table.error.isEmpty()) {
        result.error = result.table.error;
        return result;
    }
    result.layout = detectCsvLayout(result.table.header);
    result.mapping = csvMappingFor(result.table.header);
    result.cards = csvCards(result.table, result.mapping, &result.messages);
    if (result.cards.isEmpty()) {
        result.error =
            result.messages.isEmpty()
                ? QStringLiteral("Die Datei enthält keine Kontakte, nur eine Kopfzeile.")
                : QStringLiteral("Keine Zeile kann eingelesen werden.\n") + result.messages.join(u'\n');
    }
    return result;
}

} // namespace kartolino::interchange

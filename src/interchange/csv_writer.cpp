// Writing contacts as a CSV file in one of the export layouts.

#include "interchange/csv.h"

#include "interchange/csv_formula_guard.h"

#include <functional>

namespace kartolino::interchange {

namespace {

// One column of the file: its header and the function that takes its cell out of a contact. The
// header line and the data rows are built from the same list, so they cannot fall out of step. The
// header is a bare pointer that owns nothing: its text must outlive the list and end in a zero
// unit, because csvBytes reads it with QString::fromUtf16.
struct ExportColumn {
    const char16_t *header;
    std::function<QString(const Contact &, const PersonName &, const CardAddress &)> value;
};

// The order of this list is the order of the columns in the file. Each value function is handed
// the contact together with its name and address, already split by csvBytes, and picks what it
// needs. Both Outlook layouts share the one list with German headers.
QList<ExportColumn> exportColumns(CsvLayout layout) {
    using C = const Contact &;
    using N = const PersonName &;
    using A = const CardAddress &;
    // Gives the label only beside a filled value, so a missing phone number does not leave a lone
    // "Home" in the row. The column functions capture this by copy because they are called after
    // exportColumns has returned.
    auto labelIf = [](const QString &value, const QString &label) {
        return value.isEmpty() ? QString() : label;
    };
    switch (layout) {
    case CsvLayout::OutlookGerman:
    case CsvLayout::OutlookEnglish:
        return {
            {u"Vorname", [](C, N n, A) { return n.given; }},
            {u"Nachname", [](C, N n, A) { return n.family; }},
            {u"Straße privat", [](C, N, A a) { return a.street; }},
            {u"Postleitzahl privat", [](C, N, A a) { return a.postalCode; }},
            {u"Ort privat", [](C, N, A a) { return a.city; }},
            {u"Land/Region privat", [](C, N, A a) { return a.country; }},
            {u"Telefon (privat)", [](C c, N, A) { return c.Telefon; }},
            {u"Fax privat", [](C c, N, A) { return c.Fax; }},
            {u"Mobiltelefon", [](C c, N, A) { return c.Handy; }},
            {u"Telefon geschäftlich", [](C c, N, A) { return c.Firmentelefon; }},
            {u"E-Mail-Adresse", [](C c, N, A) { return c.EMail; }},
            {u"Webseite", [](C c, N, A) { return c.URL; }},
            {u"Notizen", [](C c, N, A) { return c.Bemerkung; }},
        };
    case CsvLayout::Google:
        // Each kind of number has a fixed slot and nothing moves up: a contact with only Handy set
        // leaves the Phone 1 pair empty and puts "Mobile" and the number into the Phone 2 pair.
        return {
            {u"First Name", [](C, N n, A) { return n.given; }},
            {u"Middle Name", [](C, N, A) { return QString(); }},
            {u"Last Name", [](C, N n, A) { return n.family; }},
            {u"File As", [](C c, N, A) { return c.Name; }},
            {u"Notes", [](C c, N, A) { return c.Bemerkung; }},
            {u"E-mail 1 - Label", [=](C c, N, A) { return labelIf(c.EMail, QStringLiteral("* Home")); }},
            {u"E-mail 1 - Value", [](C c, N, A) { return c.EMail; }},
            {u"Phone 1 - Label", [=](C c, N, A) { return labelIf(c.Telefon, QStringLiteral("Home")); }},
            {u"Phone 1 - Value", [](C c, N, A) { return c.Telefon; }},
            {u"Phone 2 - Label", [=](C c, N, A) { return labelIf(c.Handy, QStringLiteral("Mobile")); }},
            {u"Phone 2 - Value", [](C c, N, A) { return c.Handy; }},
            {u"Phone 3 - Label", [=](C c, N, A) { return labelIf(c.Firmentelefon, QStringLiteral("Work")); }},
            {u"Phone 3 - Value", [](C c, N, A) { return c.Firmentelefon; }},
            {u"Phone 4 - Label", [=](C c, N, A) { return labelIf(c.Fax, QStringLiteral("Home Fax")); }},
            {u"Phone 4 - Value", [](C c, N, A) { return c.Fax; }},
            {u"Address 1 - Label", [=](C c, N, A) { return labelIf(c.Anschrift, QStringLiteral("Home")); }},
            {u"Address 1 - Formatted", [](C c, N, A) { return c.Anschrift; }},
            {u"Address 1 - Street", [](C, N, A a) { return a.street; }},
            {u"Address 1 - City", [](C, N, A a) { return a.city; }},
            {u"Address 1 - Postal Code", [](C, N, A a) { return a.postalCode; }},
            {u"Address 1 - Country", [](C, N, A a) { return a.country; }},
            {u"Website 1 - Label", [=](C c, N, A) { return labelIf(c.URL, QStringLiteral("Homepage")); }},
            {u"Website 1 - Value", [](C c, N, A) { return c.URL; }},
        };
    case CsvLayout::Kartolino:
    case CsvLayout::Unknown:
        break;
    }
    // Kartolino and Unknown both end up here: one column per entry of contactFields, in that
    // order, with name and address unsplit. A field added to that table is exported without a
    // change here.
    QList<ExportColumn> columns;
    for (const FieldInfo &info : contactFields) {
        const Field field = info.field;
        columns << ExportColumn{info.caption, [field](C c, N, A) { return c[field]; }};
    }
    return columns;
}

// "+49 30 1234", "+1 (555) 123-4567": digits and the usual marks, no letters, no function and no cell
// reference. A spreadsheet can at most compute with it; every importer expects the number as it is.
bool phoneNumber(QStringView value) {
    if (!value.startsWith(u'+'))
        return false;
    bool digit = false;
    for (const QChar c : value.mid(1)) {
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c != u' ' && c != u'/' && c != u'(' && c != u')' && c != u'-' && c != u'.')
            return false;
    }
    // A plus followed by nothing but marks, such as "+ ()", passes the loop and is turned down
    // here.
    return digit;
}

bool needsFormulaGuard(const QString &value) {
    // Must come first, since value[0] below needs at least one character.
    if (value.isEmpty())
        return false;
    if (startsFormula(value[0]))
        return !phoneNumber(value);
    return guardedByApostrophe(value);
}

// Appends one cell without its separator. The steps depend on their order: the apostrophe is part
// of the value, so it goes in before the quoting is decided and ends up inside the quotes.
void appendCell(QString &out, const QString &text, QChar separator) {
    const QString value = needsFormulaGuard(text) ? u'\'' + text : text;
    // Depends on the layout's separator: "Berlin, Mitte" is quoted in a comma file and stays bare
    // in a semicolon file. Spaces at either end are quoted so that a reader does not trim them.
    const bool quote = value.contains(separator) || value.contains(u'"') || value.contains(u'\r') ||
                       value.contains(u'\n') || value.startsWith(u' ') || value.endsWith(u' ');
    if (!quote) {
        out += value;
        return;
    }
    out += u'"';
    // Quotes inside the value are doubled: a;"b" becomes "a;""b""" in the file.
    for (const QChar c : value) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
}

} // namespace

// Builds the whole file as one string and encodes it once at the end. Without contacts the result
// still holds the header line.
QByteArray csvBytes(const QList<Contact> &contacts, CsvLayout layout) {
    if (layout == CsvLayout::OutlookEnglish)
        layout = CsvLayout::OutlookGerman; // exported for German Excel only
    const QList<ExportColumn> columns = exportColumns(layout);
    const QChar separator = layout == CsvLayout::Google ? u',' : u';';
    const bool bom = layout != CsvLayout::Google;

    QString text;
    // A guess of 200 characters a line, header included, to save reallocations; longer text simply
    // grows the string.
    text.reserve((contacts.size() + 1) * 200);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i)
            text += separator;
        appendCell(text, QString::fromUtf16(columns[i].header), separator);
    }
    text += QStringLiteral("\r\n");
    for (const Contact &c : contacts) {
        // Split once per contact rather than in the column functions, as several columns read
        // parts of the same name or address.
        const PersonName name = splitName(c.Name);
        const CardAddress address = splitAddress(c.Anschrift);
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i)
                text += separator;
            appendCell(text, columns[i].value(c, name, address), separator);
        }
        text += QStringLiteral("\r\n");
    }
    // The byte order mark goes in front of the encoded bytes; Excel needs it to read the file as
    // UTF-8 instead of the system's code page.
    QByteArray out = bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    out += text.toUtf8();
    return out;
}

bool writeCsv(QIODevice &device, const QList<Contact> &contacts, CsvLayout layout, QString *error) {
    const QByteArray bytes = csvBytes(contacts, layout);
    // Catches both a short write and the -1 of a failed one. By then part of the file may already
    // have been written.
    if (device.write(bytes) != bytes.size()) {
        if (error)
            *error =
                QStringLiteral("Die CSV-Datei kann nicht geschrieben werden: %1").arg(device.errorString());
        return false;
    }
    return true;
}

} // namespace kartolino::interchange

// Reading CSV files: layouts recognised by their header, the column mapping, RFC 4180 cells, bad input.

#include "interchange/csv.h"
#include "interchange/import_input.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTest>

using namespace kartolino;
using namespace kartolino::interchange;

// Qt Test keeps each data column in a QVariant, so Contact must be known as a metatype before
// addColumn and QFETCH use it. The macro has to stand outside the namespaces, which is why it
// comes before the anonymous one.
Q_DECLARE_METATYPE(kartolino::Contact)

namespace {

// Takes the bytes by value because QBuffer needs a pointer to a QByteArray it may change; the copy
// outlives the buffer built on it. A plain string literal passed here ends at its first NUL, so
// input holding one must come as a QByteArray with its length.
CsvReadResult read(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readCsv(buffer);
}

// Builds an expected contact from the named fields alone. The others stay as a new Contact has
// them, so a row that omits a field also expects nothing to be put there.
Contact with(std::initializer_list<std::pair<Field, QString>> texts) {
    Contact c;
    for (const auto &[field, text] : texts)
        c[field] = text;
    return c;
}

} // namespace

// Qt Test pairs a slot with the one of the same name plus "_data" and runs it once for each row
// that one adds. The rows go through read(), then layouts() maps the single card to a contact,
// while badInput() looks only at the error and the empty card list.
class CsvReader : public QObject {
    Q_OBJECT
private slots:
    void layouts_data();
    void layouts();
    void changedMapping();
    void badInput_data();
    void badInput();
    void wideHeaderOverShortRows();
};

void CsvReader::layouts_data() {
    // The German bytes are Windows-1252, written as hex escapes. Such an escape takes in every hex
    // digit after it, so a literal is split where an "e" or "f" follows, as in "Stra\xdf" "e
    // privat"; joined up, it would no longer be one byte.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("layout");
    QTest::addColumn<Contact>("expected");
    // Compared as a list, so order counts: the extras follow the columns. In the German row the
    // priority "Normal" and the country "Deutschland" are expected neither here nor in the
    // address.
    QTest::addColumn<QStringList>("extras");
    using F = Field;
    // German Excel: ';', Windows-1252, a street over two lines, a second e-mail and an unknown column.
    QTest::newRow("Outlook German")
        << QByteArray("Vorname;Nachname;Stra\xdf"
                      "e privat;Postleitzahl privat;Ort privat;Land/Region privat;Telefon privat;"
                      "Mobiltelefon;Fax gesch\xe4"
                      "ftlich;Telefon gesch\xe4"
                      "ftlich;E-Mail-Adresse;E-Mail 2: Adresse;Webseite;Notizen;Firma;Geburtstag;"
                      "Priorit\xe4t;Lieblingsfarbe\r\n"
                      "J\xfcrgen;Wei\xdf;\"Hinterhaus\r\nK\xf6nigstr. 1\";70173;Stuttgart;Deutschland;0711 "
                      "1;0171 2;0711 3;"
                      "0711 4;j@w.de;j2@w.de;w.de;\"Notiz mit \"\"Zitat\"\"; und Semikolon\";Wei\xdf "
                      "GmbH;31.01.1970;"
                      "Normal;blau\r\n")
        << int(CsvLayout::OutlookGerman)
        << with({{F::Name, u"Jürgen Weiß"_qs},
                 {F::Anschrift, u"Hinterhaus\r\nKönigstr. 1\r\n70173 Stuttgart"_qs},
                 {F::Telefon, u"0711 1"_qs},
                 {F::Fax, u"0711 3"_qs},
                 {F::Handy, u"0171 2"_qs},
                 {F::Firmentelefon, u"0711 4"_qs},
                 {F::EMail, u"j@w.de"_qs},
                 {F::URL, u"w.de"_qs},
                 {F::Bemerkung, u"Notiz mit \"Zitat\"; und Semikolon"_qs}})
        << QStringList{u"E-Mail 2: j2@w.de"_qs, u"Firma: Weiß GmbH"_qs, u"Geburtstag: 31.01.1970"_qs,
                       u"Lieblingsfarbe: blau"_qs};
    // The city column stands before the postal code, yet the address must read "12345 Leeds". A
    // foreign country gets its own last line, and the bare line feed inside the quoted note comes
    // out as CR LF.
    QTest::newRow("Outlook English")
        << QByteArray(
               "\"First Name\",\"Last Name\",\"Home Street\",\"Home City\",\"Home Postal Code\","
               "\"Home Country/Region\",\"Home Phone\",\"Mobile Phone\",\"Business Fax\",\"Business Phone\","
               "\"E-mail Address\",\"Web Page\",\"Notes\",\"Sensitivity\"\r\n"
               "\"Anna\",\"Smith\",\"1 Main St\",\"Leeds\",\"12345\",\"United "
               "Kingdom\",\"1\",\"2\",\"3\",\"4\","
               "\"a@s.uk\",\"s.uk\",\"Line 1\nLine 2\",\"Normal\"\r\n")
        << int(CsvLayout::OutlookEnglish)
        << with({{F::Name, u"Anna Smith"_qs},
                 {F::Anschrift, u"1 Main St\r\n12345 Leeds\r\nUnited Kingdom"_qs},
                 {F::Telefon, u"1"_qs},
                 {F::Fax, u"3"_qs},
                 {F::Handy, u"2"_qs},
                 {F::Firmentelefon, u"4"_qs},
                 {F::EMail, u"a@s.uk"_qs},
                 {F::URL, u"s.uk"_qs},
                 {F::Bemerkung, u"Line 1\r\nLine 2"_qs}})
        << QStringList();
    // The label column decides where its value goes: "Mobile" to Handy, "Work Fax" to Fax. One
    // cell can hold several values parted by ":::"; the first becomes EMail, the second an extra.
    QTest::newRow("Google current")
        << QByteArray("First Name,Middle Name,Last Name,Notes,Labels,E-mail 1 - Label,E-mail 1 - Value,"
                      "Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,Phone 2 - Value,Address 1 - Label,"
                      "Address 1 - Formatted,Address 1 - Street,Address 1 - City,Address 1 - Postal Code,"
                      "Address 1 - Country,Website 1 - Label,Website 1 - Value\n"
                      "Eva,Maria,Klein,Hallo,* myContacts,* Home,e@k.de ::: e2@k.de,Mobile,0170 1,Work Fax,"
                      "089 2,Home,\"Weg 5\n80331 M\xc3\xbcnchen\",Weg 5,M\xc3\xbcnchen,80331,DE,,k.de\n")
        << int(CsvLayout::Google)
        << with({{F::Name, u"Eva Maria Klein"_qs},
                 {F::Anschrift, u"Weg 5\r\n80331 München"_qs},
                 {F::Fax, u"089 2"_qs},
                 {F::Handy, u"0170 1"_qs},
                 {F::EMail, u"e@k.de"_qs},
                 {F::URL, u"k.de"_qs},
                 {F::Bemerkung, u"Hallo"_qs}})
        << QStringList{u"E-Mail 2: e2@k.de"_qs};
    // Here the kind columns end in "Type" instead of "Label", and the full name stands beside its
    // parts. The name must come out once, as "Tom Alt".
    QTest::newRow("Google older")
        << QByteArray(
               "Name,Given Name,Family Name,E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value,"
               "Phone 2 - Type,Phone 2 - Value,Group Membership\n"
               "Tom Alt,Tom,Alt,* Work,t@a.de,Home,030 1,Work,030 2,* My Contacts\n")
        << int(CsvLayout::Google)
        << with({{F::Name, u"Tom Alt"_qs},
                 {F::Telefon, u"030 1"_qs},
                 {F::Firmentelefon, u"030 2"_qs},
                 {F::EMail, u"t@a.de"_qs}})
        << QStringList();
    // The comma in "Müller, Hans" must neither split the cell nor turn the name round.
    QTest::newRow("Kartolino, tab separated")
        << QByteArray("Name\tAnschrift\tTelefon\tFax\tHandy\tFirmentelefon\tEmail\tURL\tBemerkung\n"
                      "M\xc3\xbcller, Hans\t\"Weg 1\r\nPostfach\"\t1\t2\t3\t4\tm@h.de\th.de\tNotiz\n")
        << int(CsvLayout::Kartolino)
        << with({{F::Name, u"Müller, Hans"_qs},
                 {F::Anschrift, u"Weg 1\r\nPostfach"_qs},
                 {F::Telefon, u"1"_qs},
                 {F::Fax, u"2"_qs},
                 {F::Handy, u"3"_qs},
                 {F::Firmentelefon, u"4"_qs},
                 {F::EMail, u"m@h.de"_qs},
                 {F::URL, u"h.de"_qs},
                 {F::Bemerkung, u"Notiz"_qs}})
        << QStringList();
}

void CsvReader::layouts() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, layout);
    QFETCH(Contact, expected);
    QFETCH(QStringList, extras);
    const CsvReadResult result = read(bytes);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(int(result.layout), layout);
    // A failed QCOMPARE leaves the function, so cards[0] below is reached only when there is a
    // card.
    QCOMPARE(result.cards.size(), 1);
    const MappedContact mapped = mapCard(result.cards[0], NameForm::FullName);
    // Goes through all of contactFields, so a value landing in a field the row doesn't name fails
    // too.
    for (const FieldInfo &info : contactFields)
        QCOMPARE(mapped.contact[info.field], expected[info.field]);
    QCOMPARE(mapped.extras, extras);
}

void CsvReader::changedMapping() {
    // A column the caller points elsewhere: "Info" into Handy, "Telefon" ignored; an empty row passed over,
    // a row without a name left out with its line.
    const CsvReadResult result = read("Name;Telefon;Info\r\nA;1;0171\r\n;;\r\n;2;x\r\n");
    QCOMPARE(result.layout, CsvLayout::Unknown);
    QCOMPARE(result.mapping, (CsvMapping{{CsvRole::FullName}, {CsvRole::HomePhone}, {CsvRole::Extra}}));
    QCOMPARE(result.messages, QStringList{u"Zeile 4 übersprungen: die Zeile hat keinen Namen."_qs});
    QCOMPARE(mapCard(result.cards[0], NameForm::FullName).extras, QStringList{u"Info: 0171"_qs});

    // A mapping has one entry per column, in header order: 1 is "Telefon", 2 is "Info".
    CsvMapping mapping = result.mapping;
    mapping[1] = {CsvRole::Ignore};
    mapping[2] = {CsvRole::MobilePhone};
    // Works on the table already read, so a new mapping doesn't need the file again. The nameless
    // row is left out here as well.
    const QList<Card> cards = csvCards(result.table, mapping);
    QCOMPARE(cards.size(), 1);
    const MappedContact mapped = mapCard(cards[0], NameForm::FullName);
    QCOMPARE(mapped.contact.Telefon, QString());
    QCOMPARE(mapped.contact.Handy, u"0171"_qs);
    // An ignored column's value is dropped, not kept as an extra, and "Info" is no longer one once
    // it has a field.
    QCOMPARE(mapped.extras, QStringList());
}

void CsvReader::badInput_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QByteArray("") << u"Die Datei ist leer."_qs;
    QTest::newRow("more cells than the header")
        << QByteArray("Name;Telefon\r\nA;1\r\n\"B\r\nzwei\";2\r\nC;3;zu viel\r\n")
        << u"Zeile 5 hat 3 Spalten, die Kopfzeile nur 2."_qs;
    QTest::newRow("unclosed quote") << QByteArray("Name;Telefon\r\nA;\"1\r\nB;2\r\n")
                                    << u"Zeile 2: ein Anführungszeichen wird nicht geschlossen."_qs;
    QTest::newRow("header only") << QByteArray("Name;Telefon\r\n") << u"nur eine Kopfzeile"_qs;
    // The length of 8 keeps the bytes from the NUL onwards, which the literal alone would lose.
    QTest::newRow("binary") << QByteArray("Name\0;\x01\x02", 8) << u"Binärdaten"_qs;
    QTest::newRow("cell over 1 MB") << "Name\r\n" + QByteArray(2 << 20, 'x') << u"länger als 1 MB"_qs;
    // A header of 20,000 columns (40 KB once took 27 s and 4.7 GB): refused, naming the limit.
    QTest::newRow("header too wide") << "Name" + QByteArray(19999, ';') + QByteArray("\nx").repeated(10000)
                                     << u"Die Kopfzeile hat mehr als 1000 Spalten."_qs;
    // One row above the limit, the header not counted. The message spells the number out, so
    // changing importContactLimit means changing this text.
    QTest::newRow("too many rows") << "Name\n" + QByteArray("x\n").repeated(importContactLimit + 1)
                                   << u"mehr als 100.000 Kontakte"_qs;
}

void CsvReader::badInput() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const CsvReadResult result = read(bytes);
    QVERIFY2(result.error.contains(message), qPrintable(result.error));
    // Refusal is whole: good rows before the bad one, such as "A;1", yield no cards either.
    QCOMPARE(result.cards.size(), 0);
}

void CsvReader::wideHeaderOverShortRows() {
    // The widest header allowed over 100,000 rows of one cell: each row keeps only its own cell.
    // Padding every row to the header's width took seconds and gigabytes here.
    const QByteArray bytes = "Name" + QByteArray(csvColumnLimit - 1, ';') + "\n" +
                             QByteArray("Anna\n").repeated(importContactLimit - 1) + "Bert;;;;\n";
    // Started after the input is built, so only reading is timed.
    QElapsedTimer timer;
    timer.start();
    const CsvReadResult result = read(bytes);
    QVERIFY2(timer.elapsed() < 10000, QByteArray::number(timer.elapsed()).constData());
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.table.header.size(), csvColumnLimit);
    // The "Anna" rows and the one "Bert" make exactly importContactLimit, which must still be
    // accepted.
    QCOMPARE(result.table.rows.size(), importContactLimit);
    QCOMPARE(result.cards.size(), importContactLimit);
    QCOMPARE(result.table.rows.front().size(), 1);
    QCOMPARE(result.table.rows.back().size(), 1); // empty cells at the end left off
    QCOMPARE(result.table.rows.back().value(0), u"Bert"_qs);
    QCOMPARE(result.table.rows.back().value(500), QString()); // beyond its cells: empty
    QCOMPARE(result.cards.back().formattedName, u"Bert"_qs);
}

QTEST_GUILESS_MAIN(CsvReader)
#include "test_csv.moc"

// CSV exports and spreadsheet formulas: a cell a spreadsheet would run gets a leading apostrophe,
// phone numbers stay as they are, and the own import takes the apostrophe off again.

#include "interchange/csv.h"

#include <QBuffer>
#include <QTest>

using namespace kartolino;
using namespace kartolino::interchange;

// Writes one contact to CSV in three layouts and reads the same bytes back twice, once as plain
// cells and once through the import. guarded_data() crosses each layout with each text, and
// guarded() puts the text into both the note and the phone field. The first reading must show the
// expected cell, the second the text as it was before the export, so a guard that the import
// leaves in place fails here too.
class CsvFormulas : public QObject {
    Q_OBJECT
private slots:
    void guarded_data();
    void guarded();
};

void CsvFormulas::guarded_data() {
    // The enum goes through the table as an int and is cast back in guarded().
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("noteHeader");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell"); // as the file carries it

    struct Text {
        const char *label;
        QString text;
        QString cell;
    };
    // An apostrophe of the text's own gets a second one where it could be taken for a guard: '=1+1
    // becomes ''=1+1 and drops back to '=1+1 on import. 'Hallo has nothing behind it to guard and
    // stays as it is.
    const Text texts[] = {
        {"hyperlink", u"=HYPERLINK(\"http://x\",\"y\")"_qs, u"'=HYPERLINK(\"http://x\",\"y\")"_qs},
        {"dde", u"@SUM(1+1)*cmd|' /C calc'!A0"_qs, u"'@SUM(1+1)*cmd|' /C calc'!A0"_qs},
        {"plus command", u"+cmd|' /C calc'!A0"_qs, u"'+cmd|' /C calc'!A0"_qs},
        {"minus sum", u"-2+3+cmd|' /C calc'!A0"_qs, u"'-2+3+cmd|' /C calc'!A0"_qs},
        {"minus number", u"-5"_qs, u"'-5"_qs},
        {"tab", u"\t=1+1"_qs, u"'\t=1+1"_qs},
        {"carriage return", u"\r\n=1+1"_qs, u"'\r\n=1+1"_qs},
        {"plus alone", u"+"_qs, u"'+"_qs},
        {"plus in a number", u"+49+30"_qs, u"'+49+30"_qs},
        {"phone with letters", u"+49 30 1234 Durchwahl"_qs, u"'+49 30 1234 Durchwahl"_qs},
        {"phone", u"+49 30 1234"_qs, u"+49 30 1234"_qs},
        {"phone with marks", u"+1 (555) 123-4567"_qs, u"+1 (555) 123-4567"_qs},
        {"phone with slash and dot", u"+49 30/12.34-5"_qs, u"+49 30/12.34-5"_qs},
        {"formula in the middle", u"a=b+c"_qs, u"a=b+c"_qs},
        {"own apostrophe", u"'Hallo"_qs, u"'Hallo"_qs},
        {"own apostrophe before a formula", u"'=1+1"_qs, u"''=1+1"_qs},
        {"two own apostrophes", u"''x"_qs, u"'''x"_qs},
        {"apostrophe alone", u"'"_qs, u"'"_qs},
    };
    struct Layout {
        const char *label;
        CsvLayout layout;
        const char16_t *noteHeader;
    };
    const Layout layouts[] = {
        {"csv-outlook", CsvLayout::OutlookGerman, u"Notizen"},
        {"csv-google", CsvLayout::Google, u"Notes"},
        {"csv", CsvLayout::Kartolino, u"Bemerkung"},
    };
    // Three layouts and 18 texts give 54 rows, each labelled with both names so that a failure
    // tells which pair broke.
    for (const Layout &l : layouts) {
        for (const Text &t : texts)
            QTest::addRow("%s, %s", l.label, t.label)
                << int(l.layout) << QString::fromUtf16(l.noteHeader) << t.text << t.cell;
    }
}

void CsvFormulas::guarded() {
    QFETCH(int, layout);
    QFETCH(QString, noteHeader);
    QFETCH(QString, text);
    QFETCH(QString, cell);

    Contact contact;
    contact.Name = u"Anna Formel"_qs;
    contact.Bemerkung = text;
    contact.Telefon = text;
    QByteArray bytes = csvBytes({contact}, CsvLayout(layout));

    // The cells as a spreadsheet sees them.
    QBuffer raw(&bytes);
    raw.open(QIODevice::ReadOnly);
    const CsvTable table = readCsvTable(raw);
    QVERIFY2(table.error.isEmpty(), qPrintable(table.error));
    // A text with its own line break, such as \r\n=1+1, must stay inside its cell and not start a
    // second row.
    QCOMPARE(table.rows.size(), 1);
    const qsizetype note = table.header.indexOf(noteHeader);
    QVERIFY(note >= 0);
    QCOMPARE(table.rows[0][note], cell);
    for (const QString &header : table.header) // the header itself never needs a guard
        QVERIFY(!header.startsWith(u'\''));

    // The own import gives the texts back exactly.
    QBuffer buffer(&bytes);
    // A fresh buffer starts at position 0 again, whatever the first reading consumed.
    buffer.open(QIODevice::ReadOnly);
    const CsvReadResult result = readCsv(buffer);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.cards.size(), 1);
    const MappedContact mapped = mapCard(result.cards[0], NameForm::FullName);
    QCOMPARE(mapped.contact.Name, contact.Name);
    // The note keeps its leading tab or line break while the phone loses it: \t=1+1 comes back as
    // =1+1 there.
    QCOMPARE(mapped.contact.Bemerkung, text);
    QCOMPARE(mapped.contact.Telefon, text.trimmed()); // a phone cell is read trimmed, as ever
}

QTEST_GUILESS_MAIN(CsvFormulas)
#include "test_csv_formulas.moc"

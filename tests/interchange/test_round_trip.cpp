// Contacts exported in every format and read back give the same nine texts.

#include "interchange/csv.h"
#include "interchange/vcard.h"

#include <QBuffer>
#include <QTest>

using namespace kartolino;
using namespace kartolino::interchange;

// Writes contact lists to memory as vCard 2.1, 3.0, 4.0 or one of three CSV layouts, reads the
// bytes back and compares the texts field by field. sameTexts_data pairs each list with each
// format; sameTexts then sends a row through exported, imported and mapCard, in that order.
// Nothing but the bytes passes from writer to reader, so a text lost on either side shows up as a
// difference. vCard bytes are also checked for line ends and line length before they are read.
Q_DECLARE_METATYPE(kartolino::Contact)
Q_DECLARE_METATYPE(QList<kartolino::Contact>)

namespace {

// The three vCard values must stay in front: rows carry the format as an int, and sameTexts takes
// a value up to VCard40 for a vCard.
enum class Format { VCard21, VCard30, VCard40, CsvOutlook, CsvGoogle, CsvKartolino };

QByteArray exported(Format format, const QList<Contact> &contacts) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    bool ok = false;
    switch (format) {
    case Format::VCard21:
        ok = writeVCards(buffer, contacts, VCardVersion::V2_1);
        break;
    case Format::VCard30:
        ok = writeVCards(buffer, contacts, VCardVersion::V3_0);
        break;
    case Format::VCard40:
        ok = writeVCards(buffer, contacts, VCardVersion::V4_0);
        break;
    case Format::CsvOutlook:
        ok = writeCsv(buffer, contacts, CsvLayout::OutlookGerman);
        break;
    case Format::CsvGoogle:
        ok = writeCsv(buffer, contacts, CsvLayout::Google);
        break;
    case Format::CsvKartolino:
        ok = writeCsv(buffer, contacts, CsvLayout::Kartolino);
        break;
    }
    // qFatal ends the whole test program; QVERIFY does not fit here, as on failure it returns
    // without a value.
    if (!ok)
        qFatal("export failed");
    return buffer.data();
}

QList<Card> imported(Format format, QByteArray bytes, QString &error) {
    // QBuffer works on the array it points to, so bytes is taken by value: a modifiable copy that
    // outlives the buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    if (format == Format::VCard21 || format == Format::VCard30 || format == Format::VCard40) {
        VCardReadResult result = readVCards(buffer);
        // Messages are joined to the error, so a caller that wants an empty text also fails when
        // the reader merely reports something.
        error = result.error + result.messages.join(u'\n');
        return result.cards;
    }
    CsvReadResult result = readCsv(buffer);
    error = result.error + result.messages.join(u'\n');
    return result.cards;
}

Contact full(const QString &name, const QString &anschrift, const QString &telefon, const QString &fax,
             const QString &handy, const QString &firma, const QString &email, const QString &url,
             const QString &bemerkung) {
    // Initialised by position: the nine arguments must keep the member order of Contact. A {} at
    // the call leaves that text empty.
    return Contact{name, anschrift, telefon, fax, handy, firma, email, url, bemerkung};
}

} // namespace

class RoundTrip : public QObject {
    Q_OBJECT
private slots:
    void sameTexts_data();
    void sameTexts();
};

void RoundTrip::sameTexts_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QList<Contact>>("contacts");
    QTest::addColumn<int>("nameForm");

    const QList<Contact> umlauts{
        full(u"Jürgen Weiß"_qs, u"Königstraße 12\r\n70173 Stuttgart"_qs, u"0711 123456"_qs, u"0711 123457"_qs,
             u"0171 9876543"_qs, u"+49 711 555-0"_qs, u"jürgen@weiß.de"_qs, u"https://www.weiß.de/ö"_qs,
             u"Grüße an Ölfa\r\nZweite Zeile: ÄÖÜ äöü ß €"_qs),
        full(u"Zoë Ångström"_qs, u"Rue de l'Église 3\r\n1000 Bruxelles\r\nBelgien"_qs, {}, {}, {}, {}, {}, {},
             u"Ünïcödé über zwei\r\nZeilen"_qs),
    };
    // The note holds a backslash followed by the letter n, which must not come back as a line
    // break, and a blank line, which must survive.
    const QList<Contact> specials{
        full(u"Hans \"Hansi\" Wurst"_qs,
             u"c/o Firma A; B, C\r\nWeg 1 \\ Hinterhaus\r\n12345 Musterstadt\r\nÖsterreich"_qs,
             u"+49 (0) 30; 1,2"_qs, {}, {}, {}, u"a\"b\"@example.org"_qs, u"http://x.de/a,b;c?d=1&e=2"_qs,
             u"a;b,c\\d\"e\r\n\r\nnach Leerzeile; Ende = gleich\\n kein Umbruch"_qs),
    };
    const QList<Contact> sparse{
        full(u"Müller"_qs, {}, {}, {}, {}, {}, {}, {}, u"nur Notiz"_qs),
        full(u"Nur Name"_qs, {}, {}, {}, {}, {}, {}, {}, {}),
    };
    // Long lines are folded: umlauts at every position around the 75-octet limit.
    const QString longNote = QString(u"äöü ß€"_qs).repeated(33).left(199);
    // The name alone takes 77 octets in UTF-8 (18 × 2 + 1 + 20 × 2), more than one 75-octet line.
    // The first address line ends in a space that has to survive in front of its CR LF.
    const QList<Contact> longTexts{
        full(QString(u"Ä"_qs).repeated(18) + u" Öäöüßäöüßäöüßäöüßäöü"_qs,
             QString(u"Straßeäö "_qs).repeated(8) + u"\r\n12345 Ort"_qs, u"01234567890123456789"_qs, {}, {},
             {}, QString(u"x"_qs).repeated(190) + u"@ab.de"_qs,
             u"https://example.org/"_qs + QString(u"pfad/"_qs).repeated(30), longNote),
    };
    const QList<Contact> commaNames{
        full(u"Weiß, Jürgen"_qs, u"Hauptstr. 1\r\n10115 Berlin"_qs, u"030 1"_qs, {}, {}, {}, {}, {}, {}),
    };

    struct FormatRow {
        const char *label;
        Format format;
        bool keepsCommaName; // the full name travels whole (FN, File As, Name)
    };
    const FormatRow formats[] = {
        {"vCard 2.1", Format::VCard21, true},    {"vCard 3.0", Format::VCard30, true},
        {"vCard 4.0", Format::VCard40, true},    {"CSV Outlook", Format::CsvOutlook, false},
        {"CSV Google", Format::CsvGoogle, true}, {"CSV Kartolino", Format::CsvKartolino, true},
    };
    // Six formats times five lists give 30 rows.
    for (const FormatRow &f : formats) {
        const int fullName = static_cast<int>(NameForm::FullName);
        QTest::addRow("%s umlauts", f.label) << int(f.format) << umlauts << fullName;
        QTest::addRow("%s specials", f.label) << int(f.format) << specials << fullName;
        QTest::addRow("%s sparse", f.label) << int(f.format) << sparse << fullName;
        QTest::addRow("%s long", f.label) << int(f.format) << longTexts << fullName;
        // Outlook has only first and last name: "Nachname, Vorname" comes back through the name form.
        QTest::addRow("%s comma name", f.label)
            << int(f.format) << commaNames
            << static_cast<int>(f.keepsCommaName ? NameForm::FullName : NameForm::FamilyCommaGiven);
    }
}

void RoundTrip::sameTexts() {
    QFETCH(int, format);
    QFETCH(QList<Contact>, contacts);
    QFETCH(int, nameForm);

    const QByteArray bytes = exported(Format(format), contacts);
    if (format <= int(Format::VCard40)) {
        // Every line of a vCard export ends in CR LF and holds at most 75 octets.
        for (const QByteArray &line : bytes.split('\n')) {
            // Splitting at LF leaves the CR on each piece, hence 76 below: 75 octets plus CR. The
            // piece after the last LF is empty.
            QVERIFY2(line.isEmpty() || line.endsWith('\r'), line.constData());
            QVERIFY2(line.size() <= 76, line.constData());
        }
    }
    QString error;
    const QList<Card> cards = imported(Format(format), bytes, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Compared first, because the loop uses one index for both lists.
    QCOMPARE(cards.size(), contacts.size());
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const MappedContact mapped = mapCard(cards[i], NameForm(nameForm));
        for (const FieldInfo &info : contactFields)
            QCOMPARE(mapped.contact[info.field], contacts[i][info.field]);
        // Text without a field of its own goes to extras, so the list must be empty here.
        QCOMPARE(mapped.extras, QStringList());
    }
}

QTEST_GUILESS_MAIN(RoundTrip)
#include "test_round_trip.moc"

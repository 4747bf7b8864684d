// Decomposed umlauts (as macOS and some phones write them) arrive composed: through a vCard, a CSV
// file, the import plan the sync reads its cards with, and the store itself.

#include "core/contact.h"
#include "interchange/csv.h"
#include "interchange/import_plan.h"
#include "interchange/vcard.h"
#include "record_files.h"
#include "store/record.h"

#include <QBuffer>
#include <QTest>

using namespace kartolino;
using namespace kartolino::interchange;
using namespace kartolino::test;

namespace {

QList<Card> cardsOf(const QString &route, const QString &text, QString &error) {
    QByteArray bytes;
    if (route == u"vCard")
        bytes = (u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:"_qs + text + u"\r\nADR:;;Weg 1;"_qs + text +
                 u";;12345;\r\nNOTE:"_qs + text + u"\r\nORG:"_qs + text + u"\r\nEND:VCARD\r\n"_qs)
                    .toUtf8();
    else
        bytes = (u"Name;Anschrift;Bemerkung;Firma\r\n"_qs + text + u';' + text + u';' + text + u';' + text +
                 u"\r\n"_qs)
                    .toUtf8();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    if (route == u"vCard") {
        const VCardReadResult read = readVCards(buffer);
        error = read.error;
        return read.cards;
    }
    const CsvReadResult read = readCsv(buffer);
    error = read.error;
    return read.cards;
}

} // namespace

class ComposedText : public QObject {
    Q_OBJECT
private slots:
    void arrivesComposed_data();
    void arrivesComposed();
};

void ComposedText::arrivesComposed_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    struct Text {
        const char *label;
        QString text, expected;
    };
    const Text texts[] = {
        {"u with diaeresis", u"Mu\u0308ller"_qs, u"Müller"_qs},
        {"o with diaeresis", u"Ko\u0308ln"_qs, u"Köln"_qs},
        {"capitals and ring", u"A\u030Angstro\u0308m U\u0308BER"_qs, u"Ångström ÜBER"_qs},
        {"acute", u"Rene\u0301e"_qs, u"Renée"_qs},
        {"already composed", u"Jürgen Weiß"_qs, u"Jürgen Weiß"_qs},
        {"plain", u"Anna Schmidt"_qs, u"Anna Schmidt"_qs},
    };
    for (const char *route : {"vCard", "CSV", "store"})
        for (const Text &t : texts)
            QTest::addRow("%s, %s", route, t.label) << QString::fromLatin1(route) << t.text << t.expected;
}

void ComposedText::arrivesComposed() {
    QFETCH(QString, route);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const CodePage &codePage = westernCodePage();

    if (route == u"store") {
        // Whatever reaches a record (the editor, the command line, a sync's write) is composed there.
        QCOMPARE(storedText(Field::Name, text, codePage), expected);
        Contact c;
        c.Name = text;
        c.Bemerkung = text;
        TAddressRecord record{};
        storeContact(record, c, codePage);
        const Contact back = readContact(record, codePage);
        QCOMPARE(back.Name, expected);
        QCOMPARE(back.Bemerkung, expected);
        return;
    }

    QString error;
    const QList<Card> cards = cardsOf(route, text, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(cards.size(), 1);
    // The plan is what the import writes and what the sync reads a server's card with.
    const ImportPlan plan =
        ImportPlan::build(cards, {}, codePage, NameForm::FullName, DuplicateRule::KeepBoth);
    QCOMPARE(plan.entries().size(), 1);
    const PlannedContact &entry = plan.entries().front();
    QCOMPARE(entry.contact.Name, expected);
    QCOMPARE(entry.contact.Anschrift, (route == u"vCard" ? u"Weg 1\r\n12345 "_qs : QString()) + expected);
    QCOMPARE(entry.contact.Bemerkung, expected + u"\r\nFirma: "_qs + expected);
    // Nothing is reported as replaced or cut: the composed text fits the code page.
    for (const QString &note : entry.notes)
        QVERIFY2(note.startsWith(u"in die Bemerkung"_qs), qPrintable(note));
}

QTEST_GUILESS_MAIN(ComposedText)
#include "test_composed_text.moc"

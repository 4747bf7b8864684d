// The folded texts of every record, made once: what a search finds (the folding rule), that the
// table fold of a code page's bytes is the fold of the decoded text, and that the texts follow a
// book's saves and deletes as a fresh reading of the file would have them.

#include "core/address_book.h"
#include "core/contact_search.h"
#include "core/full_text_index.h"
#include "store/record_store.h"

#include "record_files.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

using namespace kartolino;
using namespace kartolino::test;

namespace {

QList<Contact> sampleBook() {
    QList<Contact> records;
    Contact mueller = contact("Zoë Müller", "0171 4455667");
    mueller.Anschrift = "Hauptstraße 5\r\n80331 München";
    Contact emile = contact("ÉMILE DUPONT", "+33 1 2345");
    emile.EMail = "emile.dupont@exemple.fr";
    Contact gross = contact("Groß, Jörg");
    gross.Anschrift = "Am Mühlbach 3\r\n50667 Köln";
    gross.Bemerkung = "Schlüssel beim Nachbarn";
    Contact bach = contact("Bach");
    bach.Firmentelefon = "030 123456";
    bach.URL = "https://bach.example/";
    records << mueller << emile << contact("", "0171 4455667") /* deleted */ << gross << bach;
    return records;
}

QStringList namesAt(const std::vector<bool> &hits, const QList<Contact> &records) {
    QStringList names;
    for (std::size_t i = 0; i < hits.size(); ++i)
        if (hits[i])
            names << records[qsizetype(i)].Name;
    return names;
}

} // namespace

class TestFullTextIndex : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    // The folding rule: case and accents never count, ß is ss, a search never reaches across two
    // fields or a stored line break, and a deleted record is never found.
    void finds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("umlaut typed plain") << "muller" << QStringList{"Zoë Müller"};
        QTest::newRow("plain finds umlaut in the address") << "muhlbach" << QStringList{"Groß, Jörg"};
        QTest::newRow("umlaut typed, umlaut stored") << "KÖLN" << QStringList{"Groß, Jörg"};
        QTest::newRow("ss finds ß") << "strasse" << QStringList{"Zoë Müller"};
        QTest::newRow("ß finds ß") << "groß" << QStringList{"Groß, Jörg"};
        QTest::newRow("ß typed finds ss") << "Gross" << QStringList{"Groß, Jörg"};
        QTest::newRow("e finds é and ë") << "zoe" << QStringList{"Zoë Müller"};
        QTest::newRow("accent typed, capitals stored") << "émile" << QStringList{"ÉMILE DUPONT"};
        QTest::newRow("case") << "dUpOnT" << QStringList{"ÉMILE DUPONT"};
        QTest::newRow("part of the city") << "ünch" << QStringList{"Zoë Müller"};
        QTest::newRow("postcode") << "50667" << QStringList{"Groß, Jörg"};
        QTest::newRow("part of a phone number, not the deleted record")
            << "4455" << QStringList{"Zoë Müller"};
        QTest::newRow("firm's number") << "0301234" << QStringList();
        QTest::newRow("firm's number as stored") << "030 1234" << QStringList{"Bach"};
        QTest::newRow("e-mail") << "@exemple.FR" << QStringList{"ÉMILE DUPONT"};
        QTest::newRow("web address") << "bach.example" << QStringList{"Bach"};
        QTest::newRow("note") << "schlussel" << QStringList{"Groß, Jörg"};
        QTest::newRow("across the line break") << "5 80331" << QStringList();
        QTest::newRow("across two fields") << "Bach030" << QStringList();
        QTest::newRow("one letter, many")
            << "E" << QStringList{"Zoë Müller", "ÉMILE DUPONT", "Groß, Jörg", "Bach"};
        QTest::newRow("ue is not ü") << "mueller" << QStringList();
        QTest::newRow("only a mark") << QStringLiteral("\u0301") << QStringList();
        QTest::newRow("empty") << "" << QStringList();
    }
    void finds() {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        const QList<Contact> records = sampleBook();
        QVERIFY(writeRecordFile(dir->filePath("Records.dat"), records));
        AddressBook book(westernCodePage(), dir->path());
        book.open();

        FullTextIndex index;
        index.build(book.store());
        int count = -1;
        const std::vector<bool> hits = index.find(text, &count);
        QCOMPARE(namesAt(hits, records), names);
        QCOMPARE(count, names.size());

        // The one-off scan of the command line finds the same.
        QStringList scanned;
        for (const ContactHit &hit : searchAllFields(book.store(), text)) {
            scanned << hit.contact.Name;
            QCOMPARE(hit.fields, index.fieldsWith(hit.position, text));
        }
        QCOMPARE(scanned, names);
    }

    void tellsTheFields() {
        QVERIFY(writeRecordFile(dir->filePath("Records.dat"), sampleBook()));
        AddressBook book(westernCodePage(), dir->path());
        book.open();
        FullTextIndex index;
        index.build(book.store());
        QCOMPARE(index.fieldsWith(0, "MÜLLER"), QList<Field>({Field::Name}));
        QCOMPARE(index.fieldsWith(0, "5"), QList<Field>({Field::Anschrift, Field::Telefon}));
        QCOMPARE(index.fieldsWith(1, "dupont"), QList<Field>({Field::Name, Field::EMail}));
        QCOMPARE(index.fieldsWith(2, "4455"), QList<Field>()); // deleted
    }

    // A single-byte code page folds through a table of its bytes: for every byte of every such
    // page the same as folding the decoded text whole (marks of cp1258, ligatures, Œ, ß, ...).
    void tableFoldIsTheTextFold_data() {
        QTest::addColumn<int>("page");
        for (const int page : {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258})
            QTest::addRow("%d", page) << page;
    }
    void tableFoldIsTheTextFold() {
        QFETCH(int, page);
        const CodePage &codePage = codePageNumber(page);
        TAddressRecord record;
        std::memset(&record, 0, sizeof record);
        // Bytes 1..255 spread over the three long fields, "A" + every byte + "a" in each.
        char *fields[] = {record.EMail.text, record.URL.text, record.Bemerkung.text};
        std::uint8_t *lengths[] = {&record.EMail.length, &record.URL.length, &record.Bemerkung.length};
        for (int byte = 1; byte < 256; ++byte) {
            const int f = (byte - 1) / 90;
            fields[f][(*lengths[f])++] = char(byte);
        }
        record.Name.length = 3;
        std::memcpy(record.Name.text, "X\0Y", 3); // a 0 byte inside a text

        std::string folded;
        RecordFolder(codePage).append(record, folded);

        std::string expected;
        const Contact decoded = readContact(record, codePage);
        for (const FieldInfo &info : contactFields) {
            QByteArray text = searchFolded(decoded[info.field]).toUtf8();
            text.replace('\0', QStringLiteral("\uFFFD").toUtf8());
            expected += text.toStdString();
            expected += '\0';
        }
        QCOMPARE(QByteArray::fromStdString(folded), QByteArray::fromStdString(expected));
    }

    // Saves and deletes through the book, the texts following its signals: after each change the
    // same hits (and fields) as texts made afresh from the file. Many saves over one record also
    // pack the block.
    void followsTheBook() {
        QVERIFY(writeRecordFile(dir->filePath("Records.dat"), sampleBook()));
        AddressBook book(westernCodePage(), dir->path());
        book.open();
        FullTextIndex index;
        index.build(book.store());
        connect(&book, &AddressBook::saved, this, [&](const AddressBook::Saved &saved) {
            index.set(saved.position, saved.stored, book.codePage());
        });
        connect(&book, &AddressBook::recordsRemoved, this,
                [&](const std::vector<int> &gone) { index.recordsRemoved(gone); });

        const auto same = [&](const char *step) {
            FullTextIndex fresh;
            fresh.build(book.store());
            QCOMPARE(index.records(), fresh.records());
            for (const QString text : {"e", "strasse", "köln", "4455", "neu", "zweite", "bach"}) {
                QVERIFY2(index.find(text) == fresh.find(text), qPrintable(QString("%1: %2").arg(step, text)));
                for (int position = 0; position < fresh.records(); ++position)
                    QCOMPARE(index.fieldsWith(position, text), fresh.fieldsWith(position, text));
            }
        };

        Contact added = contact("Neu, Anna", "089 4455");
        added.Anschrift = "Neue Straße 1";
        book.save(added, std::nullopt);
        same("appended");

        for (int i = 0; i < 12; ++i) {
            Contact changed = contact("Bach");
            changed.Bemerkung = QStringLiteral("zweite Fassung %1").arg(i);
            book.save(changed, book.locate("Bach"));
        }
        same("changed in place");
        QCOMPARE(namesAt(index.find("zweite fassung 11"), readRecordFile(dir->filePath("Records.dat"))),
                 QStringList{"Bach"});

        book.remove(book.names().findExact("ÉMILE DUPONT")); // the blank record goes too
        same("deleted");
        QCOMPARE(index.records(), 4);
        QCOMPARE(namesAt(index.find("4455"), readRecordFile(dir->filePath("Records.dat"))),
                 QStringList({"Zoë Müller", "Neu, Anna"}));
    }
};

QTEST_GUILESS_MAIN(TestFullTextIndex)
#include "test_full_text_index.moc"

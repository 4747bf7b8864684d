// The search in every field: what counts as containing the text, which records and fields it
// reports, the order it gives them in, and a file that ends early.

#include "core/address_book.h"
#include "core/contact_search.h"
#include "store/record_store.h"

#include "failing_io.h"
#include "record_files.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

using namespace kartolino;
using namespace kartolino::test;

// Runs searchAllFields against real record files and checks which records come back, which fields
// each hit names and in what order. Apart from folding, which compares folded strings directly,
// each test writes its contacts with useRecords, opens an AddressBook on the same folder with
// openBook and hands the book's store to the search. The file has to be written before the book is
// opened. The temporary folder is the only state the tests share, and init replaces it before each
// one, so a contact's index in the list is also the position a hit must report.
Q_DECLARE_METATYPE(kartolino::Field)

namespace {

// Covers the fields most tests need. Firmentelefon and EMail are set on the result where a test
// wants them.
Contact person(const QString &name, const QString &telefon = QString(), const QString &anschrift = QString(),
               const QString &bemerkung = QString()) {
    Contact c = contact(name, telefon);
    c.Anschrift = anschrift;
    c.Bemerkung = bemerkung;
    return c;
}

// Keeps the order of the hits, so comparing its result checks the order and not just the set of
// names.
QStringList namesOf(const QList<ContactHit> &hits) {
    QStringList names;
    for (const ContactHit &hit : hits)
        names << hit.contact.Name;
    return names;
}

} // namespace

class TestContactSearch : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    void useRecords(const QList<Contact> &records) {
        QVERIFY(writeRecordFile(dir->filePath(QStringLiteral("Records.dat")), records));
    }
    // The io is passed on as given. Only fileCutShortIsAnError supplies one; it keeps its own
    // shared pointer so that it can still change the io while the book is using it.
    std::unique_ptr<AddressBook> openBook(std::shared_ptr<RecordFileIo> io = nullptr) {
        auto book = std::make_unique<AddressBook>(westernCodePage(), dir->path(), std::move(io));
        book->open();
        return book;
    }

private slots:
    // Sorting depends on the locale, so it is fixed here once for the whole run. Otherwise the
    // order expected in inTheListsOrder would hang on the machine's settings.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    // Qt Test calls this before each test and each data row. Replacing the pointer also deletes
    // the previous folder and its record file.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void folding_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("contains");
        QTest::addColumn<bool>("found");
        QTest::newRow("case") << "MEIER"
                              << "meier" << true;
        QTest::newRow("umlaut to its letter") << "Müller"
                                              << "muller" << true;
        QTest::newRow("letter finds umlaut") << "Muller"
                                             << "MÜLL" << true;
        QTest::newRow("accents") << "Émile Zoë"
                                 << "emile zoe" << true;
        QTest::newRow("sharp s as ss") << "Hauptstraße"
                                       << "STRASSE" << true;
        QTest::newRow("capital sharp s") << "HAUPTSTRAẞE"
                                         << "straße" << true;
        // The stored word ends in a single ligature character, which must unfold to three letters
        // before "kaffi" can match.
        QTest::newRow("ligature") << "Kaﬃ"
                                  << "kaffi" << true;
        // Folding removes case and marks but does not match names that merely sound alike.
        QTest::newRow("different letter") << "Meier"
                                          << "maier" << false;
    }
    void folding() {
        QFETCH(QString, text);
        QFETCH(QString, contains);
        QFETCH(bool, found);
        // Both sides go through the same fold, so the umlaut may be in either one: "muller" finds
        // Müller, and "MÜLL" finds Muller.
        QCOMPARE(searchFolded(text).contains(searchFolded(contains)), found);
    }

    // A phone number to a name; every field counts, each hit says which fields matched.
    void findsInEveryField() {
        Contact firm = person("Bäckerei Schmitz");
        firm.Firmentelefon = "030 123456";
        Contact mail = person("Anna");
        mail.EMail = "anna@strasse.example";
        useRecords({person("Zoë Müller", "0171 99", "Müllerstraße 5\r\n10115 Berlin"), firm, mail,
                    person("Otto", "089 1"), person("Ärzte", QString(), QString(), "Straße gesperrt")});
        auto book = openBook();

        QList<ContactHit> hits = searchAllFields(book->store(), "123456");
        // Compared before hits[0] is read: a failed QCOMPARE leaves the test, so an empty list is
        // not indexed.
        QCOMPARE(namesOf(hits), QStringList({"Bäckerei Schmitz"}));
        QCOMPARE(hits[0].position, 1);
        QCOMPARE(hits[0].fields, QList<Field>({Field::Firmentelefon}));
        // The hit carries the whole contact, including the fields that did not match.
        QCOMPARE(hits[0].contact, firm);

        hits = searchAllFields(book->store(), "MULLER");
        QCOMPARE(namesOf(hits), QStringList({"Zoë Müller"}));
        QCOMPARE(hits[0].fields, QList<Field>({Field::Name, Field::Anschrift}));

        // A text across the stored line break, and one that spans fields, are no hits.
        QVERIFY(searchAllFields(book->store(), "5 10115").isEmpty());
        QVERIFY(searchAllFields(book->store(), "Otto089").isEmpty());

        hits = searchAllFields(book->store(), "straße");
        // One record holds "straße" in its address, one "strasse" in its e-mail and one "Straße"
        // in its note. The hits come in file order, at positions 0, 2 and 4.
        QCOMPARE(namesOf(hits), QStringList({"Zoë Müller", "Anna", "Ärzte"}));
        QCOMPARE(hits[1].fields, QList<Field>({Field::EMail}));
        QCOMPARE(hits[2].fields, QList<Field>({Field::Bemerkung}));
    }

    void nothingToFind_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        // The fold drops accents, so nothing is left of this text. It has to count as empty,
        // because an empty string is contained in every text and would make every named record a
        // hit.
        QTest::newRow("only a combining accent") << QStringLiteral("\u0301");
        QTest::newRow("text of a blanked record") << "geheim";
    }
    void nothingToFind() {
        QFETCH(QString, text);
        // A record without a name is a deleted one, whatever its other fields still hold.
        useRecords({person("Anna", "1"), person("", "geheim", "geheim")});
        auto book = openBook();
        QVERIFY(searchAllFields(book->store(), text).isEmpty());
    }

    // The scan reads blocks of many records: hits on both sides of a block's end are found.
    void acrossBlocks() {
        QList<Contact> records;
        for (int i = 0; i < 2500; ++i)
            records << person(QStringLiteral("Person %1").arg(i), QStringLiteral("0%1").arg(i + 100000));
        records[0].Bemerkung = "Treffer";
        // Records 1191 and 1192 are neighbours chosen to lie on either side of a block's end. If
        // the block size or the record size changes, this pair has to move with it, or the test no
        // longer covers the boundary.
        records[1191].Bemerkung = "Treffer";
        records[1192].Bemerkung = "Treffer";
        records[2499].Bemerkung = "Treffer";
        useRecords(records);
        auto book = openBook();
        QList<int> positions;
        for (const ContactHit &hit : searchAllFields(book->store(), "treffer"))
            positions << hit.position;
        // Comparing the full list also shows that no record at the boundary is skipped or reported
        // twice.
        QCOMPARE(positions, QList<int>({0, 1191, 1192, 2499}));
    }

    // The window's order: collated, umlauts with their letters; one name twice keeps file order.
    void inTheListsOrder() {
        useRecords({person("zorn", "1"), person("Öl", "1"), person("Bach", "1 erste"), person("Anna", "2"),
                    person("Ärger", "1"), person("Bach", "1 zweite")});
        auto book = openBook();
        // The search returns file order; inListOrder rearranges the hits by the book's names.
        // Plain character codes would give Bach, Bach, zorn, Ärger, Öl. Anna is in the names but
        // has no 1 in her record, so she must not appear.
        const QList<ContactHit> hits = inListOrder(searchAllFields(book->store(), "1"), book->names());
        QCOMPARE(namesOf(hits), QStringList({"Ärger", "Bach", "Bach", "Öl", "zorn"}));
        QCOMPARE(hits[1].contact.Telefon, QStringLiteral("1 erste"));
        QCOMPARE(hits[2].contact.Telefon, QStringLiteral("1 zweite"));
    }

    void fileCutShortIsAnError() {
        useRecords({person("Anna", "1"), person("Bert", "2"), person("Carla", "3")});
        auto io = std::make_shared<FailingIo>();
        auto book = openBook(io);
        // Set only after openBook, since the book must first count the full file. Only Carla's
        // number holds a 3, so a scan that quietly stopped at the cut would look like a search
        // without hits.
        io->endOfFile = 879 + 100; // cut after the book counted three records
        try {
            searchAllFields(book->store(), "3");
            QFAIL("no error for a file cut short");
        } catch (const StoreError &e) {
            QCOMPARE(e.code(), int(ErrReadPastEnd));
        }
    }
};

QTEST_GUILESS_MAIN(TestContactSearch)
#include "test_contact_search.moc"

// Merging two contacts: the kept record gets the chosen texts (its bytes after each text stay),
// the other is gone, all as one step that undo takes back byte for byte; a pair changed since it
// was read, or a name that belongs to a third contact, is refused with nothing written.

#include "core/address_book.h"
#include "core/duplicate_merge.h"
#include "core/undo_history.h"
#include "store/record_store.h"

#include "record_files.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

using namespace kartolino;
using namespace kartolino::test;

namespace {

QList<QByteArray> recordSet(const QByteArray &bytes) {
    QList<QByteArray> records;
    for (qsizetype at = 0; at + qsizetype(RecordSize) <= bytes.size(); at += RecordSize)
        records << bytes.mid(at, RecordSize);
    std::sort(records.begin(), records.end());
    return records;
}

Contact person(const QString &name, const QString &telefon, const QString &email = {},
               const QString &anschrift = {}) {
    Contact c = contact(name, telefon);
    c.EMail = email;
    c.Anschrift = anschrift;
    return c;
}

} // namespace

class TestDuplicateMerge : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    UndoHistory history;
    QString dataPath() const { return dir->filePath(QStringLiteral("Records.dat")); }

    void writeBook(const QList<Contact> &contacts) {
        QByteArray bytes;
        for (const Contact &c : contacts) {
            QByteArray record = recordBytes(c);
            record[200] = 'x'; // a byte after the address's text, as old files have them
            bytes += record;
        }
        QVERIFY(writeFile(dataPath(), bytes));
    }
    std::unique_ptr<AddressBook> openBook() {
        auto book = std::make_unique<AddressBook>(westernCodePage(), dir->path());
        book->setRecorder([this](const UndoStep &step) { history.record(step); });
        book->open();
        return book;
    }
    static std::vector<StoredContact> stored(AddressBook &book) {
        const auto all = readStoredContacts(book.store());
        return all ? *all : std::vector<StoredContact>{};
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        history.clear();
    }

    void mergedAsOneStep() {
        writeBook({person("Anna Müller", "030 1234567", {}, "Weg 1\r\n10115 Berlin"), person("Max", "1"),
                   person("Müller, Anna", "", "anna@example.de")});
        auto book = openBook();
        const QByteArray before = fileBytes(dataPath());
        const std::vector<StoredContact> all = stored(*book);
        QCOMPARE(all.size(), std::size_t(3));

        // The second one's name, the first one's number and address, the second one's e-mail.
        Contact merged = all[0].contact;
        merged.Name = all[2].contact.Name;
        merged.EMail = all[2].contact.EMail;
        mergeDuplicates(*book, all[0], all[2], merged);

        const QList<Contact> now = readRecordFile(dataPath());
        QCOMPARE(now.size(), 2);
        QCOMPARE(now[0], merged);
        QCOMPARE(now[1].Name, QStringLiteral("Max"));
        QCOMPARE(fileBytes(dataPath()).at(200), 'x');
        QCOMPARE(book->names().texts(), QStringList({QStringLiteral("Max"), QStringLiteral("Müller, Anna")}));

        QCOMPARE(history.undoLabel(), QStringLiteral("Zusammenführen von „Anna Müller“ und „Müller, Anna“"));
        history.undo(*book);
        QVERIFY(!history.canUndo());
        QCOMPARE(recordSet(fileBytes(dataPath())), recordSet(before));
        QCOMPARE(book->names().count(), 3);
    }

    // An old file may hold one name twice; the merge still keeps one record and drops the other.
    void sameNameTwice() {
        writeBook({person("Anna", "1"), person("Anna", "", "a@x.de")});
        auto book = openBook();
        const std::vector<StoredContact> all = stored(*book);
        Contact merged = all[1].contact;
        merged.Telefon = all[0].contact.Telefon;
        mergeDuplicates(*book, all[1], all[0], merged);
        QCOMPARE(readRecordFile(dataPath()), QList<Contact>{merged});
    }

    // The pairs of one search are merged one after another: an earlier merge moved the later
    // records, which are found by their texts all the same.
    void secondMergeAfterRecordsMoved() {
        writeBook({person("Anna", "1"), person("Bert", "2"), person("Anna (2)", "3"), person("Carl", "4"),
                   person("Carl (2)", "", "c@x.de")});
        auto book = openBook();
        const std::vector<StoredContact> all = stored(*book);
        mergeDuplicates(*book, all[0], all[2], all[0].contact);
        Contact carl = all[3].contact;
        carl.EMail = all[4].contact.EMail;
        mergeDuplicates(*book, all[3], all[4], carl);
        QCOMPARE(readRecordFile(dataPath()), (QList<Contact>{all[0].contact, all[1].contact, carl}));
        QCOMPARE(history.undoLabel(), QStringLiteral("Zusammenführen von „Carl“ und „Carl (2)“"));
    }

    void refused_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("other changed since") << 0;
        QTest::newRow("kept deleted since") << 1;
        QTest::newRow("name of a third contact") << 2;
        QTest::newRow("one record with itself") << 3;
    }
    void refused() {
        QFETCH(int, kind);
        writeBook({person("Anna Müller", "1"), person("Max", "2"), person("Müller, Anna", "3")});
        auto book = openBook();
        const std::vector<StoredContact> all = stored(*book);
        Contact merged = all[0].contact;
        StoredContact other = all[2];
        if (kind == 0 || kind == 1) {
            AddressBook elsewhere(westernCodePage(), dir->path());
            elsewhere.open();
            if (kind == 0)
                elsewhere.save(person("Müller, Anna", "4"), elsewhere.locate("Müller, Anna"));
            else
                elsewhere.remove(elsewhere.names().findExact("Anna Müller"));
        } else if (kind == 2) {
            merged.Name = QStringLiteral("Max");
        } else {
            other = all[0];
        }
        const QByteArray now = fileBytes(dataPath());
        QVERIFY_THROWS_EXCEPTION(MergeRefusedError, mergeDuplicates(*book, all[0], other, merged));
        QCOMPARE(fileBytes(dataPath()), now);
        QVERIFY(!history.canUndo());
    }

    void readingStopsWhenCancelled() {
        writeBook({person("A", "1"), Contact{}, person("B", "2")});
        auto book = openBook();
        const auto all = readStoredContacts(book->store());
        QVERIFY(all);
        QCOMPARE(all->size(), std::size_t(2)); // the blank record is none
        QCOMPARE(all->back().position, 2);
        QVERIFY(!readStoredContacts(book->store(), [](int) { return false; }));
    }
};

QTEST_GUILESS_MAIN(TestDuplicateMerge)
#include "test_duplicate_merge.moc"

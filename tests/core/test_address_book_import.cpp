// The book's import without any window: appended and replaced contacts in one change, and a
// failure at any write leaving file and list exactly as they were.

#include "core/address_book.h"
#include "store/record_store.h"

#include "failing_io.h"
#include "record_files.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace kartolino;
using namespace kartolino::test;

Q_DECLARE_METATYPE(kartolino::AddressBook::RelistReason)

class TestAddressBookImport : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString dataPath() const { return dir->filePath(QStringLiteral("Records.dat")); }

private slots:
    void initTestCase() { qRegisterMetaType<AddressBook::RelistReason>(); }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(writeRecordFile(dataPath(),
                                {contact("Müller", "1"), contact("Bach", "2"), contact("Zorn", "3")}));
    }

    void appendsAndReplacesInOneChange() {
        AddressBook book(westernCodePage(), dir->path());
        book.open();
        QSignalSpy relisted(&book, &AddressBook::relisted);
        book.importContacts({contact("Anton", "4"), contact("Ärger", "5")}, {contact("Bach", "22")});

        const QByteArray expected = recordBytes(contact("Müller", "1")) + recordBytes(contact("Bach", "22")) +
                                    recordBytes(contact("Zorn", "3")) + recordBytes(contact("Anton", "4")) +
                                    recordBytes(contact("Ärger", "5"));
        QCOMPARE(fileBytes(dataPath()), expected);
        QCOMPARE(book.names().texts(), QStringList({"Anton", "Ärger", "Bach", "Müller", "Zorn"}));
        QCOMPARE(book.total(), 5);
        QCOMPARE(relisted.count(), 1);
        QCOMPARE(relisted.at(0).at(0).value<AddressBook::RelistReason>(),
                 AddressBook::RelistReason::ChangedOutside);
        // The book's own writes are no outside change: a save right after goes through.
        QVERIFY(!book.changedOutside());
        book.save(contact("Neu"), std::nullopt);
        QCOMPARE(book.total(), 6);
    }

    // Only the first record of a name is overwritten, and the bytes after its texts stay.
    void replaceKeepsTheRecordsOtherBytes() {
        QByteArray twice = recordBytes(contact("Bach", "2"));
        twice[RecordSize - 1] = 'x'; // past every text
        QFile file(dataPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(twice + recordBytes(contact("Bach", "7")));
        file.close();

        AddressBook book(westernCodePage(), dir->path());
        book.open();
        book.importContacts({}, {contact("Bach", "9")});
        QByteArray expected = recordBytes(contact("Bach", "9"));
        expected[RecordSize - 1] = 'x';
        QCOMPARE(fileBytes(dataPath()), expected + recordBytes(contact("Bach", "7")));
    }

    void failureLeavesFileAndListAsBefore_data() {
        QTest::addColumn<int>("writesBeforeFull");
        QTest::newRow("first replace") << 0;
        QTest::newRow("second replace, after the first went through") << 1;
        QTest::newRow("the append, after both replaces") << 2;
    }
    void failureLeavesFileAndListAsBefore() {
        QFETCH(int, writesBeforeFull);
        auto io = std::make_shared<FailingIo>();
        AddressBook book(westernCodePage(), dir->path(), io);
        book.open();
        const QByteArray before = fileBytes(dataPath());
        const QStringList listed = book.names().texts();

        io->writesBeforeFull = writesBeforeFull;
        QVERIFY_THROWS_EXCEPTION(StoreError,
                                 book.importContacts({contact("Anton"), contact("Berta")},
                                                     {contact("Bach", "22"), contact("Zorn", "33")}));
        QCOMPARE(fileBytes(dataPath()), before);
        QCOMPARE(book.names().texts(), listed);
        QCOMPARE(book.total(), 3);
        // The failure was this book's own: the next change is not refused as an outside one.
        QVERIFY(!book.changedOutside());
    }

    // Overwritten records wait for the disk together, not one after the other: an import that
    // replaces many contacts costs no more flushes than one that replaces a single one.
    void replacesWaitForTheDiskOnce() {
        const auto flushesFor = [&](const QList<Contact> &replace) {
            auto io = std::make_shared<FailingIo>();
            AddressBook book(westernCodePage(), dir->path(), io);
            book.open();
            book.importContacts({contact("Neu")}, replace);
            return io->flushes;
        };
        const int one = flushesFor({contact("Bach", "22")});
        const int three = flushesFor({contact("Bach", "23"), contact("Müller", "11"), contact("Zorn", "33")});
        QVERIFY(one > 0);
        QCOMPARE(three, one);
        QCOMPARE(readRecordFile(dataPath()),
                 QList<Contact>({contact("Müller", "11"), contact("Bach", "23"), contact("Zorn", "33"),
                                 contact("Neu"), contact("Neu")}));
    }

    // A name to replace that is gone from the list (another program took it out) writes nothing.
    void replacingAMissingNameIsRefused() {
        AddressBook book(westernCodePage(), dir->path());
        book.open();
        const QByteArray before = fileBytes(dataPath());
        QVERIFY_THROWS_EXCEPTION(ChangedOutsideError,
                                 book.importContacts({contact("Anton")}, {contact("Niemand", "1")}));
        QCOMPARE(fileBytes(dataPath()), before);
    }

    void refusedAfterAnOutsideChange() {
        AddressBook book(westernCodePage(), dir->path());
        book.open();
        QVERIFY(writeRecordFile(dataPath(), {contact("Fremd")}));
        const QByteArray before = fileBytes(dataPath());
        QVERIFY_THROWS_EXCEPTION(ChangedOutsideError, book.importContacts({contact("Anton")}, {}));
        QCOMPARE(fileBytes(dataPath()), before);
        QCOMPARE(book.names().texts(), QStringList({"Fremd"}));
    }
};

QTEST_GUILESS_MAIN(TestAddressBookImport)
#include "test_address_book_import.moc"

// The contacts of a name list, found in one pass over the file, against one look-up per entry.

#include "core/contact.h"
#include "core/contact_lookup.h"
#include "record_files.h"
#include "store/record_file_io.h"
#include "store/record_store.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>
#include <thread>

using namespace kartolino;
using kartolino::test::westernCodePage;

namespace {

// Reads fail with EIO from byte `failFrom` of the data file on.
class FailingReads : public RecordFileIo {
public:
    explicit FailingReads(off_t failFrom) : failFrom_(failFrom) {}
    ssize_t pread(int fd, void *buffer, size_t count, off_t offset) override {
        if (offset + off_t(count) > failFrom_) {
            errno = EIO;
            return -1;
        }
        return RecordFileIo::pread(fd, buffer, count, offset);
    }

private:
    off_t failFrom_;
};

// A data file in a temporary folder, opened as start-up opens it.
struct DataFile {
    explicit DataFile(const QList<Contact> &records, std::shared_ptr<RecordFileIo> io = nullptr)
        : store(westernCodePage(), dir.filePath(u"Records.dat"_qs), dir.filePath(u"RecTemp.dat"_qs),
                std::move(io)) {
        if (!test::writeRecordFile(store.dataPath(), records))
            qFatal("cannot write the data file");
        store.OpenRecordFile();
        store.CountRecords();
    }
    QTemporaryDir dir;
    RecordStore store;
};

Contact full(const QString &name, int n) {
    Contact c;
    for (const FieldInfo &info : contactFields)
        c[info.field] = u"%1 %2"_qs.arg(QString::fromUtf16(info.caption)).arg(n);
    c.Name = name;
    c.Anschrift = u"Weg %1\r\nOrt"_qs.arg(n);
    return c;
}

// One FindRecordByName per entry, reading from the start each time: the way the list was found
// before, kept as the reference.
QList<std::optional<Contact>> entryByEntry(RecordStore &store, const QStringList &names) {
    QList<std::optional<Contact>> found;
    for (const QString &name : names) {
        if (store.FindRecordByName(name, int(names.size())) >= 0)
            found << readContact(store.recordBuffer(), store.codePage());
        else
            found << std::nullopt;
    }
    return found;
}

QStringList numbered(int count, const QString &pattern = u"R%1"_qs) {
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << pattern.arg(i);
    return names;
}

QList<Contact> recordsNamed(const QStringList &names) {
    QList<Contact> records;
    for (int i = 0; i < names.size(); ++i)
        records << full(names[i], i);
    return records;
}

} // namespace

class TestContactLookup : public QObject {
    Q_OBJECT
private slots:
    void sameAsEntryByEntry_data();
    void sameAsEntryByEntry();
    void repeatedNamesShareOneContact();
    void readFromAnotherThread();
    void failures_data();
    void failures();
};

void TestContactLookup::sameAsEntryByEntry_data() {
    QTest::addColumn<QList<Contact>>("records");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("patches"); // file offset, byte, offset, byte, ...
    QTest::addColumn<FieldSet>("fields");

    QList<Contact> many;
    for (int i = 0; i < 300; ++i)
        many << full(u"N%1"_qs.arg(i * 7 % 120), i);  // duplicates among the records
    QStringList manyNames = numbered(150, u"N%1"_qs); // 120..149 have no record
    manyNames << u"N3"_qs << u"N3"_qs << QString();
    const QList<int> none;
    const FieldSet all;
    QTest::newRow("duplicates, missing names, a blank name") << many << manyNames << none << all;
    QTest::newRow("blank record matches the empty entry")
        << QList<Contact>{full(u"A"_qs, 1), full(QString(), 2), full(u"B"_qs, 3)}
        << QStringList{QString(), u"A"_qs, u"B"_qs} << none << all;
    QTest::newRow("names differ in case") << QList<Contact>{full(u"anna"_qs, 1), full(u"Anna"_qs, 2)}
                                          << QStringList{u"Anna"_qs, u"ANNA"_qs} << none << all;
    // Two entries look at positions 0 and 1 only: "C" at 2 stays unfound though the file has it.
    QTest::newRow("record beyond the list's length")
        << QList<Contact>{full(u"A"_qs, 1), full(u"B"_qs, 2), full(u"C"_qs, 3)}
        << QStringList{u"C"_qs, u"A"_qs} << none << all;
    // Characters beyond ASCII, bytes the code page leaves undefined, and a length byte beyond the
    // field as only a damaged file has it: read as the record read one by one reads them.
    Contact umlauts = full(u"Müller €"_qs, 1);
    umlauts.Anschrift = u"Straße 5\r\nKöln – „Mitte“"_qs;
    const int fax = 213, bemerkung = 678;
    QTest::newRow("bytes of every kind") << QList<Contact>{umlauts} << QStringList{u"Müller €"_qs}
                                         << QList<int>{fax + 1, 0x81, fax + 2, 0x9D, bemerkung, 255} << all;
    QTest::newRow("empty list") << many << QStringList{} << none << all;
    // The address list without its options: the other fields stay empty, the asked ones are read.
    QTest::newRow("only the fields asked for")
        << many << manyNames << none
        << FieldSet{Field::Name, Field::Telefon, Field::Fax, Field::Handy, Field::Firmentelefon};
    QTest::newRow("the name alone") << QList<Contact>{umlauts} << QStringList{u"Müller €"_qs} << none
                                    << FieldSet{Field::Bemerkung};
}

void TestContactLookup::sameAsEntryByEntry() {
    QFETCH(QList<Contact>, records);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, patches);
    QFETCH(FieldSet, fields);
    DataFile file(records);
    if (!patches.isEmpty()) {
        QFile data(file.store.dataPath());
        QVERIFY(data.open(QIODevice::ReadWrite));
        for (qsizetype i = 0; i + 1 < patches.size(); i += 2) {
            QVERIFY(data.seek(patches[i]));
            QVERIFY(data.putChar(char(patches[i + 1])));
        }
    }
    QList<std::optional<Contact>> expected = entryByEntry(file.store, names);
    for (std::optional<Contact> &contact : expected)
        for (const FieldInfo &info : contactFields)
            if (contact && info.field != Field::Name && !fields.has(info.field))
                (*contact)[info.field].clear();
    const ContactsByName found = findContactsByName(file.store, names, fields);
    QCOMPARE(found.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const Contact *contact = found.at(i);
        QVERIFY2(bool(contact) == expected[i].has_value(), qPrintable(u"entry %1"_qs.arg(i)));
        if (contact)
            QVERIFY2(*contact == *expected[i], qPrintable(u"entry %1"_qs.arg(i)));
    }
    if (!patches.isEmpty()) {
        // The damaged bytes did reach the texts.
        QCOMPARE(found.at(0)->Fax.left(2), QString(QChar(0x81)) + QChar(0x9D));
        QCOMPARE(found.at(0)->Bemerkung.size(), 200);
    }
}

void TestContactLookup::repeatedNamesShareOneContact() {
    DataFile file({full(u"Anna"_qs, 1), full(u"Anna"_qs, 2), full(u"Bert"_qs, 3), full(u"Carl"_qs, 4),
                   full(u"Dora"_qs, 5)});
    const ContactsByName found =
        findContactsByName(file.store, {u"Anna"_qs, u"Bert"_qs, u"Anna"_qs, u"Zoe"_qs, u"Anna"_qs});
    QCOMPARE(found.contactCount(), qsizetype(2));
    QVERIFY(found.at(0));
    QCOMPARE(found.at(0)->Telefon, u"Telefon 1"_qs); // the first record of the name
    QCOMPARE(found.at(2), found.at(0));
    QCOMPARE(found.at(4), found.at(0));
    QCOMPARE(found.at(1)->Telefon, u"Telefon 3"_qs);
    QVERIFY(!found.at(3));
}

// A reader on a thread of its own (the sync) opens the file itself and finds what the book's
// store finds; a missing file is the store's error there too.
void TestContactLookup::readFromAnotherThread() {
    DataFile file({full(u"Anna"_qs, 1), full(u"Bert"_qs, 2), full(u"Anna"_qs, 3), full(u"Carl"_qs, 4)});
    const QStringList names{u"Anna"_qs, u"Anna"_qs, u"Bert"_qs, u"Carl"_qs}; // the list, as the book has it
    const ContactsByName expected = findContactsByName(file.store, names);
    QMap<int, Contact> found; // by slot
    std::vector<int> slotOfEntry;
    int repeats = 0, error = 0;
    std::thread reader([&] {
        slotOfEntry = readContactsByName(file.store.dataPath(), westernCodePage(), names,
                                         [&](int slot, Contact &&contact) {
                                             repeats += found.contains(slot);
                                             found.insert(slot, std::move(contact));
                                         });
        try {
            readContactsByName(file.dir.filePath(u"Fehlt.dat"_qs), westernCodePage(), names,
                               [](int, Contact &&) {});
        } catch (const StoreError &failure) {
            error = failure.code();
        }
    });
    reader.join();
    QCOMPARE(slotOfEntry, std::vector<int>({0, 0, 1, 2})); // a repeated name shares its slot
    QCOMPARE(found.size(), 3);
    QCOMPARE(repeats, 0);
    for (qsizetype i = 0; i < names.size(); ++i)
        QCOMPARE(found[slotOfEntry[std::size_t(i)]], *expected.at(i));
    QCOMPARE(found[0].Telefon, u"Telefon 1"_qs); // the first record of the name
    QVERIFY(error != 0);
}

void TestContactLookup::failures_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("failFrom"); // record from which reads fail; -1 for none
    QTest::addColumn<int>("error");    // 0 for none
    // A read covers 1192 records; with the second read failing, only names in the first are found.
    const int firstRead = 1192;
    QStringList inFirstRead(firstRead + 100, u"R5"_qs);
    QStringList inSecondRead = inFirstRead;
    inSecondRead[7] = u"R1250"_qs;
    QStringList missing = inFirstRead;
    missing.last() = u"Zoe"_qs;

    QTest::newRow("file ends before a name is found")
        << 2 << QStringList{u"R0"_qs, u"Zoe"_qs, u"R1"_qs} << -1 << int(ErrReadPastEnd);
    QTest::newRow("file ends after every name was found")
        << 2 << QStringList{u"R1"_qs, u"R0"_qs, u"R1"_qs} << -1 << 0;
    QTest::newRow("read fails after every name was found")
        << firstRead + 100 << inFirstRead << firstRead << 0;
    QTest::newRow("read fails before a name is found")
        << firstRead + 100 << inSecondRead << firstRead << 1117;
    QTest::newRow("read fails while a name is missing") << firstRead + 100 << missing << firstRead << 1117;
    QTest::newRow("first read fails") << 10 << QStringList{u"R0"_qs} << 0 << 1117;
    QTest::newRow("empty list reads nothing") << 10 << QStringList{} << 0 << 0;
}

void TestContactLookup::failures() {
    QFETCH(int, records);
    QFETCH(QStringList, names);
    QFETCH(int, failFrom);
    QFETCH(int, error);
    std::shared_ptr<RecordFileIo> io;
    if (failFrom >= 0)
        io = std::make_shared<FailingReads>(off_t(failFrom) * off_t(RecordSize));
    DataFile file(recordsNamed(numbered(records)), io);
    try {
        const ContactsByName found = findContactsByName(file.store, names);
        QCOMPARE(error, 0);
        QCOMPARE(found.size(), names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            QVERIFY(found.at(i));
            QCOMPARE(found.at(i)->Name, names[i]);
        }
    } catch (const StoreError &failure) {
        QCOMPARE(failure.code(), error);
    }
}

QTEST_MAIN(TestContactLookup)
#include "test_contact_lookup.moc"

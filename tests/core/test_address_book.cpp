// The address book without any window: what start-up lists, what a save and a delete leave in
// the file and the list, and what each partial failure promises.

#include "core/address_book.h"
#include "store/record_store.h"

#include "failing_io.h"
#include "record_files.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <unistd.h>

using namespace kartolino;
using namespace kartolino::test;

Q_DECLARE_METATYPE(kartolino::AddressBook::Saved)
Q_DECLARE_METATYPE(kartolino::AddressBook::RelistReason)

namespace {

Contact person(const QString &name, const QString &telefon = QString(),
               const QString &anschrift = QString()) {
    Contact c = contact(name, telefon);
    c.Anschrift = anschrift;
    return c;
}

QStringList listed(const AddressBook &book) {
    return book.names().texts();
}

} // namespace

class TestAddressBook : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString dataPath() const { return dir->filePath(QStringLiteral("Records.dat")); }
    void useRecords(const QList<Contact> &records) { QVERIFY(writeRecordFile(dataPath(), records)); }
    std::unique_ptr<AddressBook> openBook(std::shared_ptr<RecordFileIo> io = nullptr) {
        auto book = std::make_unique<AddressBook>(westernCodePage(), dir->path(), std::move(io));
        book->open();
        return book;
    }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        qRegisterMetaType<AddressBook::Saved>();
        qRegisterMetaType<AddressBook::RelistReason>();
    }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    // The core alone lists a file's names in the window's order and saves a contact into it.
    void listsInWindowOrderAndSaves() {
        useRecords({person("zorn"), person("Ärger"), person("bach", "1"), person("Öl")});
        AddressBook book(westernCodePage(), dir->path());
        QVERIFY(book.fileExists());
        book.open();
        QCOMPARE(listed(book), QStringList({"Ärger", "bach", "Öl", "zorn"}));
        QCOMPARE(book.total(), 4);
        QCOMPARE(book.lookUp("bach")->contact.Telefon, QStringLiteral("1"));
        QCOMPARE(book.lookUp("bach")->position, 2);

        const AddressBook::Saved saved =
            book.save(person("Anton", "030 1", "Weg 1\r\n10115 Berlin"), std::nullopt);
        QCOMPARE(saved.row, 0);
        QCOMPARE(saved.position, 4);
        QCOMPARE(listed(book), QStringList({"Anton", "Ärger", "bach", "Öl", "zorn"}));
        QCOMPARE(book.total(), 5);
        QCOMPARE(readRecordFile(dataPath()).at(4), person("Anton", "030 1", "Weg 1\r\n10115 Berlin"));
        // A second book over the same file sees the same.
        AddressBook again(westernCodePage(), dir->path());
        again.open();
        QCOMPARE(listed(again), listed(book));
    }

    void startWithoutFileCreatesOnRequest() {
        AddressBook book(westernCodePage(), dir->path());
        QVERIFY(!book.fileExists());
        book.create();
        QVERIFY(book.isOpen());
        QCOMPARE(QFileInfo(dataPath()).size(), 0);
        QCOMPARE(book.total(), 0);
        // Someone deletes the file: the next save says so and lists what is there (nothing); the
        // one after creates the file again, the record first.
        QVERIFY(QFile::remove(dataPath()));
        QVERIFY_THROWS_EXCEPTION(ChangedOutsideError, book.save(person("Neu"), std::nullopt));
        QCOMPARE(book.total(), 0);
        QVERIFY(!QFile::exists(dataPath()));
        book.save(person("Neu"), AddressBook::Replacing{0, 7, "Alt"});
        QCOMPARE(readRecordFile(dataPath()), QList<Contact>{person("Neu")});
    }

    // Start-up lists the names read before a failing read, then reports the failure.
    void startUpAfterPartialRead_data() {
        QTest::addColumn<int>("readableBytes");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("cut in the first record") << 400 << QStringList();
        QTest::newRow("cut in the third record") << 879 * 2 + 10 << QStringList({"Anna", "Zoe"});
    }
    void startUpAfterPartialRead() {
        QFETCH(int, readableBytes);
        QFETCH(QStringList, listed);
        useRecords({person("Zoe"), person("Anna"), person("Max")});
        auto io = std::make_shared<FailingIo>();
        io->endOfFile = readableBytes;
        AddressBook book(westernCodePage(), dir->path(), io);
        QSignalSpy totals(&book, &AddressBook::totalChanged);
        try {
            book.open();
            QFAIL("no error for a file cut short");
        } catch (const StoreError &e) {
            QCOMPARE(e.code(), int(ErrReadPastEnd));
        }
        QCOMPARE(::listed(book), listed);
        QCOMPARE(book.total(), 3);
        QCOMPARE(totals.size(), 1);
    }

    // Rename onto a name that is there, own name kept, names only differing in case, a name that
    // only collides once stored.
    void nameRules_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("ownName");
        QTest::addColumn<bool>("taken");
        QTest::newRow("new name") << "Carla" << QString() << false;
        QTest::newRow("same name") << "Bert" << QString() << true;
        QTest::newRow("differs in case") << "bert" << QString() << false;
        QTest::newRow("saved under its own name") << "Bert"
                                                  << "Bert" << false;
        QTest::newRow("renamed onto another") << "Anna"
                                              << "Bert" << true;
        QTest::newRow("collides once cut to 40 bytes") << QString(41, u'x') << QString() << true;
        QTest::newRow("collides once the code page replaced a character") << "Zoë€€" << QString() << false;
        QTest::newRow("Chinese name stored as question marks") << "王五" << QString() << true;
    }
    void nameRules() {
        QFETCH(QString, typed);
        QFETCH(QString, ownName);
        QFETCH(bool, taken);
        useRecords({person("Bert"), person("Anna"), person(QString(40, u'x')), person("??")});
        auto book = openBook();
        QCOMPARE(book->isNameTaken(book->storedName(typed), ownName), taken);
    }

    // Saving "müller" beside "Müller" selects "müller": the entry spelt exactly so, not the first
    // that matches when case is ignored.
    void savedEntryIsTheOneSpeltSo_data() {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lower case beside upper") << "müller"
                                                 << "müller";
        QTest::newRow("upper case beside lower") << "Müller"
                                                 << "Müller";
    }
    void savedEntryIsTheOneSpeltSo() {
        QFETCH(QString, saved);
        QFETCH(QString, expected);
        useRecords({person(saved == "müller" ? "Müller" : "müller", "1")});
        auto book = openBook();
        QSignalSpy spy(book.get(), &AddressBook::saved);
        const AddressBook::Saved result = book->save(person(saved, "2"), std::nullopt);
        QCOMPARE(book->names().text(result.row), expected);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().value<AddressBook::Saved>().row, result.row);
        // The look-up by that entry finds the record just saved, not the other one.
        QCOMPARE(book->lookUp(book->names().text(result.row))->contact.Telefon, QStringLiteral("2"));
    }

    // Changing a contact in place: the entry leaves the list, the new name comes in, the record
    // is written over, and the total stays.
    void replaceInPlace() {
        useRecords({person("Bert", "1"), person("Anna", "2")});
        auto book = openBook();
        const int row = book->names().findExact("Bert");
        const auto found = book->lookUp("Bert");
        const AddressBook::Saved saved =
            book->save(person("Carl", "3"), AddressBook::Replacing{row, found->position, "Bert"});
        QCOMPARE(listed(*book), QStringList({"Anna", "Carl"}));
        QCOMPARE(saved.position, 0);
        QCOMPARE(book->total(), 2);
        QCOMPARE(readRecordFile(dataPath()), QList<Contact>({person("Carl", "3"), person("Anna", "2")}));
    }

    // A failed write changes nothing; a write whose reopen fails is on file and the list follows it.
    void failedWriteChangesNothing() {
        useRecords({person("Bert")});
        auto io = std::make_shared<FailingIo>();
        auto book = openBook(io);
        io->failWrite = true;
        bool written = true;
        QVERIFY_THROWS_EXCEPTION(StoreError, book->save(person("Carl"), std::nullopt, &written));
        QVERIFY(!written);
        QCOMPARE(listed(*book), QStringList({"Bert"}));
        QCOMPARE(book->total(), 1);
        QCOMPARE(readRecordFile(dataPath()).size(), 1);
    }

    // A write that reached the file but not the disk is taken back; only where that fails too
    // is the list made again from what the file holds.
    void failedFlush_data() {
        QTest::addColumn<bool>("undoFails");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("taken back") << false << QStringList({"Bert"});
        QTest::newRow("cannot be taken back") << true << QStringList({"Bert", "Carl"});
    }
    void failedFlush() {
        QFETCH(bool, undoFails);
        QFETCH(QStringList, listed);
        useRecords({person("Bert")});
        auto io = std::make_shared<FailingIo>();
        auto book = openBook(io);
        QSignalSpy relisted(book.get(), &AddressBook::relisted);
        io->failFlushes = 1;
        io->failTruncate = undoFails;
        bool written = true;
        try {
            book->save(person("Carl"), std::nullopt, &written);
            QFAIL("a failed flush was reported as saved");
        } catch (const StoreError &e) {
            QCOMPARE(e.code(), 1117);
            QCOMPARE(e.fileMayDiffer(), undoFails);
        }
        QVERIFY(!written);
        QCOMPARE(relisted.size(), int(undoFails));
        QCOMPARE(::listed(*book), listed);
        QCOMPARE(book->total(), listed.size());
        QCOMPARE(readRecordFile(dataPath()).size(), listed.size());
        // Once the disk works again, the save goes through once.
        io->failTruncate = false;
        if (!undoFails)
            book->save(person("Carl"), std::nullopt);
        QCOMPARE(::listed(*book), QStringList({"Bert", "Carl"}));
        QCOMPARE(readRecordFile(dataPath()).size(), 2);
    }

    void reopenFailureAfterWrite() {
        useRecords({person("Bert")});
        auto io = std::make_shared<FailingIo>();
        auto book = openBook(io);
        QSignalSpy spy(book.get(), &AddressBook::saved);
        io->failOpen = true;
        bool written = false;
        QVERIFY_THROWS_EXCEPTION(StoreError, book->save(person("Carl", "9"), std::nullopt, &written));
        QVERIFY(written);
        QVERIFY(!book->isOpen());
        QCOMPARE(listed(*book), QStringList({"Bert", "Carl"}));
        QCOMPARE(book->total(), 2);
        QCOMPARE(spy.size(), 1);
        const auto saved = spy.first().first().value<AddressBook::Saved>();
        QVERIFY(!saved.reopened);
        QCOMPARE(saved.position, 1);
        QCOMPARE(saved.stored, person("Carl", "9"));
        // The next save opens the file again instead of failing for the rest of the run.
        io->failOpen = false;
        book->save(person("Dora"), std::nullopt);
        QCOMPARE(readRecordFile(dataPath()).size(), 3);
        QCOMPARE(book->total(), 3);
    }

    // Another program changed the file since it was listed: nothing is written over its change;
    // the list is made again, and the next try works on the file as it is now.
    void outsideChangeIsNeverOverwritten_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("add") << "add";
        QTest::newRow("change") << "change";
        QTest::newRow("delete") << "delete";
    }
    void outsideChangeIsNeverOverwritten() {
        QFETCH(QString, action);
        useRecords({person("Bert", "1"), person("Anna", "2"), person("Carl", "3")});
        auto book = openBook();
        const std::optional<AddressBook::Replacing> carl = book->locate("Carl");
        QVERIFY(carl);
        QCOMPARE(carl->position, 2);
        // Meanwhile another program deletes Bert, so every record after it moves up.
        {
            AddressBook other(westernCodePage(), dir->path());
            other.open();
            other.remove(other.names().findExact("Bert"));
        }
        QSignalSpy relisted(book.get(), &AddressBook::relisted);
        const auto act = [&] {
            if (action == "add")
                book->save(person("Dora"), std::nullopt);
            else if (action == "change")
                book->save(person("Carl", "33"), carl);
            else
                book->remove(book->names().findExact("Anna"));
        };
        QVERIFY_THROWS_EXCEPTION(ChangedOutsideError, act());
        QCOMPARE(relisted.size(), 1);
        QCOMPARE(relisted.first().first().value<AddressBook::RelistReason>(),
                 AddressBook::RelistReason::ChangedOutside);
        QCOMPARE(listed(*book), QStringList({"Anna", "Carl"}));
        QCOMPARE(readRecordFile(dataPath()), QList<Contact>({person("Anna", "2"), person("Carl", "3")}));
        // A change still aimed at the old place is refused too; where Carl is now, it goes through.
        if (action == "change") {
            QVERIFY_THROWS_EXCEPTION(ChangedOutsideError, book->save(person("Carl", "33"), carl));
            book->save(person("Carl", "33"), book->locate("Carl"));
            QCOMPARE(readRecordFile(dataPath()), QList<Contact>({person("Anna", "2"), person("Carl", "33")}));
        } else {
            act();
            QCOMPARE(book->total(), action == "add" ? 3 : 1);
        }
    }

    // A book that watches its file notices another program's save by itself and relists.
    void watchedFileIsRelisted() {
        useRecords({person("Anna")});
        auto book = openBook();
        book->watchForOutsideChanges();
        QSignalSpy relisted(book.get(), &AddressBook::relisted);
        {
            AddressBook other(westernCodePage(), dir->path());
            other.open();
            other.save(person("Bert"), std::nullopt);
        }
        QTRY_COMPARE_WITH_TIMEOUT(listed(*book), QStringList({"Anna", "Bert"}), 2000);
        QCOMPARE(book->total(), 2);
        QCOMPARE(relisted.size(), 1);
        // Its own changes are not taken for someone else's.
        book->save(person("Carl"), std::nullopt);
        QTest::qWait(1300);
        QCOMPARE(relisted.size(), 1);
    }

    void removeCompacts() {
        useRecords({person("Zoe"), person("Anna", "1"), person("Max")});
        auto book = openBook();
        book->remove(book->names().findExact("Anna"));
        QCOMPARE(listed(*book), QStringList({"Max", "Zoe"}));
        QCOMPARE(book->total(), 2);
        QCOMPARE(readRecordFile(dataPath()), QList<Contact>({person("Zoe"), person("Max")}));
        QVERIFY(!QFile::exists(dir->filePath("RecTemp.dat")));
        QVERIFY_THROWS_EXCEPTION(ListIndexError, book->remove(5));
    }

    // A compaction that fails part-way: the list is made again from what the file holds.
    void failedCompactionRelists_data() {
        QTest::addColumn<bool>("thenFailOpen");
        QTest::addColumn<bool>("thenFailRead");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<int>("total");
        // The contact is never blanked before the compacted file replaces the old one: a failed
        // rename leaves it whole.
        QTest::newRow("rename fails") << false << false << QStringList({"Anna", "Max", "Zoe"}) << 3;
        QTest::newRow("then the file cannot be opened") << true << false << QStringList() << 0;
        QTest::newRow("then the file cannot be read") << false << true << QStringList() << 3;
    }
    void failedCompactionRelists() {
        QFETCH(bool, thenFailOpen);
        QFETCH(bool, thenFailRead);
        QFETCH(QStringList, listed);
        QFETCH(int, total);
        useRecords({person("Zoe"), person("Anna", "1"), person("Max")});
        auto io = std::make_shared<FailingIo>();
        auto book = openBook(io);
        QSignalSpy relisted(book.get(), &AddressBook::relisted);
        io->failRename = true;
        io->thenFailOpen = thenFailOpen;
        io->thenFailRead = thenFailRead;
        QVERIFY_THROWS_EXCEPTION(StoreError, book->remove(book->names().findExact("Anna")));
        QCOMPARE(relisted.size(), 1);
        QCOMPARE(::listed(*book), listed);
        QCOMPARE(book->total(), total);
        QCOMPARE(readRecordFile(dataPath()), QList<Contact>({person("Zoe"), person("Anna", "1"), person("Max")}));
    }

    // A change of several records cut off half way (the process killed): whoever opens the file
    // next, reader or writer, finds it as before. A journal cut short while it was written
    // means the file was not touched yet; it just goes.
    void interruptedChangeIsUndoneAtTheNextOpen_data() {
        QTest::addColumn<bool>("journalCutShort");
        QTest::addColumn<bool>("reader");
        QTest::newRow("reader") << false << true;
        QTest::newRow("writer") << false << false;
        QTest::newRow("journal cut short") << true << true;
    }
    void interruptedChangeIsUndoneAtTheNextOpen() {
        QFETCH(bool, journalCutShort);
        QFETCH(bool, reader);
        useRecords({person("Zoe"), person("Anna", "1"), person("Max")});
        QFile data(dataPath());
        QVERIFY(data.open(QIODevice::ReadOnly));
        const QByteArray before = data.readAll();
        data.close();
        const QString journal = dataPath() + QStringLiteral(".journal");
        {
            RecordStore store(westernCodePage(), dataPath(), dir->filePath("RecTemp.dat"));
            store.OpenRecordFile();
            store.CountRecords();
            store.BeginJournal({1});
            if (journalCutShort) {
                QVERIFY(QFile::resize(journal, QFileInfo(journal).size() - 3));
            } else {
                TAddressRecord changed{};
                storeContact(changed, person("Anna", "2"), westernCodePage());
                store.WriteRecordAt(1, changed);
                std::vector<TAddressRecord> appended(2);
                storeContact(appended[0], person("Neu"), westernCodePage());
                store.AppendRecords(appended);
                // and a torn record after them, as a write cut off part-way leaves it
                QVERIFY(QFile::resize(dataPath(), 5 * qint64(RecordSize) + 289));
            }
        } // the process ends here without finishing its change
        QVERIFY(QFile::exists(journal));

        AddressBook book(westernCodePage(), dir->path());
        if (reader) {
            book.setReadOnly(true);
            book.open();
            QCOMPARE(listed(book), QStringList({"Anna", "Max", "Zoe"}));
        } else {
            book.open();
            book.save(person("Bert"), std::nullopt);
        }
        QVERIFY(!QFile::exists(journal));
        QVERIFY(data.open(QIODevice::ReadOnly));
        const QByteArray now = data.readAll();
        QCOMPARE(now.left(before.size()), before);
        QCOMPARE(now.size(), before.size() + (reader ? 0 : qsizetype(RecordSize)));
    }

    // A change waits a while for another program's change, then is refused, and nothing is
    // written; once the other is done it goes through.
    void changeWaitsForTheLock() {
        useRecords({person("Anna", "1")});
        auto book = openBook();
        book->setLockWait(std::chrono::milliseconds(150));
        const QString lockFile = DataFileLock::pathFor(dataPath());
        QCOMPARE(QFileInfo(lockFile).fileName(), QStringLiteral("Records.dat.lock"));
        {
            DataFileLock other(lockFile);
            QCOMPARE(other.acquire(DataFileLock::Mode::Exclusive, std::chrono::milliseconds(0)),
                     DataFileLock::Result::Acquired);
            QVERIFY_THROWS_EXCEPTION(LockedError, book->save(person("Bert"), std::nullopt));
            QVERIFY_THROWS_EXCEPTION(LockedError, book->remove(0));
            QVERIFY_THROWS_EXCEPTION(LockedError, book->importContacts({person("Carl")}, {}));
            QCOMPARE(readRecordFile(dataPath()), QList<Contact>({person("Anna", "1")}));
            QCOMPARE(listed(*book), QStringList({"Anna"}));
        }
        book->save(person("Bert"), std::nullopt);
        QCOMPARE(readRecordFile(dataPath()).size(), 2);
    }

    // A file the user may read but not write is listed; a change is refused before anything is
    // written.
    void readOnlyFileIsListed() {
        if (::geteuid() == 0)
            QSKIP("root may write any file");
        useRecords({person("Anna", "1")});
        QVERIFY(QFile::setPermissions(dataPath(), QFileDevice::ReadOwner));
        auto book = openBook();
        QVERIFY(book->isReadOnly());
        QCOMPARE(listed(*book), QStringList({"Anna"}));
        QVERIFY(book->lookUp("Anna"));
        QVERIFY_THROWS_EXCEPTION(StoreError, book->save(person("Bert"), std::nullopt));
        QVERIFY_THROWS_EXCEPTION(StoreError, book->remove(0));
        QCOMPARE(readRecordFile(dataPath()), QList<Contact>({person("Anna", "1")}));
    }
};

QTEST_GUILESS_MAIN(TestAddressBook)
#include "test_address_book.moc"

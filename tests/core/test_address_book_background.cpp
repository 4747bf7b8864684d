// The book's work on a worker thread: listing at start-up and the delete's compaction. While it
// runs every other use of the file is refused; when it ends, list and file agree.

#include "core/address_book.h"
#include "store/record_store.h"

#include "failing_io.h"
#include "record_files.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using namespace kartolino;
using namespace kartolino::test;

Q_DECLARE_METATYPE(kartolino::AddressBook::RelistReason)

namespace {

QList<Contact> people(const QStringList &names) {
    QList<Contact> list;
    for (const QString &name : names)
        list << contact(name, QStringLiteral("0") + name);
    return list;
}

} // namespace

class TestAddressBookBackground : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString dataPath() const { return dir->filePath(QStringLiteral("Records.dat")); }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        qRegisterMetaType<AddressBook::RelistReason>();
    }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    // A listing in the background gives what open() gives, entries and records alike.
    void backgroundListingListsAsOpenDoes() {
        QStringList names;
        for (int i = 0; i < 3000; ++i)
            names << QStringLiteral("%1 %2").arg(i % 3 ? "Müller" : "Zander").arg(i % 700);
        QVERIFY(writeRecordFile(dataPath(), people(names)));
        AddressBook book(westernCodePage(), dir->path());
        QSignalSpy listed(&book, &AddressBook::listed);
        QSignalSpy progress(&book, &AddressBook::progress);
        book.openInBackground();
        QCOMPARE(book.work(), AddressBook::Work::Listing);
        QCOMPARE(book.total(), 3000);
        QVERIFY_THROWS_EXCEPTION(BusyError, book.save(contact("Neu"), std::nullopt));
        QVERIFY_THROWS_EXCEPTION(BusyError, book.lookUp("Zander 0"));
        QVERIFY(listed.wait(10000));
        QVERIFY(!book.isBusy());
        QVERIFY(!progress.isEmpty());

        AddressBook reference(westernCodePage(), dir->path());
        reference.open();
        QCOMPARE(book.names().texts(), reference.names().texts());
        for (int i = 0; i < book.names().count(); i += 97)
            QCOMPARE(book.names().firstPosition(i), reference.names().firstPosition(i));
        QCOMPARE(book.lookUp("Müller 1")->position, names.indexOf("Müller 1"));
        // Saves as the synchronous book would: the record's bytes and the list.
        book.save(contact("Neu"), std::nullopt);
        QCOMPARE(readRecordFile(dataPath()).last(), contact("Neu"));
    }

    // A file cut short: the names before the cut are listed, and the failure reported.
    void backgroundListingAfterPartialRead() {
        QVERIFY(writeRecordFile(dataPath(), people({"Zoe", "Anna", "Max"})));
        auto io = std::make_shared<FailingIo>();
        io->endOfFile = 879 * 2 + 10;
        AddressBook book(westernCodePage(), dir->path(), io);
        QSignalSpy failed(&book, &AddressBook::workFailed);
        QSignalSpy listed(&book, &AddressBook::listed);
        book.openInBackground();
        QVERIFY(listed.wait(5000));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), StoreError(ErrReadPastEnd).message());
        QCOMPARE(book.names().texts(), QStringList({"Anna", "Zoe"}));
    }

    // While the compaction runs nothing else changes or reads the file; afterwards list, map
    // and file agree and further changes go through.
    void backgroundDeleteRefusesOtherChanges() {
        QVERIFY(writeRecordFile(dataPath(), people({"Zoe", "Anna", "Max", "Bert"})));
        AddressBook book(westernCodePage(), dir->path());
        book.open();
        QSignalSpy busy(&book, &AddressBook::busyChanged);
        QSignalSpy finished(&book, &AddressBook::compactionFinished);
        book.removeInBackground(book.names().findExact("Anna"));
        QCOMPARE(book.work(), AddressBook::Work::Compacting);
        QCOMPARE(book.names().texts(), QStringList({"Bert", "Max", "Zoe"}));

        const QList<std::function<void()>> changes{
            [&] { book.save(contact("Neu"), std::nullopt); },
            [&] {
                book.save(contact("Max", "9"), AddressBook::Replacing{1, 2, "Max"});
            },
            [&] { book.remove(0); },
            [&] { book.removeInBackground(0); },
            [&] { book.importContacts({contact("Neu")}, {}); },
            [&] { book.lookUpRow(0); },
            [&] { book.contactsFor({"Max"}); },
        };
        for (const auto &change : changes)
            QVERIFY_THROWS_EXCEPTION(BusyError, change());

        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().first().toString(), QString());
        QCOMPARE(busy.size(), 2);
        QCOMPARE(readRecordFile(dataPath()), people({"Zoe", "Max", "Bert"}));
        QVERIFY(!QFile::exists(dir->filePath("RecTemp.dat")));
        QCOMPARE(book.total(), 3);
        QCOMPARE(book.lookUp("Bert")->position, 2);
        QCOMPARE(book.lookUp("Bert")->contact.Telefon, QStringLiteral("0Bert"));
        QVERIFY(!book.changedOutside());
        book.save(contact("Neu"), std::nullopt);
        QCOMPARE(readRecordFile(dataPath()).size(), 4);
    }

    // A compaction that fails: the list is made from what the file holds, then the error is told.
    void failedBackgroundCompactionRelists() {
        QVERIFY(writeRecordFile(dataPath(), people({"Zoe", "Anna", "Max"})));
        auto io = std::make_shared<FailingIo>();
        AddressBook book(westernCodePage(), dir->path(), io);
        book.open();
        io->failRename = true;
        QSignalSpy relisted(&book, &AddressBook::relisted);
        QSignalSpy finished(&book, &AddressBook::compactionFinished);
        book.removeInBackground(book.names().findExact("Anna"));
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().first().toString(), StoreError(1117).message());
        QCOMPARE(relisted.size(), 1);
        QVERIFY(!book.isBusy());
        // The contact was never blanked: the file holds it whole, and it is listed again.
        QCOMPARE(book.names().texts(), QStringList({"Anna", "Max", "Zoe"}));
        QCOMPARE(readRecordFile(dataPath()).size(), 3);
        QCOMPARE(book.lookUp("Max")->position, 2);
    }

    // Another program's change, noticed by the watch, is listed in the background on a long file.
    void outsideChangeRelistedInTheBackground() {
        QVERIFY(writeRecordFile(dataPath(), people({"Zoe", "Anna", "Max"})));
        AddressBook book(westernCodePage(), dir->path());
        book.open();
        book.setRelistInBackgroundFrom(1);
        book.watchForOutsideChanges();
        QSignalSpy relisted(&book, &AddressBook::relisted);
        QSignalSpy busy(&book, &AddressBook::busyChanged);
        {
            AddressBook other(westernCodePage(), dir->path());
            other.open();
            other.remove(other.names().findExact("Zoe"));
            other.save(contact("Bert", "7"), std::nullopt);
        }
        QTRY_COMPARE_WITH_TIMEOUT(relisted.size(), 1, 3000);
        QCOMPARE(relisted.first().first().value<AddressBook::RelistReason>(),
                 AddressBook::RelistReason::ChangedOutside);
        QCOMPARE(busy.size(), 2); // it ran in the background
        QCOMPARE(book.names().texts(), QStringList({"Anna", "Bert", "Max"}));
        QCOMPARE(book.total(), 3);
        QCOMPARE(book.names().firstPosition(book.names().findExact("Bert")), 2);
        QCOMPARE(book.lookUp("Bert")->contact.Telefon, QStringLiteral("7"));
        QVERIFY(!book.changedOutside());
    }

    // A window's import into a long file lists it again in the background; the synchronous way
    // (the command-line tool, the sync) stays as it was.
    void importListedInTheBackground_data() {
        QTest::addColumn<bool>("background");
        QTest::newRow("window") << true;
        QTest::newRow("synchronous") << false;
    }
    void importListedInTheBackground() {
        QFETCH(bool, background);
        QVERIFY(writeRecordFile(dataPath(), people({"Zoe", "Anna", "Max"})));
        AddressBook book(westernCodePage(), dir->path());
        book.open();
        book.setRelistInBackgroundFrom(1);
        QSignalSpy relisted(&book, &AddressBook::relisted);
        book.importContacts(people({"Bert", "Carl"}), {contact("Max", "9")},
                            background ? AddressBook::ListAfterwards::InBackgroundWhenLong
                                       : AddressBook::ListAfterwards::Now);
        QCOMPARE(book.isBusy(), background);
        if (background) {
            QVERIFY_THROWS_EXCEPTION(BusyError, book.save(contact("Neu"), std::nullopt));
            QVERIFY(relisted.wait(10000));
        }
        QCOMPARE(relisted.size(), 1);
        QCOMPARE(relisted.first().first().value<AddressBook::RelistReason>(),
                 AddressBook::RelistReason::ChangedOutside);
        QVERIFY(!book.isBusy());
        QCOMPARE(book.names().texts(), QStringList({"Anna", "Bert", "Carl", "Max", "Zoe"}));
        QCOMPARE(book.total(), 5);
        QCOMPARE(book.lookUp("Carl")->position, 4);
        QCOMPARE(book.lookUp("Max")->contact.Telefon, QStringLiteral("9"));
    }

    // A book that goes while it compacts waits for the compaction: the file is whole afterwards.
    void bookClosedWhileCompacting() {
        QVERIFY(writeRecordFile(dataPath(), people({"Zoe", "Anna", "Max"})));
        {
            AddressBook book(westernCodePage(), dir->path());
            book.open();
            book.removeInBackground(book.names().findExact("Zoe"));
        }
        QCOMPARE(readRecordFile(dataPath()), people({"Anna", "Max"}));
        QVERIFY(!QFile::exists(dir->filePath("RecTemp.dat")));
    }
};

QTEST_GUILESS_MAIN(TestAddressBookBackground)
#include "test_address_book_background.moc"

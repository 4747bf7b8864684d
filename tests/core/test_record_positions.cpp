// The list's map from entry to record: after every change it must name, for each entry, the record
// a scan of the file from position 0 finds first for that name, and a write through a mapped record
// that no longer carries its name is refused.

#include "core/address_book.h"
#include "store/record_store.h"

#include "record_files.h"

#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

using namespace kartolino;
using namespace kartolino::test;

namespace {

// What the old look-up found: the first record from position 0 whose name equals `name`, among
// as many positions as the list has entries.
int scannedPosition(const QList<Contact> &file, const QString &name, int limit) {
    for (int p = 0; p < std::min<int>(limit, int(file.size())); ++p)
        if (file[p].Name == name)
            return p;
    return -1;
}

// Every entry's mapped record against the file's bytes.
void verifyMap(AddressBook &book, const QString &path) {
    const QList<Contact> file = readRecordFile(path);
    const NameIndex &names = book.names();
    for (int i = 0; i < names.count(); ++i) {
        const int expected = scannedPosition(file, names.textAt(i), names.count());
        const int mapped = names.firstPosition(i);
        if (mapped != expected)
            QFAIL(qPrintable(QStringLiteral("entry %1 \"%2\": mapped to %3, the file has it at %4")
                                 .arg(i)
                                 .arg(names.textAt(i))
                                 .arg(mapped)
                                 .arg(expected)));
        // An entry without a record is looked for in the file, as ever: a list longer than the
        // file (blank entries stay listed after a delete) scans past its end.
        int found = -1;
        try {
            const std::optional<AddressBook::Found> f = book.lookUpRow(i);
            found = f ? f->position : -1;
        } catch (const StoreError &error) {
            QCOMPARE(error.code(), int(ErrReadPastEnd));
            QCOMPARE(mapped, -1);
        }
        QCOMPARE(found, expected);
    }
}

int rowOf(const AddressBook &book, const QString &name, int nth = 0) {
    for (int i = 0; i < book.names().count(); ++i)
        if (book.names().textAt(i) == name && nth-- == 0)
            return i;
    return -1;
}

// Puts `name` into record `position` behind the book's back, the file keeping its size and time
// (a writer on a share with coarse time stamps): only the record's bytes tell.
void tamper(const QString &path, int position, const QString &name) {
    struct stat before {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &before) == 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(qint64(position) * qint64(RecordSize)));
    QVERIFY(file.write(recordBytes(contact(name))) == qint64(RecordSize));
    file.close();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

} // namespace

class TestRecordPositions : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString dataPath() const { return dir->filePath(QStringLiteral("Records.dat")); }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void mapFollowsEveryChange_data() {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("action");
        const QStringList plain{"Zoe", "Max", "Anna", "Bert"};
        // Max twice, and "max" between them in the list; a blank record before Bert.
        const QStringList twice{"Zoe", "Max", "max", "Max", "", "Bert"};
        QTest::newRow("open") << plain << "nothing";
        QTest::newRow("open, a name twice") << twice << "nothing";
        QTest::newRow("new contact") << plain << "append Carl";
        QTest::newRow("new contact under a listed name") << plain << "append Max";
        QTest::newRow("changed in place") << plain << "change Max";
        QTest::newRow("renamed") << plain << "rename Max Aaron";
        QTest::newRow("first of a twice stored name renamed") << twice << "rename Max Yves";
        QTest::newRow("second entry of a twice stored name renamed") << twice << "rename2 Max Yves";
        QTest::newRow("deleted") << plain << "delete Anna";
        QTest::newRow("first record deleted") << plain << "delete Zoe";
        QTest::newRow("deleted, blank record dropped too") << twice << "delete Bert";
        QTest::newRow("second entry of a twice stored name deleted") << twice << "delete2 Max";
        QTest::newRow("deleted in the background") << twice << "background Zoe";
        QTest::newRow("import") << twice << "import";
        QTest::newRow("outside change") << plain << "outside";
    }
    void mapFollowsEveryChange() {
        QFETCH(QStringList, records);
        QFETCH(QString, action);
        QList<Contact> contacts;
        for (const QString &name : records)
            contacts << contact(name, QStringLiteral("1"));
        QVERIFY(writeRecordFile(dataPath(), contacts));
        AddressBook book(westernCodePage(), dir->path());
        book.open();

        const QStringList words = action.split(u' ');
        const QString verb = words[0];
        if (verb == "append") {
            book.save(contact(words[1], "2"), std::nullopt);
        } else if (verb == "change") {
            book.save(contact(words[1], "2"), book.locate(words[1]));
        } else if (verb == "rename" || verb == "rename2") {
            const int row = rowOf(book, words[1], verb == "rename2" ? 1 : 0);
            QVERIFY(row >= 0);
            const std::optional<AddressBook::Found> found = book.lookUpRow(row);
            QVERIFY(found);
            book.save(contact(words[2], "2"), AddressBook::Replacing{row, found->position, words[1]});
        } else if (verb == "delete" || verb == "delete2") {
            book.remove(rowOf(book, words[1], verb == "delete2" ? 1 : 0));
        } else if (verb == "background") {
            QSignalSpy finished(&book, &AddressBook::compactionFinished);
            book.removeInBackground(rowOf(book, words[1]));
            QVERIFY(finished.wait(5000));
            QCOMPARE(finished.first().first().toString(), QString());
        } else if (verb == "import") {
            book.importContacts({contact("Neu"), contact("Max", "9")},
                                {contact("Max", "3"), contact("Bert", "3")});
        } else if (verb == "outside") {
            {
                AddressBook other(westernCodePage(), dir->path());
                other.open();
                other.remove(rowOf(other, "Zoe"));
                other.save(contact("Anna", "5"), other.locate("Anna"));
                other.save(contact("Zack", "5"), std::nullopt);
            }
            book.relist(AddressBook::RelistReason::ChangedOutside);
        }
        verifyMap(book, dataPath());
        // The list stays what listing the file afresh gives.
        AddressBook fresh(westernCodePage(), dir->path());
        fresh.open();
        QStringList listed = book.names().texts();
        QStringList fromFile = fresh.names().texts();
        // A delete drops every blank record from the file but leaves their entries listed, as
        // ever; entries that collate equal may stand in another order than a fresh listing's.
        if (verb.startsWith("delete") || verb == "background")
            listed.removeAll(QString());
        listed.sort();
        fromFile.sort();
        QCOMPARE(listed, fromFile);
    }

    // The record the list maps a name to carries another name now, the file's size and time
    // unchanged: a write through it is refused, the list made anew from the file, nothing written.
    void writeThroughAStaleRecordIsRefused_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("delete") << "delete";
        QTest::newRow("delete in the background") << "background";
        QTest::newRow("change") << "change";
        QTest::newRow("import replacing it") << "import";
    }
    void writeThroughAStaleRecordIsRefused() {
        QFETCH(QString, action);
        QVERIFY(writeRecordFile(dataPath(), {contact("Zoe"), contact("Max", "1"), contact("Anna")}));
        AddressBook book(westernCodePage(), dir->path());
        book.open();
        const std::optional<AddressBook::Replacing> max = book.locate("Max");
        QVERIFY(max);
        tamper(dataPath(), 1, "Moritz");
        QVERIFY(!book.changedOutside());
        const QList<Contact> tampered = readRecordFile(dataPath());
        QSignalSpy relisted(&book, &AddressBook::relisted);

        const int row = rowOf(book, "Max");
        if (action == "delete")
            QVERIFY_THROWS_EXCEPTION(ChangedOutsideError, book.remove(row));
        else if (action == "background")
            QVERIFY_THROWS_EXCEPTION(ChangedOutsideError, book.removeInBackground(row));
        else if (action == "change")
            QVERIFY_THROWS_EXCEPTION(ChangedOutsideError, book.save(contact("Max", "2"), max));
        else
            QVERIFY_THROWS_EXCEPTION(ChangedOutsideError, book.importContacts({}, {contact("Max", "2")}));

        QVERIFY(!book.isBusy());
        QCOMPARE(readRecordFile(dataPath()), tampered);
        QCOMPARE(relisted.size(), 1);
        QCOMPARE(book.names().texts(), QStringList({"Anna", "Moritz", "Zoe"}));
        verifyMap(book, dataPath());
    }
};

QTEST_GUILESS_MAIN(TestRecordPositions)
#include "test_record_positions.moc"

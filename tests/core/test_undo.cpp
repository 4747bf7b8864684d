// Taking changes back: each kind of change undone leaves the file's bytes as they were and redone
// as they were after it; a step whose records were changed since by someone else is refused and
// nothing is written.

#include "core/address_book.h"
#include "core/undo_history.h"
#include "store/record_store.h"

#include "record_files.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <functional>

using namespace kartolino;
using namespace kartolino::test;

namespace {

// The records of a file as a sorted list of their bytes: a delete undone brings the record back
// at the end, so only the set of records, byte for byte, is the same.
QList<QByteArray> recordSet(const QByteArray &bytes) {
    QList<QByteArray> records;
    for (qsizetype at = 0; at + qsizetype(RecordSize) <= bytes.size(); at += RecordSize)
        records << bytes.mid(at, RecordSize);
    std::sort(records.begin(), records.end());
    return records;
}

Contact person(const QString &name, const QString &telefon, const QString &anschrift = QString()) {
    Contact c = contact(name, telefon);
    c.Anschrift = anschrift;
    return c;
}

using Change = std::function<void(AddressBook &)>;

} // namespace

Q_DECLARE_METATYPE(Change)

class TestUndo : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString dataPath() const { return dir->filePath(QStringLiteral("Records.dat")); }

    std::unique_ptr<AddressBook> openBook(UndoHistory &history) {
        auto book = std::make_unique<AddressBook>(westernCodePage(), dir->path());
        book->setRecorder([&history](const UndoStep &step) { history.record(step); });
        book->open();
        return book;
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // Bytes after each text, as files from the old program have them: an undo must bring
        // them back too.
        QByteArray bytes;
        for (const Contact &c : {person("Zoe", "1", "Weg 1"), person("Anna", "2"), person("Max", "3")}) {
            QByteArray record = recordBytes(c);
            record[200] = 'x';
            bytes += record;
        }
        QFile file(dataPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void eachChangeUndoneAndRedone_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("sameOrder"); // false: a record comes back at the end
        QTest::newRow("new contact") << Change([](AddressBook &b) { b.save(person("Bert", "9"), std::nullopt); })
                                     << QStringLiteral("Speichern von „Bert“") << true;
        QTest::newRow("edit") << Change([](AddressBook &b) {
            b.save(person("Anna", "7", "Neu"), b.locate("Anna"));
        }) << QStringLiteral("Speichern von „Anna“") << true;
        QTest::newRow("rename") << Change([](AddressBook &b) {
            b.save(person("Anja", "2"), b.locate("Anna"));
        }) << QStringLiteral("Speichern von „Anja“") << true;
        QTest::newRow("delete") << Change([](AddressBook &b) { b.remove(b.names().findExact("Zoe")); })
                                << QStringLiteral("Löschen von „Zoe“") << false;
        QTest::newRow("import") << Change([](AddressBook &b) {
            b.importContacts({person("Carl", "4"), person("Dora", "5")}, {person("Max", "8")});
        }) << QStringLiteral("Import (3 Kontakte)") << true;
    }
    void eachChangeUndoneAndRedone() {
        QFETCH(Change, change);
        QFETCH(QString, label);
        QFETCH(bool, sameOrder);
        UndoHistory history;
        auto book = openBook(history);
        const QByteArray before = fileBytes(dataPath());
        change(*book);
        const QByteArray after = fileBytes(dataPath());
        QVERIFY(after != before);
        QVERIFY(history.canUndo());
        QCOMPARE(history.undoLabel(), label);

        history.undo(*book);
        const QByteArray undone = fileBytes(dataPath());
        if (sameOrder)
            QCOMPARE(undone, before);
        else
            QCOMPARE(recordSet(undone), recordSet(before));
        QVERIFY(!history.canUndo());
        QVERIFY(history.canRedo());
        QCOMPARE(book->names().count(), int(before.size() / RecordSize));

        history.redo(*book);
        QCOMPARE(recordSet(fileBytes(dataPath())), recordSet(after));
        QVERIFY(history.canUndo());
    }

    // A contact changed by someone else since: undo refuses, nothing is written, and the step
    // stays to be tried again.
    void changedSinceIsRefused() {
        UndoHistory history;
        auto book = openBook(history);
        book->save(person("Anna", "7"), book->locate("Anna"));
        {
            AddressBook other(westernCodePage(), dir->path());
            other.open();
            other.save(person("Anna", "8"), other.locate("Anna"));
        }
        const QByteArray now = fileBytes(dataPath());
        QVERIFY_THROWS_EXCEPTION(UndoRefusedError, history.undo(*book));
        QCOMPARE(fileBytes(dataPath()), now);
        QVERIFY(history.canUndo());

        // A deleted contact whose name someone else has taken since is not brought back twice.
        book->relist();
        book->remove(book->names().findExact("Max"));
        {
            AddressBook other(westernCodePage(), dir->path());
            other.open();
            other.save(person("Max", "neu"), std::nullopt);
        }
        const QByteArray withNewMax = fileBytes(dataPath());
        QVERIFY_THROWS_EXCEPTION(UndoRefusedError, history.undo(*book));
        QCOMPARE(fileBytes(dataPath()), withNewMax);
    }

    // Ten and more steps back, to the file as it was.
    void manyStepsBack() {
        UndoHistory history;
        auto book = openBook(history);
        const QByteArray before = fileBytes(dataPath());
        for (int i = 0; i < 12; ++i)
            book->save(person(QStringLiteral("Neu %1").arg(i), QString::number(i)), std::nullopt);
        for (int i = 0; i < 12; ++i)
            book->save(person("Anna", QString::number(100 + i)), book->locate("Anna"));
        for (int i = 0; i < 24; ++i)
            history.undo(*book);
        QCOMPARE(fileBytes(dataPath()), before);
    }

    // A sync's local changes (or any group) are one step.
    void groupIsOneStep() {
        UndoHistory history;
        auto book = openBook(history);
        const QByteArray before = fileBytes(dataPath());
        book->beginGroup(QStringLiteral("Synchronisation"));
        book->save(person("Bert", "9"), std::nullopt);
        book->remove(book->names().findExact("Zoe"));
        book->endGroup();
        QCOMPARE(history.undoLabel(), QStringLiteral("Synchronisation"));
        history.undo(*book);
        QVERIFY(!history.canUndo());
        QCOMPARE(recordSet(fileBytes(dataPath())), recordSet(before));
    }

    // The command line keeps its last change in a file: what is read back must be the step, and
    // anything else nothing.
    void stepBytesRoundTrip() {
        TAddressRecord a{}, b{};
        storeContact(a, person("Anna", "1"), westernCodePage());
        storeContact(b, person("Anna", "2"), westernCodePage());
        const UndoStep step{QStringLiteral("Speichern von „Anna“"), {{a, b}, {std::nullopt, a}, {b, std::nullopt}}};
        const std::optional<UndoStep> back = UndoStep::fromBytes(step.toBytes());
        QVERIFY(back);
        QCOMPARE(back->label, step.label);
        QCOMPARE(back->toBytes(), step.toBytes());
        const QByteArray bytes = step.toBytes();
        for (const QByteArray &broken : {QByteArray(), bytes.left(bytes.size() - 1), bytes + 'x',
                                          QByteArray("KUND").append(bytes.mid(4))})
            QVERIFY(!UndoStep::fromBytes(broken) || broken == bytes);
    }
};

QTEST_GUILESS_MAIN(TestUndo)
#include "test_undo.moc"

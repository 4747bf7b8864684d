// Taking changes back: each kind of change undone leaves the file's bytes as they were and redone
// as they were after it; a step whose records were changed since by someone else is refused and
// nothing is written.

#include "core/address_book.h"
#include "core/undo_history.h"
#include "store/record_store.h"

#include "record_files.h"

#include <QBuffer>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>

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

// "Anna:1" is the record of Anna with Telefon 1; "" none.
ChangedRecord recordOf(const QString &texts) {
    if (texts.isEmpty())
        return std::nullopt;
    TAddressRecord record{};
    storeContact(record, contact(texts.section(u':', 0, 0), texts.section(u':', 1)), westernCodePage());
    return record;
}

QStringList textsOf(const QList<Contact> &records) {
    QStringList texts;
    for (const Contact &c : records)
        texts << c.Name + u':' + c.Telefon;
    return texts;
}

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
        QTest::newRow("new contact") << Change(
                                            [](AddressBook &b) { b.save(person("Bert", "9"), std::nullopt); })
                                     << QStringLiteral("Speichern von „Bert“") << true;
        QTest::newRow("edit") << Change([](AddressBook &b) {
            b.save(person("Anna", "7", "Neu"), b.locate("Anna"));
        }) << QStringLiteral("Speichern von „Anna“")
                              << true;
        QTest::newRow("rename") << Change(
                                       [](AddressBook &b) { b.save(person("Anja", "2"), b.locate("Anna")); })
                                << QStringLiteral("Speichern von „Anja“") << true;
        QTest::newRow("delete") << Change([](AddressBook &b) { b.remove(b.names().findExact("Zoe")); })
                                << QStringLiteral("Löschen von „Zoe“") << false;
        QTest::newRow("import") << Change([](AddressBook &b) {
            b.importContacts({person("Carl", "4"), person("Dora", "5")}, {person("Max", "8")});
        }) << QStringLiteral("Import (3 Kontakte)")
                                << true;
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

    // A step's records are found by their bytes, each record for one change only; of records
    // alike, the earliest change takes the first in the file.
    void stepTakesEachRecordOnce_data() {
        QTest::addColumn<QStringList>("file");
        QTest::addColumn<QStringList>("step");       // "before>after"
        QTest::addColumn<QStringList>("afterwards"); // empty: refused, nothing written
        const QStringList none;
        QTest::newRow("two alike, both there") << QStringList{"Anna:1", "Anna:1", "Max:3"}
                                               << QStringList{"Anna:1>", "Anna:1>"} << QStringList{"Max:3"};
        QTest::newRow("two alike, one there")
            << QStringList{"Anna:1", "Max:3"} << QStringList{"Anna:1>", "Anna:1>"} << none;
        QTest::newRow("earliest change, first record")
            << QStringList{"Anna:1", "Max:3", "Anna:1"} << QStringList{"Anna:1>Anna:2", "Anna:1>"}
            << QStringList{"Anna:2", "Max:3"};
        QTest::newRow("earliest change, first record, reversed")
            << QStringList{"Anna:1", "Max:3", "Anna:1"} << QStringList{"Anna:1>", "Anna:1>Anna:2"}
            << QStringList{"Max:3", "Anna:2"};
        QTest::newRow("changed in between")
            << QStringList{"Anna:9", "Max:3"} << QStringList{">Bert:4", "Anna:1>Anna:2"} << none;
        QTest::newRow("name taken in between")
            << QStringList{"Max:3", "Bert:5"} << QStringList{"Max:3>Max:4", ">Bert:4"} << none;
        // A record changed twice in one step is looked for as it was before the first change.
        QTest::newRow("changed twice")
            << QStringList{"Anna:1", "Max:3"} << QStringList{"Anna:1>Anna:2", "Anna:2>Anna:3"}
            << QStringList{"Anna:3", "Max:3"};
        QTest::newRow("changed twice, changed in between")
            << QStringList{"Anna:2", "Max:3"} << QStringList{"Anna:1>Anna:2", "Anna:2>Anna:3"} << none;
        QTest::newRow("added, then changed")
            << QStringList{"Max:3"} << QStringList{">Bert:4", "Max:3>Max:5", "Bert:4>Bert:5"}
            << QStringList{"Max:5", "Bert:5"};
        QTest::newRow("added, then deleted")
            << QStringList{"Max:3"} << QStringList{">Bert:4", "Bert:4>"} << QStringList{"Max:3"};
        QTest::newRow("all there") << QStringList{"Max:3", "Bert:5", "Anna:1"}
                                   << QStringList{"Anna:1>", ">Carl:6", "Max:3>Max:4"}
                                   << QStringList{"Max:4", "Bert:5", "Carl:6"};
    }
    void stepTakesEachRecordOnce() {
        QFETCH(QStringList, file);
        QFETCH(QStringList, step);
        QFETCH(QStringList, afterwards);
        QList<Contact> records;
        for (const QString &texts : std::as_const(file))
            records << contact(texts.section(u':', 0, 0), texts.section(u':', 1));
        QVERIFY(writeRecordFile(dataPath(), records));
        UndoHistory history;
        auto book = openBook(history);
        UndoStep change{QStringLiteral("Rückgängig"), {}};
        for (const QString &c : std::as_const(step))
            change.changes.push_back({recordOf(c.section(u'>', 0, 0)), recordOf(c.section(u'>', 1))});
        const QByteArray before = fileBytes(dataPath());
        if (afterwards.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(UndoRefusedError, book->applyStep(change));
            QCOMPARE(fileBytes(dataPath()), before);
        } else {
            book->applyStep(change);
            QCOMPARE(textsOf(readRecordFile(dataPath())), afterwards);
        }
    }

    // A step of thousands of records (a sync's, an import's) undone and redone whole; one of its
    // records changed by someone else in between, wherever it lies, and nothing is written.
    void largeStepUndoneWhole_data() {
        QTest::addColumn<int>("changedBetween"); // -1: none; else the contact saved by another
        QTest::newRow("nothing in between") << -1;
        QTest::newRow("first replaced one") << 0;
        QTest::newRow("last replaced one") << 1499;
        QTest::newRow("an appended one") << 2100;
    }
    void largeStepUndoneWhole() {
        QFETCH(int, changedBetween);
        const auto person = [](int i, const char *area) {
            return contact(QStringLiteral("Kontakt %1").arg(i, 4, 10, QLatin1Char('0')),
                           QStringLiteral("%1 %2").arg(QLatin1String(area)).arg(i));
        };
        QList<Contact> records;
        for (int i = 0; i < 2000; ++i)
            records << person(i, "030");
        QVERIFY(writeRecordFile(dataPath(), records));
        UndoHistory history;
        auto book = openBook(history);
        const QByteArray before = fileBytes(dataPath());
        QList<Contact> replace, append;
        for (int i = 0; i < 1500; ++i)
            replace << person(i, "089");
        for (int i = 2000; i < 2500; ++i)
            append << person(i, "040");
        book->importContacts(append, replace);
        const QByteArray after = fileBytes(dataPath());

        history.undo(*book);
        QCOMPARE(fileBytes(dataPath()), before);
        history.redo(*book);
        QCOMPARE(fileBytes(dataPath()), after);

        if (changedBetween < 0)
            return;
        {
            AddressBook other(westernCodePage(), dir->path());
            other.open();
            const QString name = person(changedBetween, "").Name;
            other.save(contact(name, QStringLiteral("0")), other.locate(name));
        }
        const QByteArray now = fileBytes(dataPath());
        QVERIFY_THROWS_EXCEPTION(UndoRefusedError, history.undo(*book));
        QCOMPARE(fileBytes(dataPath()), now);
        QVERIFY(history.canUndo());
    }

    // A sync or a merge can save one contact twice: the step still goes back and forth whole.
    void groupChangingOneContactTwice() {
        UndoHistory history;
        auto book = openBook(history);
        const QByteArray before = fileBytes(dataPath());
        book->beginGroup(QStringLiteral("Synchronisation"));
        book->save(person("Anna", "7"), book->locate("Anna"));
        book->remove(book->names().findExact("Zoe"));
        book->save(person("Anna", "8"), book->locate("Anna"));
        book->endGroup();
        const QByteArray after = fileBytes(dataPath());
        history.undo(*book);
        QCOMPARE(recordSet(fileBytes(dataPath())), recordSet(before));
        history.redo(*book);
        QCOMPARE(recordSet(fileBytes(dataPath())), recordSet(after));
    }

    // The history's room counts the records its steps hold: a new contact one, an edit two.
    void roomCountsTheRecordsHeld() {
        UndoHistory history(50, 3 * RecordSize);
        auto book = openBook(history);
        for (const char *name : {"Bert", "Carl", "Dora"})
            book->save(person(name, "9"), std::nullopt);
        book->save(person("Anna", "7"), book->locate("Anna"));
        QStringList labels;
        while (history.canUndo()) {
            labels << history.undoLabel();
            history.undo(*book);
        }
        QCOMPARE(labels, QStringList({QStringLiteral("Speichern von „Anna“"),
                                      QStringLiteral("Speichern von „Dora“")}));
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

    // With a sink, a group's records leave the book as each change is written, not gathered to
    // the end; written a part at a time, they read back as the one step, which undoes them all.
    void groupHandedOverAsItIsMade() {
        struct Sink : AddressBook::UndoSink {
            QBuffer file;
            std::unique_ptr<UndoStepWriter> writer;
            QStringList calls;
            void open(const QString &label) override {
                calls << QStringLiteral("open ") + label;
                file.open(QIODevice::WriteOnly);
                writer = std::make_unique<UndoStepWriter>(file, label);
            }
            void add(const std::vector<RecordChange> &changes) override {
                calls << QStringLiteral("add %1").arg(changes.size());
                writer->add(changes);
            }
            void close() override {
                calls << QStringLiteral("close");
                QVERIFY(writer->finish());
            }
        };
        auto book = std::make_unique<AddressBook>(westernCodePage(), dir->path());
        auto owned = std::make_unique<Sink>();
        Sink &sink = *owned;
        book->setUndoSink(std::move(owned));
        book->open();
        const QByteArray before = fileBytes(dataPath());

        book->beginGroup(QStringLiteral("Synchronisation"));
        book->save(person("Bert", "9"), std::nullopt);
        QCOMPARE(sink.calls, QStringList({"open Synchronisation", "add 1"}));
        book->importContacts({person("Carl", "4"), person("Dora", "5")}, {person("Max", "8")});
        book->remove(book->names().findExact("Zoe"));
        book->endGroup();
        QCOMPARE(sink.calls, QStringList({"open Synchronisation", "add 1", "add 3", "add 1", "close"}));

        const std::optional<UndoStep> step = UndoStep::fromBytes(sink.file.data());
        QVERIFY(step);
        QCOMPARE(step->label, QStringLiteral("Synchronisation"));
        QCOMPARE(step->changes.size(), std::size_t(5));
        book->setUndoSink(nullptr);
        book->applyStep(step->inverse());
        QCOMPARE(recordSet(fileBytes(dataPath())), recordSet(before));

        // A change outside a group is a step of its own, labelled as the window labels it.
        auto single = std::make_unique<Sink>();
        Sink &alone = *single;
        book->setUndoSink(std::move(single));
        book->save(person("Anna", "7"), book->locate("Anna"));
        QCOMPARE(alone.calls, QStringList({QStringLiteral("open Speichern von „Anna“"), "add 1", "close"}));
    }

    // The command line keeps its last change in a file: what is read back must be the step, and
    // anything else nothing.
    void stepBytesRoundTrip() {
        TAddressRecord a{}, b{};
        storeContact(a, person("Anna", "1"), westernCodePage());
        storeContact(b, person("Anna", "2"), westernCodePage());
        const UndoStep step{QStringLiteral("Speichern von „Anna“"),
                            {{a, b}, {std::nullopt, a}, {b, std::nullopt}}};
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

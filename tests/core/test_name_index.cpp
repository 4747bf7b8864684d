// The name list's order for a list long enough to be keyed on two threads: the same as one
// collator sorting all names, equal names in the order given; the phone book's order beside the
// dictionary's.

#include "core/name_index.h"

#include <QCollator>
#include <QLocale>
#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <numeric>
#include <stdexcept>
#include <thread>

using namespace kartolino;

class TestNameIndex : public QObject {
    Q_OBJECT

private slots:
    void longListSortsAsOneCollatorWould_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
        QTest::newRow("Swedish") << QLocale(QLocale::Swedish, QLocale::Sweden);
    }
    void longListSortsAsOneCollatorWould() {
        QFETCH(QLocale, locale);
        QLocale::setDefault(locale);
        // Names that collate equal ignoring case ("Ärger"/"ärger") in many copies, so that a
        // sort that lost the given order of equal names would show.
        const QStringList stems{"Ärger",  "ärger",   "Apfel", "Öl", "ofen", "Zander", "zorn", "Ångström",
                                "Straße", "strasse", "Çelik", "",   "  ",   "10",     "9"};
        QRandomGenerator rng(7);
        QStringList names;
        for (int i = 0; i < 30000; ++i)
            names << stems[rng.bounded(stems.size())] +
                         (rng.bounded(3) == 0 ? QString() : QString::number(i % 50));
        QStringList tagged; // what a sort that keeps the given order of equals must give
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        QList<int> order(names.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return collator.compare(names[a], names[b]) < 0; });
        for (int i : order)
            tagged << names[i];

        NameIndex index;
        index.assign(names);
        QCOMPARE(index.texts(), tagged);
        QLocale::setDefault(QLocale::c());
    }

    // The search where the halving misses (the collation puts the text elsewhere): the entry
    // beginning with the text, case ignored also in its first letter, and none where none does.
    void prefixSearchBeyondTheHalving_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("found");
        QTest::newRow("umlaut typed small") << "ärg"
                                            << "Ärger";
        QTest::newRow("umlaut typed capital") << "ÖL"
                                              << "Öl";
        QTest::newRow("accent inside") << "ÇEL"
                                       << "Çelik";
        QTest::newRow("ß inside") << "strASSE"
                                  << "Strasse";
        QTest::newRow("ß typed") << "straß"
                                 << "Straße";
        QTest::newRow("nothing begins so") << "Übel" << QString();
    }
    void prefixSearchBeyondTheHalving() {
        QFETCH(QString, typed);
        QFETCH(QString, found);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        NameIndex index;
        index.assign(
            {"Zander", "Öl", "Apfel", "", "Straße", "Ärger", "Strasse", "Çelik", "ofen", "𐐀 Deseret"});
        const int row = index.findPrefix(typed);
        QCOMPARE(row < 0 ? QString() : index.textAt(row), found);
        QLocale::setDefault(QLocale::c());
    }

    // The two orders side by side: the dictionary puts an umlaut beside its plain vowel, the
    // phone book beside the vowel and e, whatever the user's locale.
    void phonebookOrder_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("dictionary");
        QTest::addColumn<QStringList>("phonebook");
        const QLocale german(QLocale::German, QLocale::Germany);
        QTest::newRow("Müller beside Mueller") << german << QStringList{"Muller", "Müller", "Muff", "Mueller"}
                                               << QStringList{"Mueller", "Muff", "Muller", "Müller"}
                                               << QStringList{"Mueller", "Müller", "Muff", "Muller"};
        QTest::newRow("Göring before Goethe")
            << german << QStringList{"Goethe", "Göring", "Göbel"} << QStringList{"Göbel", "Goethe", "Göring"}
            << QStringList{"Göbel", "Göring", "Goethe"};
        QTest::newRow("ä as ae") << german << QStringList{"Baecker", "Bäcker", "Backhaus"}
                                 << QStringList{"Bäcker", "Backhaus", "Baecker"}
                                 << QStringList{"Backhaus", "Baecker", "Bäcker"};
        QTest::newRow("Ö before Oz, case ignored")
            << german << QStringList{"ozean", "Öztürk", "Otto"} << QStringList{"Otto", "ozean", "Öztürk"}
            << QStringList{"Öztürk", "Otto", "ozean"};
        QTest::newRow("ß as ss in both")
            << german << QStringList{"Strauss", "Straub", "Strauß"}
            << QStringList{"Straub", "Strauss", "Strauß"} << QStringList{"Straub", "Strauss", "Strauß"};
        QTest::newRow("English locale, German phone book")
            << QLocale(QLocale::English, QLocale::UnitedStates) << QStringList{"Muller", "Müller", "Muff"}
            << QStringList{"Muff", "Muller", "Müller"} << QStringList{"Müller", "Muff", "Muller"};
    }
    void phonebookOrder() {
        QFETCH(QLocale, locale);
        QFETCH(QStringList, names);
        QFETCH(QStringList, dictionary);
        QFETCH(QStringList, phonebook);
        QLocale::setDefault(locale);
        NameIndex index;
        QCOMPARE(index.order(), ListOrder::Dictionary);
        index.assign(names);
        QCOMPARE(index.texts(), dictionary);

        // Switching sorts the entries there are; a new entry then goes where the phone book has it.
        index.setOrder(ListOrder::Phonebook);
        QCOMPARE(index.texts(), phonebook);
        for (const QString &name : names)
            QCOMPARE(index.textAt(index.findExact(name)), name);
        index.remove(index.findExact(phonebook.first()));
        QCOMPARE(index.add(phonebook.first()), 0);
        QCOMPARE(index.texts(), phonebook);

        NameIndex fresh;
        fresh.setOrder(ListOrder::Phonebook);
        fresh.assign(names);
        QCOMPARE(fresh.texts(), phonebook);
        fresh.setOrder(ListOrder::Dictionary);
        QCOMPARE(fresh.texts(), dictionary);
        QLocale::setDefault(QLocale::c());
    }

    // A long phone-book list is keyed on two threads: the same order as the comparison alone.
    void longPhonebookListSortsAsOneCollatorWould() {
        const QLocale german(QLocale::German, QLocale::Germany);
        const QStringList stems{"Müller", "Mueller", "müller",  "Muff", "Göring",
                                "Goethe", "Bäcker",  "Baecker", "Öl"};
        QRandomGenerator rng(11);
        NameTable table;
        QStringList names;
        for (int i = 0; i < 30000; ++i) {
            names << stems[rng.bounded(stems.size())] +
                         (rng.bounded(2) == 0 ? QString() : QString::number(i % 40));
            table.append(names.back(), i);
        }
        QList<int> order(names.size());
        std::iota(order.begin(), order.end(), 0);
        const NameCollator collator(german, ListOrder::Phonebook);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return collator.compare(names[a], names[b]) < 0; });
        QVERIFY(table.sort(german, ListOrder::Phonebook));
        for (int i = 0; i < table.count(); ++i)
            QCOMPARE(table.position(i), order[i]);
    }

    // Names that share long beginnings and differ only near their ends, or not at all: keys
    // alike for many bytes, some ending exactly where others go on, copies of one name in both
    // halves of a list keyed on two threads. The same order as one collator, equal names as given.
    // "while read": the names arrive in bursts while the other thread already keys those there,
    // so each thread's keys are an interleaving of pieces of the list; some may be in the table
    // before the read, for the other thread to key at once.
    void namesSharingLongBeginnings_data() {
        QTest::addColumn<int>("order");
        QTest::addColumn<bool>("whileRead");
        QTest::addColumn<int>("inTableAlready");
        QTest::newRow("dictionary") << int(ListOrder::Dictionary) << false << 0;
        QTest::newRow("phonebook") << int(ListOrder::Phonebook) << false << 0;
        QTest::newRow("dictionary, while read") << int(ListOrder::Dictionary) << true << 0;
        QTest::newRow("phonebook, while read") << int(ListOrder::Phonebook) << true << 0;
        QTest::newRow("dictionary, 9,000 in the table, the rest while read")
            << int(ListOrder::Dictionary) << true << 9000;
    }
    void namesSharingLongBeginnings() {
        QFETCH(int, order);
        QFETCH(bool, whileRead);
        QFETCH(int, inTableAlready);
        const QLocale german(QLocale::German, QLocale::Germany);
        const QStringList beginnings{"Müller, Anna ",
                                     "Mueller, Anna ",
                                     "MÜLLER, ANNA ",
                                     "Müller-Lüdenscheidt, Anna-"
                                     "Katharina ",
                                     "Mül",
                                     "Müll",
                                     "Mülle",
                                     "Müller",
                                     "M",
                                     ""};
        const QStringList ends{"",   "1", "10", "2", "ä",        "a",      "ß",
                               "ss", "Ö", "oe", " ", "12345678", "1234567"};
        QRandomGenerator rng(5);
        NameTable table;
        QStringList names;
        for (int i = 0; i < 40000; ++i)
            names << beginnings[rng.bounded(beginnings.size())] + ends[rng.bounded(ends.size())] +
                         (rng.bounded(4) == 0 ? ends[rng.bounded(ends.size())] : QString());
        QList<int> expected(names.size());
        std::iota(expected.begin(), expected.end(), 0);
        const NameCollator collator(german, ListOrder(order));
        std::stable_sort(expected.begin(), expected.end(),
                         [&](int a, int b) { return collator.compare(names[a], names[b]) < 0; });
        if (whileRead) {
            for (int i = 0; i < inTableAlready; ++i)
                table.append(names[i], i);
            const auto fill = [&](const NameTable::Publish &publish) {
                for (int i = inTableAlready; i < names.size(); ++i) {
                    table.append(names[i], i);
                    if (i % 5000 == 4999) {
                        publish();
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                }
            };
            const std::size_t toRead = std::size_t(names.size() - inTableAlready);
            QVERIFY(table.fillAndSort(toRead, toRead * 40, fill, german, ListOrder(order)));
        } else {
            for (int i = 0; i < names.size(); ++i)
                table.append(names[i], i);
            QVERIFY(table.sort(german, ListOrder(order)));
        }
        for (int i = 0; i < table.count(); ++i)
            QCOMPARE(table.position(i), expected[i]);
    }

    // A read that fails part-way: the names read before it are sorted, and the failure is passed
    // on once both threads are done. More names than the room reserved for them would move the
    // block the other thread reads: refused instead.
    void fillThatStops_data() {
        QTest::addColumn<int>("room");      // names reserved for
        QTest::addColumn<int>("throwAfter"); // -1: the fill does not throw by itself
        QTest::addColumn<int>("listed");
        QTest::newRow("read fails part-way") << 40000 << 30000 << 30000;
        QTest::newRow("more names than room") << 25000 << -1 << 25000;
    }
    void fillThatStops() {
        QFETCH(int, room);
        QFETCH(int, throwAfter);
        QFETCH(int, listed);
        const QLocale german(QLocale::German, QLocale::Germany);
        NameTable table;
        const auto nameOf = [](int i) { return QStringLiteral("Name %1").arg(39999 - i); };
        const auto fill = [&](const NameTable::Publish &publish) {
            for (int i = 0; i < 40000; ++i) {
                if (i == throwAfter)
                    throw std::runtime_error("read failed");
                table.append(nameOf(i), i);
                if (i % 4096 == 4095)
                    publish();
            }
        };
        bool thrown = false;
        try {
            table.fillAndSort(std::size_t(room), std::size_t(room) * 10, fill, german, ListOrder::Dictionary);
        } catch (const std::exception &) {
            thrown = true;
        }
        QVERIFY(thrown);
        QCOMPARE(table.count(), listed);
        const NameCollator collator(german, ListOrder::Dictionary);
        for (int i = 1; i < table.count(); ++i)
            QVERIFY(collator.compare(table.text(i - 1), table.text(i)) <= 0);
        QCOMPARE(table.text(0), nameOf(listed - 1));
    }

    void orderWords_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("order"); // -1: unknown
        QTest::newRow("woerterbuch") << "woerterbuch" << int(ListOrder::Dictionary);
        QTest::newRow("Wörterbuch") << "Wörterbuch" << int(ListOrder::Dictionary);
        QTest::newRow("telefonbuch") << "telefonbuch" << int(ListOrder::Phonebook);
        QTest::newRow("TELEFONBUCH") << "TELEFONBUCH" << int(ListOrder::Phonebook);
        QTest::newRow("phonebook") << "phonebook" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void orderWords() {
        QFETCH(QString, word);
        QFETCH(int, order);
        const std::optional<ListOrder> parsed = listOrderFromKey(word);
        QCOMPARE(parsed ? int(*parsed) : -1, order);
        if (parsed)
            QCOMPARE(listOrderFromKey(listOrderKey(*parsed)), parsed);
    }
};

QTEST_GUILESS_MAIN(TestNameIndex)
#include "test_name_index.moc"

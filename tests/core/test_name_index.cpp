// The name list's order for a list long enough to be keyed on two threads: the same as one
// collator sorting all names, equal names in the order given.

#include "core/name_index.h"

#include <QCollator>
#include <QLocale>
#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <numeric>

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
};

QTEST_GUILESS_MAIN(TestNameIndex)
#include "test_name_index.moc"

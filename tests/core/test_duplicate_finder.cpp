// The rules by which two contacts are offered as duplicates, as a table of pairs, and the bounds
// that keep the search linear: a key many contacts share, progress and cancelling.

#include "core/duplicate_finder.h"

#include <QtTest>

using namespace kartolino;

namespace {

// Checks findDuplicates on contacts built in memory, so no folder or book is needed and the tests
// share no state. The table in rules_data gives two contacts and the reasons expected for them as
// combined bits; rules runs each pair through the finder with an unrelated contact in between. The
// remaining tests use longer lists to check how groups are paired, how a widely shared number is
// limited, and how the callback reports progress and cancels. The result is an optional: no value
// means cancelled, an empty list means no duplicates.
Contact person(const QString &name, const QString &telefon = {}, const QString &handy = {},
               const QString &email = {}) {
    Contact c;
    c.Name = name;
    c.Telefon = telefon;
    c.Handy = handy;
    c.EMail = email;
    return c;
}

} // namespace

class TestDuplicateFinder : public QObject {
    Q_OBJECT

private slots:
    void rules_data() {
        QTest::addColumn<Contact>("a");
        QTest::addColumn<Contact>("b");
        QTest::addColumn<unsigned>("reasons"); // 0: not offered

        // The parameter type turns a plain 0 or a combination of reasons into unsigned. QTest
        // requires the type streamed into a row to match that of its column.
        const auto row = [](const char *what, const Contact &a, const Contact &b, unsigned reasons) {
            QTest::newRow(what) << a << b << reasons;
        };
        // Names
        row("case", person("anna müller"), person("ANNA MÜLLER"), SameName);
        row("accents", person("José García"), person("Jose Garcia"), SameName);
        // Wider than the full-text search, where "mueller" does not find Müller. Here ü has to
        // match "ue", as in this row, and also plain "u", as in the row for the numbered copy with
        // the last name first.
        row("umlaut written out", person("Jürgen Müller"), person("Juergen Mueller"), SameName);
        row("sharp s", person("Grit Straßmann"), person("Grit Strassmann"), SameName);
        row("last name first", person("Müller, Anna"), person("Anna Müller"), SameName);
        row("numbered copy", person("Anna Müller (2)"), person("Anna Müller"), SameName);
        // Three rules at once: the "(12)" is dropped, the part after the comma moves to the front,
        // and case and umlaut are ignored.
        row("numbered copy, last name first", person("Müller, Anna (12)"), person("anna muller"), SameName);
        row("hyphen and blanks", person("Hans-Peter  Wolf"), person("Wolf, Hans Peter"), SameName);
        row("other last name", person("Anna Müller"), person("Anna Maier"), 0);
        row("first name alone", person("Anna"), person("Anna Müller"), 0);
        // Only a number in brackets marks a copy; other text in brackets stays part of the name.
        row("brackets that are no number", person("Anna Müller (Büro)"), person("Anna Müller"), 0);
        // Numbers, in any of the four number fields
        row("+49 and 0", person("A", "+49 30 1234567"), person("B", "030 1234567"), SamePhone);
        // The 0049 and the bracketed 0 together stand for one leading 0, and the separators go,
        // which leaves 0301234567 on both sides. The names A and B differ, so that no row in this
        // group can match by name.
        row("0049 (0) slash dash", person("A", "0049 (0)30/123-4567"), person("B", "030 1234567"), SamePhone);
        row("brackets and blanks", person("A", "(030) 123 45 67"), person("B", "030-1234567"), SamePhone);
        row("Telefon and Handy", person("A", "0171 5550123"), person("B", {}, "+49 171 555 01 23"),
            SamePhone);
        row("other number", person("A", "030 1234567"), person("B", "030 1234568"), 0);
        // Only the German prefix is equal to a leading 0. If the finder dropped every country
        // code, both sides would become 012345678 and match.
        row("other country", person("A", "+43 1 2345678"), person("B", "01 2345678"), 0);
        // Equal numbers that are too short to identify anybody give no match.
        row("short numbers", person("A", "110"), person("B", "110"), 0);
        row("no digits", person("A", "siehe unten"), person("B", "siehe unten"), 0);
        // E-mail
        row("e-mail case and blanks", person("A", {}, {}, "Anna@Example.DE"),
            person("B", {}, {}, " anna@example.de "), SameEMail);
        row("mailto", person("A", {}, {}, "mailto:anna@example.de"), person("B", {}, {}, "anna@example.de"),
            SameEMail);
        row("other e-mail", person("A", {}, {}, "anna@example.de"), person("B", {}, {}, "anna@example.com"),
            0);
        // The texts are equal, but without an @ they are not compared as addresses.
        row("no address", person("A", {}, {}, "anna"), person("B", {}, {}, "anna"), 0);
        // Several at once
        row("name, number and e-mail", person("Müller, Anna", "030 1234567", {}, "a@x.de"),
            person("Anna Müller", "+49301234567", {}, "A@X.de"), SameName | SamePhone | SameEMail);
    }
    void rules() {
        QFETCH(Contact, a);
        QFETCH(Contact, b);
        QFETCH(unsigned, reasons);
        // A contact that matches neither, between them: pairs are by index, not by neighbourhood.
        const std::vector<Contact> contacts{a, person("Zacharias Zyx", "089 7654321", {}, "z@z.de"), b};
        const std::optional<std::vector<DuplicatePair>> pairs = findDuplicates(contacts);
        QVERIFY(pairs);
        if (reasons == 0) {
            // Names the reasons that matched by mistake, which a bare check for an empty list
            // would not show.
            if (!pairs->empty())
                QFAIL(qPrintable(duplicateReasonTexts(pairs->front().reasons).join(", ")));
            return;
        }
        // Contacts that match by name, number and e-mail must still give one pair with the three
        // bits combined, not three pairs.
        QCOMPARE(pairs->size(), std::size_t(1));
        // The indexes refer to the list passed in, the smaller one first, so the unrelated contact
        // at 1 is skipped.
        QCOMPARE(pairs->front(), (DuplicatePair{0, 2, reasons}));
    }

    void reasonTexts() {
        QCOMPARE(duplicateReasonTexts(SameName | SameEMail),
                 QStringList({QStringLiteral("gleicher Name"), QStringLiteral("gleiche E-Mail-Adresse")}));
        QCOMPARE(duplicateReasonTexts(SamePhone), QStringList{QStringLiteral("gleiche Telefonnummer")});
    }

    // Three of one name are three pairs; a number in two fields of one contact pairs it with
    // nobody.
    void groupsPairEachWithEach() {
        const std::vector<Contact> contacts{person("Anna Müller"), person("Müller, Anna"),
                                            person("Anna Müller (2)"),
                                            person("Solo", "030 1234567", "0301234567")};
        const auto pairs = findDuplicates(contacts);
        QVERIFY(pairs);
        // The order counts too: by first index, then by second. Solo's two spellings both come
        // down to 0301234567, and a finder that did not check for this would add the pair 3 with
        // 3.
        const std::vector<DuplicatePair> expected{{0, 1, SameName}, {0, 2, SameName}, {1, 2, SameName}};
        QCOMPARE(*pairs, expected);
    }

    // A switchboard number all contacts share would be five billion pairs each with each: each is
    // paired with the first instead.
    void sharedNumberStaysLinear() {
        std::vector<Contact> contacts;
        const int n = 100000;
        contacts.reserve(n);
        // Each name is different, so the shared number is the only possible reason for a pair.
        for (int i = 0; i < n; ++i)
            contacts.push_back(person(QStringLiteral("Kollege %1").arg(i), {}, {}, {}));
        for (Contact &c : contacts)
            c.Firmentelefon = QStringLiteral("+49 30 9999-0");
        const auto pairs = findDuplicates(contacts);
        QVERIFY(pairs);
        // The pairs are 0 with 1, 0 with 2 and so on up to 0 with 99999, which makes 99,999. The
        // small group in groupsPairEachWithEach must still be paired in full, so the limit may
        // only apply to larger groups.
        QCOMPARE(pairs->size(), std::size_t(n - 1));
        QCOMPARE(pairs->front(), (DuplicatePair{0, 1, SamePhone}));
        QCOMPARE(pairs->back(), (DuplicatePair{0, n - 1, SamePhone}));
    }

    void progressAndCancel() {
        std::vector<Contact> contacts;
        // The names repeat after 15000, so contacts 15000 to 19999 match 0 to 4999, which gives
        // exactly 5000 pairs.
        for (int i = 0; i < 20000; ++i)
            contacts.push_back(person(QStringLiteral("Name %1").arg(i % 15000)));
        QList<int> seen;
        const auto pairs = findDuplicates(contacts, [&](int percent) {
            seen << percent;
            return true;
        });
        QVERIFY(pairs);
        QCOMPARE(pairs->size(), std::size_t(5000));
        // The cancelling run below needs at least three calls to reach its refusal.
        QVERIFY(seen.size() > 3);
        QCOMPARE(seen.front(), 0);
        QCOMPARE(seen.back(), 100);
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));

        int calls = 0;
        // Returns true twice and false on the third call. The count must then stay at 3: once
        // refused, the finder may not call again, and it returns no value rather than the pairs
        // found so far.
        const auto cancelled = findDuplicates(contacts, [&](int) { return ++calls < 3; });
        QVERIFY(!cancelled);
        QCOMPARE(calls, 3);
    }
};

QTEST_GUILESS_MAIN(TestDuplicateFinder)
#include "test_duplicate_finder.moc"

// The import plan: duplicate rules, names that collide once stored, and what will not fit.

#include "interchange/import_plan.h"

#include "../support/record_files.h"

#include <QTest>

using namespace kartolino;
using namespace kartolino::interchange;

namespace {

// Builds import plans in memory from small hand-made cards, a list of names already in the book, a
// code page and a duplicate rule, then compares the planned contacts, counts and messages. Names
// count as equal in the form the file stores, at most 40 bytes in the code page, and cards of one
// import can collide with each other as well as with the book. For long runs of equal names the
// expected result comes from namesNumberedOneByOne(), a slow but plain reference, and not from
// written lists.
Card named(const QString &name, const QString &telefon = QString()) {
    Card card;
    card.formattedName = name;
    card.origin = u"Karte "_qs + name;
    if (!telefon.isEmpty())
        card.phones << CardPhone{telefon, PhoneKind::Home, false};
    return card;
}

QStringList names(const QList<Contact> &contacts) {
    QStringList list;
    for (const Contact &c : contacts)
        list << c.Name;
    return list;
}

// Counts encoded bytes, not characters: in code page 936 the character 0x4E2D takes two, so 18 of
// them are 36 bytes. The field limits are in bytes, so size() would not do.
qsizetype bytesIn(const QString &text, const CodePage &codePage) {
    return static_cast<qsizetype>(
        codePage.encode(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), text.size()))
            .size());
}

// The renaming done the simple way: every number from 2 tried in turn against every name taken.
QStringList namesNumberedOneByOne(const QStringList &cardNames, const QStringList &existing,
                                  const CodePage &codePage) {
    // Holds the book's names and grows with each name given out, so later cards avoid earlier ones
    // too. The book's names are taken as they come and must already be in stored form, or a
    // collision would be missed.
    QSet<QString> taken(existing.begin(), existing.end());
    QStringList given;
    for (const QString &cardName : cardNames) {
        const QString stored = storedText(Field::Name, cardName, codePage);
        QString name = stored;
        // The first test is on the stored name itself, so a free name stays without a number.
        // Counting restarts at 2 for each card, which fills gaps: with (3) taken, (2) is given and
        // then (4).
        for (int n = 2; taken.contains(name); ++n) {
            const QString suffix = u" (%1)"_qs.arg(n);
            QString base = stored;
            // Cuts from the full stored name again for each number, since a longer suffix needs a
            // shorter base: 38 bytes keep 36 before " (2)" but 35 before " (10)". A surrogate pair
            // is dropped as a whole, as half of one is no character.
            while (bytesIn(base, codePage) + bytesIn(suffix, codePage) > 40)
                base.chop(base.size() >= 2 && base[base.size() - 1].isLowSurrogate() ? 2 : 1);
            // If the cut ends in a space, trimmed() removes it, since the suffix brings its own.
            name = storedText(Field::Name, base.trimmed() + suffix, codePage);
        }
        taken.insert(name);
        given << name;
    }
    return given;
}

} // namespace

class ImportPlanTest : public QObject {
    Q_OBJECT
private slots:
    void duplicateRules_data();
    void duplicateRules();
    void keepBothFitsTheSuffixIntoTheName_data();
    void keepBothFitsTheSuffixIntoTheName();
    void namesCollideInStoredForm();
    void manyOfOneNameNumberedAsOneByOne_data();
    void manyOfOneNameNumberedAsOneByOne();
    void reportsWhatDoesNotFit();
    void extrasGoIntoBemerkungWhileThereIsRoom();
};

void ImportPlanTest::duplicateRules_data() {
    QTest::addColumn<int>("rule");
    QTest::addColumn<QStringList>("appended");
    QTest::addColumn<QStringList>("replaced");
    QTest::addColumn<QStringList>("skipped");
    QTest::addColumn<QString>("summary");
    // The second Clara is a duplicate of the first card, not of the book, and is skipped like
    // Anna.
    QTest::newRow("skip") << int(DuplicateRule::Skip) << QStringList{u"Clara"_qs} << QStringList()
                          << QStringList{u"Anna"_qs, u"Clara"_qs}
                          << u"1 neu, 0 ersetzt, 2 übersprungen, 0 umbenannt, 0 mit Änderungen"_qs;
    // Clara stands under both appended and skipped: the third card takes the place of the second,
    // which then counts as skipped. The three counts still add up to the three cards.
    QTest::newRow("replace") << int(DuplicateRule::Replace) << QStringList{u"Clara"_qs}
                             << QStringList{u"Anna"_qs} << QStringList{u"Clara"_qs}
                             << u"1 neu, 1 ersetzt, 1 übersprungen, 0 umbenannt, 0 mit Änderungen"_qs;
    QTest::newRow("keep both") << int(DuplicateRule::KeepBoth)
                               << QStringList{u"Anna (2)"_qs, u"Clara"_qs, u"Clara (2)"_qs} << QStringList()
                               << QStringList()
                               << u"3 neu, 0 ersetzt, 0 übersprungen, 2 umbenannt, 0 mit Änderungen"_qs;
}

void ImportPlanTest::duplicateRules() {
    QFETCH(int, rule);
    QFETCH(QStringList, appended);
    QFETCH(QStringList, replaced);
    QFETCH(QStringList, skipped);
    QFETCH(QString, summary);
    // The phone numbers tell the cards apart, so the checks at the end can see which of the two
    // Claras was kept.
    const QList<Card> cards{named(u"Anna"_qs, u"1"_qs), named(u"Clara"_qs, u"2"_qs),
                            named(u"Clara"_qs, u"3"_qs)};
    const ImportPlan plan = ImportPlan::build(cards, {u"Anna"_qs, u"Bernd"_qs}, test::westernCodePage(),
                                              NameForm::FullName, DuplicateRule(rule));
    QCOMPARE(names(plan.contactsToAppend()), appended);
    QCOMPARE(names(plan.contactsToReplace()), replaced);
    QCOMPARE(plan.skippedNames(), skipped);
    QCOMPARE(plan.summary(), summary);
    if (DuplicateRule(rule) == DuplicateRule::Replace) {
        // The later of two imported contacts with one name wins, and Anna's texts replace the old ones.
        QCOMPARE(plan.contactsToAppend().front().Telefon, u"3"_qs);
        QCOMPARE(plan.contactsToReplace().front().Telefon, u"1"_qs);
    }
}

void ImportPlanTest::keepBothFitsTheSuffixIntoTheName_data() {
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("renamed");
    // The 45 characters are stored as 40. The suffix takes 4 bytes, which leaves 36 for the base.
    QTest::newRow("1252") << 1252 << QString(45, u'x') << QString(36, u'x') + u" (2)"_qs;
    // Two bytes a character: the base is cut at a whole character.
    QTest::newRow("936") << 936 << QString(25, QChar(0x4E2D)) << QString(18, QChar(0x4E2D)) + u" (2)"_qs;
    // A cut that ends in a space leaves no double space.
    QTest::newRow("space at the cut")
        << 1252 << QString(35, u'y') + u" zzzzzzzzzz"_qs << QString(35, u'y') + u" (2)"_qs;
}

void ImportPlanTest::keepBothFitsTheSuffixIntoTheName() {
    QFETCH(int, codePage);
    QFETCH(QString, name);
    QFETCH(QString, renamed);
    const CodePage &page = test::codePageNumber(codePage);
    // The name is put into stored form as a record would hold it, so that the card is sure to
    // collide with it.
    const QString existing = storedText(Field::Name, name, page);
    const ImportPlan plan =
        ImportPlan::build({named(name)}, {existing}, page, NameForm::FullName, DuplicateRule::KeepBoth);
    QCOMPARE(names(plan.contactsToAppend()), QStringList{renamed});
    QVERIFY(bytesIn(renamed, page) <= 40);
    QVERIFY(plan.report().front().contains(u"umbenannt in „"_qs + renamed + u"“"_qs));
}

void ImportPlanTest::namesCollideInStoredForm() {
    // Two imported names that differ only after the 40th byte are one name in the file.
    const QString base(40, u'n');
    // The book is empty, so the collision can only come from the two cards. The first keeps the 40
    // bytes, the second gives up four of them for its suffix.
    const ImportPlan plan =
        ImportPlan::build({named(base + u"A"_qs), named(base + u"B"_qs)}, {}, test::westernCodePage(),
                          NameForm::FullName, DuplicateRule::KeepBoth);
    QCOMPARE(names(plan.contactsToAppend()), (QStringList{base, QString(36, u'n') + u" (2)"_qs}));
    QCOMPARE(plan.counts().changed, 2); // both names are cut
}

void ImportPlanTest::manyOfOneNameNumberedAsOneByOne_data() {
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<QStringList>("existing");
    const QString thomas = u"Thomas Müller"_qs;
    // The free numbers are 2, 4, 6 to 11 and then from 13 on, so the 40 cards end at (44).
    QTest::newRow("one name, gaps in the book")
        << 1252 << QStringList(40, thomas)
        << QStringList{thomas, thomas + u" (3)"_qs, thomas + u" (5)"_qs, thomas + u" (12)"_qs};
    // Cards that carry a number themselves, between the ones that get numbered.
    QStringList mixed;
    // The cards' own numbers run from 2 to 5 and repeat. The first plain card is given (2), so the
    // card that brings "Thomas Müller (2)" finds its name taken and becomes "Thomas Müller (2)
    // (2)"; when that number comes round again, it becomes "(2) (3)".
    for (int i = 0; i < 15; ++i)
        mixed << thomas << thomas + u" (%1)"_qs.arg(i % 4 + 2);
    QTest::newRow("numbered cards among them") << 1252 << mixed << QStringList{thomas};
    // 38 bytes: from (10) and again from (100) the base is cut one byte shorter.
    const QString longName = u"Maximilian Alexander von Hohenzollernx"_qs;
    // The 120 cards get (2) to (121), over bases of 36, 35 and 34 bytes, so numbering has to go on
    // correctly across both changes of length.
    QTest::newRow("suffix grows past the cut") << 1252 << QStringList(120, longName) << QStringList{longName};
    // Names that differ only in what the cut takes away share their numbers.
    QStringList alike, alikeHere;
    // The two digits repeat only after 30 steps, so all 30 names differ, each 40 bytes long. The
    // first six are also in the book; cut to 36 bytes they become the same base and must get (2)
    // to (7) between them, while the other 24 stay as they are.
    for (int i = 0; i < 30; ++i) {
        alike << QString(38, u'a') + QChar(u'0' + i % 6) + QChar(u'0' + i % 5);
        if (i < 6)
            alikeHere << alike.back();
    }
    QTest::newRow("long names alike up to the cut") << 1252 << alike << alikeHere;
    // Two bytes a character, and a space where the cut falls.
    QTest::newRow("936") << 936 << QStringList(25, QString(19, QChar(0x4E2D)) + u"x"_qs)
                         << QStringList{QString(19, QChar(0x4E2D)) + u"x"_qs};
    // For (2) to (9) the cut at 36 bytes ends in the space, which is dropped; from (10) on it
    // falls just before the space. Both give the same base of 35 characters, so the numbers must
    // run on without a break.
    QTest::newRow("space at the cut") << 1252 << QStringList(15, QString(35, u'y') + u" zzzz"_qs)
                                      << QStringList{QString(35, u'y') + u" zzzz"_qs};
}

void ImportPlanTest::manyOfOneNameNumberedAsOneByOne() {
    QFETCH(int, codePage);
    QFETCH(QStringList, cards);
    QFETCH(QStringList, existing);
    const CodePage &page = test::codePageNumber(codePage);
    QList<Card> input;
    for (const QString &name : std::as_const(cards))
        input << named(name);
    const ImportPlan plan =
        ImportPlan::build(input, existing, page, NameForm::FullName, DuplicateRule::KeepBoth);
    const QStringList given = names(plan.contactsToAppend());
    // Order counts as well: each card must get the number that the plain search gives it in its
    // turn.
    QCOMPARE(given, namesNumberedOneByOne(cards, existing, page));
    // Independent of the reference: a set as large as the list means that no name was given twice.
    QCOMPARE(QSet<QString>(given.begin(), given.end()).size(), given.size());
}

void ImportPlanTest::reportsWhatDoesNotFit() {
    // The code page knows ä but not Ł, so only one character is replaced. The expected message is
    // built from the planned name, and the test does not fix what the replacement looks like.
    Card card = named(u"Łukasz Bär"_qs);
    card.notes << QString(250, u'b');
    const CodePage &page = test::westernCodePage();
    const ImportPlan plan = ImportPlan::build({card}, {}, page, NameForm::FullName, DuplicateRule::Skip);
    const PlannedContact &entry = plan.entries().front();
    // Putting the planned contact into stored form once more must change nothing, so the plan
    // shows what will be in the file and not a wish.
    QCOMPARE(entry.contact, storedForm(entry.contact, page)); // what the record will read back
    QCOMPARE(entry.contact.Bemerkung, QString(200, u'b'));
    QVERIFY(entry.contact.Name != u"Łukasz Bär"_qs);
    QCOMPARE(entry.notes,
             (QStringList{u"Name: Zeichen, die die Codepage 1252 nicht kennt, werden ersetzt: „"_qs +
                              entry.contact.Name + u"“"_qs,
                          u"Bemerkung wird auf 200 Bytes gekürzt: „"_qs + QString(200, u'b') + u"“"_qs}));
    // One line for the contact, although it has two notes. It opens with the card's origin, which
    // keeps the spelling before the replacement.
    QCOMPARE(plan.report().size(), 1);
    QVERIFY(plan.report().front().startsWith(u"Karte Łukasz Bär, „"_qs));
}

void ImportPlanTest::extrasGoIntoBemerkungWhileThereIsRoom() {
    Card card = named(u"Eva"_qs);
    // 170 bytes leave 30 of the 200. The second address needs 18 with its line break, which makes
    // 188. The company would need 35 and the birthday 24, more than the remaining 12, so both are
    // left out and reported.
    card.notes << QString(170, u'n');
    card.emails << CardEmail{u"erste@x.de"_qs, false} << CardEmail{u"x@y.de"_qs, false};
    card.organization = u"Eine sehr lange Firma GmbH"_qs;
    card.birthday = u"19700131"_qs;
    const ImportPlan plan =
        ImportPlan::build({card}, {}, test::westernCodePage(), NameForm::FullName, DuplicateRule::Skip);
    const PlannedContact &entry = plan.entries().front();
    // The first address has a field of its own; the second is numbered 2 and goes into the note
    // text.
    QCOMPARE(entry.contact.EMail, u"erste@x.de"_qs);
    QCOMPARE(entry.contact.Bemerkung, QString(170, u'n') + u"\r\nE-Mail 2: x@y.de"_qs);
    QCOMPARE(entry.notes,
             (QStringList{
                 u"in die Bemerkung: „E-Mail 2: x@y.de“"_qs,
                 u"ausgelassen (kein Platz mehr in der Bemerkung): „Firma: Eine sehr lange Firma GmbH“"_qs,
                 u"ausgelassen (kein Platz mehr in der Bemerkung): „Geburtstag: 1970-01-31“"_qs}));
}

QTEST_GUILESS_MAIN(ImportPlanTest)
#include "test_import_plan.moc"

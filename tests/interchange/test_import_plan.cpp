// The import plan: duplicate rules, names that collide once stored, and what will not fit.

#include "interchange/import_plan.h"

#include "../support/record_files.h"

#include <QTest>

using namespace kartolino;
using namespace kartolino::interchange;

namespace {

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

qsizetype bytesIn(const QString &text, const CodePage &codePage) {
    return static_cast<qsizetype>(
        codePage.encode(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), text.size()))
            .size());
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
    void reportsWhatDoesNotFit();
    void extrasGoIntoBemerkungWhileThereIsRoom();
};

void ImportPlanTest::duplicateRules_data() {
    QTest::addColumn<int>("rule");
    QTest::addColumn<QStringList>("appended");
    QTest::addColumn<QStringList>("replaced");
    QTest::addColumn<QStringList>("skipped");
    QTest::addColumn<QString>("summary");
    QTest::newRow("skip") << int(DuplicateRule::Skip) << QStringList{u"Clara"_qs} << QStringList()
                          << QStringList{u"Anna"_qs, u"Clara"_qs}
                          << u"1 neu, 0 ersetzt, 2 übersprungen, 0 umbenannt, 0 mit Änderungen"_qs;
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
    const ImportPlan plan =
        ImportPlan::build({named(base + u"A"_qs), named(base + u"B"_qs)}, {}, test::westernCodePage(),
                          NameForm::FullName, DuplicateRule::KeepBoth);
    QCOMPARE(names(plan.contactsToAppend()), (QStringList{base, QString(36, u'n') + u" (2)"_qs}));
    QCOMPARE(plan.counts().changed, 2); // both names are cut
}

void ImportPlanTest::reportsWhatDoesNotFit() {
    Card card = named(u"Łukasz Bär"_qs);
    card.notes << QString(250, u'b');
    const CodePage &page = test::westernCodePage();
    const ImportPlan plan = ImportPlan::build({card}, {}, page, NameForm::FullName, DuplicateRule::Skip);
    const PlannedContact &entry = plan.entries().front();
    QCOMPARE(entry.contact, storedForm(entry.contact, page)); // what the record will read back
    QCOMPARE(entry.contact.Bemerkung, QString(200, u'b'));
    QVERIFY(entry.contact.Name != u"Łukasz Bär"_qs);
    QCOMPARE(entry.notes,
             (QStringList{u"Name: Zeichen, die die Codepage 1252 nicht kennt, werden ersetzt: „"_qs +
                              entry.contact.Name + u"“"_qs,
                          u"Bemerkung wird auf 200 Bytes gekürzt: „"_qs + QString(200, u'b') + u"“"_qs}));
    QCOMPARE(plan.report().size(), 1);
    QVERIFY(plan.report().front().startsWith(u"Karte Łukasz Bär, „"_qs));
}

void ImportPlanTest::extrasGoIntoBemerkungWhileThereIsRoom() {
    Card card = named(u"Eva"_qs);
    card.notes << QString(170, u'n');
    card.emails << CardEmail{u"erste@x.de"_qs, false} << CardEmail{u"x@y.de"_qs, false};
    card.organization = u"Eine sehr lange Firma GmbH"_qs;
    card.birthday = u"19700131"_qs;
    const ImportPlan plan =
        ImportPlan::build({card}, {}, test::westernCodePage(), NameForm::FullName, DuplicateRule::Skip);
    const PlannedContact &entry = plan.entries().front();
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

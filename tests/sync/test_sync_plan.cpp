// The sync's rules without HTTP: the planner's decisions on plain values, and whole runs of the
// engine against a card server held in memory (with the faults a real server shows).

#include "store/codepage.h"
#include "sync/card_patch.h"
#include "sync/merge.h"
#include "sync/sync_engine.h"
#include "sync/sync_plan.h"

#include "memory_card_server.h"
#include "sync_fixture.h"

#include <QtTest>
#include <random>

using namespace kartolino;
using namespace kartolino::sync;
using namespace kartolino::test;

namespace {

// Collection path shared by the planner's plain values and the engine's URL, so an href means the
// same in both halves of the tests. The closing slash matters: file names are appended directly,
// and changeThere cuts exactly this many characters off an href to get the server's key.
const QString bookPath = QStringLiteral("/dav/anna/book/");

// Sets three fields and leaves the others empty. A test that needs Anschrift or Bemerkung has to
// set it afterwards.
Contact person(const QString &name, const QString &telefon, const QString &email = {}) {
    Contact c;
    c.Name = name;
    c.Telefon = telefon;
    c.EMail = email;
    return c;
}

// One side as "Name: Telefon, E-Mail" lines, sorted: what a row expects.
QStringList lines(const QList<Contact> &contacts) {
    // Only these three fields appear in a line, so two sides that differ in Anschrift or Bemerkung
    // still compare equal here. Tests about those fields check them separately.
    QStringList out;
    for (const Contact &c : contacts)
        out << QStringLiteral("%1: %2, %3").arg(c.Name, c.Telefon, c.EMail);
    // Sorting makes the comparison independent of storage order, so the expected lists must be in
    // the same order. It sorts whole lines, not names: "X (2): 2, " comes before "X: 1, " because
    // a space sorts before a colon.
    out.sort();
    return out;
}
QStringList lines(ScratchBook &b) {
    return lines(b.contacts().values());
}
QStringList lines(const MemoryCardServer &server) {
    // Cards are read back through readRemoteCard, so the server's side is compared as contacts and
    // not by the bytes of the card text.
    QList<Contact> out;
    for (const QByteArray &card : server.cards())
        out << readRemoteCard(card, westernCodePage()).contact;
    return lines(out);
}

// Result of one run: with finished true the summary is filled and the error is empty; with
// finished false it is the other way round.
struct Run {
    bool finished = false;
    SyncSummary summary;
    SyncError error;
};
// Runs one whole sync and turns a SyncFailure into a value, so that a test can check a run that is
// meant to fail. Any other exception passes through and fails the test. Book and server belong to
// the caller and keep their state, so calling this twice plays two syncs in a row.
Run syncOnce(ScratchBook &b, MemoryCardServer &server, bool allowMassDeletion = false) {
    const std::atomic<bool> cancelled{false};
    SyncHooks hooks;
    // The engine hands its work on the book to this hook. Calling it at once keeps everything on
    // the test's own thread, with the work done before the hook returns.
    hooks.onBook = [](const std::function<void()> &f) { f(); };
    SyncOptions options;
    options.allowMassDeletion = allowMassDeletion;
    try {
        // The URL's path is bookPath, so the hrefs the engine works with match the ones hrefOf
        // builds.
        return {true,
                sync::runSync(*b.book, server, QUrl(QStringLiteral("memory:") + bookPath), options, cancelled,
                              hooks),
                {}};
    } catch (const SyncFailure &f) {
        return {false, {}, f.error};
    }
}

// The server's href of the card that reads as `name`.
QString hrefOf(const MemoryCardServer &server, const QString &name) {
    // The server's map is keyed by the file name alone, hence the prefix on the result. If two
    // cards carry the same name, the first file name in key order wins; if none does, the result
    // is an empty string.
    const QMap<QString, QByteArray> cards = server.cards();
    for (auto it = cards.begin(); it != cards.end(); ++it)
        if (readRemoteCard(it.value(), westernCodePage()).contact.Name == name)
            return bookPath + it.key();
    return {};
}

// Another device changes one field of a card.
void changeThere(MemoryCardServer &server, const QString &name, Field field, const QString &text) {
    // A failing QVERIFY leaves only this helper: the calling test is marked as failed but goes on
    // with its next line.
    const QString href = hrefOf(server, name);
    QVERIFY(!href.isEmpty());
    const QByteArray card = server.cards().value(href.mid(bookPath.size()));
    Contact c = readRemoteCard(card, westernCodePage()).contact;
    c[field] = text;
    // Just the one field is patched into the existing card text, as a device would do that edits a
    // single entry. The other fields keep what the card said, which the merge tests rely on.
    server.store(href.mid(bookPath.size()), patchCard(card, c, {field}));
}

// ---- plain values for the planner

SyncState stateWith(const QList<Contact> &synced) {
    // Builds the memory of an earlier sync in which each contact was stored under its own name:
    // Anna is at /dav/anna/book/Anna.vcf with etag "1". Tests can therefore derive a card's href
    // from the name, and an etag of "2" in a listing means that the card has changed since.
    SyncState state;
    state.syncToken = QStringLiteral("1");
    for (const Contact &c : synced) {
        const QString href = bookPath + c.Name + QStringLiteral(".vcf");
        state.cards.insert(href, SyncedCard{href, "\"1\"", c.Name, c, {}});
    }
    return state;
}

// Names must be unique in the input: a repeated name would keep its last contact in byName but
// stand twice in order.
BookView viewOf(const QList<Contact> &contacts) {
    BookView view;
    for (const Contact &c : contacts) {
        view.byName.insert(c.Name, c);
        view.order << c.Name;
    }
    return view;
}

// The pairing the simple way: every waiting name and every numbered name tried with every card.
void pairCardByCard(QList<NewCard> &cards, const QHash<QString, QString> &pending, const BookView &book,
                    QSet<QString> &claimed, const QString &collectionPath) {
    // Pairs card and contact in one step. The name goes into claimed at the same moment, which is
    // what keeps a contact from being given to a second card.
    auto claim = [&](NewCard &card, const QString &name, const QString &remoteName) {
        card.pairedWith = name;
        card.remoteName = remoteName;
        claimed.insert(name);
    };
    // First pass: a waiting name takes the card at its own address, whatever the card says. With
    // "Anna" waiting for "c7", the card at /dav/anna/book/c7.vcf becomes Anna's. Names no longer
    // in the book or already claimed are passed over, and if several cards share the address, the
    // first one without a partner is taken.
    for (auto it = pending.constBegin(); it != pending.constEnd(); ++it)
        for (NewCard &card : cards)
            if (card.pairedWith.isEmpty() && card.href == collectionPath + it.value() + u".vcf"_qs &&
                book.byName.contains(it.key()) && !claimed.contains(it.key()))
                claim(card, it.key(), QString());
    // Second pass, in the cards' order: a contact with exactly the card's text, else a numbered
    // one whose other fields are equal. Nothing is paired here by name alone, since a later card
    // may fit that contact exactly.
    for (NewCard &card : cards) {
        if (!card.pairedWith.isEmpty())
            continue;
        const Contact &there = card.contact;
        if (book.byName.contains(there.Name) && !claimed.contains(there.Name) &&
            book.byName[there.Name] == there) {
            // The empty remoteName says that both sides use the same name; the numbered case below
            // records the card's own name instead.
            claim(card, there.Name, QString());
            continue;
        }
        // What follows the card's name must be one number in brackets and nothing more. For a card
        // "Anna", the contact "Anna (2)" qualifies; "Anna (2) (3)" does not, because its rest "
        // (2) (3)" fails the pattern. The tests on start and end sort out most names before the
        // regular expression runs. The first match in the book's order is taken.
        for (const QString &name : book.order)
            if (name.startsWith(there.Name + u" ("_qs) && name.endsWith(u')') &&
                QRegularExpression(u"^ \\(\\d+\\)$"_qs).match(name.mid(there.Name.size())).hasMatch() &&
                !claimed.contains(name) && sameButName(book.byName[name], there)) {
                // The card's name is kept beside the numbered one, so the difference between the
                // two is known and is not mistaken for a rename.
                claim(card, name, there.Name);
                break;
            }
    }
    // Last pass: the name alone is enough, though the texts differ. It has to wait until every
    // card has had its chance at an exact match. Otherwise, with one contact "Telefon 1" here and
    // cards "Telefon 2", "Telefon 1" in that order, the first card would take the contact and the
    // one that really fits would come in as new.
    for (NewCard &card : cards)
        if (card.pairedWith.isEmpty() && book.byName.contains(card.contact.Name) &&
            !claimed.contains(card.contact.Name))
            claim(card, card.contact.Name, QString());
}

} // namespace

// Runs as a Qt test: each private slot is a test, and a slot with the same name plus _data fills
// its table of rows. The slots of the first group call the planner's functions on values built in
// memory; those of the second run the engine through syncOnce with a fresh ScratchBook and
// MemoryCardServer each. No test leaves anything behind for the next, so the order of the slots
// does not matter.
class SyncPlan : public QObject {
    Q_OBJECT
private slots:
    void cardSteps_data();
    void cardSteps();
    void renameNeedsOneCandidate_data();
    void renameNeedsOneCandidate();
    void renamesAsEachWithEach_data();
    void renamesAsEachWithEach();
    void massDeletionStop_data();
    void massDeletionStop();
    void firstSyncPairsEachOnce_data();
    void firstSyncPairsEachOnce();
    void pairingAsCardByCard_data();
    void pairingAsCardByCard();

    // From here on whole runs are tested: what both sides hold afterwards, what the summary says
    // and, where it matters, which requests the server logged.
    void rulesOnBothSides_data();
    void rulesOnBothSides();
    void massDeletionChangesNothing_data();
    void massDeletionChangesNothing();
    void undeliveredAndRefusedCardsComeAgain();
    void conflictOnWriteIsMergedAndSentAgain();
    void changeHereDuringTheSyncIsKept();
    void newContactUnderAnOldNameIsAnotherCard();
    void firstSyncWithDuplicatesAddsNothing();
    void manyNewCardsNumberedAsOne();
    void runCutShortKeepsWhatItDid_data();
    void runCutShortKeepsWhatItDid();
};

// What becomes of Anna's card, from how each side changed since the last sync.
void SyncPlan::cardSteps_data() {
    QTest::addColumn<QString>("here");  // same, changed, gone
    QTest::addColumn<QString>("there"); // same, changed, deleted (incremental), missing (full), undelivered
    QTest::addColumn<bool>("fetched");  // the card is read
    // Held as an int, which a table column can store and a failed comparison can print without
    // declaring the enum to Qt.
    QTest::addColumn<int>("kind");

    using K = CardStep::Kind;
    QTest::newRow("unchanged") << "same"
                               << "same" << false << int(K::Keep);
    // The etag has not moved, yet the card is read: the change made here is patched into the
    // card's present text, so that text is needed first.
    QTest::newRow("changed here: read, to patch") << "changed"
                                                  << "same" << true << int(K::Merge);
    QTest::newRow("changed there") << "same"
                                   << "changed" << true << int(K::Merge);
    QTest::newRow("changed on both") << "changed"
                                     << "changed" << true << int(K::Merge);
    QTest::newRow("deleted there (404)") << "same"
                                         << "deleted" << false << int(K::DeleteHere);
    // Absence counts as a deletion only because the listing is full. In an incremental one a card
    // that is not mentioned is an unchanged card, as in the first row.
    QTest::newRow("missing from a full listing") << "same"
                                                 << "missing" << false << int(K::DeleteHere);
    // Forgetting drops the memory of the card, not the contact. With no card of its own any more,
    // the contact counts as new and is sent again; rulesOnBothSides shows this in "deleted there,
    // changed here: sent anew".
    QTest::newRow("deleted there, changed here") << "changed"
                                                 << "deleted" << false << int(K::Forget);
    QTest::newRow("deleted on both") << "gone"
                                     << "deleted" << false << int(K::Forget);
    QTest::newRow("deleted here") << "gone"
                                  << "same" << false << int(K::DeleteThere);
    // A change outweighs a deletion in this direction too, so the card must be read to bring the
    // contact back.
    QTest::newRow("deleted here, changed there") << "gone"
                                                 << "changed" << true << int(K::RestoreHere);
    // The listing names the card with a new etag but reading it fails. Treated as a deletion, this
    // would cost the user the contact over a passing server error.
    QTest::newRow("not delivered is no deletion") << "same"
                                                  << "undelivered" << true << int(K::NotDelivered);
    QTest::newRow("not delivered, changed here") << "changed"
                                                 << "undelivered" << true << int(K::NotDelivered);
}

void SyncPlan::cardSteps() {
    QFETCH(QString, here);
    QFETCH(QString, there);
    QFETCH(bool, fetched);
    QFETCH(int, kind);
    const Contact anna = person(u"Anna"_qs, u"030 1"_qs);
    const Contact bernd = person(u"Bernd"_qs, u"030 2"_qs);
    const SyncState state = stateWith({anna, bernd});
    const QString href = bookPath + u"Anna.vcf"_qs;

    // Bernd is on both sides unchanged in every row. He shows that what happens to Anna's card
    // does not spill over to another.
    QList<Contact> book{bernd};
    if (here != u"gone")
        book << (here == u"changed" ? person(u"Anna"_qs, u"030 9"_qs) : anna);
    ServerListing listing;
    // A full listing has to name each card that still exists, so Bernd is listed below and Anna's
    // absence is the only difference. An incremental one names just what changed; for "same" it
    // stays empty.
    listing.full = there == u"missing";
    if (listing.full)
        listing.etags.insert(bookPath + u"Bernd.vcf"_qs, "\"1\"");
    if (there == u"deleted")
        listing.deleted.insert(href);
    // Both cases look alike in the listing. They part only when the cards are read, where one ends
    // up in got.failed and the other in got.cards.
    if (there == u"changed" || there == u"undelivered")
        listing.etags.insert(href, "\"2\"");

    const KnownCardsPlan plan = planKnownCards(state, listing, viewOf(book), bookPath);
    QCOMPARE(plan.toFetch.contains(href), fetched);
    // Stands in for the reading that the engine does between the two planning calls. The planner
    // itself sends no request: it says what to fetch and is then given the result.
    FetchResult got;
    if (there == u"undelivered")
        got.failed.insert(href, u"Fehler 500"_qs);
    else if (fetched)
        got.cards.insert(href,
                         {there == u"changed" ? "\"2\"" : "\"1\"", newCard(person(u"Anna"_qs, u"030 5"_qs))});
    const QList<CardStep> steps =
        planCardSteps(plan.hrefs, state, listing, viewOf(book), plan.renamedTo, got);
    // Checked before the list is indexed. Anna's step comes first and Bernd's second, in the order
    // of their hrefs.
    QCOMPARE(steps.size(), 2);
    QCOMPARE(steps[0].href, href);
    QCOMPARE(int(steps[0].kind), kind);
    QCOMPARE(int(steps[1].kind), int(CardStep::Kind::Keep)); // Bernd, untouched
}

void SyncPlan::renameNeedsOneCandidate_data() {
    QTest::addColumn<QList<Contact>>("book");
    QTest::addColumn<QString>("renamedTo"); // empty: no rename, the card counts as deleted here

    // All the book's candidates start as copies of Anna, so they differ from the synced contact
    // only in what the next lines set.
    const Contact anna = person(u"Anna"_qs, u"030 1"_qs, u"anna@x.de"_qs);
    Contact meier = anna, schulz = anna, changed = anna;
    meier.Name = u"Anna Meier"_qs;
    schulz.Name = u"Anna Schulz"_qs;
    changed.Name = u"Anna Neu"_qs;
    changed.Telefon = u"030 9"_qs;
    QTest::newRow("one match") << QList<Contact>{meier} << u"Anna Meier"_qs;
    // With two contacts that fit equally well there is no telling which one Anna became. The
    // planner then does not guess: the old card counts as deleted here and both contacts count as
    // new.
    QTest::newRow("two matches") << QList<Contact>{meier, schulz} << QString();
    QTest::newRow("another field changed too") << QList<Contact>{changed} << QString();
    // The old name still exists, so the card already has its contact and Anna Meier is simply a
    // new one with the same details.
    QTest::newRow("still there") << QList<Contact>{anna, meier} << QString();
}

void SyncPlan::renameNeedsOneCandidate() {
    QFETCH(QList<Contact>, book);
    QFETCH(QString, renamedTo);
    const SyncState state = stateWith({person(u"Anna"_qs, u"030 1"_qs, u"anna@x.de"_qs)});
    // Nothing listed and not full: the server reports no change, so whatever the plan contains
    // comes from the book alone.
    ServerListing listing;
    listing.full = false;
    const KnownCardsPlan plan = planKnownCards(state, listing, viewOf(book), bookPath);
    const QString href = bookPath + u"Anna.vcf"_qs;
    // The lookup gives an empty string for a card without a rename, which is how the rows spell
    // that case. The deletion count checked next is 1 for "two matches" and "another field changed
    // too", and 0 for "still there", where Anna has not gone.
    QCOMPARE(plan.renamedTo.value(href), renamedTo);
    // A rename is no deletion there, and the renamed contact is no new card.
    QCOMPARE(plan.deleteThere, renamedTo.isEmpty() && !book.contains(state.cards[href].synced) ? 1 : 0);
    if (!renamedTo.isEmpty()) {
        // A claimed name is left out of newContacts. Without that the renamed contact would be
        // sent twice, once into its old card and once as a new one.
        QVERIFY(plan.claimed.contains(renamedTo));
        QVERIFY(!newContacts(viewOf(book), plan.claimed).contains(renamedTo));
    }
}

// Many synced names gone and many new contacts, with few distinct other fields so that many look
// alike: the renames found are those of comparing every gone name with every new contact, in the
// cards' order, a contact taken once.
void SyncPlan::renamesAsEachWithEach_data() {
    QTest::addColumn<int>("seed");
    for (const int seed : {1, 2, 3, 4, 5, 6})
        QTest::newRow(qPrintable(u"seed %1"_qs.arg(seed))) << seed;
}

void SyncPlan::renamesAsEachWithEach() {
    QFETCH(int, seed);
    // A fixed seed with the plain generator and a remainder, not a standard distribution, whose
    // results may differ between libraries. A failing seed thus gives the same mix again wherever
    // it is run.
    std::mt19937 random(seed);
    QStringList telefon; // so many that a gone name meets none, one or several new contacts alike
    for (int i = 0; i < 40; ++i)
        telefon << QString::number(i);
    const auto pick = [&](const QStringList &from) { return from[qsizetype(random() % from.size())]; };
    QList<Contact> synced, here;
    // The numbers are chosen to hit each case: about a quarter of the 60 synced contacts stay,
    // which leaves some 45 gone, and 50 new contacts share 40 numbers. Many gone contacts thus
    // meet no new one with their number, others one, others several.
    for (int i = 0; i < 60; ++i)
        synced << person(u"Alt %1"_qs.arg(i), pick(telefon));
    for (const Contact &c : std::as_const(synced))
        if (random() % 4 == 0)
            here << c; // still there
    for (int i = 0; i < 50; ++i)
        here << person(u"Neu %1"_qs.arg(i), pick(telefon));
    const SyncState state = stateWith(synced);
    ServerListing listing;
    listing.full = false;
    const BookView book = viewOf(here);
    const KnownCardsPlan plan = planKnownCards(state, listing, book, bookPath);

    QHash<QString, QString> expected;
    // Contacts that still carry a synced name belong to their own card. They are taken from the
    // start and can't be the new name of another.
    QSet<QString> taken;
    for (const Contact &c : std::as_const(here))
        if (std::any_of(synced.cbegin(), synced.cend(), [&](const Contact &s) { return s.Name == c.Name; }))
            taken.insert(c.Name);
    QStringList hrefs = state.cards.keys();
    // The order decides the result, since a contact taken by one card is no candidate for the
    // next. If two gone contacts both had number 7 and one new contact has it, the card whose href
    // sorts first gets the rename and the other gets none.
    hrefs.sort();
    for (const QString &href : std::as_const(hrefs)) {
        const Contact &gone = state.cards[href].synced;
        if (book.byName.contains(gone.Name))
            continue;
        // Candidates are counted afresh for each card against what is still free. A card with two
        // candidates takes neither, so both stay open to the cards after it.
        QStringList candidates;
        for (const QString &name : book.order)
            if (!taken.contains(name) && sameButName(book.byName[name], gone))
                candidates << name;
        if (candidates.size() == 1) {
            expected.insert(href, candidates.front());
            taken.insert(candidates.front());
        }
    }
    QCOMPARE(plan.renamedTo, expected);
    QVERIFY(!expected.isEmpty()); // the mix renames some
}

void SyncPlan::massDeletionStop_data() {
    QTest::addColumn<int>("synced");
    QTest::addColumn<int>("deletedThere"); // cards the server reports deleted
    QTest::addColumn<int>("deletedHere");  // contacts gone here
    QTest::addColumn<bool>("stops");

    // The rows set the limit from both sides: 6 of 12 still passes and 7 of 12 stops, for
    // deletions in either direction. A single card that is the whole book stops too, although it
    // is only one deletion.
    QTest::newRow("one of three there") << 3 << 1 << 0 << false;
    QTest::newRow("every one there") << 3 << 3 << 0 << true;
    QTest::newRow("half of 12 there") << 12 << 6 << 0 << false;
    QTest::newRow("7 of 12 there") << 12 << 7 << 0 << true;
    QTest::newRow("the only one there") << 1 << 1 << 0 << true;
    QTest::newRow("every one here") << 3 << 0 << 3 << true;
    QTest::newRow("7 of 12 here") << 12 << 0 << 7 << true;
    QTest::newRow("5 of 12 here") << 12 << 0 << 5 << false;
}

void SyncPlan::massDeletionStop() {
    QFETCH(int, synced);
    QFETCH(int, deletedThere);
    QFETCH(int, deletedHere);
    QFETCH(bool, stops);
    QList<Contact> all, book;
    ServerListing listing;
    listing.full = false;
    // Deletions there are counted from the front and those here from the back, so the two groups
    // stay apart as long as their sum does not exceed synced. With 12 synced and 7 gone here,
    // contacts 0 to 4 remain in the book.
    for (int i = 0; i < synced; ++i) {
        all << person(QStringLiteral("Kontakt %1").arg(i), QString::number(i));
        if (i < deletedThere)
            listing.deleted.insert(bookPath + all.last().Name + u".vcf"_qs);
        if (i >= synced - deletedHere)
            continue;
        book << all.last();
    }
    const KnownCardsPlan plan = planKnownCards(stateWith(all), listing, viewOf(book), bookPath);
    // The qualified name is needed: inside the class, the test slot of the same name hides the
    // planner's function.
    const QString stop = sync::massDeletionStop(plan);
    QCOMPARE(!stop.isEmpty(), stops);
    // A stop must also tell the user that nothing was touched, so the wording is part of what is
    // tested.
    if (stops)
        QVERIFY2(stop.contains(u"es wurde nichts geändert"), qPrintable(stop));
}

void SyncPlan::firstSyncPairsEachOnce_data() {
    QTest::addColumn<QList<Contact>>("here");
    QTest::addColumn<QList<Contact>>("cards");   // each at /dav/anna/book/<i>.vcf
    QTest::addColumn<QStringList>("pairedWith"); // per card; empty: imported as a new contact

    // The same name with different numbers, as for two different people. t2here is how the second
    // is kept in the book, where a name can stand only once.
    const Contact t1 = person(u"Thomas Müller"_qs, u"1"_qs), t2 = person(u"Thomas Müller"_qs, u"2"_qs);
    Contact t2here = t2;
    t2here.Name = u"Thomas Müller (2)"_qs;
    // The card that fits only by name comes first, yet it must not take the contact: the second
    // card has exactly its text. The first is then imported as new.
    QTest::newRow("two cards, one contact")
        << QList<Contact>{t1} << QList<Contact>{t2, t1} << QStringList{QString(), u"Thomas Müller"_qs};
    QTest::newRow("the same text first, then the name")
        << QList<Contact>{t2} << QList<Contact>{t1, t2} << QStringList{QString(), u"Thomas Müller"_qs};
    // No card has the same text, so the name decides and the two versions are treated as one
    // contact.
    QTest::newRow("same name, other text: one contact")
        << QList<Contact>{t1} << QList<Contact>{t2} << QStringList{u"Thomas Müller"_qs};
    // Both cards find their contact although the first one's name is not the name it has here.
    // Without the numbered match it would be taken in once more.
    QTest::newRow("kept here as Name (2)") << QList<Contact>{t1, t2here} << QList<Contact>{t2, t1}
                                           << QStringList{u"Thomas Müller (2)"_qs, u"Thomas Müller"_qs};
    QTest::newRow("nothing alike") << QList<Contact>{t1} << QList<Contact>{person(u"Anna"_qs, u"3"_qs)}
                                   << QStringList{QString()};
}

void SyncPlan::firstSyncPairsEachOnce() {
    QFETCH(QList<Contact>, here);
    QFETCH(QList<Contact>, cards);
    QFETCH(QStringList, pairedWith);
    QList<NewCard> newCards;
    // The last two members, partner and remote name, start empty. The file names 0.vcf, 1.vcf and
    // so on have nothing to do with the contacts' names, so only the contents can pair them.
    for (qsizetype i = 0; i < cards.size(); ++i)
        newCards << NewCard{bookPath + QString::number(i) + u".vcf"_qs, cards[i], {}, {}};
    QSet<QString> claimed;
    // No names are waiting and none are claimed beforehand: this is a first sync with no memory of
    // earlier runs.
    pairNewCards(newCards, {}, viewOf(here), claimed, bookPath);
    QStringList got;
    for (const NewCard &c : std::as_const(newCards))
        got << c.pairedWith;
    QCOMPARE(got, pairedWith);
    // Whatever is paired is no new contact to send.
    for (const QString &name : newContacts(viewOf(here), claimed))
        QVERIFY(!pairedWith.contains(name));
}

// Mixed at random: cards at one address twice, waiting names with and without their card, names
// numbered in the book with texts alike, some names claimed already. The pairs are the ones the
// simple way gives.
void SyncPlan::pairingAsCardByCard_data() {
    QTest::addColumn<int>("seed");
    for (const int seed : {1, 2, 3, 4, 5, 6, 7, 8})
        QTest::newRow(qPrintable(u"seed %1"_qs.arg(seed))) << seed;
}

void SyncPlan::pairingAsCardByCard() {
    QFETCH(int, seed);
    std::mt19937 random(seed);
    const auto pick = [&](const QStringList &from) { return from[qsizetype(random() % from.size())]; };
    // One of the base names is itself numbered. It can be the second "Thomas Müller" or a name in
    // its own right, and numbering it again gives names with two numbers, where a careless prefix
    // match would go wrong.
    const QStringList bases{u"Thomas Müller"_qs, u"Anna"_qs, u"Thomas Müller (2)"_qs};
    const QStringList telefon{u"1"_qs, u"2"_qs, u"3"_qs};
    QList<Contact> here;
    QSet<QString> names;
    for (int i = 0; i < 40; ++i) {
        const QString base = pick(bases);
        const QString name = random() % 4 == 0 ? base : u"%1 (%2)"_qs.arg(base).arg(random() % 8 + 2);
        // Repeats are dropped because a book holds a name once and viewOf relies on that. The
        // first round finds names empty, so the book has at least one contact for the draws below.
        if (!names.contains(name)) {
            names.insert(name);
            here << person(name, pick(telefon));
        }
    }
    QList<NewCard> cards;
    for (int i = 0; i < 60; ++i) {
        const QString name = random() % 5 == 0 ? here[qsizetype(random() % here.size())].Name : pick(bases);
        // 60 cards are spread over 45 addresses, so some must share one. Their texts are drawn
        // separately and may differ even then.
        cards << NewCard{bookPath + u"c%1.vcf"_qs.arg(random() % 45), person(name, pick(telefon)), {}, {}};
    }
    QHash<QString, QString> pending;
    // The "Fort" names are not in the book, and addresses from c45 up belong to no card; neither
    // may lead to a pair. A name drawn twice keeps its last address, so there can be fewer than 15
    // entries.
    for (int i = 0; i < 15; ++i)
        pending.insert(random() % 3 == 0 ? u"Fort %1"_qs.arg(i)
                                         : here[qsizetype(random() % here.size())].Name,
                       u"c%1"_qs.arg(random() % 60));
    QSet<QString> claimed;
    for (int i = 0; i < 4; ++i)
        claimed.insert(here[qsizetype(random() % here.size())].Name);

    // Both ways start from equal copies and read the same pending table. That matters when two
    // waiting names share an address, because the table's order then decides which of them comes
    // first.
    QList<NewCard> expected = cards;
    QSet<QString> expectedClaimed = claimed;
    pairCardByCard(expected, pending, viewOf(here), expectedClaimed, bookPath);
    pairNewCards(cards, pending, viewOf(here), claimed, bookPath);
    QStringList got, want;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        // Partner and remote name are compared together, card by card: a right partner with a
        // wrong remote name is a difference too.
        got << cards[i].pairedWith + u'|' + cards[i].remoteName;
        want << expected[i].pairedWith + u'|' + expected[i].remoteName;
    }
    QCOMPARE(got, want);
    QCOMPARE(claimed, expectedClaimed);
    // At most 4 names were claimed before the pairing, so a larger set proves that pairs were made
    // and that the comparison above was not between two empty results.
    QVERIFY(claimed.size() > 4); // the mix pairs some
}

// After a first sync of Anna, Bernd and Carla, one side or both change; the next sync brings them
// together as the README's rules say.
void SyncPlan::rulesOnBothSides_data() {
    using Step = std::function<void(ScratchBook &, MemoryCardServer &)>;
    QTest::addColumn<Step>("change");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("both"); // both sides afterwards

    const QStringList bcd{u"Bernd: 030 2, "_qs, u"Carla: 030 3, "_qs};
    QTest::newRow("nothing") << Step([](ScratchBook &, MemoryCardServer &) {}) << u"Nichts zu tun"_qs
                             << QStringList{u"Anna: 030 1, "_qs} + bcd;
    QTest::newRow("changed here") << Step([](ScratchBook &b, MemoryCardServer &) {
        b.change(u"Anna"_qs, person(u"Anna"_qs, u"030 9"_qs));
    }) << u"1 gesendet"_qs << QStringList{u"Anna: 030 9, "_qs} + bcd;
    QTest::newRow("changed there") << Step([](ScratchBook &, MemoryCardServer &s) {
        changeThere(s, u"Anna"_qs, Field::Telefon, u"030 9"_qs);
    }) << u"1 empfangen"_qs << QStringList{u"Anna: 030 9, "_qs} + bcd;
    // Each side changed another field, so both changes survive. The summary counts this as one
    // merged conflict and not as sent or received as well.
    QTest::newRow("other fields on both sides") << Step([](ScratchBook &b, MemoryCardServer &s) {
        b.change(u"Anna"_qs, person(u"Anna"_qs, u"030 9"_qs));
        changeThere(s, u"Anna"_qs, Field::EMail, u"anna@x.de"_qs);
    }) << u"1 Konflikt zusammengeführt"_qs << QStringList{u"Anna: 030 9, anna@x.de"_qs} + bcd;
    // Nothing of the server's change is kept, so this counts as plain sending and not as a
    // conflict.
    QTest::newRow("the same field on both sides: here wins") << Step([](ScratchBook &b, MemoryCardServer &s) {
        b.change(u"Anna"_qs, person(u"Anna"_qs, u"030 9"_qs));
        changeThere(s, u"Anna"_qs, Field::Telefon, u"030 8"_qs);
    }) << u"1 gesendet"_qs << QStringList{u"Anna: 030 9, "_qs} + bcd;
    QTest::newRow("deleted there") << Step([](ScratchBook &, MemoryCardServer &s) {
        s.erase(hrefOf(s, u"Anna"_qs));
    }) << u"1 hier gelöscht"_qs << bcd;
    QTest::newRow("deleted here") << Step([](ScratchBook &b, MemoryCardServer &) { b.remove(u"Anna"_qs); })
                                  << u"1 auf dem Server gelöscht"_qs << bcd;
    QTest::newRow("deleted there, changed here: sent anew") << Step([](ScratchBook &b, MemoryCardServer &s) {
        s.erase(hrefOf(s, u"Anna"_qs));
        b.change(u"Anna"_qs, person(u"Anna"_qs, u"030 9"_qs));
    }) << u"1 gesendet"_qs << QStringList{u"Anna: 030 9, "_qs} + bcd;
    QTest::newRow("deleted here, changed there: it comes back")
        << Step([](ScratchBook &b, MemoryCardServer &s) {
               b.remove(u"Anna"_qs);
               changeThere(s, u"Anna"_qs, Field::Telefon, u"030 9"_qs);
           })
        << u"1 empfangen"_qs << QStringList{u"Anna: 030 9, "_qs} + bcd;
    QTest::newRow("renamed here") << Step([](ScratchBook &b, MemoryCardServer &) {
        b.change(u"Anna"_qs, person(u"Anna Meier"_qs, u"030 1"_qs));
    }) << u"1 gesendet"_qs << QStringList{u"Anna Meier: 030 1, "_qs} + bcd;
    // The number must be changed first. Once the card is called Bernd, changeThere could no longer
    // find it under the name Anna.
    QTest::newRow("renamed there to a name taken here") << Step([](ScratchBook &, MemoryCardServer &s) {
        changeThere(s, u"Anna"_qs, Field::Telefon, u"030 9"_qs);
        changeThere(s, u"Anna"_qs, Field::Name, u"Bernd"_qs);
    }) << u"1 empfangen"_qs << QStringList{u"Anna: 030 9, "_qs} + bcd;
    QTest::newRow("new on both sides")
        << Step([](ScratchBook &b, MemoryCardServer &s) {
               b.add(person(u"Dora"_qs, u"030 4"_qs));
               s.store(u"emil.vcf"_qs, newCard(person(u"Emil"_qs, u"030 5"_qs), u"emil"_qs));
           })
        << u"1 empfangen, 1 gesendet"_qs
        << bcd + QStringList{u"Anna: 030 1, "_qs, u"Dora: 030 4, "_qs, u"Emil: 030 5, "_qs};
}

void SyncPlan::rulesOnBothSides() {
    // The type is spelled out because the alias Step exists only inside the _data function. It
    // must be the same type as the column's, or Qt refuses the fetch.
    QFETCH(std::function<void(ScratchBook &, MemoryCardServer &)>, change);
    QFETCH(QString, summary);
    QFETCH(QStringList, both);
    // The rows put their lines together in whatever order reads best; lines() returns them sorted.
    both.sort();
    ScratchBook b;
    MemoryCardServer server;
    for (const Contact &c : {person(u"Anna"_qs, u"030 1"_qs), person(u"Bernd"_qs, u"030 2"_qs),
                             person(u"Carla"_qs, u"030 3"_qs)})
        b.add(c);
    // The first sync gives the starting point: three cards on the server and a saved state against
    // which the next run recognises changes.
    const Run first = syncOnce(b, server);
    QVERIFY2(first.finished, qPrintable(first.error.message));
    QCOMPARE(first.summary.text(), u"3 gesendet"_qs);
    // Remembered before the change, to show later that a rename keeps the card at its address and
    // does not delete it and create another.
    const QString annaHref = hrefOf(server, u"Anna"_qs);

    change(b, server);
    const Run o = syncOnce(b, server);
    QVERIFY2(o.finished, qPrintable(o.error.message));
    QCOMPARE(o.summary.text(), summary);
    QCOMPARE(lines(b), both);
    // The row's name is compared as a QByteArray, by its text; two bare char pointers would be
    // compared by address. This row is the exception in which the sides rightly differ in a name:
    // the server ends up with two cards called Bernd, while the book, which can hold a name once,
    // keeps Anna with the new number.
    if (QTest::currentDataTag() == QByteArray("renamed there to a name taken here")) {
        // The card keeps the server's name; the contact here keeps its own.
        QVERIFY(o.summary.notes.join(u' ').contains(u"diesen Namen trägt hier schon ein anderer Kontakt"));
        QCOMPARE(lines(server),
                 QStringList({u"Bernd: 030 2, "_qs, u"Bernd: 030 9, "_qs, u"Carla: 030 3, "_qs}));
    } else {
        QCOMPARE(lines(server), both);
    }
    if (QTest::currentDataTag() == QByteArray("renamed here"))
        QCOMPARE(hrefOf(server, u"Anna Meier"_qs), annaHref); // the same card, only its name changed
    // Both sides agree now: the next sync has nothing to do.
    QCOMPARE(syncOnce(b, server).summary.text(), u"Nichts zu tun"_qs);
}

void SyncPlan::massDeletionChangesNothing_data() {
    QTest::addColumn<bool>("emptyServer"); // else the book here is emptied
    QTest::newRow("a server that lost its cards and token") << true;
    QTest::newRow("a book replaced by an empty one") << false;
}

void SyncPlan::massDeletionChangesNothing() {
    QFETCH(bool, emptyServer);
    ScratchBook b;
    MemoryCardServer server;
    for (int i = 0; i < 12; ++i)
        b.add(person(QStringLiteral("Kontakt %1").arg(i), QString::number(i)));
    QVERIFY(syncOnce(b, server).finished);
    QCOMPARE(server.cards().size(), 12);
    // Either way the next run sees 12 of 12 gone: in one case it would have to empty the book, in
    // the other the server.
    if (emptyServer) {
        for (const QString &file : server.cards().keys())
            server.erase(bookPath + file);
        server.forgetTokens = true;
    } else {
        for (int i = 0; i < 12; ++i)
            b.remove(QStringLiteral("Kontakt %1").arg(i));
    }
    // Taken after the damage and before the run, so the later comparison shows that the stopped
    // sync changed neither side.
    const QStringList bookBefore = lines(b), serverBefore = lines(server);
    // The first sync's 12 writes would otherwise be found by the search for PUT below.
    server.log.clear();

    const Run stopped = syncOnce(b, server);
    QVERIFY(!stopped.finished);
    QCOMPARE(stopped.error.kind, SyncError::Kind::MassDeletion);
    QVERIFY2(stopped.error.message.contains(u"12 von 12"), qPrintable(stopped.error.message));
    QCOMPARE(lines(b), bookBefore);
    QCOMPARE(lines(server), serverBefore);
    // The message alone would not prove it: the log shows that the run stopped before its first
    // write. Requests that only read are allowed.
    QVERIFY2(server.log.filter(QRegularExpression(u"^(PUT|DELETE)"_qs)).isEmpty(),
             qPrintable(server.log.join(u' ')));

    // Allowed, it goes on: both sides end empty.
    const Run forced = syncOnce(b, server, true);
    QVERIFY2(forced.finished, qPrintable(forced.error.message));
    QCOMPARE(b.count(), 0);
    QCOMPARE(server.cards().size(), 0);
}

void SyncPlan::undeliveredAndRefusedCardsComeAgain() {
    ScratchBook b;
    MemoryCardServer server;
    b.add(person(u"Anna"_qs, u"030 1"_qs));
    b.add(person(u"Bernd"_qs, u"030 2"_qs));
    QVERIFY(syncOnce(b, server).finished);

    // Anna changed there but not delivered: nothing here changes, and no deletion.
    changeThere(server, u"Anna"_qs, Field::Telefon, u"030 9"_qs);
    // The change is stored first and its delivery blocked afterwards, so the listing announces a
    // new version that can't be read.
    server.undelivered.insert(hrefOf(server, u"Anna"_qs));
    // Every write refused: the new contact stays unsynced.
    server.writeStatus = 412;
    b.add(person(u"Carla"_qs, u"030 3"_qs));
    const Run o = syncOnce(b, server);
    QVERIFY2(o.finished, qPrintable(o.error.message));
    // Neither card counts in the summary because neither got through. The notes are the only place
    // where the user learns of them.
    QCOMPARE(o.summary.text(), u"Nichts zu tun"_qs);
    const QString notes = o.summary.notes.join(u' ');
    QVERIFY2(notes.contains(u"kam nicht an") && notes.contains(u"„Carla“ wurde nicht gesendet"),
             qPrintable(notes));
    QCOMPARE(lines(b), QStringList({u"Anna: 030 1, "_qs, u"Bernd: 030 2, "_qs, u"Carla: 030 3, "_qs}));
    QCOMPARE(server.cards().size(), 2);

    // Next time the server behaves: the card arrives (the token did not move on) and Carla goes out.
    server.undelivered.clear();
    // Zero lifts the forced answer, and writes are handled normally again.
    server.writeStatus = 0;
    const Run next = syncOnce(b, server);
    QVERIFY2(next.finished, qPrintable(next.error.message));
    QCOMPARE(next.summary.text(), u"1 empfangen, 1 gesendet"_qs);
    const QStringList both{u"Anna: 030 9, "_qs, u"Bernd: 030 2, "_qs, u"Carla: 030 3, "_qs};
    QCOMPARE(lines(b), both);
    QCOMPARE(lines(server), both);
}

void SyncPlan::conflictOnWriteIsMergedAndSentAgain() {
    ScratchBook b;
    MemoryCardServer server;
    b.add(person(u"Anna"_qs, u"030 1"_qs));
    QVERIFY(syncOnce(b, server).finished);
    b.change(u"Anna"_qs, person(u"Anna"_qs, u"030 9"_qs));
    server.log.clear();
    // The phone writes its e-mail between the listing and the PUT: 412, read again, merged.
    bool once = false;
    server.beforeWrite = [&](const QByteArray &verb, const QString &) {
        // The order of the two conditions matters: the flag is set only at a PUT, and before
        // changeThere runs. The interference happens once, so the second attempt succeeds;
        // repeated at each PUT it would bring a conflict every time.
        if (verb == "PUT" && !std::exchange(once, true))
            changeThere(server, u"Anna"_qs, Field::EMail, u"anna@x.de"_qs);
    };
    const Run o = syncOnce(b, server);
    QVERIFY2(o.finished, qPrintable(o.error.message));
    QCOMPARE(o.summary.text(), u"1 Konflikt zusammengeführt"_qs);
    const QStringList both{u"Anna: 030 9, anna@x.de"_qs};
    QCOMPARE(lines(b), both);
    QCOMPARE(lines(server), both);
    // The first PUT is the refused one, the second carries the merged card. A single PUT would
    // mean that the phone's change had been overwritten.
    QCOMPARE(server.log.filter(u"PUT"_qs).size(), 2);
}

// Another writer (the command line) changes a contact between the sync's reading and its
// writing: the sync does not write over it; the next one brings all three changes together.
void SyncPlan::changeHereDuringTheSyncIsKept() {
    ScratchBook b;
    MemoryCardServer server;
    b.add(person(u"Anna"_qs, u"030 1"_qs));
    QVERIFY(syncOnce(b, server).finished);
    b.change(u"Anna"_qs, person(u"Anna"_qs, u"030 9"_qs));
    changeThere(server, u"Anna"_qs, Field::EMail, u"anna@x.de"_qs);
    // As in the test before, the other writer must strike only once, at the first PUT. By then the
    // engine has read the book but has not yet written the merged contact back to it.
    bool once = false;
    server.beforeWrite = [&](const QByteArray &verb, const QString &) {
        if (verb != "PUT" || std::exchange(once, true))
            return;
        // A second AddressBook on the same folder acts like another process: it changes the files
        // without the book under sync being told.
        AddressBook other(westernCodePage(), b.folder());
        other.open();
        // It starts from what the book holds at this moment, number 030 9, and adds a remark. The
        // e-mail is still known only to the server and the running sync.
        Contact c = person(u"Anna"_qs, u"030 9"_qs);
        c.Bemerkung = u"von nebenan"_qs;
        other.save(c, other.locate(u"Anna"_qs));
    };
    const Run cut = syncOnce(b, server);
    // The run ends with an error that names the contact. Going on would mean writing the merged
    // version, which lacks the remark, over the newer one.
    QVERIFY(!cut.finished);
    QVERIFY2(cut.error.message.contains(u"„Anna“ wurde während des Abgleichs hier geändert"_qs),
             qPrintable(cut.error.message));
    QCOMPARE(b.contacts().value(u"Anna"_qs).Bemerkung, u"von nebenan"_qs);

    server.beforeWrite = {};
    const Run next = syncOnce(b, server);
    QVERIFY2(next.finished, qPrintable(next.error.message));
    // Three changes from three places must all be there: the number changed here before the first
    // run, the e-mail from the server and the remark written in between.
    const Contact here = b.contacts().value(u"Anna"_qs);
    QCOMPARE(here.Telefon, u"030 9"_qs);
    QCOMPARE(here.EMail, u"anna@x.de"_qs);
    QCOMPARE(here.Bemerkung, u"von nebenan"_qs);
    QCOMPARE(lines(server), lines(b));
    // lines() leaves Bemerkung out, so the comparison above says nothing about whether the remark
    // reached the server.
    QCOMPARE(readRemoteCard(server.cards().first(), westernCodePage()).contact.Bemerkung, u"von nebenan"_qs);
}

void SyncPlan::newContactUnderAnOldNameIsAnotherCard() {
    ScratchBook b;
    MemoryCardServer server;
    Contact first = person(u"Jürgen Größe"_qs, u"030 1"_qs);
    first.Anschrift = u"Weg 1\n10115 Berlin"_qs;
    b.add(first);
    // The address is remembered as the book returns it, so the later check does not depend on the
    // form in which the book keeps a text of several lines.
    const QString address = b.contacts().value(first.Name).Anschrift;
    QVERIFY(!address.isEmpty());
    QVERIFY(syncOnce(b, server).finished);
    Contact renamed = first;
    renamed.Name = u"Jürgen Neu"_qs;
    b.change(first.Name, renamed);
    QCOMPARE(syncOnce(b, server).summary.text(), u"1 gesendet"_qs);
    // The old name is free again, but the card once stored under it now belongs to the renamed
    // contact. If the newcomer were matched to that card by name, it would overwrite the other
    // person's details.
    b.add(person(u"Jürgen Größe"_qs, {}, u"j@x.de"_qs));
    const Run o = syncOnce(b, server);
    QCOMPARE(o.summary.text(), u"1 gesendet"_qs);
    const QStringList both{u"Jürgen Größe: , j@x.de"_qs, u"Jürgen Neu: 030 1, "_qs};
    QCOMPARE(lines(b), both);
    QCOMPARE(lines(server), both);
    // Anschrift does not appear in lines(), so it is checked here that it stayed with the renamed
    // contact and did not pass to the new one with the old name.
    QCOMPARE(b.contacts().value(u"Jürgen Neu"_qs).Anschrift, address);
    QVERIFY(b.contacts().value(u"Jürgen Größe"_qs).Anschrift.isEmpty());
}

// A second computer with a copy of the book and no sync state: what is on both sides already is
// neither sent nor taken again, and two cards of one name stay two.
void SyncPlan::firstSyncWithDuplicatesAddsNothing() {
    ScratchBook b;
    MemoryCardServer server;
    server.store(u"t1.vcf"_qs, newCard(person(u"Thomas Müller"_qs, u"1"_qs), u"t1"_qs));
    server.store(u"t2.vcf"_qs, newCard(person(u"Thomas Müller"_qs, u"2"_qs), u"t2"_qs));
    // Equal to the first card in every field, so that card is paired and only the second has to be
    // taken in.
    b.add(person(u"Thomas Müller"_qs, u"1"_qs));
    const Run o = syncOnce(b, server);
    QVERIFY2(o.finished, qPrintable(o.error.message));
    QCOMPARE(o.summary.text(), u"1 empfangen"_qs);
    // The second card can't keep its name in the book and is numbered. On the server it stays as
    // it was, as the missing PUT below confirms.
    QCOMPARE(lines(b), QStringList({u"Thomas Müller (2): 2, "_qs, u"Thomas Müller: 1, "_qs}));
    QCOMPARE(server.cards().size(), 2);
    QVERIFY2(server.log.filter(u"PUT"_qs).isEmpty(), qPrintable(server.log.join(u' ')));

    // The state lost again (a kill before it was written): still two contacts, two cards.
    QVERIFY(QFile::remove(syncStatePath(b.folder())));
    // With the state gone, the numbered contact has to find its card by its text. Otherwise the
    // second card would come in a third time under the next number, and "(2)" would be sent as a
    // new card.
    const Run again = syncOnce(b, server);
    QVERIFY2(again.finished, qPrintable(again.error.message));
    QCOMPARE(again.summary.text(), u"Nichts zu tun"_qs);
    QCOMPARE(b.count(), 2);
    QCOMPARE(server.cards().size(), 2);
}

// New cards come in a part at a time; a name repeated far apart (and one taken here) is numbered
// as if they came together: every contact arrives, each under a name of its own.
void SyncPlan::manyNewCardsNumberedAsOne() {
    ScratchBook b;
    b.add(person(u"Thomas Müller (2)"_qs, u"here"_qs));
    MemoryCardServer server;
    // The repeats lie at the start, directly on both sides of 1000 and far behind it. If each part
    // were numbered by itself, two of them would get the same name.
    const QList<int> thomas{0, 999, 1000, 2050};
    for (int i = 0; i < 2100; ++i) {
        const QString name = thomas.contains(i) ? u"Thomas Müller"_qs : QStringLiteral("Karte %1").arg(i);
        // Padding to four digits makes the order of the file names the order of i; without it
        // c1000 would sort before c999. The numbers expected below depend on that order.
        const QString file = QStringLiteral("c%1").arg(i, 4, 10, QLatin1Char('0'));
        server.store(file + u".vcf"_qs, newCard(person(name, QString::number(i)), file));
    }
    const Run o = syncOnce(b, server);
    QVERIFY2(o.finished, qPrintable(o.error.message));
    QCOMPARE(o.summary.received, 2100);
    const QMap<QString, Contact> here = b.contacts();
    // 2100 from the server and the one that was here already. A smaller count would mean that a
    // contact had been overwritten by another of the same name.
    QCOMPARE(here.size(), 2101);
    const QStringList expected{u"Thomas Müller: 0, "_qs, u"Thomas Müller (2): here, "_qs,
                               u"Thomas Müller (3): 999, "_qs, u"Thomas Müller (4): 1000, "_qs,
                               u"Thomas Müller (5): 2050, "_qs};
    // Not sorted again: the map is ordered by name, so the plain name comes before the numbered
    // ones, unlike in lines(), where the colon moves it behind them. Number 2 belongs to the
    // contact from here, so the later repeats get 3, 4 and 5.
    QStringList got;
    for (const Contact &c : here)
        if (c.Name.startsWith(u"Thomas"_qs))
            got << QStringLiteral("%1: %2, %3").arg(c.Name, c.Telefon, c.EMail);
    QCOMPARE(got, expected);
    QCOMPARE(here.value(u"Karte 2099"_qs).Telefon, u"2099"_qs);

    // The numbered names differ from the names on the cards. The next run must know that and not
    // send them as renames.
    const Run again = syncOnce(b, server);
    QVERIFY2(again.finished, qPrintable(again.error.message));
    QCOMPARE(again.summary.text(), u"Nichts zu tun"_qs);
}

// The state is not written after every card; a run that ends early (here the server fails at one
// write) still keeps every card it finished, so the next run neither sends one again nor reads one
// back to find out.
void SyncPlan::runCutShortKeepsWhatItDid_data() {
    QTest::addColumn<int>("synced");  // contacts already on both sides, all changed here
    QTest::addColumn<int>("fresh");   // new contacts here
    QTest::addColumn<int>("failAt");  // the server fails at this write
    QTest::addColumn<int>("fetched"); // cards the next run reads
    QTest::newRow("sending new contacts") << 0 << 300 << 120 << 0;
    // Failing at write 1500 means that the 1200 changed cards are through and 299 new ones as
    // well. The next run reads none and sends the remaining 101.
    QTest::newRow("sending new contacts beside many known") << 1200 << 400 << 1200 + 300 << 0;
    // Known cards go in chunks of 100, each written here as one: what is left is read again
    // (a changed contact is patched into its card), the chunk cut short with it.
    QTest::newRow("changes of known cards") << 1600 << 0 << 350 << 1300;
}

void SyncPlan::runCutShortKeepsWhatItDid() {
    QFETCH(int, synced);
    QFETCH(int, fresh);
    QFETCH(int, failAt);
    QFETCH(int, fetched);
    ScratchBook b;
    MemoryCardServer server;
    QList<Contact> known;
    for (int i = 0; i < synced; ++i)
        known << person(u"Bekannt %1"_qs.arg(i, 4, 10, QChar(u'0')), u"%1"_qs.arg(i));
    // One import for all of them, here and below: the first list holds new contacts, the second
    // changed ones. With 0 synced the list is empty and the first sync has nothing to send.
    b.book->importContacts(known, {});
    QVERIFY(syncOnce(b, server).finished);
    QList<Contact> changed, added;
    // Taken by value on purpose, since the copy is changed and known stays as it was.
    for (Contact c : std::as_const(known)) {
        c.Telefon += u" neu"_qs;
        changed << c;
    }
    for (int i = 0; i < fresh; ++i)
        added << person(u"Neu %1"_qs.arg(i, 4, 10, QChar(u'0')), u"%1"_qs.arg(i));
    b.book->importContacts(added, changed);

    int writes = 0;
    server.beforeWrite = [&](const QByteArray &, const QString &) {
        // The hook runs before the write is answered, so write number failAt itself fails and
        // failAt - 1 have succeeded. The status stays set, so no later write of this run gets
        // through either.
        if (++writes == failAt)
            server.writeStatus = 503;
    };
    const Run broken = syncOnce(b, server);
    QVERIFY(!broken.finished);
    server.writeStatus = 0;
    server.beforeWrite = {};
    // The counts below are meant for the second run alone; the log still holds the first sync and
    // the broken run.
    server.log.clear();

    const Run o = syncOnce(b, server);
    QVERIFY2(o.finished, qPrintable(o.error.message));
    QCOMPARE(server.log.filter(u"FETCH"_qs).size(), fetched);
    // Each card written before the failure is missing from this count. For 300 new contacts and a
    // failure at write 120 that leaves 300 - 119 = 181.
    QCOMPARE(server.log.filter(u"PUT"_qs).size(), synced + fresh - (failAt - 1));
    QCOMPARE(lines(server), lines(b));
    QCOMPARE(syncOnce(b, server).summary.text(), u"Nichts zu tun"_qs);
}

// Starts the tests with a QCoreApplication and no display. The moc file has to be included after
// it because the class with Q_OBJECT is defined in a source file, and Qt finds the slots through
// the code generated there.
QTEST_GUILESS_MAIN(SyncPlan)
#include "test_sync_plan.moc"

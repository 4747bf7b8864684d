// Two-way sync against a real Radicale on 127.0.0.1: first syncs, changes and deletes on either
// side, conflicts, renames, a phone's card with details this program has no field for, a wrong
// password, a server that dies mid-sync, one without sync-collection, TLS.

#include "sync/card_patch.h"
#include "sync/carddav_discovery.h"
#include "sync/multistatus.h"
#include "sync/sync_state.h"

#include "sync_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>

using namespace kartolino;
using namespace kartolino::sync;
using namespace kartolino::test;

namespace {

// Tests also use the result as a search value: QMap::key() and the == comparisons look at the
// whole contact, so a field set here but missing on the other side makes the lookup fail.
Contact person(const QString &name, const QString &telefon, const QString &email = QString()) {
    Contact c = contact(name, telefon);
    c.EMail = email;
    return c;
}

// The text for QVERIFY2 to print when a sync fails. The error is read only for an unfinished sync;
// a finished one gives an empty string.
QString why(const SyncOutcome &o) {
    return o.finished ? QString() : o.error.message;
}

} // namespace

// Runs each sync scenario against a Radicale of its own. Qt Test calls every private slot as a
// test, once per row where a slot with the suffix _data supplies a table, and puts init() and
// cleanup() around each run. The server is the only member, so nothing passes from one test to the
// next through the class. Most tests follow one pattern: fill a ScratchBook and the server, sync,
// change something on either side, sync again, then compare the summary, the contacts here and the
// cards there.
class SyncServer : public QObject {
    Q_OBJECT

    std::unique_ptr<RadicaleServer> server;

    // The plain case: straight to the server, with the right password. Tests that need a proxy, a
    // progress callback, a time limit or leave to delete call runSync() themselves.
    SyncOutcome syncBook(ScratchBook &b) {
        return runSync(*b.book, settingsFor(*server), server->password());
    }

private slots:
    // Runs before every test and every data row, so each begins with a fresh server. When the
    // check fails, Qt Test does not run the test itself, so the tests may use the pointer without
    // looking at it.
    void init() {
        QString error;
        server = RadicaleServer::started(&error);
        QVERIFY2(server, qPrintable(error));
    }
    // Runs after a failed test too, so the old server is gone before the next init() starts one.
    void cleanup() { server.reset(); }

    void firstSync_data();
    void firstSync();
    void changeOnEachSide();
    void sameContactChangedOnBothSides();
    void phoneChangeKeepsWhatTheCardCannotSay();
    void nameStoredTwiceHere();
    void deletesBothWays();
    void deleteAgainstChange();
    void phoneCardKeepsItsOtherProperties();
    void renameKeepsHrefAndUid();
    void twoServerCardsWithOneName();
    void serverRenameToATakenName();
    void wrongPassword();
    void plainHttpRefused();
    void serverKilledMidSync();
    void serverWithoutSyncCollection();
    void interruptedSyncCompletesLater_data();
    void interruptedSyncCompletesLater();
    void changedBetweenReadAndWrite();
    void discoveryFindsTheBook();
    void otherCollectionStartsAfresh();
    void untrustedCertificate();

    void undeliveredCardStaysHere_data();
    void undeliveredCardStaysHere();
    void refusedPutStaysUnsynced();
    void massDeletionStops_data();
    void massDeletionStops();
    void deleteWithoutEtagSendsNoCondition();
    void hrefsOutsideTheBookLeftAlone();
    void tricklingServerMeetsTheDeadline();
    void refusedConnectionInGerman();
    void oneBadCardHoldsUpNoOther();
    void oversizedAnswerNamesTheCard();
    void newContactUnderAnOldNameIsAnotherCard();
    void copiedBookPairsOneToOne();
    void ownCountryReachesTheSecondComputer();
};

// sharedName adds one more contact on each side, on top of the two counts. The row with 2 and 2
// therefore begins with three contacts here and three cards there, and ends with five on both
// sides.
void SyncServer::firstSync_data() {
    QTest::addColumn<int>("here");  // contacts only in the book
    QTest::addColumn<int>("there"); // cards only on the server
    QTest::addColumn<bool>("sharedName");
    QTest::newRow("both empty") << 0 << 0 << false;
    QTest::newRow("server only") << 0 << 3 << false;
    QTest::newRow("book only") << 3 << 0 << false;
    QTest::newRow("both, one name on both sides") << 2 << 2 << true;
    // Radicale checks each PUT's UID against every card it holds, so sending 1,000 takes minutes
    // there: 300 go over, 1,000 come back (put straight into its storage).
    QTest::newRow("300 here") << 300 << 0 << false;
    QTest::newRow("1,000 there") << 0 << 1000 << false;
}

// Fills both sides as the row says, syncs once, and checks the counts, the contents, that a second
// sync finds nothing to do, and that an empty second book receives the lot.
void SyncServer::firstSync() {
    QFETCH(int, here);
    QFETCH(int, there);
    QFETCH(bool, sharedName);
    ScratchBook a;
    QList<Contact> local;
    // Padding to four digits gives names of equal length, "Hier 0007" for 7, and no two alike.
    for (int i = 0; i < here; ++i)
        local << person(u"Hier %1"_qs.arg(i, 4, 10, QChar(u'0')), u"030 %1"_qs.arg(i), u"h%1@x.de"_qs.arg(i));
    a.book->importContacts(local, {});
    for (int i = 0; i < there; ++i)
        server->writeCardFile(u"dort%1.vcf"_qs.arg(i),
                              phoneCard(u"dort-%1"_qs.arg(i), u"Dort %1"_qs.arg(i), u"040 %1"_qs.arg(i)));
    if (sharedName) {
        a.add(person(u"Beide"_qs, u"111"_qs));
        // The card differs from the contact here in both ways a merge must handle: the number is
        // set on both sides (111 and 222), the e-mail address only there.
        QCOMPARE(server->put(u"beide.vcf"_qs,
                             phoneCard(u"beide"_qs, u"Beide"_qs, u"222"_qs, "EMAIL:beide@x.de\r\n")),
                 201);
    }

    const SyncOutcome first = syncBook(a);
    QVERIFY2(first.finished, qPrintable(why(first)));
    // A contact paired by name counts as merged, not as received or sent as well. With 2, 2 and a
    // shared name the summary reads 2 received, 2 sent, 1 merged.
    const int shared = sharedName ? 1 : 0;
    QCOMPARE(first.summary.received, there);
    QCOMPARE(first.summary.sent, here);
    QCOMPARE(first.summary.merged, shared);
    QVERIFY(QFile::exists(syncStatePath(a.folder())));

    // Both sides hold the same contacts, each once.
    const QMap<QString, Contact> mine = a.contacts();
    // The contacts are counted by name, the cards by file. A second card for a name already there
    // would vanish in the map byName() builds, but not in the count of files.
    QCOMPARE(mine.size(), here + there + shared);
    QCOMPARE(server->cards().size(), here + there + shared);
    QCOMPARE(byName(serverContacts(*server)), mine);
    if (sharedName) {
        // Same name, no common past: here's number, the server's e-mail.
        QCOMPARE(mine[u"Beide"_qs].Telefon, u"111"_qs);
        QCOMPARE(mine[u"Beide"_qs].EMail, u"beide@x.de"_qs);
    }

    // Nothing left to do, and a second device gets everything.
    const SyncOutcome again = syncBook(a);
    // An immediate second sync shows that the first one recorded what it did: cards it had just
    // sent must not come back as changes made there.
    QVERIFY2(again.finished, qPrintable(why(again)));
    QCOMPARE(again.summary.text(), u"Nichts zu tun"_qs);
    ScratchBook b;
    const SyncOutcome other = syncBook(b);
    QVERIFY2(other.finished, qPrintable(why(other)));
    // To an empty book all cards are new, also those the first book sent, so everything counts as
    // received.
    QCOMPARE(other.summary.received, here + there + shared);
    QCOMPARE(b.contacts(), mine);
}

// Changes to two different contacts, one on each side, cross in a single sync without touching
// each other.
void SyncServer::changeOnEachSide() {
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs));
    a.add(person(u"Bert"_qs, u"2"_qs));
    QVERIFY(syncBook(a).finished);
    // Cards are found by value, as the file names are chosen by the sync. key() gives an empty
    // string if no card reads back exactly as the contact sent, which the next check catches
    // before the name is used.
    const QString annaFile = serverContacts(*server).key(person(u"Anna"_qs, u"1"_qs));
    QVERIFY(!annaFile.isEmpty());

    // The phone changes Anna's number; here Bert gets an e-mail address.
    QByteArray card = server->get(annaFile);
    // This is the line as the program's own cards write it. QByteArray::replace() does nothing
    // when the text is not found; the summary below would then lack the received change.
    card.replace("TEL;TYPE=HOME,VOICE:1", "TEL;TYPE=HOME,VOICE:0301");
    QCOMPARE(server->put(annaFile, card), 201);
    a.change(u"Bert"_qs, person(u"Bert"_qs, u"2"_qs, u"bert@x.de"_qs));

    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(o.summary.text(), u"1 empfangen, 1 gesendet"_qs);
    QCOMPARE(a.contacts()[u"Anna"_qs].Telefon, u"0301"_qs);
    QCOMPARE(byName(serverContacts(*server))[u"Bert"_qs].EMail, u"bert@x.de"_qs);
    QCOMPARE(byName(serverContacts(*server)), a.contacts());
}

// Three states meet in this merge: the one last synced, the one here and the one there. The number
// went from 1 to "hier" and to "dort", a true conflict; the e-mail address changed only there, the
// URL only here.
void SyncServer::sameContactChangedOnBothSides() {
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs, u"anna@x.de"_qs));
    QVERIFY(syncBook(a).finished);
    // Only one card exists, so the first key is Anna's.
    const QString file = server->cards().firstKey();

    // There: number and e-mail; here: number and URL. Here's number wins, the e-mail comes over,
    // the URL goes over.
    QByteArray card = server->get(file);
    card.replace("TEL;TYPE=HOME,VOICE:1", "TEL;TYPE=HOME,VOICE:dort");
    card.replace("anna@x.de", "anna@dort.de");
    QCOMPARE(server->put(file, card), 201);
    Contact mine = person(u"Anna"_qs, u"hier"_qs, u"anna@x.de"_qs);
    mine.URL = u"https://anna.example"_qs;
    a.change(u"Anna"_qs, mine);

    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
    // One contact changed on both sides is reported once, as a merged conflict, and not again as
    // received and sent.
    QCOMPARE(o.summary.text(), u"1 Konflikt zusammengeführt"_qs);
    // Built from the contact as changed here, plus the one field that only the server changed. The
    // same value is then expected on both sides.
    Contact expected = mine;
    expected.EMail = u"anna@dort.de"_qs;
    QCOMPARE(a.contacts()[u"Anna"_qs], expected);
    QCOMPARE(serverContacts(*server)[file], expected);
}

// What a card cannot say as it stands here (the own country, which the import leaves out of an
// address) is no change of the phone's: a change of another field there leaves it as it is here.
void SyncServer::phoneChangeKeepsWhatTheCardCannotSay() {
    ScratchBook a;
    Contact anna = person(u"Anna"_qs, u"1"_qs);
    anna.Anschrift = u"Weg 1\r\n12345 Ort\r\nDeutschland"_qs;
    a.add(anna);
    QVERIFY(syncBook(a).finished);
    const QString file = server->cards().firstKey();

    QByteArray card = server->get(file);
    // The country does travel in the card; it is lost only on reading it back. If it were missing
    // here already, the rest of the test would prove nothing.
    QVERIFY(card.contains("Deutschland"));
    card.replace("TEL;TYPE=HOME,VOICE:1", "TEL;TYPE=HOME,VOICE:0301");
    QCOMPARE(server->put(file, card), 201);

    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(o.summary.text(), u"1 empfangen"_qs);
    // Only the number comes from the phone. The address keeps its three lines, although the card
    // read back as a contact has only two of them.
    Contact expected = anna;
    expected.Telefon = u"0301"_qs;
    QCOMPARE(a.contacts()[u"Anna"_qs], expected);
    // Nothing went back: the card says what it can already.
    QCOMPARE(server->get(file), card);
    // If the country counted as a difference, this second sync would find a change to send or
    // receive.
    const SyncOutcome again = syncBook(a);
    QVERIFY2(again.finished, qPrintable(why(again)));
    QCOMPARE(again.summary.text(), u"Nichts zu tun"_qs);
    QCOMPARE(a.contacts()[u"Anna"_qs], expected);
}

// A file may hold a name twice (the list shows the first record of it): every other contact is
// still read, and sent.
void SyncServer::nameStoredTwiceHere() {
    ScratchBook a;
    // The doubled name is written straight into the data file, past the book, and open() then
    // reads it in.
    QVERIFY(writeRecordFile(a.book->dataPath(), {person(u"Anna"_qs, u"1"_qs), person(u"Anna"_qs, u"2"_qs),
                                                 person(u"Bert"_qs, u"3"_qs)}));
    a.book->open();
    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
    const QMap<QString, Contact> there = byName(serverContacts(*server));
    // QMap keeps its keys sorted, so the list can be compared as it stands. The numbers below tell
    // which of the two records went over: 1 is the first one's.
    QCOMPARE(there.keys(), QStringList({u"Anna"_qs, u"Bert"_qs}));
    QCOMPARE(there[u"Anna"_qs].Telefon, u"1"_qs);
    QCOMPARE(there[u"Bert"_qs].Telefon, u"3"_qs);
}

// One deletion on each side of three contacts: neither side loses all it has, and a side under 10
// is not held to the half, so the stop for mass deletions stays out of it.
void SyncServer::deletesBothWays() {
    ScratchBook a;
    for (const QString &name : {u"Anna"_qs, u"Bert"_qs, u"Carl"_qs})
        a.add(person(name, u"1"_qs));
    QVERIFY(syncBook(a).finished);
    // Taken while all three cards exist, as Bert's file name can be found only through his card.
    const QMap<QString, Contact> before = serverContacts(*server);
    a.remove(u"Anna"_qs);
    QCOMPARE(server->remove(before.key(person(u"Bert"_qs, u"1"_qs))), 200);

    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(o.summary.text(), u"1 hier gelöscht, 1 auf dem Server gelöscht"_qs);
    QCOMPARE(a.contacts().keys(), QStringList{u"Carl"_qs});
    QCOMPARE(byName(serverContacts(*server)).keys(), QStringList{u"Carl"_qs});
    // The state must forget both deleted cards as well; only Carl's entry is left.
    QCOMPARE(SyncState::load(syncStatePath(a.folder())).cards.size(), 1);
}

// A change beats a deletion, whichever side made it: nobody loses an edit because the other side
// removed the contact.
void SyncServer::deleteAgainstChange() {
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs));
    a.add(person(u"Bert"_qs, u"2"_qs));
    QVERIFY(syncBook(a).finished);
    // Both file names are looked up before anything changes, since the lookup goes by the old
    // numbers.
    const QMap<QString, Contact> cards = serverContacts(*server);
    const QString annaFile = cards.key(person(u"Anna"_qs, u"1"_qs));
    const QString bertFile = cards.key(person(u"Bert"_qs, u"2"_qs));

    // Anna: deleted here, changed there. Bert: changed here, deleted there. Both stay, changed.
    a.remove(u"Anna"_qs);
    QByteArray card = server->get(annaFile);
    card.replace("TEL;TYPE=HOME,VOICE:1", "TEL;TYPE=HOME,VOICE:11");
    QCOMPARE(server->put(annaFile, card), 201);
    a.change(u"Bert"_qs, person(u"Bert"_qs, u"22"_qs));
    QCOMPARE(server->remove(bertFile), 200);

    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
    // Anna comes back here with the number from the phone, 11; Bert goes back to the server with
    // the number from here, 22.
    const QMap<QString, Contact> expected{{u"Anna"_qs, person(u"Anna"_qs, u"11"_qs)},
                                          {u"Bert"_qs, person(u"Bert"_qs, u"22"_qs)}};
    QCOMPARE(a.contacts(), expected);
    QCOMPARE(byName(serverContacts(*server)), expected);
    // Counted by file, so that a leftover second card under one of the names would show.
    QCOMPARE(server->cards().size(), 2);
    QCOMPARE(syncBook(a).summary.text(), u"Nichts zu tun"_qs);
}

// Changing one number here must change one line of a card that holds much more than this program
// shows. The test checks this three times: on the wire, in the server's copy, and through another
// vCard reader.
void SyncServer::phoneCardKeepsItsOtherProperties() {
    const QByteArray photo = QByteArray(600, 'A'); // base64 of zeros: long enough to be folded
    const QByteArray card =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-1\r\nN:Meier;Anna;;;\r\nFN:Anna Meier\r\n"
        "TEL;TYPE=HOME:030 1\r\nTEL;TYPE=CELL:0170 2\r\nTEL;TYPE=WORK:030 3\r\n"
        "TEL;TYPE=CELL:0171 4\r\nBDAY:1980-02-29\r\nCATEGORIES:Familie,Sport\r\n"
        "X-PHONE-ONLY:bleibt\r\nPHOTO;ENCODING=b;TYPE=JPEG:" +
        photo + "\r\nEND:VCARD\r\n";
    QCOMPARE(server->put(u"phone-1.vcf"_qs, card), 201);
    // Through a proxy that keeps what goes over the wire (both syncs: the state names its URL).
    FaultProxy proxy(server->port());
    QVERIFY(proxy.listen());
    // Only the address of the book is turned to the proxy. Both syncs use these same settings,
    // otherwise the second would count as one with another collection.
    SyncSettings s = settingsFor(*server);
    s.addressBook = proxy.url(server->bookPath());
    ScratchBook a;
    const SyncOutcome first = runSync(*a.book, s, server->password());
    QVERIFY2(first.finished, qPrintable(why(first)));
    // The fourth number and the birthday have no field: they go into Bemerkung and are named.
    const Contact anna = a.contacts()[u"Anna Meier"_qs];
    // The first mobile number of the card gets the field; the second one has to go into the
    // remarks.
    QCOMPARE(anna.Handy, u"0170 2"_qs);
    QVERIFY(anna.Bemerkung.contains(u"Handy: 0171 4"_qs));
    QVERIFY(anna.Bemerkung.contains(u"Geburtstag: 1980-02-29"_qs));

    // The server's own copy after the first sync, kept to compare line by line at the end.
    const QByteArray before = server->get(u"phone-1.vcf"_qs);
    Contact changed = anna;
    changed.Handy = u"0170 999"_qs;
    a.change(anna.Name, changed);
    // Forgets the requests of the first sync, so that the loop below finds only those of the
    // second.
    proxy.seen.clear();
    const SyncOutcome o = runSync(*a.book, s, server->password());
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(o.summary.text(), u"1 gesendet"_qs);

    // What went over the wire: the card as the server gave it to this program, one line changed.
    QByteArray sent, received;
    // Picks out two things: the body of the PUT, and the card data the server gave in its answer
    // to the multiget.
    for (const SeenRequest &r : proxy.seen) {
        if (r.method == "PUT")
            sent = r.body;
        if (r.method == "REPORT" && r.body.contains("addressbook-multiget")) {
            // The recorded answer begins with the HTTP head. The body starts four bytes after the
            // place where the blank line was found.
            const QByteArray xml = r.response.mid(r.response.indexOf("\r\n\r\n") + 4);
            for (const DavResource &res : parseMultistatus(xml).resources)
                if (res.href.endsWith(u"phone-1.vcf"_qs))
                    received = res.addressData;
        }
    }
    // Also shows that the second sync fetched the card before changing it; without a card received
    // there would be nothing to compare with.
    QVERIFY(!received.isEmpty());
    QVERIFY(sent.endsWith("END:VCARD\r\n"));
    // An XML reader turns CRLF into LF, so the lines received have no CR, while those sent still
    // end in one. The comparison below takes it off the sent line first.
    QList<QByteArray> was = received.split('\n'), now = sent.split('\n');
    // Must hold before the loop, which uses one index for both lists. It also shows that no line
    // was added, dropped or folded differently.
    QCOMPARE(now.size(), was.size());
    QStringList changedLines;
    for (qsizetype i = 0; i < was.size(); ++i)
        if (was[i] != now[i].chopped(now[i].endsWith('\r') ? 1 : 0))
            changedLines << QString::fromUtf8(was[i].trimmed() + " → " + now[i].trimmed());
    // On failure the message lists each differing pair of lines, which tells at once what else was
    // rewritten.
    QVERIFY2(changedLines.size() == 1, qPrintable(changedLines.join(u"\n"_qs)));
    QVERIFY2(changedLines.front().endsWith(u"0170 999"_qs), qPrintable(changedLines.front()));
    QVERIFY(!sent.contains("Geburtstag")); // the details stay where they were, not in NOTE
    // And the server keeps it so: the other lines are the ones it had.
    const QByteArray after = server->get(u"phone-1.vcf"_qs);
    // Each line from before, apart from the one with the old mobile number, must still be present.
    // The order is not checked here; the comparison of what was sent has done that.
    for (const QByteArray &line : before.split('\n'))
        if (!line.contains("0170 2"))
            QVERIFY2(after.split('\n').contains(line), line.constData());

    // python3-vobject reads the card: four numbers, the new one among them.
    QTemporaryDir dir;
    // The script reads a file, so the card goes into a temporary folder that is removed with the
    // test.
    QFile out(dir.filePath(u"c.vcf"_qs));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(after);
    out.close();
    QProcess python;
    // The script is found through an environment variable naming the source folder; the test needs
    // it set, and python3 with vobject installed.
    python.start(u"/usr/bin/python3"_qs, {qEnvironmentVariable("KARTOLINO_TEST_SOURCE_DIR") +
                                              u"/tests/interchange/vobject_dump.py"_qs,
                                          out.fileName()});
    // Also false if the interpreter could not be started, so that the exit code below is read from
    // a process that really ran.
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QJsonArray parsed = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    QCOMPARE(parsed.size(), 1);
    QStringList tels;
    for (const QJsonValue &v : parsed[0].toObject()[u"tel"].toArray())
        tels << v.toString();
    // The order counts: the new number stands second, where the old one stood, so the line was
    // changed in its place and not moved to the end.
    QCOMPARE(tels, (QStringList{u"030 1"_qs, u"0170 999"_qs, u"030 3"_qs, u"0171 4"_qs}));
}

// A new name here must reach the server as a change of the same card, not as a deletion and a new
// card, or other devices would lose what they tie to it.
void SyncServer::renameKeepsHrefAndUid() {
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs, u"anna@x.de"_qs));
    a.add(person(u"Bert"_qs, u"2"_qs));
    QVERIFY(syncBook(a).finished);
    const QMap<QString, QByteArray> before = server->cards();
    const QString file = serverContacts(*server).key(person(u"Anna"_qs, u"1"_qs, u"anna@x.de"_qs));
    // Read before the rename, to compare with the UID in the same file afterwards.
    const QString uid = cardUid(before[file]);

    a.change(u"Anna"_qs, person(u"Anna Schulze"_qs, u"1"_qs, u"anna@x.de"_qs));
    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(o.summary.text(), u"1 gesendet"_qs);
    const QMap<QString, QByteArray> after = server->cards();
    // The same set of file names: no card was added for the new name and none removed for the old
    // one.
    QCOMPARE(after.keys(), before.keys());
    QCOMPARE(cardUid(after[file]), uid);
    QCOMPARE(serverContacts(*server)[file].Name, u"Anna Schulze"_qs);
    QCOMPARE(syncBook(a).summary.text(), u"Nichts zu tun"_qs);
}

// The server allows two cards with one name, while contacts here are told apart by name. The
// second gets a number behind its name here, and that number must never reach the server.
void SyncServer::twoServerCardsWithOneName() {
    QCOMPARE(server->put(u"a.vcf"_qs, phoneCard(u"a"_qs, u"Kim"_qs, u"1"_qs)), 201);
    QCOMPARE(server->put(u"b.vcf"_qs, phoneCard(u"b"_qs, u"Kim"_qs, u"2"_qs)), 201);
    ScratchBook a;
    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(o.summary.received, 2);
    // The name alone does not say which card is which; the change made further down shows that
    // "Kim (2)" belongs to b.vcf.
    QCOMPARE(a.contacts().keys(), (QStringList{u"Kim"_qs, u"Kim (2)"_qs}));
    QVERIFY2(o.summary.notes.join(u'\n').contains(u"Kim (2)"_qs), qPrintable(o.summary.notes.join(u'\n')));
    // The server's cards keep their name; a change here to the second goes to its card.
    const QByteArray b = server->get(u"b.vcf"_qs);
    QCOMPARE(syncBook(a).summary.text(), u"Nichts zu tun"_qs);
    QCOMPARE(server->get(u"b.vcf"_qs), b);
    // The contact is changed under its name here, "Kim (2)". On the server only the number may
    // differ afterwards: the card is still called Kim.
    Contact second = a.contacts()[u"Kim (2)"_qs];
    second.Telefon = u"22"_qs;
    a.change(second.Name, second);
    QVERIFY(syncBook(a).finished);
    QCOMPARE(serverContacts(*server)[u"b.vcf"_qs], person(u"Kim"_qs, u"22"_qs));
    // The other card of the same name is untouched, so the link goes by card and not by name.
    QCOMPARE(serverContacts(*server)[u"a.vcf"_qs], person(u"Kim"_qs, u"1"_qs));
}

// A new name from the server that another contact here already has cannot be taken over. The
// contact keeps its old name here, the card keeps the new one there, and a note tells the user.
void SyncServer::serverRenameToATakenName() {
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs));
    a.add(person(u"Bert"_qs, u"2"_qs));
    QVERIFY(syncBook(a).finished);
    const QString annaFile = serverContacts(*server).key(person(u"Anna"_qs, u"1"_qs));
    QVERIFY(!annaFile.isEmpty());

    // The phone renames Anna to Bert, the name of the other contact here.
    QByteArray card = server->get(annaFile);
    // Replaces the name at each place in the card, so its name properties do not contradict each
    // other.
    card.replace("Anna", "Bert");
    QCOMPARE(server->put(annaFile, card), 201);
    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
    // Taken from the book's list of names and not from contacts(), whose map would hide a name
    // that stands there twice.
    QStringList names = a.book->names().texts();
    names.sort();
    QCOMPARE(names, (QStringList{u"Anna"_qs, u"Bert"_qs}));
    QCOMPARE(a.contacts()[u"Anna"_qs], person(u"Anna"_qs, u"1"_qs));
    QCOMPARE(a.contacts()[u"Bert"_qs], person(u"Bert"_qs, u"2"_qs));
    QVERIFY2(o.summary.notes.join(u'\n').contains(u"„Bert“"_qs), qPrintable(o.summary.notes.join(u'\n')));

    // The card keeps the phone's name; a change here still reaches it without undoing that name.
    const QByteArray there = server->get(annaFile);
    QCOMPARE(syncBook(a).summary.text(), u"Nichts zu tun"_qs);
    QCOMPARE(server->get(annaFile), there);
    a.change(u"Anna"_qs, person(u"Anna"_qs, u"11"_qs));
    QVERIFY(syncBook(a).finished);
    // Only the number was changed here, so only the number goes over: the card has 11 and is still
    // called Bert, although the contact here is called Anna.
    QCOMPARE(serverContacts(*server)[annaFile], person(u"Bert"_qs, u"11"_qs));
    QCOMPARE(a.count(), 2);
}

// A refused login must leave no trace: nothing on the server, no state file, and the data file the
// same to the byte.
void SyncServer::wrongPassword() {
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs));
    // Read inside a lambda so that the file is closed again before the sync opens the book's data.
    const QByteArray bytes = [&] {
        QFile f(a.book->dataPath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const SyncOutcome o = runSync(*a.book, settingsFor(*server), u"falsch"_qs);
    QVERIFY(!o.finished);
    QCOMPARE(o.error.kind, SyncError::Kind::Authentication);
    QVERIFY2(o.error.message.contains(u"Passwort"_qs), qPrintable(o.error.message));
    QVERIFY(server->cards().isEmpty());
    // Without a state file the next sync, with the right password, is still a first one.
    QVERIFY(!QFile::exists(syncStatePath(a.folder())));
    QFile f(a.book->dataPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
}

void SyncServer::plainHttpRefused() {
    ScratchBook a;
    SyncSettings s;
    s.server = QUrl(u"http://cloud.example.org/"_qs);
    s.addressBook = QUrl(u"http://cloud.example.org/dav/anna/kontakte/"_qs);
    s.user = u"anna"_qs;
    const SyncOutcome o = runSync(*a.book, s, u"geheim"_qs);
    QVERIFY(!o.finished);
    QCOMPARE(o.error.kind, SyncError::Kind::PlainHttp);
    QVERIFY2(o.error.message.contains(u"https"_qs), qPrintable(o.error.message));
}

// The server goes away with part of the contacts sent, then comes back with the cards it had
// stored. The next sync must finish the work without sending a contact twice.
void SyncServer::serverKilledMidSync() {
    ScratchBook a;
    QList<Contact> many;
    for (int i = 0; i < 200; ++i)
        many << person(u"Kontakt %1"_qs.arg(i, 3, 10, QChar(u'0')), u"%1"_qs.arg(i));
    a.book->importContacts(many, {});
    for (int i = 0; i < 20; ++i)
        QCOMPARE(
            server->put(u"s%1.vcf"_qs.arg(i), phoneCard(u"s%1"_qs.arg(i), u"Server %1"_qs.arg(i), u"9"_qs)),
            201);

    // Killed while the new contacts go over, after some of them are confirmed.
    const SyncOutcome broken = runSync(
        *a.book, settingsFor(*server), server->password(), [&](SyncRun &, const QString &text, int done) {
            if (text.contains(u"senden"_qs) && done >= 75 && server->isRunning())
                server->kill();
        });
    QVERIFY(!broken.finished);
    QCOMPARE(broken.error.kind, SyncError::Kind::Network);
    // The process is dead at this point; cards() still answers, as it does not need the server
    // running.
    const int partly = static_cast<int>(server->cards().size());
    // Above 20 means that some contacts had arrived beside the server's own cards; below 220 means
    // that the sync was really cut short.
    QVERIFY2(partly > 20 && partly < 220, qPrintable(QString::number(partly)));

    QString error;
    // The same server object is started again, so its cards are still there.
    QVERIFY2(server->start(&error), qPrintable(error));
    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
    // 200 from here and 20 from there. A contact whose PUT had arrived without being confirmed
    // must be recognised now; sent as a new card, it would push the server's count above 220.
    QCOMPARE(a.count(), 220);
    QCOMPARE(server->cards().size(), 220);
    QCOMPARE(byName(serverContacts(*server)), a.contacts());
    QCOMPARE(syncBook(a).summary.text(), u"Nichts zu tun"_qs);
}

// With no sync-collection report the program cannot ask for changes since last time. It has to
// list the whole book and compare ETags, and must still tell changed, deleted and new cards apart.
void SyncServer::serverWithoutSyncCollection() {
    FaultProxy proxy(server->port());
    proxy.refuseSyncCollection = true;
    QVERIFY(proxy.listen());
    SyncSettings s = settingsFor(*server);
    s.addressBook = proxy.url(server->bookPath());
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs));
    a.add(person(u"Bert"_qs, u"2"_qs));
    QCOMPARE(server->put(u"c.vcf"_qs, phoneCard(u"c"_qs, u"Carl"_qs, u"3"_qs)), 201);
    const SyncOutcome first = runSync(*a.book, s, server->password());
    QVERIFY2(first.finished, qPrintable(why(first)));
    QCOMPARE(first.summary.text(), u"1 empfangen, 2 gesendet"_qs);

    // Changes there found by their ETags: one changed, one deleted, one new.
    QByteArray carl = server->get(u"c.vcf"_qs);
    // This card was put there by the test and has "TYPE=HOME" alone, unlike those the program
    // writes with "HOME,VOICE".
    carl.replace("TEL;TYPE=HOME:3", "TEL;TYPE=HOME:33");
    QCOMPARE(server->put(u"c.vcf"_qs, carl), 201);
    QCOMPARE(server->remove(serverContacts(*server).key(person(u"Anna"_qs, u"1"_qs))), 200);
    QCOMPARE(server->put(u"d.vcf"_qs, phoneCard(u"d"_qs, u"Dora"_qs, u"4"_qs)), 201);
    proxy.seen.clear();
    const SyncOutcome o = runSync(*a.book, s, server->password());
    QVERIFY2(o.finished, qPrintable(why(o)));
    // Carl changed and Dora new make two received; Anna's card, gone from the list, makes one
    // deleted here.
    QCOMPARE(o.summary.text(), u"2 empfangen, 1 hier gelöscht"_qs);
    QCOMPARE(a.contacts().keys(), (QStringList{u"Bert"_qs, u"Carl"_qs, u"Dora"_qs}));
    QCOMPARE(a.contacts()[u"Carl"_qs].Telefon, u"33"_qs);
    // The right result alone does not show how it was found. The second sync must have sent a
    // PROPFIND of depth 1 that asks for getetag, which lists the members of the book.
    bool etagListing = false;
    for (const SeenRequest &r : proxy.seen)
        etagListing |= r.method == "PROPFIND" && r.header("Depth") == "1" && r.body.contains("getetag");
    QVERIFY(etagListing);
}

// The enums go through the table as int and are cast back in the test. "from" tells at which
// request of the given method the fault sets in: 20 of the 60 PUTs, for example, so that some
// contacts are confirmed and others are not.
void SyncServer::interruptedSyncCompletesLater_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("kind");
    QTest::newRow("connection dropped at the 20th PUT")
        << int(FaultProxy::Fault::Drop) << QByteArray("PUT") << 20 << false << int(SyncError::Kind::Network);
    QTest::newRow("server stalls at the 20th PUT")
        << int(FaultProxy::Fault::Stall) << QByteArray("PUT") << 20 << false << int(SyncError::Kind::Network);
    QTest::newRow("503 at the 20th PUT") << int(FaultProxy::Fault::ServiceUnavailable) << QByteArray("PUT")
                                         << 20 << false << int(SyncError::Kind::Server);
    QTest::newRow("dropped while the cards are fetched")
        << int(FaultProxy::Fault::Drop) << QByteArray("REPORT") << 1 << false
        << int(SyncError::Kind::Network);
    // No fault at the proxy in this row: the test itself cancels through the progress callback.
    QTest::newRow("cancelled while sending")
        << int(FaultProxy::Fault::None) << QByteArray() << 0 << true << int(SyncError::Kind::Cancelled);
}

// Breaks a first sync in one of several ways, checks the kind of error reported, then lets a
// second sync finish. 60 contacts here and 10 cards there must give 70 on each side.
void SyncServer::interruptedSyncCompletesLater() {
    QFETCH(int, fault);
    QFETCH(QByteArray, method);
    QFETCH(int, from);
    QFETCH(bool, cancel);
    QFETCH(int, kind);
    ScratchBook a;
    QList<Contact> mine;
    for (int i = 0; i < 60; ++i)
        mine << person(u"Hier %1"_qs.arg(i, 2, 10, QChar(u'0')), u"%1"_qs.arg(i));
    a.book->importContacts(mine, {});
    for (int i = 0; i < 10; ++i)
        QCOMPARE(
            server->put(u"s%1.vcf"_qs.arg(i), phoneCard(u"s%1"_qs.arg(i), u"Dort %1"_qs.arg(i), u"9"_qs)),
            201);
    FaultProxy proxy(server->port());
    QVERIFY(proxy.listen());
    proxy.fault = FaultProxy::Fault(fault);
    proxy.faultMethod = method;
    proxy.faultFrom = from;
    SyncSettings s = settingsFor(*server);
    s.addressBook = proxy.url(server->bookPath());

    // The callback matters only in the cancel row, where it stops the run once 25 contacts are
    // done. The 1500 milliseconds at the end keep the stalled server from holding up the test for
    // long.
    const SyncOutcome broken = runSync(
        *a.book, s, server->password(),
        [&](SyncRun &run, const QString &text, int done) {
            if (cancel && text.contains(u"senden"_qs) && done >= 25)
                run.cancel();
        },
        1500);
    QVERIFY(!broken.finished);
    QCOMPARE(int(broken.error.kind), kind);
    // A dropped connection and a stalled server share the kind Network; only the message tells the
    // user that it was a timeout.
    if (FaultProxy::Fault(fault) == FaultProxy::Fault::Stall)
        QVERIFY2(broken.error.message.contains(u"Zeitüberschreitung"_qs), qPrintable(broken.error.message));

    // The next sync does the rest: each contact once on each side.
    proxy.fault = FaultProxy::Fault::None;
    const SyncOutcome o = runSync(*a.book, s, server->password());
    QVERIFY2(o.finished, qPrintable(why(o)));
    // More than 70 here would mean that something received before the break was taken in a second
    // time.
    QCOMPARE(a.count(), 70);
    QCOMPARE(server->cards().size(), 70);
    QCOMPARE(byName(serverContacts(*server)), a.contacts());
    QCOMPARE(runSync(*a.book, s, server->password()).summary.text(), u"Nichts zu tun"_qs);
}

// The window between reading a card and writing it back is closed by the ETag condition on the
// PUT. The test changes the card in just that window and expects a merge instead of an overwritten
// e-mail address.
void SyncServer::changedBetweenReadAndWrite() {
    FaultProxy proxy(server->port());
    QVERIFY(proxy.listen());
    SyncSettings s = settingsFor(*server);
    s.addressBook = proxy.url(server->bookPath());
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs, u"anna@x.de"_qs));
    QVERIFY(runSync(*a.book, s, server->password()).finished);
    const QString file = server->cards().firstKey();
    a.change(u"Anna"_qs, person(u"Anna"_qs, u"2"_qs, u"anna@x.de"_qs));

    // The phone changes the e-mail address after this program read the card, before it writes it.
    bool changedThere = false;
    proxy.seen.clear();
    // Called before the proxy passes a request on. The change inside goes straight to the server,
    // not through the proxy, so it neither calls the hook again nor shows up among the requests
    // seen.
    proxy.beforeForward = [&](const SeenRequest &r) {
        if (r.method != "PUT" || changedThere)
            return;
        changedThere = true;
        QByteArray card = server->get(file);
        card.replace("anna@x.de", "anna@handy.de");
        QCOMPARE(server->put(file, card), 201);
    };
    const SyncOutcome o = runSync(*a.book, s, server->password());
    QVERIFY2(o.finished, qPrintable(why(o)));
    QVERIFY(changedThere);
    // Collects the status line of the answer to each PUT, cut at the first CR.
    QStringList puts;
    for (const SeenRequest &r : proxy.seen)
        if (r.method == "PUT")
            puts << QString::fromUtf8(r.response.left(r.response.indexOf('\r')));
    // Refused (412), read again, merged, sent again.
    QCOMPARE(puts, (QStringList{u"HTTP/1.0 412 Precondition Failed"_qs, u"HTTP/1.0 201 Created"_qs}));
    // The refused first try is not reported: what the user sees is one merged conflict.
    QCOMPARE(o.summary.text(), u"1 Konflikt zusammengeführt"_qs);
    const Contact both = person(u"Anna"_qs, u"2"_qs, u"anna@handy.de"_qs);
    QCOMPARE(a.contacts()[u"Anna"_qs], both);
    QCOMPARE(serverContacts(*server)[file], both);
}

// Starts from the server's address alone, first with the discovery class, then with a sync that
// has to find the book by itself.
void SyncServer::discoveryFindsTheBook() {
    SyncSettings s = settingsFor(*server);
    // An empty address book is what makes discovery necessary.
    s.addressBook.clear();
    CardDavDiscovery discovery(s, server->password());
    QSignalSpy found(&discovery, &CardDavDiscovery::found);
    QSignalSpy failed(&discovery, &CardDavDiscovery::failed);
    discovery.start();
    // Keeps the event loop running until one of the two signals arrives. Counting failures too
    // ends the wait at once on an error, instead of after 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(found.count() + failed.count() == 1, 30000);
    QCOMPARE(failed.count(), 0);
    // The first argument of the first signal, unpacked from the QVariant in which QSignalSpy keeps
    // it.
    const auto books = found.front().front().value<QList<AddressBookInfo>>();
    QCOMPARE(books.size(), 1);
    QCOMPARE(books.front().url, server->bookUrl());
    QCOMPARE(books.front().displayName, u"Kontakte"_qs);

    // A sync without a chosen book takes the only one.
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs));
    const SyncOutcome o = runSync(*a.book, s, server->password());
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(server->cards().size(), 1);
}

// ETags and the token belong to one collection. If the state names a different one it must not be
// used, or the cards it lists would look deleted.
void SyncServer::otherCollectionStartsAfresh() {
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs));
    QVERIFY(syncBook(a).finished);
    // The state names another collection: a first sync again, which matches by name.
    SyncState state = SyncState::load(syncStatePath(a.folder()));
    state.collection = QUrl(u"https://elsewhere.example/book/"_qs);
    state.save(syncStatePath(a.folder()));
    a.add(person(u"Bert"_qs, u"2"_qs));
    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
    // Two, not three: Anna's card was recognised by name and not sent a second time.
    QCOMPARE(server->cards().size(), 2);
    QCOMPARE(byName(serverContacts(*server)), a.contacts());
    QCOMPARE(SyncState::load(syncStatePath(a.folder())).collection, server->bookUrl());
}

// A certificate nobody vouches for stops the sync, and the error brings the SHA-256 digest along.
// With this digest in the settings the same server is accepted.
void SyncServer::untrustedCertificate() {
    if (QStandardPaths::findExecutable(u"openssl"_qs).isEmpty())
        QSKIP("openssl is not installed: no certificate to test with");
    QTemporaryDir dir;
    QString error;
    const std::optional<RadicaleServer::Tls> tls = RadicaleServer::selfSignedTls(dir.path(), &error);
    QVERIFY2(tls, qPrintable(error));
    // The old server is stopped first. Assigning alone would start the new one while the old one
    // still ran, as the right side is evaluated before the old object goes.
    server.reset();
    server = RadicaleServer::started(&error, &*tls);
    QVERIFY2(server, qPrintable(error));
    QCOMPARE(server->bookUrl().scheme(), u"https"_qs);

    const QByteArray digest = RadicaleServer::fingerprint(*tls);
    QVERIFY(!digest.isEmpty());
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs));
    const SyncOutcome refused = syncBook(a);
    QVERIFY(!refused.finished);
    QCOMPARE(refused.error.kind, SyncError::Kind::UntrustedCertificate);
    QCOMPARE(refused.error.certificateSha256, digest);
    // Only the first byte of the digest is looked for, as two capital hex digits, so the test does
    // not depend on how the message separates the bytes.
    QVERIFY2(refused.error.message.contains(QString::fromLatin1(digest.toHex().toUpper().left(2))),
             qPrintable(refused.error.message));
    // The sync stopped before any contact went over the connection that was not trusted.
    QVERIFY(server->cards().isEmpty());

    SyncSettings trusted = settingsFor(*server);
    trusted.trustedCertificateSha256 = digest;
    const SyncOutcome o = runSync(*a.book, trusted, server->password());
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(server->cards().size(), 1);
}

// A card asked for and not delivered (an error of its own in the multiget, or left out) is no
// deletion: the contact stays as it is, and the next sync brings the change.
void SyncServer::undeliveredCardStaysHere_data() {
    // Two ways not to deliver: an error status for each card, or a multistatus that does not
    // mention the cards at all.
    QTest::addColumn<bool>("leftOut");
    QTest::newRow("500 per card") << false;
    QTest::newRow("left out of the answer") << true;
}

void SyncServer::undeliveredCardStaysHere() {
    QFETCH(bool, leftOut);
    FaultProxy proxy(server->port());
    QVERIFY(proxy.listen());
    SyncSettings s = settingsFor(*server);
    s.addressBook = proxy.url(server->bookPath());
    ScratchBook a;
    for (int i = 0; i < 8; ++i)
        a.add(person(u"Kontakt %1"_qs.arg(i), u"%1"_qs.arg(i)));
    QVERIFY(runSync(*a.book, s, server->password()).finished);
    const QMap<QString, Contact> before = a.contacts();
    // The phone changes five cards: new ETags, to be fetched.
    const QMap<QString, QByteArray> cards = server->cards();
    int changed = 0;
    // Needs no check for the end of the map: there are eight cards and the loop stops after five.
    for (auto it = cards.begin(); changed < 5; ++it, ++changed) {
        QByteArray card = it.value();
        QVERIFY(card.contains("TEL;TYPE=HOME,VOICE:"));
        // Puts a zero in front of the number, so "3" becomes "03": a change whatever the number
        // was.
        card.replace("TEL;TYPE=HOME,VOICE:", "TEL;TYPE=HOME,VOICE:0");
        QCOMPARE(server->put(it.key(), card), 201);
    }
    // Bytes returned here are the answer the program gets; std::nullopt lets the request go on to
    // the server. Only the multiget is faked, so the program does learn that five cards changed.
    proxy.answer = [&](const SeenRequest &r) -> std::optional<QByteArray> {
        if (r.method != "REPORT" || !r.body.contains("addressbook-multiget"))
            return std::nullopt;
        QByteArray responses;
        if (!leftOut)
            for (const QByteArray &href : multigetHrefs(r.body))
                responses += "<d:response><d:href>" + href +
                             "</d:href><d:status>HTTP/1.1 500 Internal Server Error</d:status></d:response>";
        return httpAnswer(207, multistatusXml(responses));
    };
    const SyncOutcome o = runSync(*a.book, s, server->password());
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(o.summary.deletedHere, 0);
    QCOMPARE(a.contacts(), before);
    // One note for each card that did not arrive, so the user knows which contacts are behind.
    QCOMPARE(o.summary.notes.filter(u"kam nicht an"_qs).size(), 5);

    proxy.answer = nullptr;
    const SyncOutcome next = runSync(*a.book, s, server->password());
    QVERIFY2(next.finished, qPrintable(why(next)));
    // The five changes are still found although nothing changed there since. The failed sync must
    // therefore not have marked them as done.
    QCOMPARE(next.summary.text(), u"5 empfangen"_qs);
    QCOMPARE(a.count(), 8);
    QCOMPARE(byName(serverContacts(*server)), a.contacts());
}

// A contact counts as synced only once the server took it: refused (412), it is named, kept out
// of the state and sent next time.
void SyncServer::refusedPutStaysUnsynced() {
    FaultProxy proxy(server->port());
    QVERIFY(proxy.listen());
    SyncSettings s = settingsFor(*server);
    s.addressBook = proxy.url(server->bookPath());
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs));
    a.add(person(u"Bert"_qs, u"2"_qs));
    // Answers every PUT in the server's place, so none of the contacts reaches it.
    proxy.answer = [](const SeenRequest &r) -> std::optional<QByteArray> {
        if (r.method == "PUT")
            return httpAnswer(412);
        return std::nullopt;
    };
    const SyncOutcome o = runSync(*a.book, s, server->password());
    // A refused contact does not end the sync: it finishes and reports the refusals as notes.
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(o.summary.sent, 0);
    QCOMPARE(o.summary.notes.size(), 2);
    QVERIFY2(o.summary.notes[0].contains(u"„Anna“ wurde nicht gesendet"_qs) &&
                 o.summary.notes[0].contains(u"412"_qs),
             qPrintable(o.summary.notes.join(u'\n')));
    QVERIFY(o.summary.notes[1].contains(u"„Bert“"_qs));
    // The state has been written but lists neither contact. An entry here would make the next sync
    // take the missing card for one deleted on the server.
    QVERIFY(SyncState::load(syncStatePath(a.folder())).cards.isEmpty());
    QVERIFY(server->cards().isEmpty());

    proxy.answer = nullptr;
    const SyncOutcome next = runSync(*a.book, s, server->password());
    QVERIFY2(next.finished, qPrintable(why(next)));
    QCOMPARE(next.summary.text(), u"2 gesendet"_qs);
    QCOMPARE(byName(serverContacts(*server)), a.contacts());
}

// A sync that would delete every contact of one side, or more than half of a side of 10 or
// more, changes nothing and says so; allowed, it deletes.
void SyncServer::massDeletionStops_data() {
    // The rows sit on both sides of each limit. 7 of 12 is more than half and stops; 6 of 12 is
    // exactly half and goes through; 5 of 9 is more than half, but of fewer than 10; 1 of 1 is
    // everything.
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<bool>("onServer"); // deleted on the server (else here)
    QTest::addColumn<bool>("refused");
    QTest::newRow("server emptied") << 12 << 12 << true << true;
    QTest::newRow("book emptied") << 12 << 12 << false << true;
    QTest::newRow("7 of 12 on the server") << 12 << 7 << true << true;
    QTest::newRow("7 of 12 here") << 12 << 7 << false << true;
    QTest::newRow("6 of 12 on the server") << 12 << 6 << true << false;
    QTest::newRow("5 of 9 here") << 9 << 5 << false << false;
    QTest::newRow("the only one, here") << 1 << 1 << false << true;
}

// Syncs a full book, deletes on one side, and syncs again. In the refused rows both sides and the
// state file must be as before, and a sync with leave to delete must then carry the deletions out.
void SyncServer::massDeletionStops() {
    QFETCH(int, total);
    QFETCH(int, deleted);
    QFETCH(bool, onServer);
    QFETCH(bool, refused);
    ScratchBook a;
    QList<Contact> mine;
    for (int i = 0; i < total; ++i)
        mine << person(u"Kontakt %1"_qs.arg(i, 2, 10, QChar(u'0')), u"%1"_qs.arg(i));
    a.book->importContacts(mine, {});
    QVERIFY(syncBook(a).finished);
    if (onServer) {
        // Which of the contacts go does not matter here, only how many, so the first files in the
        // list are taken.
        const QStringList files = server->cards().keys();
        for (int i = 0; i < deleted; ++i)
            QCOMPARE(server->remove(files[i]), 200);
    } else if (deleted == total) {
        // Records.dat replaced by an empty one.
        QVERIFY(QFile::remove(a.book->dataPath()));
        a.book->create();
    } else {
        // A partial deletion goes through the book, one contact at a time, as a user would do it.
        for (int i = 0; i < deleted; ++i)
            a.remove(mine[i].Name);
    }
    // Both sides and the bytes of the state file are kept as they are after the deletions and
    // before the sync that should refuse.
    const QMap<QString, Contact> here = a.contacts();
    const QMap<QString, QByteArray> there = server->cards();
    QFile stateFile(syncStatePath(a.folder()));
    QVERIFY(stateFile.open(QIODevice::ReadOnly));
    const QByteArray state = stateFile.readAll();
    stateFile.close();

    const SyncOutcome o = syncBook(a);
    if (!refused) {
        QVERIFY2(o.finished, qPrintable(why(o)));
        // What was deleted on one side is deleted on the other by the sync, so the counter to look
        // at is the one of the opposite side.
        QCOMPARE(onServer ? o.summary.deletedHere : o.summary.deletedThere, deleted);
        return;
    }
    QVERIFY(!o.finished);
    QCOMPARE(o.error.kind, SyncError::Kind::MassDeletion);
    // The message names the side that would lose something: contacts here if the cards went on the
    // server, cards there if the contacts went here.
    const QString expected = onServer ? u"%1 von %2 Kontakten hier löschen"_qs.arg(deleted).arg(total)
                                      : u"%1 von %2 Karten auf dem Server löschen"_qs.arg(deleted).arg(total);
    QVERIFY2(o.error.message.contains(expected), qPrintable(o.error.message));
    QCOMPARE(a.contacts(), here);
    QCOMPARE(server->cards(), there);
    QVERIFY(stateFile.open(QIODevice::ReadOnly));
    // With the state unchanged, the question is still open: the sync below finds the same
    // deletions again.
    QCOMPARE(stateFile.readAll(), state);

    // The last argument allows the deletions; nothing else differs from the sync refused above.
    const SyncOutcome forced = runSync(*a.book, settingsFor(*server), server->password(), {}, 0, true);
    QVERIFY2(forced.finished, qPrintable(why(forced)));
    QCOMPARE(onServer ? forced.summary.deletedHere : forced.summary.deletedThere, deleted);
    QCOMPARE(a.count(), total - deleted);
    QCOMPARE(server->cards().size(), total - deleted);
}

// Without a known ETag a DELETE carries no If-Match (an empty one fails on a strict server, and
// the contact deleted here would come back).
void SyncServer::deleteWithoutEtagSendsNoCondition() {
    FaultProxy proxy(server->port());
    QVERIFY(proxy.listen());
    SyncSettings s = settingsFor(*server);
    s.addressBook = proxy.url(server->bookPath());
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs));
    a.add(person(u"Bert"_qs, u"2"_qs));
    QVERIFY(runSync(*a.book, s, server->password()).finished);
    QVERIFY(runSync(*a.book, s, server->password()).finished); // the token now covers both cards
    SyncState state = SyncState::load(syncStatePath(a.folder()));
    // Without its ETag an entry still ties contact and card together, but no longer says which
    // version of the card was seen last.
    for (SyncedCard &c : state.cards)
        c.etag.clear(); // as a server that answers a PUT without ETag leaves it
    state.save(syncStatePath(a.folder()));
    a.remove(u"Anna"_qs);

    proxy.seen.clear();
    const SyncOutcome o = runSync(*a.book, s, server->password());
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(o.summary.text(), u"1 auf dem Server gelöscht"_qs);
    int deletes = 0;
    for (const SeenRequest &r : std::as_const(proxy.seen))
        if (r.method == "DELETE") {
            ++deletes;
            // Names of HTTP headers do not depend on case. The name alone counts, so a header with
            // an empty value is found as well.
            bool hasCondition = false;
            for (const auto &[name, value] : r.headers)
                hasCondition |= name.compare("If-Match", Qt::CaseInsensitive) == 0;
            QVERIFY(!hasCondition);
        }
    // Makes sure that the check in the loop ran at all, and that Bert's card was not asked to go
    // too.
    QCOMPARE(deletes, 1);
    QCOMPARE(byName(serverContacts(*server)).keys(), QStringList{u"Bert"_qs});
}

// hrefs that leave the address book are named and left alone: not read, written or deleted.
void SyncServer::hrefsOutsideTheBookLeftAlone() {
    FaultProxy proxy(server->port());
    QVERIFY(proxy.listen());
    SyncSettings s = settingsFor(*server);
    s.addressBook = proxy.url(server->bookPath());
    QCOMPARE(server->put(u"gut.vcf"_qs, phoneCard(u"gut"_qs, u"Gut"_qs, u"1"_qs)), 201);
    // Three ways out: a path elsewhere, ".." written as %2e%2e (the second resolves to /enc.vcf),
    // and a folder below the book. A check on the start of the raw text would catch only the
    // first.
    const QList<QByteArray> outside = {"/elsewhere/abs.vcf", "/anna/kontakte/%2e%2e/%2e%2e/enc.vcf",
                                       "/anna/kontakte/sub/x.vcf"};
    // The book itself in disguise: no card, and nothing to name either.
    const QByteArray itself = "/anna/kontakte/.";
    // Gets the request and the server's whole answer, and returns what the program sees. Only
    // answers to sync-collection are altered, where the false entries look like new cards with an
    // ETag.
    proxy.rewrite = [&](const SeenRequest &r, const QByteArray &answer) {
        if (r.method != "REPORT" || !r.body.contains("sync-collection"))
            return answer;
        QByteArray responses;
        for (const QByteArray &href : outside + QList<QByteArray>{itself})
            responses +=
                "<d:response><d:href>" + href +
                "</d:href><d:propstat><d:prop><d:getetag>\"x\""
                "</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
        // Radicale writes the DAV: namespace as the default one.
        QByteArray changed = answer;
        // Looked for in the form without a prefix. If the end tag is not there, the answer goes on
        // unchanged, and the missing notes below make the test fail.
        const qsizetype insertAt = changed.indexOf("</multistatus>");
        if (insertAt < 0)
            return answer;
        // The entries were written with the prefix "d:", which this answer does not declare;
        // without it they fall under its default namespace.
        changed.insert(insertAt, responses.replace("<d:", "<").replace("</d:", "</"));
        const qsizetype headEnd = changed.indexOf("\r\n\r\n");
        // The body is what remains after the head and the four bytes of the blank line. It has
        // grown, so the announced length must grow with it, or the client would stop reading too
        // early.
        const qsizetype bodySize = changed.size() - headEnd - 4;
        QByteArray head = changed.left(headEnd);
        // Searched in a lower-case copy. Lowering the case keeps every position, so the index
        // holds for the original head too.
        const qsizetype length = head.toLower().indexOf("content-length:");
        if (length >= 0) {
            // The header may be the last line of the head, which was cut before the blank line and
            // so has no CRLF behind it; then the replacement runs to the end.
            const qsizetype lineEnd = head.indexOf("\r\n", length);
            head.replace(length, (lineEnd < 0 ? head.size() : lineEnd) - length,
                         "Content-Length: " + QByteArray::number(bodySize));
        }
        return head + changed.mid(headEnd);
    };
    ScratchBook a;
    a.add(person(u"Hier"_qs, u"2"_qs));
    const SyncOutcome o = runSync(*a.book, s, server->password());
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(a.contacts().keys(), (QStringList{u"Gut"_qs, u"Hier"_qs}));
    const QStringList named = o.summary.notes.filter(u"nicht im Adressbuch"_qs);
    // Three notes for four false entries: the book itself is passed over in silence.
    QCOMPARE(named.size(), outside.size());
    for (const QByteArray &href : outside)
        QVERIFY2(!named.filter(hrefPath(QString::fromUtf8(href))).isEmpty(), qPrintable(named.join(u'\n')));
    // Every request, and every card a multiget asks for, stays in the book.
    const QByteArray book = server->bookPath().toUtf8();
    // A path in the book has the book's path in front and then one plain file name: no further
    // slash, no percent sign, no leading dot. "gut.vcf" passes, "sub/x.vcf" fails at the slash and
    // ".." at the dot.
    auto inBook = [&](const QByteArray &path) {
        return path.startsWith(book) && !path.mid(book.size()).contains('/') && !path.contains('%') &&
               !path.mid(book.size()).startsWith('.');
    };
    // Checks both what was asked for by address and what was named inside a multiget, since a
    // foreign href could travel in either.
    for (const SeenRequest &r : std::as_const(proxy.seen)) {
        QVERIFY2(r.path == book || inBook(r.path), r.path.constData());
        for (const QByteArray &href : multigetHrefs(r.body))
            QVERIFY2(inBook(href), href.constData());
    }
    // The card put there at the start and the contact sent from here: the false entries neither
    // kept the sync from its work nor added a card.
    QCOMPARE(server->cards().size(), 2);
}

namespace {
// Stands outside the class because a Qt message handler is a plain function and cannot carry an
// object along. The tests that share it empty it first.
QStringList qtWarnings;
// Takes in messages of every type, not only warnings, and prints none of them while it is
// installed. The tests filter the list for the text they care about.
void collectWarnings(QtMsgType, const QMessageLogContext &, const QString &text) {
    qtWarnings << text;
}
} // namespace

// A server that sends a byte now and then cannot hold the sync: each request has a deadline.
void SyncServer::tricklingServerMeetsTheDeadline() {
    FaultProxy proxy(server->port());
    QVERIFY(proxy.listen());
    // The REPORT is answered in small pieces 200 ms apart. That is well under the second allowed
    // for a stall, so a limit on silence alone would start anew with each piece and never run out.
    proxy.fault = FaultProxy::Fault::Trickle;
    proxy.faultMethod = "REPORT";
    proxy.trickleMs = 200;
    SyncSettings s = settingsFor(*server);
    s.addressBook = proxy.url(server->bookPath());
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs));
    QElapsedTimer clock;
    clock.start();
    qtWarnings.clear();
    // Installed just for the sync and put back before the first check. A failing check leaves the
    // function at once, and the handler would then stay for the tests that follow.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    const SyncOutcome o = runSync(*a.book, s, server->password(), {}, 1000);
    qInstallMessageHandler(previous);
    // Ending a request while its answer is still coming must not leave Qt reading from or closing
    // a device that is no longer open, which it would report under QIODevice.
    QVERIFY2(qtWarnings.filter(u"QIODevice"_qs).isEmpty(), qPrintable(qtWarnings.join(u'\n')));
    QVERIFY(!o.finished);
    QCOMPARE(o.error.kind, SyncError::Kind::Network);
    QVERIFY2(o.error.message.contains(u"Zeitüberschreitung"_qs), qPrintable(o.error.message));
    // A second's stall never happens; four seconds in all end it (with room for a busy machine).
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    // The changes there are read before anything is sent, so a sync that ends in the REPORT has
    // written nothing.
    QVERIFY(server->cards().isEmpty());
}

// The user gets the reason in German, not the English text Qt's network classes bring along.
void SyncServer::refusedConnectionInGerman() {
    SyncSettings s = settingsFor(*server);
    // Asks for a port that nothing listens on, so the connection is refused at once and no timeout
    // is involved.
    s.addressBook = QUrl(u"http://127.0.0.1:%1/anna/kontakte/"_qs.arg(RadicaleServer::freePort()));
    ScratchBook a;
    qtWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    const SyncOutcome o = runSync(*a.book, s, server->password());
    qInstallMessageHandler(previous);
    QVERIFY(!o.finished);
    QCOMPARE(o.error.kind, SyncError::Kind::Network);
    QVERIFY2(o.error.message.contains(u"Verbindung abgelehnt"_qs), qPrintable(o.error.message));
    QVERIFY2(!o.error.message.contains(u"Connection"_qs), qPrintable(o.error.message));
    QVERIFY2(qtWarnings.filter(u"QIODevice"_qs).isEmpty(), qPrintable(qtWarnings.join(u'\n')));
}

// A stray control character in one card makes its multiget unreadable XML: the batch is asked
// for again card by card, the bad card is named, the others arrive.
void SyncServer::oneBadCardHoldsUpNoOther() {
    FaultProxy proxy(server->port());
    QVERIFY(proxy.listen());
    SyncSettings s = settingsFor(*server);
    s.addressBook = proxy.url(server->bookPath());
    for (int i = 0; i < 5; ++i)
        QCOMPARE(
            server->put(u"k%1.vcf"_qs.arg(i), phoneCard(u"k%1"_qs.arg(i), u"Karte %1"_qs.arg(i), u"1"_qs)),
            201);
    QCOMPARE(server->put(u"bad.vcf"_qs, phoneCard(u"bad"_qs, u"Schlecht"_qs, u"1"_qs)), 201);
    // Spoils the card in each answer that contains it, so it stays unreadable when asked for
    // alone. Answers with only the other cards pass unchanged.
    proxy.rewrite = [](const SeenRequest &r, const QByteArray &answer) {
        if (r.method != "REPORT" || !r.body.contains("addressbook-multiget"))
            return answer;
        QByteArray changed = answer;
        // Puts the byte 0x01, which XML 1.0 does not allow, in place of the final "t". Both texts
        // have 11 bytes, so the Content-Length of the answer still fits.
        changed.replace("FN:Schlecht", QByteArray("FN:Schlech\x01", 11)); // same length
        return changed;
    };
    ScratchBook a;
    const SyncOutcome o = runSync(*a.book, s, server->password());
    QVERIFY2(o.finished, qPrintable(why(o)));
    // The five good cards arrived although the first answer, which held them together with the bad
    // one, could not be read.
    QCOMPARE(a.count(), 5);
    QCOMPARE(o.summary.notes.size(), 1);
    QVERIFY2(o.summary.notes[0].contains(u"bad.vcf"_qs) && o.summary.notes[0].contains(u"unlesbar"_qs),
             qPrintable(o.summary.notes[0]));

    proxy.rewrite = nullptr;
    const SyncOutcome next = runSync(*a.book, s, server->password());
    QVERIFY2(next.finished, qPrintable(why(next)));
    // Only the card that failed is fetched now; the five others are recorded as done, and the bad
    // one was not.
    QCOMPARE(next.summary.text(), u"1 empfangen"_qs);
    QVERIFY(a.contacts().contains(u"Schlecht"_qs));
}

// An answer announced bigger than the sync reads is not read: the batch goes card by card, and
// the one too big is named and skipped.
void SyncServer::oversizedAnswerNamesTheCard() {
    FaultProxy proxy(server->port());
    QVERIFY(proxy.listen());
    SyncSettings s = settingsFor(*server);
    s.addressBook = proxy.url(server->bookPath());
    QCOMPARE(server->put(u"klein.vcf"_qs, phoneCard(u"klein"_qs, u"Klein"_qs, u"1"_qs)), 201);
    QCOMPARE(server->put(u"riesig.vcf"_qs, phoneCard(u"riesig"_qs, u"Riesig"_qs, u"2"_qs)), 201);
    // Acts on any multiget that names the big card: first the batch of both, then the single
    // request for it. The single request for the small card goes to the server.
    proxy.answer = [](const SeenRequest &r) -> std::optional<QByteArray> {
        if (r.method != "REPORT" || !r.body.contains("addressbook-multiget") || !r.body.contains("riesig"))
            return std::nullopt;
        // Announces 300,000,000 bytes but sends only the start of the document. The program has to
        // judge by the header and cannot wait for the data to grow too large.
        return QByteArray("HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\n"
                          "Content-Length: 300000000\r\nConnection: close\r\n\r\n<d:multistatus");
    };
    ScratchBook a;
    const SyncOutcome o = runSync(*a.book, s, server->password());
    QVERIFY2(o.finished, qPrintable(why(o)));
    // The small card was in the same batch and still arrived, through its own request.
    QCOMPARE(a.contacts().keys(), QStringList{u"Klein"_qs});
    QCOMPARE(o.summary.notes.size(), 1);
    QVERIFY2(o.summary.notes[0].contains(u"riesig.vcf"_qs) && o.summary.notes[0].contains(u"64 MB"_qs),
             qPrintable(o.summary.notes[0]));
}

// New cards get a random UID: a new contact under a name another card once had is another card,
// on this computer and on the next.
void SyncServer::newContactUnderAnOldNameIsAnotherCard() {
    ScratchBook a;
    Contact old = person(u"Jürgen Größe"_qs, u"0711 1"_qs);
    old.Anschrift = u"Weg 1\r\n70173 Stuttgart"_qs;
    a.add(old);
    QVERIFY(syncBook(a).finished);
    // After this sync the first card carries the new name under its old UID, and the old name is
    // free again, here and there.
    Contact renamed = old;
    renamed.Name = u"Jürgen Neu"_qs;
    a.change(old.Name, renamed);
    QVERIFY(syncBook(a).finished);
    // Shares only the name with the first contact, and has an e-mail address instead of number and
    // address. Any mixing of the two would show in the comparison.
    const Contact fresh = person(u"Jürgen Größe"_qs, QString(), u"juergen@x.de"_qs);
    a.add(fresh);
    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
    // One new card sent and nothing else: no conflict and no change to the renamed contact.
    QCOMPARE(o.summary.text(), u"1 gesendet"_qs);
    const QMap<QString, Contact> expected{{renamed.Name, renamed}, {fresh.Name, fresh}};
    QCOMPARE(a.contacts(), expected);
    QCOMPARE(server->cards().size(), 2);
    QCOMPARE(byName(serverContacts(*server)), expected);
    QCOMPARE(syncBook(a).summary.text(), u"Nichts zu tun"_qs);
    // The second book has no past to go by and must still end up with two separate contacts, each
    // with its own details.
    ScratchBook b;
    QVERIFY(syncBook(b).finished);
    QCOMPARE(b.contacts(), expected);
}

// A second computer started from a copy of Records.dat (no Records.sync): each card pairs with
// one contact, nothing already on both sides is sent or taken again.
void SyncServer::copiedBookPairsOneToOne() {
    // Two cards of one name make pairing by name alone ambiguous. In the first book one of them
    // becomes "Thomas Müller (2)", a name that no card on the server has.
    QCOMPARE(server->put(u"t1.vcf"_qs, phoneCard(u"t1"_qs, u"Thomas Müller"_qs, u"1"_qs)), 201);
    QCOMPARE(server->put(u"t2.vcf"_qs, phoneCard(u"t2"_qs, u"Thomas Müller"_qs, u"2"_qs)), 201);
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"3"_qs));
    QVERIFY(syncBook(a).finished);
    QCOMPARE(a.count(), 3); // "Thomas Müller" and "Thomas Müller (2)"

    ScratchBook b;
    // QFile::copy() does not overwrite an existing file, so the book's own one is removed first.
    QVERIFY(QFile::remove(b.book->dataPath()));
    QVERIFY(QFile::copy(a.book->dataPath(), b.book->dataPath()));
    // Reads the copied file in; until then the book object still has what it read before.
    b.book->open();
    const SyncOutcome o = syncBook(b);
    QVERIFY2(o.finished, qPrintable(why(o)));
    // Three contacts meet three cards without a state. Each finds its partner, "Thomas Müller (2)"
    // included, and as the contents agree nothing is reported.
    QCOMPARE(o.summary.text(), u"Nichts zu tun"_qs);
    QCOMPARE(b.contacts(), a.contacts());
    QCOMPARE(server->cards().size(), 3);
    // Though there was nothing to do, the pairs are written down, so the next sync no longer has
    // to guess them.
    QCOMPARE(SyncState::load(syncStatePath(b.folder())).cards.size(), 3);
    QCOMPARE(syncBook(b).summary.text(), u"Nichts zu tun"_qs);
    // The second computer changed nothing on the server either, or the first one would now receive
    // something.
    QCOMPARE(syncBook(a).summary.text(), u"Nichts zu tun"_qs);
}

// The address as typed on one computer, own country and all, is the address on the other.
void SyncServer::ownCountryReachesTheSecondComputer() {
    ScratchBook a, b;
    Contact anna = person(u"Anna"_qs, u"1"_qs);
    // Typed with the own country as the third line. Unlike in the test with the phone, the
    // receiving book has no earlier version to take this line from; it must come out of the card.
    anna.Anschrift = u"Weg 1\r\n10115 Berlin\r\nDeutschland"_qs;
    a.add(anna);
    QVERIFY(syncBook(a).finished);
    const SyncOutcome o = syncBook(b);
    QVERIFY2(o.finished, qPrintable(why(o)));
    // The whole contact is compared, so the address must match to the line break.
    QCOMPARE(b.contacts(), a.contacts());
    // Neither computer may see the country as a change, or the two would send the card back and
    // forth.
    QCOMPARE(syncBook(b).summary.text(), u"Nichts zu tun"_qs);
    QCOMPARE(syncBook(a).summary.text(), u"Nichts zu tun"_qs);
}

// A main function with a QCoreApplication: network, timers and signals get their event loop, and
// the test runs without a display. The include below is needed because a class with Q_OBJECT is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(SyncServer)
#include "test_sync_server.moc"

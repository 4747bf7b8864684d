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

Contact person(const QString &name, const QString &telefon, const QString &email = QString()) {
    Contact c = contact(name, telefon);
    c.EMail = email;
    return c;
}

QString why(const SyncOutcome &o) {
    return o.finished ? QString() : o.error.message;
}

} // namespace

class SyncServer : public QObject {
    Q_OBJECT

    std::unique_ptr<RadicaleServer> server;

    SyncOutcome syncBook(ScratchBook &b) {
        return runSync(*b.book, settingsFor(*server), server->password());
    }

private slots:
    void init() {
        server = std::make_unique<RadicaleServer>();
        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));
    }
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
};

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

void SyncServer::firstSync() {
    QFETCH(int, here);
    QFETCH(int, there);
    QFETCH(bool, sharedName);
    ScratchBook a;
    QList<Contact> local;
    for (int i = 0; i < here; ++i)
        local << person(u"Hier %1"_qs.arg(i, 4, 10, QChar(u'0')), u"030 %1"_qs.arg(i), u"h%1@x.de"_qs.arg(i));
    a.book->importContacts(local, {});
    for (int i = 0; i < there; ++i)
        QCOMPARE(server->put(u"dort%1.vcf"_qs.arg(i),
                             phoneCard(u"dort-%1"_qs.arg(i), u"Dort %1"_qs.arg(i), u"040 %1"_qs.arg(i))),
                 201);
    if (sharedName) {
        a.add(person(u"Beide"_qs, u"111"_qs));
        QCOMPARE(server->put(u"beide.vcf"_qs,
                             phoneCard(u"beide"_qs, u"Beide"_qs, u"222"_qs, "EMAIL:beide@x.de\r\n")),
                 201);
    }

    const SyncOutcome first = syncBook(a);
    QVERIFY2(first.finished, qPrintable(why(first)));
    const int shared = sharedName ? 1 : 0;
    QCOMPARE(first.summary.received, there);
    QCOMPARE(first.summary.sent, here);
    QCOMPARE(first.summary.merged, shared);
    QVERIFY(QFile::exists(syncStatePath(a.folder())));

    // Both sides hold the same contacts, each once.
    const QMap<QString, Contact> mine = a.contacts();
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
    QVERIFY2(again.finished, qPrintable(why(again)));
    QCOMPARE(again.summary.text(), u"Nichts zu tun"_qs);
    ScratchBook b;
    const SyncOutcome other = syncBook(b);
    QVERIFY2(other.finished, qPrintable(why(other)));
    QCOMPARE(other.summary.received, here + there + shared);
    QCOMPARE(b.contacts(), mine);
}

void SyncServer::changeOnEachSide() {
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs));
    a.add(person(u"Bert"_qs, u"2"_qs));
    QVERIFY(syncBook(a).finished);
    const QString annaFile = serverContacts(*server).key(person(u"Anna"_qs, u"1"_qs));
    QVERIFY(!annaFile.isEmpty());

    // The phone changes Anna's number; here Bert gets an e-mail address.
    QByteArray card = server->get(annaFile);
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

void SyncServer::sameContactChangedOnBothSides() {
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs, u"anna@x.de"_qs));
    QVERIFY(syncBook(a).finished);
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
    QCOMPARE(o.summary.text(), u"1 Konflikt zusammengeführt"_qs);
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
    QVERIFY(card.contains("Deutschland"));
    card.replace("TEL;TYPE=HOME,VOICE:1", "TEL;TYPE=HOME,VOICE:0301");
    QCOMPARE(server->put(file, card), 201);

    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(o.summary.text(), u"1 empfangen"_qs);
    Contact expected = anna;
    expected.Telefon = u"0301"_qs;
    QCOMPARE(a.contacts()[u"Anna"_qs], expected);
    // Nothing went back: the card says what it can already.
    QCOMPARE(server->get(file), card);
    const SyncOutcome again = syncBook(a);
    QVERIFY2(again.finished, qPrintable(why(again)));
    QCOMPARE(again.summary.text(), u"Nichts zu tun"_qs);
    QCOMPARE(a.contacts()[u"Anna"_qs], expected);
}

// A file may hold a name twice (the list shows the first record of it): every other contact is
// still read, and sent.
void SyncServer::nameStoredTwiceHere() {
    ScratchBook a;
    QVERIFY(writeRecordFile(a.book->dataPath(), {person(u"Anna"_qs, u"1"_qs), person(u"Anna"_qs, u"2"_qs),
                                                 person(u"Bert"_qs, u"3"_qs)}));
    a.book->open();
    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
    const QMap<QString, Contact> there = byName(serverContacts(*server));
    QCOMPARE(there.keys(), QStringList({u"Anna"_qs, u"Bert"_qs}));
    QCOMPARE(there[u"Anna"_qs].Telefon, u"1"_qs);
    QCOMPARE(there[u"Bert"_qs].Telefon, u"3"_qs);
}

void SyncServer::deletesBothWays() {
    ScratchBook a;
    for (const QString &name : {u"Anna"_qs, u"Bert"_qs, u"Carl"_qs})
        a.add(person(name, u"1"_qs));
    QVERIFY(syncBook(a).finished);
    const QMap<QString, Contact> before = serverContacts(*server);
    a.remove(u"Anna"_qs);
    QCOMPARE(server->remove(before.key(person(u"Bert"_qs, u"1"_qs))), 200);

    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(o.summary.text(), u"1 hier gelöscht, 1 auf dem Server gelöscht"_qs);
    QCOMPARE(a.contacts().keys(), QStringList{u"Carl"_qs});
    QCOMPARE(byName(serverContacts(*server)).keys(), QStringList{u"Carl"_qs});
    QCOMPARE(SyncState::load(syncStatePath(a.folder())).cards.size(), 1);
}

void SyncServer::deleteAgainstChange() {
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs));
    a.add(person(u"Bert"_qs, u"2"_qs));
    QVERIFY(syncBook(a).finished);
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
    const QMap<QString, Contact> expected{{u"Anna"_qs, person(u"Anna"_qs, u"11"_qs)},
                                          {u"Bert"_qs, person(u"Bert"_qs, u"22"_qs)}};
    QCOMPARE(a.contacts(), expected);
    QCOMPARE(byName(serverContacts(*server)), expected);
    QCOMPARE(server->cards().size(), 2);
    QCOMPARE(syncBook(a).summary.text(), u"Nichts zu tun"_qs);
}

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
    SyncSettings s = settingsFor(*server);
    s.addressBook = proxy.url(server->bookPath());
    ScratchBook a;
    const SyncOutcome first = runSync(*a.book, s, server->password());
    QVERIFY2(first.finished, qPrintable(why(first)));
    // The fourth number and the birthday have no field: they go into Bemerkung and are named.
    const Contact anna = a.contacts()[u"Anna Meier"_qs];
    QCOMPARE(anna.Handy, u"0170 2"_qs);
    QVERIFY(anna.Bemerkung.contains(u"Handy: 0171 4"_qs));
    QVERIFY(anna.Bemerkung.contains(u"Geburtstag: 1980-02-29"_qs));

    const QByteArray before = server->get(u"phone-1.vcf"_qs);
    Contact changed = anna;
    changed.Handy = u"0170 999"_qs;
    a.change(anna.Name, changed);
    proxy.seen.clear();
    const SyncOutcome o = runSync(*a.book, s, server->password());
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(o.summary.text(), u"1 gesendet"_qs);

    // What went over the wire: the card as the server gave it to this program, one line changed.
    QByteArray sent, received;
    for (const SeenRequest &r : proxy.seen) {
        if (r.method == "PUT")
            sent = r.body;
        if (r.method == "REPORT" && r.body.contains("addressbook-multiget")) {
            const QByteArray xml = r.response.mid(r.response.indexOf("\r\n\r\n") + 4);
            for (const DavResource &res : parseMultistatus(xml).resources)
                if (res.href.endsWith(u"phone-1.vcf"_qs))
                    received = res.addressData;
        }
    }
    QVERIFY(!received.isEmpty());
    QVERIFY(sent.endsWith("END:VCARD\r\n"));
    QList<QByteArray> was = received.split('\n'), now = sent.split('\n');
    QCOMPARE(now.size(), was.size());
    QStringList changedLines;
    for (qsizetype i = 0; i < was.size(); ++i)
        if (was[i] != now[i].chopped(now[i].endsWith('\r') ? 1 : 0))
            changedLines << QString::fromUtf8(was[i].trimmed() + " → " + now[i].trimmed());
    QVERIFY2(changedLines.size() == 1, qPrintable(changedLines.join(u"\n"_qs)));
    QVERIFY2(changedLines.front().endsWith(u"0170 999"_qs), qPrintable(changedLines.front()));
    QVERIFY(!sent.contains("Geburtstag")); // the details stay where they were, not in NOTE
    // And the server keeps it so: the other lines are the ones it had.
    const QByteArray after = server->get(u"phone-1.vcf"_qs);
    for (const QByteArray &line : before.split('\n'))
        if (!line.contains("0170 2"))
            QVERIFY2(after.split('\n').contains(line), line.constData());

    // python3-vobject reads the card: four numbers, the new one among them.
    QTemporaryDir dir;
    QFile out(dir.filePath(u"c.vcf"_qs));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(after);
    out.close();
    QProcess python;
    python.start(u"/usr/bin/python3"_qs, {qEnvironmentVariable("KARTOLINO_TEST_SOURCE_DIR") +
                                              u"/tests/interchange/vobject_dump.py"_qs,
                                          out.fileName()});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QJsonArray parsed = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    QCOMPARE(parsed.size(), 1);
    QStringList tels;
    for (const QJsonValue &v : parsed[0].toObject()[u"tel"].toArray())
        tels << v.toString();
    QCOMPARE(tels, (QStringList{u"030 1"_qs, u"0170 999"_qs, u"030 3"_qs, u"0171 4"_qs}));
}

void SyncServer::renameKeepsHrefAndUid() {
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs, u"anna@x.de"_qs));
    a.add(person(u"Bert"_qs, u"2"_qs));
    QVERIFY(syncBook(a).finished);
    const QMap<QString, QByteArray> before = server->cards();
    const QString file = serverContacts(*server).key(person(u"Anna"_qs, u"1"_qs, u"anna@x.de"_qs));
    const QString uid = cardUid(before[file]);

    a.change(u"Anna"_qs, person(u"Anna Schulze"_qs, u"1"_qs, u"anna@x.de"_qs));
    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(o.summary.text(), u"1 gesendet"_qs);
    const QMap<QString, QByteArray> after = server->cards();
    QCOMPARE(after.keys(), before.keys());
    QCOMPARE(cardUid(after[file]), uid);
    QCOMPARE(serverContacts(*server)[file].Name, u"Anna Schulze"_qs);
    QCOMPARE(syncBook(a).summary.text(), u"Nichts zu tun"_qs);
}

void SyncServer::twoServerCardsWithOneName() {
    QCOMPARE(server->put(u"a.vcf"_qs, phoneCard(u"a"_qs, u"Kim"_qs, u"1"_qs)), 201);
    QCOMPARE(server->put(u"b.vcf"_qs, phoneCard(u"b"_qs, u"Kim"_qs, u"2"_qs)), 201);
    ScratchBook a;
    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(o.summary.received, 2);
    QCOMPARE(a.contacts().keys(), (QStringList{u"Kim"_qs, u"Kim (2)"_qs}));
    QVERIFY2(o.summary.notes.join(u'\n').contains(u"Kim (2)"_qs), qPrintable(o.summary.notes.join(u'\n')));
    // The server's cards keep their name; a change here to the second goes to its card.
    const QByteArray b = server->get(u"b.vcf"_qs);
    QCOMPARE(syncBook(a).summary.text(), u"Nichts zu tun"_qs);
    QCOMPARE(server->get(u"b.vcf"_qs), b);
    Contact second = a.contacts()[u"Kim (2)"_qs];
    second.Telefon = u"22"_qs;
    a.change(second.Name, second);
    QVERIFY(syncBook(a).finished);
    QCOMPARE(serverContacts(*server)[u"b.vcf"_qs], person(u"Kim"_qs, u"22"_qs));
    QCOMPARE(serverContacts(*server)[u"a.vcf"_qs], person(u"Kim"_qs, u"1"_qs));
}

void SyncServer::serverRenameToATakenName() {
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs));
    a.add(person(u"Bert"_qs, u"2"_qs));
    QVERIFY(syncBook(a).finished);
    const QString annaFile = serverContacts(*server).key(person(u"Anna"_qs, u"1"_qs));
    QVERIFY(!annaFile.isEmpty());

    // The phone renames Anna to Bert, the name of the other contact here.
    QByteArray card = server->get(annaFile);
    card.replace("Anna", "Bert");
    QCOMPARE(server->put(annaFile, card), 201);
    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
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
    QCOMPARE(serverContacts(*server)[annaFile], person(u"Bert"_qs, u"11"_qs));
    QCOMPARE(a.count(), 2);
}

void SyncServer::wrongPassword() {
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs));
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
    const int partly = static_cast<int>(server->cards().size());
    QVERIFY2(partly > 20 && partly < 220, qPrintable(QString::number(partly)));

    QString error;
    QVERIFY2(server->start(&error), qPrintable(error));
    const SyncOutcome o = syncBook(a);
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(a.count(), 220);
    QCOMPARE(server->cards().size(), 220);
    QCOMPARE(byName(serverContacts(*server)), a.contacts());
    QCOMPARE(syncBook(a).summary.text(), u"Nichts zu tun"_qs);
}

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
    carl.replace("TEL;TYPE=HOME:3", "TEL;TYPE=HOME:33");
    QCOMPARE(server->put(u"c.vcf"_qs, carl), 201);
    QCOMPARE(server->remove(serverContacts(*server).key(person(u"Anna"_qs, u"1"_qs))), 200);
    QCOMPARE(server->put(u"d.vcf"_qs, phoneCard(u"d"_qs, u"Dora"_qs, u"4"_qs)), 201);
    proxy.seen.clear();
    const SyncOutcome o = runSync(*a.book, s, server->password());
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(o.summary.text(), u"2 empfangen, 1 hier gelöscht"_qs);
    QCOMPARE(a.contacts().keys(), (QStringList{u"Bert"_qs, u"Carl"_qs, u"Dora"_qs}));
    QCOMPARE(a.contacts()[u"Carl"_qs].Telefon, u"33"_qs);
    bool etagListing = false;
    for (const SeenRequest &r : proxy.seen)
        etagListing |= r.method == "PROPFIND" && r.header("Depth") == "1" && r.body.contains("getetag");
    QVERIFY(etagListing);
}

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
    QTest::newRow("cancelled while sending")
        << int(FaultProxy::Fault::None) << QByteArray() << 0 << true << int(SyncError::Kind::Cancelled);
}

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

    const SyncOutcome broken = runSync(
        *a.book, s, server->password(),
        [&](SyncRun &run, const QString &text, int done) {
            if (cancel && text.contains(u"senden"_qs) && done >= 25)
                run.cancel();
        },
        1500);
    QVERIFY(!broken.finished);
    QCOMPARE(int(broken.error.kind), kind);
    if (FaultProxy::Fault(fault) == FaultProxy::Fault::Stall)
        QVERIFY2(broken.error.message.contains(u"Zeitüberschreitung"_qs), qPrintable(broken.error.message));

    // The next sync does the rest: each contact once on each side.
    proxy.fault = FaultProxy::Fault::None;
    const SyncOutcome o = runSync(*a.book, s, server->password());
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(a.count(), 70);
    QCOMPARE(server->cards().size(), 70);
    QCOMPARE(byName(serverContacts(*server)), a.contacts());
    QCOMPARE(runSync(*a.book, s, server->password()).summary.text(), u"Nichts zu tun"_qs);
}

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
    QStringList puts;
    for (const SeenRequest &r : proxy.seen)
        if (r.method == "PUT")
            puts << QString::fromUtf8(r.response.left(r.response.indexOf('\r')));
    // Refused (412), read again, merged, sent again.
    QCOMPARE(puts, (QStringList{u"HTTP/1.0 412 Precondition Failed"_qs, u"HTTP/1.0 201 Created"_qs}));
    QCOMPARE(o.summary.text(), u"1 Konflikt zusammengeführt"_qs);
    const Contact both = person(u"Anna"_qs, u"2"_qs, u"anna@handy.de"_qs);
    QCOMPARE(a.contacts()[u"Anna"_qs], both);
    QCOMPARE(serverContacts(*server)[file], both);
}

void SyncServer::discoveryFindsTheBook() {
    SyncSettings s = settingsFor(*server);
    s.addressBook.clear();
    CardDavDiscovery discovery(s, server->password());
    QSignalSpy found(&discovery, &CardDavDiscovery::found);
    QSignalSpy failed(&discovery, &CardDavDiscovery::failed);
    discovery.start();
    QTRY_VERIFY_WITH_TIMEOUT(found.count() + failed.count() == 1, 30000);
    QCOMPARE(failed.count(), 0);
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
    QCOMPARE(server->cards().size(), 2);
    QCOMPARE(byName(serverContacts(*server)), a.contacts());
    QCOMPARE(SyncState::load(syncStatePath(a.folder())).collection, server->bookUrl());
}

void SyncServer::untrustedCertificate() {
    QTemporaryDir dir;
    const QString cert = dir.filePath(u"cert.pem"_qs), key = dir.filePath(u"key.pem"_qs);
    QProcess openssl;
    openssl.start(u"openssl"_qs,
                  {u"req"_qs, u"-x509"_qs, u"-newkey"_qs, u"rsa:2048"_qs, u"-nodes"_qs, u"-keyout"_qs, key,
                   u"-out"_qs, cert, u"-days"_qs, u"2"_qs, u"-subj"_qs, u"/CN=127.0.0.1"_qs});
    if (!openssl.waitForStarted(10000))
        QSKIP("openssl is not installed: no certificate to test with");
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);
    server.reset();
    server = std::make_unique<RadicaleServer>();
    const RadicaleServer::Tls tls{cert, key};
    QString error;
    QVERIFY2(server->start(&error, &tls), qPrintable(error));
    QCOMPARE(server->bookUrl().scheme(), u"https"_qs);

    QFile pem(cert);
    QVERIFY(pem.open(QIODevice::ReadOnly));
    const QByteArray digest = QSslCertificate(pem.readAll()).digest(QCryptographicHash::Sha256);
    ScratchBook a;
    a.add(person(u"Anna"_qs, u"1"_qs));
    const SyncOutcome refused = syncBook(a);
    QVERIFY(!refused.finished);
    QCOMPARE(refused.error.kind, SyncError::Kind::UntrustedCertificate);
    QCOMPARE(refused.error.certificateSha256, digest);
    QVERIFY2(refused.error.message.contains(QString::fromLatin1(digest.toHex().toUpper().left(2))),
             qPrintable(refused.error.message));
    QVERIFY(server->cards().isEmpty());

    SyncSettings trusted = settingsFor(*server);
    trusted.trustedCertificateSha256 = digest;
    const SyncOutcome o = runSync(*a.book, trusted, server->password());
    QVERIFY2(o.finished, qPrintable(why(o)));
    QCOMPARE(server->cards().size(), 1);
}

QTEST_GUILESS_MAIN(SyncServer)
#include "test_sync_server.moc"

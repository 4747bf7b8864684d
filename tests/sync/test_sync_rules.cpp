// The sync's parts that need no server: card patching, WebDAV answers, the merge rules, the state
// file and the summary line.

#include "interchange/vcard.h"
#include "store/codepage.h"
#include "sync/card_patch.h"
#include "sync/merge.h"
#include "sync/multistatus.h"
#include "sync/sync_settings.h"
#include "sync/sync_state.h"
#include "sync/sync_summary.h"

#include "record_files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace kartolino;
using namespace kartolino::sync;
using namespace kartolino::test;

namespace {

// A phone's card: photo, birthday, three numbers, a group, an unknown property, folded lines.
const QByteArray phoneCard =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "PRODID:-//Apple Inc.//iPhone OS 17.0//EN\r\n"
    "UID:1234-abcd\r\n"
    "N:Meier;Anna;;;\r\n"
    "FN:Anna Meier\r\n"
    "item1.TEL;type=pref:+49 30 111\r\n"
    "item1.X-ABLabel:_$!<Other>!$_\r\n"
    "TEL;TYPE=CELL:0170 222\r\n"
    "TEL;TYPE=WORK,VOICE:030 333\r\n"
    "EMAIL;TYPE=INTERNET:anna@example.org\r\n"
    "BDAY:1980-02-29\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDA\r\n"
    " sLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA\r\n"
    "X-SOCIALPROFILE;type=twitter:https://twitter.com/anna\r\n"
    "NOTE:Erste Zeile\\nZweite\\, mit Komma\r\n"
    "END:VCARD\r\n";

Contact read(const QByteArray &card) {
    return readRemoteCard(card, westernCodePage()).contact;
}

// The card's lines (unfolded) other than those of the given property names.
QList<QByteArray> linesBut(const QByteArray &card, const QList<QByteArray> &names) {
    QList<QByteArray> out;
    for (const QByteArray &line : card.split('\n')) {
        QByteArray name = line.left(line.indexOf(':')).split(';').value(0).toUpper();
        name = name.mid(name.lastIndexOf('.') + 1);
        if (!names.contains(name))
            out << line;
    }
    return out;
}

// `back` as read from the file against the state that was saved: the collection, the token,
// what is pending and every card field by field. Fails the running test at the first difference.
void compareStates(const SyncState &back, const SyncState &saved) {
    QCOMPARE(back.collection, saved.collection);
    QCOMPARE(back.syncToken, saved.syncToken);
    QCOMPARE(back.pending, saved.pending);
    QCOMPARE(back.cards.size(), saved.cards.size());
    for (const SyncedCard &card : std::as_const(saved.cards)) {
        const SyncedCard got = back.cards.value(card.href);
        QCOMPARE(got.href, card.href);
        QCOMPARE(got.synced, card.synced);
        QCOMPARE(got.uid, card.uid);
        QCOMPARE(got.remoteName, card.remoteName);
        QCOMPARE(got.etag, card.etag);
    }
}

} // namespace

class SyncRules : public QObject {
    Q_OBJECT
private slots:
    void patchWritesOneField_data();
    void patchWritesOneField();
    void patchKeepsEveryOtherByte();
    void patchAddsAndRemovesProperties();
    void patchedCardReadsAsTheContact();
    void patchSeesThePropertiesTheImportSees_data();
    void patchSeesThePropertiesTheImportSees();
    void noteWithoutTheDetailsFromElsewhere();
    void newCardHasStableUid();
    void addressAsTypedWhenTheLabelAgrees();

    void multistatusReadsNamespacesAndStatuses();
    void multistatusRefusesOtherXml();
    void multistatusRefusesDoctypeAndEndlessListings();
    void hrefsNormalisedAndKeptInside_data();
    void hrefsNormalisedAndKeptInside();

    void mergeRules_data();
    void mergeRules();
    void renameRecognisedByTheOtherFields();

    void stateRoundTripAndAtomicSave();
    void changeOfTheLastCardIsWritten();
    void stateFileIsCanonicalJson();
    void stateReadInAnyJsonForm();
    void stateLongerThanOnePartReadsWhole();
    void stateRefusesOtherVersions();
    void settingsRoundTrip();
    void typedAddress_data();
    void typedAddress();
    void summaryText_data();
    void summaryText();
};

void SyncRules::patchWritesOneField_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expectedLine"); // the property as it must read afterwards
    QTest::addColumn<QByteArray>("goneLine");     // what must no longer be there
    QTest::newRow("Telefon: the preferred grouped TEL")
        << int(Field::Telefon) << u"+49 30 999"_qs << QByteArray("item1.TEL;type=pref:+49 30 999")
        << QByteArray("+49 30 111");
    QTest::newRow("Handy: the CELL line") << int(Field::Handy) << u"0170 777"_qs
                                          << QByteArray("TEL;TYPE=CELL:0170 777") << QByteArray("0170 222");
    QTest::newRow("Firmentelefon: the WORK line")
        << int(Field::Firmentelefon) << u"030 444"_qs << QByteArray("TEL;TYPE=WORK,VOICE:030 444")
        << QByteArray("030 333");
    QTest::newRow("EMail") << int(Field::EMail) << u"a.meier@example.org"_qs
                           << QByteArray("EMAIL;TYPE=INTERNET:a.meier@example.org")
                           << QByteArray("anna@example");
    QTest::newRow("Bemerkung with a line break and a semicolon")
        << int(Field::Bemerkung) << u"Neu; ganz\r\nneu"_qs << QByteArray("NOTE:Neu\\; ganz\\nneu")
        << QByteArray("Erste Zeile");
    QTest::newRow("Name: FN and N") << int(Field::Name) << u"Anna Schulze"_qs << QByteArray("FN:Anna Schulze")
                                    << QByteArray("N:Meier;");
}

void SyncRules::patchWritesOneField() {
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QByteArray, expectedLine);
    QFETCH(QByteArray, goneLine);
    Contact c = read(phoneCard);
    c[Field(field)] = text;
    const QByteArray patched = patchCard(phoneCard, c, {Field(field)});
    QVERIFY2(patched.contains(expectedLine + "\r\n"), patched.constData());
    QVERIFY2(!patched.contains(goneLine), patched.constData());
    // Bemerkung reads back with the details that have no field here (the birthday) after the note.
    QCOMPARE(read(patched)[Field(field)],
             Field(field) == Field::Bemerkung ? text + u"\r\nGeburtstag: 1980-02-29"_qs : text);
    if (Field(field) == Field::Name)
        QVERIFY(patched.contains("N:Schulze;Anna;;;\r\n"));
}

void SyncRules::patchKeepsEveryOtherByte() {
    Contact c = read(phoneCard);
    c.Handy = u"0171 5"_qs;
    c.EMail = u"neu@example.org"_qs;
    const QByteArray patched = patchCard(phoneCard, c, {Field::Handy, Field::EMail});
    // Only the two lines differ; PHOTO (folded), BDAY, the other numbers, the group's label, the
    // unknown property and the order stay byte for byte.
    QList<QByteArray> before = phoneCard.split('\n'), after = patched.split('\n');
    QCOMPARE(after.size(), before.size());
    int differing = 0;
    for (qsizetype i = 0; i < before.size(); ++i)
        if (before[i] != after[i])
            ++differing;
    QCOMPARE(differing, 2);
    QCOMPARE(linesBut(patched, {"TEL", "EMAIL"}), linesBut(phoneCard, {"TEL", "EMAIL"}));
}

void SyncRules::patchAddsAndRemovesProperties() {
    Contact c = read(phoneCard);
    c.Fax = u"030 555"_qs;                     // no fax yet: added before END
    c.Anschrift = u"Weg 1\r\n10115 Berlin"_qs; // no address yet: ADR and LABEL
    c.Firmentelefon.clear();                   // removed
    c.URL = u"https://example.org/a,b"_qs;
    const QByteArray patched =
        patchCard(phoneCard, c, {Field::Fax, Field::Anschrift, Field::Firmentelefon, Field::URL});
    QVERIFY(!patched.contains("030 333"));
    QVERIFY(patched.endsWith("END:VCARD\r\n"));
    QVERIFY(patched.contains("TEL;TYPE=HOME,FAX:030 555\r\n"));
    QVERIFY(patched.contains("ADR;TYPE=HOME:;;Weg 1;Berlin;;10115;\r\n"));
    const Contact back = read(patched);
    QCOMPARE(back.Fax, c.Fax);
    QCOMPARE(back.Anschrift, c.Anschrift);
    QCOMPARE(back.Firmentelefon, QString());
    QCOMPARE(back.URL, c.URL);
    // Added lines come before END, the card's own lines keep their order.
    QCOMPARE(linesBut(patched, {"TEL", "ADR", "LABEL", "URL"}),
             linesBut(phoneCard, {"TEL", "ADR", "LABEL", "URL"}));
}

void SyncRules::patchedCardReadsAsTheContact() {
    // A long note is folded at 75 octets without splitting a character, and reads back whole.
    Contact c = read(phoneCard);
    c.Bemerkung = QString(u"Grüße aus Köln "_qs).repeated(12).trimmed();
    c.Anschrift = u"Königsallee 5\r\n40212 Düsseldorf\r\nÖsterreich"_qs;
    const QByteArray patched = patchCard(phoneCard, c, {Field::Bemerkung, Field::Anschrift});
    const QList<QByteArray> own = phoneCard.split('\n');
    for (const QByteArray &line : patched.split('\n'))
        QVERIFY2(own.contains(line) || line.size() <= 76, line.constData()); // 75 octets and CR
    QVERIFY(QString::fromUtf8(patched).toUtf8() == patched);                 // valid UTF-8
    QCOMPARE(read(patched).Bemerkung, storedText(Field::Bemerkung, c.Bemerkung, westernCodePage()));
    QCOMPARE(read(patched).Anschrift, c.Anschrift);
}

void SyncRules::patchSeesThePropertiesTheImportSees_data() {
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("kept"); // bytes that must stay as they were
    QTest::addColumn<QByteArray>("gone"); // bytes of the old value that must not be left behind

    // A quoted-printable value goes on after "=" in a line of its own: it is part of the NOTE.
    QTest::newRow("2.1 soft line break")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Bo\r\n"
                      "NOTE;ENCODING=QUOTED-PRINTABLE:Erste Zeile=0D=0A=\r\nzweite: Zeile\r\n"
                      "TEL;CELL:0170 1\r\nEND:VCARD\r\n")
        << int(Field::Bemerkung) << u"Neu"_qs << QByteArray("TEL;CELL:0170 1\r\n") << QByteArray("zweite");
    // A name the import reads as EMAIL only through its upper case.
    QTest::newRow("dotless i in the name")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo\r\nEMA\xC4\xB1L:alt@example.org\r\n"
                      "END:VCARD\r\n")
        << int(Field::EMail) << u"neu@example.org"_qs << QByteArray("FN:Bo\r\n") << QByteArray("alt@example");
    // Not UTF-8: the other properties' bytes stay as they were.
    QTest::newRow("Windows-1252 card")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo\r\nX-ORT:K\xF6ln\r\n"
                      "TEL;TYPE=CELL:0170 1\r\nEND:VCARD\r\n")
        << int(Field::Handy) << u"0170 2"_qs << QByteArray("X-ORT:K\xF6ln\r\n") << QByteArray("0170 1");
    // Cut off inside a UTF-8 sequence at its very end: not UTF-8, so that last byte stays too.
    QTest::newRow("cut off at the end")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo\r\nTEL;TYPE=CELL:0170 1\r\nEND:VCARD\r\nX\xC3")
        << int(Field::Handy) << u"0170 2"_qs << QByteArray("END:VCARD\r\nX\xC3") << QByteArray("0170 1");
}

void SyncRules::patchSeesThePropertiesTheImportSees() {
    QFETCH(QByteArray, card);
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QByteArray, kept);
    QFETCH(QByteArray, gone);
    Contact c = read(card);
    QVERIFY(!c[Field(field)].isEmpty()); // the import found the property
    c[Field(field)] = text;
    const QByteArray patched = patchCard(card, c, {Field(field)});
    QVERIFY2(patched.contains(kept), patched.constData());
    QVERIFY2(!patched.contains(gone), patched.constData());
    QCOMPARE(read(patched)[Field(field)], text);
    QCOMPARE(patchCard(card, c, {}), card); // no field: the card byte for byte
}

void SyncRules::noteWithoutTheDetailsFromElsewhere() {
    // A card with a second e-mail: the import appends it to Bemerkung; the NOTE sent back must
    // not carry it (it would come back twice).
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo\r\nEMAIL:a@x.de\r\nEMAIL:b@x.de\r\n"
                            "NOTE:Notiz\r\nEND:VCARD\r\n";
    const RemoteContact remote = readRemoteCard(card, westernCodePage());
    QCOMPARE(remote.contact.Bemerkung, u"Notiz\r\nE-Mail 2: b@x.de"_qs);
    QCOMPARE(noteText(u"Notiz geändert\r\nE-Mail 2: b@x.de"_qs, remote.noteTail), u"Notiz geändert"_qs);
    // Without a note of its own.
    const RemoteContact bare =
        readRemoteCard("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo\r\nEMAIL:a@x.de\r\nEMAIL:b@x.de\r\nEND:VCARD\r\n",
                       westernCodePage());
    QCOMPARE(bare.contact.Bemerkung, u"E-Mail 2: b@x.de"_qs);
    QCOMPARE(noteText(bare.contact.Bemerkung, bare.noteTail), QString());
    // A Bemerkung the user rewrote entirely goes as it is.
    QCOMPARE(noteText(u"ganz anders"_qs, remote.noteTail), u"ganz anders"_qs);
}

void SyncRules::newCardHasStableUid() {
    Contact c = contact(u"Jürgen Weiß"_qs, u"0711 1"_qs);
    const QByteArray card = newCard(c);
    QCOMPARE(cardUid(card), interchange::contactUid(c).toString(QUuid::WithoutBraces));
    QVERIFY(card.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
    QCOMPARE(read(card), storedForm(c, westernCodePage()));
    QCOMPARE(cardUid(phoneCard), u"1234-abcd"_qs);
    // A new card of the sync carries the UID it is given, and reads the same.
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray synced = newCard(c, uid);
    QCOMPARE(cardUid(synced), uid);
    QCOMPARE(read(synced), storedForm(c, westernCodePage()));
}

void SyncRules::multistatusReadsNamespacesAndStatuses() {
    // Other prefixes than the usual, a default namespace, a 404 propstat next to a 200 one, a
    // deleted member and an escaped href.
    const QByteArray xml = R"(<?xml version="1.0" encoding="utf-8"?>
<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav" xmlns:X="http://example.org/x">
  <response>
    <href>/anna/kontakte/</href>
    <propstat><prop><resourcetype><collection/><C:addressbook/></resourcetype><displayname>Kontakte</displayname>
      <C:addressbook-description>Alle</C:addressbook-description></prop><status>HTTP/1.1 200 OK</status></propstat>
    <propstat><prop><getetag/></prop><status>HTTP/1.1 404 Not Found</status></propstat>
  </response>
  <response>
    <href>http://127.0.0.1:5232/anna/kontakte/a%20b.vcf</href>
    <propstat><prop><getetag>"e1"</getetag><C:address-data>BEGIN:VCARD&#13;
FN:A &amp; B&#13;
END:VCARD&#13;
</C:address-data><X:unknown><X:deep/></X:unknown></prop><status>HTTP/1.1 200 OK</status></propstat>
  </response>
  <response><href>/anna/kontakte/gone.vcf</href><status>HTTP/1.1 404 Not Found</status></response>
  <response><href>/p/</href><propstat><prop><current-user-principal><href>/anna/</href></current-user-principal>
    <C:addressbook-home-set><href>/home/anna/</href></C:addressbook-home-set></prop>
    <status>HTTP/1.1 200 OK</status></propstat></response>
  <sync-token>http://radicale.org/ns/sync/42</sync-token>
</multistatus>)";
    const Multistatus ms = parseMultistatus(xml);
    QVERIFY(ms.valid);
    QCOMPARE(ms.syncToken, u"http://radicale.org/ns/sync/42"_qs);
    QCOMPARE(ms.resources.size(), 4);
    const DavResource &book = ms.resources[0];
    QVERIFY(book.isAddressBook && book.isCollection);
    QCOMPARE(book.displayName, u"Kontakte"_qs);
    QCOMPARE(book.description, u"Alle"_qs);
    QVERIFY(book.etag.isEmpty());
    const DavResource &card = ms.resources[1];
    QCOMPARE(card.href, u"/anna/kontakte/a b.vcf"_qs);
    QCOMPARE(card.etag, QByteArray("\"e1\""));
    QCOMPARE(card.addressData, QByteArray("BEGIN:VCARD\r\nFN:A & B\r\nEND:VCARD\r\n"));
    QVERIFY(!card.isCollection);
    QCOMPARE(ms.resources[2].status, 404);
    QCOMPARE(ms.resources[3].principal, u"/anna/"_qs);
    QCOMPARE(ms.resources[3].homeSet, u"/home/anna/"_qs);
}

void SyncRules::multistatusRefusesOtherXml() {
    QVERIFY(!parseMultistatus("<html><body>Login</body></html>").valid);
    QVERIFY(!parseMultistatus("<d:multistatus xmlns:d=\"DAV:\"><d:response>").valid);
    QVERIFY(!parseMultistatus("<multistatus xmlns=\"urn:other\"/>").valid);
}

// An entity blown up a thousand times over is never expanded: the DOCTYPE alone refuses the
// answer. A listing of more cards than the sync takes is said to be one, not cut short.
// The own country, which reading ADR leaves out, comes back from the LABEL the card carries, as
// long as that says what the ADR says; a LABEL the phone left behind when it changed the ADR
// does not count.
void SyncRules::addressAsTypedWhenTheLabelAgrees() {
    Contact c = contact(u"Anna"_qs, u"1"_qs);
    c.Anschrift = u"Weg 1\r\n10115 Berlin\r\nDeutschland"_qs;
    const QByteArray card = newCard(c);
    QVERIFY(card.contains("LABEL"));
    QCOMPARE(read(card).Anschrift, c.Anschrift);

    QByteArray moved = card;
    QVERIFY(moved.contains("Weg 1;Berlin;;10115;Deutschland"));
    moved.replace("Weg 1;Berlin;;10115;Deutschland", "Gasse 2;Berlin;;10117;Deutschland");
    QCOMPARE(read(moved).Anschrift, u"Gasse 2\r\n10117 Berlin"_qs);

    // A LABEL alone, and an ADR alone, read as before.
    QCOMPARE(read("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:B\r\nLABEL:Weg 3\\n12345 Ort\r\nEND:VCARD\r\n").Anschrift,
             u"Weg 3\r\n12345 Ort"_qs);
    QCOMPARE(read("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:B\r\nADR:;;Weg 3;Ort;;12345;Deutschland\r\nEND:VCARD\r\n")
                 .Anschrift,
             u"Weg 3\r\n12345 Ort"_qs);
}

void SyncRules::multistatusRefusesDoctypeAndEndlessListings() {
    const QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE d:multistatus [<!ENTITY a \"" +
                            QByteArray(1000, 'x') +
                            "\">]><d:multistatus xmlns:d=\"DAV:\"><d:response>"
                            "<d:href>&a;&a;&a;&a;&a;&a;&a;&a;</d:href></d:response></d:multistatus>";
    const Multistatus refused = parseMultistatus(bomb);
    QVERIFY(refused.doctype);
    QVERIFY(!refused.valid);
    QVERIFY(refused.resources.isEmpty());

    QByteArray many = "<d:multistatus xmlns:d=\"DAV:\">";
    const QByteArray one =
        "<d:response><d:href>/b/x.vcf</d:href><d:status>HTTP/1.1 200 OK</d:status></d:response>";
    many.reserve(many.size() + one.size() * (maxResources + 1) + 20);
    for (qsizetype i = 0; i < maxResources + 1; ++i)
        many += one;
    many += "</d:multistatus>";
    const Multistatus endless = parseMultistatus(many);
    QVERIFY(endless.tooMany);
    QVERIFY(!endless.valid);
    QVERIFY(!parseMultistatus(many.replace(one + "</d:multistatus>", "</d:multistatus>")).tooMany);
}

void SyncRules::hrefsNormalisedAndKeptInside_data() {
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside"); // of /dav/anna/book/
    QTest::newRow("card") << u"/dav/anna/book/a.vcf"_qs << u"/dav/anna/book/a.vcf"_qs << true;
    QTest::newRow("encoded space") << u"/dav/anna/book/a%20b.vcf"_qs << u"/dav/anna/book/a b.vcf"_qs << true;
    QTest::newRow("absolute URL") << u"https://h.example/dav/anna/book/a.vcf"_qs << u"/dav/anna/book/a.vcf"_qs
                                  << true;
    QTest::newRow("elsewhere") << u"/elsewhere/abs.vcf"_qs << u"/elsewhere/abs.vcf"_qs << false;
    QTest::newRow("encoded dots climb")
        << u"/dav/anna/book/%2e%2e/%2e%2e/enc.vcf"_qs << u"/dav/enc.vcf"_qs << false;
    QTest::newRow("plain dots climb")
        << u"/dav/anna/book/../other/x.vcf"_qs << u"/dav/anna/other/x.vcf"_qs << false;
    QTest::newRow("dot: the book itself") << u"/dav/anna/book/."_qs << u"/dav/anna/book/"_qs << false;
    QTest::newRow("dot segment inside") << u"/dav/anna/book/./a.vcf"_qs << u"/dav/anna/book/a.vcf"_qs << true;
    QTest::newRow("the book") << u"/dav/anna/book/"_qs << u"/dav/anna/book/"_qs << false;
    QTest::newRow("a folder below") << u"/dav/anna/book/sub/a.vcf"_qs << u"/dav/anna/book/sub/a.vcf"_qs
                                    << false;
    QTest::newRow("encoded slash") << u"/dav/anna/book/x%2F..%2F..%2Fy.vcf"_qs << u"/dav/anna/y.vcf"_qs
                                   << false;
    QTest::newRow("a neighbour with the same start")
        << u"/dav/anna/bookkeeping.vcf"_qs << u"/dav/anna/bookkeeping.vcf"_qs << false;
    QTest::newRow("above the root") << u"/../../etc/passwd"_qs << u"/etc/passwd"_qs << false;
}

void SyncRules::hrefsNormalisedAndKeptInside() {
    QFETCH(QString, href);
    QFETCH(QString, path);
    QFETCH(bool, inside);
    QCOMPARE(hrefPath(href), path);
    QCOMPARE(strictlyInside(hrefPath(href), u"/dav/anna/book/"_qs), inside);
}

void SyncRules::mergeRules_data() {
    QTest::addColumn<Contact>("base");
    QTest::addColumn<Contact>("local");
    QTest::addColumn<Contact>("server");
    QTest::addColumn<Contact>("expected");
    QTest::addColumn<bool>("conflict");
    const Contact base{u"Anna"_qs, u"Weg 1"_qs, u"1"_qs, {}, {}, {}, u"a@x.de"_qs, {}, {}};
    Contact localTel = base, serverMail = base, both = base;
    localTel.Telefon = u"2"_qs;
    serverMail.EMail = u"anna@x.de"_qs;
    both.Telefon = u"2"_qs;
    both.EMail = u"anna@x.de"_qs;
    QTest::newRow("unchanged") << base << base << base << base << false;
    QTest::newRow("changed here only") << base << localTel << base << localTel << false;
    QTest::newRow("changed there only") << base << base << serverMail << serverMail << false;
    QTest::newRow("different fields on both sides") << base << localTel << serverMail << both << true;
    Contact serverTel = base;
    serverTel.Telefon = u"3"_qs;
    QTest::newRow("same field on both: here wins") << base << localTel << serverTel << localTel << false;
    Contact serverTelMail = serverTel;
    serverTelMail.EMail = u"anna@x.de"_qs;
    Contact localWinsTel = localTel;
    localWinsTel.EMail = u"anna@x.de"_qs;
    QTest::newRow("same field and another") << base << localTel << serverTelMail << localWinsTel << true;
    QTest::newRow("same change on both") << base << localTel << localTel << localTel << false;
    Contact cleared = base;
    cleared.EMail.clear();
    Contact clearedAndTel = localTel;
    clearedAndTel.EMail.clear();
    QTest::newRow("a field emptied there") << base << localTel << cleared << clearedAndTel << true;
}

void SyncRules::mergeRules() {
    QFETCH(Contact, base);
    QFETCH(Contact, local);
    QFETCH(Contact, server);
    QFETCH(Contact, expected);
    QFETCH(bool, conflict);
    const Merged m = mergeChanges(base, local, server);
    QCOMPARE(m.contact, expected);
    QCOMPARE(m.conflict, conflict);
}

void SyncRules::renameRecognisedByTheOtherFields() {
    const Contact synced{u"Anna"_qs, u"Weg 1"_qs, u"1"_qs, {}, {}, {}, u"a@x.de"_qs, {}, {}};
    Contact renamed = synced;
    renamed.Name = u"Anna Meier"_qs;
    QVERIFY(sameButName(renamed, synced));
    renamed.Telefon = u"2"_qs;
    QVERIFY(!sameButName(renamed, synced));
    // First sync, same name on both sides: here's text where there is one, the server's fills in.
    Contact local = contact(u"Bo"_qs, u"1"_qs), server = contact(u"Bo"_qs, u"9"_qs);
    server.EMail = u"bo@x.de"_qs;
    const Merged m = mergeUnrelated(local, server);
    QCOMPARE(m.contact.Telefon, u"1"_qs);
    QCOMPARE(m.contact.EMail, u"bo@x.de"_qs);
    QVERIFY(m.conflict);
}

void SyncRules::stateRoundTripAndAtomicSave() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = syncStatePath(dir.path());
    QCOMPARE(QFileInfo(path).fileName(), u"Records.sync"_qs);
    QVERIFY(SyncState::load(path).cards.isEmpty()); // missing: empty

    SyncState state;
    state.collection = QUrl(u"https://h.example/anna/kontakte/"_qs);
    state.syncToken = u"tok-1"_qs;
    Contact c{u"Jürgen \"J\" Weiß"_qs, u"Weg 1\r\n10115 Berlin"_qs, u"1"_qs, {}, {}, {}, {}, {}, u"ä€"_qs};
    state.cards.insert(u"/a/x y.vcf"_qs, {u"/a/x y.vcf"_qs, "\"etag 1\"", u"uid-1"_qs, c, u"Jürgen"_qs});
    state.cards.insert(u"/a/2.vcf"_qs,
                       {u"/a/2.vcf"_qs, "W/\"2\"", u"uid-2"_qs, contact(u"Bo"_qs), QString()});
    state.save(path);
    QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFileDevice::Permissions());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"Records.sync"_qs}); // no temp file left

    const SyncState back = SyncState::load(path);
    QCOMPARE(back.collection, state.collection);
    QCOMPARE(back.syncToken, state.syncToken);
    QCOMPARE(back.cards.size(), 2);
    const SyncedCard &first = back.cards[u"/a/x y.vcf"_qs];
    QCOMPARE(first.etag, QByteArray("\"etag 1\""));
    QCOMPARE(first.uid, u"uid-1"_qs);
    QCOMPARE(first.synced, c);
    QCOMPARE(first.remoteName, u"Jürgen"_qs);
    QCOMPARE(back.cards[u"/a/2.vcf"_qs].remoteName, QString());

    // The same state again is not written again (a sync that changed nothing); a changed one is,
    // through a new file renamed into place.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t written = inode();
    QVERIFY(written != 0);
    back.save(path);
    QCOMPARE(inode(), written);
    SyncState changed = back;
    changed.syncToken = u"tok-2"_qs;
    changed.save(path);
    QVERIFY(inode() != written);
    QCOMPARE(SyncState::load(path).syncToken, u"tok-2"_qs);
}

// Any text a contact, a card or a name may hold comes back as it was, and the file is the compact
// JSON a JSON library writes for it: a state written by an older version reads as unchanged.
// The file is compared with the state in parts of 64 KB before it is written again: a change in
// the last card, whichever part it falls in, and however the rest of the file agrees, is written.
void SyncRules::changeOfTheLastCardIsWritten() {
    QTemporaryDir dir;
    const QString path = syncStatePath(dir.path());
    SyncState state;
    state.collection = QUrl(u"https://h.example/anna/kontakte/"_qs);
    Contact c = contact(u"Anna"_qs);
    c.Bemerkung = QString(2000, u'n');
    for (int n = 1; n <= 100; ++n) {
        const QString href = u"/a/%1.vcf"_qs.arg(n, 3, 10, QChar(u'0')); // the last in the file's order
        state.cards.insert(href, {href, "\"a\"", u"u"_qs, c, QString()});
        state.save(path);
        state.cards[href].etag = "\"b\"";
        state.save(path);
        QCOMPARE(SyncState::load(path).cards.value(href).etag, QByteArray("\"b\""));
    }
}

void SyncRules::stateFileIsCanonicalJson() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = syncStatePath(dir.path());
    QString controls;
    for (char16_t u = 0; u < 0x20; ++u)
        controls += QChar(u);
    const QString texts[] = {
        controls,
        u"\"quoted\" back\\slash / del\x7f"_qs,
        u"Jürgen Weiß · € · 𝄞 · 😀 \uFEFF\uFFFF"_qs,
        u"lone "_qs + QChar(0xD800) + u" halves "_qs + QChar(0xDC00),
        QString(),
    };
    SyncState state;
    state.collection = QUrl(u"https://h.example/anna/kontakte%20%C3%A4/"_qs);
    state.syncToken = texts[1];
    int n = 0;
    for (const QString &text : texts) {
        Contact c;
        for (const FieldInfo &info : contactFields)
            c.*info.member = text + QString::number(n++);
        const QString href = u"/anna/kontakte/"_qs + text + u".vcf"_qs;
        state.cards.insert(href, {href, text.toUtf8(), text, c, text});
        state.pending.insert(text + u"ä"_qs, u"uid "_qs + text);
    }
    state.pending.insert(u"😀"_qs, u"u1"_qs);
    state.pending.insert(u"z"_qs, u"u2"_qs);
    state.save(path);

    compareStates(SyncState::load(path), state);
    if (QTest::currentTestFailed())
        return;

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes, QJsonDocument::fromJson(bytes).toJson(QJsonDocument::Compact));
}

// The state reads the same from its own compact file and from the same JSON in another form
// (indented, other key order), as a hand-edited or older file may be.
void SyncRules::stateReadInAnyJsonForm() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = syncStatePath(dir.path());
    SyncState state;
    state.collection = QUrl(u"https://h.example/anna/kontakte/"_qs);
    state.syncToken = u"tok {\"]},[\\"_qs;
    Contact c{u"Weiß {\"x\"} ]"_qs, u"Weg 1\r\n10115 Berlin"_qs, u"1"_qs, {}, {}, {}, {}, {}, u"}],"_qs};
    state.cards.insert(u"/a/1.vcf"_qs, {u"/a/1.vcf"_qs, "\"e{1\"", u"uid-1"_qs, c, u"R ]"_qs});
    state.cards.insert(u"/a/2.vcf"_qs, {u"/a/2.vcf"_qs, "\"2\"", u"uid-2"_qs, contact(u"Bo"_qs), QString()});
    state.pending.insert(u"Neu"_qs, u"uid-3"_qs);
    state.save(path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray compact = file.readAll();
    file.close();
    QJsonObject reordered = QJsonDocument::fromJson(compact).object();
    const QJsonValue cards = reordered.take(u"cards"_qs);
    const QByteArray cardsLast =
        QJsonDocument(reordered).toJson(QJsonDocument::Compact).chopped(1) +
        ",\"cards\":" + QJsonDocument(cards.toArray()).toJson(QJsonDocument::Compact) + "}";

    const QList<QByteArray> forms{compact, QJsonDocument::fromJson(compact).toJson(QJsonDocument::Indented),
                                  cardsLast};
    for (const QByteArray &form : forms) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(form);
        file.close();
        compareStates(SyncState::load(path), state);
        if (QTest::currentTestFailed())
            return;
    }
}

// A long state is read a part at a time: cards (escapes, braces and quotes in their texts,
// characters of several bytes) that straddle a part's end read as any other.
void SyncRules::stateLongerThanOnePartReadsWhole() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = syncStatePath(dir.path());
    SyncState state;
    state.collection = QUrl(u"https://h.example/anna/kontakte/"_qs);
    state.syncToken = u"tok"_qs;
    const QString pieces[] = {u"\"{["_qs, u"\\"_qs, u"}],"_qs, u"Weiß"_qs, u"😀"_qs, u"\r\n"_qs, u"x"_qs};
    for (int i = 0; i < 6000; ++i) {
        Contact c;
        QString text = QString::number(i);
        // Lengths that differ from card to card, so that the parts end at every kind of byte.
        for (int k = 0; k < 20 + i % 37; ++k)
            text += pieces[(i + k) % std::size(pieces)];
        for (const FieldInfo &info : contactFields)
            c.*info.member = text;
        const QString href = u"/anna/kontakte/%1.vcf"_qs.arg(i);
        state.cards.insert(href, {href, QByteArray::number(i), u"uid-%1"_qs.arg(i), c, QString()});
    }
    state.pending.insert(u"Neu"_qs, u"uid-neu"_qs);
    state.save(path);
    QVERIFY2(QFileInfo(path).size() > 3 * (1 << 20), "the state should cross several parts");
    compareStates(SyncState::load(path), state);
}

void SyncRules::stateRefusesOtherVersions() {
    QTemporaryDir dir;
    const QString path = syncStatePath(dir.path());
    const QList<QByteArray> bad{
        "{\"version\":2,\"cards\":[]}", "not json", "[1,2]", "{\"version\":1,\"cards\":[{\"etag\":\"x\"}]}",
        // the form this program writes, each with one fault
        "{\"cards\":[{\"href\":\"/a/1.vcf\"}],\"version\":2}", "{\"cards\":[{\"etag\":\"x\"}],\"version\":1}",
        "{\"cards\":[{\"href\":\"/a/1.vcf\"}", "{\"cards\":[{\"href\":\"/a/}],\"version\":1}",
        "{\"cards\":[{\"href\":\"/a/1.vcf\"},],\"version\":1}",
        "{\"cards\":[{\"href\":\"/a/1.vcf\"}{\"href\":\"/a/2.vcf\"}],\"version\":1}",
        "{\"cards\":[{\"href\":\"/a/1.vcf\"}],\"version\":1}}",
        "{\"cards\":[{\"href\":\"/a/1.vcf\"}],\"version\":1} x"};
    for (const QByteArray &bytes : bad) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        bool refused = false;
        try {
            SyncState::load(path);
        } catch (const StateError &e) {
            refused = e.message.contains(u"Records.sync"_qs);
        }
        QVERIFY2(refused, bytes.constData());
    }
}

void SyncRules::settingsRoundTrip() {
    QTemporaryDir dir;
    QSettings settings(dir.filePath(u"s.conf"_qs), QSettings::IniFormat);
    SyncSettings s;
    s.server = QUrl(u"https://cloud.example.org"_qs);
    s.user = u"anna"_qs;
    s.addressBook = QUrl(u"https://cloud.example.org/remote.php/dav/addressbooks/users/anna/contacts/"_qs);
    s.trustedCertificateSha256 = QByteArray(32, '\xAB');
    s.save(settings);
    QVERIFY(settings.allKeys().contains(u"Sync/server"_qs));
    QCOMPARE(SyncSettings::load(settings), s);
}

void SyncRules::summaryText_data() {
    QTest::addColumn<SyncSummary>("summary");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << SyncSummary{} << u"Nichts zu tun"_qs;
    QTest::newRow("received, sent, merged")
        << SyncSummary{12, 3, 0, 0, 1, {}} << u"12 empfangen, 3 gesendet, 1 Konflikt zusammengeführt"_qs;
    QTest::newRow("deletes, two merges")
        << SyncSummary{0, 0, 2, 1, 2, {}}
        << u"2 hier gelöscht, 1 auf dem Server gelöscht, 2 Konflikte zusammengeführt"_qs;
}

void SyncRules::summaryText() {
    QFETCH(SyncSummary, summary);
    QFETCH(QString, text);
    QCOMPARE(summary.text(), text);
}

// The window's dialog and the command line read a typed address the same way.
void SyncRules::typedAddress_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QUrl>("url");
    QTest::newRow("host alone: https") << u"cloud.example.org"_qs << QUrl(u"https://cloud.example.org"_qs);
    QTest::newRow("host and port: https, not a scheme named localhost")
        << u"localhost:5232"_qs << QUrl(u"https://localhost:5232"_qs);
    QTest::newRow("path kept") << u" dav.example.org/remote.php/dav/ "_qs
                               << QUrl(u"https://dav.example.org/remote.php/dav/"_qs);
    QTest::newRow("http as typed") << u"http://127.0.0.1:5232/"_qs << QUrl(u"http://127.0.0.1:5232/"_qs);
    QTest::newRow("https as typed") << u"https://example.org/dav"_qs << QUrl(u"https://example.org/dav"_qs);
    QTest::newRow("nothing") << u"  "_qs << QUrl();
}

void SyncRules::typedAddress() {
    QFETCH(QString, typed);
    QFETCH(QUrl, url);
    QCOMPARE(typedServerUrl(typed), url);
}

QTEST_GUILESS_MAIN(SyncRules)
#include "test_sync_rules.moc"

// Reading vCards: real cards of many programs, each feature of the format, and bad input.

#include "interchange/import_input.h"
#include "interchange/vcard.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using namespace kartolino;
using namespace kartolino::interchange;

// Feeds vCard bytes, from corpus files or built in place, to readVCards and checks the cards,
// messages, error and encoding that come back. Where the texts matter, mapCard turns a card into a
// Contact, which compareContact holds against one built by with. Three outcomes are kept apart: a
// card that is read, a card skipped with a message while others survive, and an error with no
// cards at all. The corpus tests need KARTOLINO_TEST_SOURCE_DIR to point at the source tree; the
// others carry their input with them.
Q_DECLARE_METATYPE(kartolino::Contact)

namespace {

// Taken by value because QBuffer needs a modifiable array that lives as long as the buffer.
VCardReadResult read(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readVCards(buffer);
}

// With the environment variable unset the path starts at /tests/data/vcard/, so the open normally
// fails and qFatal stops the whole program, not just one row.
VCardReadResult readCorpus(const QString &name) {
    QFile file(qEnvironmentVariable("KARTOLINO_TEST_SOURCE_DIR") + QStringLiteral("/tests/data/vcard/") +
               name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing %s", qPrintable(file.fileName()));
    return readVCards(file);
}

QByteArray card(const QByteArray &body, const QByteArray &version = "3.0") {
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + body + "END:VCARD\r\n";
}

// Fields left out stay empty, and compareContact checks them too. An expected contact therefore
// also states which fields must receive nothing. If a field is listed twice, the later text wins.
Contact with(std::initializer_list<std::pair<Field, QString>> texts) {
    Contact c;
    for (const auto &[field, text] : texts)
        c[field] = text;
    return c;
}

// A failed QCOMPARE returns from this helper only: the test is recorded as failed, but its caller
// goes on with the next statement.
void compareContact(const Contact &actual, const Contact &expected) {
    for (const FieldInfo &info : contactFields) {
        // QCOMPARE prints the expression and the two values; without this warning the report would
        // not say which field differs.
        if (actual[info.field] != expected[info.field])
            qWarning("field %s", info.key);
        QCOMPARE(actual[info.field], expected[info.field]);
    }
}

} // namespace

class VCardReader : public QObject {
    Q_OBJECT
private slots:
    void corpus_data();
    void corpus();
    void corpusExtras();
    void androidKeepsNamedCards();
    void features_data();
    void features();
    void nameForms();
    void badInput_data();
    void badInput();
    void skipsBadCardsKeepsOthers();
    void skipsUnusedPropertiesAsTheyStream();
    void longKeptPropertyRefusesOnlyItsCard();
    void longFoldedLineIsLinear_data();
    void longFoldedLineIsLinear();
    void tooManyCards();
};

// Each row names a file, the position of one card in it, counted from 0, and the whole contact
// expected from that card.
void VCardReader::corpus_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("index");
    QTest::addColumn<Contact>("expected");
    using F = Field;
    // The address lines come as extra line, street, postal code with city, region and country. The
    // line break at the end of the note belongs to the text and must not be trimmed.
    QTest::newRow("Outlook 2003")
        << u"outlook-2003.vcf"_qs << 0
        << with({{F::Name, u"John Doe III"_qs},
                 {F::Anschrift,
                  u"TheOffice\r\n123 Main St\r\n12345 Austin\r\nTX\r\nUnited States of America"_qs},
                 {F::Telefon, u"HomePhone"_qs},
                 {F::Fax, u"BusinessFaxPhone"_qs},
                 {F::Handy, u"MobilePhone"_qs},
                 {F::Firmentelefon, u"BusinessPhone"_qs},
                 {F::EMail, u"jdoe@hotmail.com"_qs},
                 {F::URL, u"http://web-page-address.com"_qs},
                 {F::Bemerkung,
                  u"This is the note field!!\r\nSecond line\r\n\r\nThird line is empty\r\n"_qs}});
    QTest::newRow("Outlook 2007")
        << u"John_Doe_MS_OUTLOOK.vcf"_qs << 0
        << with(
               {{F::Name, u"Mr. John Richter James Doe Sr."_qs},
                {F::Anschrift,
                 u"Cresent moon drive\r\n12345 Albaney\r\nNew York\r\nUnited States of America"_qs},
                {F::Telefon, u"(905) 666-1234"_qs},
                {F::Firmentelefon, u"(905) 555-1234"_qs},
                {F::EMail, u"john.doe@ibm.cm"_qs},
                {F::URL, u"http://www.ibm.com"_qs},
                {F::Bemerkung,
                 u"THIS SOFTWARE IS PROVIDED BY GEORGE EL-HADDAD ''AS IS'' AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL GEORGE EL-HADDAD OR CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE."_qs}});
    // The file holds more numbers and a second address than the contact has room for. This row
    // checks what wins the fields; corpusExtras checks where the rest goes, such as the second fax
    // number 905-999-1234.
    QTest::newRow("iPhone")
        << u"John_Doe_IPHONE.vcf"_qs << 0
        << with({{F::Name, u"Mr. John Richter James Doe Sr."_qs},
                 {F::Anschrift,
                  u"Silicon Alley 5,\r\n12345 New York\r\nNew York\r\nUnited States of America"_qs},
                 {F::Telefon, u"905-666-1234"_qs},
                 {F::Fax, u"905-888-1234"_qs},
                 {F::Handy, u"905-555-1234"_qs},
                 {F::Firmentelefon, u"905-777-1234"_qs},
                 {F::EMail, u"john.doe@ibm.com"_qs},
                 {F::URL, u"http://www.ibm.com"_qs}});
    // The comma inside the full name must not make the reader swap its parts. The region line
    // keeps its own order here, with the postal code last, unlike the other rows.
    QTest::newRow("Gmail")
        << u"John_Doe_GMAIL.vcf"_qs << 0
        << with(
               {{F::Name, u"Mr. John Richter, James Doe Sr."_qs},
                {F::Anschrift,
                 u"Crescent moon drive\r\n555-asd\r\nNice Area, Albaney, New York 12345\r\nUnited States of America"_qs},
                {F::Telefon, u"905-666-1234"_qs},
                {F::Handy, u"905-555-1234"_qs},
                {F::EMail, u"john.doe@ibm.com"_qs},
                {F::URL, u"http://www.ibm.com"_qs},
                {F::Bemerkung,
                 u"THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS IS\" AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.\r\nFavotire Color: Blue"_qs}});
    // Telefon is not listed, so it must stay empty although Handy and Firmentelefon are filled.
    QTest::newRow("Evolution")
        << u"John_Doe_EVOLUTION.vcf"_qs << 0
        << with(
               {{F::Name, u"Mr. John Richter, James Doe Sr."_qs},
                {F::Anschrift,
                 u"15 Crescent moon drive\r\nASB-123\r\n12345 Albaney\r\nNew York\r\nUnited States of America"_qs},
                {F::Handy, u"905-666-1234"_qs},
                {F::Firmentelefon, u"905-555-1234"_qs},
                {F::EMail, u"john.doe@ibm.com"_qs},
                {F::URL, u"http://www.ibm.com"_qs},
                {F::Bemerkung,
                 u"THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS IS\" AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE."_qs}});
    QTest::newRow("BlackBerry") << u"John_Doe_BLACK_BERRY.vcf"_qs << 0
                                << with({{F::Name, u"John Doe"_qs}, {F::Handy, u"+96123456789"_qs}});
    // Index 1 skips the first card of the file, whose extras are checked in corpusExtras.
    QTest::newRow("RFC 2426 second card")
        << u"rfc2426-example.vcf"_qs << 1
        << with({{F::Name, u"Tim Howes"_qs},
                 {F::Anschrift, u"501 E. Middlefield Rd.\r\n94043 Mountain View\r\nCA\r\nU.S.A."_qs},
                 {F::Fax, u"+1-415-528-4164"_qs},
                 {F::Firmentelefon, u"+1-415-937-3419"_qs},
                 {F::EMail, u"howes@netscape.com"_qs}});
    // The extension stays attached to the number as ";ext=102", and the postal code goes before
    // the city for a Canadian address too.
    QTest::newRow("RFC 6350") << u"rfc6350-example.vcf"_qs << 0
                              << with({{F::Name, u"Simon Perreault"_qs},
                                       {F::Anschrift,
                                        u"Suite D2-630\r\n2875 Laurier\r\nG1V 2M2 Quebec\r\nQC\r\nCanada"_qs},
                                       {F::Handy, u"+1-418-262-6501"_qs},
                                       {F::Firmentelefon, u"+1-418-656-9254;ext=102"_qs},
                                       {F::EMail, u"simon.perreault@viagenie.ca"_qs},
                                       {F::URL, u"http://nomis80.org"_qs}});
}

void VCardReader::corpus() {
    QFETCH(QString, file);
    QFETCH(int, index);
    QFETCH(Contact, expected);
    const VCardReadResult result = readCorpus(file);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    // Checked before the access below, since a file with too few cards would otherwise be read
    // past its end.
    QVERIFY(index < result.cards.size());
    compareContact(mapCard(result.cards[index], NameForm::FullName).contact, expected);
}

void VCardReader::corpusExtras() {
    // What has no field of its own comes as labelled lines, in order.
    const VCardReadResult iphone = readCorpus(u"John_Doe_IPHONE.vcf"_qs);
    QCOMPARE(iphone.cards.size(), 1);
    // The whole list is compared, so order, labels and count all matter. A second address is
    // numbered, while further phone numbers repeat the plain label "Telefon".
    QCOMPARE(mapCard(iphone.cards[0], NameForm::FullName).extras,
             (QStringList{u"Adresse 2: Street4, Building 6, Floor 8, 12345 New York, USA"_qs,
                          u"Fax: 905-999-1234"_qs, u"Telefon: 905-111-1234"_qs, u"Telefon: 905-222-1234"_qs,
                          u"Firma: IBM, Accounting"_qs, u"Position: Money Counter"_qs,
                          u"Geburtstag: 2012-06-06"_qs}));
    const VCardReadResult rfc = readCorpus(u"rfc2426-example.vcf"_qs);
    QCOMPARE(
        mapCard(rfc.cards[0], NameForm::FullName).extras,
        (QStringList{u"E-Mail 2: fdawson@earthlink.net"_qs, u"Firma: Lotus Development Corporation"_qs}));
}

void VCardReader::androidKeepsNamedCards() {
    // Two cards without a name are left out and named; the four others (QP in UTF-8, a base64
    // photo ended by a blank line) are read.
    const VCardReadResult result = readCorpus(u"John_Doe_ANDROID.vcf"_qs);
    QVERIFY(result.error.isEmpty());
    QCOMPARE(result.messages.size(), 2);
    // Cards are counted from 1, and a skipped card keeps its number.
    QVERIFY(result.messages[0].startsWith(u"Karte 1 (Zeile 1) übersprungen"_qs));
    QVERIFY(result.messages[1].contains(u"keinen Namen"_qs));
    QStringList names;
    for (const Card &c : result.cards)
        names << mapCard(c, NameForm::FullName).contact.Name;
    QCOMPARE(names, (QStringList{u"Ñ Ñ Ñ Ñ Ñ"_qs, u"Ñ Ñ Ñ Ñ Ñ Ñ Ñ Ñ Ñ Ñ Ñ"_qs, u"Ñ Ñ Ñ Ñ"_qs, u"ÑÑÑÑ"_qs}));
    // Index 2 counts the cards that were kept, not those in the file: it is the third of the names
    // above, and at least the first card of the file was left out before it.
    const MappedContact bob = mapCard(result.cards[2], NameForm::FullName);
    compareContact(bob.contact, with({{Field::Name, u"Ñ Ñ Ñ Ñ"_qs},
                                      {Field::Fax, u"123456"_qs},
                                      {Field::Handy, u"123456"_qs},
                                      {Field::Firmentelefon, u"123456"_qs},
                                      {Field::EMail, u"bob@company.com"_qs},
                                      {Field::URL, u"www.company.com"_qs}}));
    // Looks for this one line among the extras; the others are left unchecked.
    QVERIFY(bob.extras.contains(u"E-Mail 2: ÑÑÑÑÑÑÑÑÑÑÑÑÑÑ"_qs));
}

// Rows give raw bytes, the contact they must yield and the encoding the reader must report for the
// input as a whole. That is UTF-8 also for plain ASCII bytes, whatever CHARSET a single property
// names.
void VCardReader::features_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Contact>("expected");
    QTest::addColumn<QString>("encoding");
    using F = Field;
    // The charset is applied per property: ü is the two bytes =C3=BC in the name but the single
    // byte =FC in the note. In the note =0D=0A is a real line break, while the = at the end of the
    // line only joins the next line to it.
    QTest::newRow("2.1 quoted-printable in its charset")
        << card("N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:G=C3=BCnther;Hans\r\n"
                "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Hans G=C3=BCnther\r\n"
                "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Zeile=0D=0A=\r\nzwei =FC\r\n",
                "2.1")
        << with({{F::Name, u"Hans Günther"_qs}, {F::Bemerkung, u"Zeile\r\nzwei ü"_qs}}) << u"UTF-8"_qs;
    // The bytes =EF=BB=BF decode to U+FEFF, which must stay in the name. A decoder that drops a
    // leading byte order mark would return just "B".
    QTest::newRow("2.1 byte order mark inside a value")
        << card("FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=EF=BB=BFB\r\n", "2.1")
        << with({{F::Name, QString(QChar(0xFEFF)) + u"B"_qs}}) << u"UTF-8"_qs;
    // Parameters without TYPE= or ENCODING= must work the same way: WORK leads to Firmentelefon,
    // HOME to Telefon, CELL to Handy and FAX to Fax. The bare quoted-printable turns =3D into an
    // equals sign.
    QTest::newRow("2.1 bare parameters") << card("FN:X\r\nTEL;WORK;VOICE:1\r\nTEL;HOME:2\r\nTEL;CELL:"
                                                 "3\r\nTEL;FAX:4\r\nNOTE;quoted-printable:a=3Db\r\n",
                                                 "2.1")
                                         << with({{F::Name, u"X"_qs},
                                                  {F::Telefon, u"2"_qs},
                                                  {F::Fax, u"4"_qs},
                                                  {F::Handy, u"3"_qs},
                                                  {F::Firmentelefon, u"1"_qs},
                                                  {F::Bemerkung, u"a=b"_qs}})
                                         << u"UTF-8"_qs;
    // After a soft break the next line belongs to the text with its leading space, so the result
    // is "eins zwei". Treating that space as a fold mark would give "einszwei".
    QTest::newRow("2.1 soft break before a space")
        << card("FN:X\r\nNOTE;ENCODING=QUOTED-PRINTABLE:eins=\r\n zwei\r\n", "2.1")
        << with({{F::Name, u"X"_qs}, {F::Bemerkung, u"eins zwei"_qs}}) << u"UTF-8"_qs;
    // The line BBBB== is not indented, so a missing indent cannot mark the end of the photo; the
    // blank line does. TEL after it must be read as a property again.
    QTest::newRow("2.1 base64 ended by a blank line")
        << card("FN:X\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n AAAA\r\nBBBB==\r\n\r\nTEL;HOME:6\r\n", "2.1")
        << with({{F::Name, u"X"_qs}, {F::Telefon, u"6"_qs}}) << u"UTF-8"_qs;
    // Of the two spaces before "Beispiel" the first marks the fold and the second is text. Both \n
    // and \N become CR LF, and the other escapes lose their backslash.
    QTest::newRow("3.0 folding and escapes")
        << card("FN:Anna\r\n  Beispiel\r\nNOTE:a\\nb\\Nc\\, d\\; e\\\\f\r\n")
        << with({{F::Name, u"Anna Beispiel"_qs}, {F::Bemerkung, u"a\r\nb\r\nc, d; e\\f"_qs}}) << u"UTF-8"_qs;
    // The fold lies inside the parameters, before the colon, so lines have to be joined before the
    // head is taken apart: "TYPE=" and "CELL" make TYPE=CELL.
    QTest::newRow("3.0 folded head") << card("FN:X\r\nTEL;TYPE=\r\n CELL:9\r\n")
                                     << with({{F::Name, u"X"_qs}, {F::Handy, u"9"_qs}}) << u"UTF-8"_qs;
    // Both ways of continuing a line in one value: the fold after "ei" loses its space, then the =
    // after "ns" joins "zwei", which gives "einszwei".
    QTest::newRow("2.1 folded, then a soft break")
        << card("FN:X\r\nNOTE;ENCODING=QUOTED-PRINTABLE:ei\r\n ns=\r\nzwei\r\n", "2.1")
        << with({{F::Name, u"X"_qs}, {F::Bemerkung, u"einszwei"_qs}}) << u"UTF-8"_qs;
    // The semicolon inside the quotes must not end the parameter. All parts of the ADR value are
    // empty, so the address can come only from LABEL.
    QTest::newRow("quoted parameter with a semicolon")
        << card("FN:X\r\nADR;LABEL=\"Weg 4;Hof\";TYPE=home:;;;;;;\r\n", "4.0")
        << with({{F::Name, u"X"_qs}, {F::Anschrift, u"Weg 4;Hof"_qs}}) << u"UTF-8"_qs;
    // The bytes C4 B1 are the dotless ı, whose upper case is a plain I. The name therefore equals
    // EMAIL in upper case, though not in lower case.
    QTest::newRow("name known by its upper case")
        << card("FN:X\r\nEMA\xC4\xB1L:a@b.de\r\n") << with({{F::Name, u"X"_qs}, {F::EMail, u"a@b.de"_qs}})
        << u"UTF-8"_qs;
    QTest::newRow("3.0 folded base64 skipped")
        << card("FN:X\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n BBBB\r\n CCCC\r\nTEL:5\r\n")
        << with({{F::Name, u"X"_qs}, {F::Telefon, u"5"_qs}}) << u"UTF-8"_qs;
    // The group prefix "item1." does not hide the ADR behind it, and the country line Deutschland
    // is left out of the address. The e-mail with PREF=1 wins over the one that comes first.
    QTest::newRow("4.0 group, own country, preferred e-mail")
        << card("FN:B\r\nitem1.ADR:;;Weg 1;Ort;;12345;Deutschland\r\nitem1.X-ABLabel:Zuhause\r\n"
                "EMAIL:erst@x.de\r\nEMAIL;PREF=1:bevorzugt@x.de\r\n",
                "4.0")
        << with({{F::Name, u"B"_qs},
                 {F::Anschrift, u"Weg 1\r\n12345 Ort"_qs},
                 {F::EMail, u"bevorzugt@x.de"_qs}})
        << u"UTF-8"_qs;
    // In a parameter value ^n stands for a line break, ^' for a double quote and ^^ for a single
    // caret. The quote needs this form because a plain one would end the quoted value.
    QTest::newRow("4.0 label parameter with caret escapes")
        << card("FN:B\r\nADR;LABEL=\"Am Hang 2^n^'Villa^' ^^ Ost\":;;;;;;\r\n", "4.0")
        << with({{F::Name, u"B"_qs}, {F::Anschrift, u"Am Hang 2\r\n\"Villa\" ^ Ost"_qs}}) << u"UTF-8"_qs;
    QTest::newRow("lower case, LF only")
        << QByteArray("begin:vcard\nversion:3.0\nfn:klein\ntel;type=cell:7\nend:vcard\n")
        << with({{F::Name, u"klein"_qs}, {F::Handy, u"7"_qs}}) << u"UTF-8"_qs;
    // END:VCARD counts as the end of the card even when the input stops right after it.
    QTest::newRow("repeated VERSION, no final line break")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nVERSION:2.1\r\nFN:V\r\nEND:VCARD")
        << with({{F::Name, u"V"_qs}}) << u"UTF-8"_qs;
    // With no ADR in the card, LABEL supplies the address, its =0D=0A decoded to a line break.
    QTest::newRow("LABEL without ADR")
        << card("FN:L\r\nLABEL;HOME;ENCODING=QUOTED-PRINTABLE:Weg 3=0D=0A54321 Dorf\r\n", "2.1")
        << with({{F::Name, u"L"_qs}, {F::Anschrift, u"Weg 3\r\n54321 Dorf"_qs}}) << u"UTF-8"_qs;
    // The byte FC cannot occur in UTF-8, so the input is read as Windows-1252. There 80 is the
    // euro sign, while in ISO-8859-1 it would be a control character.
    QTest::newRow("invalid UTF-8 read as Windows-1252")
        << card("FN:J\xfcrgen \x80\r\n") << with({{F::Name, u"Jürgen €"_qs}}) << u"Windows-1252"_qs;
    QByteArray utf16("\xFF\xFE");
    const QString text = QString::fromUtf8(card("FN:Jürgen\r\n"));
    // size() counts 16-bit units, hence the factor 2. The units are copied in the byte order of
    // the machine, so they match the FF FE mark on a little-endian one.
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QTest::newRow("UTF-16LE with BOM") << utf16 << with({{F::Name, u"Jürgen"_qs}}) << u"UTF-16LE"_qs;
}

void VCardReader::features() {
    QFETCH(QByteArray, bytes);
    QFETCH(Contact, expected);
    QFETCH(QString, encoding);
    const VCardReadResult result = read(bytes);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    // Stricter than corpus: not even a message is accepted, and there must be exactly one card.
    QCOMPARE(result.messages, QStringList());
    QCOMPARE(result.encoding, encoding);
    QCOMPARE(result.cards.size(), 1);
    compareContact(mapCard(result.cards[0], NameForm::FullName).contact, expected);
}

void VCardReader::nameForms() {
    // The four cards hold FN with N, N alone, FN alone, and N with an escaped line break in the
    // given name.
    const VCardReadResult result =
        read(card("FN:Dr. Hans Peter Müller\r\nN:Müller;Hans;Peter;Dr.;\r\n") + card("N:Schmidt;Eva;;;\r\n") +
             card("FN:Nur Voll\r\n") + card("N:Lang;Erste\\nZweite;;;\r\n"));
    QCOMPARE(result.cards.size(), 4);
    QStringList full, familyFirst;
    for (const Card &c : result.cards) {
        full << mapCard(c, NameForm::FullName).contact.Name;
        familyFirst << mapCard(c, NameForm::FamilyCommaGiven).contact.Name;
    }
    // A name is one line, also when a part of N holds a line break.
    QCOMPARE(full, (QStringList{u"Dr. Hans Peter Müller"_qs, u"Eva Schmidt"_qs, u"Nur Voll"_qs,
                                u"Erste, Zweite Lang"_qs}));
    QCOMPARE(familyFirst, (QStringList{u"Müller, Hans Peter"_qs, u"Schmidt, Eva"_qs, u"Nur Voll"_qs,
                                       u"Lang, Erste, Zweite"_qs}));
}

void VCardReader::badInput_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // A fixed pattern instead of random bytes, so each run sees the same input. It starts with the
    // bytes 0 and 138 and runs through all values from 0 to 250.
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 7919) % 251);
    // No single line is longer than 79 octets, but the 20,000 pieces add up to one NOTE of more
    // than 1.4 million. Only a limit on the joined property can refuse it.
    QByteArray folded = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:X\r\nNOTE:";
    for (int i = 0; i < 20000; ++i)
        folded += " " + QByteArray(73, 'x') + "\r\n";
    QTest::newRow("empty") << QByteArray() << u"Die Datei ist leer."_qs;
    QTest::newRow("blank lines") << QByteArray("\r\n \r\n\n") << u"Die Datei ist leer."_qs;
    QTest::newRow("binary") << binary << u"Binärdaten"_qs;
    QTest::newRow("not a vCard") << QByteArray("Name;Telefon\r\nA;1\r\n") << u"keine vCard"_qs;
    QTest::newRow("truncated card") << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nTEL:1\r\n")
                                    << u"Karte 1 (Zeile 1) übersprungen: „END:VCARD“ fehlt"_qs;
    // With no other card in the input, the reason for skipping this one arrives as the error. In
    // skipsBadCardsKeepsOthers the same reason is a message, because other cards survive.
    QTest::newRow("card without a name")
        << card("TEL:1\r\nEMAIL:a@b.de\r\n") << u"keinen Namen (weder FN noch N)"_qs;
    QTest::newRow("line over 1 MB") << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:X\r\nNOTE:" +
                                           QByteArray(3 << 20, 'x')
                                    << u"Zeile 4 ist länger als 1 MB"_qs;
    QTest::newRow("folded property over 1 MB") << folded << u"Eigenschaft in Zeile 4 ist länger als 1 MB"_qs;
}

void VCardReader::badInput() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const VCardReadResult result = read(bytes);
    // The rows hold only a characteristic part of the message, so this searches for it and does
    // not compare the whole text.
    QVERIFY2(result.error.contains(message), qPrintable(result.error));
    QCOMPARE(result.cards.size(), 0);
}

void VCardReader::skipsBadCardsKeepsOthers() {
    const VCardReadResult result = read(card("FN:Gut\r\n") + card("TEL:1\r\n") +
                                        QByteArray("BEGIN:VCARD\r\nFN:Halb\r\n") + card("FN:Auch gut\r\n"));
    QVERIFY(result.error.isEmpty());
    QCOMPARE(result.cards.size(), 2);
    QCOMPARE(result.cards[1].formattedName, u"Auch gut"_qs);
    QCOMPARE(
        result.messages,
        (QStringList{u"Karte 2 (Zeile 5) übersprungen: die Karte hat keinen Namen (weder FN noch N)."_qs,
                     u"Karte 3 (Zeile 9) übersprungen: „END:VCARD“ fehlt, die Karte ist unvollständig."_qs}));
}

namespace {

// A line folded at 75 octets, as phones write their photos.
QByteArray folded(const QByteArray &line) {
    // The first line takes 75 octets, each further one a space and 74 more. A line of 100 octets
    // becomes 75 and 1 + 25; one of up to 75 just gets its CR LF. The cut ignores character
    // borders, so the callers pass ASCII.
    QByteArray out = line.left(75);
    for (qsizetype at = 75; at < line.size(); at += 74)
        out += "\r\n " + line.mid(at, 74);
    return out + "\r\n";
}

} // namespace

void VCardReader::skipsUnusedPropertiesAsTheyStream() {
    // A phone's file: a 5 MB photo (folded), a 2.1 photo in bare base64 lines, a 2 MB unknown
    // binary on one line, sound, key and logo. None of them is used, so none refuses anything, and
    // the lines they took do not shift the line numbers of the cards after them.
    const QByteArray photo = QByteArray(5 << 20, 'A');
    QByteArray bytes = card("FN:Anna Meier\r\nTEL;TYPE=CELL:0170 1\r\n" +
                            folded("PHOTO;ENCODING=b;TYPE=JPEG:" + photo) + "NOTE:nach dem Foto\r\n");
    // The text so far ends in a line break, so the line breaks counted plus one give the line on
    // which the next BEGIN stands.
    const qsizetype secondLine = bytes.count('\n') + 1;
    // Each big value goes past 1 MB on a single line, except the photo, which is 50,000 short
    // lines without indentation closed by a blank one. badInput shows that a NOTE of such length
    // is refused. The TEL in between proves that reading resumes after the photo.
    bytes += card(
        "FN:Bernd\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n" + QByteArray("QUJD\r\n").repeated(50000) +
            "\r\nTEL:030 2\r\nX-CUSTOM;ENCODING=b:" + QByteArray(2 << 20, 'B') +
            "\r\nitem1.SOUND;ENCODING=b:" + QByteArray(3 << 20, 'C') + "\r\nKEY:" + QByteArray(2 << 20, 'D') +
            "\r\nLOGO;VALUE=uri:data:" + QByteArray(2 << 20, 'E') + "\r\n",
        "2.1");
    const qsizetype thirdLine = bytes.count('\n') + 1;
    // A quoted-printable soft break in an unused property takes the next line with it, as before.
    bytes += card("FN:Carla\r\nX-NOTIZ;ENCODING=QUOTED-PRINTABLE:a=\r\nTEL:9\r\nEMAIL:c@example.org\r\n");

    const VCardReadResult result = read(bytes);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.messages, QStringList());
    QCOMPARE(result.cards.size(), 3);
    compareContact(mapCard(result.cards[0], NameForm::FullName).contact,
                   with({{Field::Name, u"Anna Meier"_qs},
                         {Field::Handy, u"0170 1"_qs},
                         {Field::Bemerkung, u"nach dem Foto"_qs}}));
    compareContact(mapCard(result.cards[1], NameForm::FullName).contact,
                   with({{Field::Name, u"Bernd"_qs}, {Field::Telefon, u"030 2"_qs}}));
    // No Telefon is expected: "TEL:9" was taken in by the soft break of the unused property above
    // it. The EMAIL after it is read normally.
    compareContact(mapCard(result.cards[2], NameForm::FullName).contact,
                   with({{Field::Name, u"Carla"_qs}, {Field::EMail, u"c@example.org"_qs}}));
    // The origin gives the line in the input, so all lines dropped with the photos must still have
    // been counted.
    QCOMPARE(result.cards[1].origin, u"Karte 2 (Zeile %1)"_qs.arg(secondLine));
    QCOMPARE(result.cards[2].origin, u"Karte 3 (Zeile %1)"_qs.arg(thirdLine));
}

void VCardReader::longKeptPropertyRefusesOnlyItsCard() {
    // The limit holds for what the import keeps; then that card alone is refused and named, with
    // the property's line counted in the file as it is (the photo before it included).
    QByteArray bytes = card("FN:Anna\r\n");
    const qsizetype secondLine = bytes.count('\n') + 1;
    // The photo is longer than the NOTE that follows, yet only the NOTE may cause the refusal,
    // since the photo is not kept.
    bytes +=
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bernd\r\n" + folded("PHOTO;ENCODING=b:" + QByteArray(3 << 20, 'A'));
    // Taken after the folded photo was added, so the expected number counts each of its physical
    // lines.
    const qsizetype noteLine = bytes.count('\n') + 1;
    bytes += folded("NOTE:" + QByteArray(2 << 20, 'x')) + "TEL:1\r\nEND:VCARD\r\n";
    bytes += card("FN:Carla\r\nNOTE:" + QByteArray(1000, 'y') + "\r\n");
    // Two things are wrong with this card, the long NOTE and the missing END. The messages below
    // expect the long property to be the one named.
    bytes += "BEGIN:VCARD\r\nFN:Dora\r\nNOTE:" + QByteArray(3 << 20, 'z'); // no END either

    const VCardReadResult result = read(bytes);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.cards.size(), 2);
    QCOMPARE(result.cards[0].formattedName, u"Anna"_qs);
    QCOMPARE(result.cards[1].formattedName, u"Carla"_qs);
    // Carla is card 3 and is read, so Dora is reported as card 4. Her two line numbers are counted
    // from the places where her BEGIN and her NOTE start; "NOTE:zzz" occurs only in her card.
    QCOMPARE(
        result.messages,
        (QStringList{u"Karte 2 (Zeile %1) übersprungen: die Eigenschaft in Zeile %2 ist länger als 1 MB."_qs
                         .arg(secondLine)
                         .arg(noteLine),
                     u"Karte 4 (Zeile %1) übersprungen: die Eigenschaft in Zeile %2 ist länger als 1 MB."_qs
                         .arg(bytes.left(bytes.indexOf("BEGIN:VCARD\r\nFN:Dora")).count('\n') + 1)
                         .arg(bytes.left(bytes.indexOf("NOTE:zzz")).count('\n') + 1)}));
}

void VCardReader::longFoldedLineIsLinear_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("lines");
    // A line without a colon going on in continuation lines " =": its colon was looked for again
    // for each of them (31 s for 340,000). Unknown names are dropped while reading; a known one
    // reaches the line rules (fewer lines, to stay within the property limit).
    QTest::newRow("unknown name") << QByteArray("X") << 340000;
    // Each continuation is four bytes with its CR LF, so 250,000 of them make 1,000,000 bytes; the
    // 340,000 above make 1,360,000.
    QTest::newRow("NOTE") << QByteArray("NOTE") << 250000;
    // The quote is opened and not closed again, so the colon after "a" stands inside quoted text
    // and the search for the end of the head has to go on.
    QTest::newRow("quoted head") << QByteArray("NOTE;X-A=\"a:b") << 250000;
}

void VCardReader::longFoldedLineIsLinear() {
    QFETCH(QByteArray, name);
    QFETCH(int, lines);
    const QByteArray bytes =
        "BEGIN:VCARD\r\nFN:A\r\n" + name + QByteArray("\r\n =").repeated(lines) + "\r\nEND:VCARD\r\n";
    QElapsedTimer timer;
    timer.start();
    const VCardReadResult result = read(bytes);
    // A generous bound in wall-clock time: work that grows with the square of the line count would
    // go far beyond it, while a slow machine should not. It is checked before the content, so
    // slowness is reported first.
    QVERIFY2(timer.elapsed() < 5000, QByteArray::number(timer.elapsed()).constData());
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    // Whatever becomes of the long line, the card itself and its FN must survive.
    QCOMPARE(result.cards.size(), 1);
    QCOMPARE(result.cards[0].formattedName, u"A"_qs);
}

void VCardReader::tooManyCards() {
    const QByteArray one = "BEGIN:VCARD\r\nFN:a\r\nEND:VCARD\r\n";
    // Exactly the limit is still accepted.
    VCardReadResult result = read(one.repeated(importContactLimit));
    QCOMPARE(result.cards.size(), importContactLimit);
    // One card more refuses the whole input: no cards come back, not the first 100,000. The
    // message spells the number out, so this text has to change together with importContactLimit.
    result = read(one.repeated(importContactLimit + 1));
    QCOMPARE(result.cards.size(), 0);
    QVERIFY2(result.error.contains(u"mehr als 100.000 Kontakte"_qs), qPrintable(result.error));
}

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include below is
// required because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(VCardReader)
#include "test_vcard_reader.moc"

// The record layout and the conversion of field texts to and from the record's bytes.

#include "core/contact.h"
#include "store/codepage.h"
#include "store/record.h"
#include "record_files.h"

#include <QTest>

#include <cstring>

using namespace kartolino;
using kartolino::test::codePageNumber;

namespace {

// Returns the length byte followed by all `capacity` text bytes, used or not, so that a comparison
// also covers the bytes a store should have left alone.
QByteArray fieldBytes(std::uint8_t length, const char *text, std::size_t capacity) {
    QByteArray bytes;
    bytes.append(char(length));
    bytes.append(text, qsizetype(capacity));
    return bytes;
}

// Stores `value` into the field `field` (0..8) of a record whose text bytes were all 'X' and
// returns the field's length byte and its used text bytes.
QByteArray storeInto(int field, const QString &value, const CodePage &cp, QString *readBack) {
    TAddressRecord record;
    std::memset(&record, 'X', sizeof record);
    // The lambda is generic because the fields' text arrays differ in size (40, 150, 20, 200
    // bytes) and so have different types. It reads the field back right after storing it, before
    // the record goes out of scope.
    auto store = [&](auto &f) {
        storeField(f, value, cp);
        *readBack = readField(f, cp);
        // The text has no terminating zero, so its end comes from the length byte alone. A length
        // of 200 passes through char as the byte C8 and compares correctly as a byte.
        return QByteArray(1, char(f.length)) + QByteArray(f.text, f.length);
    };
    switch (field) {
    case 0:
        return store(record.Name);
    case 1:
        return store(record.Anschrift);
    case 2:
        return store(record.Telefon);
    case 6:
        return store(record.EMail);
    case 8:
        return store(record.Bemerkung);
    }
    // Fields 3, 4, 5 and 7 have no case here: a new row that uses one of them aborts the whole
    // program until a case is added.
    qFatal("field %d not in the table", field);
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row and takes its values with QFETCH.
class TestRecord : public QObject {
    Q_OBJECT

private slots:
    void fieldOffsets() {
        // The compile-time asserts fix the offsets; this checks the capacities that go with them.
        TAddressRecord r{};
        const auto base = reinterpret_cast<const char *>(&r);
        QCOMPARE(reinterpret_cast<const char *>(r.Name.text) - base, 1);
        QCOMPARE(reinterpret_cast<const char *>(r.Anschrift.text) - base, 42);
        QCOMPARE(reinterpret_cast<const char *>(r.Bemerkung.text) - base, 679);
        QCOMPARE(sizeof r.Bemerkung.text, std::size_t(200));
        // The last text byte lies at 679 + 199 = 878, so the record is 879 bytes long when nothing
        // follows this field.
        QCOMPARE(reinterpret_cast<const char *>(&r.Bemerkung.text[199]) - base, 878);
    }

    void storeAndRead_data() {
        QTest::addColumn<int>("codePage");
        QTest::addColumn<int>(
            "field"); // 0 Name (40), 1 Anschrift (150), 2 Telefon (20), 6 EMail, 8 Bemerkung
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("stored"); // length byte and text bytes
        QTest::addColumn<QString>("readBack");

        const QString letters45 = QString(45, u'k');
        const QString remark260 = QString(260, u'r');
        // 06 is the length, then one byte per character: 4d for M, fc for ü, 6c 6c 65 72 for the
        // rest.
        QTest::newRow("Müller") << 1252 << 0 << u"Müller"_qs << QByteArray::fromHex("064dfc6c6c6572")
                                << u"Müller"_qs;
        // The line breaks are stored as the two bytes 0d 0a, so three letters and two breaks make
        // a length of 7.
        QTest::newRow("three address lines")
            << 1252 << 1 << u"A\r\nB\r\nC"_qs << QByteArray::fromHex("07410d0a420d0a43") << u"A\r\nB\r\nC"_qs;
        QTest::newRow("empty") << 1252 << 0 << QString() << QByteArray(1, '\0') << QString();
        QTest::newRow("45 letters cut to 40")
            << 1252 << 0 << letters45 << QByteArray(1, char(40)) + QByteArray(40, 'k') << letters45.left(40);
        // 260 characters exceed both the field's 200 bytes and the 255 a length byte can express;
        // the smaller bound decides, and the length byte becomes 200.
        QTest::newRow("260 remark cut to 200")
            << 1252 << 8 << remark260 << QByteArray(1, char(200)) + QByteArray(200, 'r')
            << remark260.left(200);
        QTest::newRow("phone exactly 20")
            << 1252 << 2 << u"01234567890123456789"_qs << QByteArray(1, char(20)) + "01234567890123456789"
            << u"01234567890123456789"_qs;
        // Windows-1252's edge bytes: the five holes read as the C1 controls of the same number.
        QTest::newRow("1252 holes") << 1252 << 6 << u"\u0081\u008D\u008F\u0090\u009D"_qs
                                    << QByteArray::fromHex("05818d8f909d")
                                    << u"\u0081\u008D\u008F\u0090\u009D"_qs;
        QTest::newRow("1252 euro, y-diaeresis, nbsp")
            << 1252 << 6 << u"€ÿ\u00A0"_qs << QByteArray::fromHex("0380ffa0") << u"€ÿ\u00A0"_qs;
        // Characters the code page lacks: best-fit look-alikes, else '?'; never dropped.
        QTest::newRow("best fit A macron") << 1252 << 0 << u"Ārne"_qs
                                           << QByteArray("\x04"
                                                         "Arne")
                                           << u"Arne"_qs;
        QTest::newRow("best fit L stroke") << 1252 << 0 << u"Łukasz"_qs
                                           << QByteArray("\x06"
                                                         "Lukasz")
                                           << u"Lukasz"_qs;
        QTest::newRow("best fit infinity") << 1252 << 8 << u"∞"_qs
                                           << QByteArray("\x01"
                                                         "8")
                                           << u"8"_qs;
        // The literal is split because a hex escape takes in every hex digit that follows it:
        // written in one piece, the A and b would become part of the escape.
        QTest::newRow("best fit fullwidth A") << 1252 << 0 << u"Ａb"_qs
                                              << QByteArray("\x02"
                                                            "Ab")
                                              << u"Ab"_qs;
        // The emoji is two UTF-16 units and each becomes its own '?', which gives four bytes for
        // what looks like three characters.
        QTest::newRow("surrogate pair") << 1252 << 0 << u"a😀b"_qs
                                        << QByteArray("\x04"
                                                      "a??b")
                                        << u"a??b"_qs;
        QTest::newRow("zero width space") << 1252 << 0 << u"a\u200Bb"_qs
                                          << QByteArray("\x03"
                                                        "a?b")
                                          << u"a?b"_qs;
        // The same letter that code page 1252 turns into a plain L has a byte of its own here, a3,
        // so the text comes back unchanged.
        QTest::newRow("1250 L stroke kept")
            << 1250 << 0 << u"Łódź"_qs << QByteArray::fromHex("04a3f3649f") << u"Łódź"_qs;
        QTest::newRow("1251 Cyrillic")
            << 1251 << 0 << u"Иван"_qs << QByteArray::fromHex("04c8e2e0ed") << u"Иван"_qs;
        // Double-byte: the byte cut may leave a lead byte alone; it reads as the default character.
        QTest::newRow("932 cut inside a character")
            << 932 << 0 << QString(39, u'a') + u"日本"_qs
            << QByteArray(1, char(40)) + QByteArray(39, 'a') + "\x93" << QString(39, u'a') + u"\u30FB"_qs;
        // The length counts bytes, not characters: two characters of two bytes each give 4.
        QTest::newRow("932 whole characters")
            << 932 << 0 << u"日本"_qs << QByteArray::fromHex("0493fa967b") << u"日本"_qs;
        // 19 digits leave room for one byte, so only the lead byte d6 is stored. Read alone it
        // gives '?', where code page 932 gives U+30FB for its lone lead byte.
        QTest::newRow("936 cut inside a character")
            << 936 << 2 << QString(19, u'1') + u"中"_qs
            << QByteArray(1, char(20)) + QByteArray(19, '1') + "\xd6" << QString(19, u'1') + u"?"_qs;
    }

    void storeAndRead() {
        QFETCH(int, codePage);
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QByteArray, stored);
        QFETCH(QString, readBack);
        QString read;
        // Both sides are compared as hex text, so a mismatch prints readable byte values even for
        // control characters. This call also fills `read`, which the next line needs.
        QCOMPARE(storeInto(field, text, codePageNumber(codePage), &read).toHex(' '), stored.toHex(' '));
        QCOMPARE(read, readBack);
    }

    void bytesAfterTheTextAreKept() {
        TAddressRecord record;
        std::memset(&record, 'X', sizeof record);
        storeField(record.Name, u"Bob"_qs, codePageNumber(1252));
        QCOMPARE(fieldBytes(record.Name.length, record.Name.text, 40), QByteArray("\x03"
                                                                                  "Bob") +
                                                                           QByteArray(37, 'X'));
        // The neighbouring field is untouched too.
        QCOMPARE(record.Anschrift.length, std::uint8_t('X'));
    }

    void sourceCutAt255Units_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("300 letters") << QString(300, u'x') << QByteArray(255, 'x');
        // The 255th unit is the first half of a pair: that half alone becomes one '?'.
        QTest::newRow("pair split by the cut") << QString(254, u'x') + u"😀"_qs << QByteArray(254, 'x') + '?';
        // 253 letters and the two halves of the pair make exactly 255 units, so both halves are
        // converted and only the z is cut off.
        QTest::newRow("pair before the cut") << QString(253, u'x') + u"😀z"_qs << QByteArray(253, 'x') + "??";
    }

    void sourceCutAt255Units() {
        QFETCH(QString, text);
        QFETCH(QByteArray, stored);
        std::uint8_t length = 0;
        char bytes[255];
        // Called directly with a buffer of 255 bytes, because in a record field the capacity, at
        // most 200 in Bemerkung, would cut the text first and hide the limit on the source.
        storeFieldBytes(length, bytes, sizeof bytes, text, codePageNumber(1252));
        QCOMPARE(QByteArray(bytes, length), stored);
    }

    void overlongLengthByteReadsTheWholeField_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("expected");
        QTest::newRow("250") << 250 << 40;
        // 41 is the smallest length a 40-byte field cannot have, and 40 the largest it can; the
        // rows on both sides of that border fix where the clamping starts.
        QTest::newRow("41") << 41 << 40;
        QTest::newRow("40") << 40 << 40;
        QTest::newRow("7") << 7 << 7;
    }

    void overlongLengthByteReadsTheWholeField() {
        QFETCH(int, length);
        QFETCH(int, expected);
        TAddressRecord record;
        std::memset(&record, 'Z', sizeof record);
        record.Name.length = std::uint8_t(length);
        QCOMPARE(readField(record.Name, codePageNumber(1252)), QString(expected, u'Z'));
    }

    void contactRoundTrip() {
        const Contact contact{u"Jörg Weiß"_qs,
                                   u"Hauptstraße 1\r\n12345 Köln"_qs,
                                   u"0221 123"_qs,
                                   u"0221 124"_qs,
                                   u"0170 5"_qs,
                                   u"0221 9"_qs,
                                   u"jw@example.org"_qs,
                                   u"https://example.org/ö"_qs,
                                   u"Zeile 1\r\nZeile 2"_qs};
        TAddressRecord record{};
        storeContact(record, contact, codePageNumber(1252));
        QCOMPARE(record.Name.length, std::uint8_t(9));
        // 13 characters in the first line, 2 for the line break and 10 in the second line make 25
        // bytes, since ß and ö take one byte each in this code page.
        QCOMPARE(record.Anschrift.length, std::uint8_t(25));
        QCOMPARE(QByteArray(record.URL.text, record.URL.length), QByteArray("https://example.org/\xf6"));
        QCOMPARE(readContact(record, codePageNumber(1252)), contact);
    }

    void blankRecordKeepsOtherFields() {
        const Contact contact{u"Anna"_qs, u"Weg 2"_qs, u"1"_qs, u"2"_qs, u"3"_qs,
                                   u"4"_qs,    u"a@b.c"_qs, u"u"_qs, u"r"_qs};
        TAddressRecord record{};
        storeContact(record, contact, codePageNumber(1252));
        // Only the length byte is cleared. The four bytes of the name stay in the record, and
        // reading must ignore them.
        record.Name.length = 0;
        Contact expected = contact;
        expected.Name.clear();
        QCOMPARE(readContact(record, codePageNumber(1252)), expected);
    }
};

// The macro supplies main. The moc file has to be included after the class, because Q_OBJECT is
// used in a source file and the generated code needs the full class definition.
QTEST_MAIN(TestRecord)
#include "test_record.moc"

// The code page layer against known Windows results and against Microsoft's table files.

#include "store/codepage.h"
#include "record_files.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QtTest>

#include <string>

using kartolino::CodePage;
using kartolino::test::codePageNumber;
using namespace Qt::StringLiterals;

// Test table columns are carried as meta types, so the two standard string types used as columns
// below are declared here.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::u16string)

namespace {

// Taking int lets values above 0x7F stand in braces without a narrowing error. Zero bytes are kept
// as well, where a plain string literal would end at the first one.
std::string bytes(std::initializer_list<int> values) {
    std::string result;
    for (int v : values)
        result.push_back(static_cast<char>(v));
    return result;
}

// The size is passed on explicitly so that zero bytes inside the data show up. Comparing the hex
// text makes a failure readable: "4d fc 6c" instead of unprintable characters.
QByteArray hex(const std::string &data) {
    return QByteArray(data.data(), qsizetype(data.size())).toHex(' ');
}

// Works on UTF-16 units, not characters, so the two halves of a surrogate pair appear separately.
// The euro sign gives "U+20AC".
QString units(const std::u16string &text) {
    QStringList list;
    for (char16_t unit : text)
        list << QStringLiteral("U+%1").arg(unsigned(unit), 4, 16, QLatin1Char('0')).toUpper();
    return list.join(' ');
}

// A small reader of the best-fit files, written apart from the build's generator so that the two
// check each other.
struct TableFile {
    QMap<int, int> singleBytes; // byte -> unit
    QMap<int, int> pairs;       // lead << 8 | trail -> unit
    QMap<int, int> wide;        // unit -> byte or lead << 8 | trail
    QList<int> leadBytes;
    // Stays -1 until a CPINFO line is read, which lets wholeTables notice a file without one.
    int unicodeDefault = -1;
};

// A line that does not start with 0x names a section, and the 0x lines after it are read according
// to that section. An unreadable file ends the run, as there would be nothing to compare with.
TableFile readTableFile(int number) {
    TableFile table;
    const QString path = qEnvironmentVariable("KARTOLINO_TEST_SOURCE_DIR") +
                         QStringLiteral("/third_party/codepages/bestfit%1.txt").arg(number);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    QByteArray text = file.readAll();
    // CR LF is replaced before the single CR, otherwise one line end would turn into two.
    text.replace("\r\n", "\n").replace('\r', '\n');

    QByteArray section;
    // Lead bytes wait here in the order of their ranges, and each DBCSTABLE header takes the next
    // one. After a range from 0x81 to 0x83 the first table belongs to 0x81, the second to 0x82.
    QList<int> waitingLeads;
    int lead = -1;
    int left = 0;
    for (const QByteArray &rawLine : text.split('\n')) {
        // Everything from a semicolon on is a comment; without one the whole line is kept.
        const QByteArray line =
            rawLine.left(rawLine.indexOf(';') < 0 ? rawLine.size() : rawLine.indexOf(';'));
        // simplified() turns tabs and runs of spaces into single spaces, so the split gives no
        // empty fields between values. A blank line still gives one empty field, which is tested
        // next.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.isEmpty() || fields[0].isEmpty())
            continue;
        if (!fields[0].startsWith("0x")) {
            section = fields[0];
            if (section == "ENDCODEPAGE")
                break;
            // The fourth word of the CPINFO line is taken as the unit expected for bytes the page
            // does not define.
            if (section == "CPINFO")
                table.unicodeDefault = fields[3].toInt(nullptr, 16);
            if (section == "DBCSTABLE") {
                // The header itself does not name its lead byte, so the result is right only if
                // the tables follow in the order of the ranges. A header without a waiting lead
                // byte would break takeFirst().
                lead = waitingLeads.takeFirst();
                // The header announces how many pairs follow. The number is decimal, unlike the
                // mappings.
                left = fields[1].toInt();
            }
            continue;
        }
        const int a = fields[0].toInt(nullptr, 16);
        const int b = fields[1].toInt(nullptr, 16);
        if (section == "MBTABLE") {
            table.singleBytes[a] = b;
        } else if (section == "WCTABLE") {
            table.wide[a] = b;
        } else if (section == "DBCSRANGE" || (section == "DBCSTABLE" && left == 0)) {
            // Both ends belong to the range.
            for (int l = a; l <= b; ++l) {
                waitingLeads << l;
                table.leadBytes << l;
            }
        } else if (section == "DBCSTABLE") {
            // The shift binds more tightly than the or: lead 0x81 with trail 0x40 becomes 0x8140.
            table.pairs[lead << 8 | a] = b;
            // Once this reaches 0 the table is complete. The section is still DBCSTABLE then, so a
            // following 0x line is told apart by the count alone and read as a new range of lead
            // bytes.
            --left;
        }
    }
    return table;
}

// The table tests run once for each of these. A page missing here would go without its whole-table
// comparison.
const int allPages[] = {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

// Restores the environment variables a test changes.
class EnvironmentGuard {
public:
    // Has to be created before the first change, since it saves what it finds.
    EnvironmentGuard() {
        // A null array marks a variable that was not set, so that the destructor removes it again
        // instead of leaving it with an empty value.
        for (const char *name : names)
            saved_.append({name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
    }
    // Runs as well when a failed QVERIFY returns early from the test, so later tests see the old
    // environment.
    ~EnvironmentGuard() {
        for (const auto &[name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

private:
    // A test that changes a further variable has to add it here, or the change would outlast the
    // test. The pointers saved with the values stay valid because they refer to string literals.
    static constexpr const char *names[] = {"KARTOLINO_CODEPAGE", "LC_ALL", "LC_CTYPE", "LANG"};
    QList<QPair<const char *, QByteArray>> saved_;
};

// Null and empty are different here: null removes the variable, while an empty array sets it to an
// empty value. The rows about empty settings depend on this.
void setOrUnset(const char *name, const QByteArray &value) {
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

} // namespace

class TestCodePage : public QObject {
    Q_OBJECT

private slots:
    void supportedPages() {
        for (int number : allPages) {
            const CodePage *cp = CodePage::byNumber(number);
            QVERIFY2(cp, qPrintable(QString::number(number)));
            QCOMPARE(cp->number(), number);
            // The range test is enough because no single-byte page in the list lies between 932
            // and 950.
            QCOMPARE(cp->isDoubleByte(), number >= 932 && number <= 950);
        }
        // Near misses such as 1249 and 1259, UTF-8 as 65001 and a negative number must all give
        // null, not a neighbouring page.
        for (int number : {0, 1, 437, 850, 1200, 1249, 1259, 20127, 28591, 65001, -1252})
            QVERIFY2(!CodePage::byNumber(number), qPrintable(QString::number(number)));
    }

    // Characters of each page both ways, as Windows converts them.
    void roundTripSamples_data() {
        // Every sample has to be an exact mapping, because the same row is checked in both
        // directions. Look-alikes belong in encodeSubstitutes.
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::string>("encoded");
        QTest::newRow("1252 Müller") << 1252 << u"Müller"_s << bytes({0x4D, 0xFC, 0x6C, 0x6C, 0x65, 0x72});
        QTest::newRow("1252 euro") << 1252 << u"5 €"_s << bytes({0x35, 0x20, 0x80});
        QTest::newRow("1252 lines") << 1252 << u"A\r\nB"_s << bytes({0x41, 0x0D, 0x0A, 0x42});
        QTest::newRow("1250") << 1250 << u"Łódź"_s << bytes({0xA3, 0xF3, 0x64, 0x9F});
        QTest::newRow("1251") << 1251 << u"Жук"_s << bytes({0xC6, 0xF3, 0xEA});
        QTest::newRow("1253") << 1253 << u"Ωμέγα"_s << bytes({0xD9, 0xEC, 0xDD, 0xE3, 0xE1});
        QTest::newRow("1254") << 1254 << u"İğ"_s << bytes({0xDD, 0xF0});
        QTest::newRow("1255") << 1255 << u"שלום"_s << bytes({0xF9, 0xEC, 0xE5, 0xED});
        QTest::newRow("1256") << 1256 << u"سلام"_s << bytes({0xD3, 0xE1, 0xC7, 0xE3});
        QTest::newRow("1256 joiners") << 1256 << u"\u200C\u200D"_s << bytes({0x9D, 0x9E});
        QTest::newRow("1257") << 1257 << u"Ąž"_s << bytes({0xC0, 0xFE});
        QTest::newRow("1258") << 1258 << u"Đ₫"_s << bytes({0xD0, 0xFE});
        QTest::newRow("874") << 874 << u"ไทย"_s << bytes({0xE4, 0xB7, 0xC2});
        QTest::newRow("932") << 932 << u"日本語"_s << bytes({0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA});
        // 0xB6 is a whole character by itself although the page is double-byte, so the decoder
        // must not join it with the "b" after it.
        QTest::newRow("932 halfwidth kana") << 932 << u"aｶb"_s << bytes({0x61, 0xB6, 0x62});
        QTest::newRow("936") << 936 << u"中文"_s << bytes({0xD6, 0xD0, 0xCE, 0xC4});
        QTest::newRow("949") << 949 << u"한국어"_s << bytes({0xC7, 0xD1, 0xB1, 0xB9, 0xBE, 0xEE});
        QTest::newRow("950") << 950 << u"中文x"_s << bytes({0xA4, 0xA4, 0xA4, 0xE5, 0x78});
    }
    void roundTripSamples() {
        QFETCH(int, number);
        QFETCH(QString, text);
        QFETCH(std::string, encoded);
        const std::u16string utf16 = text.toStdU16String();
        QCOMPARE(hex(codePageNumber(number).encode(utf16)), hex(encoded));
        QCOMPARE(units(codePageNumber(number).decode(encoded)), units(utf16));
    }

    // Characters the page cannot hold: best-fit look-alike, else '?'.
    void encodeSubstitutes_data() {
        // These rows are checked for encoding alone: Ā becomes "A", and decoding "A" does not
        // bring Ā back.
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::string>("encoded");
        QTest::newRow("1252 A macron") << 1252 << u"Ā"_s << bytes({'A'});
        QTest::newRow("1252 L stroke") << 1252 << u"Łukasz"_s << bytes({'L', 'u', 'k', 'a', 's', 'z'});
        QTest::newRow("1252 infinity") << 1252 << u"∞"_s << bytes({'8'});
        QTest::newRow("1252 fullwidth A") << 1252 << u"Ａ"_s << bytes({'A'});
        QTest::newRow("1252 no look-alike") << 1252 << u"日Ж"_s << bytes({'?', '?'});
        QTest::newRow("1250 inverted !") << 1250 << u"¡"_s << bytes({'!'});
        QTest::newRow("1251 A grave") << 1251 << u"À"_s << bytes({'A'});
        QTest::newRow("1253 acute accent") << 1253 << u"´"_s << bytes({'/'});
        QTest::newRow("1254 A macron") << 1254 << u"Ā"_s << bytes({'A'});
        QTest::newRow("1255 fullwidth !") << 1255 << u"！"_s << bytes({'!'});
        QTest::newRow("1256 A grave") << 1256 << u"À"_s << bytes({'A'});
        QTest::newRow("1257 fullwidth !") << 1257 << u"！"_s << bytes({'!'});
        QTest::newRow("1258 fullwidth !") << 1258 << u"！"_s << bytes({'!'});
        // The look-alike may even be a control byte: here it is 0x15.
        QTest::newRow("874 section sign") << 874 << u"§"_s << bytes({0x15});
        // A substitute can be longer than one byte: this single unit becomes two bytes, so the
        // encoded length cannot be taken from the number of units.
        QTest::newRow("932 cent") << 932 << u"¢"_s << bytes({0x81, 0x91});
        QTest::newRow("932 not sign") << 932 << u"¬"_s << bytes({0x81, 0xCA});
        QTest::newRow("936 cent") << 936 << u"¢"_s << bytes({0xA1, 0xE9});
        QTest::newRow("949 cent") << 949 << u"¢"_s << bytes({0xA1, 0xCB});
        QTest::newRow("950 cent") << 950 << u"¢"_s << bytes({0xA2, 0x46});
        QTest::newRow("932 Thai") << 932 << u"aไb"_s << bytes({'a', '?', 'b'});
    }
    void encodeSubstitutes() {
        QFETCH(int, number);
        QFETCH(QString, text);
        QFETCH(std::string, encoded);
        QCOMPARE(hex(codePageNumber(number).encode(text.toStdU16String())), hex(encoded));
    }

    // Each half of a surrogate pair, and every zero-width character the page does not map, gives its
    // own default byte; nothing vanishes.
    void encodeNeverDrops_data() {
        QTest::addColumn<int>("number");
        for (int number : allPages)
            QTest::newRow(qPrintable(QString::number(number))) << number;
    }
    void encodeNeverDrops() {
        QFETCH(int, number);
        const CodePage &cp = codePageNumber(number);
        // U+1F600 is one character but two UTF-16 units, so two question marks are due.
        QCOMPARE(cp.encode(u"\U0001F600"), std::string("??"));
        // A half without its partner is replaced by itself and does not swallow the letter next to
        // it.
        QCOMPARE(cp.encode(u"x\xD83Dy\xDE00"), std::string("x?y?"));
        const std::string zeroWidth = cp.encode(u"a\u200Bb\u2060c\uFEFFd");
        QCOMPARE(zeroWidth, std::string("a?b?c?d"));
        const std::string joiners = cp.encode(u"\u200C\u200D");
        QCOMPARE(joiners, number == 1256 ? bytes({0x9D, 0x9E}) : std::string("??"));
        QCOMPARE(cp.encode(u""), std::string());
        QCOMPARE(cp.decode(""), std::u16string());
        // The length counts, not a terminator: a zero unit is encoded as a zero byte.
        QCOMPARE(cp.encode(std::u16string(1, u'\0')), std::string(1, '\0'));
    }

    void windows1252EdgeBytes_data() {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("unit");
        // These bytes have no printable character in 1252. They map to the control character of
        // the same number and back, so they survive a round trip instead of turning into "?".
        for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
            QTest::newRow(qPrintable(QString::number(b, 16))) << b << b;
        QTest::newRow("80") << 0x80 << 0x20AC;
        QTest::newRow("8e") << 0x8E << 0x017D;
        QTest::newRow("9f") << 0x9F << 0x0178;
        QTest::newRow("a0") << 0xA0 << 0x00A0;
        QTest::newRow("ff") << 0xFF << 0x00FF;
    }
    void windows1252EdgeBytes() {
        QFETCH(int, byte);
        QFETCH(int, unit);
        const CodePage &cp = codePageNumber(1252);
        const std::string encoded(1, static_cast<char>(byte));
        QCOMPARE(units(cp.decode(encoded)), units(std::u16string(1, char16_t(unit))));
        QCOMPARE(hex(cp.encode(std::u16string(1, char16_t(unit)))), hex(encoded));
    }

    // Broken double-byte input. The 936 rows are Windows' own results (also checked by Wine's test
    // suite against Windows).
    void doubleByteCuts_data() {
        // A broken pair gives the page's default unit, "?" for 936, 949 and 950 but U+30FB for
        // 932. A second byte that is present is used up with the lead byte, unless it is zero.
        QTest::addColumn<int>("number");
        QTest::addColumn<std::string>("input");
        QTest::addColumn<std::u16string>("expected");
        QTest::newRow("936 whole pair") << 936 << bytes({0xBF, 0xB4}) << std::u16string(u"\u770B");
        QTest::newRow("936 lead byte last") << 936 << bytes({0xBF, 0xB4, 0xC7}) << std::u16string(u"\u770B?");
        // The zero is kept as a character of its own, so a cut name does not swallow its
        // terminator. The length 3 is given because the literal contains a zero.
        QTest::newRow("936 lead byte before 0")
            << 936 << bytes({0xBF, 0xB4, 0xC7, 0x00}) << std::u16string(u"\u770B?\0", 3);
        QTest::newRow("936 lead byte before 0, more")
            << 936 << bytes({0xBF, 0xB4, 0xC7, 0x00, 'x'}) << std::u16string(u"\u770B?\0x", 4);
        QTest::newRow("932 lead byte alone") << 932 << bytes({0x82}) << std::u16string(u"\u30FB");
        QTest::newRow("932 name cut in a character")
            << 932 << bytes({'A', 0x93, 0xFA, 0x96}) << std::u16string(u"A\u65E5\u30FB");
        // The space is no valid trail byte, yet it disappears together with the lead byte: three
        // bytes give two units.
        QTest::newRow("932 lead byte and space")
            << 932 << bytes({0x81, 0x20, 'b'}) << std::u16string(u"\u30FBb");
        QTest::newRow("932 undefined pair") << 932 << bytes({0x85, 0x40, 'b'}) << std::u16string(u"\u30FBb");
        QTest::newRow("949 lead byte last") << 949 << bytes({0xC7, 0xD1, 0xB1}) << std::u16string(u"\uD55C?");
        QTest::newRow("949 invalid trail") << 949 << bytes({0xC7, 0x20, 'b'}) << std::u16string(u"?b");
        QTest::newRow("950 lead byte last") << 950 << bytes({'a', 0xA4}) << std::u16string(u"a?");
        QTest::newRow("950 undefined pair") << 950 << bytes({0xA3, 0xFE}) << std::u16string(u"?");
        // 0x80 alone is the euro sign in 936, so it must not be taken for a lead byte.
        QTest::newRow("936 single 0x80") << 936 << bytes({0x80}) << std::u16string(u"\u20AC");
    }
    void doubleByteCuts() {
        QFETCH(int, number);
        QFETCH(std::string, input);
        QFETCH(std::u16string, expected);
        QCOMPARE(units(codePageNumber(number).decode(input)), units(expected));
    }

    // Every mapping of Microsoft's files, in both directions, and the lead bytes.
    void wholeTables_data() {
        QTest::addColumn<int>("number");
        for (int number : allPages)
            QTest::newRow(qPrintable(QString::number(number))) << number;
    }
    void wholeTables() {
        QFETCH(int, number);
        const CodePage &cp = codePageNumber(number);
        const TableFile table = readTableFile(number);
        // Fails if no CPINFO line was read, because the field then still holds -1.
        QVERIFY(table.unicodeDefault > 0);
        QCOMPARE(table.leadBytes.isEmpty(), !cp.isDoubleByte());
        // A nearly empty table would let the loops below pass without testing much, so a sensible
        // size is demanded first.
        QVERIFY(table.wide.size() > 300);

        for (int b = 0; b < 256; ++b) {
            const bool lead = table.leadBytes.contains(b);
            QCOMPARE(cp.isLeadByte(std::uint8_t(b)), lead);
            // A lead byte by itself is an incomplete pair; doubleByteCuts covers that case.
            if (lead)
                continue;
            const std::u16string got = cp.decode(std::string(1, char(b)));
            // A byte the file does not list is expected to give the default unit, so gaps in the
            // page are tested too.
            const int want = table.singleBytes.value(b, table.unicodeDefault);
            QVERIFY2(got.size() == 1 && got[0] == want,
                     qPrintable(QStringLiteral("byte %1 gives %2").arg(b, 2, 16).arg(units(got))));
        }
        for (int lead : table.leadBytes) {
            // Trail 0 is left out because a zero after a lead byte is kept as a second unit, so
            // the result would not be one unit long.
            for (int trail = 1; trail < 256; ++trail) {
                const int code = lead << 8 | trail;
                const std::u16string got = cp.decode(bytes({lead, trail}));
                // Pairs missing from the file must give exactly one default unit, which shows that
                // both bytes were used up.
                const int want = table.pairs.value(code, table.unicodeDefault);
                QVERIFY2(got.size() == 1 && got[0] == want,
                         qPrintable(QStringLiteral("pair %1 gives %2").arg(code, 4, 16).arg(units(got))));
            }
        }
        for (auto it = table.wide.cbegin(); it != table.wide.cend(); ++it) {
            // A value above 0xFF stands for two bytes, the lead byte first: 0x8CEA becomes 8C EA.
            // Anything smaller is a single byte.
            const std::string want = it.value() > 0xFF ? bytes({it.value() >> 8, it.value() & 0xFF})
                                                       : std::string(1, char(it.value()));
            const std::string got = cp.encode(std::u16string(1, char16_t(it.key())));
            QVERIFY2(got == want,
                     qPrintable(QStringLiteral("U+%1 gives %2").arg(it.key(), 4, 16).arg(hex(got))));
        }
        // Everything outside the table is the default byte.
        for (int unit = 0; unit < 0x10000; ++unit) {
            // What remains includes the surrogate halves, and each unit has to give exactly one
            // "?".
            if (table.wide.contains(unit))
                continue;
            const std::string got = cp.encode(std::u16string(1, char16_t(unit)));
            QVERIFY2(got == "?", qPrintable(QStringLiteral("U+%1 gives %2").arg(unit, 4, 16).arg(hex(got))));
        }
    }

    // Long mixed text goes through in one piece (ASCII runs and the rest interleaved).
    void longMixedText() {
        const CodePage &cp = codePageNumber(932);
        std::u16string text;
        // Every third piece is Japanese: 667 of them with two characters and 1333 times "abc" make
        // 5333 units and 6667 bytes. A mistake at a change between the two kinds would show after
        // decoding.
        for (int i = 0; i < 2000; ++i)
            text += (i % 3 == 0) ? std::u16string(u"日本") : std::u16string(u"abc");
        const std::string encoded = cp.encode(text);
        QCOMPARE(cp.decode(encoded), text);
    }

    void localeToCodePage_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("number");
        // The rows also pin how a name is read: the encoding after the dot does not count, upper
        // and lower case are alike, "@latin" and "@cyrillic" change the page, and Chinese is split
        // by region. Unknown languages get 1252.
        const struct {
            const char *locale;
            int number;
        } rows[] = {
            {"de_DE.UTF-8", 1252}, {"en_US", 1252},
            {"fr_FR@euro", 1252},  {"es_ES.utf8", 1252},
            {"it", 1252},          {"nl_BE", 1252},
            {"pt_BR.UTF-8", 1252}, {"sv_SE", 1252},
            {"da_DK", 1252},       {"nb_NO", 1252},
            {"nn_NO", 1252},       {"no_NO", 1252},
            {"fi_FI", 1252},       {"is_IS", 1252},
            {"ca_ES", 1252},       {"eu_ES", 1252},
            {"gl_ES", 1252},       {"af_ZA", 1252},
            {"id_ID", 1252},       {"ms_MY", 1252},
            {"sw_KE", 1252},       {"pl_PL.UTF-8", 1250},
            {"cs_CZ", 1250},       {"sk_SK", 1250},
            {"hu_HU", 1250},       {"sl_SI", 1250},
            {"hr_HR", 1250},       {"bs_BA", 1250},
            {"ro_RO", 1250},       {"sq_AL", 1250},
            {"sr_RS@latin", 1250}, {"ru_RU.UTF-8", 1251},
            {"uk_UA", 1251},       {"be_BY", 1251},
            {"bg_BG", 1251},       {"mk_MK", 1251},
            {"sr_RS", 1251},       {"kk_KZ", 1251},
            {"ky_KG", 1251},       {"tt_RU", 1251},
            {"mn_MN", 1251},       {"el_GR.UTF-8", 1253},
            {"tr_TR", 1254},       {"az_AZ", 1254},
            {"uz_UZ", 1254},       {"uz_UZ@cyrillic", 1251},
            {"he_IL", 1255},       {"iw_IL", 1255},
            {"yi_US", 1255},       {"ar_EG.UTF-8", 1256},
            {"fa_IR", 1256},       {"ur_PK", 1256},
            {"lt_LT", 1257},       {"lv_LV", 1257},
            {"et_EE", 1257},       {"vi_VN", 1258},
            {"th_TH.UTF-8", 874},  {"ja_JP.UTF-8", 932},
            {"ja", 932},           {"zh_CN.UTF-8", 936},
            {"zh_SG", 936},        {"zh_TW.UTF-8", 950},
            {"zh_HK", 950},        {"zh_MO", 950},
            {"ko_KR.EUC-KR", 949}, {"DE_de", 1252},
            {"C", 1252},           {"C.UTF-8", 1252},
            {"POSIX", 1252},       {"", 1252},
            {"hi_IN", 1252},       {"xx_YY", 1252},
        };
        // A row without a name could not be told apart in the test output, so the empty locale is
        // labelled "empty".
        for (const auto &row : rows)
            QTest::newRow(row.locale[0] ? row.locale : "empty")
                << QString::fromLatin1(row.locale) << row.number;
    }
    void localeToCodePage() {
        QFETCH(QString, locale);
        QFETCH(int, number);
        // The name is passed in directly, so this test does not depend on the environment.
        QCOMPARE(kartolino::ansiCodePageForLocale(locale.toStdString()), number);
    }

    void chooseCodePage_data() {
        QTest::addColumn<QByteArray>("setting"); // null: not set
        QTest::addColumn<QByteArray>("lcAll");
        QTest::addColumn<QByteArray>("lcCtype");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<int>("number"); // 0: refused
        QTest::addColumn<QString>("errorPart");
        // A default QByteArray is null, which setOrUnset turns into a removed variable;
        // QByteArray("") in the rows means set but empty.
        const QByteArray unset;
        QTest::newRow("setting wins")
            << QByteArray("1251") << QByteArray("ja_JP") << unset << unset << 1251 << "";
        QTest::newRow("double-byte setting") << QByteArray("950") << unset << unset << unset << 950 << "";
        QTest::newRow("leading zero") << QByteArray("01250") << unset << unset << unset << 1250 << "";
        // An unsupported setting is refused even though LANG would give a usable page. There is no
        // silent fallback to the locale.
        QTest::newRow("unsupported") << QByteArray("437") << unset << unset << QByteArray("de_DE") << 0
                                     << "Die Codepage \"437\"";
        QTest::newRow("UTF-8 page") << QByteArray("65001") << unset << unset << unset << 0 << "65001";
        QTest::newRow("garbage") << QByteArray("latin1") << unset << unset << unset << 0 << "\"latin1\"";
        // The whole value has to be digits; a valid number at the start is not enough. The next
        // two rows rule out a leading space and a sign as well.
        QTest::newRow("number and more") << QByteArray("1252x") << unset << unset << unset << 0 << "1252x";
        QTest::newRow("space") << QByteArray(" 1252") << unset << unset << unset << 0 << "\" 1252\"";
        QTest::newRow("sign") << QByteArray("+1252") << unset << unset << unset << 0 << "+1252";
        // The number is far too large for an int and has to be refused like an unsupported page,
        // not wrapped round to some other number.
        QTest::newRow("huge") << QByteArray("99999999999999999999") << unset << unset << unset << 0
                              << "nicht unterstützt";
        QTest::newRow("empty setting is no setting")
            << QByteArray("") << QByteArray("ru_RU.UTF-8") << unset << unset << 1251 << "";
        QTest::newRow("LC_ALL first")
            << unset << QByteArray("el_GR") << QByteArray("ja_JP") << QByteArray("ko_KR") << 1253 << "";
        QTest::newRow("empty LC_ALL skipped")
            << unset << QByteArray("") << QByteArray("ja_JP") << QByteArray("ko_KR") << 932 << "";
        QTest::newRow("LANG last") << unset << unset << QByteArray("") << QByteArray("zh_TW.UTF-8") << 950
                                   << "";
        QTest::newRow("nothing set") << unset << unset << unset << unset << 1252 << "";
        // "C" counts as a set locale, so the search stops there with 1252 and LANG is not
        // consulted.
        QTest::newRow("C locale") << unset << QByteArray("C") << unset << QByteArray("pl_PL") << 1252 << "";
    }
    void chooseCodePage() {
        QFETCH(QByteArray, setting);
        QFETCH(QByteArray, lcAll);
        QFETCH(QByteArray, lcCtype);
        QFETCH(QByteArray, lang);
        QFETCH(int, number);
        QFETCH(QString, errorPart);
        // Stands before the first change so that the old values are the ones saved.
        EnvironmentGuard guard;
        // All four variables are set or removed in every row, so nothing from the environment of
        // the test run can decide the result.
        setOrUnset("KARTOLINO_CODEPAGE", setting);
        setOrUnset("LC_ALL", lcAll);
        setOrUnset("LC_CTYPE", lcCtype);
        setOrUnset("LANG", lang);

        const kartolino::CodePageChoice choice = kartolino::chooseCodePage();
        if (number == 0) {
            QVERIFY(!choice.codePage);
            // The message is read as UTF-8, which matters for the umlauts and the dash compared
            // below.
            const QString error = QString::fromStdString(choice.error);
            QVERIFY2(error.contains(errorPart), qPrintable(error));
            // Every refusal has to list the supported pages, whatever was wrong with the setting.
            QVERIFY2(error.contains(u"874, 932, 936, 949, 950, 1250–1258"_s), qPrintable(error));
            QVERIFY(error.endsWith('.'));
        } else {
            // On failure the message of the choice itself is printed, which says why no page was
            // chosen.
            QVERIFY2(choice.codePage, choice.error.c_str());
            QCOMPARE(choice.codePage->number(), number);
            // Page and error exclude each other: a chosen page comes with an empty message.
            QVERIFY(choice.error.empty());
        }
    }
};

QTEST_MAIN(TestCodePage)
#include "test_codepage.moc"

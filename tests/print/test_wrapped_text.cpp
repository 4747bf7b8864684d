// Word wrapping of the address and notes blocks on a recording page.

#include "print/print_layouts.h"
#include "recording_canvas.h"
#include "store/codepage.h"

#include <QTest>

using namespace kartolino;

class TestWrappedText : public QObject {
    Q_OBJECT
private slots:
    void wraps_data();
    void wraps();
    void doubleByteWordsKeepWholeCharacters();
    void doubleByteWordStopsBeforeHalfACharacter();
};

// Each entry of drawn is "T x y text". endX is where the last word starts, not where it ends:
// after "Cd" drawn at 240 it is 240.
void TestWrappedText::wraps_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pageWidth");
    QTest::addColumn<QStringList>("drawn");
    QTest::addColumn<int>("endX");
    QTest::addColumn<int>("endY");

    // Every character is 10 pixels wide; the text starts on the line y = 1000.
    QTest::newRow("empty text") << QString() << 4800 << QStringList{"T 200 1000 "} << 200 << 1000;
    QTest::newRow("one long word is never tested")
        << u"Abcdefghijklmnop"_qs << 150 << QStringList{"T 200 1000 Abcdefghijklmnop"} << 200 << 1000;
    // "Weg " with its space is 40 pixels wide, which puts "1" at 240. The line break goes back to
    // 200 and down by 100.
    QTest::newRow("CR LF lines") << u"Weg 1\r\nOrt"_qs << 4800
                                 << QStringList{"T 200 1000 Weg ", "T 240 1000 1", "T 200 1100 Ort"} << 200
                                 << 1100;
    QTest::newRow("lone LF joins the words")
        << u"Ab\nCd"_qs << 4800 << QStringList{"T 200 1000 AbCd"} << 200 << 1000;
    QTest::newRow("empty line") << u"Ab\r\n\r\nCd"_qs << 4800
                                << QStringList{"T 200 1000 Ab", "T 200 1100 ", "T 200 1200 Cd"} << 200
                                << 1200;
    QTest::newRow("trailing line break")
        << u"Ab\r\n"_qs << 4800 << QStringList{"T 200 1000 Ab", "T 200 1100 "} << 200 << 1100;
    QTest::newRow("two spaces: the second is a word of its own")
        << u"Ab  Cd"_qs << 4800 << QStringList{"T 200 1000 Ab ", "T 230 1000  ", "T 240 1000 Cd"} << 240
        << 1000;
    // A word is measured together with its space: "Cd " runs from 230 to 260, and reaching the
    // page width exactly still fits. With 259 in the next row it moves down.
    QTest::newRow("exact fit at the page width")
        << u"Ab Cd Ef"_qs << 260 << QStringList{"T 200 1000 Ab ", "T 230 1000 Cd ", "T 260 1000 Ef"} << 260
        << 1000;
    QTest::newRow("one pixel short of fitting")
        << u"Ab Cd Ef"_qs << 259 << QStringList{"T 200 1000 Ab ", "T 200 1100 Cd ", "T 230 1100 Ef"} << 230
        << 1100;
    // The first word is tested as well: 12 characters from 200 end at 320, beyond 300. It is then
    // drawn on the next line although it does not fit there either, and "Xy " has to move down
    // again.
    QTest::newRow("word wider than the line leaves the first line empty")
        << u"Abcdefghijk Xy Z"_qs << 300
        << QStringList{"T 200 1100 Abcdefghijk ", "T 200 1200 Xy ", "T 230 1200 Z"} << 230 << 1200;
    // "Cdefghijkl" would end at 330, beyond 300, yet it stays because no space follows it before
    // the line break.
    QTest::newRow("last word of a line is not tested")
        << u"Ab Cdefghijkl\r\nX"_qs << 300
        << QStringList{"T 200 1000 Ab ", "T 230 1000 Cdefghijkl", "T 200 1100 X"} << 200 << 1100;
    const QString a255(255, u'a');
    // The 45 characters beyond the limit are dropped, and the space is not drawn either: 255
    // characters take 2550 pixels, so "b" starts at 2750.
    QTest::newRow("300-character word keeps 255, the space still ends it")
        << QString(300, u'a') + u" b"_qs << 10000 << QStringList{"T 200 1000 " + a255, "T 2750 1000 b"}
        << 2750 << 1000;
    // The text passes through the code page, so the character is measured and drawn as "?".
    QTest::newRow("character outside the code page")
        << u"中 x"_qs << 4800 << QStringList{"T 200 1000 ? ", "T 220 1000 x"} << 220 << 1000;
}

void TestWrappedText::wraps() {
    QFETCH(QString, text);
    QFETCH(int, pageWidth);
    QFETCH(QStringList, drawn);
    QFETCH(int, endX);
    QFETCH(int, endY);

    RecordingCanvas canvas;
    canvas.width = pageWidth;
    PrintCursor cursor{-5, 1000}; // x is ignored: the text starts at the margin
    PrintWrappedText(canvas, *CodePage::byNumber(1252), cursor, text);
    QCOMPARE(canvas.drawing(true), drawn);
    // The cursor is handed back changed, so a caller can see where the text ended.
    QCOMPARE(cursor.x, endX);
    QCOMPARE(cursor.y, endY);
}

void TestWrappedText::doubleByteWordsKeepWholeCharacters() {
    const CodePage *shiftJis = CodePage::byNumber(932);
    QVERIFY(shiftJis);
    RecordingCanvas canvas;
    PrintCursor cursor{0, 300};
    // The first word is five bytes but three characters. It advances by 30 pixels, so the width
    // follows the characters.
    PrintWrappedText(canvas, *shiftJis, cursor, u"日本 語"_qs);
    QCOMPARE(canvas.drawing(), (QStringList{u"T 200 300 日本 "_qs, u"T 230 300 語"_qs}));
}

void TestWrappedText::doubleByteWordStopsBeforeHalfACharacter() {
    // 128 two-byte characters are 256 bytes: the word keeps 127 of them (and the space in the last
    // byte), not a lone lead byte.
    RecordingCanvas canvas;
    PrintCursor cursor{0, 300};
    PrintWrappedText(canvas, *CodePage::byNumber(932), cursor, QString(128, u'日') + u" x"_qs);
    QCOMPARE(canvas.texts(), (QStringList{QString(127, u'日') + u' ', u"x"_qs}));
}

QTEST_MAIN(TestWrappedText)
#include "test_wrapped_text.moc"

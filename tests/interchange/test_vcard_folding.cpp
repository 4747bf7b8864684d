// Folding long vCard lines at 75 octets: the shared function behind the vCard export and the card
// patching of the sync, fed with valid text and with bytes that are no UTF-8 at all.

#include "interchange/vcard.h"

#include <QTest>

using namespace kartolino::interchange;

class VCardFolding : public QObject {
    Q_OBJECT
private slots:
    void folds_data();
    void folds();
};

void VCardFolding::folds_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("validUtf8"); // then no fold may split a character

    QTest::newRow("short") << QByteArray("FN:Anna") << true;
    QTest::newRow("exactly 75") << QByteArray("NOTE:") + QByteArray(70, 'x') << true;
    QTest::newRow("76 ASCII") << QByteArray("NOTE:") + QByteArray(71, 'x') << true;
    QTest::newRow("long ASCII") << QByteArray("NOTE:") + QByteArray(1000, 'x') << true;
    // A two-byte umlaut and a four-byte emoji at every position around the first and second fold.
    for (int shift = 0; shift < 5; ++shift) {
        const QByteArray pad(68 + shift, 'a');
        QTest::addRow("umlaut at %d", 73 + shift)
            << QByteArray("NOTE:") + pad + QString(u"ü..."_qs).toUtf8() + pad << true;
        QTest::addRow("emoji at %d", 73 + shift)
            << QByteArray("NOTE:") + pad + QString(u"😀ö"_qs).repeated(40).toUtf8() << true;
    }
    QTest::newRow("only umlauts") << QByteArray("NOTE:") + QString(u"äöüß€"_qs).repeated(60).toUtf8() << true;
    // Found by fuzzing the card patcher: 74 continuation bytes in a row left the fold where it
    // began, and the loop never ended.
    QTest::newRow("74 continuation bytes (80-byte input)")
        << QByteArray("TEL;") + QByteArray(74, '\xB7') + QByteArray(":h") << false;
    QTest::newRow("75 continuation bytes") << QByteArray("TEL;") + QByteArray(75, '\xB7') + ":h" << false;
    QTest::newRow("1000 continuation bytes") << QByteArray("NOTE:") + QByteArray(1000, '\x80') << false;
    QTest::newRow("lead byte then continuations")
        << QByteArray("NOTE:") + '\xE2' + QByteArray(300, '\xBF') + "x" << false;
}

void VCardFolding::folds() {
    QFETCH(QByteArray, line);
    QFETCH(bool, validUtf8);

    QByteArray out = "BEGIN:VCARD\r\n";
    const qsizetype start = out.size();
    appendFolded(out, line);
    QVERIFY(out.endsWith("\r\n"));
    QVERIFY(out.startsWith("BEGIN:VCARD\r\n")); // appended, nothing before touched

    const QList<QByteArray> pieces = out.sliced(start).chopped(2).split('\n');
    QByteArray unfolded;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QByteArray piece = pieces[i];
        if (i + 1 < pieces.size()) {
            QVERIFY2(piece.endsWith('\r'), piece.constData());
            piece.chop(1);
        }
        QVERIFY2(piece.size() <= 75, QByteArray::number(piece.size()).constData());
        if (i > 0) {
            QVERIFY(piece.startsWith(' '));
            piece.remove(0, 1);
            QVERIFY(!piece.isEmpty()); // every fold takes something
        }
        if (validUtf8) {
            // A piece that begins with a continuation byte would mean a split character.
            QVERIFY(piece.isEmpty() || (static_cast<unsigned char>(piece[0]) & 0xC0) != 0x80);
        }
        unfolded += piece;
    }
    QCOMPARE(unfolded, line);
}

QTEST_GUILESS_MAIN(VCardFolding)
#include "test_vcard_folding.moc"

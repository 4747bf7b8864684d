// The pictures and the click sound compiled into the program, and the production click player.

#include "ui/common/desktop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSoundEffect>
#include <QtEndian>
#include <QtTest>

namespace {

quint16 u16(const QByteArray &b, qsizetype at) {
    return qFromLittleEndian<quint16>(b.constData() + at);
}
quint32 u32(const QByteArray &b, qsizetype at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}

} // namespace

class TestResources : public QObject {
    Q_OBJECT

private slots:
    void pictures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("grey");
        QTest::newRow("icon 16") << ":/images/kartolino16.png" << QSize(16, 16) << false;
        QTest::newRow("icon 32") << ":/images/kartolino32.png" << QSize(32, 32) << false;
        QTest::newRow("icon 48") << ":/images/kartolino48.png" << QSize(48, 48) << false;
        QTest::newRow("icon 256") << ":/images/kartolino256.png" << QSize(256, 256) << false;
        QTest::newRow("logo") << ":/images/logo.png" << QSize(90, 100) << false;
        QTest::newRow("letter") << ":/images/letter.png" << QSize(20, 20) << false;
        QTest::newRow("letter greyed") << ":/images/letter_disabled.png" << QSize(20, 20) << true;
        QTest::newRow("computers") << ":/images/computers.png" << QSize(20, 20) << false;
        QTest::newRow("computers greyed") << ":/images/computers_disabled.png" << QSize(20, 20) << true;
        QTest::newRow("check") << ":/images/check.png" << QSize(18, 18) << false;
        QTest::newRow("cancel") << ":/images/cancel.png" << QSize(18, 18) << false;
        QTest::newRow("printer") << ":/images/printer.png" << QSize(32, 32) << false;
    }
    void pictures() {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QFETCH(bool, grey);
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(image.size(), size);
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        int drawn = 0;
        bool allGrey = true;
        for (int y = 0; y < argb.height(); ++y)
            for (int x = 0; x < argb.width(); ++x) {
                const QRgb p = argb.pixel(x, y);
                if (qAlpha(p) > 0) {
                    ++drawn;
                    allGrey = allGrey && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
                }
            }
        // Something is drawn, and the picture does not fill its square edge to edge.
        QVERIFY(drawn > size.width() * size.height() / 5);
        QVERIFY(drawn < size.width() * size.height());
        QCOMPARE(allGrey, grey);
    }

    // A greyed picture keeps the outline of its coloured one.
    void greyedVariantsMatchTheirPictures_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("letter") << "letter";
        QTest::newRow("computers") << "computers";
    }
    void greyedVariantsMatchTheirPictures() {
        QFETCH(QString, name);
        const QImage colour = QImage(":/images/" + name + ".png").convertToFormat(QImage::Format_ARGB32);
        const QImage greyed =
            QImage(":/images/" + name + "_disabled.png").convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(greyed.size(), colour.size());
        for (int y = 0; y < colour.height(); ++y)
            for (int x = 0; x < colour.width(); ++x)
                QCOMPARE(qAlpha(greyed.pixel(x, y)) > 0, qAlpha(colour.pixel(x, y)) > 0);
    }

    void clickIsEightBitMonoPcm() {
        QFile file(QStringLiteral(":/sounds/click.wav"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray wav = file.readAll();
        QVERIFY(wav.size() >= 44);
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QCOMPARE(qsizetype(u32(wav, 4)), wav.size() - 8);
        QCOMPARE(wav.mid(8, 4), QByteArray("WAVE"));

        // Walk the chunks (each padded to an even length) for "fmt " and "data".
        qsizetype fmt = -1, data = -1;
        quint32 dataSize = 0;
        for (qsizetype at = 12; at + 8 <= wav.size();) {
            const QByteArray id = wav.mid(at, 4);
            const quint32 length = u32(wav, at + 4);
            QVERIFY2(at + 8 + qsizetype(length) <= wav.size(), "chunk runs past the end of the file");
            if (id == "fmt ")
                fmt = at + 8;
            else if (id == "data")
                data = at + 8, dataSize = length;
            at += 8 + length + (length & 1);
        }
        QVERIFY(fmt > 0);
        QVERIFY(data > 0);
        QCOMPARE(u16(wav, fmt), quint16(1));         // PCM
        QCOMPARE(u16(wav, fmt + 2), quint16(1));     // mono
        QCOMPARE(u32(wav, fmt + 4), quint32(22050)); // samples per second
        QCOMPARE(u32(wav, fmt + 8), quint32(22050)); // bytes per second
        QCOMPARE(u16(wav, fmt + 12), quint16(1));    // bytes per sample frame
        QCOMPARE(u16(wav, fmt + 14), quint16(8));    // bits per sample
        QCOMPARE(dataSize, quint32(247));

        // It starts and ends at the quiet middle of unsigned 8-bit samples, so it does not pop,
        // and it is audible in between.
        const auto sample = [&](int i) { return int(quint8(wav.at(data + i))); };
        QVERIFY(qAbs(sample(0) - 128) <= 2);
        QVERIFY(qAbs(sample(246) - 128) <= 2);
        int loudest = 0;
        for (int i = 0; i < 247; ++i)
            loudest = qMax(loudest, qAbs(sample(i) - 128));
        QVERIFY(loudest >= 40);
    }

    void soundEffectAcceptsTheClick() {
        QSoundEffect effect;
        effect.setSource(QUrl(QStringLiteral("qrc:/sounds/click.wav")));
        QTRY_VERIFY(effect.status() == QSoundEffect::Ready || effect.status() == QSoundEffect::Error);
        QCOMPARE(effect.status(), QSoundEffect::Ready);
    }

    // Whether or not the machine has a sound device: playing returns at once and the program goes
    // on (here: no device under the test runner, so silence).
    void playClickReturnsPromptly() {
        kartolino::Desktop &desktop = kartolino::Desktop::instance();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 10; ++i)
            desktop.playClick();
        QVERIFY2(timer.elapsed() < 2000, "playClick held up its caller");
        QTest::qWait(100); // let a player, if there is one, run in the background
        desktop.playClick();
    }
};

QTEST_MAIN(TestResources)
#include "test_resources.moc"

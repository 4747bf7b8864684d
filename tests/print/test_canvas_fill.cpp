// The page canvas fills each text's cell white before drawing it, so a text covers what was drawn
// there before: checked on the rasterised PDF, also where the canvas leaves the fill out.

#include "pdf_raster.h"
#include "print/page_canvas.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

using namespace kartolino;
using namespace kartolino::test;

namespace {

int darkPixels(const QImage &page, const QRect &area) {
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            dark += qGray(page.pixel(x, y)) < 128;
    return dark;
}

} // namespace

class TestCanvasFill : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Draws `first` in 10 pt at `top`, an optional line through it, then `second` at the offset;
    // returns the page and the cell of `second` (the blank text's box in canvas pixels).
    QImage draw(const QString &first, bool line, const QString &second, int top, QPoint offset, QRect *cell) {
        const QString path = dir.filePath(QStringLiteral("fill-%1.pdf").arg(QTest::currentDataTag()));
        {
            QPdfWriter writer(path);
            writer.setResolution(DesignResolution);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
            PainterCanvas canvas(writer);
            canvas.setFontName(QStringLiteral("Arial"));
            canvas.setFontSize(10);
            const int width = canvas.textWidth(second);
            canvas.beginDoc();
            canvas.textOut(600, top, first);
            if (line)
                canvas.line(500, top + 40, 1500, top + 40);
            if (!second.isNull())
                canvas.textOut(600 + offset.x(), top + offset.y(), second);
            canvas.endDoc();
            QFont font(QStringLiteral("Arial"));
            font.setPixelSize(83);
            const QFontMetrics metrics(font, &writer);
            // Inside the cell, away from its antialiased edges.
            *cell = QRect(600 + offset.x(), top + offset.y(), width, metrics.height()).adjusted(3, 3, -3, -3);
        }
        return rasterisePdfPage(path, 600, QRect(0, 0, 2000, 1200)); // the corner the texts are in
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // `second` holds no ink of its own: after it, its cell must be white, although the text or
    // line before left ink there (checked by drawing without it).
    void laterTextCoversEarlierInk_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("line");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("top");
        QTest::addColumn<QPoint>("offset");
        QTest::newRow("same line, inside the text")
            << "WWWWWWWWWWWW" << false << "      " << 600 << QPoint(120, 0);
        QTest::newRow("the line below, half way up")
            << "WWWWWWWWWWWW" << false << "      " << 600 << QPoint(60, 50);
        // The earlier ink begins higher up the page than the later cell: it is still found.
        QTest::newRow("the line below, half way up, lower on the page")
            << "WWWWWWWWWWWW" << false << "      " << 740 << QPoint(60, 50);
        QTest::newRow("the line above, reaching down")
            << "gggggggggggg" << false << "      " << 600 << QPoint(60, -30);
        QTest::newRow("a line under the text") << "" << true << "      " << 600 << QPoint(0, 0);
        // A character of no font of the canvas: QPainter's own way, with its own fill.
        QTest::newRow("earlier text in a fallback font")
            << "WWWWW\u4E2D\u6587WWWWW" << false << "      " << 600 << QPoint(120, 0);
        QTest::newRow("a decomposed umlaut")
            << "WWWWWWWWWWWW" << false << QString::fromUtf16(u" \u0308     ") << 600 << QPoint(120, 0);
    }
    void laterTextCoversEarlierInk() {
        QFETCH(QString, first);
        QFETCH(bool, line);
        QFETCH(QString, second);
        QFETCH(int, top);
        QFETCH(QPoint, offset);
        QRect cell;
        const QImage without = draw(first, line, QString(), top, offset, &cell);
        const QImage with = draw(first, line, second, top, offset, &cell);
        QVERIFY2(darkPixels(without, cell) > 50, "the case draws no ink under the later cell");
        if (second.trimmed().isEmpty())
            QCOMPARE(darkPixels(with, cell), 0);
        else
            // Only the later text's own ink is left: far less than before.
            QVERIFY(darkPixels(with, cell) < darkPixels(without, cell) / 4);
    }
};

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    TestCanvasFill test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_canvas_fill.moc"

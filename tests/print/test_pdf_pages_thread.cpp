// A PDF file is painted on a thread of its own, with texts shaped ahead on the layout's thread;
// a printer is painted as it is drawn. Both must give the same pages, and a PDF given up half way
// must end cleanly.

#include "pdf_raster.h"
#include "pdf_text.h"
#include "print/page_canvas.h"

#include <QGuiApplication>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

using namespace kartolino;
using namespace kartolino::test;

namespace {

// A document of several pages with what the layouts use: fonts, sizes, bold, an underlined
// sender line, lines, a clip, umlauts, ligature pairs, kerning pairs, characters of a fallback font,
// right-to-left text, marks, soft hyphens, texts drawn over earlier ones and the same texts in
// two fonts.
void drawDocument(PageCanvas &canvas, int pages) {
    const QStringList samples = {
        QStringLiteral("Müller-Lüdenscheidt, Jürgen 17"),
        QStringLiteral("Hauptstraße 5 ⏎ 50667 Köln"),
        QStringLiteral("AVATAR Wolf Tüffi office fl"),
        QStringLiteral("0221 99 12 34"),
        QStringLiteral("mail@example.org"),
        QString::fromUtf16(u"\u4E2D\u6587 Zhōng Wén"),
        QString::fromUtf16(u"\u0623\u062D\u0645\u062F Ahmad"),
        QString::fromUtf16(u"Zoe\u0308 Ba\u0308r"),
        // A soft hyphen shows only where a line breaks at it: never in a text of its own.
        QString::fromUtf16(u"Donau\u00ADdampf Schiff\u00AD"),
    };
    canvas.setFontName(QStringLiteral("Arial"));
    canvas.setFontSize(10);
    canvas.beginDoc();
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            canvas.newPage();
        canvas.setBold(true);
        canvas.setFontSize(14);
        canvas.textOut(300, 200, QStringLiteral("Adressenliste Seite %1").arg(page + 1));
        // A text the page also has in its small font: shaped glyphs are the font's own.
        canvas.textOut(2400, 200, samples[page % samples.size()]);
        canvas.setBold(false);
        canvas.setFontSize(10);
        canvas.line(300, 330, 4500, 330);
        for (int row = 0; row < 40; ++row) {
            const int y = 400 + row * 120;
            const QString &text = samples[(row + page) % samples.size()];
            canvas.textOut(300, y, text);
            canvas.textOut(2400, y, QStringLiteral("%1 / %2").arg(page).arg(row));
            if (row % 7 == 3) {
                // Over the text before it: the cell must cover it.
                canvas.textOut(500, y + 20, QStringLiteral("      "));
            }
            if (row % 11 == 5) {
                canvas.setUnderline(true);
                canvas.setFontSize(7);
                canvas.textOut(3400, y, QStringLiteral("Absender: Jörg, Weg 1"));
                canvas.setUnderline(false);
                canvas.setFontSize(10);
            }
        }
        canvas.setClip(QRect(300, 5400, 1000, 100));
        canvas.textOut(300, 5400,
                       QStringLiteral("Dieser Text ist länger als sein Feld und wird abgeschnitten"));
        canvas.setClip(QRect());
        canvas.line(300, 5600, 1300, 5700);
    }
}

void setUp(QPagedPaintDevice &device) {
    device.setPageSize(QPageSize(QPageSize::A4));
    device.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

} // namespace

class TestPdfPagesThread : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // The printer (here one that writes a PDF, but through the printer's way) is the reference.
    void pdfWriterPaintsWhatThePrinterPaints() {
        const int pages = 4;
        const QString threaded = dir.filePath(QStringLiteral("writer.pdf"));
        {
            QPdfWriter writer(threaded);
            writer.setResolution(DesignResolution);
            setUp(writer);
            PainterCanvas canvas(writer);
            drawDocument(canvas, pages);
            canvas.endDoc();
        }
        const QString direct = dir.filePath(QStringLiteral("printer.pdf"));
        {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(direct);
            printer.setResolution(DesignResolution);
            setUp(printer);
            PainterCanvas canvas(printer);
            drawDocument(canvas, pages);
            canvas.endDoc();
        }
        const QList<QImage> got = rasterisePdf(threaded, 300);
        const QList<QImage> expected = rasterisePdf(direct, 300);
        QCOMPARE(got.size(), pages);
        QCOMPARE(expected.size(), pages);
        for (int page = 0; page < pages; ++page) {
            QVERIFY2(got[page] == expected[page],
                     qPrintable(QStringLiteral("page %1 differs").arg(page + 1)));
        }
        const QString text = pdfPages(threaded).join(u'\f');
        QCOMPARE(text, pdfPages(direct).join(u'\f'));
        QVERIFY(text.contains(QStringLiteral("Müller-Lüdenscheidt, Jürgen 17")));
        QVERIFY(text.contains(QStringLiteral("Absender: Jörg, Weg 1")));
    }

    // Given up after some pages, or left without an end: the painting thread stops, and the next
    // document on a new writer is whole.
    void givenUpHalfWay_data() {
        QTest::addColumn<bool>("abort");
        QTest::newRow("abortDoc") << true;
        QTest::newRow("canvas destroyed while open") << false;
    }
    void givenUpHalfWay() {
        QFETCH(bool, abort);
        {
            QPdfWriter writer(dir.filePath(QStringLiteral("given-up.pdf")));
            writer.setResolution(DesignResolution);
            setUp(writer);
            PainterCanvas canvas(writer);
            drawDocument(canvas, 12);
            QVERIFY(canvas.documentOpen());
            if (abort) {
                canvas.abortDoc();
                QVERIFY(!canvas.documentOpen());
                canvas.textOut(300, 300,
                               QStringLiteral("nach dem Abbruch")); // ignored, as on a closed canvas
            }
        }
        const QString next = dir.filePath(QStringLiteral("next.pdf"));
        {
            QPdfWriter writer(next);
            writer.setResolution(DesignResolution);
            setUp(writer);
            PainterCanvas canvas(writer);
            drawDocument(canvas, 2);
            canvas.endDoc();
        }
        const QString text = pdfPages(next).join(u'\f');
        QVERIFY(text.contains(QStringLiteral("Adressenliste Seite 2")));
        QCOMPARE(rasterisePdf(next, 50).size(), 2);
    }
};

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    TestPdfPagesThread test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_pdf_pages_thread.moc"

// Each layout through the real printer into a PDF file, read back with pdftotext.

#include "core/contact.h"
#include "core/contact_lookup.h"
#include "message_box_answerer.h"
#include "print/page_canvas.h"
#include "print/print_layouts.h"
#include "record_files.h"
#include "recording_desktop.h"
#include "store/record_store.h"
#include "ui/print/print_frm.h"
#include "ui/print/printer_canvas.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kartolino;

namespace {

// The text of the PDF, one string per page.
QStringList pdfPages(const QString &path) {
    // A missing tool ends the whole run through qFatal, because QVERIFY returns without a value
    // and so cannot be used in a function that returns a list.
    const QString tool = QStandardPaths::findExecutable(u"pdftotext"_qs);
    if (tool.isEmpty())
        qFatal("pdftotext is missing (poppler-utils)");
    QProcess process;
    process.start(tool, {u"-layout"_qs, path, u"-"_qs});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        qFatal("pdftotext failed: %s", process.readAllStandardError().constData());
    // pdftotext ends each page with a form feed, so "a\fb\f" splits into "a", "b" and an empty
    // string. That last piece is dropped, or every page count would be one too high.
    QStringList pages = QString::fromUtf8(process.readAllStandardOutput()).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The first page rasterised in grey at `dpi`, cut to `area` (in the raster's pixels).
QImage rasterise(const QString &path, int dpi, const QRect &area) {
    const QString tool = QStandardPaths::findExecutable(u"pdftoppm"_qs);
    if (tool.isEmpty())
        qFatal("pdftoppm is missing (poppler-utils)");
    QTemporaryDir dir;
    const QString prefix = dir.filePath(u"page"_qs);
    QProcess process;
    // With -singlefile, pdftoppm writes only the first page and adds no page number to the name;
    // together with -gray the result is exactly the prefix plus ".pgm", the name loaded below.
    process.start(tool,
                  {u"-gray"_qs, u"-singlefile"_qs, u"-r"_qs, QString::number(dpi), u"-x"_qs,
                   QString::number(area.x()), u"-y"_qs, QString::number(area.y()), u"-W"_qs,
                   QString::number(area.width()), u"-H"_qs, QString::number(area.height()), path, prefix});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        qFatal("pdftoppm failed: %s", process.readAllStandardError().constData());
    QImage image(prefix + u".pgm"_qs);
    if (image.isNull())
        qFatal("pdftoppm wrote no readable page");
    return image;
}

// Rows of `image` holding a run of at least `length` dark pixels.
QList<int> rowsWithDarkRun(const QImage &image, int length) {
    // A single lighter pixel resets the run, so letters with gaps between their strokes do not add
    // up to a line.
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0, longest = 0;
        for (int x = 0; x < image.width(); ++x) {
            run = qGray(image.pixel(x, y)) < 128 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= length)
            rows << y;
    }
    return rows;
}

bool rowHasDarkPixel(const QImage &image, int y) {
    for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 128)
            return true;
    return false;
}

} // namespace

// Every test takes CurrentPrinter() by reference and sets output format, resolution and file name
// itself before anything is printed.
class TestPdfOutput : public QObject {
    Q_OBJECT
private slots:
    void eachLayoutPrintsToPdf();
    void abortedDocumentLeavesNoFile();
    void linesAreSolidDevicePixels();
};

void TestPdfOutput::eachLayoutPrintsToPdf() {
    QTemporaryDir dir;
    RecordStore store(test::westernCodePage());
    // The data file goes into the temporary directory, while the store keeps its own temp path.
    store.setPaths(dir.filePath(u"Records.dat"_qs), store.tempPath());
    QList<Contact> records;
    QStringList names;
    for (int i = 0; i < 30; ++i) {
        // The number is padded to two digits, "Kontakt 00" to "Kontakt 29", so that no name is the
        // beginning of another. The telephone numbers are not padded: record 0 gets 03012340.
        Contact c =
            test::contact(u"Kontakt %1"_qs.arg(i, 2, 10, QLatin1Char('0')), u"0301234%1"_qs.arg(i));
        c.Handy = u"0170%1"_qs.arg(i);
        names << c.Name;
        records << c;
    }
    // Only record 0 gets an address, a note and a mail address. It is also the contact handed to
    // the dialog, so layouts B and C draw on it.
    records[0].Anschrift = u"Hauptstraße 5\r\n12345 Musterstadt"_qs;
    records[0].Bemerkung = u"Kunde seit 2001"_qs;
    records[0].EMail = u"kontakt@example.org"_qs;
    QVERIFY(test::writeRecordFile(store.dataPath(), records));
    store.OpenRecordFile();

    QPrinter &printer = CurrentPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setResolution(600);
    test::RecordingDesktop desktop;
    // A failure's message box would otherwise wait for a click that never comes.
    test::MessageBoxAnswerer answerer;
    TPrintFrm dialog(
        nullptr, store.codePage(), names,
        [&store](const QStringList &entries) { return findContactsByName(store, entries); }, records[0]);
    dialog.show();
    // QAbstractButton covers push buttons, check boxes and radio buttons, so one helper serves
    // them all. Clicking a check box toggles it, and the dialog stays the same for all three
    // layouts, so the options carry over from one to the next.
    auto press = [&](const char *name) {
        auto *button = dialog.findChild<QAbstractButton *>(QLatin1String(name));
        QVERIFY(button);
        button->click();
    };
    // The file name has to be set before the click, which does the printing. Reading the first box
    // with value(0) gives an empty entry instead of an index error when none was shown.
    auto print = [&](const QString &path) {
        printer.setOutputFileName(path);
        press("PrintBtn");
        QVERIFY2(answerer.shown.isEmpty(), qPrintable(answerer.shown.value(0).text));
    };

    // A: the address list with every option; 30 entries of eight lines need several pages.
    const QString list = dir.filePath(u"list.pdf"_qs);
    dialog.findChild<QLineEdit *>(u"Edit1"_qs)->setText(u"Meine Adressen"_qs);
    press("CheckBox1");
    press("CheckBox2");
    press("CheckBox3");
    print(list);
    QStringList pages = pdfPages(list);
    // Only the lower bound is tested, since where the pages break depends on the font's
    // measurements.
    QVERIFY(pages.size() >= 2);
    QVERIFY(pages[0].contains(u"Meine Adressen"_qs));
    QVERIFY(pages[0].contains(u"1. Kontakt 00"_qs));
    QVERIFY(pages[0].contains(u"Hauptstraße 5"_qs));
    QVERIFY(pages[0].contains(u"12345 Musterstadt"_qs));
    QVERIFY(pages[0].contains(u"Telefon: 03012340"_qs));
    QVERIFY(pages[0].contains(u"Handy: 01700"_qs));
    QVERIFY(pages[0].contains(u"Email: kontakt@example.org"_qs));
    QVERIFY(pages[0].contains(u"Kunde seit 2001"_qs));
    QVERIFY(pages.last().contains(u"30. Kontakt 29"_qs));
    // The heading belongs to the first page alone, so it is counted over all pages joined.
    QCOMPARE(pages.join(QString()).count(u"Meine Adressen"_qs), 1);
    QCOMPARE(pages.join(QString()).count(u"Kontakt "_qs), 30);

    // B: the shown contact, default options.
    const QString single = dir.filePath(u"single.pdf"_qs);
    press("RadioButton2");
    // A second click on each box takes back the options switched on for layout A.
    press("CheckBox1");
    press("CheckBox2");
    press("CheckBox3");
    print(single);
    pages = pdfPages(single);
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages[0].contains(u"Kontakt 00"_qs));
    QVERIFY(pages[0].contains(u"FirmaTel:"_qs));
    QVERIFY(!pages[0].contains(u"Adresse:"_qs));
    QVERIFY(!pages[0].contains(u"Kontakt 01"_qs));

    // C: the label.
    const QString label = dir.filePath(u"label.pdf"_qs);
    press("RadioButton3");
    print(label);
    pages = pdfPages(label);
    QCOMPARE(pages.size(), 1);
    // pdftotext renders vertical gaps as blank lines and indentation as spaces. Both are removed,
    // so the comparison is about the words and their order alone.
    const QStringList lines = pages[0].split(u'\n', Qt::SkipEmptyParts);
    QStringList trimmed;
    for (const QString &line : lines)
        trimmed << line.trimmed();
    QCOMPARE(trimmed, (QStringList{"An:", "Kontakt 00", "Hauptstraße 5", "12345 Musterstadt"}));

    // The rule from (100, 400) to (200, 400): one row of solid black device pixels, rasterised at
    // the printer's resolution so that a raster pixel is a device pixel.
    const QPoint origin = printer.pageLayout().paintRectPixels(printer.resolution()).topLeft();
    const QRect area(origin + QPoint(0, 250), QSize(600, 400)); // "An:" at y 300, the name at y 500
    const QImage page = rasterise(label, printer.resolution(), area);
    // The area begins 250 pixels below the origin, so layout row 400 is raster row 150. Columns
    // are not shifted.
    const int ruleRow = 400 - 250;
    // The rule is 100 pixels long; asking for 90 finds it while the strokes of the letters stay
    // below that length.
    QCOMPARE(rowsWithDarkRun(page, 90), QList<int>{ruleRow});
    for (int x = 0; x < page.width(); ++x) {
        const bool onRule = x >= 100 && x < 200;
        // Comparing for equality catches a gap in the rule as well as a dark pixel beside it. The
        // limit of 64 is stricter than the 128 used elsewhere, so a grey, smoothed line fails.
        QVERIFY2((qGray(page.pixel(x, ruleRow)) < 64) == onRule, qPrintable(u"x %1"_qs.arg(x)));
    }
    // A rule two pixels thick, or one lying between two device rows, would darken a neighbouring
    // row.
    QVERIFY(!rowHasDarkPixel(page, ruleRow - 1));
    QVERIFY(!rowHasDarkPixel(page, ruleRow + 1));
    // Text on both sides shows that the area was cut from the right place.
    bool textAbove = false, textBelow = false;
    for (int y = 0; y < ruleRow; ++y)
        textAbove = textAbove || rowHasDarkPixel(page, y);
    for (int y = ruleRow + 1; y < page.height(); ++y)
        textBelow = textBelow || rowHasDarkPixel(page, y);
    QVERIFY(textAbove && textBelow);
    // Eleven buttons were pressed, but the count matches the three prints.
    QCOMPARE(desktop.clicks, 3);
}

void TestPdfOutput::abortedDocumentLeavesNoFile() {
    QTemporaryDir dir;
    QPrinter &printer = CurrentPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(600);
    const QString pdf = dir.filePath(u"aborted.pdf"_qs);
    printer.setOutputFileName(pdf);
    PrinterCanvas canvas(printer);
    canvas.setPortrait();
    canvas.beginDoc();
    canvas.textOut(200, 300, u"halb"_qs);
    canvas.abortDoc();
    QVERIFY(!canvas.documentOpen());
    QVERIFY(!QFileInfo::exists(pdf));
    // The next document prints.
    canvas.setPortrait();
    // The same canvas and file name are used again, so finding "ganz" alone at the end also shows
    // that nothing of "halb" was carried over.
    canvas.beginDoc();
    canvas.setFontName(u"Arial"_qs);
    canvas.setFontSize(10);
    QCOMPARE(canvas.textWidth(QString()), 0);
    QVERIFY(canvas.textWidth(u"ganz"_qs) > 0);
    canvas.textOut(200, 300, u"ganz"_qs);
    canvas.endDoc();
    // The file has to be complete once endDoc returns, while canvas and printer still exist. If it
    // had no pages, value(0) would give an empty string and the comparison would fail.
    QCOMPARE(pdfPages(pdf).value(0).trimmed(), u"ganz"_qs);
}

void TestPdfOutput::linesAreSolidDevicePixels() {
    QTemporaryDir dir;
    QPrinter &printer = CurrentPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setResolution(600);
    const QString pdf = dir.filePath(u"lines.pdf"_qs);
    printer.setOutputFileName(pdf);
    PrinterCanvas canvas(printer);
    canvas.setPortrait();
    canvas.beginDoc();
    // The first line right after the start, before any text: the state in which a thin pen came
    // out as a hairline.
    canvas.line(100, 400, 200, 400);
    canvas.line(200, 600, 100, 600); // drawn backwards
    canvas.line(400, 100, 400, 200);
    canvas.line(600, 100, 800, 300);
    canvas.endDoc();

    const QPoint origin = printer.pageLayout().paintRectPixels(printer.resolution()).topLeft();
    // The raster starts at the canvas origin, so its pixel coordinates are the same as those
    // passed to line().
    const QImage page = rasterise(pdf, printer.resolution(), QRect(origin, QSize(1000, 800)));
    const auto black = [&](int x, int y) { return qGray(page.pixel(x, y)) < 64; };
    const auto dark = [&](int x, int y) { return qGray(page.pixel(x, y)) < 128; };
    // As on the screen, a line covers its start and leaves out its end point.
    for (int x = 90; x < 210; ++x) {
        QVERIFY2(black(x, 400) == (x >= 100 && x < 200), qPrintable(u"row 400, x %1"_qs.arg(x)));
        // Drawn from 200 to 100, the line covers 200 and leaves out 100, so the dark pixels are
        // 101 to 200.
        QVERIFY2(black(x, 600) == (x > 100 && x <= 200), qPrintable(u"row 600, x %1"_qs.arg(x)));
        QVERIFY(!dark(x, 399) && !dark(x, 401) && !dark(x, 599) && !dark(x, 601));
    }
    for (int y = 90; y < 210; ++y) {
        QVERIFY2(black(400, y) == (y >= 100 && y < 200), qPrintable(u"column 400, y %1"_qs.arg(y)));
        QVERIFY(!dark(399, y) && !dark(401, y));
    }
    // The slanted line: about one dark pixel per column, on the diagonal.
    for (int x = 610; x < 790; ++x) {
        int darkRows = 0;
        // The whole column is searched, so a stray dark pixel far from the diagonal fails too.
        for (int y = 0; y < page.height(); ++y)
            if (dark(x, y)) {
                ++darkRows;
                QVERIFY2(qAbs(y - (x - 500)) <= 1, qPrintable(u"x %1, y %2"_qs.arg(x).arg(y)));
            }
        QVERIFY2(darkRows >= 1 && darkRows <= 2, qPrintable(u"x %1: %2 dark rows"_qs.arg(x).arg(darkRows)));
    }
}

QTEST_MAIN(TestPdfOutput)
#include "test_pdf_output.moc"

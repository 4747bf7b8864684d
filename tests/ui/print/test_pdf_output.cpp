// Each layout through the real printer into a PDF file, read back with pdftotext.

#include "core/contact.h"
#include "core/contact_lookup.h"
#include "message_box_answerer.h"
#include "pdf_raster.h"
#include "pdf_text.h"
#include "print/page_canvas.h"
#include "print/print_layouts.h"
#include "record_files.h"
#include "recording_desktop.h"
#include "store/record_store.h"
#include "ui/print/print_choice_dialog.h"
#include "ui/print/printer_canvas.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kartolino;
using namespace kartolino::test;

namespace {

// Rows of `image` holding a run of at least `length` dark pixels.
QList<int> rowsWithDarkRun(const QImage &image, int length) {
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0, longest = 0;
        for (int x = 0; x < image.width(); ++x) {
            // A light pixel sets the run back to 0, so separate dark spots in a row never add up:
            // 60 dark pixels, one light one and 60 more give a longest run of 60, and the row
            // fails a length of 90.
            run = qGray(image.pixel(x, y)) < 128 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= length)
            rows << y;
    }
    return rows;
}

// A paged device writing a PDF file at a resolution: QPdfWriter or a PDF printer.
struct PdfDevice {
    // Only the kind "writer" builds a QPdfWriter; any other string builds a QPrinter that writes a
    // PDF. Either way the resolution is set before the canvas is made, and a test can drive both
    // through `device` and `canvas`.
    PdfDevice(const QString &kind, const QString &path, int dpi) {
        if (kind == u"writer") {
            auto *w = new QPdfWriter(path);
            w->setResolution(dpi);
            writer.reset(w);
            device = w;
            canvas = std::make_unique<PainterCanvas>(*w);
        } else {
            printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(path);
            printer->setResolution(dpi);
            device = printer.get();
            canvas = std::make_unique<PrinterCanvas>(*printer);
        }
        // Set through the common base class, so both kinds of device get the same paper and their
        // pages can be compared.
        device->setPageSize(QPageSize(QPageSize::A4));
    }
    std::unique_ptr<QPdfWriter> writer;
    std::unique_ptr<QPrinter> printer;
    // Not an owner: it points to whichever of `writer` and `printer` was created, and the other
    // one stays null.
    QPagedPaintDevice *device = nullptr;
    // Declared after the owners, so it is destroyed first, while the device it was built on still
    // exists.
    std::unique_ptr<PageCanvas> canvas;
};

// One dark pixel anywhere in the row is enough. This makes it the check for rows that must be
// blank, where rowsWithDarkRun would overlook short marks.
bool rowHasDarkPixel(const QImage &image, int y) {
    for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 128)
            return true;
    return false;
}

} // namespace

// Four of the tests print through CurrentPrinter(), a shared object whose settings outlast a test,
// so each of them sets the output format, resolution and file name for itself.
// samePageAtEveryResolution builds devices of its own instead.
class TestPdfOutput : public QObject {
    Q_OBJECT
private slots:
    void eachLayoutPrintsToPdf();
    void abortedDocumentLeavesNoFile();
    void linesAreSolidDevicePixels();
    void windowsRespondWithoutReenteringTheJob();
    void samePageAtEveryResolution_data();
    void samePageAtEveryResolution();
};

// One dialog prints three times, each time into another file. Its radio buttons and check boxes
// keep their state from one press to the next, so the order of the three parts matters.
void TestPdfOutput::eachLayoutPrintsToPdf() {
    QTemporaryDir dir;
    RecordStore store(test::westernCodePage());
    // Moves the data file into the temporary directory and hands the temp path back as it was.
    store.setPaths(dir.filePath(u"Records.dat"_qs), store.tempPath());
    QList<Contact> records;
    QStringList names;
    // The number is padded to two digits, "Kontakt 00" to "Kontakt 29", so that no name is
    // contained in another; unpadded, a search for "Kontakt 1" would also hit "Kontakt 10".
    for (int i = 0; i < 30; ++i) {
        Contact c = test::contact(u"Kontakt %1"_qs.arg(i, 2, 10, QLatin1Char('0')), u"0301234%1"_qs.arg(i));
        c.Handy = u"0170%1"_qs.arg(i);
        names << c.Name;
        records << c;
    }
    // Only the first record gets an address, a note and an email, so these texts can come from no
    // other entry. The line break inside the address must come out as two printed lines.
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
    // The lookup holds `store` by reference, which works because the store is declared earlier and
    // so outlives the dialog. The last argument is the contact that the single layout and the
    // label print.
    PrintChoiceDialog dialog(
        nullptr, store.codePage(), names,
        [&store](const QStringList &entries) { return findContactsByName(store, entries); }, records[0]);
    dialog.show();
    // click() toggles a check box, so pressing the same box twice restores it. A failing QVERIFY
    // leaves the lambda only; the test function itself runs on.
    auto press = [&](const char *name) {
        auto *button = dialog.findChild<QAbstractButton *>(QLatin1String(name));
        QVERIFY(button);
        button->click();
    };
    // The file name has to be set before the press, since the job writes to the name the printer
    // has at that moment. value(0) yields an empty entry when no box was shown, so building the
    // failure text is valid in that case too.
    auto print = [&](const QString &path) {
        printer.setOutputFileName(path);
        press("startButton");
        QVERIFY2(answerer.shown.isEmpty(), qPrintable(answerer.shown.value(0).text));
    };

    // A: the address list with every option; 30 entries of eight lines need several pages.
    const QString list = dir.filePath(u"list.pdf"_qs);
    dialog.findChild<QLineEdit *>(u"titleEdit"_qs)->setText(u"Meine Adressen"_qs);
    // The three boxes start unchecked, so one press each switches all the options on.
    press("addressCheck");
    press("emailUrlCheck");
    press("notesCheck");
    print(list);
    QStringList pages = pdfPages(list);
    QVERIFY(pages.size() >= 2);
    QVERIFY(pages[0].contains(u"Meine Adressen"_qs));
    // Entries are numbered from 1 while the names count from 0, so record 0 prints as "1. Kontakt
    // 00" and record 29 as "30. Kontakt 29".
    QVERIFY(pages[0].contains(u"1. Kontakt 00"_qs));
    QVERIFY(pages[0].contains(u"Hauptstraße 5"_qs));
    QVERIFY(pages[0].contains(u"12345 Musterstadt"_qs));
    // Record 0 fills its patterns with 0: "0301234%1" becomes "03012340" and "0170%1" becomes
    // "01700".
    QVERIFY(pages[0].contains(u"Telefon: 03012340"_qs));
    QVERIFY(pages[0].contains(u"Handy: 01700"_qs));
    QVERIFY(pages[0].contains(u"Email: kontakt@example.org"_qs));
    QVERIFY(pages[0].contains(u"Kunde seit 2001"_qs));
    QVERIFY(pages.last().contains(u"30. Kontakt 29"_qs));
    // The title belongs on the first page alone and is not repeated after a page break.
    QCOMPARE(pages.join(QString()).count(u"Meine Adressen"_qs), 1);
    QCOMPARE(pages.join(QString()).count(u"Kontakt "_qs), 30);

    // B: the shown contact, default options.
    const QString single = dir.filePath(u"single.pdf"_qs);
    press("shownContactRadio");
    // A second press on each box takes the options back to unchecked.
    press("addressCheck");
    press("emailUrlCheck");
    press("notesCheck");
    print(single);
    pages = pdfPages(single);
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages[0].contains(u"Kontakt 00"_qs));
    QVERIFY(pages[0].contains(u"FirmaTel:"_qs));
    // Contact 0 does have an address, so its absence here shows that the unchecked option was
    // obeyed.
    QVERIFY(!pages[0].contains(u"Adresse:"_qs));
    QVERIFY(!pages[0].contains(u"Kontakt 01"_qs));

    // C: the label.
    const QString label = dir.filePath(u"label.pdf"_qs);
    press("labelRadio");
    print(label);
    pages = pdfPages(label);
    QCOMPARE(pages.size(), 1);
    const QStringList lines = pages[0].split(u'\n', Qt::SkipEmptyParts);
    QStringList trimmed;
    for (const QString &line : lines)
        trimmed << line.trimmed();
    // The address lines appear although the address option is off by now: the label prints them
    // regardless of the check boxes.
    QCOMPARE(trimmed, (QStringList{"An:", "Kontakt 00", "Hauptstraße 5", "12345 Musterstadt"}));

    // The rule from (100, 400) to (200, 400): one row of solid black device pixels, rasterised at
    // the printer's resolution so that a raster pixel is a device pixel.
    const QPoint origin = printer.pageLayout().paintRectPixels(printer.resolution()).topLeft();
    // The window starts 250 rows below the origin, so the rule at y 400 falls on raster row 150,
    // "An:" starts at row 50 and the name at row 250, all within its 400 rows.
    const QRect area(origin + QPoint(0, 250), QSize(600, 400)); // "An:" at y 300, the name at y 500
    const QImage page = rasterisePdfPage(label, printer.resolution(), area);
    const int ruleRow = 400 - 250;
    // A run of 90 is just short of the rule's 100 pixels. Comparing the whole list also fails if
    // the rule is two rows thick or if a letter has a stroke that long.
    QCOMPARE(rowsWithDarkRun(page, 90), QList<int>{ruleRow});
    for (int x = 0; x < page.width(); ++x) {
        // The start point is covered and the end point is not: columns 100 to 199, which makes 100
        // pixels.
        const bool onRule = x >= 100 && x < 200;
        QVERIFY2((qGray(page.pixel(x, ruleRow)) < 64) == onRule, qPrintable(u"x %1"_qs.arg(x)));
    }
    QVERIFY(!rowHasDarkPixel(page, ruleRow - 1));
    QVERIFY(!rowHasDarkPixel(page, ruleRow + 1));
    // Text on both sides shows that the window really holds "An:" and the name, with the rule
    // between them, so the blank neighbouring rows are not just an empty part of the page.
    bool textAbove = false, textBelow = false;
    for (int y = 0; y < ruleRow; ++y)
        textAbove = textAbove || rowHasDarkPixel(page, y);
    for (int y = ruleRow + 1; y < page.height(); ++y)
        textBelow = textBelow || rowHasDarkPixel(page, y);
    QVERIFY(textAbove && textBelow);
    // Three presses of the print button give three click sounds; the presses on radio buttons and
    // check boxes add none.
    QCOMPARE(desktop.clicks, 3);
}

void TestPdfOutput::abortedDocumentLeavesNoFile() {
    QTemporaryDir dir;
    QPrinter &printer = CurrentPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(600);
    const QString pdf = dir.filePath(u"aborted.pdf"_qs);
    // Both documents of this test go to this one name, so the file must first be gone and then
    // come back with the second document's content.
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
    // The same canvas object starts again here, so abortDoc must leave both it and the printer
    // ready for another document.
    canvas.beginDoc();
    canvas.setFontName(u"Arial"_qs);
    canvas.setFontSize(10);
    // An empty text has no width. The font is chosen first because the widths depend on it.
    QCOMPARE(canvas.textWidth(QString()), 0);
    QVERIFY(canvas.textWidth(u"ganz"_qs) > 0);
    canvas.textOut(200, 300, u"ganz"_qs);
    canvas.endDoc();
    // An exact comparison, so a leftover "halb" from the aborted page would fail it. If there is
    // no page, value(0) gives an empty string and the comparison fails cleanly.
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
    // Starting at 200 and leaving out the end at 100, this line covers columns 101 to 200, one
    // pixel further right than the same line drawn forwards.
    canvas.line(200, 600, 100, 600); // drawn backwards
    canvas.line(400, 100, 400, 200);
    // Falls one row per column, so its points satisfy y = x - 500.
    canvas.line(600, 100, 800, 300);
    canvas.endDoc();

    const QPoint origin = printer.pageLayout().paintRectPixels(printer.resolution()).topLeft();
    // The window starts at the printable area's corner, so pixel (x, y) of the image is point (x,
    // y) of the canvas and needs no conversion below.
    const QImage page = rasterisePdfPage(pdf, printer.resolution(), QRect(origin, QSize(1000, 800)));
    // Two thresholds: a line's own pixels must be below 64, its neighbours must not even be below
    // 128. A grey of 100 fails in both places, so a smeared line cannot pass.
    const auto black = [&](int x, int y) { return qGray(page.pixel(x, y)) < 64; };
    const auto dark = [&](int x, int y) { return qGray(page.pixel(x, y)) < 128; };
    // As on the screen, a line covers its start and leaves out its end point.
    for (int x = 90; x < 210; ++x) {
        QVERIFY2(black(x, 400) == (x >= 100 && x < 200), qPrintable(u"row 400, x %1"_qs.arg(x)));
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
        for (int y = 0; y < page.height(); ++y)
            if (dark(x, y)) {
                ++darkRows;
                QVERIFY2(qAbs(y - (x - 500)) <= 1, qPrintable(u"x %1, y %2"_qs.arg(x).arg(y)));
            }
        // No dark row would be a gap in the line, more than two a line that is too thick.
        QVERIFY2(darkRows >= 1 && darkRows <= 2, qPrintable(u"x %1: %2 dark rows"_qs.arg(x).arg(darkRows)));
    }
}

void TestPdfOutput::windowsRespondWithoutReenteringTheJob() {
    QTemporaryDir dir;
    RecordStore store(test::westernCodePage());
    store.setPaths(dir.filePath(u"Records.dat"_qs), store.tempPath());
    QList<Contact> records;
    QStringList names;
    for (int i = 0; i < 30; ++i) {
        records << test::contact(u"Kontakt %1"_qs.arg(i, 2, 10, QLatin1Char('0')));
        names << records.last().Name;
    }
    QVERIFY(test::writeRecordFile(store.dataPath(), records));
    store.OpenRecordFile();
    QPrinter &printer = CurrentPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setResolution(600);
    const QString pdf = dir.filePath(u"list.pdf"_qs);
    printer.setOutputFileName(pdf);
    test::RecordingDesktop desktop;
    test::MessageBoxAnswerer answerer;
    // Counts how often the dialog fetches its contacts, which tells whether a second job was
    // started.
    int lookups = 0;
    PrintChoiceDialog dialog(nullptr, store.codePage(), names,
                             [&](const QStringList &entries) {
                                 ++lookups;
                                 return findContactsByName(store, entries);
                             },
                             {});
    dialog.show();
    bool setupShown = false;
    // Polls for a printer setup dialog and rejects it, because a modal dialog that opened here
    // would otherwise hold up the test for good.
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (auto *setup = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget())) {
            setupShown = true;
            setup->reject();
        }
    });
    watch.start(10);
    // Runs only once events are processed: while the pages go out.
    bool pressedWhilePrinting = false;
    QTimer::singleShot(0, &dialog, [&] {
        // Records whether the printer was painting at the time of the presses; if it was not, the
        // rest of the test would prove nothing about a running job.
        pressedWhilePrinting = printer.paintingActive();
        dialog.findChild<QPushButton *>(u"startButton"_qs)->click();
        dialog.findChild<QPushButton *>(u"setupButton"_qs)->click();
    });
    dialog.findChild<QPushButton *>(u"startButton"_qs)->click();
    QVERIFY(pressedWhilePrinting);
    // Waits for the refusals, one for the print press and one for the setup press, since they may
    // be shown after the job.
    QTRY_COMPARE(answerer.shown.size(), 2);
    QCOMPARE(answerer.shown[0].text, u"Der Druckvorgang läuft."_qs);
    QCOMPARE(answerer.shown[1].text, u"Der Druckvorgang läuft."_qs);
    QVERIFY(!setupShown);
    QCOMPARE(lookups, 1);
    QVERIFY(!printer.paintingActive());
    const QString text = pdfPages(pdf).join(QString());
    // A job started inside the first one, or a page drawn into it twice, would raise these counts
    // above 30 and 1.
    QCOMPARE(text.count(u"Kontakt "_qs), 30);
    QCOMPARE(text.count(u"30. Kontakt 29"_qs), 1);
}

void TestPdfOutput::samePageAtEveryResolution_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("dpi");
    // Two devices at two resolutions give four rows. 600 dpi has no row of its own, as it is the
    // reference each row is measured against.
    for (const QString &device : {u"writer"_qs, u"printer"_qs})
        for (const int dpi : {300, 1200})
            QTest::addRow("%s at %d dpi", qPrintable(device), dpi) << device << dpi;
}

// Prints each layout at 600 dpi and at the row's resolution, then compares the words by their
// place in millimetres, where the resolution cancels out.
void TestPdfOutput::samePageAtEveryResolution() {
    QFETCH(QString, device);
    QFETCH(int, dpi);
    // A list of several pages with every block, then the label; the right column and the wrapped
    // address are where a device's own pixels would go wrong.
    ContactsByName contacts(30);
    QStringList names;
    for (int i = 0; i < 30; ++i) {
        Contact c = test::contact(u"Kontakt %1"_qs.arg(i, 2, 10, QLatin1Char('0')), u"0301234%1"_qs.arg(i));
        c.Handy = u"0170%1"_qs.arg(i);
        c.Fax = u"0302%1"_qs.arg(i);
        c.Anschrift =
            u"Hauptstraße %1 Hinterhaus links bei Familie Mustermann im dritten Stock\r\n12345 Musterstadt"_qs
                .arg(i);
        c.EMail = u"kontakt%1@example.org"_qs.arg(i);
        c.URL = u"www.example.org/%1"_qs.arg(i);
        c.Bemerkung = u"Kunde seit 2001"_qs;
        names << c.Name;
        contacts.setEntry(i, contacts.keep(c));
    }
    // Ignores the names it is asked for, so entry i must match names[i]; the loop above fills both
    // in the same order.
    const ContactLookup lookup = [&](const QStringList &) { return contacts; };
    QTemporaryDir dir;
    // Set by each call of `print` and read again after the loop, where `path` and `origin` must
    // still describe the last file: the label at `dpi`. Changing the order of the layouts or of
    // the two calls would break the check of the rule.
    QString path;
    QPoint origin; // of the printable area, in device pixels
    const auto print = [&](PrintLayout layout, int resolution) {
        path = dir.filePath(u"%1-%2.pdf"_qs.arg(int(layout)).arg(resolution));
        {
            // The inner block destroys the canvas and the device before pdfWords opens the file,
            // so the PDF is finished when it is read.
            PdfDevice pdf(device, path, resolution);
            origin = pdf.device->pageLayout().paintRectPixels(resolution).topLeft();
            PrintChoices choices;
            choices.layout = layout;
            choices.withAddress = choices.withEmailUrl = choices.withNotes = true;
            choices.title = u"Meine Adressen"_qs;
            PrintCursor cursor;
            PrintDocument(*pdf.canvas, cursor, test::westernCodePage(), choices, names, lookup,
                          *contacts.at(0));
        }
        return pdfWords(path);
    };
    for (const PrintLayout layout : {PrintLayout::AddressList, PrintLayout::AddressLabel}) {
        const QList<PdfWord> designed = print(layout, 600);
        const QList<PdfWord> words = print(layout, dpi);
        // Guards against two empty word lists, which would agree with each other.
        QVERIFY(designed.size() > 10);
        if (layout == PrintLayout::AddressList) {
            QVERIFY(designed.last().page >= 2); // three pages or more
            QVERIFY(std::any_of(designed.begin(), designed.end(),
                                [](const PdfWord &w) { return w.text == u"Handy:"; }));
        }
        // The sizes have to match before the loop, which uses one index for both lists.
        QCOMPARE(words.size(), designed.size());
        for (qsizetype i = 0; i < words.size(); ++i) {
            const QString where = u"%1 on page %2 at %3, %4 mm instead of %5, %6"_qs.arg(words[i].text)
                                      .arg(words[i].page + 1)
                                      .arg(words[i].mm.left())
                                      .arg(words[i].mm.top())
                                      .arg(designed[i].mm.left())
                                      .arg(designed[i].mm.top());
            QVERIFY2(words[i].text == designed[i].text && words[i].page == designed[i].page,
                     qPrintable(where));
            // At 300 dpi a pixel is about 0.085 mm wide, so being one pixel off is tolerated and
            // being two off, about 0.17 mm, is not.
            QVERIFY2(qAbs(words[i].mm.left() - designed[i].mm.left()) < 0.1 &&
                         qAbs(words[i].mm.top() - designed[i].mm.top()) < 0.1,
                     qPrintable(where));
        }
    }
    // The label's rule from (100, 400) to (200, 400) stays in its place, solid and as thick as at
    // 600 dpi (at least one row of device pixels).
    const int rows = std::max(1, dpi / 600);
    // Multiplies before dividing, since 300 / 600 would be 0. The start of the rule becomes (50,
    // 200) at 300 dpi and (200, 800) at 1200 dpi.
    const QPoint rule(100 * dpi / 600, 400 * dpi / 600);
    // Four rows above the rule, the rule itself and four rows below. The rule starts at x 100 and
    // is 100 long, so rule.x() is its length in device pixels as well and serves as the width.
    const QImage page =
        rasterisePdfPage(path, dpi, QRect(origin + rule - QPoint(0, 4), QSize(rule.x(), 8 + rows)));
    QList<int> expected;
    for (int y = 4; y < 4 + rows; ++y)
        expected << y;
    // At 300 dpi a run of 45 out of 50 pixels is required and row 4 alone may have it; at 1200 dpi
    // it is 180 out of 200, on rows 4 and 5.
    QCOMPARE(rowsWithDarkRun(page, rule.x() * 9 / 10), expected);
    for (const int y : expected)
        for (int x = 0; x < page.width() * 9 / 10; ++x)
            QVERIFY2(qGray(page.pixel(x, y)) < 64, qPrintable(u"x %1, y %2"_qs.arg(x).arg(y)));
}

// Supplies main() with the application object that the dialogs need. The moc include has to follow
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestPdfOutput)
#include "test_pdf_output.moc"

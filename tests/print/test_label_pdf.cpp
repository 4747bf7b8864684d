// Label sheets, window letters and envelopes written to PDF and read back with pdftotext -bbox.

#include "core/contact.h"
#include "pdf_raster.h"
#include "pdf_text.h"
#include "print/label_layout.h"
#include "print/label_sheets.h"
#include "print/page_canvas.h"
#include "scratch_pdf.h"

#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

using namespace kartolino;
using namespace kartolino::test;

namespace {

// Each name is one word without a space, so it comes back as a single box, and the zero-padded
// number identifies the contact: index 7 becomes Kontakt007.
QList<Contact> numberedContacts(int count) {
    QList<Contact> contacts;
    for (int i = 0; i < count; ++i) {
        Contact c;
        c.Name = u"Kontakt%1"_qs.arg(i, 3, 10, QChar(u'0'));
        c.Anschrift = u"Lindenweg %1\r\n12345 Musterstadt"_qs.arg(i);
        contacts << c;
    }
    return contacts;
}

// Matches the whole word and returns the first hit. The pointer refers into `boxes`, so the list
// must outlive it unchanged; nullptr means the word was not found.
const PdfWord *findWord(const QList<PdfWord> &boxes, const QString &text) {
    for (const PdfWord &box : boxes)
        if (box.text == text)
            return &box;
    return nullptr;
}

// Whether `box` lies inside one of the sheet's labels.
bool insideALabel(const LabelOptions &options, const QRectF &box) {
    // The box must fit within a single label, so a word that spans two neighbours fails. The 0.05
    // mm margin absorbs rounding in the coordinates read back.
    for (int row = 0; row < options.sheet.rows; ++row)
        for (int column = 0; column < options.sheet.columns; ++column)
            if (labelRect(options, row, column).adjusted(-0.05, -0.05, 0.05, 0.05).contains(box))
                return true;
    return false;
}

} // namespace

// The printing tests share one pattern: draw through a PainterCanvas into a ScratchPdf, read the
// words back with their page and box in millimetres, and compare these with the expected geometry.
// Refusals and cancelling are checked on the canvas state and the returned LabelRun instead.
class TestLabelPdf : public QObject {
    Q_OBJECT
private slots:
    void everySheetFitsItsPaper();
    void sheetProblems_data();
    void sheetProblems();
    void labelsWhereTheSheetHasThem_data();
    void labelsWhereTheSheetHasThem();
    void longTextShrinksThenIsCut_data();
    void longTextShrinksThenIsCut();
    void refusedStart_data();
    void refusedStart();
    void cancelAfterFirstPage();
    void windowLetterAddressField_data();
    void windowLetterAddressField();
    void envelopeAddressLowerRight_data();
    void envelopeAddressLowerRight();
};

void TestLabelPdf::everySheetFitsItsPaper() {
    for (const LabelSheet &sheet : labelSheets())
        QVERIFY2(sheetProblem(sheet).isEmpty(), qPrintable(sheet.name + u": "_qs + sheetProblem(sheet)));
}

void TestLabelPdf::sheetProblems_data() {
    QTest::addColumn<LabelSheet>("sheet");
    QTest::addColumn<bool>("usable");
    // Three columns of 70 mm take 210 mm, the full width of A4, and eight rows of 37 mm take 296
    // of its 297 mm. With a 1 mm gap between columns, the next case needs 212 mm.
    QTest::newRow("own format that fits") << customLabelSheet(70, 37, 3, 8, 0, 0, 0, 0) << true;
    QTest::newRow("gaps push the last column off the paper")
        << customLabelSheet(70, 37, 3, 8, 0, 0, 1, 0) << false;
    // Nine rows of 37 mm need 333 mm, more than the height of A4.
    QTest::newRow("too many rows") << customLabelSheet(70, 37, 3, 9, 0, 0, 0, 0) << false;
    QTest::newRow("no height") << customLabelSheet(70, 0, 3, 8, 0, 0, 0, 0) << false;
    QTest::newRow("no columns") << customLabelSheet(70, 37, 0, 8, 0, 0, 0, 0) << false;
    // Two labels a side would easily fit, so it is the negative gap itself that must be refused.
    QTest::newRow("negative gap") << customLabelSheet(70, 37, 2, 2, 5, 5, -3, 0) << false;
}

void TestLabelPdf::sheetProblems() {
    QFETCH(LabelSheet, sheet);
    QFETCH(bool, usable);
    QCOMPARE(sheetProblem(sheet).isEmpty(), usable);
    // A sheet with a problem must also be refused by PrintLabels, with a PrintError and no
    // document left open.
    if (!usable) {
        ScratchPdf pdf;
        PainterCanvas canvas(pdf.writer);
        LabelOptions options;
        options.sheet = sheet;
        QVERIFY_THROWS_EXCEPTION(PrintError, PrintLabels(canvas, options, numberedContacts(1)));
        QVERIFY(!canvas.documentOpen());
    }
}

void TestLabelPdf::labelsWhereTheSheetHasThem_data() {
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<int>("startRow");
    QTest::addColumn<int>("startColumn");
    QTest::addColumn<int>("contacts");
    QTest::addColumn<int>("copies");
    QTest::addColumn<double>("offsetX");
    QTest::addColumn<double>("offsetY");
    // The corner is given as plain numbers with the printer offset already included: the Herma
    // case expects 1.5, 3.5 after a shift of 1.5 and -2.0. It therefore checks the layout
    // independently of labelRect.
    QTest::addColumn<QPointF>("firstLabel"); // top-left corner of the first label printed, mm
    // One page and the first label of the next; the first and last label of a page are checked.
    QTest::newRow("Zweckform 3475, full page and one more")
        << u"Zweckform 3475 (70 × 36 mm)"_qs << 1 << 1 << 25 << 1 << 0.0 << 0.0 << QPointF(0, 4.43);
    QTest::newRow("Avery L7163 from row 3, column 2")
        << u"Avery L7163 (99,1 × 38,1 mm)"_qs << 3 << 2 << 12 << 1 << 0.0 << 0.0 << QPointF(106.36, 91.37);
    QTest::newRow("Avery L7160, copies over a page break")
        << u"Avery L7160 (63,5 × 38,1 mm)"_qs << 7 << 2 << 2 << 2 << 0.0 << 0.0 << QPointF(73.52, 244.08);
    QTest::newRow("Herma 4457 with a printer offset")
        << u"Herma 4457 (105 × 48 mm)"_qs << 1 << 1 << 13 << 1 << 1.5 << -2.0 << QPointF(1.5, 3.5);
}

void TestLabelPdf::labelsWhereTheSheetHasThem() {
    QFETCH(QString, sheet);
    QFETCH(int, startRow);
    QFETCH(int, startColumn);
    QFETCH(int, contacts);
    QFETCH(int, copies);
    QFETCH(double, offsetX);
    QFETCH(double, offsetY);
    QFETCH(QPointF, firstLabel);
    // The lookup goes by the full display name, including the size, and the pointer is checked
    // before it is dereferenced.
    const LabelSheet *found = findLabelSheet(sheet);
    QVERIFY(found);
    LabelOptions options;
    options.sheet = *found;
    options.startRow = startRow;
    options.startColumn = startColumn;
    options.copies = copies;
    options.offsetX = offsetX;
    options.offsetY = offsetY;
    const QList<Contact> list = numberedContacts(contacts);
    ScratchPdf pdf;
    LabelRun run;
    {
        // The canvas lives only in this block, so it is destroyed before the PDF is read back.
        PainterCanvas canvas(pdf.writer);
        run = PrintLabels(canvas, options, list);
    }
    const int perPage = found->labelsPerPage();
    // Slots count from 0, row by row, while the start row and column count from 1. Row 7, column 2
    // on a sheet of three columns gives 6 * 3 + 2 - 1 = 19.
    const int first = (startRow - 1) * found->columns + startColumn - 1;
    const int total = contacts * copies;
    QCOMPARE(run.labels, total);
    // The last used slot decides the page count. Starting at slot 19 with 4 labels, the last is
    // 22; with 21 labels a page, 22 / 21 + 1 gives 2 pages.
    QCOMPARE(run.pages, (first + total - 1) / perPage + 1);
    QVERIFY(run.cut.isEmpty());

    const QList<PdfWord> boxes = pdfWords(pdf.path());
    const PdfWord *firstName = findWord(boxes, u"Kontakt000"_qs);
    QVERIFY(firstName);
    QCOMPARE(firstName->page, 0);
    // Measured against the fixed corner from the data row, whereas the loop below takes its
    // positions from labelRect and would share an error in it.
    QVERIFY2(qAbs(firstName->mm.left() - firstLabel.x() - LabelPadding) < 0.6 &&
                 qAbs(firstName->mm.top() - firstLabel.y() - LabelPadding) < 1.5,
             qPrintable(u"first name at %1, %2"_qs.arg(firstName->mm.left()).arg(firstName->mm.top())));
    // Each name where its slot is: left inside the label's padding, top just under it.
    QHash<QString, int> seen;
    for (const PdfWord &box : boxes) {
        if (!box.text.startsWith(u"Kontakt"_qs))
            continue;
        // Drops the seven letters of "Kontakt"; the leading zeros do not matter, so "012" gives
        // 12.
        const int contact = box.text.mid(7).toInt();
        // A name not met before starts at 0, so the copies of a contact are numbered in the order
        // their boxes are read.
        const int copy = seen[box.text]++;
        // Copies of one contact take consecutive slots. With first = 19 and two copies, contact 0
        // fills slots 19 and 20, and contact 1 fills 21 and 22, the first two of the next page
        // when a page holds 21.
        const int slot = first + contact * copies + copy;
        QCOMPARE(box.page, slot / perPage);
        // Reduces the slot to its place on the page before dividing into rows: slot 22 with 21 a
        // page and three columns is place 1, thus row 0, column 1.
        const QRectF label = labelRect(options, slot % perPage / found->columns, slot % found->columns);
        QVERIFY2(
            qAbs(box.mm.left() - (label.left() + LabelPadding)) < 0.6,
            qPrintable(u"%1 at x %2, label at %3"_qs.arg(box.text).arg(box.mm.left()).arg(label.left())));
        QVERIFY2(box.mm.top() >= label.top() + LabelPadding - 0.3 &&
                     box.mm.top() < label.top() + LabelPadding + 2.0,
                 qPrintable(u"%1 at y %2, label at %3"_qs.arg(box.text).arg(box.mm.top()).arg(label.top())));
    }
    // The loop above checks only names that were found. These counts make sure that no contact is
    // missing and that each was printed the requested number of times.
    QCOMPARE(seen.size(), contacts);
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        QCOMPARE(it.value(), copies);
    // No word crosses its label's edge.
    for (const PdfWord &box : boxes)
        QVERIFY2(insideALabel(options, box.mm), qPrintable(box.text));
}

void TestLabelPdf::longTextShrinksThenIsCut_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("lastWord"); // a word that must print whole, or empty
    QTest::newRow("fits as it is") << u"Anna Berg"_qs << u"Weg 1\r\n12345 Ort"_qs << false << u"Ort"_qs;
    // Too wide at 10 pt on a 70 mm label, narrow enough at 8 pt.
    QTest::newRow("shrinks to fit") << u"Dr. Maximiliane Wilhelmina Schwarzenberger"_qs << u"Weg 1"_qs
                                    << false << u"Schwarzenberger"_qs;
    // The expected word comes from the address, so the lines after the shortened name must still
    // print.
    QTest::newRow("too wide even at 8 pt")
        << u"Prof. Dr. Dr. h.c. Maximiliane Wilhelmina von Schwarzenberg-Hohenlohe-Langenburg"_qs
        << u"Weg 1"_qs << true << u"Weg"_qs;
    // Here the height is the limit: the name and nine address lines make ten, with the sender line
    // on top of that. The name must survive the cut.
    QTest::newRow("too many lines") << u"Bert"_qs << u"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9"_qs << true
                                    << u"Bert"_qs;
}

void TestLabelPdf::longTextShrinksThenIsCut() {
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(bool, cut);
    QFETCH(QString, lastWord);
    LabelOptions options;
    options.sheet = *findLabelSheet(u"Zweckform 3474 (70 × 37 mm)"_qs);
    options.senderLine = u"A. Absender, Postfach 1, 10115 Berlin"_qs;
    Contact contact;
    contact.Name = name;
    contact.Anschrift = address;
    // Beside it a label that always fits: only the long one is reported.
    Contact plain;
    plain.Name = u"Kurz"_qs;
    ScratchPdf pdf;
    LabelRun run;
    QStringList announced;
    {
        PainterCanvas canvas(pdf.writer);
        // Asked on the same canvas before printing, the forecast must name the same contacts as
        // the run itself and must not disturb the printing that follows.
        announced = labelsToCut(canvas, options, {plain, contact});
        run = PrintLabels(canvas, options, {plain, contact});
    }
    QCOMPARE(run.cut, cut ? QStringList{name} : QStringList{});
    QCOMPARE(announced, run.cut);
    const QList<PdfWord> boxes = pdfWords(pdf.path());
    QVERIFY(findWord(boxes, lastWord));
    // The ellipsis is the visible sign of a cut. None of the input texts contains one, so it must
    // appear exactly when a cut is expected.
    bool ellipsis = false;
    for (const PdfWord &box : boxes) {
        ellipsis = ellipsis || box.text.contains(u'…');
        QVERIFY2(insideALabel(options, box.mm), qPrintable(box.text));
    }
    QCOMPARE(ellipsis, cut);
    QVERIFY(findWord(boxes, u"Absender,"_qs));
}

// The sheet used has three columns and eight rows, counted from 1, so 0, row 9 and column 4 lie
// just outside.
void TestLabelPdf::refusedStart_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::newRow("row 0") << 0 << 1;
    QTest::newRow("row past the sheet") << 9 << 1;
    QTest::newRow("column past the sheet") << 1 << 4;
}

void TestLabelPdf::refusedStart() {
    QFETCH(int, row);
    QFETCH(int, column);
    LabelOptions options;
    options.sheet = *findLabelSheet(u"Zweckform 3474 (70 × 37 mm)"_qs);
    options.startRow = row;
    options.startColumn = column;
    ScratchPdf pdf;
    PainterCanvas canvas(pdf.writer);
    QVERIFY_THROWS_EXCEPTION(PrintError, PrintLabels(canvas, options, numberedContacts(1)));
    // The refusal must not leave a started document behind on the canvas.
    QVERIFY(!canvas.documentOpen());
}

void TestLabelPdf::cancelAfterFirstPage() {
    LabelOptions options;
    options.sheet = *findLabelSheet(u"Zweckform 3474 (70 × 37 mm)"_qs);
    ScratchPdf pdf;
    PainterCanvas canvas(pdf.writer);
    QList<int> reported;
    // The callback gets the number of pages done, and returning false stops the run. Of 72
    // contacts on three pages only the first 24 may print, and the callback must not be called a
    // second time.
    const LabelRun run = PrintLabels(canvas, options, numberedContacts(24 * 3), [&](int pages) {
        reported << pages;
        return false;
    });
    QVERIFY(run.cancelled);
    QCOMPARE(reported, QList<int>{1});
    QCOMPARE(run.labels, 24);
    QVERIFY(!canvas.documentOpen());
}

// Form B sets the address field 18 mm lower than Form A, and both fold marks move with it: 87 to
// 105 and 192 to 210. The punch mark stays at 148.5, half the height of A4.
void TestLabelPdf::windowLetterAddressField_data() {
    QTest::addColumn<LetterForm>("form");
    QTest::addColumn<double>("fieldTop");
    QTest::addColumn<QList<double>>("marks"); // fold and punch marks from the top, mm
    QTest::newRow("Form A") << LetterForm::A << 27.0 << QList<double>{87.0, 148.5, 192.0};
    QTest::newRow("Form B") << LetterForm::B << 45.0 << QList<double>{105.0, 148.5, 210.0};
}

void TestLabelPdf::windowLetterAddressField() {
    QFETCH(LetterForm, form);
    QFETCH(double, fieldTop);
    QFETCH(QList<double>, marks);
    Contact contact;
    contact.Name = u"Erika Mustermann"_qs;
    contact.Anschrift = u"Heidestraße 17\r\n51147 Köln"_qs;
    ScratchPdf pdf;
    // Starts as true so that the check below passes only if the call really returned false.
    bool cut = true;
    {
        PainterCanvas canvas(pdf.writer);
        cut = PrintWindowLetter(canvas, contact, u"Absender GmbH, Postfach 1, 10115 Berlin"_qs, form, true);
    }
    QVERIFY(!cut);
    const QList<PdfWord> boxes = pdfWords(pdf.path());
    // The whole address field, 85 by 45 mm and 20 mm from the left edge. Every word on the page
    // must lie in it, give or take 0.3 mm.
    const QRectF field(20.0, fieldTop, 85.0, 45.0);
    const PdfWord *sender = findWord(boxes, u"Absender"_qs);
    const PdfWord *name = findWord(boxes, u"Erika"_qs);
    const PdfWord *town = findWord(boxes, u"Köln"_qs);
    QVERIFY(sender && name && town);
    // The return address inside its 5 mm zone, the address below the 12.7 mm notes zone.
    QVERIFY2(sender->mm.top() >= fieldTop - 0.3 && sender->mm.bottom() <= fieldTop + 5.3,
             qPrintable(QString::number(sender->mm.top())));
    QVERIFY2(qAbs(name->mm.left() - 20.0) < 0.6, qPrintable(QString::number(name->mm.left())));
    // 17.7 is the 5 mm return address zone plus the 12.7 mm notes zone. For Form A the name's top
    // must lie from 44.4 up to, but not including, 46.7 mm.
    QVERIFY2(name->mm.top() >= fieldTop + 17.7 - 0.3 && name->mm.top() < fieldTop + 17.7 + 2.0,
             qPrintable(QString::number(name->mm.top())));
    QVERIFY(town->mm.top() > name->mm.top());
    for (const PdfWord &box : boxes)
        QVERIFY2(field.adjusted(-0.3, -0.3, 0.3, 0.3).contains(box.mm), qPrintable(box.text));
    const QList<double> found = marksAtLeftEdge(pdf.path());
    // The marks are compared one by one in order from the top. Equal sizes rule out extra marks
    // and keep found[i] in range.
    QCOMPARE(found.size(), marks.size());
    for (qsizetype i = 0; i < marks.size(); ++i)
        QVERIFY2(qAbs(found[i] - marks[i]) < 0.2, qPrintable(QString::number(found[i])));
}

void TestLabelPdf::envelopeAddressLowerRight_data() {
    QTest::addColumn<EnvelopeSize>("size");
    QTest::newRow("DL") << EnvelopeSize::DL;
    QTest::newRow("C6") << EnvelopeSize::C6;
}

void TestLabelPdf::envelopeAddressLowerRight() {
    QFETCH(EnvelopeSize, size);
    const QSizeF paper = envelopeSize(size);
    // The page takes the envelope's own size, since the checks below measure positions against
    // that paper.
    ScratchPdf pdf(QPageSize(paper, QPageSize::Millimeter));
    Contact contact;
    contact.Name = u"Erika Mustermann"_qs;
    contact.Anschrift = u"Heidestraße 17\r\n51147 Köln"_qs;
    {
        PainterCanvas canvas(pdf.writer);
        QVERIFY(!PrintEnvelope(canvas, contact, {u"Absender GmbH"_qs, u"Postfach 1"_qs}, size));
    }
    const QList<PdfWord> boxes = pdfWords(pdf.path());
    const PdfWord *sender = findWord(boxes, u"Absender"_qs);
    const PdfWord *name = findWord(boxes, u"Erika"_qs);
    QVERIFY(sender && name);
    // The sender must lie wholly in the upper left quarter, while the name need only begin beyond
    // a third of the width and height. On a 220 by 110 mm envelope, the sender ends before 110 and
    // above 55 mm, and the name starts past 73.3 and below 36.6 mm.
    QVERIFY(sender->mm.right() < paper.width() / 2 && sender->mm.bottom() < paper.height() / 2);
    QVERIFY(name->mm.left() > paper.width() / 3 && name->mm.top() > paper.height() / 3);
    for (const PdfWord &box : boxes)
        QVERIFY2(box.mm.right() <= paper.width() && box.mm.bottom() <= paper.height(), qPrintable(box.text));
}

// Drawing text needs the font support of a GUI application, which a guiless main would not set up.
QTEST_MAIN(TestLabelPdf)
#include "test_label_pdf.moc"

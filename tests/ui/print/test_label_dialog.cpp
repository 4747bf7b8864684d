// The label dialog, the preview and PDF entries of the menu bar, and the progress of long jobs.

#include "core/contact.h"
#include "core/contact_lookup.h"
#include "dialog_watch.h"
#include "pdf_text.h"
#include "print/label_layout.h"
#include "print_dialog_fixture.h"
#include "ui/main/main_window.h"
#include "ui/print/label_dialog.h"
#include "ui/print/print_choice_dialog.h"
#include "ui/print/print_file_dialog.h"
#include "ui/print/print_output.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPageLayout>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

using namespace kartolino;
using namespace kartolino::test;

namespace {

// Address lines are separated by CR LF; whichContacts compares the stored text character for
// character, so changing the default address means changing that check too.
Contact person(const QString &name, const QString &address = u"Weg 1\r\n12345 Ort"_qs) {
    Contact c;
    c.Name = name;
    c.Anschrift = address;
    c.Telefon = u"0221 1"_qs;
    return c;
}

} // namespace

// One object serves the whole run, so book is shared by every test and has to stay unchanged. The
// order of its entries matters as well: tests pick the shown contact by index, and expected lists
// follow this order.
class TestLabelDialog : public QObject, public PrintDialogFixture {
    Q_OBJECT
    QList<Contact> book{person(u"Anna Berg"_qs), person(u"Bert Adler"_qs), person(u"Berta Kühn"_qs),
                        person(u"Carla Dorn"_qs)};

private slots:
    void initTestCase() { setUpTestCase(); }
    // Qt Test finds these slots by name and calls init and cleanup around each test function and
    // each data row, so message boxes and files are looked at per row.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void whichContacts_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<QStringList>("expected");
        // The enum travels as int, which Qt's meta-type system already knows; the test casts it
        // back.
        QTest::newRow("all") << int(LabelDialog::Which::All) << QStringList{}
                             << QStringList{u"Anna Berg"_qs, u"Bert Adler"_qs, u"Berta Kühn"_qs,
                                            u"Carla Dorn"_qs};
        // The shown contact is the dialog's fourth constructor argument, book[3].
        QTest::newRow("the shown one")
            << int(LabelDialog::Which::Shown) << QStringList{} << QStringList{u"Carla Dorn"_qs};
        QTest::newRow("beginning with the search text, any case")
            << int(LabelDialog::Which::Search) << QStringList{}
            << QStringList{u"Bert Adler"_qs, u"Berta Kühn"_qs};
        // Ticked as Carla, then Anna, but expected as Anna, then Carla: the result follows the
        // list, not the order of ticking.
        QTest::newRow("ticked") << int(LabelDialog::Which::Ticked)
                                << QStringList{u"Carla Dorn"_qs, u"Anna Berg"_qs}
                                << QStringList{u"Anna Berg"_qs, u"Carla Dorn"_qs};
    }
    void whichContacts() {
        QFETCH(int, which);
        QFETCH(QStringList, ticked);
        QFETCH(QStringList, expected);
        LabelDialog dialog(nullptr, namesOf(book), lookupIn(book), book[3], u"bert"_qs);
        dialog.choose(LabelDialog::Which(which));
        // first() needs a hit, so each name in the ticked column has to be in the list. The other
        // rows tick nothing and skip the loop.
        for (const QString &name : ticked)
            dialog.nameList()->findItems(name, Qt::MatchExactly).first()->setCheckState(Qt::Checked);
        QCOMPARE(dialog.chosenNames(), expected);
        // Names alone could come from the list widget; this goes on to the full contacts fetched
        // through the lookup. Each row expects at least one name, so first() below has an element
        // once the comparison has passed.
        const QList<Contact> contacts = dialog.chosenContacts();
        QCOMPARE(namesOf(contacts), expected);
        // The address comes along: the labels print it.
        QCOMPARE(contacts.first().Anschrift, u"Weg 1\r\n12345 Ort"_qs);
    }

    // The PDF button writes the sheet: the start position leaves the first labels free.
    void pdfFromTheDialog() {
        const QString path = dir->filePath(u"labels.pdf"_qs);
        LabelDialog dialog(nullptr, namesOf(book), lookupIn(book), book[0], QString());
        // The text has to equal an entry of the box exactly, with the decimal comma and the ×
        // sign. In a box that cannot be edited, setCurrentText leaves the selection as it was when
        // nothing matches.
        dialog.sheetBox()->setCurrentText(u"Avery L7163 (99,1 × 38,1 mm)"_qs);
        // Row 7, column 2 is the last of the sheet's 7 × 2 = 14 places. Thirteen stay free, so the
        // four contacts split into 1 + 3.
        dialog.setStart(7, 2);
        dialog.setSenderLine(u"M. Muster · Weg 2 · 12345 Ort"_qs);
        // The file name has to be set before the click, because pdfClicked asks for it while it
        // runs.
        setNextPdfFileName(path);
        dialog.pdfClicked();
        QVERIFY(boxes->shown.isEmpty());
        // Form feeds separate the pages in the extracted text, and SkipEmptyParts drops the empty
        // piece after a closing one. A page without any text would drop out of the count as well.
        const QStringList pages = pdfPlainText(path).split(u'\f', Qt::SkipEmptyParts);
        // One label fits on the first sheet (its last place), three go on the second.
        QCOMPARE(pages.size(), 2);
        QVERIFY(pages[0].contains(u"Anna Berg"_qs));
        QVERIFY(!pages[0].contains(u"Bert Adler"_qs));
        QVERIFY(pages[1].contains(u"Carla Dorn"_qs));
        QVERIFY(pages[0].contains(u"M. Muster"_qs));
    }

    // Cut labels are named before anything is written; stopping there writes nothing.
    void cutLabelsAreAnnounced_data() {
        // Each row pairs the button pressed in the warning with whether the file should exist
        // afterwards.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("written");
        QTest::newRow("go on") << int(QMessageBox::Ok) << true;
        QTest::newRow("stop") << int(QMessageBox::Cancel) << false;
    }
    void cutLabelsAreAnnounced() {
        QFETCH(int, answer);
        QFETCH(bool, written);
        // A copy, because adding the crowded contact to book itself would carry it into the tests
        // that run later.
        QList<Contact> crowded = book;
        // Ten address lines and the name make 11 lines on a label 37 mm high, about 3.4 mm for
        // each even without margins, so something has to be cut.
        crowded << person(u"Zacharias"_qs, u"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10"_qs);
        const QString path = dir->filePath(u"cut.pdf"_qs);
        LabelDialog dialog(nullptr, namesOf(crowded), lookupIn(crowded), crowded[0], QString());
        dialog.sheetBox()->setCurrentText(u"Zweckform 3474 (70 × 37 mm)"_qs);
        // The answer is stored beforehand since the question comes up inside pdfClicked, which
        // returns only after it has been dealt with.
        boxes->answer(QMessageBox::StandardButton(answer));
        setNextPdfFileName(path);
        dialog.pdfClicked();
        QCOMPARE(boxes->shown.size(), 1);
        QVERIFY(boxes->shown[0].text.contains(u"Zacharias"_qs));
        // Only the contact that is cut may be named; one whose address fits must not appear in the
        // warning.
        QVERIFY(!boxes->shown[0].text.contains(u"Anna Berg"_qs));
        QCOMPARE(QFile::exists(path), written);
    }

    // Sheet, offset and sender line come back in the next dialog, from the settings under the
    // configuration folder; the data folder gets nothing.
    void remembersItsSettings() {
        {
            // The inner block destroys the first dialog before the second is built, so the values
            // can reach the second one only through the stored settings.
            LabelDialog dialog(nullptr, namesOf(book), lookupIn(book), book[0], QString());
            dialog.sheetBox()->setCurrentText(u"Herma 4457 (105 × 48 mm)"_qs);
            dialog.setOffset(1.5, -2.0);
            dialog.setSenderLine(u"Absender 1"_qs);
            // Closing with reject shows that the settings are kept even when nothing was printed
            // or accepted.
            dialog.reject();
        }
        LabelDialog again(nullptr, namesOf(book), lookupIn(book), book[0], QString());
        const LabelOptions options = again.options();
        QCOMPARE(options.sheet.name, u"Herma 4457 (105 × 48 mm)"_qs);
        QCOMPARE(options.offsetX, 1.5);
        QCOMPARE(options.offsetY, -2.0);
        QCOMPARE(options.senderLine, u"Absender 1"_qs);
        QVERIFY(QFile::exists(config.filePath(u"Kartolino/Kartolino.conf"_qs)));
        // The listing covers plain, visible files directly in the data folder; subfolders and
        // hidden files would not show up here.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{});
    }

    // choose is not called, so this also fixes the dialog's starting choice: the letter goes to
    // the shown contact, book[1], and to nobody else.
    void windowLetterToPdf() {
        const QString path = dir->filePath(u"letter.pdf"_qs);
        LabelDialog dialog(nullptr, namesOf(book), lookupIn(book), book[1], QString());
        dialog.choosePiece(LabelDialog::Piece::LetterB, true);
        setNextPdfFileName(path);
        dialog.pdfClicked();
        QVERIFY(boxes->shown.isEmpty());
        const QString text = pdfPlainText(path);
        QVERIFY(text.contains(u"Bert Adler"_qs));
        QVERIFY(!text.contains(u"Anna Berg"_qs));
    }

    // The preview shows an envelope on the envelope's paper (the PDF's), a letter on A4; the name
    // rule turns "Nachname, Vorname" for the envelope and the labels alike.
    void envelopePreviewOnItsPaperWithNameRule() {
        // One name with a comma and one without: the rule turns "Adler, Bert" into "Bert Adler"
        // and has to leave "Dorn GmbH" alone.
        const QList<Contact> turned{person(u"Adler, Bert"_qs), person(u"Dorn GmbH"_qs)};
        LabelDialog dialog(nullptr, namesOf(turned), lookupIn(turned), turned[0], QString());
        dialog.choosePiece(LabelDialog::Piece::EnvelopeC5, false);
        // Page sizes may pass through points on the way to millimetres and pick up a fraction,
        // hence the rounding. The envelope lies on its long side, so the width is the larger
        // number.
        QRectF page = dialog.previewPrinter()->pageLayout().fullRect(QPageLayout::Millimeter);
        QCOMPARE(qRound(page.width()), 229);
        QCOMPARE(qRound(page.height()), 162);
        // The same dialog is switched from envelope to letter, so the preview's paper has to
        // follow the current piece and not stay at the first one asked for.
        dialog.choosePiece(LabelDialog::Piece::LetterA, true);
        page = dialog.previewPrinter()->pageLayout().fullRect(QPageLayout::Millimeter);
        QCOMPARE(qRound(page.width()), 210);
        QCOMPARE(qRound(page.height()), 297);

        dialog.firstNameFirst()->setChecked(true);
        dialog.choose(LabelDialog::Which::All);
        // The contacts come back with their names already turned, so whatever prints them needs no
        // rule of its own.
        QCOMPARE(namesOf(dialog.chosenContacts()), (QStringList{u"Bert Adler"_qs, u"Dorn GmbH"_qs}));
        const QString path = dir->filePath(u"envelope.pdf"_qs);
        dialog.choosePiece(LabelDialog::Piece::EnvelopeDL, false);
        setNextPdfFileName(path);
        dialog.pdfClicked();
        QVERIFY(boxes->shown.isEmpty());
        QVERIFY(pdfPlainText(path).contains(u"Bert Adler"_qs));
        // The next PDF is offered in the same folder.
        QCOMPARE(QSettings(u"Kartolino"_qs, u"Kartolino"_qs).value(u"Etiketten/Ordner"_qs).toString(),
                 QFileInfo(path).absolutePath());
        dialog.firstNameFirst()->setChecked(false);
        dialog.reject();
    }

    // "Abbrechen" in the progress dialog stops the job at the next page; no file is left.
    void cancelledPdfLeavesNoFile() {
        const QString path = dir->filePath(u"long.pdf"_qs);
        // The sheet holds 3 × 8 = 24 labels, so 120 contacts fill five pages. Cancelling at page 2
        // leaves three that must not be drawn.
        QList<Contact> many;
        for (int i = 0; i < 24 * 5; ++i)
            many << person(u"K%1"_qs.arg(i));
        LabelOptions options;
        // The result is dereferenced at once, so the name has to be one that findLabelSheet knows.
        options.sheet = *findLabelSheet(u"Zweckform 3474 (70 × 37 mm)"_qs);
        int pagesSeen = 0;
        const bool finished = writePdf(nullptr, path, [&](PageCanvas &canvas) {
            // The cast to a reference throws std::bad_cast if writePdf hands over another kind of
            // canvas, so the test cannot run on without a progress dialog.
            auto &progress = dynamic_cast<ProgressCanvas &>(canvas);
            // The callback returns true on every page, page 2 included. What ends the job is
            // therefore the cancelled progress dialog, not the callback's answer.
            PrintLabels(canvas, options, many, [&](int pages) {
                pagesSeen = pages;
                if (pages == 2)
                    progress.dialog().cancel();
                return true;
            });
        });
        QVERIFY(!finished);
        // A count of 2 means that the callback was not called for a third page after the cancel.
        QCOMPARE(pagesSeen, 2);
        QVERIFY(!QFile::exists(path));
    }

    void unwritablePdfIsReported() {
        LabelDialog dialog(nullptr, namesOf(book), lookupIn(book), book[0], QString());
        // The parent folders do not exist, so the file cannot be opened for writing. That fails
        // whatever rights the user running the tests has.
        setNextPdfFileName(dir->filePath(u"no/such/folder/x.pdf"_qs));
        dialog.pdfClicked();
        QCOMPARE(boxes->shown.size(), 1);
        QVERIFY(boxes->shown[0].text.contains(u"kann nicht geschrieben werden"_qs));
    }

    // The menu bar: "Als PDF speichern…" writes the print dialog's layout into the file chosen,
    // "Druckvorschau…" opens the print dialog for the preview, "Etiketten drucken…" the label dialog.
    void menuEntries() {
        // The records have to be in place before the window is opened, since the window's print
        // dialog works on them.
        useRecords(book);
        auto window = openWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QString path = dir->filePath(u"list.pdf"_qs);
        auto *pdf = window->findChild<QAction *>(u"actionExportPdf"_qs);
        auto *preview = window->findChild<QAction *>(u"actionPrintPreview"_qs);
        auto *labels = window->findChild<QAction *>(u"actionPrintLabels"_qs);
        // findChild returns null for an unknown object name; checking here gives a failed test
        // instead of a crash in trigger().
        QVERIFY(pdf && preview && labels);
        // trigger() blocks while the modal dialog is open, so the second function does its work
        // from within. The class name returned tells which dialog appeared. A check that fails
        // inside the lambda leaves only the lambda, but still marks the test as failed.
        QCOMPARE(runAndCloseModal([pdf] { pdf->trigger(); },
                                  [&](QDialog *dialog) {
                                      auto *frm = qobject_cast<PrintChoiceDialog *>(dialog);
                                      QVERIFY(frm);
                                      QCOMPARE(frm->target(), PrintTarget::Pdf);
                                      // Set while the print dialog is open and before the start
                                      // button is clicked, which is when the name is needed.
                                      setNextPdfFileName(path);
                                      dialog->findChild<QPushButton *>(u"startButton"_qs)->click();
                                  }),
                 u"kartolino::PrintChoiceDialog"_qs);
        const QString text = pdfPlainText(path);
        // The missing name is given as the message, so a failure shows which contact was lost.
        for (const Contact &c : book)
            QVERIFY2(text.contains(c.Name), qPrintable(c.Name));
        // Only the preset target is checked; the start button is not clicked, so no preview is
        // rendered.
        QCOMPARE(runAndCloseModal([preview] { preview->trigger(); },
                                  [](QDialog *dialog) {
                                      QCOMPARE(qobject_cast<PrintChoiceDialog *>(dialog)->target(),
                                               PrintTarget::Preview);
                                  }),
                 u"kartolino::PrintChoiceDialog"_qs);
        QCOMPARE(runAndCloseModal([labels] { labels->trigger(); }, [](QDialog *) {}),
                 u"kartolino::LabelDialog"_qs);
        QVERIFY(boxes->shown.isEmpty());
    }
};

// Makes a QApplication, which the widgets need. The .moc include after it is required because the
// Q_OBJECT class lives in a .cpp file.
QTEST_MAIN(TestLabelDialog)
#include "test_label_dialog.moc"

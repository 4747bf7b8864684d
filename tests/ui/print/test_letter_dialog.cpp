// The Serienbrief dialog: whom it writes to, the PDF with the status bar's word on it, what it
// keeps between runs, the menu entry; and its size and the label dialog's on a 1366 × 768 screen
// (also at scale 2).

#include "core/contact.h"
#include "core/contact_lookup.h"
#include "dialog_watch.h"
#include "pdf_text.h"
#include "print_dialog_fixture.h"
#include "ui/main/main_window.h"
#include "ui/print/label_dialog.h"
#include "ui/print/letter_dialog.h"
#include "ui/print/print_file_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QtTest>

using namespace kartolino;
using namespace kartolino::test;

namespace {

// One entry per page that has text; the empty piece after a last form feed is dropped, so the size
// can serve as the page count.
QStringList pdfPageTexts(const QString &path) {
    return pdfPlainText(path).split(u'\f', Qt::SkipEmptyParts);
}

// The phone number differs from contact to contact, so a number found on a page tells whose data
// was filled in.
Contact person(const QString &name, const QString &telefon) {
    Contact c;
    c.Name = name;
    c.Anschrift = u"Weg 1\r\n12345 Ort"_qs;
    c.Telefon = telefon;
    return c;
}

// The screen the dialog must fit, less a panel and the window's title bar.
constexpr int ScreenWidth = 1366;
// 698 pixels remain for the dialog's height.
constexpr int ScreenHeight = 768 - 70;

} // namespace

// Names are stored as "Nachname, Vorname" and sorted that way, with one company that has no comma.
// The expected texts below depend on both, and on the positions in the list.
class TestLetterDialog : public QObject, public PrintDialogFixture {
    Q_OBJECT
    const QList<Contact> book{person(u"Adler, Bert"_qs, u"0221 1"_qs), person(u"Berg, Anna"_qs, u"0221 2"_qs),
                              person(u"Bergmann, Carla"_qs, u"0221 3"_qs),
                              person(u"Dorn GmbH"_qs, u"0221 4"_qs)};

private slots:
    void initTestCase() { setUpTestCase(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void whichContacts_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all") << int(LetterDialog::Which::All) << namesOf(book);
        QTest::newRow("the shown one") << int(LetterDialog::Which::Shown) << QStringList{u"Berg, Anna"_qs};
        // "berg" in lower case finds both "Berg, Anna" and "Bergmann, Carla": the start of the
        // name is enough, it need not be a whole word.
        QTest::newRow("name begins with, any case")
            << int(LetterDialog::Which::Search) << QStringList{u"Berg, Anna"_qs, u"Bergmann, Carla"_qs};
        QTest::newRow("ticked, in list order")
            << int(LetterDialog::Which::Ticked) << QStringList{u"Adler, Bert"_qs, u"Dorn GmbH"_qs};
    }
    void whichContacts() {
        QFETCH(int, which);
        QFETCH(QStringList, expected);
        LetterDialog dialog(nullptr, namesOf(book), lookupIn(book), book[1], u"berg"_qs);
        dialog.choose(LetterDialog::Which(which));
        // The ticks are set in every row, so the other rows also show that ticks have no effect
        // unless Ticked is chosen. They are given in reverse order, while the result has to follow
        // the list.
        dialog.tick({u"Dorn GmbH"_qs, u"Adler, Bert"_qs});
        QCOMPARE(dialog.chosenNames(), expected);
        const QList<Contact> contacts = dialog.chosenContacts();
        QCOMPARE(namesOf(contacts), expected);
        // Every field comes along: the body may use any of them.
        QVERIFY(!contacts.first().Telefon.isEmpty());
    }

    // One letter per contact, fields filled; the status bar says where and how many pages; no
    // temporary file is left; what was typed is there again next time.
    void pdfWithStatusAndKeptTexts() {
        const QString path = dir->filePath(u"serienbrief.pdf"_qs);
        // Declared outside the block because the message is read after the dialog is gone; the
        // status bar has to outlive the dialog that writes to it.
        QStatusBar status;
        {
            LetterDialog dialog(nullptr, namesOf(book), lookupIn(book), book[0], QString(), &status);
            dialog.choose(LetterDialog::Which::All);
            dialog.choosePiece(LetterDialog::Piece::LetterB);
            dialog.firstNameFirst()->setChecked(true);
            dialog.senderEdit()->setPlainText(u"Musterbüro\nPostfach 12\n10115 Berlin"_qs);
            dialog.placeEdit()->setText(u"Berlin"_qs);
            dialog.subjectEdit()->setText(u"Sommerfest"_qs);
            // For "Adler, Bert" the field becomes "Bert". "Dorn GmbH" has no comma and so no first
            // name, and its letter gets the general salutation instead, as page 4 shows below.
            dialog.salutationEdit()->setText(u"Liebe/r {Vorname},"_qs);
            dialog.bodyEdit()->setPlainText(u"Ihre Nummer: {Telefon}"_qs);
            setNextPdfFileName(path);
            dialog.pdfClicked();
            QVERIFY(boxes->shown.isEmpty());
            // Four contacts with one short letter each give four pages.
            QCOMPARE(dialog.lastPdfPages(), 4);
            dialog.reject();
        }
        const QStringList pages = pdfPageTexts(path);
        QCOMPARE(pages.size(), 4);
        // The first page shows the name turned round in the address, the first name in the
        // salutation and the phone number in the body, all from the same contact.
        QVERIFY(pages[0].contains(u"Bert Adler"_qs) && pages[0].contains(u"Liebe/r Bert,"_qs) &&
                pages[0].contains(u"Ihre Nummer: 0221 1"_qs));
        QVERIFY(pages[3].contains(u"Dorn GmbH"_qs) &&
                pages[3].contains(u"Sehr geehrte Damen und Herren,"_qs) &&
                pages[3].contains(u"Ihre Nummer: 0221 4"_qs));
        // The path is compared with native separators, as the message shows it, and the page count
        // has to agree with the PDF.
        QCOMPARE(status.currentMessage(),
                 u"PDF gespeichert: %1 (4 Seiten)"_qs.arg(QDir::toNativeSeparators(path)));
        // Hidden files are listed too, so a leftover temporary file with a leading dot would be
        // noticed.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"serienbrief.pdf"_qs});

        // The first dialog was closed with reject and destroyed, so these values come from the
        // settings. The status bar is left out here, as it is optional.
        LetterDialog again(nullptr, namesOf(book), lookupIn(book), book[0], QString());
        const LetterOptions options = again.letterOptions();
        QCOMPARE(options.form, LetterForm::B);
        QCOMPARE(options.nameOrder, NameOrder::FirstLast);
        // The sender was typed as one text with line breaks and comes back as one entry per line.
        QCOMPARE(options.sender, (QStringList{u"Musterbüro"_qs, u"Postfach 12"_qs, u"10115 Berlin"_qs}));
        QCOMPARE(options.datePlace, u"Berlin"_qs);
        QCOMPARE(options.subject, u"Sommerfest"_qs);
        QCOMPARE(options.salutation, u"Liebe/r {Vorname},"_qs);
        QCOMPARE(options.body, u"Ihre Nummer: {Telefon}"_qs);
        QVERIFY(QFile::exists(config.filePath(u"Kartolino/Kartolino.conf"_qs)));
        // The folder of the last PDF is kept under the letter dialog's own key, apart from the
        // label dialog's "Etiketten/Ordner".
        QCOMPARE(QSettings(u"Kartolino"_qs, u"Kartolino"_qs).value(u"Serienbrief/Ordner"_qs).toString(),
                 QFileInfo(path).absolutePath());
    }

    // Envelopes: one page of the envelope's own size per contact, names by the rule.
    void envelopesToPdf() {
        const QString path = dir->filePath(u"umschlaege.pdf"_qs);
        LetterDialog dialog(nullptr, namesOf(book), lookupIn(book), book[0], u"berg"_qs);
        // The search text "berg" leaves two of the four contacts, hence two pages.
        dialog.choose(LetterDialog::Which::Search);
        dialog.choosePiece(LetterDialog::Piece::EnvelopeC6_5);
        dialog.firstNameFirst()->setChecked(true);
        setNextPdfFileName(path);
        dialog.pdfClicked();
        QVERIFY(boxes->shown.isEmpty());
        const QStringList pages = pdfPageTexts(path);
        QCOMPARE(pages.size(), 2);
        QVERIFY(pages[0].contains(u"Anna Berg"_qs));
        QVERIFY(pages[1].contains(u"Carla Bergmann"_qs));
        QProcess info;
        // pdfinfo has to be installed: without it findExecutable returns an empty string, the
        // process does not start, and waitForFinished makes the test fail rather than skip.
        info.start(QStandardPaths::findExecutable(u"pdfinfo"_qs), {path});
        QVERIFY(info.waitForFinished(30000));
        // 229 × 114 mm in points.
        const QString size = QString::fromUtf8(info.readAllStandardOutput());
        // 229 / 25.4 × 72 = 649.1 and 114 / 25.4 × 72 = 323.1. The pattern accepts the sizes with
        // or without decimals, since either form may be printed.
        QVERIFY2(size.contains(QRegularExpression(u"Page size: +649(\\.\\d+)? x 323(\\.\\d+)? pts"_qs)),
                 qPrintable(size));
    }

    // A field that does not exist is named before anything is written.
    void unknownFieldIsRefused() {
        const QString path = dir->filePath(u"x.pdf"_qs);
        LetterDialog dialog(nullptr, namesOf(book), lookupIn(book), book[0], QString());
        dialog.choosePiece(LetterDialog::Piece::LetterA);
        // Contacts have no field called Strasse, so the text cannot be filled in. The message has
        // to quote the field with its braces, just as it was typed.
        dialog.bodyEdit()->setPlainText(u"Ihre Straße: {Strasse}"_qs);
        setNextPdfFileName(path);
        dialog.pdfClicked();
        QCOMPARE(boxes->shown.size(), 1);
        QVERIFY(boxes->shown[0].text.contains(u"{Strasse}"_qs));
        QVERIFY(!QFile::exists(path));
    }

    void menuEntryOpensTheDialog() {
        useRecords(book);
        auto window = openWindow(nullptr, true);
        auto *action = window->findChild<QAction *>(u"actionMailMerge"_qs);
        QVERIFY(action);
        // The & marks the access key, here the r; the text is compared with it, so moving the key
        // changes this line too.
        QCOMPARE(action->text(), u"Se&rienbrief…"_qs);
        QCOMPARE(runAndCloseModal([action] { action->trigger(); }, [](QDialog *) {}),
                 u"kartolino::LetterDialog"_qs);
        QVERIFY(boxes->shown.isEmpty());
    }

    // Whatever the scale, each dialog's smallest size fits the screen, and at that size its
    // buttons are inside it and the fields scroll.
    void fitsTheScreen_data() {
        QTest::addColumn<bool>("labels");
        // fitsTheScreenAtScaleTwo looks for both row names in the output of its child run;
        // renaming a row means changing them there as well.
        QTest::newRow("Serienbrief") << false;
        QTest::newRow("Etiketten, eigenes Format") << true;
    }
    void fitsTheScreen() {
        QFETCH(bool, labels);
        std::unique_ptr<QDialog> dialog;
        if (labels) {
            // The concrete type is needed to reach sheetBox; only then is the dialog moved into
            // the pointer to the base class. The sheet is chosen before show(), so the sizes are
            // measured with it.
            auto label =
                std::make_unique<LabelDialog>(nullptr, namesOf(book), lookupIn(book), book[0], QString());
            label->sheetBox()->setCurrentText(QString::fromUtf8(CustomSheetName));
            dialog = std::move(label);
        } else {
            dialog =
                std::make_unique<LetterDialog>(nullptr, namesOf(book), lookupIn(book), book[0], QString());
        }
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // Makes sure that the variable really took effect; otherwise the run at scale 2 would
        // quietly measure at scale 1.
        if (qEnvironmentVariable("QT_SCALE_FACTOR") == u"2"_qs)
            QCOMPARE(dialog->devicePixelRatio(), 2.0);
        const qreal ratio = dialog->devicePixelRatio();
        // The smallest size is the larger of the layout's hint and any explicit minimum, taken
        // separately for width and height.
        const QSize smallest = dialog->minimumSizeHint().expandedTo(dialog->minimumSize());
        // Widget sizes are in logical pixels, and times the ratio they become screen pixels. At
        // scale 2 a dialog may be at most 683 × 349 logical pixels.
        QVERIFY2(smallest.width() * ratio <= ScreenWidth && smallest.height() * ratio <= ScreenHeight,
                 qPrintable(u"%1 × %2"_qs.arg(smallest.width() * ratio).arg(smallest.height() * ratio)));
        dialog->resize(int(ScreenWidth / ratio), int(ScreenHeight / ratio));
        // Gives the event loop time to carry out the resize and the new layout before positions
        // are read.
        QTest::qWait(50);
        int buttons = 0;
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            // Counts only visible buttons sitting directly in a button box; other push buttons
            // among the fields may well be scrolled out of view.
            if (!button->isVisible() || !qobject_cast<QDialogButtonBox *>(button->parentWidget()))
                continue;
            ++buttons;
            const QRect where(button->mapTo(dialog.get(), QPoint(0, 0)), button->size());
            QVERIFY2(dialog->rect().contains(where), qPrintable(button->text()));
        }
        // The exact count keeps the loop from passing without having looked at any button. Adding
        // a button to either dialog means changing it.
        QCOMPARE(buttons, labels ? 4 : 3);
        // Scrolled to the end, the lowest field is in view.
        const QList<QScrollArea *> scrolls = dialog->findChildren<QScrollArea *>();
        QCOMPARE(scrolls.size(), 1);
        QScrollArea *scroll = scrolls.first();
        QWidget *lowest = nullptr;
        int bottom = -1;
        // Finds the visible field whose lower edge is furthest down in the scrolled content.
        // Widgets that take no focus, such as plain text labels, are passed over, since the user
        // has to reach only what can be operated.
        for (QWidget *field : scroll->widget()->findChildren<QWidget *>())
            if (field->isVisible() && field->focusPolicy() != Qt::NoFocus) {
                const int fieldBottom = field->mapTo(scroll->widget(), QPoint(0, field->height())).y();
                if (fieldBottom > bottom) {
                    bottom = fieldBottom;
                    lowest = field;
                }
            }
        QVERIFY(lowest);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTest::qWait(20);
        // Measured against the viewport after scrolling, so a field above the visible part has a
        // negative top. QRect::bottom() is top + height - 1, which is why it must be less than the
        // viewport's height. A field taller than the viewport can never fit and is let through.
        const QRect seen(lowest->mapTo(scroll->viewport(), QPoint(0, 0)), lowest->size());
        // Up and down, that is: a wide field may also scroll sideways.
        QVERIFY2(
            (seen.top() >= 0 && seen.bottom() < scroll->viewport()->height()) ||
                lowest->height() > scroll->viewport()->height(),
            qPrintable(u"%1 at %2..%3 in %4"_qs.arg(QString::fromLatin1(lowest->metaObject()->className()))
                           .arg(seen.top())
                           .arg(seen.bottom())
                           .arg(scroll->viewport()->height())));
    }

    // The same at QT_SCALE_FACTOR=2, which must be set before the application is made: the test
    // runs itself once more.
    void fitsTheScreenAtScaleTwo() {
        // Keeps a run that is already at scale 2 from starting another copy of itself.
        if (qEnvironmentVariable("QT_SCALE_FACTOR") == u"2"_qs)
            QSKIP("this run is the one at scale 2");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_SCALE_FACTOR"_qs, u"2"_qs);
        // The child needs no display of its own and opens no windows on the user's screen.
        env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        child.setProcessEnvironment(env);
        // Puts standard error into the same text, so warnings from the child appear in the failure
        // message.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The argument limits the child to the one test function, with both of its data rows.
        child.start(QCoreApplication::applicationFilePath(), {u"fitsTheScreen"_qs});
        QVERIFY(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAll());
        // An exit code of 0 alone would also come from a run in which the rows were skipped, so
        // both PASS lines have to be there. The three spaces before the colon belong to Qt Test's
        // plain text format.
        QVERIFY2(
            child.exitCode() == 0 &&
                output.contains(u"PASS   : TestLetterDialog::fitsTheScreen(Serienbrief)"_qs) &&
                output.contains(u"PASS   : TestLetterDialog::fitsTheScreen(Etiketten, eigenes Format)"_qs),
            qPrintable(output));
    }
};

QTEST_MAIN(TestLetterDialog)
#include "test_letter_dialog.moc"

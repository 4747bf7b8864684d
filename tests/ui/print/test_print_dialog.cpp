// The print dialog driven through its real widgets; pages go to a recording canvas or a PDF file.

#include "core/contact.h"
#include "core/contact_lookup.h"
#include "message_box_answerer.h"
#include "print/page_canvas.h"
#include "record_files.h"
#include "recording_canvas.h"
#include "recording_desktop.h"
#include "store/record_store.h"
#include "ui/print/print_choice_dialog.h"
#include "ui/print/printer_canvas.h"
#include "widget_lookup.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <clocale>

using namespace kartolino;
using kartolino::test::MessageBoxAnswerer;
using kartolino::test::RecordingDesktop;

namespace {

// Puts a store, its record file and an open dialog together for one test. Pages go to `canvas`,
// click sounds are counted in `desktop` and fetches of contacts in `lookups`, so a test can act on
// widgets and then read the effects here.
struct Fixture {
    // The names are passed apart from the records, so a test can offer a name that the file does
    // not contain.
    explicit Fixture(const QList<Contact> &records = {test::contact(u"Anna"_qs, u"12"_qs)},
                     QStringList names = {u"Anna"_qs})
        : store(test::westernCodePage()) {
        // Two calls, each replacing one path and passing the other back unchanged; afterwards both
        // files lie in the temporary directory.
        store.setPaths(dir.filePath(u"Records.dat"_qs), store.tempPath());
        store.setPaths(store.dataPath(), dir.filePath(u"RecTemp.dat"_qs));
        // qFatal ends the whole run. A failing QVERIFY would merely leave the constructor and hand
        // the test a fixture without a dialog.
        if (!test::writeRecordFile(store.dataPath(), records))
            qFatal("cannot write the data file");
        store.OpenRecordFile();
        // With no records at all, value(0) gives an empty contact instead of reading past the end.
        Contact shown = records.value(0);
        dialog =
            std::make_unique<PrintChoiceDialog>(nullptr, store.codePage(), std::move(names), lookup(), shown);
        dialog->setCanvas(&canvas);
        dialog->show();
        // Key presses, access keys and focus depend on an active window, so the constructor does
        // not return before the dialog is one.
        dialog->activateWindow();
        if (!QTest::qWaitForWindowActive(dialog.get()))
            qFatal("the dialog does not become active");
    }
    // The function it returns keeps a pointer to this fixture, so a dialog that receives it must
    // not outlive the fixture.
    ContactLookup lookup() {
        return [this](const QStringList &names) {
            ++lookups;
            return findContactsByName(store, names);
        };
    }
    template <typename T> T *child(const char *name) const { return test::child<T>(*dialog, name); }
    // Counts finished documents: a job that breaks off with an error leaves no "end" in the
    // recording and is not counted.
    int documents() const { return canvas.drawing(true).count(u"end"_qs); }

    QTemporaryDir dir;
    RecordStore store;
    RecordingCanvas canvas;
    RecordingDesktop desktop;
    int lookups = 0;
    // Declared last and so destroyed first, while the store, canvas and desktop it works with
    // still exist.
    std::unique_ptr<PrintChoiceDialog> dialog;
};

// Clicks where the caption starts: radio buttons and check boxes react only on their caption.
void click(QAbstractButton *button) {
    // Sends a real press and release, 6 pixels from the left edge and at half the height: (6, 8)
    // on a radio button 16 pixels high.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

} // namespace

// The tests build their own fixtures, so choices and counters start afresh. The printer from
// CurrentPrinter() is shared, however, and noPrinterChosen changes its output format and file
// name.
class TestPrintDialog : public QObject {
    Q_OBJECT
private slots:
    void controlsAndDefaults();
    void titleIsDatedInTheSystemsFormat_data();
    void titleIsDatedInTheSystemsFormat();
    void titleTypingStopsAt30();
    void optionsFollowTheLayout();
    void printButtonPrintsAndKeepsTheChoices();
    void altKeys();
    void setupDialogLeavesTheChoices();
    void enterPressesNothing();
    void escapeAndCancelPlayTheClick();
    void closeBoxIsSilent();
    void readErrorIsShownAndTheNextPressPrints();
    void userActsWhilePrinting_data();
    void userActsWhilePrinting();
    void noPrinterChosen();
};

void TestPrintDialog::controlsAndDefaults() {
    Fixture f;
    QCOMPARE(f.dialog->windowTitle(), u"Drucken"_qs);
    QCOMPARE(f.dialog->size(), QSize(241, 218));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    QCOMPARE(f.dialog->minimumSize(), f.dialog->maximumSize());
    const struct {
        const char *name;
        QRect geometry;
        QString text;
    } expected[] = {
        {"allContactsRadio", {15, 10, 211, 16}, u"Alle Datensätze drucken"_qs},
        {"shownContactRadio", {15, 30, 186, 16}, u"Ausgewählten Datensatz drucken"_qs},
        {"labelRadio", {15, 50, 216, 16}, u"Etikettendruck "_qs},
        {"addressCheck", {15, 80, 101, 16}, u"mit Anschrift"_qs},
        {"emailUrlCheck", {15, 100, 141, 16}, u"mit Email und URL"_qs},
        {"notesCheck", {15, 120, 101, 16}, u"mit Bemerkungen"_qs},
        {"startButton", {10, 190, 56, 21}, u"&Drucken"_qs},
        {"setupButton", {70, 190, 81, 21}, u"Drucker &setup"_qs},
        {"cancelButton", {155, 190, 81, 21}, u"Abbrechen"_qs},
    };
    for (const auto &e : expected) {
        auto *button = f.child<QAbstractButton>(e.name);
        // Designed place; a caption wider in the installed font may widen the control up to the
        // frame's edge, never past it, and must then show whole.
        QCOMPARE(button->pos(), e.geometry.topLeft());
        QCOMPARE(button->height(), e.geometry.height());
        QVERIFY2(button->width() >= e.geometry.width(), e.name);
        // right() is the last column inside the control. The cancel button, 81 pixels wide at x
        // 155, already ends at 155 + 81 - 1 = 235 and has no room to grow.
        QVERIFY2(button->geometry().right() <= 235, e.name);
        QString caption = button->text();
        // The ampersand marks the access key and is not drawn as such, so it must not count
        // towards the caption's width.
        caption.remove(QLatin1Char('&'));
        // An icon takes its own width and a gap of 4 pixels away from the caption.
        const int iconRoom = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        QVERIFY2(button->fontMetrics().horizontalAdvance(caption) + iconRoom <= button->width(), e.name);
        QCOMPARE(button->text(), e.text);
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    }
    QCOMPARE(f.child<QLabel>("titleLabel")->text(), u"Seitentitel:"_qs);
    QVERIFY(f.child<QLabel>("titleLabel")->sizeHint().width() <= f.child<QLabel>("titleLabel")->width());
    QCOMPARE(f.child<QLineEdit>("titleEdit")->geometry(), QRect(10, 160, 221, 21));
    QVERIFY(f.child<QRadioButton>("allContactsRadio")->isChecked());
    for (const char *box : {"addressCheck", "emailUrlCheck", "notesCheck"}) {
        QVERIFY(!f.child<QCheckBox>(box)->isChecked());
        QVERIFY(f.child<QCheckBox>(box)->isEnabled());
    }
    // Tab order as designed.
    QWidget *w = f.child<QWidget>("allContactsRadio");
    QStringList order;
    for (int i = 0; i < 10; w = w->nextInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus) {
            order << w->objectName();
            ++i;
        }
    QCOMPARE(order, (QStringList{"allContactsRadio", "shownContactRadio", "labelRadio", "addressCheck",
                                 "emailUrlCheck", "notesCheck", "titleEdit", "startButton", "setupButton",
                                 "cancelButton"}));

    // A fresh opening shows the defaults again, whatever the last one chose.
    f.child<QRadioButton>("labelRadio")->click();
    f.child<QCheckBox>("addressCheck")->setChecked(true);
    f.child<QLineEdit>("titleEdit")->setText(u"x"_qs);
    // Opened while the first dialog still holds its changed choices, so anything the two shared
    // would show up here.
    PrintChoiceDialog again(nullptr, f.store.codePage(), {}, f.lookup(), {});
    again.show();
    const PrintChoices fresh = again.choices();
    QCOMPARE(fresh.layout, PrintLayout::AddressList);
    QVERIFY(!fresh.withAddress && !fresh.withEmailUrl && !fresh.withNotes);
    // The rest of the title is the current date, which titleIsDatedInTheSystemsFormat checks.
    QVERIFY(fresh.title.startsWith(u"Adressenliste vom "_qs));
}

// In both rows the system's locale and Qt's default locale disagree, so a title formatted with the
// wrong one of the two cannot pass.
void TestPrintDialog::titleIsDatedInTheSystemsFormat_data() {
    QTest::addColumn<QByteArray>("timeLocale");
    QTest::addColumn<QLocale>("qtLocale");
    QTest::addColumn<QString>("format");
    // Qt's own idea of the short date must not matter: German in Qt is "16.12.26".
    QTest::newRow("German system") << QByteArray("de_DE.UTF-8")
                                   << QLocale(QLocale::English, QLocale::UnitedStates) << u"dd.MM.yyyy"_qs;
    QTest::newRow("C") << QByteArray("C") << QLocale(QLocale::German, QLocale::Germany) << u"MM/dd/yy"_qs;
}

void TestPrintDialog::titleIsDatedInTheSystemsFormat() {
    QFETCH(QByteArray, timeLocale);
    QFETCH(QLocale, qtLocale);
    QFETCH(QString, format);
    // Called with null, setlocale only reports the current setting. The result is copied into a
    // QByteArray because the next setlocale call may overwrite the string it points to.
    const QByteArray before = std::setlocale(LC_TIME, nullptr);
    if (!std::setlocale(LC_TIME, timeLocale.constData()))
        QFAIL(qPrintable(
            u"the locale %1 is missing: run scripts/setup.sh"_qs.arg(QString::fromLatin1(timeLocale))));
    QLocale::setDefault(qtLocale);
    // The day is read before and after the dialog is built, as midnight may pass in between;
    // either date is then accepted.
    const QDate dayBefore = QDate::currentDate();
    Fixture f;
    const QDate dayAfter = QDate::currentDate();
    // The title is already in the dialog by now, so both locales can be reset. This happens ahead
    // of the check, because a failing one returns at once and would leave the test's locales to
    // those that follow.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_TIME, before.constData());
    const QString title = f.child<QLineEdit>("titleEdit")->text();
    QVERIFY2(title == u"Adressenliste vom "_qs + dayBefore.toString(format) ||
                 title == u"Adressenliste vom "_qs + dayAfter.toString(format),
             qPrintable(title));
}

void TestPrintDialog::titleTypingStopsAt30() {
    Fixture f;
    auto *edit = f.child<QLineEdit>("titleEdit");
    edit->setFocus();
    // The first key replaces the selected default title; otherwise its characters would use up
    // part of the limit.
    edit->selectAll();
    // Types 32 characters: the 29 a's and the b make 30, and c and d are dropped.
    QTest::keyClicks(edit, QString(29, u'a') + u"bcd"_qs);
    QCOMPARE(edit->text(), QString(29, u'a') + u'b');
}

void TestPrintDialog::optionsFollowTheLayout() {
    Fixture f;
    auto *address = f.child<QCheckBox>("addressCheck");
    click(address);
    QVERIFY(address->isChecked());
    click(f.child<QRadioButton>("labelRadio"));
    // The label layout disables the options but does not uncheck them, which is why the address is
    // still chosen when another layout is picked below.
    for (const char *box : {"addressCheck", "emailUrlCheck", "notesCheck"})
        QVERIFY(!f.child<QCheckBox>(box)->isEnabled());
    QVERIFY(f.child<QLineEdit>("titleEdit")->isEnabled());
    click(f.child<QRadioButton>("shownContactRadio"));
    QVERIFY(address->isEnabled());
    QVERIFY(address->isChecked());
    // Repeats the detour through the label, this time back to the full list, because both other
    // layouts must enable the options again.
    click(f.child<QRadioButton>("labelRadio"));
    click(f.child<QRadioButton>("allContactsRadio"));
    QVERIFY(address->isEnabled() && address->isChecked());
    QCOMPARE(f.dialog->choices().layout, PrintLayout::AddressList);
}

void TestPrintDialog::printButtonPrintsAndKeepsTheChoices() {
    Fixture f;
    click(f.child<QCheckBox>("emailUrlCheck"));
    // With an empty title field the page is headed "Address List", as the first drawn text below
    // shows.
    f.child<QLineEdit>("titleEdit")->setText(QString());
    click(f.child<QPushButton>("startButton"));
    // One sound for the print button, none for the check box clicked before it.
    QCOMPARE(f.desktop.clicks, 1);
    QCOMPARE(f.documents(), 1);
    const QStringList drawn = f.canvas.drawing();
    QVERIFY(drawn.contains(u"T 2340 150 Address List"_qs));
    QVERIFY(drawn.contains(u"T 200 300 1. Anna"_qs));
    QVERIFY(drawn.contains(u"T 200 600 Web site: "_qs));
    QVERIFY(f.dialog->isVisible());
    QVERIFY(f.child<QCheckBox>("emailUrlCheck")->isChecked());

    // The label reads the shown contact, not the list.
    click(f.child<QRadioButton>("labelRadio"));
    // Drops the list's recording, so that the texts below come from the label alone.
    f.canvas.ops.clear();
    click(f.child<QPushButton>("startButton"));
    // The contact has no address, and the label still draws an empty text after the name.
    QCOMPARE(f.canvas.texts(), (QStringList{"An:", "Anna", ""}));
}

void TestPrintDialog::altKeys() {
    Fixture f;
    // An access key clicks its button a moment later, as a visible press.
    QTest::keyClick(f.dialog.get(), Qt::Key_D, Qt::AltModifier);
    // Retries while events are processed, since the access key's click arrives later than the key
    // press.
    QTRY_COMPARE(f.documents(), 1);
    QCOMPARE(f.desktop.clicks, 1);

    bool setupShown = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (auto *setup = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget())) {
            // Showing a setup dialog is not enough: it has to work on the very printer that the
            // pages go to.
            setupShown = setup->printer() == &CurrentPrinter();
            setup->reject();
        }
    });
    watch.start(10);
    QTest::keyClick(f.dialog.get(), Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(setupShown);
    // Still the one document from Alt+D, so Alt+S did not print.
    QCOMPARE(f.documents(), 1);
}

void TestPrintDialog::setupDialogLeavesTheChoices() {
    Fixture f;
    auto *edit = f.child<QLineEdit>("titleEdit");
    edit->setText(u"Meine Liste"_qs);
    click(f.child<QRadioButton>("shownContactRadio"));
    click(f.child<QCheckBox>("notesCheck"));
    // Rejects the setup dialog in the first round and accepts it in the second; neither answer may
    // alter what was chosen for the print.
    for (const bool confirm : {false, true}) {
        // Polls until the setup dialog is up, however long it takes to open.
        bool answered = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            if (auto *setup = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget())) {
                // Stops polling before the answer is given, so the setup dialog is answered just
                // once.
                watch.stop();
                answered = true;
                confirm ? setup->accept() : setup->reject();
            }
        });
        watch.start(10);
        // The click does not return until the modal setup dialog is closed, so the timer that
        // closes it has to be running beforehand.
        click(f.child<QPushButton>("setupButton"));
        QVERIFY(answered);
        QCOMPARE(edit->text(), u"Meine Liste"_qs);
        QCOMPARE(f.dialog->choices().layout, PrintLayout::SingleContact);
        QVERIFY(f.dialog->choices().withNotes);
    }
    QCOMPARE(f.desktop.clicks, 0);
}

// QDialog normally lets Return press a default button. It is tried both from the title field and
// on the focused print button, and neither may start a job.
void TestPrintDialog::enterPressesNothing() {
    Fixture f;
    f.child<QLineEdit>("titleEdit")->setFocus();
    QTest::keyClick(f.child<QLineEdit>("titleEdit"), Qt::Key_Return);
    f.child<QPushButton>("startButton")->setFocus();
    QTest::keyClick(f.child<QPushButton>("startButton"), Qt::Key_Return);
    QCOMPARE(f.documents(), 0);
    QVERIFY(f.dialog->isVisible());
}

void TestPrintDialog::escapeAndCancelPlayTheClick() {
    {
        // The block destroys this fixture and its dialog before the next one opens.
        Fixture f;
        QTest::keyClick(f.dialog.get(), Qt::Key_Escape);
        QVERIFY(!f.dialog->isVisible());
        QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
        QCOMPARE(f.desktop.clicks, 1);
    }
    Fixture f;
    click(f.child<QPushButton>("cancelButton"));
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.desktop.clicks, 1);
    QCOMPARE(f.documents(), 0);
}

// Differs from Escape and the cancel button in the sound: closing the window hides the dialog
// without a click.
void TestPrintDialog::closeBoxIsSilent() {
    Fixture f;
    f.dialog->close();
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.desktop.clicks, 0);
}

void TestPrintDialog::readErrorIsShownAndTheNextPressPrints() {
    // "Zoe" has no record and the list is longer than the file.
    Fixture f({test::contact(u"Anna"_qs)}, {u"Anna"_qs, u"Zoe"_qs});
    MessageBoxAnswerer answerer;
    click(f.child<QPushButton>("startButton"));
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown[0].title, u"Kartolino"_qs);
    QCOMPARE(answerer.shown[0].text, u"Versuch hinter dem Dateiende zu lesen."_qs);
    QCOMPARE(answerer.shown[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(f.dialog->isVisible());
    // The failed job must not leave its document open, as the next press starts a new one on the
    // same canvas.
    QVERIFY(!f.canvas.documentOpen());
    QCOMPARE(f.documents(), 0);

    // This layout uses the contact given to the dialog and not the list of names, so the missing
    // "Zoe" does not matter.
    click(f.child<QRadioButton>("shownContactRadio"));
    click(f.child<QPushButton>("startButton"));
    QCOMPARE(f.documents(), 1);
    // Still the one message from the failed press.
    QCOMPARE(answerer.shown.size(), 1);
}

void TestPrintDialog::userActsWhilePrinting_data() {
    QTest::addColumn<QString>("actions"); // what the user does when the first page goes out
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("openAfterwards");
    QTest::addColumn<int>("clicks"); // click sounds, the print press included
    const QStringList refused = {u"Der Druckvorgang läuft."_qs};
    // Three sounds: the press that started the job, the refused second press and the cancel
    // button. A refused print press is heard, while the setup button in the next row stays silent.
    QTest::newRow("print again, then cancel") << u"print cancel"_qs << refused << false << 3;
    QTest::newRow("printer setup") << u"setup"_qs << refused << true << 1;
    QTest::newRow("other choices") << u"choices"_qs << QStringList{} << true << 1;
    QTest::newRow("escape") << u"escape"_qs << QStringList{} << false << 2;
    QTest::newRow("close box") << u"close"_qs << QStringList{} << false << 1;
}

void TestPrintDialog::userActsWhilePrinting() {
    QFETCH(QString, actions);
    QFETCH(QStringList, messages);
    QFETCH(bool, openAfterwards);
    QFETCH(int, clicks);
    QList<Contact> records;
    QStringList names;
    for (int i = 0; i < 6; ++i) {
        records << test::contact(u"C%1"_qs.arg(i));
        names << records.last().Name;
    }
    // The job as it prints when nobody interferes.
    RecordingCanvas undisturbed;
    undisturbed.height = 800;
    {
        // This fixture has its own counters, so its job does not appear in the numbers checked on
        // `f`.
        Fixture quiet(records, names);
        quiet.dialog->setCanvas(&undisturbed);
        click(quiet.child<QPushButton>("startButton"));
    }

    Fixture f(records, names);
    MessageBoxAnswerer answerer;
    // A setup dialog that opens anyway is closed again, so that the test goes on to fail.
    bool setupShown = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (auto *setup = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget())) {
            setupShown = true;
            setup->reject();
        }
    });
    watch.start(10);
    f.canvas.height = 800; // a new page after every second entry
    int pages = 0;
    // Called from within the running job, so the actions hit the dialog in mid-print. They run on
    // the first call only; a repeat on later pages would add further sounds and messages.
    f.canvas.onNewPage = [&] {
        // What a user can do while the pages go out.
        if (++pages > 1)
            return;
        // Actions are separated by a blank and run in order: "print cancel" presses the print
        // button, then the cancel button.
        for (const QString &action : actions.split(u' ')) {
            if (action == u"print")
                click(f.child<QPushButton>("startButton"));
            else if (action == u"cancel")
                click(f.child<QPushButton>("cancelButton"));
            else if (action == u"setup")
                click(f.child<QPushButton>("setupButton"));
            else if (action == u"escape")
                QTest::keyClick(f.dialog.get(), Qt::Key_Escape);
            else if (action == u"close")
                f.dialog->close();
            else if (action == u"choices") {
                // Both changes are made after the job has begun, so they must show in the dialog
                // but not on the pages.
                click(f.child<QRadioButton>("labelRadio"));
                f.child<QLineEdit>("titleEdit")->setText(u"Andere Liste"_qs);
            }
        }
        QVERIFY(f.dialog->isVisible()); // closing waits for the job
    };
    click(f.child<QPushButton>("startButton"));
    // Refusals may be shown after the job has ended, so this waits for them. For rows without a
    // message it passes straight away.
    QTRY_COMPARE(answerer.shown.size(), messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        QCOMPARE(answerer.shown[i].title, u"Kartolino"_qs);
        QCOMPARE(answerer.shown[i].text, messages[i]);
        QCOMPARE(answerer.shown[i].icon, QMessageBox::Critical);
        QCOMPARE(answerer.shown[i].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    QVERIFY(!setupShown);
    // The job went on to its end, once, with the choices of its press; then the close took effect.
    QCOMPARE(f.lookups, 1);
    QCOMPARE(f.documents(), 1);
    QCOMPARE(f.canvas.drawing(true).count(u"begin"_qs), 1);
    // Matches the numbered entries, from "1. C0" to "6. C5".
    QCOMPARE(f.canvas.texts().filter(u". C"_qs).size(), 6);
    // Compares everything recorded, not just the texts, so any trace the interference left in the
    // drawing shows up.
    QVERIFY(f.canvas.ops == undisturbed.ops);
    QCOMPARE(f.dialog->isVisible(), openAfterwards);
    if (!openAfterwards)
        QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
    QCOMPARE(f.desktop.clicks, clicks);
    // The label chosen in mid-job stays selected for the next press, although the running job kept
    // its own layout.
    if (actions == u"choices")
        QCOMPARE(f.dialog->choices().layout, PrintLayout::AddressLabel);
}

void TestPrintDialog::noPrinterChosen() {
    QPrinter &printer = CurrentPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    // Without a file name the PDF printer has nowhere to print to, which the dialog must report as
    // having no printer.
    printer.setOutputFileName(QString());
    Fixture f;
    f.dialog->setCanvas(nullptr); // the real printer
    MessageBoxAnswerer answerer;
    click(f.child<QPushButton>("startButton"));
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown[0].title, u"Kartolino"_qs);
    QCOMPARE(answerer.shown[0].text, u"Zur Zeit ist kein Standard-Drucker gewählt."_qs);
    QCOMPARE(answerer.shown[0].icon, QMessageBox::Critical);

    // Choosing a PDF file (as the setup dialog does) makes the next press print.
    const QString pdf = f.dir.filePath(u"list.pdf"_qs);
    // Nothing but the printer's file name changes; the same open dialog must notice it at the next
    // press.
    printer.setOutputFileName(pdf);
    click(f.child<QPushButton>("startButton"));
    QCOMPARE(answerer.shown.size(), 1);
    // The size of a missing file is 0, so this also checks that the file exists.
    QVERIFY(QFileInfo(pdf).size() > 0);
    // The printer is shared, so the job must have ended its painting on it.
    QVERIFY(!printer.paintingActive());
}

QTEST_MAIN(TestPrintDialog)
#include "test_print_dialog.moc"

// The main window driven headless: start-up, list order, display, search, delete, closing.

#include "core/contact.h"
#include "failing_io.h"
#include "record_files.h"
#include "ui/common/desktop.h"
#include "ui/main/main_window.h"
#include "widget_lookup.h"
#include "window_fixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <branding.h>
#include <cerrno>
#include <memory>

using namespace kartolino;
using namespace kartolino::test;

namespace {

// Reads the text set on the label, which is there whether or not the window has been shown; tests
// that check only the counters therefore never call show().
QString text(QWidget &window, const char *name) {
    return child<QLabel>(window, name)->text();
}

// Keeps the order of the records as given. Fed from readRecordFile() it gives the order in the
// file, which differs from the sorted order listed() returns, so the two are not interchangeable
// in a comparison.
QStringList namesOf(const QList<Contact> &records) {
    QStringList names;
    for (const Contact &c : records)
        names << c.Name;
    return names;
}

// Goes through the name list by index, so the result carries the order and the duplicates of the
// list. A comparison with it checks sorting as well as content.
QStringList listed(MainWindow &window) {
    QStringList names;
    for (int i = 0; i < window.names().count(); ++i)
        names << window.names().text(i);
    return names;
}

// A question with Ja and Nein as the box showed it: its title, text, icon and preset answer.
void compareYesNoBox(const ShownMessageBox &asked, const QString &title, const QString &text,
                     QMessageBox::Icon icon, QMessageBox::StandardButton preset) {
    // A failing QCOMPARE returns only from the function it stands in, here this helper. The caller
    // runs on after a mismatch, so it has to ask QTest::currentTestFailed() itself before it goes
    // further.
    QCOMPARE(asked.title, title);
    QCOMPARE(asked.text, text);
    QCOMPARE(asked.icon, icon);
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(asked.defaultButton, preset);
}

} // namespace

// Qt's moc needs QObject as the first base class; the fixture comes second. QtTest runs each
// private slot as a test, apart from the set-up and clean-up slots and those ending in _data,
// which supply the rows for the test of the same name.
class TestMainWindow : public QObject, public WindowFixture {
    Q_OBJECT

private slots:
    // Runs once, before the first test. The orders expected below, with Ä beside A and Ö beside O,
    // rest on it, and a test that changes the default locale has to put it back.
    void initTestCase() { useGermanCollation(); }
    // QtTest calls this before each test function and again before each data row, with cleanup()
    // after it. The rows of a table therefore do not share boxes, desktop or data file state set
    // up here.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // ---- start-up -----------------------------------------------------------------------------

    void startWithoutFile_data() {
        // The column names and types must match the QFETCH calls in the test exactly, since QtTest
        // looks the values up by name while the test runs.
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("fileMade");
        QTest::newRow("yes") << QMessageBox::Yes << true;
        QTest::newRow("no") << QMessageBox::No << false;
    }
    void startWithoutFile() {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, fileMade);
        // The question comes up while the window is being opened, so the answer has to be in place
        // before openWindow().
        boxes->answer(answer);
        auto window = openWindow();
        QCOMPARE(boxes->shown.size(), 1);
        compareYesNoBox(boxes->shown.first(), QStringLiteral("Tabelle fehlt"),
                        QStringLiteral("Datendatei ist nicht vorhanden. Neue erstellen?"),
                        QMessageBox::NoIcon, QMessageBox::Yes);
        // Stops here when the helper found a difference, because its failed QCOMPARE did not leave
        // this function.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(QFileInfo::exists(dataPath()), fileMade);
        // A new data file has no header: it starts at 0 bytes, which is the same as a file holding
        // no records.
        if (fileMade)
            QCOMPARE(QFileInfo(dataPath()).size(), 0);
        // After "Nein" the window still opens, but on a book that is not open. List and counters
        // look the same in both rows, so isOpen() is what tells the two states apart.
        QCOMPARE(window->book().isOpen(), fileMade);
        QCOMPARE(window->names().count(), 0);
        QCOMPARE(text(*window, "recordNumberLabel"), QStringLiteral("0"));
        QCOMPARE(text(*window, "totalCountLabel"), QStringLiteral("0"));
    }

    // A file that exists but holds no records is a normal start. It brings no question, unlike a
    // missing file, and leaves the selection at -1 and both counters at 0.
    void startWithEmptyFile() {
        useRecords({});
        auto window = openWindow();
        QVERIFY(boxes->shown.isEmpty());
        QCOMPARE(window->names().count(), 0);
        QCOMPARE(window->names().selectedIndex(), -1);
        QCOMPARE(text(*window, "recordNumberLabel"), QStringLiteral("0"));
        QCOMPARE(text(*window, "totalCountLabel"), QStringLiteral("0"));
    }

    // The file order is Zoe, Anna, Max and the list order Anna, Max, Zoe. The first list entry is
    // therefore row 0 but lies at position 1 in the file, which keeps the two kinds of index apart
    // in the checks.
    void startListsSortedAndShowsFirst() {
        Contact anna = contact(QStringLiteral("Anna"), QStringLiteral("030 1234"));
        // The address carries the line break as CR LF. The contact read back must keep both
        // characters, while the memo gives the same text with a single LF, because QPlainTextEdit
        // turns the pair into one break.
        anna.Anschrift = QStringLiteral("Hauptstraße 1\r\n10115 Berlin");
        anna.EMail = QStringLiteral("anna@example.org");
        anna.Bemerkung = QStringLiteral("Kollegin");
        useRecords({contact(QStringLiteral("Zoe")), anna, contact(QStringLiteral("Max"))});
        auto window = openWindow();
        QVERIFY(boxes->shown.isEmpty());
        QCOMPARE(listed(*window), QStringList({"Anna", "Max", "Zoe"}));
        QCOMPARE(window->names().selectedIndex(), 0);
        QCOMPARE(window->currentRow(), 0);
        // Counted from 0 in the file, not in the list: Anna is the second record written, so 1.
        QCOMPARE(window->shownRecordPosition(), 1);
        QCOMPARE(window->displayedContact(), anna);
        QCOMPARE(child<QPlainTextEdit>(*window, "addressMemo")->toPlainText(),
                 QStringLiteral("Hauptstraße 1\n10115 Berlin"));
        QCOMPARE(child<QLineEdit>(*window, "phoneEdit")->text(), QStringLiteral("030 1234"));
        QCOMPARE(child<QLineEdit>(*window, "emailEdit")->text(), QStringLiteral("anna@example.org"));
        QCOMPARE(child<QPlainTextEdit>(*window, "notesMemo")->toPlainText(), QStringLiteral("Kollegin"));
        QCOMPARE(text(*window, "nameLabel"), QStringLiteral("Anna"));
        QVERIFY(!child<QLabel>(*window, "nameLabel")->isVisible());
        // The label counts list rows from 1, so row 0 reads "1". It follows the list and not the
        // position in the file.
        QCOMPARE(text(*window, "recordNumberLabel"), QStringLiteral("1"));
        QCOMPARE(text(*window, "totalCountLabel"), QStringLiteral("3"));
    }

    // A record without a name is neither skipped nor refused. It gets an empty entry that sorts
    // before "Bob", it counts in the total, and as row 0 it is the record shown at start, although
    // it comes second in the file.
    void blankRecordIsAnEmptyFirstEntry() {
        Contact blank = contact(QString(), QStringLiteral("0815"));
        useRecords({contact(QStringLiteral("Bob")), blank});
        auto window = openWindow();
        QCOMPARE(listed(*window), QStringList({"", "Bob"}));
        QCOMPARE(window->names().selectedIndex(), 0);
        QCOMPARE(window->shownRecordPosition(), 1);
        QCOMPARE(window->displayedContact().Telefon, QStringLiteral("0815"));
        QCOMPARE(text(*window, "totalCountLabel"), QStringLiteral("2"));
    }

    void leftOverTempFileIsDeleted() {
        useRecords({contact(QStringLiteral("Anna"))});
        // The temporary file gets a contact the data file lacks. If its content were taken over,
        // "Alt" would turn up in the list or the bytes of the data file would differ.
        QVERIFY(writeRecordFile(tempPath(), {contact(QStringLiteral("Alt"))}));
        QFile data(dataPath());
        QVERIFY(data.open(QIODevice::ReadOnly));
        const QByteArray before = data.readAll();
        // Closed before the window opens, so that the test holds no handle on the data file while
        // start-up works with it. The same QFile object is opened again afterwards for the second
        // reading.
        data.close();
        auto window = openWindow();
        QVERIFY(!QFileInfo::exists(tempPath()));
        QVERIFY(data.open(QIODevice::ReadOnly));
        QCOMPARE(data.readAll(), before);
        QCOMPARE(listed(*window), QStringList({"Anna"}));
    }

    void storeErrorAtStartStillOpensWindow() {
        // The file has to exist here. Without it start-up would ask the question about a missing
        // file instead of reporting the failed opening.
        useRecords({contact(QStringLiteral("Anna"))});
        auto io = std::make_shared<FailingIo>();
        // Set before openWindow(), because the opening that has to fail happens during start-up.
        io->failOpenSuffix = "Records.dat";
        auto window = openWindow(io);
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown.first().title, QStringLiteral("Kartolino"));
        QCOMPARE(boxes->shown.first().text, QStringLiteral("Dateizugriff verweigert."));
        QCOMPARE(boxes->shown.first().icon, QMessageBox::Critical);
        QCOMPARE(boxes->shown.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(window->names().count(), 0);
        QVERIFY(!window->book().isOpen());
        // The error must leave a usable window behind, so it is shown for real and not just
        // constructed.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // "Bearbeiten → Rückgängig" takes a delete back (the contact listed and shown again) and
    // "Wiederherstellen" makes it again; the menu names the step.
    void undoAndRedoADelete() {
        // Bert comes first in the file and Anna first in the list. The undo has to restore both
        // orders, and with this arrangement a record merely appended or inserted in list order can
        // be told from one put back in its place only in the file check below.
        useRecords({contact(QStringLiteral("Bert"), QStringLiteral("2")),
                    contact(QStringLiteral("Anna"), QStringLiteral("1"))});
        auto window = openWindow();
        auto *undo = window->findChild<QAction *>(QStringLiteral("actionUndo"));
        auto *redo = window->findChild<QAction *>(QStringLiteral("actionRedo"));
        QVERIFY(undo && redo);
        QCOMPARE(undo->shortcut(), QKeySequence(QKeySequence::Undo));
        // Nothing has been changed yet, so there is no step to take back.
        QVERIFY(!undo->isEnabled());
        boxes->answer(QMessageBox::Yes);
        window->onDeleteClicked(); // Anna, the first entry, is shown
        QCOMPARE(listed(*window), QStringList({"Bert"}));
        QVERIFY(undo->isEnabled());
        QCOMPARE(undo->text(), QStringLiteral("&Rückgängig: Löschen von „Anna“"));
        // trigger() has no effect on a disabled action, which is why the enabled state is checked
        // before it here and before the redo.
        undo->trigger();
        QCOMPARE(listed(*window), QStringList({"Anna", "Bert"}));
        // The file again holds Bert before Anna, the order it had before the delete, while the
        // list shows Anna first.
        QCOMPARE(namesOf(readRecordFile(dataPath())), QStringList({"Bert", "Anna"}));
        QVERIFY(redo->isEnabled());
        redo->trigger();
        QCOMPARE(listed(*window), QStringList({"Bert"}));
        QCOMPARE(boxes->shown.size(), 1); // the delete question, no error
    }

    // A file the user may read but not write is shown; the changing commands are off and say
    // why, and reading goes on.
    void readOnlyFileIsShown() {
        useRecords({contact(QStringLiteral("Bert"), QStringLiteral("2")),
                    contact(QStringLiteral("Anna"), QStringLiteral("1"))});
        auto io = std::make_shared<FailingIo>();
        // Must be set before openWindow(), since the buttons and actions get their state from how
        // the file could be opened.
        io->dataReadOnly = true;
        auto window = openWindow(io, true);
        // first() needs a list that is not empty, so the message falls back to an empty string
        // when no box was shown. If the check fails, the text of the unexpected box appears in the
        // test log.
        QVERIFY2(boxes->shown.isEmpty(),
                 qPrintable(boxes->shown.isEmpty() ? QString() : boxes->shown.first().text));
        QCOMPARE(listed(*window), QStringList({"Anna", "Bert"}));
        QVERIFY(window->book().isReadOnly());
        // The same commands can be reached by button and by menu, so both sets are checked. The
        // loop passes the object name to QVERIFY2, so that a failure says which widget was left
        // enabled.
        for (const char *name : {"deleteButton", "editButton", "newButton"}) {
            auto *button = window->findChild<QPushButton *>(QLatin1String(name));
            QVERIFY(button);
            QVERIFY2(!button->isEnabled(), name);
            QVERIFY(button->toolTip().contains(QStringLiteral("schreibgeschützt")));
        }
        for (const char *name : {"actionNew", "actionEdit", "actionDelete", "actionImport"}) {
            auto *action = window->findChild<QAction *>(QLatin1String(name));
            QVERIFY(action);
            QVERIFY2(!action->isEnabled(), name);
        }
        // Printing only reads the records, so it stays available on a file that cannot be written.
        QVERIFY(window->findChild<QPushButton *>(QStringLiteral("printButton"))->isEnabled());
        QVERIFY(window->statusBar()->currentMessage().contains(QStringLiteral("schreibgeschützt")));
    }

    // The file is cut short after it was measured: the names read before the end are listed, as
    // adding them one record at a time would have, and then the error is shown.
    void startupListsNamesReadBeforeAFailure() {
        // The file runs downwards from "Name 1300" to "Name 0001", the reverse of the sorted list.
        // Padding to four digits makes the order of the text equal to the order of the numbers.
        QList<Contact> records;
        for (int i = 1300; i > 0; --i)
            records << contact(QStringLiteral("Name %1").arg(i, 4, 10, QLatin1Char('0')));
        useRecords(records);
        auto io = std::make_shared<FailingIo>();
        const int whole = 1250; // past the first block of records read at once
        // Each record takes 879 bytes, so the data ends at 1250 * 879 + 300 = 1099050: after 1250
        // whole records and 300 bytes into the next one. That piece must not become an entry.
        io->endOfFile = off_t(whole) * 879 + 300;
        auto window = openWindow(io);
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown.first().text, QStringLiteral("Versuch hinter dem Dateiende zu lesen."));
        QCOMPARE(boxes->shown.first().icon, QMessageBox::Critical);
        QStringList expected;
        // The whole records are the first 1250 of the file, "Name 1300" down to "Name 0051".
        // Sorted, the expected list begins with "Name 0051".
        for (int i = 0; i < whole; ++i)
            expected << records[i].Name;
        expected.sort();
        QCOMPARE(listed(*window), expected);
        // Start-up stopped at the read: nothing selected or shown, the total as measured.
        QCOMPARE(window->names().selectedIndex(), -1);
        QCOMPARE(window->displayedContact(), Contact());
        QCOMPARE(text(*window, "recordNumberLabel"), QStringLiteral("0"));
        QCOMPARE(text(*window, "totalCountLabel"), QStringLiteral("1300"));
        // A failed read leaves the book open, unlike a failed opening.
        QVERIFY(window->book().isOpen());
    }

    // ---- the name list ------------------------------------------------------------------------

    void listOrderFollowsCollationIgnoringCase() {
        // Plain character codes would put "Zander" before "bach" and both umlauts at the very end.
        // The expected order sorts Ä with A and Ö with O and does not separate capitals from small
        // letters.
        useRecords({contact(QStringLiteral("zorn")), contact(QStringLiteral("Ärger")),
                    contact(QStringLiteral("bach")), contact(QStringLiteral("Zander")),
                    contact(QStringLiteral("Apfel")), contact(QStringLiteral("Öl")),
                    contact(QStringLiteral("ofen"))});
        auto window = openWindow();
        QCOMPARE(listed(*window), QStringList({"Apfel", "Ärger", "bach", "ofen", "Öl", "Zander", "zorn"}));
        // Added later, at the sorted place, text kept exactly.
        QCOMPARE(window->book().names().add(QStringLiteral("ÄRGERLICH")), 2);
        // "aal" sorts before "Apfel" and goes in at row 0. Every later entry moves down by one, so
        // "ÄRGERLICH", added at row 2 just before, is found at row 3.
        QCOMPARE(window->book().names().add(QStringLiteral("aal")), 0);
        QCOMPARE(window->names().text(3), QStringLiteral("ÄRGERLICH"));
        // The lookup ignores case but compares the whole name: "ärgerlich" finds "ÄRGERLICH",
        // while the mere beginning "Ärge" gives -1.
        QCOMPARE(window->book().names().findExact(QStringLiteral("ärgerlich")), 3);
        QCOMPARE(window->book().names().findExact(QStringLiteral("Ärge")), -1);
    }

    void withoutLocaleCaseIsStillIgnored() {
        // The plain locale is the default only while the index is constructed, and the German one
        // is back before the first assign(). The index is thus expected to keep the locale it was
        // built under, and later tests do not inherit the change.
        QLocale::setDefault(QLocale::c());
        NameIndex model;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Names that differ only in case must keep the order in which they come in: "A" before
        // "a", but "b" before "B". Sorting case by case would turn one of these pairs round.
        model.assign({"b", "A", "zed", "a", "B", "Ärger"});
        QStringList order;
        for (int i = 0; i < model.count(); ++i)
            order << model.text(i);
        QCOMPARE(order, QStringList({"A", "a", "Ärger", "b", "B", "zed"}));
        // "Zz" follows "zed" and goes to the end, row 6. "ä" then goes in at row 2, after "A" and
        // "a" and before "Ärger".
        QCOMPARE(model.add(QStringLiteral("Zz")), 6);
        QCOMPARE(model.add(QStringLiteral("ä")), 2);
    }

    void listOperationsAtBadIndex() {
        useRecords({contact(QStringLiteral("Anna")), contact(QStringLiteral("Max"))});
        auto window = openWindow();
        try {
            // Two entries make 0 and 1 the valid rows, so 2 is the first index past the end. The
            // number in the message is the index asked for and not the count, as the later message
            // with -1 shows.
            window->names().text(2);
            QFAIL("no error for index 2");
        } catch (const ListIndexError &e) {
            QCOMPARE(e.message(), QStringLiteral("Listenindex überschreitet das Maximum (2)"));
        }
        // Removing at a bad index is ignored without an exception, unlike reading the text there.
        window->book().names().remove(5);
        window->book().names().remove(-1);
        QCOMPARE(window->names().count(), 2);
        // Removing the selected entry leaves nothing selected.
        window->book().names().remove(0);
        QCOMPARE(window->names().selectedIndex(), -1);
        // A selection event without a selected entry shows the list's index error; ")" takes no stop.
        window->onNameListClicked();
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown.first().text, QStringLiteral("Listenindex überschreitet das Maximum (-1)"));
        QCOMPARE(boxes->shown.first().title, QStringLiteral("Kartolino"));
        QCOMPARE(boxes->shown.first().icon, QMessageBox::Critical);
        // With no entry selected the record number goes back to 0; the error does not leave the
        // old number standing.
        QCOMPARE(text(*window, "recordNumberLabel"), QStringLiteral("0"));
    }

    // A choice made by mouse or keyboard loads the record, while select() only moves the
    // highlight. Code that selects an entry and wants it displayed has to ask for that separately.
    void userSelectionShowsRecordProgramSelectionDoesNot() {
        useRecords({contact(QStringLiteral("Zoe"), QStringLiteral("3")),
                    contact(QStringLiteral("Anna"), QStringLiteral("1")),
                    contact(QStringLiteral("Max"), QStringLiteral("2"))});
        auto window = openWindow();
        window->show();
        // The view must be laid out on screen before visualRect() gives a place that a mouse click
        // can hit.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *view = child<QListView>(*window, "nameList");

        // Row 2 of the sorted list is Zoe, the first record of the file. The number label
        // therefore reads 3 while the record position is 0.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(2, 0)).center());
        QCOMPARE(window->currentRow(), 2);
        QCOMPARE(text(*window, "recordNumberLabel"), QStringLiteral("3"));
        QCOMPARE(window->displayedContact().Telefon, QStringLiteral("3"));
        QCOMPARE(window->shownRecordPosition(), 0);

        view->setFocus();
        // One row up from Zoe is Max at row 1, so the label reads "2". The keyboard has to bring
        // the record up just as the click did.
        QTest::keyClick(view, Qt::Key_Up);
        QCOMPARE(window->currentRow(), 1);
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Max"));
        QCOMPARE(text(*window, "recordNumberLabel"), QStringLiteral("2"));

        // Type-ahead is the user's selection too.
        QTest::keyClicks(view, QStringLiteral("a"));
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Anna"));
        QCOMPARE(text(*window, "recordNumberLabel"), QStringLiteral("1"));

        // Clicking the entry already shown reads the file again.
        QVERIFY(writeRecordFile(dataPath(), {contact(QStringLiteral("Zoe"), QStringLiteral("3")),
                                             contact(QStringLiteral("Anna"), QStringLiteral("neu")),
                                             contact(QStringLiteral("Max"), QStringLiteral("2"))}));
        // Row 0 is the current entry already, so the click changes no selection. The phone number
        // "neu" from the rewritten file shows that the click itself is enough to load the record.
        const QPoint first = view->visualRect(view->model()->index(0, 0)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first);
        QCOMPARE(window->displayedContact().Telefon, QStringLiteral("neu"));
        // Ctrl+click keeps the one selected entry.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, first);
        // In Qt's single selection mode a Ctrl+click on the selected entry normally clears it.
        // Here it has to stay selected, so that the list keeps pointing at the contact on display.
        QCOMPARE(window->names().selectedIndex(), 0);
        QVERIFY(boxes->shown.isEmpty());

        // After this the highlight is on Zoe while label and fields still belong to Anna. The two
        // can differ for as long as only the program has selected.
        window->names().select(2);
        QCOMPARE(window->names().selectedIndex(), 2);
        QCOMPARE(text(*window, "recordNumberLabel"), QStringLiteral("1"));
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Anna"));
    }

    void seekRecordMatchesExactly_data() {
        // The two records carry the phone numbers "1" and "2", so shownPhone tells which of them
        // was loaded even when the names are equal.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("shownPhone");
        QTest::addColumn<int>("position");
        QTest::newRow("duplicates, first entry") << "Max"
                                                 << "Max" << 0 << "1" << 0;
        // The record is looked up by name from the start of the file, so the second "Max" entry
        // also shows the first record: phone "1" at position 0. The second record stays out of
        // reach while the first one exists.
        QTest::newRow("duplicates, second entry") << "Max"
                                                  << "Max" << 1 << "1" << 0;
        // For sorting, "MAX" and "max" count as equal, but the record lookup respects case. The
        // lower-case entry has to pass over the first record and load the second, with phone "2"
        // at position 1.
        QTest::newRow("case differs, lower") << "MAX"
                                             << "max" << int(-1) << "2" << 1;
        QTest::newRow("case differs, upper") << "MAX"
                                             << "max" << int(-2) << "1" << 0;
    }
    void seekRecordMatchesExactly() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, entry);
        QFETCH(QString, shownPhone);
        QFETCH(int, position);
        useRecords({contact(first, QStringLiteral("1")), contact(second, QStringLiteral("2"))});
        auto window = openWindow();
        // Negative rows pick the entry by its text: -1 the lower-case one, -2 the upper-case one.
        if (entry < 0) {
            const QString wanted = entry == -1 ? second : first;
            // Which of two names differing only in case comes first is left open here, so the row
            // is found by comparing the text exactly.
            entry = window->names().text(0) == wanted ? 0 : 1;
        }
        window->showRow(entry);
        QCOMPARE(window->displayedContact().Telefon, shownPhone);
        QCOMPARE(window->shownRecordPosition(), position);
        // The highlight stays on the row that was asked for, even when the record shown belongs to
        // an equal name in another row.
        QCOMPARE(window->names().selectedIndex(), entry);
    }

    // When no record matches the entry, there is no error box: the selection moves to the entry,
    // but the fields and the record position stay with the contact shown before.
    void seekRecordForUnknownNameKeepsDisplay() {
        // The entry's name was stored with a substitute, so no record carries it exactly.
        useRecords({contact(QStringLiteral("Anna"), QStringLiteral("1")), contact(QStringLiteral("Bert?"))});
        auto window = openWindow();
        // Takes away only the entry in the name list; the record "Bert?" remains in the file. The
        // name added next differs from it in the last character, so the exact lookup finds
        // nothing.
        window->book().names().remove(1);
        const int added = window->book().names().add(QStringLiteral("Bert€"));
        window->showRow(added);
        QVERIFY(boxes->shown.isEmpty());
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Anna"));
        QCOMPARE(window->shownRecordPosition(), 0);
        QCOMPARE(window->names().selectedIndex(), added);
    }

    // ---- search -------------------------------------------------------------------------------

    void search_data() {
        // The search halves the sorted list and takes the first entry it meets that begins with
        // the typed text, ignoring case. The rows fix which entry that is, which need not be the
        // topmost match.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("found"); // -1: a beep and nothing changes
        const QStringList five{"Adam", "Bauer", "Berg", "Braun", "Busch"};
        // With five names the first probe is the middle one, row 2. "Berg" begins with "B" and
        // wins, although "Bauer" at row 1 would match too.
        QTest::newRow("B: first probe wins") << five << "B" << 2;
        QTest::newRow("b folds") << five << "b" << 2;
        // The probe at row 2 does not match "Ba" and lies behind it, so the search goes on in the
        // upper half and ends at "Bauer".
        QTest::newRow("Ba") << five << "Ba" << 1;
        QTest::newRow("bU") << five << "bU" << 4;
        QTest::newRow("adam") << five << "adam" << 0;
        // An empty text is the beginning of every name, so the first probe already matches: row 2
        // again, and no beep.
        QTest::newRow("empty text") << five << "" << 2;
        QTest::newRow("miss") << five << "C" << -1;
        // The trailing blank counts as part of the text. "Berg" is shorter than what was typed and
        // cannot begin with it.
        QTest::newRow("longer than name") << five << "Berg " << -1;
        QTest::newRow("Braunschweig") << five << "Braunschweig" << -1;
        const QStringList umlauts{"Ärger", "Bach", "Zorn"};
        // The list puts Ärger first, but the character code of Ä lies after Z. Halving by code
        // goes from "Bach" towards "Zorn" and misses the entry, yet row 0 is expected, so a miss
        // by halving must not be the last word.
        QTest::newRow("Ä behind the halving") << umlauts << "Ä" << 0;
        QTest::newRow("ä finds Ärger") << umlauts << "ä" << 0;
        QTest::newRow("ÄRG") << umlauts << "ÄRG" << 0;
        QTest::newRow("Ö misses") << umlauts << "Ö" << -1;
        QTest::newRow("Z still by halving") << umlauts << "z" << 2;
        const QStringList sharp{"Straße", "Strauß", "Stübchen"};
        // Ignoring case works letter by letter: ß is not taken as SS, so "STRAUSS" does not find
        // "Strauß".
        QTest::newRow("STRAUSS is no prefix") << sharp << "STRAUSS" << -1;
        QTest::newRow("strauß") << sharp << "strauß" << 1;
        QTest::newRow("stü") << sharp << "stÜ" << 2;
        // Without entries there is nothing the empty text could match, so this is a miss with a
        // beep, while the same text on a filled list succeeds.
        QTest::newRow("empty list, empty text") << QStringList() << "" << -1;
        QTest::newRow("empty list") << QStringList() << "A" << -1;
    }
    void search() {
        QFETCH(QStringList, names);
        QFETCH(QString, typed);
        QFETCH(int, found);
        QList<Contact> records;
        // The phone number is built from the name, for example "tel Berg". The display check can
        // then tell that the record belongs to the entry found, and not merely that the row is
        // right.
        for (const QString &name : names)
            records << contact(name, QStringLiteral("tel ") + name);
        useRecords(records);
        auto window = openWindow();
        auto *edit = child<QLineEdit>(*window, "searchEdit");
        // Start from a text that differs, so that the change to the typed text is a real change.
        edit->setText(QStringLiteral("\x01"));
        // The text set just before has run a search of its own. Selection, number and display are
        // therefore put on the first entry by hand, or on nothing for an empty list, and the beep
        // counter is cleared last so that only the search under test counts.
        window->names().select(names.isEmpty() ? -1 : 0);
        window->setCurrentNumber(names.isEmpty() ? 0 : 1);
        window->showSelectedRecord();
        desktop->beeps = 0;
        const Contact before = window->displayedContact();

        edit->setText(typed);
        QVERIFY(boxes->shown.isEmpty());
        if (found < 0) {
            QCOMPARE(desktop->beeps, 1);
            // The current row is 0 for an empty list as well; only the number label tells "first
            // entry" from "no entry", with 1 against 0.
            QCOMPARE(window->currentRow(), 0);
            QCOMPARE(window->displayedContact(), before);
            QCOMPARE(text(*window, "recordNumberLabel"), QString::number(names.isEmpty() ? 0 : 1));
            return;
        }
        QCOMPARE(desktop->beeps, 0);
        QCOMPARE(window->currentRow(), found);
        QCOMPARE(window->names().selectedIndex(), found);
        QCOMPARE(window->displayedContact().Telefon, QStringLiteral("tel ") + window->names().text(found));
        // The label is one more than the row: "Berg" at row 2 reads "3".
        QCOMPARE(text(*window, "recordNumberLabel"), QString::number(found + 1));
    }

    void searchByTypingKeepsFocus() {
        useRecords({contact(QStringLiteral("Adam")), contact(QStringLiteral("Bauer")),
                    contact(QStringLiteral("Berg")), contact(QStringLiteral("Braun")),
                    contact(QStringLiteral("Busch"))});
        auto window = openWindow();
        window->show();
        // Waits for the window to be active and not just exposed, because
        // QApplication::focusWidget() reports a widget only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto *edit = child<QLineEdit>(*window, "searchEdit");
        edit->setFocus();
        // "B" finds "Berg", the middle entry. "Bx" finds nothing, so there is one beep and "Berg"
        // stays on display.
        QTest::keyClicks(edit, QStringLiteral("Bx"));
        QCOMPARE(desktop->beeps, 1);
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Berg"));
        // Back at "B" the search succeeds again; the following "a" makes it "Ba" and leads to
        // "Bauer", row 1 and number "2".
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QStringLiteral("a"));
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Bauer"));
        QCOMPARE(text(*window, "recordNumberLabel"), QStringLiteral("2"));
        // Every hit selects an entry in the list, but the focus must not follow it there, or the
        // next letter typed would go to the list.
        QCOMPARE(QApplication::focusWidget(), edit);
    }

    // ---- delete -------------------------------------------------------------------------------

    void deleteOnlyContact() {
        Contact anna = contact(QStringLiteral("Anna"), QStringLiteral("1"));
        // Filled so that the check on the empty address memo after the delete means something.
        anna.Anschrift = QStringLiteral("Weg 2");
        useRecords({anna});
        auto window = openWindow();
        // The question is asked within the click, so its answer has to be set beforehand.
        boxes->answer(QMessageBox::Yes);
        QTest::mouseClick(child<QPushButton>(*window, "deleteButton"), Qt::LeftButton);
        QCOMPARE(boxes->shown.size(), 1);
        compareYesNoBox(boxes->shown.first(), QStringLiteral("Datensatz löschen"),
                        QStringLiteral("Sie möchten \"Anna\" löschen?"), QMessageBox::Question,
                        QMessageBox::No);
        if (QTest::currentTestFailed())
            return;
        // The deleted record is cut out and not just marked: with the only contact gone, the file
        // is 0 bytes long.
        QCOMPARE(QFileInfo(dataPath()).size(), 0);
        QCOMPARE(window->names().count(), 0);
        QCOMPARE(window->displayedContact(), Contact());
        QCOMPARE(child<QPlainTextEdit>(*window, "addressMemo")->toPlainText(), QString());
        QCOMPARE(child<QLineEdit>(*window, "phoneEdit")->text(), QString());
        QCOMPARE(text(*window, "recordNumberLabel"), QStringLiteral("0"));
        QCOMPARE(text(*window, "totalCountLabel"), QStringLiteral("0"));
        // Nothing more to delete: no question.
        QTest::mouseClick(child<QPushButton>(*window, "deleteButton"), Qt::LeftButton);
        QCOMPARE(boxes->shown.size(), 1);
    }

    // The file holds Max 1, Zoe, Max 2, Anna and the list reads Anna, Max, Max, Zoe. Row 2 is the
    // second Max entry, yet the lookup by name loads the first Max record, and it is the record on
    // display that the delete has to remove.
    void deleteOneOfTwoSameNamed() {
        useRecords({contact(QStringLiteral("Max"), QStringLiteral("1")), contact(QStringLiteral("Zoe")),
                    contact(QStringLiteral("Max"), QStringLiteral("2")), contact(QStringLiteral("Anna"))});
        auto window = openWindow();
        window->showRow(2);
        QCOMPARE(window->displayedContact().Telefon, QStringLiteral("1"));
        boxes->answer(QMessageBox::Yes);
        window->onDeleteClicked();
        const QList<Contact> left = readRecordFile(dataPath());
        QCOMPARE(left.size(), 3);
        QCOMPARE(left[0].Name, QStringLiteral("Zoe"));
        QCOMPARE(left[1], contact(QStringLiteral("Max"), QStringLiteral("2")));
        QCOMPARE(left[2].Name, QStringLiteral("Anna"));
        QCOMPARE(listed(*window), QStringList({"Anna", "Max", "Zoe"}));
        // After a delete the window goes back to the first entry instead of staying near the
        // deleted row.
        QCOMPARE(window->names().selectedIndex(), 0);
        QCOMPARE(window->currentRow(), 0);
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Anna"));
        // Anna was the last of four records at position 3. With the record at position 0 gone, all
        // later ones move up by one.
        QCOMPARE(window->shownRecordPosition(), 2);
        QCOMPARE(text(*window, "recordNumberLabel"), QStringLiteral("1"));
        QCOMPARE(text(*window, "totalCountLabel"), QStringLiteral("3"));
    }

    // After "Nein" the file stays the same byte for byte, and selection and display stay on row 1
    // instead of jumping back to the first entry as they do after a real delete.
    void deleteAnsweredNoChangesNothing() {
        useRecords({contact(QStringLiteral("Zoe")), contact(QStringLiteral("Anna"))});
        QFile data(dataPath());
        QVERIFY(data.open(QIODevice::ReadOnly));
        const QByteArray before = data.readAll();
        data.close();
        auto window = openWindow();
        window->showRow(1);
        boxes->answer(QMessageBox::No);
        window->onDeleteClicked();
        QCOMPARE(boxes->shown.size(), 1);
        QVERIFY(data.open(QIODevice::ReadOnly));
        QCOMPARE(data.readAll(), before);
        QCOMPARE(listed(*window), QStringList({"Anna", "Zoe"}));
        QCOMPARE(window->names().selectedIndex(), 1);
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Zoe"));
    }

    // After a failed compaction list, display and both counters follow the file again; when the
    // file cannot be opened or read any more, the list is empty and the total says what is known.
    void failedCompactionCannotRelist_data() {
        QTest::addColumn<bool>("reopenFails");
        QTest::addColumn<QString>("total");
        QTest::newRow("file cannot be opened") << true << QStringLiteral("0");
        // The file can still be opened and measured here, so the total of 3 is known even though
        // no name can be read. In the other row nothing can be measured and the total is 0.
        QTest::newRow("file cannot be read") << false << QStringLiteral("3");
    }
    void failedCompactionCannotRelist() {
        QFETCH(bool, reopenFails);
        QFETCH(QString, total);
        useRecords({contact(QStringLiteral("Zoe")), contact(QStringLiteral("Anna"), QStringLiteral("1")),
                    contact(QStringLiteral("Max"))});
        auto io = std::make_shared<FailingIo>();
        auto window = openWindow(io);
        // The failures are switched on only after the window has opened, so that start-up reads
        // the three records normally and the delete is the first step to go wrong.
        io->failRename = true;
        io->thenFailOpen = reopenFails;
        io->thenFailRead = !reopenFails;
        boxes->answer(QMessageBox::Yes);
        window->onDeleteClicked();
        QCOMPARE(boxes->shown.size(), 2); // the question and the first error
        QCOMPARE(boxes->shown[1].text, QStringLiteral("E/A-Fehler 1117."));
        // The data file is replaced by renaming the compacted file over it. When the rename fails,
        // the old file with its three records is still in place.
        QCOMPARE(readRecordFile(dataPath()).size(), 3);
        QCOMPARE(window->book().isOpen(), !reopenFails);
        QCOMPARE(window->names().count(), 0);
        QCOMPARE(window->displayedContact(), Contact());
        QCOMPARE(text(*window, "recordNumberLabel"), QStringLiteral("0"));
        QCOMPARE(text(*window, "totalCountLabel"), total);
        // The label and the book must give the same total, so the display does not keep a number
        // of its own.
        QCOMPARE(QString::number(window->book().total()), total);
    }

    // Another program adds a contact while the window is open: the list follows within a second,
    // and the contact on display stays on display.
    void outsideChangeIsListedKeepingTheShownContact() {
        useRecords({contact(QStringLiteral("Bert"), QStringLiteral("2")), contact(QStringLiteral("Carl"))});
        auto window = openWindow();
        // select() alone would not load the record; calling the click handler after it makes this
        // equal to a choice by the user.
        window->names().select(0);
        window->onNameListClicked();
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Bert"));
        {
            // A second book on the same directory plays the other program. The inner block ends
            // its life before the window is expected to notice the change.
            AddressBook other(westernCodePage(), dir->path());
            other.open();
            other.save(contact(QStringLiteral("Anna")), std::nullopt);
        }
        // The macro keeps the event loop running while it waits, so the window gets to notice the
        // change. The limit of 2000 ms is twice the second in which the list should follow.
        QTRY_COMPARE_WITH_TIMEOUT(listed(*window), QStringList({"Anna", "Bert", "Carl"}), 2000);
        QCOMPARE(window->names().selectedIndex(), 1);
        // Anna sorts before Bert, so his entry moves from row 0 to row 1 and his number from 1 to
        // 2. The current row has to move along with the selection, or the next delete would work
        // on the wrong entry.
        QCOMPARE(window->currentRow(), 1);
        QCOMPARE(window->displayedContact().Telefon, QStringLiteral("2"));
        QCOMPARE(text(*window, "recordNumberLabel"), QStringLiteral("2"));
        QCOMPARE(text(*window, "totalCountLabel"), QStringLiteral("3"));
        QVERIFY(boxes->shown.isEmpty());
        // A delete now removes Bert, not whatever lay at his old place.
        boxes->answer(QMessageBox::Yes);
        window->onDeleteClicked();
        QCOMPARE(listed(*window), QStringList({"Anna", "Carl"}));
        QCOMPARE(readRecordFile(dataPath()).size(), 2);
    }

    // Only the rename fails here and the file stays readable, so the window can recover fully,
    // unlike in the two cases where reading it again fails too.
    void failedCompactionRelistsTheFile() {
        useRecords({contact(QStringLiteral("Zoe")), contact(QStringLiteral("Anna"), QStringLiteral("1")),
                    contact(QStringLiteral("Max"))});
        auto io = std::make_shared<FailingIo>();
        auto window = openWindow(io);
        io->failRename = true;
        boxes->answer(QMessageBox::Yes);
        window->onDeleteClicked();
        QCOMPARE(boxes->shown.size(), 2);
        QCOMPARE(boxes->shown[1].title, QStringLiteral("Kartolino"));
        QCOMPARE(boxes->shown[1].icon, QMessageBox::Critical);
        // Only the closing full stop is checked, which leaves the wording of the error open.
        QVERIFY(boxes->shown[1].text.endsWith(QLatin1Char('.')));
        // The file still holds Anna's record whole (it is never blanked before the compacted file
        // replaces it); list, selection and display follow the file.
        QCOMPARE(readRecordFile(dataPath()).size(), 3);
        QVERIFY(window->book().isOpen());
        QCOMPARE(listed(*window), QStringList({"Anna", "Max", "Zoe"}));
        QCOMPARE(window->names().selectedIndex(), 0);
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Anna"));
        QCOMPARE(window->displayedContact().Telefon, QStringLiteral("1"));
        QCOMPARE(window->shownRecordPosition(), 1);
        QCOMPARE(text(*window, "recordNumberLabel"), QStringLiteral("1"));
        QCOMPARE(text(*window, "totalCountLabel"), QStringLiteral("3"));
        // The next delete completes.
        io->failRename = false;
        // Row 1 is Max, the last record in the file. Once he is deleted the file keeps Zoe before
        // Anna, its own order and not that of the list.
        window->showRow(1);
        boxes->answer(QMessageBox::Yes);
        window->onDeleteClicked();
        QCOMPARE(namesOf(readRecordFile(dataPath())), QStringList({"Zoe", "Anna"}));
    }

    // ---- closing and commands -----------------------------------------------------------------

    void closingOffersExitPage_data() {
        // "yes" is the choice between the two radio buttons and "accepted" is what the desktop
        // reports when asked to open the page. With "Nein" the second value plays no part.
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("Ja, accepted") << true << true;
        QTest::newRow("Ja, refused") << true << false;
        QTest::newRow("Nein") << false << true;
    }
    void closingOffersExitPage() {
        QFETCH(bool, yes);
        QFETCH(bool, accepted);
        useRecords({});
        auto window = openWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // "Ja" is set when the window opens, so only the other choice needs a click.
        if (!yes)
            QTest::mouseClick(child<QRadioButton>(*window, "visitNoRadio"), Qt::LeftButton);
        desktop->acceptUrls = accepted;
        QTest::mouseClick(child<QPushButton>(*window, "quitButton"), Qt::LeftButton);
        // The window closes in all three cases; a page that cannot be opened does not hold it
        // back.
        QVERIFY(!window->isVisible());
        // The request is recorded even when the desktop refuses it, so the address is checked in
        // both "Ja" rows.
        QCOMPARE(desktop->openedUrls,
                 yes ? QStringList{QString::fromUtf8(branding::ResellerExitUrl)} : QStringList());
        if (yes && !accepted) {
            QCOMPARE(boxes->shown.size(), 1);
            QCOMPARE(boxes->shown.first().title, QStringLiteral("Uh-Oh"));
            QCOMPARE(boxes->shown.first().text, QStringLiteral("Homepage nicht erreichbar"));
            QCOMPARE(boxes->shown.first().icon, QMessageBox::Warning);
            QCOMPARE(boxes->shown.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        } else {
            QVERIFY(boxes->shown.isEmpty());
        }
    }

    void helpShowsTwoLines() {
        useRecords({});
        auto window = openWindow();
        QTest::mouseClick(child<QPushButton>(*window, "helpButton"), Qt::LeftButton);
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown.first().title, QStringLiteral("Information"));
        QCOMPARE(boxes->shown.first().icon, QMessageBox::NoIcon);
        QCOMPARE(boxes->shown.first().text,
                 QStringLiteral("Kartolino ist so einfach zu bedienen\ndas keine Hilfe benötigt wird!"));
    }

    void windowFrameAndStatusBar() {
        useRecords({});
        auto window = openWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Kartolino "));
        // The designed form lies below the menu bar; the window grows by the bar's height.
        const int menuHeight = window->menuBar()->sizeHint().height();
        QVERIFY(menuHeight > 0);
        // Equal minimum and maximum make the size fixed. A menu bar 22 pixels high, for example,
        // gives 544 by 560.
        QCOMPARE(window->minimumSize(), QSize(544, 538 + menuHeight));
        QCOMPARE(window->maximumSize(), QSize(544, 538 + menuHeight));
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->size(), QSize(544, 538 + menuHeight));
        QCOMPARE(window->menuBar()->geometry(), QRect(0, 0, 544, menuHeight));
        auto *bar = child<QWidget>(*window, "statusLine");
        // The line ends flush with the window: it starts at 519 below the menu bar and is 19 high,
        // together the 538 of the form.
        QCOMPARE(bar->geometry(), QRect(0, 519 + menuHeight, 544, 19));
        QCOMPARE(window->centralWidget()->geometry().topLeft(), QPoint(0, menuHeight));
        QCOMPARE(text(*window, "copyrightPanel"),
                 QStringLiteral("© %1 %2").arg(QString::fromUtf8(branding::RightsYear),
                                               QString::fromUtf8(branding::MakerName)));
        QCOMPARE(text(*window, "resellerPanel"), QStringLiteral("Reseller: ") +
                                                     QString::fromUtf8(branding::ResellerName) +
                                                     QStringLiteral(" "));
        QCOMPARE(child<QLabel>(*window, "copyrightPanel")->width(), 250);
        QCOMPARE(text(*window, "visitLabel"),
                 QString::fromUtf8(branding::ResellerName) + QStringLiteral(" besuchen?"));
        QCOMPARE(text(*window, "resellerLink"), QString::fromUtf8(branding::ResellerName));
        QVERIFY(child<QRadioButton>(*window, "visitYesRadio")->isChecked());
        // Geometry is relative to the parent widget, which lies below the menu bar, so these
        // numbers do not contain the menu height.
        QCOMPARE(child<QWidget>(*window, "nameList")->geometry(), QRect(20, 45, 400, 71));
        QCOMPARE(child<QWidget>(*window, "quitButton")->geometry(), QRect(464, 440, 60, 22));
    }

    void tabOrder() {
        useRecords({contact(QStringLiteral("Anna"))});
        auto window = openWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("nameList"));
        QStringList order;
        // Eighteen steps go once round the window: seventeen other stops and then back to the
        // list. A stop added to or taken from the form changes this count as well as the names
        // below.
        for (int i = 0; i < 18; ++i) {
            // The key goes to whichever widget has the focus at that moment. This also requires
            // the two memos to pass Tab on instead of inserting it, since otherwise the walk would
            // get stuck at "addressMemo".
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        // "visitNoRadio" is missing on purpose: Qt gives a group of radio buttons a single tab
        // stop, and the checked button takes it.
        QCOMPARE(order, QStringList({"addressMemo", "phoneEdit", "faxEdit", "mobileEdit", "workPhoneEdit",
                                     "emailEdit", "urlEdit", "notesMemo", "searchEdit", "quitButton",
                                     "aboutButton", "helpButton", "printButton", "deleteButton", "editButton",
                                     "newButton", "visitYesRadio", "nameList"}));
    }
};

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// moc output, required because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"

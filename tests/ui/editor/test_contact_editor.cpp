// The record editor driven headless through the main window's buttons: new and changed contacts
// checked in the file's bytes, the refused names, file errors, the keyboard and line rules.

#include "core/contact.h"
#include "failing_io.h"
#include "record_files.h"
#include "ui/common/desktop.h"
#include "ui/editor/contact_editor.h"
#include "ui/editor/memo_field.h"
#include "ui/main/main_window.h"
#include "widget_lookup.h"
#include "window_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <functional>
#include <memory>

using namespace kartolino;
using namespace kartolino::test;

namespace {

// Makes the data file's writes or opens fail once armed, as a full disk or lost rights would.
QLineEdit *edit(QWidget &w, const char *name) {
    return child<QLineEdit>(w, name);
}
MemoField *memo(QWidget &w, const char *name) {
    return child<MemoField>(w, name);
}
QString label(QWidget &w, const char *name) {
    return child<QLabel>(w, name)->text();
}

// The names in the order of the list, so comparing the result with a sorted list checks the
// sorting as well as the contents.
QStringList listed(MainWindow &window) {
    return window.names().texts();
}

// Types text key by key; characters beyond ASCII arrive as key events carrying their text.
void typeText(QWidget *field, const QString &text) {
    for (QChar c : text) {
        // The char form of keyClick finds the key code for ASCII only. Any other UTF-16 unit is
        // sent as an unknown key that carries its text, so a combining mark arrives as an event of
        // its own; decomposedTextIsComposed() relies on that.
        if (c.unicode() < 0x80)
            QTest::keyClick(field, char(c.toLatin1()));
        else
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Adds at the caret or replaces a selection; it does not empty the field. Tests that need a fresh
// value call clear() first, as for the phone number in editInPlace().
void typeInto(QWidget *field, const QString &text) {
    field->setFocus();
    typeText(field, text);
}

// Types lines into a memo, pressing Enter between them.
void typeLines(MemoField *field, const QStringList &lines) {
    field->setFocus();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Enter goes between the lines and not after the last: three lines give two breaks, and
        // the text ends without one. The line limit tests depend on that.
        if (i > 0)
            QTest::keyClick(field, Qt::Key_Return);
        typeText(field, lines[i]);
    }
}

void press(ContactEditor &editor, const char *button) {
    QTest::mouseClick(child<QPushButton>(editor, button), Qt::LeftButton);
}

// Both members stay false if no editor came up, so a test that needs one checks opened as well.
struct EditorRun {
    bool opened = false;
    bool leftOpen = false; // still open when the driver returned (the run then closed it)
};

// Opens the editor with the main window's button and runs `drive` on it while it is shown modally.
EditorRun runEditor(MainWindow &window, const char *button,
                    const std::function<void(ContactEditor &)> &drive) {
    EditorRun run;
    // Repeats because the editor may not be up at the first tick. It is started before the click,
    // since the click does not return while the editor is modal; its ticks are then served by the
    // editor's own loop.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *editor = qobject_cast<ContactEditor *>(QApplication::activeModalWidget());
        // Waits until the editor is the active modal widget and really shown. The check of opened
        // stops a second entry into drive.
        if (run.opened || !editor || !editor->isVisible())
            return;
        // Set before drive runs, so that the guard above already holds while drive handles events.
        run.opened = true;
        poll.stop();
        drive(*editor);
        run.leftOpen = editor->isVisible();
        // Closing with Rejected leaves the input unsaved. Without it the click below would not
        // return, for instance after a refused name that keeps the editor open.
        if (run.leftOpen)
            editor->done(QDialog::Rejected);
    });
    poll.start();
    // Returns when the editor has closed, or at once if the button opens none, as "editButton" on
    // an empty list; run.opened then stays false.
    QTest::mouseClick(child<QPushButton>(window, button), Qt::LeftButton);
    return run;
}

// The field bytes of record `position` in a file: the length byte and the text bytes.
QByteArray fieldBytes(const QByteArray &file, int position, int offset) {
    // Records have a fixed size and follow each other without a header, so record 2 begins at 2 *
    // RecordSize; offset is the field's distance from there.
    const qsizetype at = qsizetype(position) * qsizetype(RecordSize) + offset;
    // The length byte comes along with the text: a name of 6 letters gives 7 bytes. The cast to
    // quint8 matters from 128 up, since a length of 150 read as a signed char would be negative.
    // Bytes between the end of the text and the end of the field are left out, so tests say
    // nothing about them.
    return file.mid(at, 1 + quint8(file.at(at)));
}

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}

} // namespace

// Most tests fill the data file, open the main window, work the editor inside runEditor and then
// compare three views of the result: the file, the name list and the displayed contact. List row
// and record position are separate numbers: the list is sorted by name, while the file keeps the
// order in which contacts were added. The counts in boxes and desktop tell which messages and
// click sounds the user met.
class TestContactEditor : public QObject, public WindowFixture {
    Q_OBJECT

    QByteArray fileBytes() const {
        // Reads the file afresh at each call, so it sees what has really been written. A missing
        // file gives the same empty array as an empty one; newContact() tells the two apart with
        // QFileInfo::exists.
        QFile file(dataPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The editor is opened over a shown main window, as the user meets it.
    std::unique_ptr<MainWindow> openWindow(std::shared_ptr<RecordFileIo> io = nullptr) {
        return WindowFixture::openWindow(std::move(io), true);
    }
    // Selects entry i as the user would and shows its contact.
    static void choose(MainWindow &window, int i) {
        // Selecting and showing are two steps here: the row is set first, then the click handler
        // is called directly, without a mouse event.
        window.names().select(i);
        window.onNameListClicked();
    }

private slots:
    void initTestCase() { useGermanCollation(); }
    // Qt Test calls init() and cleanup() round each table row, not once per test. Expectations
    // such as one click or one box count on this fresh start.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // ---- the dialog -----------------------------------------------------------------------------

    void layoutAndStart() {
        useRecords({});
        auto window = openWindow();
        const EditorRun run = runEditor(*window, "newButton", [&](ContactEditor &editor) {
            // Inside the lambda a failed check returns from the lambda alone. The failure is
            // recorded, runEditor closes the editor, and the test goes on after the call.
            QCOMPARE(editor.windowTitle(), QStringLiteral("Neuen Datensatz"));
            QCOMPARE(editor.size(), QSize(401, 308));
            QCOMPARE(editor.minimumSize(), editor.maximumSize());
            QCOMPARE(label(editor, "headingLabel"), QStringLiteral("Neuer Datensatz"));
            QCOMPARE(child<QLabel>(editor, "headingLabel")->x(), 127);
            QCOMPARE(edit(editor, "urlEdit")->text(), QStringLiteral("http://www."));
            for (const char *name :
                 {"nameEdit", "phoneEdit", "faxEdit", "mobileEdit", "workPhoneEdit", "emailEdit"})
                QVERIFY2(edit(editor, name)->text().isEmpty(), name);
            QVERIFY(memo(editor, "addressMemo")->text().isEmpty());
            // The first Tab in tabOrder() and the typing of a new name both start from this focus.
            QCOMPARE(editor.focusWidget(), edit(editor, "nameEdit"));
            // Every control at its place; the two buttons with their pictures and no default.
            const struct {
                const char *name;
                QRect rect;
            } places[] = {{"nameEdit", {65, 40, 321, 21}},     {"addressMemo", {15, 75, 371, 51}},
                          {"phoneEdit", {80, 130, 106, 21}},   {"faxEdit", {280, 129, 106, 22}},
                          {"mobileEdit", {80, 155, 106, 21}},  {"workPhoneEdit", {280, 155, 106, 21}},
                          {"emailEdit", {80, 180, 306, 22}},   {"urlEdit", {60, 205, 326, 22}},
                          {"notesMemo", {50, 230, 336, 36}},   {"okButton", {100, 275, 85, 25}},
                          {"cancelButton", {240, 275, 85, 25}}};
            for (const auto &place : places)
                QCOMPARE(child<QWidget>(editor, place.name)->geometry(), place.rect);
            for (const char *name : {"okButton", "cancelButton"}) {
                auto *button = child<QPushButton>(editor, name);
                // A push button in a dialog is auto-default unless told otherwise, and Enter in a
                // line edit would then press it. Both must be off so that Enter in a field does
                // not save; see the row "Enter in name" further down.
                QVERIFY(!button->isDefault());
                QVERIFY(!button->autoDefault());
                QVERIFY(!button->icon().isNull());
                QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
            }
            QCOMPARE(child<QPushButton>(editor, "okButton")->text(), QStringLiteral("Ok"));
            QCOMPARE(child<QPushButton>(editor, "cancelButton")->text(), QStringLiteral("Abbrechen"));
            QCOMPARE(edit(editor, "nameEdit")->font().pixelSize(), 11);
            QCOMPARE(child<QLabel>(editor, "headingLabel")->font().pixelSize(), 19);
        });
        // If no editor came up, the lambda would not run and its checks would be missing without
        // notice; this makes that a failure.
        QVERIFY(run.opened);
        QVERIFY(run.leftOpen);
    }

    void captionLabels_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("box"); // as designed; a left-aligned box may grow to the right
        QTest::addColumn<bool>("rightAligned");
        QTest::newRow("nameLabel") << "nameLabel"
                                   << "Name" << QRect(15, 40, 47, 18) << false;
        QTest::newRow("addressLabel") << "addressLabel"
                                      << "Anschrift" << QRect(15, 60, 69, 18) << false;
        QTest::newRow("phoneLabel") << "phoneLabel"
                                    << "Telefon" << QRect(37, 130, 40, 18) << false;
        QTest::newRow("faxLabel") << "faxLabel"
                                  << "Fax" << QRect(249, 130, 24, 18) << false;
        QTest::newRow("mobileLabel") << "mobileLabel"
                                     << "Handy" << QRect(43, 155, 31, 18) << false;
        QTest::newRow("workPhoneLabel") << "workPhoneLabel"
                                        << "Firmentelefon" << QRect(207, 155, 66, 18) << false;
        QTest::newRow("emailLabel") << "emailLabel"
                                    << "eMail" << QRect(10, 180, 66, 18) << true;
        QTest::newRow("urlLabel") << "urlLabel"
                                  << "URL:" << QRect(10, 205, 44, 18) << true;
        QTest::newRow("notesLabel") << "notesLabel"
                                    << "Bem." << QRect(15, 235, 28, 18) << false;
    }
    void captionLabels() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, box);
        QFETCH(bool, rightAligned);
        useRecords({});
        auto window = openWindow();
        const EditorRun run = runEditor(*window, "newButton", [&](ContactEditor &editor) {
            // The byte array made by toLatin1() lives until the end of this statement, long enough
            // for the lookup. Storing the pointer for later use would leave it dangling.
            auto *caption = child<QLabel>(editor, name.toLatin1().constData());
            QCOMPARE(caption->text(), text);
            QCOMPARE(caption->pos(), box.topLeft());
            QCOMPARE(caption->height(), box.height());
            QCOMPARE(caption->font().pixelSize(), 11);
            // The mask drops the vertical bits, so the vertical alignment of the caption does not
            // matter here.
            QCOMPARE(caption->alignment() & Qt::AlignHorizontal_Mask,
                     rightAligned ? Qt::Alignment(Qt::AlignRight) : Qt::Alignment(Qt::AlignLeft));
            // Right-aligned text ends at the box's right edge, so that edge stays where designed;
            // a left-aligned box keeps at least its designed width and shows its whole text.
            if (rightAligned)
                QCOMPARE(caption->width(), box.width());
            else
                QVERIFY(caption->width() >= box.width());
            // Holds for both alignments. A right-aligned caption may not grow, so for it this says
            // that the text fits into the designed width.
            QVERIFY(caption->width() >= caption->sizeHint().width());
        });
        QVERIFY(run.opened);
    }

    void tabOrder() {
        useRecords({});
        auto window = openWindow();
        runEditor(*window, "newButton", [&](ContactEditor &editor) {
            // The name stands at both ends: focus starts there, and eleven Tabs lead through the
            // other ten controls and back, which also checks the wrap from the last to the first.
            const QStringList order = {"nameEdit",   "addressMemo",   "phoneEdit",    "faxEdit",
                                       "mobileEdit", "workPhoneEdit", "emailEdit",    "urlEdit",
                                       "notesMemo",  "okButton",      "cancelButton", "nameEdit"};
            for (qsizetype i = 1; i < order.size(); ++i) {
                // Sent to whichever control has the focus at that moment. The memos must pass Tab
                // on rather than insert it; otherwise the focus would stay in addressMemo at the
                // second step.
                QTest::keyClick(editor.focusWidget(), Qt::Key_Tab);
                QCOMPARE(editor.focusWidget()->objectName(), order[i]);
            }
            // From nameEdit, where the loop ended, Shift+Tab steps back over the start to the last
            // control.
            QTest::keyClick(editor.focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
            QCOMPARE(editor.focusWidget()->objectName(), QStringLiteral("cancelButton"));
            QVERIFY(memo(editor, "addressMemo")->text().isEmpty());
        });
    }

    void headingDragsTheWindow_data() {
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<bool>("moves");
        QTest::newRow("heading") << "headingLabel" << true;
        QTest::newRow("caption") << "addressLabel" << false;
    }
    void headingDragsTheWindow() {
        QFETCH(QString, pressed);
        QFETCH(bool, moves);
        useRecords({});
        auto window = openWindow();
        runEditor(*window, "newButton", [&](ContactEditor &editor) {
            auto *target = child<QLabel>(editor, pressed.toLatin1().constData());
            const QPoint before = editor.pos();
            const QPoint at(10, 10);
            QTest::mousePress(target, Qt::LeftButton, {}, at);
            // Positions are relative to the label, which travels with the window. The window is
            // expected to have moved by exactly (30, 20) at the end, so the release must not add a
            // further step although its point is given in the label's new place.
            QTest::mouseMove(target, at + QPoint(30, 20));
            QTest::mouseRelease(target, Qt::LeftButton, {}, at + QPoint(30, 20));
            QCOMPARE(editor.pos() != before, moves);
            if (moves)
                QCOMPARE(editor.pos(), before + QPoint(30, 20));
        });
    }

    // ---- saving a new contact ---------------------------------------------------------------------

    void newContact_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("declined"); // no data file: creating it was declined at start
        QTest::newRow("empty file") << 0 << false;
        QTest::newRow("missing file") << 0 << true;
        QTest::newRow("filled file") << 3 << false;
    }
    void newContact() {
        QFETCH(int, records);
        QFETCH(bool, declined);
        QList<Contact> before;
        for (const char *name : {"Zoe", "Anna", "Max"})
            before << contact(QString::fromLatin1(name), QStringLiteral("0815"));
        // Takes the first rows: 0 gives an empty list, 3 gives Zoe, Anna and Max, deliberately not
        // in alphabetical order.
        before = before.mid(0, records);
        // The answer has to be ready before openWindow(), because the question comes while the
        // window opens. No file is written in this row, so the later save has to create it.
        if (declined)
            boxes->answer(QMessageBox::No);
        else
            useRecords(before);
        auto window = openWindow();
        const QByteArray old = fileBytes();
        QCOMPARE(QFileInfo::exists(dataPath()), !declined);

        const EditorRun run = runEditor(*window, "newButton", [&](ContactEditor &editor) {
            typeInto(edit(editor, "nameEdit"), QStringLiteral("Müller"));
            typeLines(memo(editor, "addressMemo"), {"A", "B", "C"});
            typeInto(edit(editor, "phoneEdit"), QStringLiteral("030 1234"));
            typeInto(edit(editor, "emailEdit"), QStringLiteral("m@example.org"));
            typeLines(memo(editor, "notesMemo"), {"erste", "zweite"});
            press(editor, "okButton");
            QVERIFY(!editor.isVisible());
        });
        QVERIFY(run.opened);
        QVERIFY(!run.leftOpen);
        QCOMPARE(desktop->clicks, 1);

        // The old records stay as they were and the new one follows them.
        const QByteArray now = fileBytes();
        // An exact number of records: one more than before, with nothing left over at the end. For
        // the missing file it also shows that saving created it.
        QCOMPARE(now.size(), qsizetype(records + 1) * qsizetype(RecordSize));
        QCOMPARE(now.left(old.size()), old);
        // The offsets follow from the field sizes, each a length byte plus its room: the name
        // takes 1 + 40, so the address starts at 41; that takes 1 + 150, so the phone starts at
        // 192. Fields of 21 bytes stand at 192, 213, 234 and 255, then e-mail at 276 and web
        // address at 477 take 201 each, which puts the remarks at 678. The text is stored one byte
        // per character, ü as 0xFC.
        QCOMPARE(fieldBytes(now, records, 0), bytes({6, 0x4D, 0xFC, 0x6C, 0x6C, 0x65, 0x72}));
        // A line break is stored as the two bytes 13 and 10, and both count towards the length:
        // three letters and two breaks make 7.
        QCOMPARE(fieldBytes(now, records, 41), bytes({7, 'A', 13, 10, 'B', 13, 10, 'C'}));
        // The literal is split because a hex escape takes in every hex digit that follows: written
        // in one piece, the 030 of the number would become part of \x08.
        QCOMPARE(fieldBytes(now, records, 192), QByteArray("\x08"
                                                           "030 1234"));
        // A field left empty is a zero length byte.
        QCOMPARE(fieldBytes(now, records, 213), QByteArray(1, '\0'));
        QCOMPARE(fieldBytes(now, records, 276), QByteArray("\x0d"
                                                           "m@example.org"));
        QCOMPARE(fieldBytes(now, records, 477), QByteArray("\x0b"
                                                           "http://www."));
        QCOMPARE(fieldBytes(now, records, 678), QByteArray("\x0d"
                                                           "erste\r\nzweite"));

        // The name is listed, selected and shown; the counters follow.
        QStringList names;
        for (const Contact &c : before)
            names << c.Name;
        names << QStringLiteral("Müller");
        names.sort(Qt::CaseInsensitive);
        QCOMPARE(listed(*window), names);
        // In the filled row the sorted list is Anna, Max, Müller, Zoe, so the new contact is row 2
        // and shown as number 3 of 4, while its record position is 3, behind the three old ones.
        // Using one number for the other would show the wrong contact.
        const int index = int(names.indexOf(QStringLiteral("Müller")));
        QCOMPARE(window->currentRow(), index);
        QCOMPARE(window->names().selectedIndex(), index);
        QCOMPARE(window->shownRecordPosition(), records);
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Müller"));
        QCOMPARE(window->displayedContact().Anschrift, QStringLiteral("A\r\nB\r\nC"));
        QCOMPARE(label(*window, "recordNumberLabel"), QString::number(index + 1));
        QCOMPARE(label(*window, "totalCountLabel"), QString::number(records + 1));
        QVERIFY(!window->isEditing());
    }

    void namesThatAreNotTaken_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("case differs") << QStringLiteral("müller");
        QTest::newRow("trailing blank") << QStringLiteral("Müller ");
    }
    // Names are compared exactly: a difference in case or a trailing blank makes another name.
    // Both are accepted without a message, and the typed form is stored untrimmed.
    void namesThatAreNotTaken() {
        QFETCH(QString, typed);
        useRecords({contact(QStringLiteral("Müller"))});
        auto window = openWindow();
        runEditor(*window, "newButton", [&](ContactEditor &editor) {
            typeInto(edit(editor, "nameEdit"), typed);
            press(editor, "okButton");
        });
        QVERIFY(boxes->shown.isEmpty());
        const QList<Contact> stored = readRecordFile(dataPath());
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[1].Name, typed);
    }

    // ---- refused names: the editor stays open with the input ---------------------------------------

    void refusedNames_data() {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        const QString taken = QStringLiteral("Name schon vorhanden");
        const QString exists = QStringLiteral("Der Name existiert bereits!");
        const QString missing = QStringLiteral("Name fehlt");
        const QString enter = QStringLiteral("Bitte geben Sie einen Namen ein!");
        QTest::newRow("new: duplicate") << false << "Bert" << taken << exists;
        // "Łukasz" is stored as "Lukasz", which is listed already.
        QTest::newRow("new: duplicate once stored") << false << "Łukasz" << taken << exists;
        QTest::newRow("new: empty") << false << "" << missing << enter;
        // Here Bert is being changed. Keeping his own name is accepted, as editInPlace() shows,
        // but the name of another listed contact is refused as it is for a new one.
        QTest::newRow("edit: another's name") << true << "Lukasz" << taken << exists;
        QTest::newRow("edit: emptied") << true << "" << missing << enter;
    }
    void refusedNames() {
        QFETCH(bool, editing);
        QFETCH(QString, typed);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        useRecords({contact(QStringLiteral("Bert")), contact(QStringLiteral("Lukasz")),
                    contact(QStringLiteral("Carl"))});
        auto window = openWindow();
        // Row 0 of the sorted list Bert, Carl, Lukasz. It is the contact that "editButton" opens;
        // for the new-contact rows it is the one that must still be shown after the refusal.
        choose(*window, 0); // Bert
        const QByteArray before = fileBytes();
        const EditorRun run =
            runEditor(*window, editing ? "editButton" : "newButton", [&](ContactEditor &editor) {
                auto *name = edit(editor, "nameEdit");
                name->clear();
                typeInto(name, typed);
                typeInto(edit(editor, "phoneEdit"), QStringLiteral("0815"));
                press(editor, "okButton");
                // The box has been shown and answered within the press, so its record can be read
                // while the editor is still open.
                QCOMPARE(boxes->shown.size(), 1);
                QVERIFY(editor.isVisible());
                QCOMPARE(name->text(), typed);
                // The whole name is selected and focused, so the next key replaces it. For the two
                // empty rows both sides are empty.
                QCOMPARE(name->selectedText(), typed);
                QCOMPARE(editor.focusWidget(), name);
                QCOMPARE(edit(editor, "phoneEdit")->text(), QStringLiteral("0815"));
                // Owned by the editor and not by the main window, so the box belongs to the window
                // that the user is working in.
                QCOMPARE(boxes->shown.first().parent, &editor);
            });
        QVERIFY(run.leftOpen);
        const ShownMessageBox &box = boxes->shown.first();
        QCOMPARE(box.title, caption);
        QCOMPARE(box.text, text);
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // Unchanged byte for byte: a refused name must be caught before anything is written.
        QCOMPARE(fileBytes(), before);
        QCOMPARE(listed(*window), QStringList({"Bert", "Carl", "Lukasz"}));
        QCOMPARE(label(*window, "recordNumberLabel"), QStringLiteral("1"));
        QVERIFY(!window->isEditing());
    }

    void storedFormIsListedAndShown() {
        useRecords({contact(QStringLiteral("Anna"))});
        auto window = openWindow();
        runEditor(*window, "newButton", [&](ContactEditor &editor) {
            typeInto(edit(editor, "nameEdit"), QStringLiteral("Łukasz"));
            typeInto(edit(editor, "phoneEdit"), QStringLiteral("0815"));
            press(editor, "okButton");
        });
        // The list shows what the file holds, not what was typed. With "Łukasz" in the list, the
        // entry would differ from the stored name "Lukasz", and a later check for duplicates would
        // miss it.
        QCOMPARE(listed(*window), QStringList({"Anna", "Lukasz"}));
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Lukasz"));
        QCOMPARE(window->shownRecordPosition(), 1);
        QCOMPARE(label(*window, "recordNumberLabel"), QStringLiteral("2"));
        // "Bearbeiten" now changes the contact just saved, not the one shown before.
        runEditor(*window, "editButton", [&](ContactEditor &editor) {
            // Finds the number typed a moment ago, which shows that the editor was filled from
            // record 1 and not from Anna's record 0.
            QCOMPARE(edit(editor, "phoneEdit")->text(), QStringLiteral("0815"));
            edit(editor, "phoneEdit")->clear();
            typeInto(edit(editor, "phoneEdit"), QStringLiteral("0816"));
            press(editor, "okButton");
        });
        const QList<Contact> stored = readRecordFile(dataPath());
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0], contact(QStringLiteral("Anna")));
        QCOMPARE(stored[1].Telefon, QStringLiteral("0816"));
    }

    // ---- editing ------------------------------------------------------------------------------------

    void editInPlace_data() {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QStringList>("listAfter");
        QTest::newRow("same name") << "Bert" << QStringList({"Anna", "Bert", "Carl"});
        QTest::newRow("renamed") << "Zora" << QStringList({"Anna", "Carl", "Zora"});
    }
    void editInPlace() {
        QFETCH(QString, newName);
        QFETCH(QStringList, listAfter);
        Contact bert = contact(QStringLiteral("Bert"), QStringLiteral("111"));
        bert.Anschrift = QStringLiteral("Weg 1\r\n12345 Ort");
        bert.URL = QString(); // an empty web address replaces the preset text
        useRecords({contact(QStringLiteral("Carl")), bert, contact(QStringLiteral("Anna"))});
        auto window = openWindow();
        // Sorted, the list is Anna, Bert, Carl, so row 1 is Bert. He is also record 1 of the file,
        // between Carl and Anna, which leaves a neighbour on either side to check for damage.
        choose(*window, 1);
        QCOMPARE(window->shownRecordPosition(), 1);
        const QByteArray before = fileBytes();

        runEditor(*window, "editButton", [&](ContactEditor &editor) {
            QVERIFY(window->isEditing());
            // The window title is the same as for a new contact; the heading is what tells the two
            // uses apart.
            QCOMPARE(editor.windowTitle(), QStringLiteral("Neuen Datensatz"));
            QCOMPARE(label(editor, "headingLabel"), QStringLiteral("Datensatz bearbeiten"));
            // The contact has gone from the file through the fields and back without loss, line
            // break and empty web address included.
            QCOMPARE(editor.contact(), bert);
            QCOMPARE(edit(editor, "nameEdit")->selectedText(), QStringLiteral("Bert"));
            QCOMPARE(edit(editor, "urlEdit")->text(), QString());
            typeInto(edit(editor, "nameEdit"), newName); // replaces the selected name
            edit(editor, "phoneEdit")->clear();
            typeInto(edit(editor, "phoneEdit"), QStringLiteral("222"));
            press(editor, "okButton");
        });
        QVERIFY(!window->isEditing());
        QCOMPARE(desktop->clicks, 1);
        const QByteArray now = fileBytes();
        QCOMPARE(now.size(), before.size());
        // Records 0 and 2 must be untouched: a write at a wrong position or of a wrong length
        // would spill into one of them.
        QCOMPARE(now.left(int(RecordSize)), before.left(int(RecordSize)));
        QCOMPARE(now.mid(2 * int(RecordSize)), before.mid(2 * int(RecordSize)));
        QCOMPARE(fieldBytes(now, 1, 0), char(newName.size()) + newName.toLatin1());
        // Sixteen bytes: 5 for "Weg 1", 2 for the break, 9 for "12345 Ort". The address was not
        // edited, so saving must write it back as it was.
        QCOMPARE(fieldBytes(now, 1, 41), QByteArray("\x10"
                                                    "Weg 1\r\n12345 Ort"));
        QCOMPARE(fieldBytes(now, 1, 192), QByteArray("\x03"
                                                     "222"));
        QCOMPARE(listed(*window), listAfter);
        // Renamed to Zora, the contact moves from row 1 to row 2 and is shown as number 3. Its
        // record position stays 1, since an edit overwrites the record in place.
        const int index = int(listAfter.indexOf(newName));
        QCOMPARE(window->names().selectedIndex(), index);
        QCOMPARE(label(*window, "recordNumberLabel"), QString::number(index + 1));
        QCOMPARE(label(*window, "totalCountLabel"), QStringLiteral("3"));
        QCOMPARE(window->shownRecordPosition(), 1);
        QCOMPARE(window->displayedContact().Name, newName);
        QCOMPARE(window->displayedContact().Telefon, QStringLiteral("222"));
    }

    // Two records may already share a name. Saving one of them with the name unchanged must not be
    // refused as a duplicate, and the change must reach the record that was shown, not its
    // namesake.
    void editKeepsNameHeldTwice() {
        useRecords({contact(QStringLiteral("Bert"), QStringLiteral("1")),
                    contact(QStringLiteral("Bert"), QStringLiteral("2"))});
        auto window = openWindow();
        runEditor(*window, "editButton", [&](ContactEditor &editor) {
            typeInto(edit(editor, "faxEdit"), QStringLiteral("Fax"));
            press(editor, "okButton");
        });
        QVERIFY(boxes->shown.isEmpty());
        const QList<Contact> stored = readRecordFile(dataPath());
        QCOMPARE(stored[0].Fax, QStringLiteral("Fax"));
        QCOMPARE(stored[1].Fax, QString());
        QCOMPARE(listed(*window), QStringList({"Bert", "Bert"}));
    }

    void editOnEmptyListDoesNothing() {
        useRecords({});
        auto window = openWindow();
        // The empty lambda would leave the editor open for runEditor to close; what counts is that
        // it is not called at all.
        const EditorRun run = runEditor(*window, "editButton", [](ContactEditor &) {});
        QVERIFY(!run.opened);
        QVERIFY(!window->isEditing());
    }

    void longRemarkShownAndSavedWhole() {
        Contact anna = contact(QStringLiteral("Anna"));
        anna.Bemerkung = QString(150, QLatin1Char('r'));
        useRecords({anna});
        auto window = openWindow();
        runEditor(*window, "editButton", [&](ContactEditor &editor) {
            MemoField *remark = memo(editor, "notesMemo");
            // The remarks field takes 100 typed characters, yet a stored text of 150 is shown
            // whole. The limit binds new input and does not cut what is already there, or saving
            // an unrelated change would lose text.
            QCOMPARE(remark->text(), anna.Bemerkung);
            remark->setFocus();
            remark->moveCursor(QTextCursor::End);
            QTest::keyClicks(remark, QStringLiteral("xy"));
            QCOMPARE(remark->text(), anna.Bemerkung);
            // Shortened below the limit it takes characters again, up to the limit.
            QTextCursor cut = remark->textCursor();
            // Removing 52 of 150 characters leaves 98, so two of the three keys typed next fit and
            // the third is dropped.
            cut.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, 52);
            cut.removeSelectedText();
            QTest::keyClicks(remark, QStringLiteral("xyz"));
            QCOMPARE(remark->text(), QString(98, QLatin1Char('r')) + QStringLiteral("xy"));
            // Text set by the program is not held to the limit; this puts back all 150 characters
            // for the save.
            remark->setText(anna.Bemerkung);
            press(editor, "okButton");
        });
        QCOMPARE(readRecordFile(dataPath()), QList<Contact>({anna}));
    }

    // ---- file errors ----------------------------------------------------------------------------

    void writeFailureKeepsEditorOpen_data() {
        QTest::addColumn<bool>("editing");
        QTest::newRow("new") << false;
        QTest::newRow("edit with rename") << true;
    }
    void writeFailureKeepsEditorOpen() {
        QFETCH(bool, editing);
        useRecords({contact(QStringLiteral("Anna")), contact(QStringLiteral("Bert"))});
        auto io = std::make_shared<FailingIo>();
        auto window = openWindow(io);
        choose(*window, 1);
        const QByteArray before = fileBytes();
        runEditor(*window, editing ? "editButton" : "newButton", [&](ContactEditor &editor) {
            edit(editor, "nameEdit")->clear();
            typeInto(edit(editor, "nameEdit"), QStringLiteral("Xaver"));
            // Armed after the window has loaded the file and the name has been typed, so it is the
            // save alone that meets the failure.
            io->failWrite = true;
            press(editor, "okButton");
            QVERIFY(editor.isVisible());
            QCOMPARE(edit(editor, "nameEdit")->text(), QStringLiteral("Xaver"));
            // List, selection and counters must not run ahead of the file: until the write
            // succeeds they show the two old contacts, with Bert still selected.
            QCOMPARE(listed(*window), QStringList({"Anna", "Bert"}));
            QCOMPARE(window->names().selectedIndex(), 1);
            QCOMPARE(window->currentRow(), 1);
            QCOMPARE(label(*window, "recordNumberLabel"), QStringLiteral("2"));
            QCOMPARE(label(*window, "totalCountLabel"), QStringLiteral("2"));
            QCOMPARE(fileBytes(), before);
            // Once the disk takes it again, the same input is saved.
            io->failWrite = false;
            // Nothing is typed again, so this save works from the input that the editor kept. The
            // count of one box after the run shows that the second attempt raised no error.
            press(editor, "okButton");
            QVERIFY(!editor.isVisible());
        });
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown.first().title, QStringLiteral("Kartolino"));
        QCOMPARE(boxes->shown.first().text, QStringLiteral("Zu wenig Speicherplatz."));
        QCOMPARE(boxes->shown.first().icon, QMessageBox::Critical);
        // A rename replaces Bert's entry and leaves two records; a new contact is added as the
        // third.
        QCOMPARE(listed(*window),
                 editing ? QStringList({"Anna", "Xaver"}) : QStringList({"Anna", "Bert", "Xaver"}));
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Xaver"));
        QCOMPARE(readRecordFile(dataPath()).size(), editing ? 2 : 3);
    }

    void reopenFailureAfterWrite_data() {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("listAfter");
        QTest::addColumn<int>("position");
        // File: Bert, Anna; Bert (list entry 1, record 0) is shown.
        QTest::newRow("new") << false << "Carl" << QStringList({"Anna", "Bert", "Carl"}) << 2;
        QTest::newRow("edit with rename") << true << "Carl" << QStringList({"Anna", "Carl"}) << 0;
    }
    void reopenFailureAfterWrite() {
        QFETCH(bool, editing);
        QFETCH(QString, typed);
        QFETCH(QStringList, listAfter);
        QFETCH(int, position);
        useRecords({contact(QStringLiteral("Bert"), QStringLiteral("1")),
                    contact(QStringLiteral("Anna"), QStringLiteral("2"))});
        auto io = std::make_shared<FailingIo>();
        auto window = openWindow(io);
        // Sorted, the list is Anna, Bert, so row 1 is Bert, who is record 0. Row and position
        // differ here, which exposes a mix-up of the two.
        choose(*window, 1);
        QCOMPARE(window->shownRecordPosition(), 0);
        Contact saved;
        const EditorRun run =
            runEditor(*window, editing ? "editButton" : "newButton", [&](ContactEditor &editor) {
                edit(editor, "nameEdit")->clear();
                typeInto(edit(editor, "nameEdit"), typed);
                typeInto(edit(editor, "mobileEdit"), QStringLiteral("0170"));
                // Taken before the press, because the editor closes with it; the record on file is
                // later compared with this copy.
                saved = editor.contact();
                // Lets the write go through and fails the opening of the file that follows it.
                // That is the opposite of writeFailureKeepsEditorOpen(), where nothing reaches the
                // file.
                io->failOpen = true;
                press(editor, "okButton");
            });
        // Cleared before the next saves, which have to open the file again.
        io->failOpen = false;
        // The record is on file, so the list shows it and the editor has closed.
        QVERIFY(!run.leftOpen);
        // The error is still reported, but once, and the save counts as done. Had a new contact's
        // editor stayed open instead, pressing OK again would meet its own name in the list.
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown.first().text, QStringLiteral("Dateizugriff verweigert."));
        QCOMPARE(readRecordFile(dataPath()).size(), listAfter.size());
        QCOMPARE(readRecordFile(dataPath()).at(position), saved);
        QCOMPARE(listed(*window), listAfter);
        const int index = int(listAfter.indexOf(typed));
        QCOMPARE(window->names().selectedIndex(), index);
        QCOMPARE(window->currentRow(), index);
        QCOMPARE(label(*window, "recordNumberLabel"), QString::number(index + 1));
        QCOMPARE(label(*window, "totalCountLabel"), QString::number(listAfter.size()));
        // The display follows the selection to the record just written.
        QCOMPARE(window->displayedContact(), saved);
        QCOMPARE(window->shownRecordPosition(), position);

        // "Bearbeiten" then changes that contact, and the next save opens the file again instead
        // of failing for the rest of the run.
        runEditor(*window, "editButton", [&](ContactEditor &editor) {
            QCOMPARE(editor.contact(), saved);
            edit(editor, "mobileEdit")->clear();
            typeInto(edit(editor, "mobileEdit"), QStringLiteral("0171"));
            press(editor, "okButton");
        });
        // Still the one box from before: the second save brought no new error, so the earlier
        // failure has left nothing broken behind.
        QCOMPARE(boxes->shown.size(), 1);
        const QList<Contact> stored = readRecordFile(dataPath());
        QStringList onFile;
        for (const Contact &c : stored)
            onFile << c.Name;
        onFile.sort(Qt::CaseInsensitive);
        // Sorted names from the file against the list: no entry is missing, doubled or left under
        // its old name.
        QCOMPARE(listed(*window), onFile);
        QCOMPARE(stored.at(position).Name, typed);
        QCOMPARE(stored.at(position).Handy, QStringLiteral("0171"));
        QCOMPARE(window->displayedContact().Handy, QStringLiteral("0171"));

        runEditor(*window, "newButton", [&](ContactEditor &editor) {
            typeInto(edit(editor, "nameEdit"), QStringLiteral("Dora"));
            press(editor, "okButton");
        });
        QCOMPARE(boxes->shown.size(), 1);
        // One more record than before: the new contact was appended behind the others and did not
        // overwrite one of them.
        QCOMPARE(readRecordFile(dataPath()).size(), listAfter.size() + 1);
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Dora"));
        QCOMPARE(label(*window, "totalCountLabel"), QString::number(listAfter.size() + 1));
    }

    // ---- keyboard -----------------------------------------------------------------------------------

    void escapeEnterAndCloseBox_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key"); // 0: the close box
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("clicks");
        // Esc outside the memos works like pressing Cancel and makes its click sound, whereas the
        // close box closes silently. In the two memos Esc does nothing, so a stray press there
        // does not throw away the input.
        QTest::newRow("Esc in phone") << "phoneEdit" << int(Qt::Key_Escape) << true << 1;
        QTest::newRow("Esc on cancel") << "cancelButton" << int(Qt::Key_Escape) << true << 1;
        QTest::newRow("Esc in address") << "addressMemo" << int(Qt::Key_Escape) << false << 0;
        QTest::newRow("Esc in remarks") << "notesMemo" << int(Qt::Key_Escape) << false << 0;
        QTest::newRow("Enter in name") << "nameEdit" << int(Qt::Key_Return) << false << 0;
        QTest::newRow("close box") << "phoneEdit" << 0 << true << 0;
        QTest::newRow("Space on cancel") << "cancelButton" << int(Qt::Key_Space) << true << 1;
    }
    void escapeEnterAndCloseBox() {
        QFETCH(QString, field);
        QFETCH(int, key);
        QFETCH(bool, closes);
        QFETCH(int, clicks);
        useRecords({});
        auto window = openWindow();
        const EditorRun run = runEditor(*window, "newButton", [&](ContactEditor &editor) {
            typeInto(edit(editor, "nameEdit"), QStringLiteral("Anna"));
            auto *target = child<QWidget>(editor, field.toLatin1().constData());
            target->setFocus();
            if (key == 0)
                editor.close();
            else
                QTest::keyClick(target, Qt::Key(key));
        });
        QCOMPARE(run.leftOpen, !closes);
        QCOMPARE(desktop->clicks, clicks);
        // A name had been typed in each row, so an empty file shows that no way of leaving the
        // editor saves by accident, and Enter in the name field does not either.
        QCOMPARE(fileBytes().size(), 0);
        QCOMPARE(window->names().count(), 0);
    }

    void enterOnFocusedOkSaves() {
        useRecords({});
        auto window = openWindow();
        runEditor(*window, "newButton", [&](ContactEditor &editor) {
            typeInto(edit(editor, "nameEdit"), QStringLiteral("Anna"));
            auto *ok = child<QPushButton>(editor, "okButton");
            // The button is neither default nor auto-default, yet Enter must press it while it has
            // the focus. Together with the row "Enter in name" this says that the focus decides,
            // not the key alone.
            ok->setFocus();
            QTest::keyClick(ok, Qt::Key_Return);
        });
        QCOMPARE(listed(*window), QStringList({"Anna"}));
        QCOMPARE(desktop->clicks, 1);
    }

    void typingLimits_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("limit");
        QTest::newRow("name") << "nameEdit" << 40;
        QTest::newRow("phone") << "phoneEdit" << 20;
        QTest::newRow("business phone") << "workPhoneEdit" << 20;
        QTest::newRow("e-mail") << "emailEdit" << 200;
        QTest::newRow("address") << "addressMemo" << 150;
        QTest::newRow("remarks") << "notesMemo" << 100;
    }
    void typingLimits() {
        QFETCH(QString, field);
        QFETCH(int, limit);
        useRecords({});
        auto window = openWindow();
        runEditor(*window, "newButton", [&](ContactEditor &editor) {
            QWidget *target = child<QWidget>(editor, field.toLatin1().constData());
            // A target that is not a QLineEdit is taken to be a MemoField without a check, so the
            // table may name fields of these two kinds only.
            auto textOf = [&] {
                if (auto *line = qobject_cast<QLineEdit *>(target))
                    return line->text();
                return static_cast<MemoField *>(target)->text();
            };
            // Five characters more than allowed; the surplus is dropped and what was typed before
            // it stays.
            typeInto(target, QString(limit + 5, QLatin1Char('x')));
            QCOMPARE(textOf(), QString(limit, QLatin1Char('x')));
            // Pasting stops at the limit as well.
            QTest::keyClick(target, Qt::Key_Backspace);
            QTest::keyClick(target, Qt::Key_Backspace);
            QGuiApplication::clipboard()->setText(QStringLiteral("12345"));
            QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(textOf(), QString(limit - 2, QLatin1Char('x')) + QStringLiteral("12"));
        });
    }

    void lineBreakCountsTwo() {
        useRecords({});
        auto window = openWindow();
        runEditor(*window, "newButton", [&](ContactEditor &editor) {
            MemoField *address = memo(editor, "addressMemo");
            // 149 of 150 units are used. A break counts as two, because it is stored as two bytes,
            // so it is refused although one more letter would fit.
            typeInto(address, QString(148, QLatin1Char('x')) + QStringLiteral("y"));
            QTest::keyClick(address, Qt::Key_Return); // would make 151
            QCOMPARE(address->text(), QString(148, QLatin1Char('x')) + QStringLiteral("y"));
            // Without the "y" there are 148 units, and the break brings the text to exactly 150,
            // which is allowed.
            QTest::keyClick(address, Qt::Key_Backspace);
            QTest::keyClick(address, Qt::Key_Return); // exactly 150
            QCOMPARE(address->text(), QString(148, QLatin1Char('x')) + QStringLiteral("\r\n"));
        });
    }

    void addressLineLimit() {
        useRecords({});
        auto window = openWindow();
        runEditor(*window, "newButton", [&](ContactEditor &editor) {
            MemoField *address = memo(editor, "addressMemo");
            // Enter is refused once the field has five counted lines, and an empty last line does
            // not count. After the first extra Enter there are still four, so a second is taken;
            // that makes five, and the third is refused.
            typeLines(address, {"A", "B", "C", "D"});
            QTest::keyClick(address, Qt::Key_Return); // an empty fifth line is not counted
            QCOMPARE(address->text(), QStringLiteral("A\r\nB\r\nC\r\nD\r\n"));
            QTest::keyClick(address, Qt::Key_Return); // now 5 counted lines
            QCOMPARE(address->text(), QStringLiteral("A\r\nB\r\nC\r\nD\r\n\r\n"));
            QTest::keyClick(address, Qt::Key_Return);
            QCOMPARE(address->text(), QStringLiteral("A\r\nB\r\nC\r\nD\r\n\r\n"));
            // Text on the fifth line instead also makes 5.
            QTest::keyClick(address, Qt::Key_Backspace);
            QTest::keyClicks(address, QStringLiteral("E"));
            QTest::keyClick(address, Qt::Key_Return);
            QCOMPARE(address->text(), QStringLiteral("A\r\nB\r\nC\r\nD\r\nE"));
            // The count is of the whole field, wherever the caret stands.
            address->moveCursor(QTextCursor::Start);
            QTest::keyClick(address, Qt::Key_Return);
            QCOMPARE(address->text(), QStringLiteral("A\r\nB\r\nC\r\nD\r\nE"));
        });
    }

    void wrappedLineCountsTwo() {
        useRecords({});
        auto window = openWindow();
        runEditor(*window, "newButton", [&](ContactEditor &editor) {
            MemoField *address = memo(editor, "addressMemo");
            // A line wider than the field and well short of two widths is shown over two lines.
            const QString longLine = QStringLiteral(
                "Ein langer Weg durch viele kleine Orte bis hin zum Ziel am Ende dieser langen Zeile");
            // The two checks keep the test honest whatever font is in use: wider than the field
            // means that the line wraps, and less than one and a half widths leaves room for the
            // gap at a word break, so it takes exactly two lines.
            const int width = QFontMetrics(address->font()).horizontalAdvance(longLine);
            QVERIFY(width > address->viewport()->width());
            QVERIFY(width < address->viewport()->width() * 3 / 2);
            // Three short lines and one shown over two make five, although the text has just three
            // breaks. The limit follows the lines as displayed.
            typeLines(address, {"A", "B", "C", longLine});
            QTest::keyClick(address, Qt::Key_Return); // 5 shown lines: refused
            QCOMPARE(address->text(), QStringLiteral("A\r\nB\r\nC\r\n") + longLine);
            // Unwrapped, the same four lines take one more.
            address->setText(QStringLiteral("A\r\nB\r\nC\r\nD"));
            address->moveCursor(QTextCursor::End);
            QTest::keyClick(address, Qt::Key_Return);
            QCOMPARE(address->text(), QStringLiteral("A\r\nB\r\nC\r\nD\r\n"));

            MemoField *remark = memo(editor, "notesMemo");
            // The remarks stop one line earlier than the address: with "4" typed there are four
            // counted lines, and the next Enter is refused.
            typeLines(remark, {"1", "2", "3"});
            QTest::keyClick(remark, Qt::Key_Return); // an empty fourth line
            QTest::keyClicks(remark, QStringLiteral("4"));
            QTest::keyClick(remark, Qt::Key_Return);
            QCOMPARE(remark->text(), QStringLiteral("1\r\n2\r\n3\r\n4"));
        });
    }

    // Text from macOS comes with decomposed umlauts: pasted or typed mark by mark, the editor shows
    // and stores the composed letters, which the code page holds.
    void decomposedTextIsComposed() {
        useRecords({});
        auto window = openWindow();
        const EditorRun run = runEditor(*window, "newButton", [&](ContactEditor &editor) {
            QLineEdit *name = edit(editor, "nameEdit");
            name->setFocus();
            QGuiApplication::clipboard()->setText(u"Mu\u0308ller"_qs);
            QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(name->text(), u"Müller"_qs);
            // The pasted text has seven units, the composed one six. The caret must follow the
            // shortened text to its end, or the typing below would go to the wrong place.
            QCOMPARE(name->cursorPosition(), 6);
            typeText(name, u" Jo\u0308rg"_qs); // the mark typed on its own after its letter
            QCOMPARE(name->text(), u"Müller Jörg"_qs);

            MemoField *address = memo(editor, "addressMemo");
            address->setFocus();
            QGuiApplication::clipboard()->setText(u"Ko\u0308nigsweg 1\n50667 Ko\u0308ln"_qs);
            QTest::keyClick(address, Qt::Key_V, Qt::ControlModifier);
            // Two changes happen to this paste: the marks are joined with their letters, and the
            // bare line feed becomes the CR LF pair in which the field gives out its text.
            QCOMPARE(address->text(), u"Königsweg 1\r\n50667 Köln"_qs);
            press(editor, "okButton");
        });
        QVERIFY(run.opened && !run.leftOpen);
        const QList<Contact> stored = readRecordFile(dataPath());
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].Name, u"Müller Jörg"_qs);
        QCOMPARE(stored[0].Anschrift, u"Königsweg 1\r\n50667 Köln"_qs);
    }

    void pastingLineBreaks() {
        useRecords({});
        auto window = openWindow();
        runEditor(*window, "newButton", [&](ContactEditor &editor) {
            MemoField *address = memo(editor, "addressMemo");
            address->setFocus();
            const QString nine = QStringLiteral("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9");
            QGuiApplication::clipboard()->setText(nine);
            QTest::keyClick(address, Qt::Key_V, Qt::ControlModifier);
            // Nine lines are more than Enter would allow, but a paste is not held to the line
            // limit.
            QCOMPARE(address->text(), nine);
            // Only the character limit binds a paste: 25 units taken, 125 left.
            QGuiApplication::clipboard()->setText(QString(60, QLatin1Char('a')) + QStringLiteral("\n") +
                                                  QString(100, QLatin1Char('b')));
            QTest::keyClick(address, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(address->countedLength(), 150);
            // The first paste used 9 digits and 8 breaks of two units, 25 in all. Of the 125 left,
            // 60 go to the a's and 2 to the break, so 63 of the 100 b's fit. The lone line feed is
            // counted in its stored form of two units.
            QCOMPARE(address->text(), nine + QString(60, QLatin1Char('a')) + QStringLiteral("\r\n") +
                                          QString(63, QLatin1Char('b')));
        });
    }
};

QTEST_MAIN(TestContactEditor)
#include "test_contact_editor.moc"

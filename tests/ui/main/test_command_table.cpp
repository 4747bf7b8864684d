// The window's table of commands: menus built in table order, one run per trigger or click, and
// which commands the book's state leaves on.

#include "ui/main/command_table.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest>

using namespace kartolino;

// Builds a small table of menus and commands on a real main window and checks what CommandTable
// makes of it. Each test, and each data row, constructs its own fixture, so run records and
// enabled states never carry over. The commands append their names to a shared list, which lets a
// test compare exactly what ran and in which order. The data-driven test feeds busy, syncing and
// read-only flags to the table and compares actions, buttons and tips with the expected columns.
class TestCommandTable : public QObject {
    Q_OBJECT

    struct Table {
        // Declared first, so destroyed last: the buttons are its children and the commands are
        // built into its menu bar.
        QMainWindow window;
        QPushButton *changeButton = new QPushButton(&window);
        QPushButton *readButton = new QPushButton(&window);
        QPushButton *quitButton = new QPushButton(&window);
        CommandTable commands;
        QStringList ran;
        // Read by the undo row's condition through the captured this, so a test sets it before
        // calling enable().
        bool step = false;
        Table() {
            // Returns a second lambda that holds this and the name by value, so it stays valid
            // after the constructor ends. Because this is captured, a Table must stay where it was
            // constructed.
            const auto run = [this](const char *name) {
                return [this, name] { ran << QString::fromLatin1(name); };
            };
            // Menus come first, then the commands that refer to them by name. A third menu field
            // names a parent, so OrderMenu hangs inside ViewMenu. The true in the quit row puts a
            // separator before it, and the 0 and 1 in the last two rows are the values check()
            // selects by.
            commands.build(window.menuBar(),
                           {{"FileMenu", QStringLiteral("&Datei")},
                            {"ViewMenu", QStringLiteral("&Ansicht")},
                            {"OrderMenu", QStringLiteral("&Sortierung"), "ViewMenu"}},
                           {
                               {"FileMenu", "read", QStringLiteral("&Lesen"), QKeySequence::Print,
                                CommandNeed::Reading, run("read"), readButton},
                               {"FileMenu", "change", QStringLiteral("Ä&ndern"), QKeySequence(),
                                CommandNeed::Changing, run("change"), changeButton},
                               {"FileMenu", "undo", QStringLiteral("&Rückgängig"), QKeySequence::Undo,
                                CommandNeed::History, run("undo"), nullptr, false, std::nullopt,
                                [this] { return step; }},
                               {"FileMenu", "quit", QStringLiteral("&Beenden"), QKeySequence(),
                                CommandNeed::Nothing, run("quit"), quitButton, true},
                               {"OrderMenu", "first", QStringLiteral("&Erste"), QKeySequence(),
                                CommandNeed::Reading, run("first"), nullptr, false, 0},
                               {"OrderMenu", "second", QStringLiteral("&Zweite"), QKeySequence(),
                                CommandNeed::Reading, run("second"), nullptr, false, 1},
                           },
                           &window);
        }
    };

private slots:
    void menusFollowTheTableAndEachCommandRunsOnce() {
        Table t;
        QMenu *file = t.commands.menu("FileMenu");
        QVERIFY(file);
        QStringList entries;
        for (QAction *action : file->actions())
            entries << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
        QCOMPARE(entries, QStringList({"read", "change", "undo", "-", "quit"}));
        QCOMPARE(t.commands.action("read")->shortcut(), QKeySequence(QKeySequence::Print));
        // A submenu appears among its parent's actions as its menuAction(), not under its own
        // object name.
        QVERIFY(t.commands.menu("ViewMenu")->actions().contains(t.commands.menu("OrderMenu")->menuAction()));
        QVERIFY(!t.commands.action("nothing"));

        // Nothing has called enable() yet, so commands must be on as built. One trigger and one
        // click give "read" twice; a button connected twice would add a third.
        t.commands.action("read")->trigger();
        t.readButton->click();
        t.quitButton->click();
        QCOMPARE(t.ran, QStringList({"read", "read", "quit"}));
    }

    void choicesAreExclusive() {
        Table t;
        QAction *first = t.commands.action("first");
        QAction *second = t.commands.action("second");
        QVERIFY(first->isCheckable() && second->isCheckable());
        t.commands.check(1);
        QVERIFY(!first->isChecked() && second->isChecked());
        first->trigger();
        QVERIFY(first->isChecked() && !second->isChecked());
        // Only the trigger is recorded: check(1) moved the mark without running "second".
        QCOMPARE(t.ran, QStringList({"first"}));
    }

    // The first four columns are input, the last three the expected states. "nothing to undo"
    // differs from "idle" only in step, which isolates the undo row's own condition.
    void enabledStateFollowsTheBook_data() {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("syncing");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("step");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("change");
        QTest::addColumn<bool>("undo");
        //                          busy   sync   r/o    step   read   change undo
        QTest::newRow("idle") << false << false << false << true << true << true << true;
        QTest::newRow("nothing to undo") << false << false << false << false << true << true << false;
        QTest::newRow("working") << true << false << false << true << false << false << false;
        QTest::newRow("syncing") << false << true << false << true << true << false << false;
        QTest::newRow("read-only") << false << false << true << true << true << false << false;
    }
    void enabledStateFollowsTheBook() {
        QFETCH(bool, busy);
        QFETCH(bool, syncing);
        QFETCH(bool, readOnly);
        QFETCH(bool, step);
        QFETCH(bool, read);
        QFETCH(bool, change);
        QFETCH(bool, undo);
        Table t;
        t.step = step;
        // From the opposite state, so that every entry has to be set.
        t.commands.enable({!busy, !syncing, !readOnly}, QString());
        // The reason is non-empty only in the read-only row, so the tip checks below also show
        // that other rows leave no text behind.
        t.commands.enable({busy, syncing, readOnly},
                          readOnly ? QStringLiteral("schreibgeschützt") : QString());
        QCOMPARE(t.commands.action("read")->isEnabled(), read);
        QCOMPARE(t.readButton->isEnabled(), read);
        // A checkable choice obeys its need like a plain command: "first" is Reading, so it shares
        // the read column.
        QCOMPARE(t.commands.action("first")->isEnabled(), read);
        QCOMPARE(t.commands.action("change")->isEnabled(), change);
        QCOMPARE(t.changeButton->isEnabled(), change);
        QCOMPARE(t.commands.action("undo")->isEnabled(), undo);
        // Its need is Nothing, so it has no column and must stay on in every row, even while the
        // book is busy.
        QVERIFY(t.commands.action("quit")->isEnabled());
        QVERIFY(t.quitButton->isEnabled());
        // Only the changing commands say why a read-only file turns them off.
        QCOMPARE(t.commands.action("change")->statusTip().isEmpty(), !readOnly);
        QCOMPARE(t.changeButton->toolTip().isEmpty(), !readOnly);
        QVERIFY(t.commands.action("read")->statusTip().isEmpty());
        // Undo is off for a read-only file too, yet carries no tip: the text depends on the
        // command's need, not on its being disabled.
        QVERIFY(t.commands.action("undo")->statusTip().isEmpty());
    }
};

// Supplies main() with the QApplication that widgets need.
QTEST_MAIN(TestCommandTable)
#include "test_command_table.moc"

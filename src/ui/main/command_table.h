#pragma once
// The window's commands as one table: each row names its menu, caption, shortcut, the form's button
// for the same command and what the book must allow for it to run. The menus are built from the
// rows, and the enabled state of every entry and button follows from the book's state in one place.

#include <QKeySequence>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QAbstractButton;
class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QObject;

namespace kartolino {

// What a command needs of the book to be offered.
enum class CommandNeed {
    Nothing,  // always there: help, about, quit
    Reading,  // the book not working in the background
    Changing, // nor a sync running, nor the file read-only (the entry then says why)
    History,  // as Changing, and a step to undo or redo; silent about a read-only file
};

// A menu of the bar, or a submenu of another when `parent` is given; in table order.
struct MenuRow {
    const char *name;
    QString title;
    const char *parent = nullptr;
};

struct CommandRow {
    const char *menu; // a MenuRow's name
    const char *name; // the action's object name
    QString text;
    QKeySequence keys;
    CommandNeed need;
    std::function<void()> run;
    QAbstractButton *button = nullptr; // the form's button that does the same
    bool separatorBefore = false;
    // An entry of an exclusive choice (the list's order): checkable, standing for this value.
    std::optional<int> choice = std::nullopt;
    // Under History: whether there is a step.
    std::function<bool()> hasStep = {};
};

struct BookState {
    bool busy = false;
    bool syncing = false;
    bool readOnly = false;
};

class CommandTable {
public:
    // Adds the menus and their entries to `bar` and connects entries and buttons to their command
    // for as long as `context` lives.
    void build(QMenuBar *bar, const QList<MenuRow> &menus, QList<CommandRow> rows, QObject *context);

    QMenu *menu(const char *name) const;
    QAction *action(const char *name) const;

    // Enables every entry and button as its need and the book's state allow; `readOnlyWhy` is the
    // hint of the changing ones.
    void enable(const BookState &state, const QString &readOnlyWhy) const;
    // Checks the choice entry standing for `value`.
    void check(int value) const;

private:
    struct Built {
        CommandRow row;
        QAction *action = nullptr;
    };
    QList<QMenu *> menus_;
    QList<Built> built_;
};

} // namespace kartolino

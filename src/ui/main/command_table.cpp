/*
 * Turns rows of plain data into menus, actions and button connections, and later derives their
 * enabled and checked state from the same rows. build() has to run first: it keeps each row beside
 * its action, and the other methods walk those lists. Object names tie everything together, and a
 * lookup returns the first match or null.
 */
#include "ui/main/command_table.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>

namespace kartolino {

void CommandTable::build(QMenuBar *bar, const QList<MenuRow> &menus, QList<CommandRow> rows,
                         QObject *context) {
    for (const MenuRow &row : menus) {
        // menu() sees only the menus added so far, so a submenu's row must come after its
        // parent's; otherwise it lands on the bar.
        QMenu *parent = row.parent ? menu(row.parent) : nullptr;
        QMenu *added = parent ? parent->addMenu(row.title) : bar->addMenu(row.title);
        added->setObjectName(QString::fromLatin1(row.name));
        menus_ << added;
    }
    for (CommandRow &row : rows) {
        QMenu *into = menu(row.menu);
        Q_ASSERT(into);
        if (row.separatorBefore)
            into->addSeparator();
        QAction *action = into->addAction(row.text);
        action->setObjectName(QString::fromLatin1(row.name));
        action->setShortcut(row.keys);
        if (row.choice) {
            // One exclusive group per menu of choices.
            auto *group = into->findChild<QActionGroup *>(QString(), Qt::FindDirectChildrenOnly);
            if (!group) {
                group = new QActionGroup(into);
                group->setExclusive(true);
            }
            action->setCheckable(true);
            action->setData(*row.choice);
            group->addAction(action);
        }
        // The lambdas copy the command because the row itself is moved into built_ below.
        QObject::connect(action, &QAction::triggered, context, [run = row.run] { run(); });
        if (row.button)
            QObject::connect(row.button, &QAbstractButton::clicked, context, [run = row.run] { run(); });
        built_ << Built{std::move(row), action};
    }
}

QMenu *CommandTable::menu(const char *name) const {
    for (QMenu *m : menus_)
        if (m->objectName() == QLatin1String(name))
            return m;
    return nullptr;
}

QAction *CommandTable::action(const char *name) const {
    for (const Built &b : built_)
        if (b.action->objectName() == QLatin1String(name))
            return b.action;
    return nullptr;
}

void CommandTable::enable(const BookState &state, const QString &readOnlyWhy) const {
    // With only a sync running, this is false while busy is false too: Reading commands stay
    // enabled, Changing and History ones do not.
    const bool free = !state.busy && !state.syncing && !state.readOnly;
    for (const Built &b : built_) {
        bool on = true;
        switch (b.row.need) {
        case CommandNeed::Nothing:
            continue;
        case CommandNeed::Reading:
            on = !state.busy;
            break;
        case CommandNeed::Changing:
            on = free;
            // Written on each call, whether or not the command is enabled, so an empty text clears
            // an earlier hint.
            b.action->setStatusTip(readOnlyWhy);
            if (b.row.button)
                b.row.button->setToolTip(readOnlyWhy);
            break;
        case CommandNeed::History:
            // hasStep is asked only when changes are possible; a row without it stays disabled.
            on = free && b.row.hasStep && b.row.hasStep();
            break;
        }
        b.action->setEnabled(on);
        if (b.row.button)
            b.row.button->setEnabled(on);
    }
}

void CommandTable::check(int value) const {
    for (const Built &b : built_)
        if (b.row.choice)
            b.action->setChecked(*b.row.choice == value);
}

} // namespace kartolino

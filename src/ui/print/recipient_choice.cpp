/*
 * Turns four radio buttons and a list of tickable names into the names a job covers. The
 * constructor fills the list, and chosenNames reads buttons and ticks afresh at each call, so no
 * choice is stored here that could grow stale.
 */
#include "ui/print/recipient_choice.h"

#include <QListWidget>
#include <QRadioButton>
#include <QSet>

namespace kartolino {

RecipientChoice::RecipientChoice(Buttons buttons, QListWidget *list, const QStringList &names)
    : buttons_(buttons), list_(list) {
    // Names are compared exactly: "Meier" and "meier" both get an entry, a second "Meier" does
    // not.
    QSet<QString> listed;
    for (const QString &name : names) {
        if (listed.contains(name))
            continue;
        listed.insert(name);
        auto *item = new QListWidgetItem(name, list_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // toggled reports only changes, so the list starts disabled by hand; this fits as long as the
    // `ticked` button is not yet checked.
    list_->setEnabled(false);
    QObject::connect(buttons_.ticked, &QRadioButton::toggled, list_, &QWidget::setEnabled);
}

void RecipientChoice::choose(Which which) {
    switch (which) {
    case Which::All:
        buttons_.all->setChecked(true);
        break;
    case Which::Shown:
        buttons_.shown->setChecked(true);
        break;
    case Which::Search:
        buttons_.search->setChecked(true);
        break;
    case Which::Ticked:
        buttons_.ticked->setChecked(true);
        break;
    }
}

QStringList RecipientChoice::chosenNames(const QString &shownName, const QString &prefix) const {
    // The shown name is returned as given, even if the list does not hold it.
    if (buttons_.shown->isChecked())
        return {shownName};
    QStringList chosen;
    for (int i = 0; i < list_->count(); ++i) {
        const QListWidgetItem *item = list_->item(i);
        // With the prefix "me" the search takes "Meier" and "MEHL" but not "Ameise". Ticks survive
        // a switch to another button but count only under `ticked`.
        const bool wanted = buttons_.all->isChecked() ||
                            (buttons_.search->isChecked() && !prefix.isEmpty() &&
                             item->text().startsWith(prefix, Qt::CaseInsensitive)) ||
                            (buttons_.ticked->isChecked() && item->checkState() == Qt::Checked);
        if (wanted)
            chosen << item->text();
    }
    return chosen;
}

void RecipientChoice::onChange(QObject *context, const std::function<void()> &changed) const {
    // Switching buttons toggles the old one off and the new one on, so `changed` can run twice for
    // one click and must bear that.
    for (QRadioButton *button : {buttons_.all, buttons_.shown, buttons_.search, buttons_.ticked})
        QObject::connect(button, &QRadioButton::toggled, context, changed);
    QObject::connect(list_, &QListWidget::itemChanged, context, changed);
}

} // namespace kartolino

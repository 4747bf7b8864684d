#pragma once
// Whom a print dialog's job covers: every name of the list, the contact on display, the names that
// begin with a text, or the names ticked in a list. The dialogs make and lay out the buttons; this
// fills the list, keeps it enabled only while "Auswahl" is chosen and answers the chosen names.

#include <QStringList>
#include <functional>

class QListWidget;
class QObject;
class QRadioButton;

namespace kartolino {

class RecipientChoice {
public:
    enum class Which { All, Shown, Search, Ticked };

    struct Buttons {
        QRadioButton *all = nullptr;
        QRadioButton *shown = nullptr;
        QRadioButton *search = nullptr;
        QRadioButton *ticked = nullptr;
    };

    // Fills `list` with `names` (list order, each once) to be ticked; all buttons must be given.
    RecipientChoice(Buttons buttons, QListWidget *list, const QStringList &names);

    void choose(Which which);
    // The chosen names in list order, each once: `shownName` alone for the shown contact. An empty
    // prefix begins no name.
    QStringList chosenNames(const QString &shownName, const QString &prefix) const;
    // Calls `changed` (in `context`) whenever another button is chosen or a name is ticked.
    void onChange(QObject *context, const std::function<void()> &changed) const;

private:
    Buttons buttons_;
    QListWidget *list_;
};

} // namespace kartolino

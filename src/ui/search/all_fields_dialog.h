#pragma once
// "Kontakt → In allen Feldern suchen…": a search field and the contacts that hold its text in any
// field, updated as the user types, in the list's order. Enter or a double-click hands the chosen
// entry's list row to the window that opened the dialog.
//
// The folded texts are made once (on the first search after the file was listed) and follow the
// book's saves and deletes; a search is then one pass over them.

#include "core/full_text_index.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace kartolino {

class AddressBook;

class AllFieldsDialog : public QDialog {
    Q_OBJECT
public:
    // `show` is called with the row of the book's name list to show.
    AllFieldsDialog(AddressBook &book, std::function<void(int row)> show, QWidget *parent = nullptr);

    // The dialog of `parent`, made on first use (it keeps its folded texts between uses), shown
    // and given the focus.
    static AllFieldsDialog *open(QWidget *parent, AddressBook &book, std::function<void(int row)> show);

    // How many results the list shows at most; the label tells how many there are.
    static constexpr int MaxShown = 200;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void choose(QListWidgetItem *item);
    // After a change of the file: the folded texts made anew on the next search.
    void outdate();

    AddressBook &book_;
    std::function<void(int)> show_;
    FullTextIndex index_;
    bool current_ = false;
    QLineEdit *field_;
    QListWidget *results_;
    QLabel *status_;
};

} // namespace kartolino

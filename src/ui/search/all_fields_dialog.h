#pragma once
// "Kontakt → In allen Feldern suchen…": a search field and the contacts that hold its text in any
// field, updated as the user types, in the list's order. Enter or a double-click hands the chosen
// entry's list row to the window that opened the dialog.
//
// The folded texts are made once per listing of the file (when the dialog opens, or when the
// file was listed again meanwhile) and follow the book's saves and deletes; a search is then one
// pass over them. A long file's texts are made on a worker thread: the dialog shows how far that
// is and searches for what was typed meanwhile once they are there.

#include "core/full_text_index.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;

namespace kartolino {

class AddressBook;

class AllFieldsDialog : public QDialog {
    Q_OBJECT
public:
    // `show` is called with the row of the book's name list to show.
    AllFieldsDialog(AddressBook &book, std::function<void(int row)> show, QWidget *parent = nullptr);
    ~AllFieldsDialog() override;

    // The dialog of `parent`, made on first use (it keeps its folded texts between uses), shown
    // and given the focus.
    static AllFieldsDialog *open(QWidget *parent, AddressBook &book, std::function<void(int row)> show);

    // How many results the list shows at most; the label tells how many there are.
    static constexpr int MaxShown = 200;

    // From how many records on the folded texts are made on a worker thread; below that they are
    // made at once (about 15 ms at the default).
    static constexpr int DefaultBuildInBackgroundFrom = 20000;
    void setBuildInBackgroundFrom(int records) { buildInBackgroundFrom_ = records; }
    // Whether the folded texts are being made on the worker.
    bool isBuilding() const { return build_ != nullptr; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void choose(QListWidgetItem *item);
    // After a listing of the file: the folded texts made anew (at once while the dialog shows).
    void outdate();
    // Makes the folded texts where they are not current: at once for a short file, else starts
    // the worker. Throws UserError when the file cannot be read.
    void prepareIndex();
    void startBuild();
    // Stops the worker, if one runs, and forgets what it was making.
    void stopBuild();
    void buildFinished(int generation, std::shared_ptr<FullTextIndex> built, const QString &failure);
    void showBuildProgress(int percent);

    AddressBook &book_;
    std::function<void(int)> show_;
    FullTextIndex index_;
    bool current_ = false;
    int currentFor_ = -1; // the book's record count when the texts were made
    int buildInBackgroundFrom_ = DefaultBuildInBackgroundFrom;
    struct Build;
    std::unique_ptr<Build> build_;
    int generation_ = 0; // of the latest build: a stopped build's news is ignored
    // The book's saves and deletes made while the worker reads: applied to its texts in turn.
    std::vector<std::function<void(FullTextIndex &)>> pending_;
    QLineEdit *field_;
    QListWidget *results_;
    QProgressBar *progress_;
    QLabel *status_;
};

} // namespace kartolino

#pragma once
// "Kontakt → Doppelte Kontakte suchen…": searches the file for contacts that may be one person
// twice (on a worker thread, with progress and "Abbrechen"), then shows each pair side by side,
// field by field. The user picks each field's text and merges the pair into one contact (one
// step to undo), marks it "Keine Doppelten" so that it is not offered again, or goes on.

#include "core/address_book.h"
#include "core/duplicate_finder.h"
#include "core/duplicate_merge.h"

#include <QDialog>
#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace kartolino {

class DuplicateMarks;

class DuplicatesDialog : public QDialog {
    Q_OBJECT
public:
    explicit DuplicatesDialog(AddressBook &book, QWidget *parent = nullptr);
    ~DuplicatesDialog() override;

    // Shows the dialog modally; the search starts as it opens.
    static void execute(AddressBook &book, QWidget *parent);

    bool isSearching() const { return worker_.joinable(); }
    // The pairs still to be shown, the one on screen included.
    int pairsLeft() const;

public slots:
    void reject() override;

signals:
    // The search ended: found, cancelled or failed (the status line says which).
    void searchEnded();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Choice {
        QLabel *caption = nullptr;
        std::array<QRadioButton *, 2> sides{};
        QButtonGroup *group = nullptr;
    };
    void startSearch();
    void cancelSearch();
    void finishSearch(std::shared_ptr<std::vector<StoredContact>> contacts,
                      std::shared_ptr<std::vector<DuplicatePair>> pairs, const QString &failure);
    // The next pair still worth showing from current_ on (both contacts there, not marked).
    void showPair(std::size_t from);
    void showNoPair(const QString &status);
    void mergeShown();
    void markShown();
    void setSearching(bool searching);

    AddressBook &book_;
    std::unique_ptr<DuplicateMarks> marks_;
    AddressBook::Hold hold_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    bool started_ = false;
    bool waitingForBook_ = false;

    std::vector<StoredContact> contacts_;
    std::vector<bool> gone_; // merged into another contact
    std::vector<DuplicatePair> pairs_;
    std::size_t current_ = 0;
    bool shownAny_ = false;

    QLabel *status_;
    QProgressBar *progress_;
    QPushButton *cancelButton_;
    QLabel *reasons_;
    std::array<QLabel *, 2> headings_{};
    std::array<Choice, 9> choices_;
    QPushButton *mergeButton_;
    QPushButton *markButton_;
    QPushButton *nextButton_;
    QPushButton *closeButton_;
};

} // namespace kartolino

/*
 * Finds pairs of contacts that may be the same person and lets the user merge them field by field,
 * mark them as different or pass on. Showing the dialog starts a worker thread that reads and
 * compares the contacts; it posts its results to finishSearch() on the GUI thread, and showPair()
 * then walks forward through the pairs. The worker shares the cancel_ flag with the GUI and has to
 * be joined before the dialog goes. Pairs hold indexes into contacts_, so that list keeps its
 * order and size, and a contact merged away is flagged in gone_.
 */
#include "ui/duplicates/duplicates_dialog.h"

#include "core/duplicate_marks.h"
#include "store/record_store.h"
#include "ui/common/error_box.h"
#include "ui/common/link_label.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace kartolino {

namespace {

// For display, a CR LF in the stored text becomes a single line feed; the stored text itself stays
// unchanged for merging.
QString shown(const QString &text) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return lines;
}

// What a screen reader says of one choice: the field, the side and the text itself.
QString spoken(const QString &caption, int side, const QString &text) {
    // Line breaks and runs of blanks become single spaces, so a text of blanks alone is read as
    // "leer". A text of 100 characters is cut to 79 and an ellipsis, 80 in all.
    QString value = shown(text).simplified();
    if (value.isEmpty())
        value = QStringLiteral("leer");
    else if (value.size() > 80)
        value = value.left(79) + u'…';
    return QStringLiteral("%1 von Kontakt %2: %3").arg(caption).arg(side + 1).arg(value);
}

} // namespace

// Builds the widgets once, with no pair in them; the search waits for showEvent(). The book is
// kept by reference and has to outlive the dialog.
DuplicatesDialog::DuplicatesDialog(AddressBook &book, QWidget *parent)
    : QDialog(parent), book_(book), marks_(std::make_unique<DuplicateMarks>(book.dataPath())) {
    setObjectName(QStringLiteral("DuplicatesDialog"));
    setWindowTitle(QStringLiteral("Doppelte Kontakte"));

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setRange(0, 100);
    progress_->setAccessibleName(QStringLiteral("Fortschritt der Suche"));
    cancelButton_ = new QPushButton(QStringLiteral("&Abbrechen"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelSearch"));
    connect(cancelButton_, &QPushButton::clicked, this, &DuplicatesDialog::cancelSearch);
    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(progress_, 1);
    searchRow->addWidget(cancelButton_);

    reasons_ = new QLabel(this);
    reasons_->setObjectName(QStringLiteral("reasons"));

    // The pair side by side: one row per field, each side's text as the choice to keep.
    auto *pairWidget = new QWidget;
    auto *grid = new QGridLayout(pairWidget);
    // Row 0 holds the headings and column 0 the captions. Side 0 is the pair's first contact and
    // side 1 its second, here and in the methods below.
    for (int side = 0; side < 2; ++side) {
        headings_[std::size_t(side)] = new QLabel(QStringLiteral("Kontakt %1").arg(side + 1), pairWidget);
        QFont bold = headings_[std::size_t(side)]->font();
        bold.setBold(true);
        headings_[std::size_t(side)]->setFont(bold);
        grid->addWidget(headings_[std::size_t(side)], 0, side + 1);
    }
    for (std::size_t i = 0; i < contactFields.size(); ++i) {
        const FieldInfo &info = contactFields[i];
        Choice &choice = choices_[i];
        choice.caption = new QLabel(QString::fromUtf16(info.caption) + u':', pairWidget);
        // All the radio buttons share one parent, which by itself would make them a single choice;
        // a group per field keeps the fields independent.
        choice.group = new QButtonGroup(this);
        grid->addWidget(choice.caption, int(i) + 1, 0, Qt::AlignTop);
        for (int side = 0; side < 2; ++side) {
            auto *radio = new QRadioButton(pairWidget);
            radio->setObjectName(
                QStringLiteral("keep_%1_%2").arg(QString::fromLatin1(info.key)).arg(side + 1));
            // The side serves as the button's id, so checkedId() later tells which contact's text
            // was chosen.
            choice.group->addButton(radio, side);
            // Lets eventFilter() redirect the focus when Tab arrives.
            radio->installEventFilter(this);
            choice.sides[std::size_t(side)] = radio;
            grid->addWidget(radio, int(i) + 1, side + 1, Qt::AlignTop);
        }
        choice.caption->setBuddy(choice.sides[0]);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(pairWidget);
    scroll->setAccessibleName(QStringLiteral("Die beiden Kontakte, Feld für Feld"));
    // Tab goes straight to the choices (the area scrolls to each); the area itself is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);

    mergeButton_ = new QPushButton(QStringLiteral("&Zusammenführen"), this);
    mergeButton_->setObjectName(QStringLiteral("mergeButton"));
    mergeButton_->setAccessibleDescription(
        QStringLiteral("Behält einen Kontakt mit den gewählten Angaben und löscht den anderen"));
    markButton_ = new QPushButton(QStringLiteral("&Keine Doppelten"), this);
    markButton_->setObjectName(QStringLiteral("notDuplicatesButton"));
    markButton_->setAccessibleDescription(QStringLiteral("Dieses Paar nicht wieder anbieten"));
    nextButton_ = new QPushButton(QStringLiteral("&Weiter"), this);
    nextButton_->setObjectName(QStringLiteral("nextButton"));
    closeButton_ = new QPushButton(QStringLiteral("&Schließen"), this);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    connect(mergeButton_, &QPushButton::clicked, this, &DuplicatesDialog::mergeShown);
    connect(markButton_, &QPushButton::clicked, this, &DuplicatesDialog::markShown);
    // Moves on without recording anything, so a later search can offer this pair again.
    connect(nextButton_, &QPushButton::clicked, this, [this] { showPair(current_ + 1); });
    connect(closeButton_, &QPushButton::clicked, this, &DuplicatesDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mergeButton_);
    buttons->addWidget(markButton_);
    buttons->addWidget(nextButton_);
    buttons->addStretch(1);
    buttons->addWidget(closeButton_);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addLayout(searchRow);
    layout->addWidget(reasons_);
    layout->addWidget(scroll, 1);
    layout->addLayout(buttons);
    resize(QSize(760, 560).boundedTo(roomOnScreen(this)));
    // Starts with the choices and the pair buttons disabled and the progress row hidden.
    showNoPair(QString());
}

// The worker uses this object, and destroying a std::thread that is still joinable would end the
// program, so the thread is stopped and joined first.
DuplicatesDialog::~DuplicatesDialog() {
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
}

void DuplicatesDialog::execute(AddressBook &book, QWidget *parent) {
    DuplicatesDialog dialog(book, parent);
    dialog.exec();
}

// Counts the open pairs from current_ on, the current one included. A pair is open when neither
// contact is gone and its two names are not marked; showPair() skips by the same test, and the two
// have to agree or the number shown would be wrong. With five pairs, current_ at 2 and a gone
// contact in pair 3, the result is 2.
int DuplicatesDialog::pairsLeft() const {
    int left = 0;
    for (std::size_t i = current_; i < pairs_.size(); ++i) {
        const DuplicatePair &p = pairs_[i];
        if (!gone_[std::size_t(p.first)] && !gone_[std::size_t(p.second)] &&
            !marks_->isMarked(contacts_[std::size_t(p.first)].contact.Name,
                              contacts_[std::size_t(p.second)].contact.Name))
            ++left;
    }
    return left;
}

void DuplicatesDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once, but the search starts on the first showing alone. The
    // zero timer leaves it to the event loop, after this event has been handled.
    if (!started_) {
        started_ = true;
        QTimer::singleShot(0, this, &DuplicatesDialog::startSearch);
    }
}

bool DuplicatesDialog::eventFilter(QObject *watched, QEvent *event) {
    // Tab enters a field's pair of choices at its first; it should land on the one chosen, as
    // the user (or a screen reader) expects. The arrow keys still move to the other.
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        auto *radio = qobject_cast<QRadioButton *>(watched);
        if (radio && !radio->isChecked() &&
            (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
            for (const Choice &choice : choices_)
                if (choice.group->buttons().contains(radio)) {
                    // Focusing the chosen button sends another FocusIn through this filter; that
                    // button is checked, so the redirection ends there. While no pair is shown the
                    // choices are disabled and the focus is left alone.
                    QAbstractButton *chosen = choice.group->checkedButton();
                    if (chosen && chosen->isEnabled())
                        chosen->setFocus(reason);
                    break;
                }
    }
    return QDialog::eventFilter(watched, event);
}

// Stops the search before the dialog closes. The join blocks the GUI thread until the worker has
// noticed cancel_, and it can't deadlock because the worker posts its calls without waiting for
// them.
void DuplicatesDialog::reject() {
    cancelSearch();
    if (worker_.joinable())
        worker_.join();
    QDialog::reject();
}

void DuplicatesDialog::setSearching(bool searching) {
    progress_->setVisible(searching);
    cancelButton_->setVisible(searching);
    if (searching) {
        progress_->setValue(0);
        cancelButton_->setFocus();
    }
}

// Begins a search, or waits for the book and is then called again. A joinable worker is either
// still running or has results that finishSearch() has yet to collect, so a second start is
// ignored.
void DuplicatesDialog::startSearch() {
    if (worker_.joinable())
        return;
    if (book_.isBusy()) {
        // The window lists or compacts a long file in the background: the search follows it.
        showNoPair(QStringLiteral("Die Liste wird noch geladen; die Suche beginnt danach …"));
        // The flag keeps a repeated call from connecting again while it waits. The connection
        // outlasts the wait, so the handler tests the flag too, and later changes of the busy
        // state start nothing.
        if (!waitingForBook_) {
            waitingForBook_ = true;
            connect(&book_, &AddressBook::busyChanged, this, [this](bool busy) {
                if (!busy && waitingForBook_) {
                    waitingForBook_ = false;
                    QTimer::singleShot(0, this, &DuplicatesDialog::startSearch);
                }
            });
        }
        return;
    }
    showNoPair(QStringLiteral("Kontakte werden verglichen …"));
    try {
        // Held until the contacts are read: they come from no half change of another program.
        hold_ = book_.holdForReading();
    } catch (const UserError &error) {
        showNoPair(QStringLiteral("Die Suche ist nicht möglich: %1").arg(withFullStop(error.message())));
        // No worker was started, so finishSearch() will not run and the signal has to come from
        // here.
        emit searchEnded();
        return;
    }
    // Has to follow showNoPair(), which hides the progress row again.
    setSearching(true);
    // Reset before the thread starts: an earlier cancellation would stop the new search at once,
    // and a reset afterwards could lose a click on the button.
    cancel_ = false;
    // The worker keeps this reference while it runs, so the book has to outlive the thread; the
    // path is copied.
    const CodePage &codePage = book_.codePage();
    const QString path = book_.dataPath();
    // The worker opens a RecordStore of its own and leaves the widgets to calls queued for the GUI
    // thread. Shared pointers carry both lists across without copying their contents.
    worker_ = std::thread([this, &codePage, path] {
        auto contacts = std::make_shared<std::vector<StoredContact>>();
        auto pairs = std::make_shared<std::vector<DuplicatePair>>();
        QString failure;
        int reported = -1;
        // Reading is about a third of the time, the comparison the rest.
        const auto report = [&](int percent) {
            // Posts a call only when the percentage has changed, so that many small steps don't
            // flood the event queue; starting from -1 lets 0 through.
            if (percent != reported) {
                reported = percent;
                QMetaObject::invokeMethod(
                    this, [this, percent] { progress_->setValue(percent); }, Qt::QueuedConnection);
            }
            // The answer tells the reading or comparing function whether to go on.
            return !cancel_;
        };
        try {
            RecordStore store(codePage, path);
            // A missing file is no failure: the list stays empty and the search ends without
            // pairs.
            if (store.RecordFileExists()) {
                store.OpenRecordFile(true);
                store.CountRecords();
                // Reading fills the bar from 0 to 30 and comparing from 30 to 100: halfway through
                // reading it shows 15, halfway through comparing 65. An empty result leaves the
                // list empty.
                if (auto read = readStoredContacts(store, [&](int p) { return report(p * 30 / 100); }))
                    *contacts = std::move(*read);
            }
            // Same order as contacts, so the indexes in the found pairs fit both lists.
            std::vector<Contact> plain;
            plain.reserve(contacts->size());
            for (const StoredContact &s : *contacts)
                plain.push_back(s.contact);
            if (!cancel_)
                if (auto found = findDuplicates(plain, [&](int p) { return report(30 + p * 70 / 100); }))
                    *pairs = std::move(*found);
        } catch (const UserError &error) {
            // An exception leaving a thread's function would end the program, so the error travels
            // to the GUI thread as text.
            failure = error.message();
        } catch (const std::bad_alloc &) {
            failure = StoreError(ErrOutOfMemory).message();
        }
        QMetaObject::invokeMethod(
            this, [this, contacts, pairs, failure] { finishSearch(contacts, pairs, failure); },
            Qt::QueuedConnection);
    });
}

// Sets the flag and returns; the worker notices it at its next progress report, and finishSearch()
// then updates the window.
void DuplicatesDialog::cancelSearch() {
    cancel_ = true;
}

// Runs on the GUI thread as the worker's last posted call, so the join is short; it also makes
// worker_ free for another search.
void DuplicatesDialog::finishSearch(std::shared_ptr<std::vector<StoredContact>> contacts,
                                    std::shared_ptr<std::vector<DuplicatePair>> pairs,
                                    const QString &failure) {
    if (worker_.joinable())
        worker_.join();
    // Assigning an empty hold gives up the one taken in startSearch(), before the user gets to
    // merge anything.
    hold_ = AddressBook::Hold();
    setSearching(false);
    // A failure is reported even if the search was cancelled as well. A cancellation that comes
    // after the worker has finished but before this call still discards the results.
    if (!failure.isEmpty()) {
        showNoPair(QStringLiteral("Die Suche ist fehlgeschlagen: %1").arg(withFullStop(failure)));
    } else if (cancel_) {
        showNoPair(QStringLiteral("Die Suche wurde abgebrochen."));
    } else {
        contacts_ = std::move(*contacts);
        pairs_ = std::move(*pairs);
        // One flag per contact, indexed like contacts_.
        gone_.assign(contacts_.size(), false);
        showPair(0);
    }
    emit searchEnded();
}

// Empties the pair area, disables what acts on a pair and hides the progress row; the close button
// stays usable. The radio buttons keep their checked state, which the next showPair() sets anew.
void DuplicatesDialog::showNoPair(const QString &status) {
    status_->setText(status);
    reasons_->clear();
    for (Choice &choice : choices_) {
        for (QRadioButton *radio : choice.sides) {
            radio->setText(QString());
            radio->setAccessibleName(QString());
            radio->setEnabled(false);
        }
    }
    for (QLabel *heading : headings_)
        heading->setText(QString());
    for (QPushButton *button : {mergeButton_, markButton_, nextButton_})
        button->setEnabled(false);
    setSearching(false);
}

// Shows the first open pair at or after from. If pair 1 contains a gone contact and pair 2 is
// open, showPair(1) sets current_ to 2. When none is left, current_ equals the number of pairs,
// which makes mergeShown() and markShown() return at once.
void DuplicatesDialog::showPair(std::size_t from) {
    current_ = from;
    // Counting before the loop gives the same number as after it, since the pairs skipped there
    // are not counted.
    const int left = pairsLeft();
    while (current_ < pairs_.size()) {
        const DuplicatePair &p = pairs_[current_];
        if (!gone_[std::size_t(p.first)] && !gone_[std::size_t(p.second)] &&
            !marks_->isMarked(contacts_[std::size_t(p.first)].contact.Name,
                              contacts_[std::size_t(p.second)].contact.Name))
            break;
        ++current_;
    }
    // shownAny_ tells a list worked through to its end from a search that had nothing to offer.
    if (current_ >= pairs_.size()) {
        showNoPair(shownAny_ ? QStringLiteral("Keine weiteren möglichen Doppelten.")
                             : QStringLiteral("Keine doppelten Kontakte gefunden."));
        closeButton_->setFocus();
        return;
    }
    shownAny_ = true;
    const DuplicatePair &pair = pairs_[current_];
    // Pointers into contacts_ rather than copies; they hold because the list is not resized while
    // pairs are shown.
    const std::array<const Contact *, 2> sides{&contacts_[std::size_t(pair.first)].contact,
                                               &contacts_[std::size_t(pair.second)].contact};
    status_->setText(left == 1 ? QStringLiteral("1 mögliches Paar.")
                               : QStringLiteral("%1 mögliche Paare.").arg(left));
    reasons_->setText(
        QStringLiteral("Warum: %1").arg(duplicateReasonTexts(pair.reasons).join(QStringLiteral(", "))));
    for (int side = 0; side < 2; ++side)
        headings_[std::size_t(side)]->setText(sides[std::size_t(side)]->Name);
    for (std::size_t i = 0; i < contactFields.size(); ++i) {
        const FieldInfo &info = contactFields[i];
        const QString caption = QString::fromUtf16(info.caption);
        Choice &choice = choices_[i];
        for (int side = 0; side < 2; ++side) {
            QRadioButton *radio = choice.sides[std::size_t(side)];
            const QString &text = (*sides[std::size_t(side)])[info.field];
            radio->setText(shown(text).isEmpty() ? QStringLiteral("(leer)") : shown(text));
            radio->setAccessibleName(spoken(caption, side, text));
            radio->setEnabled(true);
        }
        // A text is kept over an empty one; of two texts, the first contact's.
        const bool firstEmpty = (*sides[0])[info.field].isEmpty() && !(*sides[1])[info.field].isEmpty();
        // If both texts are empty, the first side is chosen too. Checking one button unchecks the
        // other in its group, so the choice made for the previous pair does not carry over.
        choice.sides[firstEmpty ? 1 : 0]->setChecked(true);
    }
    // A read-only book rules out merging alone; looking through the pairs and marking them stay
    // possible.
    mergeButton_->setEnabled(!book_.isReadOnly());
    markButton_->setEnabled(true);
    nextButton_->setEnabled(true);
    mergeButton_->setToolTip(book_.isReadOnly() ? QStringLiteral("Die Datendatei darf nur gelesen werden.")
                                                : QString());
}

// Writes the chosen texts into one contact, removes the other and moves on. The lists here change
// after mergeDuplicates() has succeeded, so on an error the same pair stays on screen with its
// choices.
void DuplicatesDialog::mergeShown() {
    if (current_ >= pairs_.size())
        return;
    const DuplicatePair &pair = pairs_[current_];
    // The contact whose name is chosen is the one kept: its record keeps its place and its bytes.
    const int keptSide = choices_[0].group->checkedId() == 1 ? 1 : 0;
    // For the pair (4, 9) with the name taken from side 1, contact 9 is kept and 4 goes, whichever
    // sides the other fields come from. This relies on the name being the first of contactFields.
    const int keptIndex = keptSide == 0 ? pair.first : pair.second;
    const int otherIndex = keptSide == 0 ? pair.second : pair.first;
    const std::array<const Contact *, 2> sides{&contacts_[std::size_t(pair.first)].contact,
                                               &contacts_[std::size_t(pair.second)].contact};
    Contact merged;
    for (std::size_t i = 0; i < contactFields.size(); ++i) {
        const Field field = contactFields[i].field;
        // Without a checked button checkedId() is -1, which counts as the first side.
        merged[field] = (*sides[choices_[i].group->checkedId() == 1 ? 1 : 0])[field];
    }
    try {
        mergeDuplicates(book_, contacts_[std::size_t(keptIndex)], contacts_[std::size_t(otherIndex)], merged);
    } catch (const UserError &error) {
        showErrorBox(error.message());
        return;
    } catch (const std::bad_alloc &) {
        showErrorBox(StoreError(ErrOutOfMemory).message());
        return;
    }
    // Later pairs may contain the kept contact again; they then show and merge its new texts, in
    // the form the book's code page gives them.
    contacts_[std::size_t(keptIndex)].contact = storedForm(merged, book_.codePage());
    // Flagged rather than erased, since erasing would shift the indexes in pairs_. With pairs
    // (1,2), (1,3) and (2,3), merging 2 into 1 leaves (1,3) open and drops (2,3).
    gone_[std::size_t(otherIndex)] = true;
    showPair(current_ + 1);
}

// Records the pair as different people by the two names, not by index, so another pair with the
// same names is skipped as well.
void DuplicatesDialog::markShown() {
    if (current_ >= pairs_.size())
        return;
    const DuplicatePair &pair = pairs_[current_];
    const QString failure = marks_->mark(contacts_[std::size_t(pair.first)].contact.Name,
                                         contacts_[std::size_t(pair.second)].contact.Name);
    if (!failure.isEmpty())
        showErrorBox(failure);
    // Goes on even when the mark failed: the error has been shown, and the user isn't held at this
    // pair.
    showPair(current_ + 1);
}

} // namespace kartolino

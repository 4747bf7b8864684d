/*
 * Searches every contact's fields for a text by way of an index held in memory and lists the hits
 * with the field that matched. Each keystroke runs refresh(), which first has prepareIndex() make
 * the index, at once for a small book or on a worker thread for a larger one. While the worker
 * runs, refresh() only shows progress, and changes to the book gather in pending_; buildFinished()
 * applies them and searches again. The members belong to the dialog's thread: the worker has its
 * own store and index and reports back through queued calls.
 */
#include "ui/search/all_fields_dialog.h"

#include "core/address_book.h"
#include "core/contact.h"
#include "core/progress_poster.h"
#include "store/record_store.h"
#include "store/user_error.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <atomic>
#include <thread>
#include <unordered_set>

namespace kartolino {

namespace {

// "Anschrift: Hauptstraße 5, 10115 Berlin": where the text was found, on one line.
QString foundIn(const Contact &contact, const QList<Field> &fields) {
    // The name stands in front of the entry anyway, so another matching field is preferred; Name
    // remains when nothing else matched.
    Field shown = Field::Name;
    for (const Field field : fields)
        if (field != Field::Name) {
            shown = field;
            break;
        }
    QString value = contact[shown];
    // The pair goes first: replacing "\n" alone would leave the "\r" of "a\r\nb" in the line.
    value.replace(QStringLiteral("\r\n"), QStringLiteral(", "));
    value.replace(u'\n', QStringLiteral(", "));
    return QString::fromUtf16(fieldInfo(shown).caption) + QStringLiteral(": ") + value;
}

} // namespace

// The worker reads `cancel` through a plain pointer, so a Build may be destroyed only after its
// thread is joined; destroying a joinable std::thread would also end the program.
struct AllFieldsDialog::Build {
    std::thread thread;
    std::atomic<bool> cancel{false};
};

AllFieldsDialog::AllFieldsDialog(AddressBook &book, std::function<void(int)> show, QWidget *parent)
    : QDialog(parent), book_(book), show_(std::move(show)) {
    setObjectName(QStringLiteral("AllFieldsDialog"));
    setWindowTitle(QStringLiteral("In allen Feldern suchen"));
    auto *layout = new QVBoxLayout(this);
    auto *caption =
        new QLabel(QStringLiteral("&Suchen nach (Name, Anschrift, Telefon, E-Mail, Bemerkung …):"));
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("SearchText"));
    field_->setAccessibleName(QStringLiteral("Suchtext"));
    field_->setAccessibleDescription(QStringLiteral(
        "Findet Kontakte, bei denen irgendein Feld den Text enthält; Groß-/Kleinschreibung und "
        "Akzente zählen nicht"));
    field_->setClearButtonEnabled(true);
    caption->setBuddy(field_);
    results_ = new QListWidget;
    results_->setObjectName(QStringLiteral("Results"));
    results_->setAccessibleName(QStringLiteral("Treffer"));
    results_->setAccessibleDescription(QStringLiteral(
        "Name und das Feld, in dem der Text steht; Eingabe oder Doppelklick zeigt den Kontakt"));
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("BuildProgress"));
    progress_->setAccessibleName(QStringLiteral("Aufbau des Suchindex"));
    progress_->setRange(0, 100);
    progress_->hide();
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("Status"));
    status_->setAccessibleName(QStringLiteral("Anzahl der Treffer"));
    layout->addWidget(caption);
    layout->addWidget(field_);
    layout->addWidget(results_, 1);
    layout->addWidget(progress_);
    layout->addWidget(status_);
    resize(520, 420);

    connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });
    // Return takes the first hit when none is current; with an empty list item(0) is null, which
    // choose() ignores.
    connect(field_, &QLineEdit::returnPressed, this,
            [this] { choose(results_->currentItem() ? results_->currentItem() : results_->item(0)); });
    connect(results_, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { choose(item); });
    field_->installEventFilter(this);

    // The folded texts follow the file: a save changes one record's, a delete moves the later
    // ones down; anything else (a listing, an import, an undo) makes them anew. While the worker
    // reads, a change is kept and applied to what it made: the worker's file may or may not show
    // a save already (applying it again changes nothing), and it reads a compacted file's old
    // records (the delete then moves them down as it does here).
    // A change made while the index is being built is applied once it is there.
    const auto follow = [this](std::function<void(FullTextIndex &)> apply) {
        // With neither a build running nor a current index the change is dropped: the next build
        // reads it from the file.
        if (build_)
            pending_.push_back(std::move(apply));
        else if (current_)
            apply(index_);
        if (isVisible())
            refresh();
    };
    connect(&book_, &AddressBook::saved, this, [this, follow](const AddressBook::Saved &saved) {
        // The saved record is captured by value, as the change may wait in pending_ until long
        // after the signal has returned.
        const CodePage *codePage = &book_.codePage();
        follow(
            [saved, codePage](FullTextIndex &index) { index.set(saved.position, saved.stored, *codePage); });
    });
    connect(&book_, &AddressBook::recordsRemoved, this, [follow](const std::vector<int> &gone) {
        follow([gone](FullTextIndex &index) { index.recordsRemoved(gone); });
    });
    connect(&book_, &AddressBook::compactionFinished, this, [this] {
        if (isVisible())
            refresh();
    });
    connect(&book_, &AddressBook::relisted, this, [this] { outdate(); });
    connect(&book_, &AddressBook::listed, this, [this] { outdate(); });
}

// The worker posts to this dialog, so it must have ended before the members go.
AllFieldsDialog::~AllFieldsDialog() {
    stopBuild();
}

// Each parent has at most one such dialog; if one is found it keeps the `show` it was made with,
// and its old text is selected so that typing replaces it.
AllFieldsDialog *AllFieldsDialog::open(QWidget *parent, AddressBook &book, std::function<void(int)> show) {
    auto *dialog = parent->findChild<AllFieldsDialog *>(QString(), Qt::FindDirectChildrenOnly);
    if (!dialog)
        dialog = new AllFieldsDialog(book, std::move(show), parent);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    dialog->field_->setFocus();
    dialog->field_->selectAll();
    dialog->refresh();
    return dialog;
}

// The build is stopped first, so that texts of the old listing cannot arrive afterwards. A hidden
// dialog is only marked; open() searches anew.
void AllFieldsDialog::outdate() {
    stopBuild();
    current_ = false;
    index_.clear();
    if (isVisible())
        refresh();
}

// currentFor_ keeps a differing count from causing a rebuild at every keystroke: if a book of 100
// yields 98 records, currentFor_ is 100 and the index stands. Should the total become 101 while
// the index holds another number, it is made again.
void AllFieldsDialog::prepareIndex() {
    // A file changed in a way the texts did not follow (made anew, emptied) is read again, once.
    if (build_ || (current_ && (index_.records() == book_.total() || currentFor_ == book_.total())))
        return;
    // An empty book is handled here whatever the threshold, so even a threshold of 0 starts no
    // thread for it.
    if (book_.total() == 0 || book_.total() < buildInBackgroundFrom_) {
        // Stays false until the build is through: if it throws, the half-made index does not pass
        // for a current one.
        current_ = false;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        index_.build(book_.store());
        current_ = true;
        currentFor_ = book_.total();
        return;
    }
    startBuild();
}

void AllFieldsDialog::startBuild() {
    current_ = false;
    index_.clear();
    pending_.clear();
    // A store of the worker's own over the file as it is now: every change after this moment
    // reaches pending_.
    auto store =
        std::make_shared<RecordStore>(book_.codePage(), book_.dataPath(), QString(), book_.store().io());
    // Opened and counted before build_ exists: a UserError thrown here reaches the handler in
    // refresh() with no thread left to join.
    store->OpenRecordFile(true);
    store->CountRecords();
    build_ = std::make_unique<Build>();
    // Marks all messages of this build. If build 5 is stopped, the counter goes to 6 and the next
    // build is 7, so a result of 5 still in the queue is ignored.
    const int generation = ++generation_;
    // Fetched before the thread starts, because build_ itself belongs to the dialog's thread and
    // must not be read by the worker.
    const std::atomic<bool> *cancel = &build_->cancel;
    build_->thread = std::thread([this, store, cancel, generation] {
        auto built = std::make_shared<FullTextIndex>();
        QString failure;
        auto report = progressPoster(this, [this, generation](int percent) {
            if (generation == generation_ && build_)
                showBuildProgress(percent);
        });
        // An exception leaving a thread's function would end the program, so failures travel as
        // text; an empty text means success.
        try {
            built->build(*store, report, cancel);
        } catch (const UserError &error) {
            failure = error.message();
        } catch (const std::exception &) {
            failure = StoreError(ErrOutOfMemory).message();
        }
        // Posted after a cancel too; the generation check then discards it.
        QMetaObject::invokeMethod(
            this, [this, generation, built, failure] { buildFinished(generation, built, failure); },
            Qt::QueuedConnection);
    });
    showBuildProgress(0);
}

void AllFieldsDialog::stopBuild() {
    if (!build_)
        return;
    // Set before the join, which would otherwise wait for the whole file to be read.
    build_->cancel = true;
    build_->thread.join();
    build_.reset();
    // The worker may have posted its result just before the join; the new number makes that
    // message stale.
    ++generation_;
    pending_.clear();
    progress_->hide();
}

void AllFieldsDialog::buildFinished(int generation, std::shared_ptr<FullTextIndex> built,
                                    const QString &failure) {
    if (generation != generation_ || !build_)
        return;
    // Posting this call was the worker's last step, so the join hardly waits.
    build_->thread.join();
    build_.reset();
    progress_->hide();
    std::vector<std::function<void(FullTextIndex &)>> pending;
    // Emptied on failure as well: the next build reads the file anew and includes these changes.
    pending.swap(pending_);
    if (!failure.isEmpty()) {
        // Tried again with the next keystroke.
        status_->setText(failure);
        return;
    }
    // The changes follow in the order they happened, since a delete shifts the positions that
    // later saves refer to.
    index_ = std::move(*built);
    for (const auto &apply : pending)
        apply(index_);
    current_ = true;
    currentFor_ = book_.total();
    refresh();
}

void AllFieldsDialog::showBuildProgress(int percent) {
    progress_->setValue(percent);
    progress_->show();
    status_->setText(QStringLiteral("Suchindex wird aufgebaut … %1 %").arg(percent));
}

void AllFieldsDialog::refresh() {
    results_->clear();
    status_->clear();
    const QString text = field_->text();
    if (book_.isBusy()) {
        // Searched again once the book is done (listed, relisted, compacted).
        if (!RecordFolder::needle(text).isEmpty())
            status_->setText(QStringLiteral("Die Kontakte werden gerade gelesen …"));
        return;
    }
    try {
        // Comes before the test for an empty text, so that opening the dialog already starts the
        // index and the first letters find it under way.
        prepareIndex();
        // The search ends here for now; buildFinished() calls refresh() again with whatever the
        // field holds by then.
        if (build_) {
            // What is typed meanwhile is searched for once the texts are made.
            showBuildProgress(progress_->value());
            return;
        }
        if (RecordFolder::needle(text).isEmpty())
            return;
        int count = 0;
        // `hits` is indexed by record position, not by list row; `count` is the number of all
        // hits, including those beyond the display limit.
        const std::vector<bool> hits = index_.find(text, &count);
        const NameIndex &names = book_.names();
        RecordStore &store = book_.store();
        // Positions already listed. Its size ends the loop early: with 3 hits the rows after the
        // third are not visited. It also keeps the second pass from listing a record twice.
        std::unordered_set<int> shown;
        bool unplaced = false;
        const auto add = [&](int row, int position) {
            // The store has one record buffer that the next read overwrites, so the contact is
            // decoded right away.
            store.ReadRecordAt(position);
            const Contact contact = readContact(store.recordBuffer(), book_.codePage());
            auto *item = new QListWidgetItem(contact.Name + QStringLiteral(" \u2013 ") +
                                             foundIn(contact, index_.fieldsWith(position, text)));
            item->setData(Qt::UserRole, row);
            results_->addItem(item);
            shown.insert(position);
        };
        // In the list's order: each entry knows its own record.
        for (int row = 0; row < names.count() && int(shown.size()) < std::min(count, MaxShown); ++row) {
            const int position = names.positionAt(row);
            if (position < 0)
                unplaced = true;
            else if (std::size_t(position) < hits.size() && hits[std::size_t(position)])
                add(row, position);
        }
        // Entries whose records the list no longer knows (after an unusual compaction): by name.
        for (std::size_t position = 0; unplaced && position < hits.size() && int(shown.size()) < MaxShown;
             ++position) {
            if (!hits[position] || shown.count(int(position)))
                continue;
            store.ReadRecordAt(int(position));
            // A negative row means that the list has no such name; without a row there is nothing
            // to show on a click, so the hit is left out.
            const int row = names.findExactly(readField(store.recordBuffer().Name, book_.codePage()));
            if (row >= 0)
                add(row, int(position));
        }
        if (count == 0)
            status_->setText(QStringLiteral("Kein Kontakt enthält diesen Text."));
        else if (count == 1)
            status_->setText(QStringLiteral("1 Treffer"));
        else if (count > results_->count())
            status_->setText(QStringLiteral("%1 Treffer, die ersten %2 werden gezeigt – bitte genauer suchen")
                                 .arg(QLocale().toString(count))
                                 .arg(results_->count()));
        else
            status_->setText(QStringLiteral("%1 Treffer").arg(QLocale().toString(count)));
        // Gives Return its target and the arrow keys a starting point.
        if (results_->count() > 0)
            results_->setCurrentRow(0);
    } catch (const UserError &error) {
        // A read may fail halfway through the hits: the partial list is dropped, and with current_
        // false the next search builds the index again.
        results_->clear();
        current_ = false;
        index_.clear();
        progress_->hide();
        status_->setText(error.message());
    }
}

void AllFieldsDialog::choose(QListWidgetItem *item) {
    if (!item || !show_)
        return;
    // The row dates from the last refresh(), which is why changes to the book search again while
    // the dialog is visible.
    show_(item->data(Qt::UserRole).toInt());
}

bool AllFieldsDialog::eventFilter(QObject *watched, QEvent *event) {
    // Up and down in the search field move through the results, as in a browser's address bar.
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_PageDown || key == Qt::Key_PageUp) {
            // The list handles the key while the focus stays in the field, so typing can go on;
            // returning true keeps the field from acting on it too.
            QCoreApplication::sendEvent(results_, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kartolino

#include "ui/search/all_fields_dialog.h"

#include "core/address_book.h"
#include "core/contact.h"
#include "store/record_store.h"
#include "store/user_error.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <unordered_set>

namespace kartolino {

namespace {

// "Anschrift: Hauptstraße 5, 10115 Berlin": where the text was found, on one line.
QString foundIn(const Contact &contact, const QList<Field> &fields) {
    Field shown = Field::Name;
    for (const Field field : fields)
        if (field != Field::Name) {
            shown = field;
            break;
        }
    QString value = contact[shown];
    value.replace(QStringLiteral("\r\n"), QStringLiteral(", "));
    value.replace(u'\n', QStringLiteral(", "));
    return QString::fromUtf16(fieldInfo(shown).caption) + QStringLiteral(": ") + value;
}

} // namespace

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
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("Status"));
    status_->setAccessibleName(QStringLiteral("Anzahl der Treffer"));
    layout->addWidget(caption);
    layout->addWidget(field_);
    layout->addWidget(results_, 1);
    layout->addWidget(status_);
    resize(520, 420);

    connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(field_, &QLineEdit::returnPressed, this,
            [this] { choose(results_->currentItem() ? results_->currentItem() : results_->item(0)); });
    connect(results_, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { choose(item); });
    field_->installEventFilter(this);

    // The folded texts follow the file: a save changes one record's, a delete moves the later
    // ones down; anything else (a listing, an import, an undo) makes them anew when next needed.
    connect(&book_, &AddressBook::saved, this, [this](const AddressBook::Saved &saved) {
        if (current_)
            index_.set(saved.position, saved.stored, book_.codePage());
        if (isVisible())
            refresh();
    });
    connect(&book_, &AddressBook::recordsRemoved, this, [this](const std::vector<int> &gone) {
        if (current_)
            index_.recordsRemoved(gone);
        if (isVisible())
            refresh();
    });
    connect(&book_, &AddressBook::compactionFinished, this, [this] {
        if (isVisible())
            refresh();
    });
    connect(&book_, &AddressBook::relisted, this, [this] { outdate(); });
    connect(&book_, &AddressBook::listed, this, [this] { outdate(); });
}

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

void AllFieldsDialog::outdate() {
    current_ = false;
    index_.clear();
    if (isVisible())
        refresh();
}

void AllFieldsDialog::refresh() {
    results_->clear();
    status_->clear();
    const QString text = field_->text();
    if (RecordFolder::needle(text).isEmpty())
        return;
    if (book_.isBusy()) {
        // Searched again once the book is done (listed, relisted, compacted).
        status_->setText(QStringLiteral("Die Kontakte werden gerade gelesen …"));
        return;
    }
    try {
        // A file changed in a way the texts did not follow (made anew, emptied) is read again.
        if (!current_ || index_.records() != book_.total()) {
            // Once per listing of the file; about a second at a million contacts.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
            index_.build(book_.store());
            current_ = true;
        }
        int count = 0;
        const std::vector<bool> hits = index_.find(text, &count);
        const NameIndex &names = book_.names();
        RecordStore &store = book_.store();
        std::unordered_set<int> shown;
        bool unplaced = false;
        const auto add = [&](int row, int position) {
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
        if (results_->count() > 0)
            results_->setCurrentRow(0);
    } catch (const UserError &error) {
        results_->clear();
        current_ = false;
        index_.clear();
        status_->setText(error.message());
    }
}

void AllFieldsDialog::choose(QListWidgetItem *item) {
    if (!item || !show_)
        return;
    show_(item->data(Qt::UserRole).toInt());
}

bool AllFieldsDialog::eventFilter(QObject *watched, QEvent *event) {
    // Up and down in the search field move through the results, as in a browser's address bar.
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_PageDown || key == Qt::Key_PageUp) {
            QCoreApplication::sendEvent(results_, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kartolino

#include "cli/opened_book.h"

#include "cli/command_output.h"
#include "cli/file_access.h"
#include "core/undo_step.h"
#include "store/record_store.h"
#include "store/system_error.h"

#include <QSaveFile>
#include <cerrno>
#include <chrono>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace kartolino::cli {

// One book per process, kept until it ends: freeing 100,000 names and their sort keys right
// before the exit would only make every command slower. A writer waiting for another one's
// change says so after a second.
AddressBook &bookOf(const Context &c) {
    static AddressBook *book = nullptr;
    if (!book) {
        book = new AddressBook(*c.codePage, c.dataFolder);
        book->setLockWait(std::chrono::seconds(10), [] {
            note(QStringLiteral("Warte auf eine andere \u00C4nderung an der Datendatei \u2026"));
        });
    }
    return *book;
}

// The data file's lock, held from before the file is read until the process ends: what a command
// checks (a name not taken, the contact to change) is what its change finds.
void holdUntilExit(AddressBook::Hold hold) {
    static AddressBook::Hold *held = nullptr;
    if (!held)
        held = new AddressBook::Hold;
    *held = std::move(hold);
}

bool dataFileMissing(const AddressBook &book) {
    struct stat link {};
    return !book.fileExists() && ::lstat(argumentBytes(book.dataPath()).constData(), &link) != 0;
}

AddressBook &openExisting(const Context &c, bool listed) {
    AddressBook &book = bookOf(c);
    if (const std::optional<QString> word = c.args.value(QStringLiteral("order"))) {
        const std::optional<ListOrder> order = listOrderFromKey(*word);
        if (!order)
            throw usage(QStringLiteral("Unbekannter Wert f\u00FCr --order: %1 (m\u00F6glich: woerterbuch, "
                                       "telefonbuch)")
                            .arg(*word));
        book.names().setOrder(*order);
    }
    book.setReadOnly(true);
    if (dataFileMissing(book))
        throw StoreError(ErrFileNotFound);
    holdUntilExit(book.holdForReading());
    if (listed)
        book.open();
    else
        book.openUnlisted();
    return book;
}

QString undoPath(AddressBook &book) {
    return book.store().PathBeside(QStringLiteral(".undo"));
}

namespace {

// The last change's file, written as the change is made: a sync's step holds every record it
// wrote, and gathering it first would be the run's largest moment. The file is begun with the
// step's first change and is nameless until it is complete (an O_TMPFILE where the system has
// it), so a run killed meanwhile leaves the last change's file as it was.
class UndoFileSink final : public AddressBook::UndoSink {
public:
    explicit UndoFileSink(QString path) : path_(std::move(path)) {}

    void open(const QString &label) override {
        writer_.reset();
        file_.reset();
        label_ = label;
        changes_ = 0;
        openError_ = 0;
    }
    void add(const std::vector<RecordChange> &changes) override {
        if (changes.empty())
            return;
        if (changes_ == 0) {
            file_ = std::make_unique<QSaveFile>(path_);
            if (file_->open(QIODevice::WriteOnly)) {
                file_->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                writer_ = std::make_unique<UndoStepWriter>(*file_, label_);
            } else {
                openError_ = errno;
            }
        }
        changes_ += changes.size();
        if (writer_)
            writer_->add(changes);
    }
    void close() override {
        const std::unique_ptr<QSaveFile> file = std::move(file_);
        const std::unique_ptr<UndoStepWriter> writer = std::move(writer_);
        if (std::exchange(changes_, 0) == 0) // nothing changed: the last change stays the one to undo
            return;
        int error = openError_;
        if (writer) {
            errno = 0;
            if (writer->finish() && file->commit())
                return;
            error = errno;
        }
        note(QStringLiteral("Hinweis: Die \u00C4nderung kann nicht mit \u201Eundo\u201C "
                            "zur\u00FCckgenommen werden: %1")
                 .arg(fileErrorText(*file, path_, error)));
    }

private:
    QString path_, label_;
    std::size_t changes_ = 0;
    std::unique_ptr<QSaveFile> file_;
    std::unique_ptr<UndoStepWriter> writer_;
    int openError_ = 0;
};

} // namespace

void keepForUndo(AddressBook &book) {
    book.setUndoSink(std::make_unique<UndoFileSink>(undoPath(book)));
}

AddressBook &openForChange(const Context &c) {
    AddressBook &book = bookOf(c);
    holdUntilExit(book.holdForChange());
    book.removeLeftOver();
    keepForUndo(book);
    return book;
}

AddressBook &openExistingForChange(const Context &c) {
    AddressBook &book = openForChange(c);
    if (dataFileMissing(book))
        throw StoreError(ErrFileNotFound);
    book.open();
    return book;
}

std::optional<AddressBook::Found> lookUpName(AddressBook &book, const QString &typed) {
    // The window looks entries up by their stored form; so does every command here.
    return book.lookUp(book.storedName(typed));
}

Refusal unknownName(const QString &typed) {
    return {ExitUserError, QStringLiteral("Kein Eintrag mit dem Namen %1.").arg(quoted(typed))};
}

void checkName(const AddressBook &book, const QString &stored, const QString &ownName) {
    if (stored.isEmpty())
        throw Refusal{ExitUserError, QStringLiteral("Bitte geben Sie einen Namen ein!")};
    if (book.isNameTaken(stored, ownName))
        throw Refusal{ExitUserError, QStringLiteral("Der Name existiert bereits!")};
}

} // namespace kartolino::cli

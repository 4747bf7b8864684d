#include "ui/main/main_window.h"

#include "core/contact.h"
#include "interchange/file_format.h"
#include "store/codepage.h"
#include "store/record.h"
#include "ui/about/about_dialog.h"
#include "ui/common/desktop.h"
#include "ui/common/error_box.h"
#include "ui/common/link_label.h"
#include "ui/common/message_box.h"
#include "ui/editor/contact_editor.h"
#include "ui/interchange/interchange_actions.h"
#include "ui/print/print_choice_dialog.h"
#include "ui/sync/sync_runner.h"
#include "ui/sync/sync_scheduler.h"
#include "ui_main_window.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QStatusBar>
#include <branding.h>

using kartolino::AboutDialog;
using kartolino::AddressBook;
using kartolino::Contact;
using kartolino::Desktop;
using kartolino::ListIndexError;
using kartolino::NameList;
using kartolino::PrintChoiceDialog;
using kartolino::runGuarded;
using kartolino::showErrorBox;
using kartolino::showMessageBox;

namespace {

int backgroundRecords = 20000;

} // namespace

int MainWindow::backgroundFrom() {
    return backgroundRecords;
}

void MainWindow::setBackgroundFrom(int records) {
    backgroundRecords = records;
}

MainWindow::MainWindow(const QString &dataFolder, const kartolino::CodePage &codePage, QWidget *parent,
                       std::shared_ptr<kartolino::RecordFileIo> io)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>()),
      book_(std::make_unique<AddressBook>(codePage, dataFolder, std::move(io))) {
    ui->setupUi(this);
    names_ = std::make_unique<NameList>(&book_->names(), ui->nameList);
    createMenus();
    sortBy(rememberedOrder(), false); // before the file is listed: sorted once
    const QList<QWidget *> panels = applyLook();
    sync_ = std::make_unique<kartolino::SyncRunner>(*book_, this, ui->statusLine, panels);
    connect(sync_.get(), &kartolino::SyncRunner::runningChanged, this, [this] { enableCommands(); });
    connect(sync_.get(), &kartolino::SyncRunner::ended, this, &MainWindow::showAfterSync);
    autoSync_ = std::make_unique<kartolino::SyncScheduler>(*sync_, *book_);
    connect(book_.get(), &AddressBook::totalChanged, this, &MainWindow::setTotal);
    connect(book_.get(), &AddressBook::saved, this, &MainWindow::showSaved);
    connect(book_.get(), &AddressBook::relisted, this, &MainWindow::showRelisted);
    // A relist opens the file anew: it may have become writable, or read-only.
    connect(book_.get(), &AddressBook::relisted, this, [this] { enableCommands(); });
    connect(book_.get(), &AddressBook::progress, this, &MainWindow::showProgress);
    connect(book_.get(), &AddressBook::busyChanged, this, [this](bool busy) {
        enableCommands();
        if (busy)
            showProgress(0);
        else
            ui->statusLine->clearMessage();
    });
    connect(book_.get(), &AddressBook::listed, this, &MainWindow::showListed);
    connect(book_.get(), &AddressBook::workFailed, this,
            [](const QString &message) { showErrorBox(message); });
    connect(book_.get(), &AddressBook::compactionFinished, this, &MainWindow::showCompacted);

    connect(
        ui->nameList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this](const QItemSelection &, const QItemSelection &deselected) { listUserSelection(deselected); });
    // A click on the entry that is already selected changes nothing in the view but still counts.
    connect(ui->nameList, &QAbstractItemView::clicked, this, [this] {
        if (!pressChangedSelection_)
            onNameListClicked();
    });
    ui->nameList->viewport()->installEventFilter(this);
    kartolino::LinkLabel::attach(
        ui->resellerLink, [this] { onHomepageClicked(); }, false);

    connect(ui->searchEdit, &QLineEdit::textChanged, this, &MainWindow::onSearchTextChanged);
    connect(ui->mailButton, &QToolButton::clicked, this, &MainWindow::onMailClicked);
    connect(ui->webButton, &QToolButton::clicked, this, &MainWindow::onWebClicked);

    // The window waits only briefly for another program's change: it must not freeze.
    book_->setLockWait(std::chrono::seconds(2));
    book_->setRecorder([this](const kartolino::UndoStep &step) {
        history_.record(step);
        enableCommands();
        autoSync_->noteChange();
    });
    openBook();
    enableCommands();
    book_->setRelistInBackgroundFrom(backgroundFrom());
    // Another program (the command-line tool, a sync, a second computer on a shared folder) may
    // change the file while the window is open.
    book_->watchForOutsideChanges();
    setAcceptDrops(true);
    ui->nameList->setFocus();
    autoSync_->windowStarted();
}

MainWindow::~MainWindow() = default;

// ---- start and end ----------------------------------------------------------------------------

void MainWindow::openBook() {
    runGuarded([this] {
        book_->removeLeftOver();
        if (book_->fileExists()) {
            // A long list is read and sorted while the window is already there.
            if (QFileInfo(book_->dataPath()).size() / qint64(kartolino::RecordSize) >= backgroundFrom()) {
                book_->openInBackground();
                return;
            }
            book_->open();
            if (book_->names().count() > 0)
                showFirstEntry();
            return;
        }
        if (showMessageBox({QStringLiteral("Tabelle fehlt"),
                            QStringLiteral("Datendatei ist nicht vorhanden. Neue erstellen?"),
                            QMessageBox::NoIcon, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes}) !=
            QMessageBox::Yes)
            return;
        book_->create();
        currentRow_ = 0;
    });
}

void MainWindow::closeEvent(QCloseEvent *event) {
    if (sync_)
        sync_->cancel();
    // A long list changed here is kept, so that the next start shows it at once.
    if (book_->total() >= backgroundFrom())
        book_->keepListForNextStart();
    visitHomepageIfChosen();
    event->accept();
}

void MainWindow::visitHomepageIfChosen() {
    if (!ui->visitYesRadio->isChecked())
        return;
    if (kartolino::Desktop::instance().openUrl(QString::fromUtf8(kartolino::branding::ResellerExitUrl)))
        return;
    showMessageBox(
        {QStringLiteral("Uh-Oh"), QStringLiteral("Homepage nicht erreichbar"), QMessageBox::Warning});
}

void MainWindow::onQuitClicked() {
    close();
}

// ---- name list and display --------------------------------------------------------------------

void MainWindow::showSelectedRecord() {
    const int n = names_->count();
    if (n == 0)
        return;
    const std::optional<AddressBook::Found> found = book_->lookUpRow(names_->selectedIndex());
    if (!found)
        return;
    showContact(found->contact);
    names_->select(currentRow_);
    shownRecordPosition_ = found->position;
}

void MainWindow::listUserSelection(const QItemSelection &deselected) {
    if (names_->isProgramChange())
        return;
    pressChangedSelection_ = true;
    // A list box keeps its one selected entry: Ctrl+click does not take it away.
    if (names_->selectedIndex() < 0 && !deselected.isEmpty()) {
        names_->select(deselected.indexes().first().row());
        return;
    }
    onNameListClicked();
}

void MainWindow::onNameListClicked() {
    runGuarded([this] {
        if (names_->count() == 0 || book_->isBusy())
            return;
        currentRow_ = names_->selectedIndex();
        setCurrentNumber(currentRow_ + 1);
        showSelectedRecord();
    });
}

void MainWindow::showFirstEntry() {
    if (names_->count() == 0) {
        currentRow_ = 0;
        clearDisplay();
        setCurrentNumber(0);
        return;
    }
    showRow(0);
}

void MainWindow::showRow(int row) {
    currentRow_ = row;
    names_->select(row);
    setCurrentNumber(row + 1);
    showSelectedRecord();
}

Contact MainWindow::displayedContact() const {
    return shown_;
}

void MainWindow::showContact(const Contact &texts) {
    // The texts are kept as they are: the memos would turn a stored CR LF into a plain line feed.
    shown_ = texts;
    ui->nameLabel->setText(texts.Name);
    ui->addressMemo->setPlainText(texts.Anschrift);
    ui->phoneEdit->setText(texts.Telefon);
    ui->faxEdit->setText(texts.Fax);
    ui->mobileEdit->setText(texts.Handy);
    ui->workPhoneEdit->setText(texts.Firmentelefon);
    ui->emailEdit->setText(texts.EMail);
    ui->urlEdit->setText(texts.URL);
    ui->notesMemo->setPlainText(texts.Bemerkung);
}

void MainWindow::clearDisplay() {
    showContact(Contact{});
}

void MainWindow::setCurrentNumber(int number) {
    ui->recordNumberLabel->setText(QString::number(number));
}

void MainWindow::setTotal(int total) {
    ui->totalCountLabel->setText(QString::number(total));
}

// ---- search -----------------------------------------------------------------------------------

int MainWindow::findTypedPrefix() const {
    return book_->names().findPrefix(ui->searchEdit->text());
}

void MainWindow::onSearchTextChanged() {
    runGuarded([this] {
        // While the list is read, the text waits for it (showListed).
        if (book_->isBusy())
            return;
        const int i = findTypedPrefix();
        if (i == -1) {
            kartolino::Desktop::instance().beep();
            return;
        }
        showRow(i);
    });
}

// ---- delete -----------------------------------------------------------------------------------

void MainWindow::onDeleteClicked() {
    runGuarded([this] {
        if (names_->count() == 0)
            return;
        if (showMessageBox(
                {QStringLiteral("Datensatz löschen"),
                 QStringLiteral("Sie möchten \"") + ui->nameLabel->text() + QStringLiteral("\" löschen?"),
                 QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No}) !=
            QMessageBox::Yes)
            return;
        // A compaction that fails part-way relists the file (showRelisted) before the error shows.
        if (book_->total() >= backgroundFrom()) {
            book_->removeInBackground(currentRow_);
            clearDisplay();
            setCurrentNumber(0);
            return;
        }
        book_->remove(currentRow_);
        showFirstEntry();
    });
}

void MainWindow::showCompacted(const QString &error) {
    if (!error.isEmpty()) {
        // The list was made again from the file (showRelisted) before this.
        showErrorBox(error);
        return;
    }
    runGuarded([this] { showFirstEntry(); });
}

void MainWindow::showListed() {
    if (book_->isBusy())
        return;
    runGuarded([this] {
        if (!ui->searchEdit->text().isEmpty())
            onSearchTextChanged();
        else if (names_->count() > 0)
            showFirstEntry();
    });
}

void MainWindow::showProgress(int percent) {
    const QString what = book_->work() == AddressBook::Work::Compacting
                             ? QStringLiteral("Datei wird aufgeräumt")
                             : QStringLiteral("Liste wird geladen");
    ui->statusLine->showMessage(QStringLiteral("%1 … %2 %").arg(what).arg(percent));
}

void MainWindow::showSaved(const AddressBook::Saved &saved) {
    currentRow_ = saved.row;
    names_->select(currentRow_);
    setCurrentNumber(currentRow_ + 1);
    if (saved.reopened) {
        runGuarded([this] { showSelectedRecord(); });
        return;
    }
    // No look-up can run on a closed file, so the display would stay on the previous contact
    // while the new name is selected, and a following edit would change the wrong one: show the
    // record just written.
    showContact(saved.stored);
    shownRecordPosition_ = saved.position;
}

// ---- import and export ------------------------------------------------------------------------

namespace {

QStringList droppedImportFiles(const QMimeData *data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        // The names the import's file dialog offers; the content decides the format once read.
        const QString path = url.toLocalFile();
        if (kartolino::interchange::offeredForImport(path))
            paths << path;
    }
    return paths;
}

} // namespace

void MainWindow::importChosenFile() {
    importFile(QString());
}

void MainWindow::importFile(const QString &path) {
    // A dropped file waits for no sync: it is refused while one runs, as the menu entry is.
    if (sync_ && sync_->running())
        return;
    if (book_->isBusy()) {
        showErrorBox(kartolino::BusyError().message());
        return;
    }
    kartolino::importWithPreview(this, *book_, path);
}

// ---- sync -------------------------------------------------------------------------------------

void MainWindow::synchronize() {
    sync_->openDialog();
}

void MainWindow::showAfterSync() {
    // The sync may have changed or removed the contact on display; the list is already the new one.
    showEntryOrFirst(shown_.Name);
}

void MainWindow::exportContacts() {
    kartolino::exportWithDialog(this, *book_, shown_.Name);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event) {
    if (!droppedImportFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event) {
    const QStringList paths = droppedImportFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    // Each file is previewed and imported on its own, one after the other, once the drop is over.
    QMetaObject::invokeMethod(
        this,
        [this, paths] {
            for (const QString &path : paths)
                importFile(path);
        },
        Qt::QueuedConnection);
}

void MainWindow::showRelisted(AddressBook::RelistReason reason) {
    // After someone else's change the contact on display stays on display, if it is still there.
    showEntryOrFirst(reason == AddressBook::RelistReason::ChangedOutside ? shown_.Name : QString());
}

void MainWindow::showEntryOrFirst(const QString &name) {
    try {
        const int kept = name.isEmpty() ? -1 : book_->names().findExact(name);
        if (kept >= 0 && book_->names().textAt(kept) == name) {
            showRow(kept);
            return;
        }
        showFirstEntry();
    } catch (const std::exception &) {
        // The first error is the one shown; what cannot be looked up is not shown.
        currentRow_ = 0;
        clearDisplay();
        setCurrentNumber(0);
    }
}

// ---- other commands ---------------------------------------------------------------------------

void MainWindow::onHelpClicked() {
    // Qt's labels break lines only at a line feed, not at a lone carriage return.
    showMessageBox({QStringLiteral("Information"),
                    QStringLiteral("Kartolino ist so einfach zu bedienen\ndas keine Hilfe benötigt wird!")});
}

void MainWindow::onNewClicked() {
    kartolino::ContactEditor::openNew(this, *book_);
}

void MainWindow::onEditClicked() {
    if (names_->count() == 0)
        return;
    editing_ = true;
    kartolino::ContactEditor::openForEdit(
        this, *book_, {currentRow_, shownRecordPosition_, displayedContact().Name}, displayedContact());
    editing_ = false;
}

void MainWindow::onAboutClicked() {
    AboutDialog::showAbout(this);
}

// The shell's answer is of no interest here: a missing mail program or browser shows nothing. A
// link that is not what the button promises (a file, a script, a mail with an attachment) comes
// from someone else's card and is refused with the reason.
void MainWindow::onMailClicked() {
    const QString mail = displayedContact().EMail;
    if (mail.isEmpty())
        return;
    const QString mailto = QStringLiteral("mailto:") + mail;
    const QString refusal = kartolino::mailLinkRefusal(mailto);
    if (!refusal.isEmpty()) {
        showMessageBox({QStringLiteral("E-Mail schreiben"), refusal, QMessageBox::Warning, QMessageBox::Ok,
                        QMessageBox::NoButton, this});
        return;
    }
    Desktop::instance().openUrl(mailto);
}

void MainWindow::onWebClicked() {
    const QString url = displayedContact().URL;
    if (url.isEmpty())
        return;
    const QString refusal = kartolino::webLinkRefusal(url);
    if (!refusal.isEmpty()) {
        showMessageBox({QStringLiteral("Webseite öffnen"), refusal, QMessageBox::Warning, QMessageBox::Ok,
                        QMessageBox::NoButton, this});
        return;
    }
    Desktop::instance().openUrl(url);
}

void MainWindow::onHomepageClicked() {
    Desktop::instance().openUrl(QString::fromUtf8(kartolino::branding::ResellerHomepage));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ui->nameList->viewport() && event->type() == QEvent::MouseButtonPress) {
        pressChangedSelection_ = false;
    }
    return QMainWindow::eventFilter(watched, event);
}

// The main window's commands: the one table its menus, shortcuts, buttons and enabled states come
// from, and the commands that live in the menus only (undo, order, print variants, searches).

#include "core/user_settings.h"
#include "ui/common/error_box.h"
#include "ui/duplicates/duplicates_dialog.h"
#include "ui/main/main_window.h"
#include "ui/print/label_dialog.h"
#include "ui/print/letter_dialog.h"
#include "ui/print/print_choice_dialog.h"
#include "ui/search/all_fields_dialog.h"
#include "ui/sync/sync_runner.h"
#include "ui/sync/sync_scheduler.h"
#include "ui_main_window.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSettings>

using kartolino::BookState;
using kartolino::CommandNeed;
using kartolino::runGuarded;

void MainWindow::createMenus() {
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));
    const auto call = [this](void (MainWindow::*handler)()) {
        return [this, handler] { (this->*handler)(); };
    };
    const auto printTarget = [this](kartolino::PrintTarget target) {
        return [this, target] { printTo(int(target)); };
    };
    const auto order = [this](kartolino::ListOrder order) { return [this, order] { sortBy(order, true); }; };
    using Keys = QKeySequence;
    // Menus and entries in the order the bar shows them; a new command is one row here.
    commands_.build(
        bar,
        {{"FileMenu", QStringLiteral("&Datei")},
         {"EditMenu", QStringLiteral("&Bearbeiten")},
         // "Ansicht → Sortierung": the list as a dictionary sorts (the locale's collation, as
         // always) or as a German phone book does; remembered for the next start.
         {"ViewMenu", QStringLiteral("&Ansicht")},
         {"OrderMenu", QStringLiteral("&Sortierung"), "ViewMenu"},
         {"ContactMenu", QStringLiteral("&Kontakt")},
         {"HelpMenu", QStringLiteral("&Hilfe")}},
        {
            {"FileMenu", "actionImport", QStringLiteral("&Importieren…"), Keys(Qt::CTRL | Qt::Key_I),
             CommandNeed::Changing, call(&MainWindow::importChosenFile)},
            {"FileMenu", "actionExport", QStringLiteral("&Exportieren…"), Keys(Qt::CTRL | Qt::Key_E),
             CommandNeed::Reading, call(&MainWindow::exportContacts)},
            {"FileMenu", "actionSync", QStringLiteral("&Synchronisation…"), Keys(), CommandNeed::Changing,
             call(&MainWindow::synchronize)},
            {"FileMenu", "actionPrint", QStringLiteral("&Drucken…"), Keys::Print, CommandNeed::Reading,
             call(&MainWindow::onPrintClicked), ui->printButton, true},
            {"FileMenu", "actionPrintPreview", QStringLiteral("Druck&vorschau…"), Keys(),
             CommandNeed::Reading, printTarget(kartolino::PrintTarget::Preview)},
            {"FileMenu", "actionExportPdf", QStringLiteral("Als &PDF speichern…"), Keys(),
             CommandNeed::Reading, printTarget(kartolino::PrintTarget::Pdf)},
            {"FileMenu", "actionPrintLabels", QStringLiteral("E&tiketten drucken…"), Keys(),
             CommandNeed::Reading, call(&MainWindow::printLabels)},
            {"FileMenu", "actionMailMerge", QStringLiteral("Se&rienbrief…"), Keys(), CommandNeed::Reading,
             call(&MainWindow::printLetters)},
            {"FileMenu", "actionQuit", QStringLiteral("&Beenden"), Keys(Qt::CTRL | Qt::Key_Q),
             CommandNeed::Nothing, call(&MainWindow::onQuitClicked), ui->quitButton, true},

            {"EditMenu", "actionUndo", QStringLiteral("&Rückgängig"), Keys::Undo, CommandNeed::History,
             call(&MainWindow::undoLastChange), nullptr, false, std::nullopt,
             [this] { return history_.canUndo(); }},
            {"EditMenu", "actionRedo", QStringLiteral("&Wiederherstellen"), Keys(Qt::CTRL | Qt::Key_Y),
             CommandNeed::History, call(&MainWindow::redoLastChange), nullptr, false, std::nullopt,
             [this] { return history_.canRedo(); }},

            // A list read in the background is sorted as it was asked for when the reading began.
            {"OrderMenu", "actionOrderDictionary", QStringLiteral("&W\u00F6rterbuch (DIN 5007-1)"), Keys(),
             CommandNeed::Reading, order(kartolino::ListOrder::Dictionary), nullptr, false,
             int(kartolino::ListOrder::Dictionary)},
            {"OrderMenu", "actionOrderPhonebook",
             QStringLiteral("&Telefonbuch (DIN 5007-2: \u00E4 = ae, \u00F6 = oe, \u00FC = ue)"), Keys(),
             CommandNeed::Reading, order(kartolino::ListOrder::Phonebook), nullptr, false,
             int(kartolino::ListOrder::Phonebook)},

            {"ContactMenu", "actionNew", QStringLiteral("&Neu…"), Keys::New, CommandNeed::Changing,
             call(&MainWindow::onNewClicked), ui->newButton},
            {"ContactMenu", "actionEdit", QStringLiteral("&Bearbeiten…"), Keys(Qt::CTRL | Qt::Key_B),
             CommandNeed::Changing, call(&MainWindow::onEditClicked), ui->editButton},
            // Del in the search field still deletes a character: a line edit takes its own keys first.
            {"ContactMenu", "actionDelete", QStringLiteral("&Löschen"), Keys::Delete, CommandNeed::Changing,
             call(&MainWindow::onDeleteClicked), ui->deleteButton},
            {"ContactMenu", "actionFindAll", QStringLiteral("In allen Feldern &suchen…"), Keys::Find,
             CommandNeed::Reading, call(&MainWindow::findInAllFields)},
            {"ContactMenu", "actionFindDuplicates", QStringLiteral("&Doppelte Kontakte suchen…"), Keys(),
             CommandNeed::Reading, call(&MainWindow::findDuplicates)},

            {"HelpMenu", "actionHelp", QStringLiteral("&Hilfe"), Keys::HelpContents, CommandNeed::Nothing,
             call(&MainWindow::onHelpClicked), ui->helpButton},
            {"HelpMenu", "actionAbout", QStringLiteral("Ü&ber Kartolino…"), Keys(), CommandNeed::Nothing,
             call(&MainWindow::onAboutClicked), ui->aboutButton},
        },
        this);
}

kartolino::ContactLookup MainWindow::contactLookup() {
    return [this](const QStringList &names, kartolino::FieldSet fields) {
        return book_->contactsFor(names, fields);
    };
}

void MainWindow::onPrintClicked() {
    printTo(int(kartolino::PrintTarget::Printer));
}

void MainWindow::printTo(int target) {
    runGuarded([this, target] {
        kartolino::PrintChoiceDialog::execute(this, book_->codePage(), names_->texts(), contactLookup(),
                                              displayedContact(), kartolino::PrintTarget(target));
    });
}

void MainWindow::printLabels() {
    runGuarded([this] {
        kartolino::LabelDialog::execute(this, names_->texts(), contactLookup(), displayedContact(),
                                        ui->searchEdit->text());
    });
}

void MainWindow::printLetters() {
    runGuarded([this] {
        kartolino::LetterDialog::execute(this, names_->texts(), contactLookup(), displayedContact(),
                                         ui->searchEdit->text(), ui->statusLine);
    });
}

void MainWindow::findInAllFields() {
    kartolino::AllFieldsDialog::open(this, *book_,
                                     [this](int row) { runGuarded([this, row] { showRow(row); }); });
}

void MainWindow::findDuplicates() {
    runGuarded([this] { kartolino::DuplicatesDialog::execute(*book_, this); });
}

BookState MainWindow::bookState() const {
    return {book_->isBusy(), sync_ && sync_->running(), book_->isReadOnly()};
}

void MainWindow::enableCommands() {
    const BookState state = bookState();
    // A file the user may only read is shown; its changing commands say why they are off.
    const QString readOnlyWhy =
        state.readOnly
            ? QStringLiteral("Die Datendatei ist schreibgeschützt: Sie dürfen sie lesen, aber nicht ändern.")
            : QString();
    commands_.enable(state, readOnlyWhy);
    QAction *undo = commands_.action("actionUndo");
    QAction *redo = commands_.action("actionRedo");
    undo->setText(history_.canUndo() ? QStringLiteral("&Rückgängig: %1").arg(history_.undoLabel())
                                     : QStringLiteral("&Rückgängig"));
    redo->setText(history_.canRedo() ? QStringLiteral("&Wiederherstellen: %1").arg(history_.redoLabel())
                                     : QStringLiteral("&Wiederherstellen"));
    setAcceptDrops(!state.syncing && !state.readOnly);
    if (state.readOnly && !state.busy)
        ui->statusLine->showMessage(readOnlyWhy);
    // While the file is compacted nothing can be looked up; while it is listed the search field
    // takes what is typed for when the list is there.
    const bool compacting = state.busy && book_->work() == kartolino::AddressBook::Work::Compacting;
    ui->nameList->setEnabled(!compacting);
    ui->searchEdit->setEnabled(!compacting);
}

void MainWindow::undoLastChange() {
    if (!commands_.action("actionUndo")->isEnabled())
        return;
    runGuarded([this] { history_.undo(*book_); });
    enableCommands();
    autoSync_->noteChange();
}

void MainWindow::redoLastChange() {
    if (!commands_.action("actionRedo")->isEnabled())
        return;
    runGuarded([this] { history_.redo(*book_); });
    enableCommands();
    autoSync_->noteChange();
}

namespace {

const QString OrderSetting = QStringLiteral("Ansicht/Sortierung");

} // namespace

kartolino::ListOrder MainWindow::rememberedOrder() {
    // A setting this version does not know (edited by hand, from a later one) is the default.
    return kartolino::listOrderFromKey(kartolino::userSettings().value(OrderSetting).toString())
        .value_or(kartolino::ListOrder::Dictionary);
}

void MainWindow::sortBy(kartolino::ListOrder order, bool remember) {
    kartolino::NameIndex &list = book_->names();
    const auto checkAtEnd = qScopeGuard([this, &list] { commands_.check(int(list.order())); });
    if (list.order() == order)
        return;
    // The entry on display stays selected, wherever the new order puts it.
    const int row = names_->selectedIndex();
    const int own = row >= 0 ? list.positionAt(row) : -1;
    const QString text = row >= 0 ? list.textAt(row) : QString();
    // A million names take a second or two; a failure leaves the list as it was.
    const bool sorted = runGuarded([&] {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
        list.setOrder(order);
    });
    if (!sorted)
        return;
    if (remember) {
        QSettings settings = kartolino::userSettings();
        settings.setValue(OrderSetting, kartolino::listOrderKey(order));
    }
    if (row < 0)
        return;
    int found = -1;
    if (own >= 0)
        for (int i = 0; i < list.count() && found < 0; ++i)
            if (list.positionAt(i) == own && list.viewAt(i) == text)
                found = i;
    if (found < 0)
        found = list.findExactly(text);
    if (found < 0)
        return;
    currentRow_ = found;
    names_->select(found);
    setCurrentNumber(found + 1);
}

#pragma once
// The main window: the sorted name list, the read-only display of one contact, the search, the
// delete and the command buttons. It owns the address book for the whole run and shows what the
// book's actions leave behind.

#include "core/address_book.h"
#include "core/contact.h"
#include "core/contact_lookup.h"
#include "core/undo_history.h"
#include "ui/main/command_table.h"
#include "ui/main/name_list.h"

#include <QList>
#include <QMainWindow>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

class QAction;
class QItemSelection;
class QMenu;

namespace Ui {
class MainWindow;
}

namespace kartolino {
class CodePage;
class RecordFileIo;
class SyncRunner;
class SyncScheduler;
} // namespace kartolino

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // dataFolder holds "Records.dat" and "RecTemp.dat". The constructor runs openBook, which may
    // ask whether to create a missing data file and shows start-up errors; the window opens anyway.
    MainWindow(const QString &dataFolder, const kartolino::CodePage &codePage, QWidget *parent = nullptr,
               std::shared_ptr<kartolino::RecordFileIo> io = nullptr);
    ~MainWindow() override;

    kartolino::AddressBook &book() { return *book_; }

    // From how many records on the list is read and a delete compacts in the background, the
    // window showing the progress in the status bar meanwhile. Below it both take a moment only.
    static int backgroundFrom();
    static void setBackgroundFrom(int records);
    const kartolino::CodePage &codePage() const { return book_->codePage(); }

    // nameList: the book's names in their view; count, text(i) (throws ListIndexError),
    // selectedIndex(), select(i) (raises no onNameListClicked).
    kartolino::NameList &names() { return *names_; }
    const kartolino::NameList &names() const { return *names_; }

    // List index of the entry the commands act on, file position of the record on display, and
    // whether the editor was opened to change the shown contact.
    int currentRow() const { return currentRow_; }
    int shownRecordPosition() const { return shownRecordPosition_; }
    bool isEditing() const { return editing_; }

    // Looks the selected entry up in the file and shows its record. Throws StoreError or
    // ListIndexError; callers outside a handler wrap it in runGuarded().
    void showSelectedRecord();
    // Selects the entry in `row`, numbers it and shows its record; throws as showSelectedRecord.
    void showRow(int row);

    // The nine texts on display (the hidden nameLabel, then the fields from address to notes).
    kartolino::Contact displayedContact() const;
    void showContact(const kartolino::Contact &texts);
    void clearDisplay();

    // recordNumberLabel (the current number) and totalCountLabel (the total), as decimal text.
    void setCurrentNumber(int number);
    void setTotal(int total);

    // The search's probe: the index of an entry that begins with searchEdit's text, or -1.
    int findTypedPrefix() const;

    // The menu bar above the designed form; later commands add their entries here.
    QMenu *fileMenu() const { return commands_.menu("FileMenu"); }
    QMenu *contactMenu() const { return commands_.menu("ContactMenu"); }
    QMenu *helpMenu() const { return commands_.menu("HelpMenu"); }
    QMenu *viewMenu() const { return commands_.menu("ViewMenu"); }
    // "Drucken…" in the file menu: commands that belong before it are inserted before it.
    QAction *printAction() const { return commands_.action("actionPrint"); }

public slots:
    void onNameListClicked();
    void onSearchTextChanged();
    void onQuitClicked();   // "Ende"
    void onDeleteClicked(); // "Löschen"
    void onHelpClicked();   // "Hilfe"

    // Wired by the record editor work.
    void onNewClicked();  // "Eingabe"
    void onEditClicked(); // "Bearbeiten"
    // Wired by the print work.
    void onPrintClicked(); // "Drucken"
    // Wired by the about and links work.
    void onAboutClicked();    // "Über..."
    void onMailClicked();     // e-mail
    void onWebClicked();      // web address
    void onHomepageClicked(); // resellerLink, the reseller's name
    // Import and export through the file menu; a file dropped on the window is imported.
    void importFile(const QString &path);
    void importChosenFile();
    void exportContacts();
    // "Synchronisation…": the sync dialog, then the sync in the status bar.
    void synchronize();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void openBook();
    // The menu bar and the form's buttons from the one table of commands.
    void createMenus();
    void printTo(int target); // a kartolino::PrintTarget
    void printLabels();
    void printLetters();
    void findInAllFields();
    void findDuplicates();
    // The book's contacts for the print dialogs, by name.
    kartolino::ContactLookup contactLookup();
    void visitHomepageIfChosen();
    // Colours, fonts, pictures and screen-reader names of the designed form; returns the status
    // bar's panels.
    QList<QWidget *> applyLook();
    // The designed size when the screen has room for it, else the form scrolls in what it has.
    void fitOnScreen(const QSize &designed, int statusHeight);
    // Names and descriptions for screen readers, from the captions beside the fields.
    void nameForScreenReaders(const QString &reseller);
    void listUserSelection(const QItemSelection &deselected);
    // The list after a save: the saved entry selected and shown.
    void showSaved(const kartolino::AddressBook::Saved &saved);
    // The list after the book listed the file again.
    void showRelisted(kartolino::AddressBook::RelistReason reason);
    // Selects and shows the first entry; an empty list clears the display.
    void showFirstEntry();
    // Shows the entry of that name when the list has it, else the first one.
    void showEntryOrFirst(const QString &name);
    // After a sync: the contact on display again, as the sync left it (or the first one).
    void showAfterSync();
    // The list is complete after a start-up in the background: what was typed meanwhile applies.
    void showListed();
    void showCompacted(const QString &error);
    void showProgress(int percent);
    // Commands that change or read the file wait while the book works in the background; those that
    // change it also while a sync runs.
    void enableCommands();
    kartolino::BookState bookState() const;
    // "Bearbeiten → Rückgängig / Wiederherstellen": the last changes of this window's session.
    void undoLastChange();
    void redoLastChange();
    void enableUndo();
    // "Ansicht → Sortierung": the list in that order, the shown entry kept selected; remembered
    // in the user's settings when `remember`.
    void sortBy(kartolino::ListOrder order, bool remember);
    static kartolino::ListOrder rememberedOrder();

    std::unique_ptr<Ui::MainWindow> ui;
    std::unique_ptr<kartolino::AddressBook> book_;
    std::unique_ptr<kartolino::NameList> names_;
    kartolino::CommandTable commands_;
    int currentRow_ = 0;
    int shownRecordPosition_ = 0;
    bool editing_ = false;
    kartolino::UndoHistory history_;
    // Declared after the book: a running sync ends before the book goes.
    std::unique_ptr<kartolino::SyncRunner> sync_;
    // After the runner: it goes first.
    std::unique_ptr<kartolino::SyncScheduler> autoSync_;
    bool pressChangedSelection_ = false;
    kartolino::Contact shown_;
};

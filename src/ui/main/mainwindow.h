#pragma once
// The main window: the sorted name list, the read-only display of one contact, the search, the
// delete and the command buttons. It owns the record store for the whole run.

#include "core/contact.h"
#include "ui/main/namelist.h"
#include "store/record.h"
#include "store/record_store.h"

#include <QMainWindow>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

class QItemSelection;

namespace Ui {
class TForm1;
}

namespace kartolino {
class CodePage;
class RecordFileIo;
} // namespace kartolino

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // dataFolder holds "Records.dat" and "RecTemp.dat". The constructor runs FormCreate, which may
    // ask whether to create a missing data file and shows start-up errors; the window opens anyway.
    TForm1(const QString &dataFolder, const kartolino::CodePage &codePage, QWidget *parent = nullptr,
           std::shared_ptr<kartolino::RecordFileIo> io = nullptr);
    ~TForm1() override;

    kartolino::RecordStore &store() { return *store_; }
    const kartolino::CodePage &codePage() const { return codePage_; }

    // ListBox1: count, add (returns the index), text(i) (throws ListIndexError), remove(i),
    // findExact(text) ignoring case, selectedIndex(), select(i) (raises no ListBox1Click).
    kartolino::NameList &names() { return *names_; }
    const kartolino::NameList &names() const { return *names_; }

    // List index of the selected name, file position of the record on display, and whether the
    // editor was opened to change the shown contact.
    int CurrentIndex = 0;
    int CurrentRecordPos = 0;
    bool EditMode = false;

    // Looks the selected entry up in the file and shows its record. Throws StoreError or
    // ListIndexError; callers outside a handler wrap it in runGuarded().
    void SeekRecord();

    // The nine texts on display (Label1, Memo1, Edit1..Edit6, Memo2).
    kartolino::Contact displayedContact() const;
    void showContact(const kartolino::Contact &texts);
    void clearDisplay();

    // Label4 (the current number) and Label5 (the total), as decimal text.
    void setCurrentNumber(int number);
    void setTotal(int total);

    // Runs a handler body; a StoreError, ListIndexError or other exception ends it and is shown
    // as the error box ("Kartolino", error icon, OK). Returns false when it was stopped so.
    static bool runGuarded(const std::function<void()> &body);

    // The search's probe: the index of an entry that begins with Edit7's text, or -1.
    int FindNameByPrefix() const;

public slots:
    void ListBox1Click();
    void Edit7Change();
    void Button1Click(); // "Ende"
    void Button5Click(); // "Löschen"
    void Button3Click(); // "Hilfe"

    // Wired by the record editor work.
    void Button7Click(); // "Eingabe"
    void Button6Click(); // "Bearbeiten"
    // Wired by the print work.
    void Button4Click(); // "Drucken"
    // Wired by the about and links work.
    void Button2Click();      // "Über..."
    void SpeedButton1Click(); // e-mail
    void SpeedButton2Click(); // web address
    void Label16Click();      // the reseller's name, Label17

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormClose();
    void applyLook();
    void listUserSelection(const QItemSelection &deselected);
    void relistFromFile();
    // Selects and shows the first entry; an empty list clears the display.
    void showFirstEntry();

    std::unique_ptr<Ui::TForm1> ui;
    const kartolino::CodePage &codePage_;
    std::unique_ptr<kartolino::RecordStore> store_;
    std::unique_ptr<kartolino::NameList> names_;
    QString dataFolder_;
    bool pressChangedSelection_ = false;
    kartolino::Contact shown_;
};

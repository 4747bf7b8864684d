#pragma once
// The record editor: the modal dialog in which the user types a new contact ("Eingabe") or changes
// the shown one ("Bearbeiten"), and saveContact, which saves it through the address book. The window
// that opened it follows the book's saved() signal.

#include "core/address_book.h"
#include "core/contact.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <memory>
#include <optional>

class QMouseEvent;

namespace Ui {
class ContactEditor;
}

namespace kartolino {

class ContactEditor : public QDialog {
    Q_OBJECT
public:
    // A dialog over `parent` for a new contact, or for changing the contact at `editing`; fields
    // as designed.
    ContactEditor(QWidget *parent, AddressBook &book,
                  std::optional<AddressBook::Replacing> editing = std::nullopt);
    ~ContactEditor() override;

    // "Eingabe": a fresh dialog for a new contact, run modally.
    static void openNew(QWidget *parent, AddressBook &book);
    // "Bearbeiten": the shown contact (list entry and record in `editing`) in a fresh dialog, run
    // modally.
    static void openForEdit(QWidget *parent, AddressBook &book, AddressBook::Replacing editing,
                            const Contact &shown);

    // The heading above the fields ("Neuer Datensatz", "Datensatz bearbeiten").
    void setHeading(const QString &heading);
    // The nine fields; memo line breaks as CR LF. setContact() shows every text whole.
    void setContact(const Contact &texts);
    Contact contact() const;

    // Saves the contact through the book (appended, or over the one being changed). Throws
    // StoreError. A failure before the record is written changes nothing; once it is written the
    // list follows the file even if the reopen fails (recordWritten() tells).
    void saveContact(const Contact &texts);
    bool recordWritten() const { return written_; }

    // Key-press hooks of the two multi-line fields: Enter is dropped from 5 (address) or 4
    // (remarks) shown lines on.
    void filterAddressKey(QChar &key);
    void filterRemarksKey(QChar &key);

public slots:
    void onFirstShown();
    void onOkClicked();
    void onCancelClicked();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyLook();
    void onBackgroundPressed(QMouseEvent *event);
    void refuseName(const QString &caption, const QString &text);

    std::unique_ptr<Ui::ContactEditor> ui;
    AddressBook &book_;
    std::optional<AddressBook::Replacing> editing_;
    QString originalName_; // edit mode: the name of the contact being changed
    bool activated_ = false;
    bool written_ = false;
    bool dragging_ = false;
    QPoint dragMouseStart_;
    QPoint dragWindowStart_;
};

} // namespace kartolino

#pragma once
// The record editor: the modal dialog in which the user types a new contact ("Eingabe") or changes
// the shown one ("Bearbeiten"), and AddEntry, which writes the record and brings the main window's
// list, selection and counters up to date.

#include "core/contact.h"
#include "store/record.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <memory>

class TForm1;
class QMouseEvent;

namespace Ui {
class TAddFrm;
}

namespace kartolino {

class TAddFrm : public QDialog {
    Q_OBJECT
public:
    // The dialog over `form` in the mode of form.EditMode, fields as designed.
    explicit TAddFrm(TForm1 &form);
    ~TAddFrm() override;

    // "Eingabe": a fresh dialog for a new contact, run modally.
    static void openNew(TForm1 &form);
    // "Bearbeiten": the shown contact in a fresh dialog, EditMode set while it runs; nothing on an
    // empty list.
    static void openForEdit(TForm1 &form);

    // Label10.
    void setHeading(const QString &heading);
    // The nine fields; memo line breaks as CR LF. setContact() shows every text whole.
    void setContact(const Contact &texts);
    Contact contact() const;

    // Writes the record (appended, or over the shown one in edit mode), reopens the data file and
    // updates the total, the list and its selection with the name as stored. Throws StoreError.
    // A failure before the record is written changes nothing in the main window; once it is
    // written the list, the display and CurrentRecordPos follow the file even if the reopen fails
    // (recordWritten() tells).
    void AddEntry(const Contact &texts);
    bool recordWritten() const { return written_; }

    // Key-press hooks of the two multi-line fields: Enter is dropped from 5 (address) or 4
    // (remarks) shown lines on.
    void Memo1KeyPress(QChar &key);
    void Memo2KeyPress(QChar &key);

public slots:
    void FormActivate();
    void BitBtn1Click();
    void CancelBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyLook();
    void BgMouseDown(QMouseEvent *event);
    // The name as it reads back from the record.
    QString storedName(const QString &typed) const;
    bool nameTaken(const QString &stored) const;
    void refuseName(const QString &caption, const QString &text);

    std::unique_ptr<Ui::TAddFrm> ui;
    TForm1 &form_;
    QString originalName_; // edit mode: the name of the contact being changed
    bool activated_ = false;
    bool written_ = false;
    bool dragging_ = false;
    QPoint dragMouseStart_;
    QPoint dragWindowStart_;
};

} // namespace kartolino

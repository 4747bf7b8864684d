#pragma once
// "Serienbrief": a DIN 5008 letter or an envelope for each chosen contact (all, the shown one, those
// whose name begins with a text, or ticked names) into one PDF or on the printer, with a preview of
// the first letters. What the user typed is kept in the user's settings.

#include "core/contact.h"
#include "core/contact_lookup.h"
#include "print/label_layout.h"
#include "print/letter_layout.h"
#include "ui/print/paper_piece.h"
#include "ui/print/recipient_choice.h"

#include <QDialog>
#include <QStringList>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPrinter;
class QPrintPreviewWidget;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStatusBar;
class QTimer;

namespace kartolino {

class LetterDialog : public QDialog {
    Q_OBJECT
public:
    using Which = RecipientChoice::Which;
    // The entries of "Vorlage", in their order.
    using Piece = PaperPiece;

    // `names` is the main window's list in list order, `lookup` finds their contacts, `shown` is
    // the contact on display and `searchText` the search field's text. After a PDF `status` (when
    // given) says where it went.
    LetterDialog(QWidget *parent, QStringList names, ContactLookup lookup, Contact shown, QString searchText,
                 QStatusBar *status = nullptr);
    ~LetterDialog() override;

    static void execute(QWidget *parent, const QStringList &names, ContactLookup lookup, const Contact &shown,
                        const QString &searchText, QStatusBar *status);

    // The letter as set now.
    LetterOptions letterOptions() const;
    Piece piece() const;
    // The names the choice covers, in list order, each once.
    QStringList chosenNames() const;
    // Their contacts (every field). Throws the look-up's error.
    QList<Contact> chosenContacts() const;

    // Tests reach the controls by these.
    void choose(Which which);
    void setSearchText(const QString &text);
    void tick(const QStringList &names);
    void choosePiece(Piece piece);
    QPlainTextEdit *bodyEdit() const { return body_; }
    QLineEdit *subjectEdit() const { return subject_; }
    QLineEdit *salutationEdit() const { return salutation_; }
    QPlainTextEdit *senderEdit() const { return sender_; }
    QLineEdit *placeEdit() const { return place_; }
    QCheckBox *firstNameFirst() const { return firstLast_; }
    QScrollArea *scrollArea() const { return scroll_; }
    QPrintPreviewWidget *preview() const { return preview_; }
    // The pages written by the last PDF, 0 when none was.
    int lastPdfPages() const { return lastPdfPages_; }

    // The two ways out; each reports failures in an error box.
    void pdfClicked();
    void printClicked();

protected:
    void done(int result) override;

private:
    enum class Output { Printer, Pdf };
    void run(Output output);
    void schedulePreview();
    void paintPreview(QPrinter *printer);
    void insertField(int index);
    void loadSettings();
    void saveSettings() const;

    QStringList names_;
    ContactLookup lookup_;
    Contact shown_;
    QStatusBar *status_ = nullptr;
    int lastPdfPages_ = 0;

    QScrollArea *scroll_ = nullptr;
    QRadioButton *allButton_ = nullptr, *shownButton_ = nullptr, *searchButton_ = nullptr,
                 *tickedButton_ = nullptr;
    QLineEdit *search_ = nullptr;
    QListWidget *nameList_ = nullptr;
    std::optional<RecipientChoice> recipients_;
    QComboBox *pieceBox_ = nullptr;
    QCheckBox *marks_ = nullptr;
    QPlainTextEdit *sender_ = nullptr;
    QLineEdit *place_ = nullptr;
    QLineEdit *subject_ = nullptr;
    QLineEdit *salutation_ = nullptr;
    QCheckBox *firstLast_ = nullptr;
    QPlainTextEdit *body_ = nullptr;
    QComboBox *fieldBox_ = nullptr;
    QPrintPreviewWidget *preview_ = nullptr;
    std::unique_ptr<QPrinter> previewPrinter_;
    QTimer *previewTimer_ = nullptr;
};

} // namespace kartolino

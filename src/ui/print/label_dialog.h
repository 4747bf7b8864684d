#pragma once
// "Etiketten drucken": address labels on a sheet for all contacts, the shown one, those whose name
// begins with the search text or a ticked selection; and a window letter or an envelope for the
// shown contact. Sheet, offset and sender line are kept in the user's settings.

#include "core/contact.h"
#include "core/contact_lookup.h"
#include "print/label_layout.h"
#include "ui/print/paper_piece.h"
#include "ui/print/recipient_choice.h"

#include <QDialog>
#include <QPageSize>
#include <QStringList>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPrinter;
class QPrintPreviewWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace kartolino {

class SheetPicture;

class LabelDialog : public QDialog {
    Q_OBJECT
public:
    using Which = RecipientChoice::Which;
    using Piece = PaperPiece;

    // `names` is the main window's list in list order, `lookup` finds their contacts, `shown` is
    // the contact on display and `searchText` the search field's text.
    LabelDialog(QWidget *parent, QStringList names, ContactLookup lookup, Contact shown, QString searchText);
    ~LabelDialog() override;

    static void execute(QWidget *parent, const QStringList &names, ContactLookup lookup, const Contact &shown,
                        const QString &searchText);

    // The label options as set now.
    LabelOptions options() const;
    // The names whose labels the choice covers, in list order, each once.
    QStringList chosenNames() const;
    // Their contacts (name and Anschrift), names by the name rule. Throws the look-up's error.
    QList<Contact> chosenContacts() const;

    // Tests reach the controls by these.
    QTabWidget *tabs() const { return tabs_; }
    QComboBox *sheetBox() const { return sheetBox_; }
    QListWidget *nameList() const { return nameList_; }
    QPrintPreviewWidget *preview() const { return preview_; }
    // The paper the preview draws on now.
    QPageSize previewPaper() const;
    QPrinter *previewPrinter() const { return previewPrinter_.get(); }
    QCheckBox *firstNameFirst() const { return firstLast_; }
    void choose(Which which);
    void setStart(int row, int column);
    void setCopies(int copies);
    void setSenderLine(const QString &line);
    void setOffset(double x, double y);
    void choosePiece(Piece piece, bool marks);

    // The three ways out; each reports failures in an error box.
    void printClicked();
    void previewClicked();
    void pdfClicked();

protected:
    void done(int result) override;

private:
    // The shown contact with its name by the name rule.
    Contact shownByRule() const;
    void sheetChanged();
    void updatePreview();
    void paintPreview(QPrinter *printer);
    void loadSettings();
    void saveSettings() const;
    // False when the user stops at the list of labels to be cut.
    bool acceptCuts(const LabelOptions &options, const QList<Contact> &contacts);
    enum class Output { Printer, Preview, Pdf };
    void run(Output output);

    QStringList names_;
    ContactLookup lookup_;
    Contact shown_;
    QString searchText_;

    QTabWidget *tabs_ = nullptr;
    QComboBox *sheetBox_ = nullptr;
    QDoubleSpinBox *customWidth_ = nullptr, *customHeight_ = nullptr, *customLeft_ = nullptr,
                   *customTop_ = nullptr, *customGapX_ = nullptr, *customGapY_ = nullptr;
    QSpinBox *customColumns_ = nullptr, *customRows_ = nullptr;
    QWidget *customBox_ = nullptr;
    QRadioButton *allButton_ = nullptr, *shownButton_ = nullptr, *searchButton_ = nullptr,
                 *tickedButton_ = nullptr;
    QListWidget *nameList_ = nullptr;
    std::optional<RecipientChoice> recipients_;
    QSpinBox *startRow_ = nullptr, *startColumn_ = nullptr, *copies_ = nullptr;
    SheetPicture *picture_ = nullptr;
    QLineEdit *sender_ = nullptr;
    QDoubleSpinBox *offsetX_ = nullptr, *offsetY_ = nullptr;
    QComboBox *pieceBox_ = nullptr;
    QCheckBox *marks_ = nullptr;
    QCheckBox *firstLast_ = nullptr;
    QPrintPreviewWidget *preview_ = nullptr;
    std::unique_ptr<QPrinter> previewPrinter_;
};

} // namespace kartolino

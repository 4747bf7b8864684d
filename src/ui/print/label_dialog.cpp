/*
 * Lets the user set up a sheet of address labels, or a letter or envelope for the contact on
 * display, with a live picture of the first page beside the controls. The controls hold the state:
 * options() and chosenContacts() read them afresh for each drawing. A change reaches
 * updatePreview(), sheet changes by way of sheetChanged(), and the preview widget then calls back
 * into paintPreview(). The buttons end in run(), which checks the choice, packs the drawing into
 * one job and hands that to the printer, the large preview or a PDF. Settings load before the
 * change signals are connected and are saved by run() and done().
 */
#include "ui/print/label_dialog.h"

#include "core/user_settings.h"
#include "print/cut_names.h"
#include "print/letter_layout.h"
#include "store/user_error.h"
#include "ui/common/accessibility.h"
#include "ui/common/error_box.h"
#include "ui/common/message_box.h"
#include "ui/print/print_dialog_layout.h"
#include "ui/print/print_file_dialog.h"
#include "ui/print/print_output.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGraphicsView>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <functional>

namespace kartolino {

// The sheet in small, the start label filled; a click on a label makes it the start.
class SheetPicture : public QWidget {
public:
    // The size is about half a pixel per millimetre for A4: 210 mm across gives 105 pixels and 297
    // mm down gives 148.5, rounded up to 149.
    explicit SheetPicture(QWidget *parent) : QWidget(parent) { setFixedSize(105, 149); }
    // Gets row and column counted from 1, as the spin boxes show them, while row_ and column_ in
    // here count from 0. It may be left empty; mousePressEvent() tests it before the call.
    std::function<void(int row, int column)> clicked;

    // Takes the start label counted from 0. This overload hides QWidget::show() by name, so a
    // caller who wants to make the widget visible has to qualify that call.
    void show(const LabelSheet &sheet, int row, int column) {
        sheet_ = sheet;
        row_ = row;
        column_ = column;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setPen(Qt::gray);
        // A one pixel pen draws the right and bottom edges just outside the rectangle, so it is
        // shrunk by one to keep the frame within the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        for (int r = 0; r < sheet_.rows; ++r)
            for (int c = 0; c < sheet_.columns; ++c) {
                const QRectF cell = cellRect(r, c);
                // Labels before the start in reading order count as gone from the sheet. On three
                // columns with row_ 1 and column_ 1, the whole first row and the first label of
                // the second are grey, four in all.
                const bool used = r < row_ || (r == row_ && c < column_);
                painter.fillRect(cell, r == row_ && c == column_ ? QColor(Qt::darkBlue)
                                       : used                    ? QColor(Qt::lightGray)
                                                                 : QColor(Qt::white));
                painter.drawRect(cell);
            }
    }
    // Finds the label by testing the point against the same rectangles that paintEvent() draws, so
    // a click in a margin or a gap does nothing. The edge belongs to the rectangle: where two
    // labels touch, both match and the later one in reading order stands.
    void mousePressEvent(QMouseEvent *event) override {
        for (int r = 0; r < sheet_.rows; ++r)
            for (int c = 0; c < sheet_.columns; ++c)
                if (cellRect(r, c).contains(event->position()) && clicked)
                    clicked(r + 1, c + 1);
    }

private:
    // Turns millimetres on the sheet into pixels. The pitch runs from one label's edge to the same
    // edge of the next, gap included, so at a scale of 0.5 and a pitch of 70 mm, column 2 begins
    // 70 pixels right of column 0. One scale serves both directions and keeps the proportions.
    QRectF cellRect(int row, int column) const {
        const double scale = width() / sheet_.paperWidth;
        return QRectF((sheet_.left + column * sheet_.pitchX) * scale,
                      (sheet_.top + row * sheet_.pitchY) * scale, sheet_.labelWidth * scale,
                      sheet_.labelHeight * scale);
    }
    // A real sheet from the start, so that cellRect() has a paper width to divide by even before
    // the first show(). This needs labelSheets() to hold at least one entry.
    LabelSheet sheet_ = labelSheets().front();
    int row_ = 0, column_ = 0;
};

namespace {

// Range and decimals come before the value, because setValue() clamps to the range and rounds to
// the decimals in force at that moment. The box belongs to `parent`.
QDoubleSpinBox *millimetres(QWidget *parent, double minimum, double maximum, double value) {
    auto *box = new QDoubleSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setDecimals(1);
    box->setSingleStep(0.5);
    box->setSuffix(QStringLiteral(" mm"));
    box->setValue(value);
    return box;
}

} // namespace

// Builds the controls, then loads the settings, then connects the change signals; later steps rely
// on that order. The arguments are moved into members first, and the body reads only the members.
LabelDialog::LabelDialog(QWidget *parent, QStringList names, ContactLookup lookup, Contact shown,
                         QString searchText)
    : QDialog(parent), names_(std::move(names)), lookup_(std::move(lookup)), shown_(std::move(shown)),
      searchText_(std::move(searchText)) {
    setWindowTitle(QStringLiteral("Etiketten drucken"));
    auto *outer = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    outer->addLayout(left, 0);
    auto *scroll = choicesScrollArea(this);
    scroll->setObjectName(QStringLiteral("ChoicesScroll"));
    auto *choices = new QWidget(scroll);
    auto *choicesLayout = new QVBoxLayout(choices);
    choicesLayout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(choices);
    choicesLayout->addWidget(tabs_);

    // Labels.
    auto *labelsPage = new QWidget(tabs_);
    auto *labels = new QVBoxLayout(labelsPage);
    auto *sheetForm = new QFormLayout;
    sheetBox_ = new QComboBox(labelsPage);
    // The entries stand in the order of labelSheets(), with the custom sheet last. options() and
    // sheetChanged() take the index as a position in that list, so nothing may be sorted or
    // inserted here.
    for (const LabelSheet &sheet : labelSheets())
        sheetBox_->addItem(sheet.name);
    sheetBox_->addItem(QString::fromUtf8(CustomSheetName));
    sheetForm->addRow(QStringLiteral("&Bogen:"), sheetBox_);
    labels->addLayout(sheetForm);

    customBox_ = new QGroupBox(QString::fromUtf8(CustomSheetName), labelsPage);
    auto *custom = new QFormLayout(customBox_);
    // The starting values fill an A4 sheet: 3 columns of 70 mm make 210 mm, 8 rows of 37 mm make
    // 296 of 297 mm, with no margins or gaps. loadSettings() falls back on them when nothing is
    // stored.
    customWidth_ = millimetres(customBox_, 10, 210, 70);
    customHeight_ = millimetres(customBox_, 10, 297, 37);
    customColumns_ = new QSpinBox(customBox_);
    customColumns_->setRange(1, 10);
    customColumns_->setValue(3);
    customRows_ = new QSpinBox(customBox_);
    customRows_->setRange(1, 30);
    customRows_->setValue(8);
    customLeft_ = millimetres(customBox_, 0, 100, 0);
    customTop_ = millimetres(customBox_, 0, 100, 0);
    customGapX_ = millimetres(customBox_, 0, 50, 0);
    customGapY_ = millimetres(customBox_, 0, 50, 0);
    custom->addRow(QStringLiteral("Breite:"), customWidth_);
    custom->addRow(QStringLiteral("Höhe:"), customHeight_);
    custom->addRow(QStringLiteral("Spalten:"), customColumns_);
    custom->addRow(QStringLiteral("Zeilen:"), customRows_);
    custom->addRow(QStringLiteral("Rand links:"), customLeft_);
    custom->addRow(QStringLiteral("Rand oben:"), customTop_);
    custom->addRow(QStringLiteral("Abstand waagerecht:"), customGapX_);
    custom->addRow(QStringLiteral("Abstand senkrecht:"), customGapY_);
    labels->addWidget(customBox_);

    auto *whichBox = new QGroupBox(QStringLiteral("Kontakte"), labelsPage);
    auto *which = new QVBoxLayout(whichBox);
    allButton_ = new QRadioButton(QStringLiteral("&Alle"), whichBox);
    shownButton_ = new QRadioButton(QStringLiteral("Der an&gezeigte: %1").arg(shown_.Name), whichBox);
    searchButton_ = new QRadioButton(QStringLiteral("Name beginnt mit „%1“").arg(searchText_), whichBox);
    tickedButton_ = new QRadioButton(QStringLiteral("A&uswahl:"), whichBox);
    // Without a name on display or a search text these two choices have nothing to go by, so they
    // cannot be picked.
    shownButton_->setEnabled(!shown_.Name.isEmpty());
    searchButton_->setEnabled(!searchText_.isEmpty());
    allButton_->setChecked(true);
    nameList_ = new QListWidget(whichBox);
    // RecipientChoice needs the finished buttons and list, hence the optional member that is
    // filled only here. Code that uses recipients_ must come after this line.
    recipients_.emplace(RecipientChoice::Buttons{allButton_, shownButton_, searchButton_, tickedButton_},
                        nameList_, names_);
    // The casts give the braced list a single element type, without which the loop does not
    // compile. The order is the order on screen.
    for (QWidget *w : {static_cast<QWidget *>(allButton_), static_cast<QWidget *>(shownButton_),
                       static_cast<QWidget *>(searchButton_), static_cast<QWidget *>(tickedButton_),
                       static_cast<QWidget *>(nameList_)})
        which->addWidget(w);
    labels->addWidget(whichBox);

    auto *placeRow = new QHBoxLayout;
    auto *placeForm = new QFormLayout;
    startRow_ = new QSpinBox(labelsPage);
    startColumn_ = new QSpinBox(labelsPage);
    copies_ = new QSpinBox(labelsPage);
    copies_->setRange(1, 999);
    placeForm->addRow(QStringLiteral("Start&zeile:"), startRow_);
    placeForm->addRow(QStringLiteral("Start&spalte:"), startColumn_);
    placeForm->addRow(QStringLiteral("&Etiketten je Kontakt:"), copies_);
    placeRow->addLayout(placeForm);
    picture_ = new SheetPicture(labelsPage);
    // A click only sets the spin boxes. Their valueChanged signals lead to updatePreview(), which
    // sends the new start back to the picture, so the boxes stay the one place where the start is
    // kept.
    picture_->clicked = [this](int row, int column) { setStart(row, column); };
    placeRow->addWidget(picture_);
    labels->addLayout(placeRow);
    tabs_->addTab(labelsPage, QStringLiteral("Etiketten"));

    // Window letter and envelopes.
    auto *letterPage = new QWidget(tabs_);
    auto *letter = new QFormLayout(letterPage);
    pieceBox_ = new QComboBox(letterPage);
    // The index of an entry is cast straight to Piece in previewPaper(), paintPreview() and run(),
    // so the order of these names has to match the values of that enum.
    pieceBox_->addItems(paperPieceNames(QStringLiteral("Fensterbrief"), QStringLiteral("Briefumschlag")));
    marks_ = new QCheckBox(QStringLiteral("&Falz- und Lochmarken"), letterPage);
    letter->addRow(QStringLiteral("&Vorlage:"), pieceBox_);
    letter->addRow(QString(), marks_);
    letter->addRow(QString(), new QLabel(QStringLiteral("Für den angezeigten Kontakt: %1").arg(shown_.Name),
                                         letterPage));
    // This page must stay the second tab: previewPaper(), paintPreview() and run() recognise it by
    // index 1, and choosePiece() selects it by that number.
    tabs_->addTab(letterPage, QStringLiteral("Briefumschlag / Fensterbrief"));

    // Shared: sender line and printer offset.
    auto *common = new QFormLayout;
    // One line serves all the pieces. An envelope splits it at " · " into separate lines, so the
    // placeholder shows that separator; labels and the window letter take it whole.
    sender_ = new QLineEdit(this);
    sender_->setPlaceholderText(QStringLiteral("z. B. M. Muster · Weg 1 · 12345 Ort"));
    offsetX_ = millimetres(this, -20, 20, 0);
    offsetY_ = millimetres(this, -20, 20, 0);
    common->addRow(QStringLiteral("Absender&zeile:"), sender_);
    firstLast_ =
        new QCheckBox(QStringLiteral("Vorna&me vor Nachname („Äckerle, Zoë“ wird „Zoë Äckerle“)"), this);
    common->addRow(QString(), firstLast_);
    common->addRow(QStringLiteral("Druckerversatz &rechts:"), offsetX_);
    common->addRow(QStringLiteral("Druckerversatz &unten:"), offsetY_);
    choicesLayout->addLayout(common);
    scroll->setWidget(choices);
    // As wide as the choices need, unless the screen is narrower: then they scroll sideways too.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // With no screen to ask, 1100 stands in for the room.
    const int room = screen ? screen->availableGeometry().width() - 260 : 1100;
    // Measured once the form is complete, and before sheetChanged() may hide the custom box. On a
    // screen 1024 wide the room is 764: choices needing 700 plus a 15 pixel scroll bar get 715,
    // choices needing 900 are held at 764 and scroll. The width never goes below 200.
    scroll->setMinimumWidth(std::max(
        200, std::min(choices->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width(), room)));
    scroll->setMinimumHeight(120);
    left->addWidget(scroll, 1);

    auto *buttons = new QDialogButtonBox(this);
    auto *print = buttons->addButton(QStringLiteral("&Drucken"), QDialogButtonBox::ActionRole);
    auto *preview = buttons->addButton(QStringLiteral("V&orschau"), QDialogButtonBox::ActionRole);
    auto *pdf = buttons->addButton(QStringLiteral("&PDF…"), QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("Schließen"), QDialogButtonBox::RejectRole);
    print->setObjectName(QStringLiteral("PrintButton"));
    preview->setObjectName(QStringLiteral("PreviewButton"));
    pdf->setObjectName(QStringLiteral("PdfButton"));
    connect(print, &QPushButton::clicked, this, &LabelDialog::printClicked);
    connect(preview, &QPushButton::clicked, this, &LabelDialog::previewClicked);
    connect(pdf, &QPushButton::clicked, this, &LabelDialog::pdfClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    left->addWidget(buttons);

    // The live preview of the first page.
    FirstPagePreview firstPage = firstPagePreview(this);
    // The dialog keeps the printer, since updatePreview() has to change its paper whenever another
    // piece is chosen.
    previewPrinter_ = std::move(firstPage.printer);
    preview_ = firstPage.widget;
    preview_->fitInView();
    connect(preview_, &QPrintPreviewWidget::paintRequested, this, &LabelDialog::paintPreview);
    outer->addWidget(preview_, 1);

    // Runs before the signals below are connected, so filling the fields one by one does not
    // redraw the preview each time. The single sheetChanged() after it sets the start ranges,
    // shows or hides the custom box and draws the first preview.
    loadSettings();
    sheetChanged();
    resizeWithinScreen(this, parent, QSize(760, 600));

    // Whatever can alter the number of rows or columns goes through sheetChanged(), which adjusts
    // the start ranges before it redraws. The remaining controls can go straight to
    // updatePreview().
    connect(sheetBox_, &QComboBox::currentIndexChanged, this, &LabelDialog::sheetChanged);
    for (QDoubleSpinBox *box :
         {customWidth_, customHeight_, customLeft_, customTop_, customGapX_, customGapY_})
        connect(box, &QDoubleSpinBox::valueChanged, this, &LabelDialog::sheetChanged);
    for (QSpinBox *box : {customColumns_, customRows_})
        connect(box, &QSpinBox::valueChanged, this, &LabelDialog::sheetChanged);
    for (QSpinBox *box : {startRow_, startColumn_, copies_})
        connect(box, &QSpinBox::valueChanged, this, &LabelDialog::updatePreview);
    for (QDoubleSpinBox *box : {offsetX_, offsetY_})
        connect(box, &QDoubleSpinBox::valueChanged, this, &LabelDialog::updatePreview);
    connect(sender_, &QLineEdit::textChanged, this, &LabelDialog::updatePreview);
    recipients_->onChange(this, [this] { updatePreview(); });
    connect(tabs_, &QTabWidget::currentChanged, this, &LabelDialog::updatePreview);
    connect(pieceBox_, &QComboBox::currentIndexChanged, this, &LabelDialog::updatePreview);
    connect(marks_, &QCheckBox::toggled, this, &LabelDialog::updatePreview);
    connect(firstLast_, &QCheckBox::toggled, this, &LabelDialog::updatePreview);
}

// Defined here because the header only declares QPrinter, and the unique_ptr to it needs the
// complete type to delete it.
LabelDialog::~LabelDialog() = default;

// Runs the dialog modally on the stack and returns once it is closed. There is no result to hand
// back, as printing and saving happen while it is open.
void LabelDialog::execute(QWidget *parent, const QStringList &names, ContactLookup lookup,
                          const Contact &shown, const QString &searchText) {
    LabelDialog dialog(parent, names, std::move(lookup), shown, searchText);
    dialog.exec();
}

// Reads the controls anew at each call, so the result is a snapshot that later changes don't
// touch. It does not check the sheet; run() does that with sheetProblem().
LabelOptions LabelDialog::options() const {
    LabelOptions options;
    const int index = sheetBox_->currentIndex();
    // With five sheets in the list, index 0 to 4 picks one of them and 5, the entry added last,
    // falls through to the custom measurements.
    if (index >= 0 && index < int(labelSheets().size()))
        options.sheet = labelSheets()[std::size_t(index)];
    else
        options.sheet = customLabelSheet(customWidth_->value(), customHeight_->value(),
                                         customColumns_->value(), customRows_->value(), customLeft_->value(),
                                         customTop_->value(), customGapX_->value(), customGapY_->value());
    options.startRow = startRow_->value();
    options.startColumn = startColumn_->value();
    options.copies = copies_->value();
    options.senderLine = sender_->text().trimmed();
    options.offsetX = offsetX_->value();
    options.offsetY = offsetY_->value();
    return options;
}

QStringList LabelDialog::chosenNames() const {
    return recipients_->chosenNames(shown_.Name, searchText_);
}

Contact LabelDialog::shownByRule() const {
    return withLetterName(shown_, firstLast_->isChecked() ? NameOrder::FirstLast : NameOrder::AsStored);
}

// The shown contact is answered from the dialog's own copy without a look-up. Otherwise the result
// follows the order of chosenNames(), and a name for which the look-up found no contact is left
// out, so the list may be shorter than the choice, or empty.
QList<Contact> LabelDialog::chosenContacts() const {
    if (shownButton_->isChecked())
        return {shownByRule()};
    const QStringList wanted = chosenNames();
    // The look-up answers for the whole list (it looks at as many records as the list has).
    QStringList query = names_;
    // Labels need no more than these two fields. The answer goes by position: found.at(2) belongs
    // to query[2], and a null there means that nothing was found.
    const ContactsByName found = lookup_(query, FieldSet{Field::Name, Field::Anschrift});
    // Holds the pointers that `found` hands out, so `found` has to stay alive until the contacts
    // are copied below. Should a name occur twice, the later hit replaces the earlier one.
    QHash<QString, const Contact *> byName;
    for (qsizetype i = 0; i < found.size() && i < query.size(); ++i)
        if (const Contact *contact = found.at(i))
            byName.insert(query[i], contact);
    const NameOrder order = firstLast_->isChecked() ? NameOrder::FirstLast : NameOrder::AsStored;
    QList<Contact> contacts;
    for (const QString &name : wanted)
        if (const Contact *contact = byName.value(name))
            contacts << withLetterName(*contact, order);
    return contacts;
}

void LabelDialog::choose(Which which) {
    recipients_->choose(which);
}

// The spin boxes clamp to the ranges that sheetChanged() set: row 9 on a sheet of 8 rows becomes
// row 8. Choose the sheet first, then the start.
void LabelDialog::setStart(int row, int column) {
    startRow_->setValue(row);
    startColumn_->setValue(column);
}

void LabelDialog::setCopies(int copies) {
    copies_->setValue(copies);
}

void LabelDialog::setSenderLine(const QString &line) {
    sender_->setText(line);
}

void LabelDialog::setOffset(double x, double y) {
    offsetX_->setValue(x);
    offsetY_->setValue(y);
}

// The tab has to change too, since the piece counts only while the second page is in front.
void LabelDialog::choosePiece(Piece piece, bool marks) {
    tabs_->setCurrentIndex(1);
    pieceBox_->setCurrentIndex(int(piece));
    marks_->setChecked(marks);
}

// Runs after a change to the sheet or its measurements, and once from the constructor after the
// settings are loaded.
void LabelDialog::sheetChanged() {
    const bool custom = sheetBox_->currentIndex() >= int(labelSheets().size());
    customBox_->setVisible(custom);
    const LabelSheet sheet = options().sheet;
    // Narrowing the range pulls the start along: a start in row 8 moves to row 5 when the new
    // sheet has five rows. The lower bound of 1 keeps the range valid for a sheet without rows.
    // This has to precede updatePreview(), which would otherwise draw a start the sheet doesn't
    // have.
    startRow_->setRange(1, std::max(1, sheet.rows));
    startColumn_->setRange(1, std::max(1, sheet.columns));
    updatePreview();
}

QPageSize LabelDialog::previewPaper() const {
    // Labels are previewed on A4 whatever sheet is chosen, the same paper run() begins with.
    return tabs_->currentIndex() == 1 ? paperOf(Piece(pieceBox_->currentIndex())) : QPageSize(QPageSize::A4);
}

// The common end of all change signals. It refreshes the small picture itself and the large
// preview through the widget, which answers updatePreview() with paintRequested and so runs
// paintPreview().
void LabelDialog::updatePreview() {
    const LabelOptions now = options();
    picture_->show(now.sheet, now.startRow - 1, now.startColumn - 1);
    // An envelope is shown on its own paper, as the PDF and the printer get it.
    const QPageSize paper = previewPaper();
    // This runs at each keystroke in the sender line, so the printer's page set-up is touched only
    // when the paper really differs, such as on a change from label sheet to envelope.
    if (!previewPrinter_->pageLayout().pageSize().isEquivalentTo(paper)) {
        previewPrinter_->setPageSize(paper);
        previewPrinter_->setPageOrientation(QPageLayout::Portrait);
    }
    preview_->updatePreview();
    preview_->fitInView();
}

void LabelDialog::paintPreview(QPrinter *printer) {
    // The first page only, and never an error box while the user is still choosing.
    PainterCanvas canvas(*printer);
    try {
        if (tabs_->currentIndex() == 1) {
            const Piece piece = Piece(pieceBox_->currentIndex());
            if (!isEnvelope(piece))
                PrintWindowLetter(canvas, shownByRule(), sender_->text().trimmed(),
                                  piece == Piece::LetterA ? LetterForm::A : LetterForm::B,
                                  marks_->isChecked());
            else
                PrintEnvelope(canvas, shownByRule(), sender_->text().split(QStringLiteral(" · ")),
                              envelopeOf(piece));
            return;
        }
        LabelOptions first = options();
        QList<Contact> contacts = chosenContacts();
        // Counts the labels left on the first page. With 24 labels in 3 columns and a start at row
        // 2, column 3, (2 - 1) * 3 + 3 - 1 = 5 are gone and 19 remain.
        const int room = first.sheet.labelsPerPage() -
                         ((first.startRow - 1) * first.sheet.columns + first.startColumn - 1);
        const int perContact = std::max(1, first.copies);
        // Rounds up, so that a contact whose copies fit only in part still appears. For 19 free
        // labels and 2 copies each, (19 + 1) / 2 = 10 contacts are kept, the tenth filling the
        // last label. Dropping the rest spares laying out a long list at each change.
        if (contacts.size() * perContact > room)
            contacts.resize((room + perContact - 1) / perContact);
        // Answering false tells PrintLabels to stop, so the preview gets no further pages.
        PrintLabels(canvas, first, contacts, [](int) { return false; });
    } catch (...) {
        // An error can come before the document is begun, for instance from the look-up, or in the
        // middle of a page. Only in the second case is there something to abort.
        if (canvas.documentOpen())
            canvas.abortDoc();
    }
}

// Measures the labels against a printer object made just for this, at high resolution, and asks
// the user only if some are too full. With nothing to cut it agrees without a question; any answer
// but OK counts as no.
bool LabelDialog::acceptCuts(const LabelOptions &options, const QList<Contact> &contacts) {
    QPrinter measure(QPrinter::HighResolution);
    PainterCanvas canvas(measure);
    const QStringList cut = labelsToCut(canvas, options, contacts);
    if (cut.isEmpty())
        return true;
    MessageBoxRequest box;
    box.title = QStringLiteral("Kartolino");
    box.text =
        QStringLiteral("Diese Etiketten sind zu voll und werden gekürzt:\n\n%1\n\nTrotzdem fortfahren?")
            .arg(cutNamesList(cut));
    box.icon = QMessageBox::Warning;
    box.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    box.defaultButton = QMessageBox::Ok;
    box.parent = this;
    return showMessageBox(box) == QMessageBox::Ok;
}

// Saves the settings first, so they are kept even if the job fails or is cancelled. The work
// happens inside runGuarded(), where a thrown PrintError carries its text to the user and a plain
// return ends the job quietly.
void LabelDialog::run(Output output) {
    saveSettings();
    runGuarded([&] {
        // One drawing function for all three outputs, which differ only in the canvas they pass
        // in. The paper remains A4 unless an envelope is chosen, and the file name matters for the
        // PDF alone.
        CanvasJob job;
        QPageSize paper(QPageSize::A4);
        QString fileName = QStringLiteral("Etiketten.pdf");
        if (tabs_->currentIndex() == 1) {
            const Piece piece = Piece(pieceBox_->currentIndex());
            const QString sender = sender_->text().trimmed();
            const bool marks = marks_->isChecked();
            if (!isEnvelope(piece)) {
                const LetterForm form = piece == Piece::LetterA ? LetterForm::A : LetterForm::B;
                // The values are captured by copy: the job draws what was chosen at the click and
                // never looks at the controls again.
                job = [shown = shownByRule(), sender, form, marks](PageCanvas &canvas) {
                    PrintWindowLetter(canvas, shown, sender, form, marks);
                };
                fileName = QStringLiteral("Fensterbrief.pdf");
            } else {
                const EnvelopeSize size = envelopeOf(piece);
                paper = paperOf(piece);
                job = [shown = shownByRule(), sender, size](PageCanvas &canvas) {
                    PrintEnvelope(canvas, shown, sender.split(QStringLiteral(" · ")), size);
                };
                fileName = QStringLiteral("Briefumschlag.pdf");
            }
        } else {
            const LabelOptions chosen = options();
            // The checks go from the sheet to the contacts to the labels that would be cut, and
            // all of them come before a printer or file is asked for. An empty text means that the
            // sheet has no problem.
            const QString problem = sheetProblem(chosen.sheet);
            if (!problem.isEmpty())
                throw PrintError(problem);
            const QList<Contact> contacts = chosenContacts();
            if (contacts.isEmpty())
                throw PrintError(QStringLiteral("Es ist kein Kontakt ausgewählt"));
            // The user has just declined, so this ends without a further message.
            if (!acceptCuts(chosen, contacts))
                return;
            job = [chosen, contacts](PageCanvas &canvas) { PrintLabels(canvas, chosen, contacts); };
        }
        switch (output) {
        case Output::Printer:
            printWithProgress(this, job, paper);
            break;
        case Output::Preview:
            showPrintPreview(this, job, paper);
            break;
        case Output::Pdf: {
            // The key names the setting under which the last folder is remembered. An empty path
            // means the user backed out, and nothing is written.
            const QString path =
                askPdfFileNameInLastFolder(this, QStringLiteral("Etiketten/Ordner"), fileName);
            if (!path.isEmpty())
                writePdf(this, path, job, paper);
            break;
        }
        }
    });
}

void LabelDialog::printClicked() {
    run(Output::Printer);
}
void LabelDialog::previewClicked() {
    run(Output::Preview);
}
void LabelDialog::pdfClicked() {
    run(Output::Pdf);
}

// Closing, rejecting and accepting a QDialog all pass through done(), so saving here covers each
// way of leaving the dialog.
void LabelDialog::done(int result) {
    saveSettings();
    QDialog::done(result);
}

void LabelDialog::loadSettings() {
    QSettings settings = userSettings();
    settings.beginGroup(QStringLiteral("Etiketten"));
    // The sheet is stored by its name rather than its index, so the choice survives a change in
    // the order of the list. An unknown name gives -1 and leaves the first entry selected.
    const int index = sheetBox_->findText(settings.value(QStringLiteral("Bogen")).toString());
    if (index >= 0)
        sheetBox_->setCurrentIndex(index);
    // The box's present value serves as the default, which on a first run is the one from the
    // constructor. Stored values are clamped by the range: a width of 500 becomes 210.
    customWidth_->setValue(settings.value(QStringLiteral("EigenBreite"), customWidth_->value()).toDouble());
    customHeight_->setValue(settings.value(QStringLiteral("EigenHoehe"), customHeight_->value()).toDouble());
    customColumns_->setValue(settings.value(QStringLiteral("EigenSpalten"), customColumns_->value()).toInt());
    customRows_->setValue(settings.value(QStringLiteral("EigenZeilen"), customRows_->value()).toInt());
    customLeft_->setValue(settings.value(QStringLiteral("EigenRandLinks"), customLeft_->value()).toDouble());
    customTop_->setValue(settings.value(QStringLiteral("EigenRandOben"), customTop_->value()).toDouble());
    customGapX_->setValue(settings.value(QStringLiteral("EigenAbstandX"), customGapX_->value()).toDouble());
    customGapY_->setValue(settings.value(QStringLiteral("EigenAbstandY"), customGapY_->value()).toDouble());
    offsetX_->setValue(settings.value(QStringLiteral("VersatzX"), 0.0).toDouble());
    offsetY_->setValue(settings.value(QStringLiteral("VersatzY"), 0.0).toDouble());
    sender_->setText(settings.value(QStringLiteral("Absenderzeile")).toString());
    firstLast_->setChecked(settings.value(QStringLiteral("VornameZuerst"), false).toBool());
}

// The keys must match those in loadSettings(). Start label, copies, recipients and the choice of
// letter or envelope are not stored, so they begin afresh with each dialog.
void LabelDialog::saveSettings() const {
    QSettings settings = userSettings();
    settings.beginGroup(QStringLiteral("Etiketten"));
    settings.setValue(QStringLiteral("Bogen"), sheetBox_->currentText());
    settings.setValue(QStringLiteral("EigenBreite"), customWidth_->value());
    settings.setValue(QStringLiteral("EigenHoehe"), customHeight_->value());
    settings.setValue(QStringLiteral("EigenSpalten"), customColumns_->value());
    settings.setValue(QStringLiteral("EigenZeilen"), customRows_->value());
    settings.setValue(QStringLiteral("EigenRandLinks"), customLeft_->value());
    settings.setValue(QStringLiteral("EigenRandOben"), customTop_->value());
    settings.setValue(QStringLiteral("EigenAbstandX"), customGapX_->value());
    settings.setValue(QStringLiteral("EigenAbstandY"), customGapY_->value());
    settings.setValue(QStringLiteral("VersatzX"), offsetX_->value());
    settings.setValue(QStringLiteral("VersatzY"), offsetY_->value());
    settings.setValue(QStringLiteral("Absenderzeile"), sender_->text());
    settings.setValue(QStringLiteral("VornameZuerst"), firstLast_->isChecked());
}

} // namespace kartolino

/*
 * Composes form letters, or the envelopes for them, for a chosen set of contacts and prints them
 * or saves them as a PDF. Changes to the controls restart a short timer, and when it runs out the
 * preview widget is told to redraw and calls paintPreview(), which draws just the first few
 * contacts. The buttons lead to run(), which checks the recipients and placeholders, then draws
 * the whole job under a progress bar that can cancel it. Both paths read the same controls through
 * letterOptions(), piece() and chosenContacts(), so preview and output agree. Texts are loaded
 * when the dialog is built and saved by run() and done().
 */
#include "ui/print/letter_dialog.h"

#include "core/user_settings.h"
#include "print/letter_text.h"
#include "print/pdf_file.h"
#include "store/system_error.h"
#include "store/user_error.h"
#include "ui/common/accessibility.h"
#include "ui/common/error_box.h"
#include "ui/print/print_dialog_layout.h"
#include "ui/print/print_file_dialog.h"
#include "ui/print/printer_canvas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGraphicsView>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPageLayout>
#include <QPlainTextEdit>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace kartolino {

namespace {

// The preview shows the first letters, never more pages than these.
constexpr int PreviewContacts = 3;
constexpr int PreviewPages = 6;

// "Seite 901 von 4.167": a bar that knows its end, over `parent`, shown for jobs that take a while.
class PageProgressDialog {
public:
    explicit PageProgressDialog(QWidget *parent)
        : dialog_(QStringLiteral("Seiten werden erstellt…"), QStringLiteral("Abbrechen"), 0, 1, parent) {
        dialog_.setWindowTitle(QStringLiteral("Kartolino"));
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setMinimumDuration(500);
        // Otherwise the dialog would reset and hide itself as soon as the value reached the
        // maximum, and a reset also clears the cancelled state that update() reports.
        dialog_.setAutoReset(false);
        dialog_.setAutoClose(false);
    }
    // False once the user cancelled.
    bool update(int done, int total) {
        // The maximum is set before the value, which has to lie within it. It is at least 1,
        // because a range of 0 to 0 turns the bar into a busy indicator without an end.
        dialog_.setMaximum(std::max(1, total));
        // The total shown never falls behind the pages done: with 7 done of an expected 5 the text
        // reads 7 of 7, while the bar stays at its maximum of 5.
        dialog_.setLabelText(
            QStringLiteral("Seite %1 von %2").arg(germanNumber(done), germanNumber(std::max(done, total))));
        // For a modal progress dialog setValue() also processes pending events, which is how a
        // click on the cancel button gets through while the job keeps the thread busy. The state
        // is therefore read after it.
        dialog_.setValue(std::min(done, std::max(1, total)));
        return !dialog_.wasCanceled();
    }

private:
    QProgressDialog dialog_;
};

} // namespace

// Unlike the other texts, `searchText` goes to no member: it fills the search field, which the
// user may edit and which is read from then on. `status` may be null; run() then leaves out its
// closing message.
LetterDialog::LetterDialog(QWidget *parent, QStringList names, ContactLookup lookup, Contact shown,
                           QString searchText, QStatusBar *status)
    : QDialog(parent), names_(std::move(names)), lookup_(std::move(lookup)), shown_(std::move(shown)),
      status_(status) {
    setWindowTitle(QStringLiteral("Serienbrief"));
    auto *outer = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    outer->addLayout(left, 3);

    scroll_ = choicesScrollArea(this);
    scroll_->setMinimumSize(260, 120);
    auto *form = new QWidget(scroll_);
    auto *fields = new QVBoxLayout(form);
    fields->setContentsMargins(0, 0, 0, 0);

    auto *whichBox = new QGroupBox(QStringLiteral("Empfänger"), form);
    auto *which = new QVBoxLayout(whichBox);
    allButton_ = new QRadioButton(QStringLiteral("&Alle"), whichBox);
    shownButton_ = new QRadioButton(QStringLiteral("Der an&gezeigte: %1").arg(shown_.Name), whichBox);
    shownButton_->setEnabled(!shown_.Name.isEmpty());
    auto *searchRow = new QHBoxLayout;
    searchButton_ = new QRadioButton(QStringLiteral("Name &beginnt mit:"), whichBox);
    search_ = new QLineEdit(searchText, whichBox);
    searchRow->addWidget(searchButton_);
    searchRow->addWidget(search_, 1);
    tickedButton_ = new QRadioButton(QStringLiteral("A&uswahl:"), whichBox);
    nameList_ = new QListWidget(whichBox);
    nameList_->setMinimumHeight(60);
    nameList_->setMaximumHeight(140);
    // Has to wait until the four buttons and the list exist, and everything below that uses
    // recipients_ depends on it.
    recipients_.emplace(RecipientChoice::Buttons{allButton_, shownButton_, searchButton_, tickedButton_},
                        nameList_, names_);
    which->addWidget(allButton_);
    which->addWidget(shownButton_);
    which->addLayout(searchRow);
    which->addWidget(tickedButton_);
    which->addWidget(nameList_);
    allButton_->setChecked(true);
    fields->addWidget(whichBox);

    auto *letter = new QFormLayout;
    pieceBox_ = new QComboBox(form);
    // piece() turns the index into a Piece by a cast, so these names must come in the order of
    // that enum.
    pieceBox_->addItems(paperPieceNames(QStringLiteral("Brief"), QStringLiteral("Umschlag")));
    marks_ = new QCheckBox(QStringLiteral("&Falz- und Lochmarken"), form);
    marks_->setChecked(true);
    sender_ = new QPlainTextEdit(form);
    // Tab moves on to the next control instead of putting a tab character into the text.
    sender_->setTabChangesFocus(true);
    sender_->setPlaceholderText(QStringLiteral("Name\nStraße\nPLZ Ort"));
    // Room for four lines of text: at a line spacing of 16 pixels the field is 4 * 16 + 12 = 76
    // pixels high.
    sender_->setFixedHeight(sender_->fontMetrics().lineSpacing() * 4 + 12);
    place_ = new QLineEdit(form);
    place_->setPlaceholderText(QStringLiteral("z. B. Berlin"));
    subject_ = new QLineEdit(form);
    salutation_ = new QLineEdit(form);
    salutation_->setPlaceholderText(QString::fromUtf16(DefaultSalutation));
    salutation_->setToolTip(QStringLiteral("Mit {Name}, {Vorname} oder {Nachname}; fehlt der Name, gilt „%1“")
                                .arg(QString::fromUtf16(DefaultSalutation)));
    firstLast_ =
        new QCheckBox(QStringLiteral("Vorna&me vor Nachname („Äckerle, Zoë“ wird „Zoë Äckerle“)"), form);
    body_ = new QPlainTextEdit(form);
    body_->setTabChangesFocus(true);
    body_->setMinimumHeight(120);
    fieldBox_ = new QComboBox(form);
    // The first entry is a prompt and not a field; insertField() skips it and returns to it after
    // each use. The entries after it carry their braces, so their text can go into the letter
    // unchanged.
    fieldBox_->addItem(QStringLiteral("Feld einfügen…"));
    for (const QString &field : letterFieldNames())
        fieldBox_->addItem(u'{' + field + u'}');
    letter->addRow(QStringLiteral("&Vorlage:"), pieceBox_);
    letter->addRow(QString(), marks_);
    letter->addRow(QStringLiteral("Ab&sender:"), sender_);
    letter->addRow(QStringLiteral("&Ort des Datums:"), place_);
    letter->addRow(QStringLiteral("Be&treff:"), subject_);
    letter->addRow(QStringLiteral("A&nrede:"), salutation_);
    letter->addRow(QString(), firstLast_);
    letter->addRow(QStringLiteral("B&rieftext:"), body_);
    letter->addRow(QStringLiteral("F&eld:"), fieldBox_);
    fields->addLayout(letter);
    scroll_->setWidget(form);
    left->addWidget(scroll_, 1);

    auto *buttons = new QDialogButtonBox(this);
    auto *pdf = buttons->addButton(QStringLiteral("Als &PDF speichern…"), QDialogButtonBox::ActionRole);
    auto *print = buttons->addButton(QStringLiteral("&Drucken…"), QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("Schließen"), QDialogButtonBox::RejectRole);
    pdf->setObjectName(QStringLiteral("PdfButton"));
    print->setObjectName(QStringLiteral("PrintButton"));
    connect(pdf, &QPushButton::clicked, this, &LetterDialog::pdfClicked);
    connect(print, &QPushButton::clicked, this, &LetterDialog::printClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    left->addWidget(buttons);

    // The first letters as they will print.
    FirstPagePreview firstPage = firstPagePreview(this);
    previewPrinter_ = std::move(firstPage.printer);
    preview_ = firstPage.widget;
    connect(preview_, &QPrintPreviewWidget::paintRequested, this, &LetterDialog::paintPreview);
    outer->addWidget(preview_, 2);
    previewTimer_ = new QTimer(this);
    // Each start() begins the wait again, so a burst of changes leads to one redraw: keys pressed
    // at 0, 200 and 350 ms redraw once, at 750 ms.
    previewTimer_->setSingleShot(true);
    previewTimer_->setInterval(400);
    connect(previewTimer_, &QTimer::timeout, this, [this] {
        // The paper has to be set first, because updatePreview() makes the widget call
        // paintPreview() with this printer's page.
        previewPrinter_->setPageSize(paperOf(piece()));
        preview_->updatePreview();
        preview_->fitInView();
    });

    // Comes before the connections below, so the fields fill without signals being acted on. That
    // is why pieceChosen() is called once by hand further down: it brings the fields in line with
    // the loaded piece and schedules the first preview.
    loadSettings();

    recipients_->onChange(this, [this] { schedulePreview(); });
    // textEdited fires for typing only. Typing a search text also picks the choice that goes with
    // it, whereas setSearchText() changes the text and leaves the choice alone.
    connect(search_, &QLineEdit::textEdited, this, [this] {
        searchButton_->setChecked(true);
        schedulePreview();
    });
    // An envelope has no letter's texts: their fields are off while one is chosen.
    const auto pieceChosen = [this] {
        const bool letterChosen = !isEnvelope(piece());
        // The sender and the name order are not in this list, since envelopes use them as well.
        for (QWidget *w :
             std::initializer_list<QWidget *>{marks_, place_, subject_, salutation_, body_, fieldBox_})
            w->setEnabled(letterChosen);
        schedulePreview();
    };
    connect(pieceBox_, &QComboBox::currentIndexChanged, this, pieceChosen);
    connect(marks_, &QCheckBox::toggled, this, &LetterDialog::schedulePreview);
    connect(firstLast_, &QCheckBox::toggled, this, &LetterDialog::schedulePreview);
    for (QPlainTextEdit *edit : {sender_, body_})
        connect(edit, &QPlainTextEdit::textChanged, this, &LetterDialog::schedulePreview);
    for (QLineEdit *edit : {place_, subject_, salutation_})
        connect(edit, &QLineEdit::textChanged, this, &LetterDialog::schedulePreview);
    // activated reports a pick by the user and not a change made in code, so the return to the
    // prompt inside insertField() does not call it again.
    connect(fieldBox_, &QComboBox::activated, this, &LetterDialog::insertField);
    pieceChosen();

    resizeWithinScreen(this, parent, QSize(900, 640));
}

LetterDialog::~LetterDialog() = default;

// Blocks until the dialog is closed. Results reach the user as paper, as a file or through the
// status bar, so nothing is returned.
void LetterDialog::execute(QWidget *parent, const QStringList &names, ContactLookup lookup,
                           const Contact &shown, const QString &searchText, QStatusBar *status) {
    LetterDialog dialog(parent, names, std::move(lookup), shown, searchText, status);
    dialog.exec();
}

LetterOptions LetterDialog::letterOptions() const {
    LetterOptions options;
    // Envelopes get form A here too, but nothing that draws them reads the form.
    options.form = piece() == Piece::LetterB ? LetterForm::B : LetterForm::A;
    // Blank lines are dropped and the others trimmed, so an empty line between street and town
    // leaves no gap in the printed sender.
    for (const QString &line : sender_->toPlainText().split(u'\n'))
        if (!line.trimmed().isEmpty())
            options.sender << line.trimmed();
    options.datePlace = place_->text();
    // Taken anew at each call, so the letter bears the day on which it is drawn and not the day
    // the dialog was opened.
    options.date = QDate::currentDate();
    options.subject = subject_->text();
    options.salutation = salutation_->text();
    options.body = body_->toPlainText();
    options.nameOrder = firstLast_->isChecked() ? NameOrder::FirstLast : NameOrder::AsStored;
    options.marks = marks_->isChecked();
    return options;
}

LetterDialog::Piece LetterDialog::piece() const {
    // An index of -1, which a combo box gives when nothing is selected, becomes the first piece.
    // The upper limit relies on EnvelopeC5 being the last value of the enum.
    return Piece(std::clamp(pieceBox_->currentIndex(), 0, int(Piece::EnvelopeC5)));
}

QStringList LetterDialog::chosenNames() const {
    return recipients_->chosenNames(shown_.Name, search_->text());
}

// Returns the contacts with their names as stored. Letters get the name order through
// LetterOptions, and for envelopes run() and paintPreview() apply it themselves. The shown contact
// comes from the dialog's own copy without a look-up.
QList<Contact> LetterDialog::chosenContacts() const {
    if (shownButton_->isChecked())
        return shown_.Name.isEmpty() ? QList<Contact>{} : QList<Contact>{shown_};
    const QStringList wanted = chosenNames();
    // Nothing ticked or matched: the look-up over the whole list can be spared.
    if (wanted.isEmpty())
        return {};
    // The look-up answers for the whole list (it looks at as many records as the list has).
    return lookup_(names_, FieldSet::all()).named(names_, wanted);
}

void LetterDialog::choose(Which which) {
    recipients_->choose(which);
}

void LetterDialog::setSearchText(const QString &text) {
    search_->setText(text);
}

// Sets each entry of the list one way or the other, so earlier ticks are lost. Names that are not
// in the list are ignored.
void LetterDialog::tick(const QStringList &names) {
    for (int i = 0; i < nameList_->count(); ++i)
        nameList_->item(i)->setCheckState(names.contains(nameList_->item(i)->text()) ? Qt::Checked
                                                                                     : Qt::Unchecked);
}

void LetterDialog::choosePiece(Piece piece) {
    pieceBox_->setCurrentIndex(int(piece));
}

void LetterDialog::schedulePreview() {
    previewTimer_->start();
}

void LetterDialog::insertField(int index) {
    // Index 0 is the prompt, and a negative index means no entry at all.
    if (index <= 0)
        return;
    // Goes in at the cursor and replaces a selection, if there is one. The focus then returns to
    // the letter, so the user can type on behind the field.
    body_->insertPlainText(fieldBox_->itemText(index));
    fieldBox_->setCurrentIndex(0);
    body_->setFocus();
}

void LetterDialog::paintPreview(QPrinter *printer) {
    // Never an error box while the user is still choosing: a failure shows an empty preview.
    PainterCanvas canvas(*printer);
    try {
        // The whole choice is looked up and then cut to the first three. With no contact the
        // function returns before a document is begun, which leaves the preview empty.
        const QList<Contact> contacts = chosenContacts().mid(0, PreviewContacts);
        if (contacts.isEmpty())
            return;
        if (isEnvelope(piece())) {
            QList<Contact> named;
            for (const Contact &contact : contacts)
                named << withLetterName(contact, letterOptions().nameOrder);
            PrintEnvelopes(canvas, named, letterOptions().sender, envelopeOf(piece()));
        } else {
            // Three contacts can still make many pages if the letter is long, so the callback also
            // limits the pages: it answers true at 5 pages done and false at 6, which stops the
            // drawing.
            PrintLetters(canvas, letterOptions(), contacts,
                         [](int done, int) { return done < PreviewPages; });
        }
    } catch (...) {
        // The look-up may throw before any page exists; only a document already begun has to be
        // aborted.
        if (canvas.documentOpen())
            canvas.abortDoc();
    }
}

// Saves first, so the texts are kept even if the job fails. All that follows runs inside
// runGuarded(): a thrown PrintError carries its text to the user, and a return leaves quietly.
void LetterDialog::run(Output output) {
    saveSettings();
    runGuarded([&] {
        const QList<Contact> contacts = chosenContacts();
        if (contacts.isEmpty())
            throw PrintError(QStringLiteral("Es ist kein Kontakt ausgewählt"));
        const LetterOptions options = letterOptions();
        const bool envelope = isEnvelope(piece());
        // A misspelt placeholder would affect all the letters, so it stops the job before anything
        // is drawn. Envelopes don't use these texts and skip the check. The line breaks keep the
        // three texts from running into one another.
        if (!envelope) {
            const QString problem =
                unknownFieldsProblem(options.body + u'\n' + options.subject + u'\n' + options.salutation);
            if (!problem.isEmpty())
                throw PrintError(problem);
        }
        // Filled for envelopes only; letters work from `contacts` and leave the name order to
        // their options.
        QList<Contact> named;
        if (envelope)
            for (const Contact &contact : contacts)
                named << withLetterName(contact, options.nameOrder);

        PageProgressDialog progress(this);
        const int envelopes = int(named.size());
        // Draws the whole job; false when it was cancelled. `pages` ends as the pages drawn.
        int pages = 0;
        // Captures by reference, so it may run only while this function's locals exist. Its result
        // is false after a cancel, and `pages` is set in either case.
        const auto job = [&](PageCanvas &canvas) {
            if (envelope) {
                const LabelRun run =
                    PrintEnvelopes(canvas, named, options.sender, envelopeOf(piece()),
                                   [&](int done) { return progress.update(done, envelopes); });
                pages = run.pages;
                return !run.cancelled;
            }
            const LetterRun run = PrintLetters(
                canvas, options, contacts, [&](int done, int total) { return progress.update(done, total); });
            pages = run.pages;
            return !run.cancelled;
        };
        const QPageSize paper = paperOf(piece());

        if (output == Output::Printer) {
            QPrinter &device = CurrentPrinter();
            // CurrentPrinter() returns a reference to a printer that outlasts this job, so its
            // paper is remembered and put back both after printing and before a PrintError is
            // passed on.
            const QPageSize ownPaper = device.pageLayout().pageSize();
            device.setPageSize(paper);
            try {
                // Declared inside the try block so that the canvas is gone, on success as on
                // failure, before the printer's paper is changed back.
                PrinterCanvas canvas(device);
                job(canvas);
            } catch (const PrintError &error) {
                device.setPageSize(ownPaper);
                // Keeps the printer's own message and adds that saving as PDF works without a
                // printer.
                throw PrintError(
                    error.message() +
                    QStringLiteral("\n\nOhne Drucker schreibt „Als PDF speichern…“ die Seiten in "
                                   "eine PDF-Datei."));
            }
            device.setPageSize(ownPaper);
            return;
        }

        const QString path = askPdfFileNameInLastFolder(this, QStringLiteral("Serienbrief/Ordner"),
                                                        envelope ? QStringLiteral("Umschlaege.pdf")
                                                                 : QStringLiteral("Serienbrief.pdf"));
        if (path.isEmpty())
            return;
        const QFileInfo target(path);
        // A false result, as after a cancel, ends here: the page count and the status bar stay as
        // they were.
        if (!writePdfFile(path, paper, job))
            return;
        lastPdfPages_ = pages;
        if (status_)
            status_->showMessage(QStringLiteral("PDF gespeichert: %1 (%2 %3)")
                                     .arg(QDir::toNativeSeparators(target.absoluteFilePath()),
                                          germanNumber(pages),
                                          pages == 1 ? QStringLiteral("Seite") : QStringLiteral("Seiten")));
    });
}

void LetterDialog::pdfClicked() {
    run(Output::Pdf);
}

void LetterDialog::printClicked() {
    run(Output::Printer);
}

// QDialog passes accepting, rejecting and closing through done(), so the texts are saved however
// the user leaves.
void LetterDialog::done(int result) {
    saveSettings();
    QDialog::done(result);
}

void LetterDialog::loadSettings() {
    QSettings settings = userSettings();
    settings.beginGroup(QStringLiteral("Serienbrief"));
    // A stored index beyond the list is pulled back into it: with four entries, 9 becomes 3.
    pieceBox_->setCurrentIndex(
        std::clamp(settings.value(QStringLiteral("Vorlage"), 0).toInt(), 0, pieceBox_->count() - 1));
    marks_->setChecked(settings.value(QStringLiteral("Marken"), true).toBool());
    sender_->setPlainText(settings.value(QStringLiteral("Absender")).toString());
    place_->setText(settings.value(QStringLiteral("Ort")).toString());
    subject_->setText(settings.value(QStringLiteral("Betreff")).toString());
    salutation_->setText(settings.value(QStringLiteral("Anrede")).toString());
    firstLast_->setChecked(settings.value(QStringLiteral("VornameZuerst"), false).toBool());
    body_->setPlainText(settings.value(QStringLiteral("Brieftext")).toString());
}

// The keys must match those in loadSettings(). The sender is stored as typed, with its blank
// lines, since only letterOptions() tidies it. Recipients and search text are not stored.
void LetterDialog::saveSettings() const {
    QSettings settings = userSettings();
    settings.beginGroup(QStringLiteral("Serienbrief"));
    settings.setValue(QStringLiteral("Vorlage"), pieceBox_->currentIndex());
    settings.setValue(QStringLiteral("Marken"), marks_->isChecked());
    settings.setValue(QStringLiteral("Absender"), sender_->toPlainText());
    settings.setValue(QStringLiteral("Ort"), place_->text());
    settings.setValue(QStringLiteral("Betreff"), subject_->text());
    settings.setValue(QStringLiteral("Anrede"), salutation_->text());
    settings.setValue(QStringLiteral("VornameZuerst"), firstLast_->isChecked());
    settings.setValue(QStringLiteral("Brieftext"), body_->toPlainText());
}

} // namespace kartolino

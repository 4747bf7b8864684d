/*
 * Lets the user pick a layout, its blocks and a title, then sends them to the printer, a preview
 * or a PDF file. A press of the start button freezes the choices into one job, a function that
 * draws on whatever canvas it is handed, and the target decides who calls it. While that job runs,
 * printing_ turns away a second start and the printer setup, and a wish to close is only noted in
 * closePending_ and carried out when the job ends. Errors thrown by the job are collected and
 * shown after it.
 */
#include "ui/print/print_choice_dialog.h"
#include "core/contact.h"
#include "ui/common/form_style.h"
#include "ui_print_choice_dialog.h"

#include "print/page_canvas.h"
#include "store/user_error.h"
#include "ui/common/accessibility.h"
#include "ui/common/desktop.h"
#include "ui/common/error_box.h"
#include "ui/print/print_file_dialog.h"
#include "ui/print/print_output.h"
#include "ui/print/printer_canvas.h"

#include <QDate>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStyle>

#include <ctime>
#include <cwchar>
#include <optional>

namespace kartolino {

namespace {

constexpr int TitleTypingLimit = 30;

// The date as the system writes it short ("%x" of LC_TIME): "16.12.2026" on a German system,
// where Qt's own short format would give "16.12.26".
QString systemShortDate(const QDate &date) {
    std::tm parts{};
    // std::tm counts years from 1900 and months from 0, so December 2026 becomes 126 and 11.
    parts.tm_year = date.year() - 1900;
    parts.tm_mon = date.month() - 1;
    parts.tm_mday = date.day();
    // Qt numbers Monday to Sunday 1 to 7, std::tm Sunday to Saturday 0 to 6; the remainder turns
    // Sunday's 7 into 0 and leaves the other days alone.
    parts.tm_wday = date.dayOfWeek() % 7;
    parts.tm_yday = date.dayOfYear() - 1;
    parts.tm_hour = 12;
    wchar_t text[128];
    const std::size_t length = std::wcsftime(text, std::size(text), L"%x", &parts);
    // A length of 0 means that the text did not fit or was empty. The buffer must not be read
    // then, so the ISO form steps in.
    if (length == 0)
        return date.toString(Qt::ISODate);
    return QString::fromWCharArray(text, static_cast<qsizetype>(length));
}

} // namespace

// `codePage` is kept by reference and must outlive the dialog; the names, the look-up and the
// contact are held as the dialog's own.
PrintChoiceDialog::PrintChoiceDialog(QWidget *parent, const CodePage &codePage, QStringList names,
                                     ContactLookup lookup, Contact shown)
    : QDialog(parent), ui(std::make_unique<Ui::PrintChoiceDialog>()), codePage_(codePage),
      names_(std::move(names)), lookup_(std::move(lookup)), shown_(std::move(shown)) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(241, 218);
    const QString icon = QStringLiteral(":/images/printer.png");
    if (QFile::exists(icon))
        setWindowIcon(QIcon(icon));
    ui->cancelButton->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    setFont(formFont(FormFace::SansSerif, 11));
    ui->titleEdit->setFont(formFont(FormFace::SansSerif, 11));
    nameAfterCaption(ui->titleLabel, ui->titleEdit,
                     QStringLiteral("Der Titel \u00FCber der gedruckten Adressliste"));
    // The choices may grow to the frames' right edge, the buttons keep their places.
    const int frameRight = 236 - 2;
    // Each choice may be as wide as the space between its own left edge and 234, so one starting
    // at x = 20 gets at most 214 pixels.
    for (QWidget *choice :
         std::initializer_list<QWidget *>{ui->allContactsRadio, ui->shownContactRadio, ui->labelRadio,
                                          ui->addressCheck, ui->emailUrlCheck, ui->notesCheck})
        fitToText(choice, frameRight - choice->x());
    fitToText(ui->titleLabel, width() - ui->titleLabel->x());
    for (QWidget *button :
         std::initializer_list<QWidget *>{ui->startButton, ui->setupButton, ui->cancelButton})
        fitToText(button, button->width());

    // Switching radio buttons fires toggled twice, once for the button going off and once for the
    // one going on; only the latter may act, or the two handlers would both set the options.
    connect(ui->allContactsRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            onAllContactsChosen();
    });
    connect(ui->shownContactRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            onShownContactChosen();
    });
    connect(ui->labelRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            onLabelChosen();
    });
    connect(ui->startButton, &QPushButton::clicked, this, &PrintChoiceDialog::onStartClicked);
    connect(ui->setupButton, &QPushButton::clicked, this, &PrintChoiceDialog::onSetupClicked);
    connect(ui->cancelButton, &QPushButton::clicked, this, &PrintChoiceDialog::onCancelClicked);
    // Typing stops at 30 characters; a longer default title stays whole until the user shortens it.
    limitTyping(ui->titleEdit, TitleTypingLimit);
}

PrintChoiceDialog::~PrintChoiceDialog() = default;

void PrintChoiceDialog::execute(QWidget *parent, const CodePage &codePage, const QStringList &names,
                                ContactLookup lookup, const Contact &shown, PrintTarget target) {
    // exec deletes the dialog when it ends because of WA_DeleteOnClose, so the pointer must not be
    // used after that call.
    auto *dialog = new PrintChoiceDialog(parent, codePage, names, std::move(lookup), shown);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setTarget(target);
    dialog->exec();
}

void PrintChoiceDialog::setTarget(PrintTarget target) {
    target_ = target;
    switch (target) {
    case PrintTarget::Printer:
        ui->startButton->setText(QStringLiteral("&Drucken"));
        setWindowTitle(QStringLiteral("Drucken"));
        break;
    case PrintTarget::Preview:
        ui->startButton->setText(QStringLiteral("&Vorschau"));
        setWindowTitle(QStringLiteral("Druckvorschau"));
        break;
    case PrintTarget::Pdf:
        ui->startButton->setText(QStringLiteral("&PDF…"));
        setWindowTitle(QStringLiteral("Als PDF speichern"));
        break;
    }
    fitToText(ui->startButton, ui->startButton->width());
}

// With neither of the two tested buttons checked, the layout stays at the default of PrintChoices.
// The block flags are read even while a label has their boxes disabled, so they can be true for a
// label too.
PrintChoices PrintChoiceDialog::choices() const {
    PrintChoices result;
    if (ui->shownContactRadio->isChecked())
        result.layout = PrintLayout::SingleContact;
    else if (ui->labelRadio->isChecked())
        result.layout = PrintLayout::AddressLabel;
    result.withAddress = ui->addressCheck->isChecked();
    result.withEmailUrl = ui->emailUrlCheck->isChecked();
    result.withNotes = ui->notesCheck->isChecked();
    result.title = ui->titleEdit->text();
    return result;
}

void PrintChoiceDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // A dialog can be shown again after being hidden; the flag keeps its position and an edited
    // title from being reset then.
    if (activated_)
        return;
    activated_ = true;
    // Half the dialog's size is taken off the centre of the free screen area: with 1920 x 1040
    // free at the origin, 959 - 120 and 519 - 108 put the corner at 839, 411.
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    onFirstShown();
}

void PrintChoiceDialog::onFirstShown() {
    // The words before the date take 18 characters, so a date of ten gives 28, while one longer
    // than twelve passes the typing limit.
    const QString title = QStringLiteral("Adressenliste vom ") + systemShortDate(QDate::currentDate());
    setWholeText(ui->titleEdit, title);
}

// Only the enabled state changes; the ticks survive a visit to the label choice and count again
// afterwards.
void PrintChoiceDialog::setOptionsEnabled(bool enabled) {
    ui->addressCheck->setEnabled(enabled);
    ui->emailUrlCheck->setEnabled(enabled);
    ui->notesCheck->setEnabled(enabled);
}

void PrintChoiceDialog::onAllContactsChosen() {
    setOptionsEnabled(true);
}
void PrintChoiceDialog::onShownContactChosen() {
    setOptionsEnabled(true);
}
void PrintChoiceDialog::onLabelChosen() {
    setOptionsEnabled(false);
}

void PrintChoiceDialog::keyPressEvent(QKeyEvent *event) {
    // Esc presses the cancel button, click sound included.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        ui->cancelButton->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PrintChoiceDialog::onCancelClicked() {
    Desktop::instance().playClick();
    reject();
}

void PrintChoiceDialog::reject() {
    // The print handler still uses this dialog; it closes it once the job is done.
    if (printing_) {
        // The window's close button ends up here as well, since QDialog turns a close into reject
        // and stays open if it is still visible afterwards.
        closePending_ = true;
        return;
    }
    QDialog::reject();
}

void PrintChoiceDialog::refuseWhilePrinting() {
    // A printing error like any other, but told without blocking, so that the running job goes on.
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Kartolino"),
                                QStringLiteral("Der Druckvorgang läuft."), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void PrintChoiceDialog::onStartClicked() {
    Desktop::instance().playClick();
    // A canvas set from outside can have a document open without this dialog printing, so both are
    // checked.
    if (printing_ || (canvas_ && canvas_->documentOpen())) {
        refuseWhilePrinting();
        return;
    }
    // The dialog stays usable while pages go out; the job prints what was chosen at the press,
    // and nothing the user does meanwhile reaches the job's canvas or starts another job.
    const PrintChoices chosen = choices();
    QString failure;
    printing_ = true;
    try {
        // The job refers to locals of this method and may only run before it returns. Each run
        // makes its own cursor, so repeated runs all start from the top.
        const CanvasJob job = [&](PageCanvas &canvas) {
            PrintCursor cursor;
            PrintDocument(canvas, cursor, codePage_, chosen, names_, lookup_, shown_);
        };
        if (target_ == PrintTarget::Preview) {
            // The preview does not use a canvas set through setCanvas; the other two targets
            // prefer it.
            showPrintPreview(this, job);
        } else if (target_ == PrintTarget::Pdf) {
            const QString path = askPdfFileName(this, QStringLiteral("Adressenliste.pdf"));
            // An empty path means no file was chosen: nothing is written and no error is shown.
            if (!path.isEmpty()) {
                if (canvas_)
                    job(*canvas_);
                else
                    writePdf(this, path, job);
            }
        } else if (canvas_) {
            job(*canvas_);
        } else {
            printWithProgress(this, job);
        }
    } catch (const UserError &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    // Both catch blocks lead here, so a failed job also frees the dialog for the next one. The
    // error box comes before the pending close, so a failure is still reported when the user
    // closed the dialog meanwhile.
    printing_ = false;
    if (!failure.isEmpty())
        showErrorBox(failure);
    if (closePending_) {
        closePending_ = false;
        QDialog::reject();
    }
}

void PrintChoiceDialog::onSetupClicked() {
    // This printer is not owned by the dialog, so paintingActive also catches painting on it that
    // printing_ knows nothing about.
    QPrinter &printer = CurrentPrinter();
    // The setup changes the printer a job may be painting on.
    if (printing_ || printer.paintingActive() || (canvas_ && canvas_->documentOpen())) {
        refuseWhilePrinting();
        return;
    }
    QPrintDialog dialog(&printer, this);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    // Only an accepted setup that leaves the printer writing PDF gets the PDF resolution; any
    // other output keeps the one it has.
    if (dialog.exec() == QDialog::Accepted && printer.outputFormat() == QPrinter::PdfFormat)
        printer.setResolution(PdfResolution);
}

} // namespace kartolino

#include "ui/editor/contact_editor.h"
#include "core/contact.h"
#include "ui/common/form_style.h"
#include "ui_contact_editor.h"

#include "ui/common/accessibility.h"
#include "ui/common/desktop.h"
#include "ui/common/error_box.h"
#include "ui/common/link_label.h"
#include "ui/common/message_box.h"
#include "ui/editor/memo_field.h"

#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <optional>

namespace kartolino {

namespace {

// Typing limits in UTF-16 units, in record order of the single-line fields.
constexpr int NameLimit = 40;
constexpr int PhoneLimit = 20;
constexpr int WebLimit = 200;
constexpr int AddressLimit = 150;
constexpr int RemarkLimit = 100;
constexpr int AddressLines = 5;
constexpr int RemarkLines = 4;

QIcon optionalIcon(const QString &path) {
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

} // namespace

namespace {

// Text pasted from macOS (or typed with a combining mark) comes decomposed: "Mu\u0308ller" is shown
// and counted as the "Müller" it is stored as.
void composeWhatIsTyped(QLineEdit *edit) {
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
        const QString composed = composedText(text);
        if (composed == text)
            return;
        const int cursor = int(composedText(text.left(edit->cursorPosition())).size());
        edit->setText(composed);
        edit->setCursorPosition(cursor);
    });
}

} // namespace

ContactEditor::ContactEditor(QWidget *parent, AddressBook &book,
                             std::optional<AddressBook::Replacing> editing)
    : QDialog(parent), ui(std::make_unique<Ui::ContactEditor>()), book_(book), editing_(editing) {
    ui->setupUi(this);
    applyLook();

    const std::pair<QLineEdit *, int> limits[] = {
        {ui->nameEdit, NameLimit},    {ui->phoneEdit, PhoneLimit},     {ui->faxEdit, PhoneLimit},
        {ui->mobileEdit, PhoneLimit}, {ui->workPhoneEdit, PhoneLimit}, {ui->emailEdit, WebLimit},
        {ui->urlEdit, WebLimit}};
    // A field filled from the display keeps its whole text; only typing stops at the limit.
    for (const auto &[edit, limit] : limits) {
        limitTyping(edit, limit);
        composeWhatIsTyped(edit);
    }
    ui->addressMemo->setTypingLimit(AddressLimit);
    ui->notesMemo->setTypingLimit(RemarkLimit);
    ui->addressMemo->setKeyPressHook([this](QChar &key) { filterAddressKey(key); });
    ui->notesMemo->setKeyPressHook([this](QChar &key) { filterRemarksKey(key); });

    ui->headingLabel->installEventFilter(this);
    connect(ui->okButton, &QPushButton::clicked, this, &ContactEditor::onOkClicked);
    connect(ui->cancelButton, &QPushButton::clicked, this, &ContactEditor::onCancelClicked);
}

ContactEditor::~ContactEditor() = default;

void ContactEditor::applyLook() {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(401, 308);
    setWindowIcon(programIcon());

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    setPalette(palette);
    setFont(kartolino::formFont(kartolino::FormFace::SansSerif, 11));

    QFont heading = kartolino::formFont(kartolino::FormFace::SansSerif, 19);
    ui->headingLabel->setFont(heading);
    for (QWidget *field : {static_cast<QWidget *>(ui->nameEdit), static_cast<QWidget *>(ui->addressMemo),
                           static_cast<QWidget *>(ui->phoneEdit), static_cast<QWidget *>(ui->faxEdit),
                           static_cast<QWidget *>(ui->mobileEdit), static_cast<QWidget *>(ui->workPhoneEdit),
                           static_cast<QWidget *>(ui->emailEdit), static_cast<QWidget *>(ui->urlEdit),
                           static_cast<QWidget *>(ui->notesMemo)})
        field->setFont(kartolino::formFont(kartolino::FormFace::Arial, 11));
    // The installed font may run wider than the designed one: a caption box grows to its text.
    for (QLabel *label : {ui->nameLabel, ui->addressLabel, ui->phoneLabel, ui->faxLabel, ui->mobileLabel,
                          ui->workPhoneLabel, ui->notesLabel})
        fitToText(label);

    ui->okButton->setIcon(optionalIcon(QStringLiteral(":/images/check.png")));
    ui->cancelButton->setIcon(optionalIcon(QStringLiteral(":/images/cancel.png")));
    for (QPushButton *button : {ui->okButton, ui->cancelButton}) {
        button->setIconSize(QSize(18, 18));
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    setHeading(ui->headingLabel->text());

    // For screen readers: each field named after its caption, with what it takes.
    const auto upTo = [](const char *what, int limit) {
        return QStringLiteral("%1, h\u00F6chstens %2 Zeichen").arg(QString::fromUtf8(what)).arg(limit);
    };
    nameAfterCaption(ui->nameLabel, ui->nameEdit,
                     upTo("Name des Kontakts, muss ausgef\u00FCllt sein", NameLimit));
    nameAfterCaption(ui->addressLabel, ui->addressMemo, upTo("Anschrift, mehrere Zeilen", AddressLimit));
    nameAfterCaption(ui->phoneLabel, ui->phoneEdit, upTo("Telefonnummer", PhoneLimit));
    nameAfterCaption(ui->faxLabel, ui->faxEdit, upTo("Faxnummer", PhoneLimit));
    nameAfterCaption(ui->mobileLabel, ui->mobileEdit, upTo("Handynummer", PhoneLimit));
    nameAfterCaption(ui->workPhoneLabel, ui->workPhoneEdit, upTo("Telefonnummer in der Firma", PhoneLimit));
    nameAfterCaption(ui->emailLabel, ui->emailEdit, upTo("E-Mail-Adresse", WebLimit),
                     QStringLiteral("E-Mail"));
    nameAfterCaption(ui->urlLabel, ui->urlEdit, upTo("Webadresse", WebLimit));
    nameAfterCaption(ui->notesLabel, ui->notesMemo, upTo("Bemerkung, mehrere Zeilen", RemarkLimit),
                     QStringLiteral("Bemerkung"));
    ui->okButton->setAccessibleDescription(QStringLiteral("Den Kontakt speichern"));
    ui->cancelButton->setAccessibleDescription(QStringLiteral("Schlie\u00DFen, ohne zu speichern"));
}

void ContactEditor::setHeading(const QString &heading) {
    // The heading grows to the right of its fixed left edge.
    ui->headingLabel->setText(heading);
    ui->headingLabel->resize(ui->headingLabel->sizeHint().width(), ui->headingLabel->height());
}

// ---- openers ----------------------------------------------------------------------------------

void ContactEditor::openNew(QWidget *parent, AddressBook &book) {
    ContactEditor dialog(parent, book);
    dialog.setHeading(QStringLiteral("Neuer Datensatz"));
    dialog.exec();
}

void ContactEditor::openForEdit(QWidget *parent, AddressBook &book, AddressBook::Replacing editing,
                                const Contact &shown) {
    ContactEditor dialog(parent, book, editing);
    dialog.setHeading(QStringLiteral("Datensatz bearbeiten"));
    dialog.setContact(shown);
    dialog.exec();
}

// ---- fields -----------------------------------------------------------------------------------

void ContactEditor::setContact(const Contact &texts) {
    originalName_ = texts.Name;
    const std::pair<QLineEdit *, const QString *> edits[] = {{ui->nameEdit, &texts.Name},
                                                             {ui->phoneEdit, &texts.Telefon},
                                                             {ui->faxEdit, &texts.Fax},
                                                             {ui->mobileEdit, &texts.Handy},
                                                             {ui->workPhoneEdit, &texts.Firmentelefon},
                                                             {ui->emailEdit, &texts.EMail},
                                                             {ui->urlEdit, &texts.URL}};
    for (const auto &[edit, text] : edits)
        setWholeText(edit, *text);
    ui->addressMemo->setText(texts.Anschrift);
    ui->notesMemo->setText(texts.Bemerkung);
}

Contact ContactEditor::contact() const {
    Contact texts;
    texts.Name = ui->nameEdit->text();
    texts.Anschrift = ui->addressMemo->text();
    texts.Telefon = ui->phoneEdit->text();
    texts.Fax = ui->faxEdit->text();
    texts.Handy = ui->mobileEdit->text();
    texts.Firmentelefon = ui->workPhoneEdit->text();
    texts.EMail = ui->emailEdit->text();
    texts.URL = ui->urlEdit->text();
    texts.Bemerkung = ui->notesMemo->text();
    composeTexts(texts);
    return texts;
}

void ContactEditor::filterAddressKey(QChar &key) {
    if (key == QLatin1Char('\r') && ui->addressMemo->shownLineCount() >= AddressLines)
        key = QChar();
}

void ContactEditor::filterRemarksKey(QChar &key) {
    if (key == QLatin1Char('\r') && ui->notesMemo->shownLineCount() >= RemarkLines)
        key = QChar();
}

// ---- showing, keys and dragging ---------------------------------------------------------------

void ContactEditor::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (activated_)
        return;
    activated_ = true;
    centreOnScreen(this);
    onFirstShown();
}

void ContactEditor::onFirstShown() {
    ui->nameEdit->setFocus(Qt::OtherFocusReason);
    ui->nameEdit->selectAll();
}

void ContactEditor::keyPressEvent(QKeyEvent *event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (event->key() == Qt::Key_Escape && plain) {
        // The multi-line fields keep Esc themselves; here it comes from a single-line field or a button.
        ui->cancelButton->click();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // No default button: Enter presses only a button that has the focus.
        if (auto *button = qobject_cast<QPushButton *>(focusWidget()); button && plain)
            button->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool ContactEditor::eventFilter(QObject *watched, QEvent *event) {
    if (watched != ui->headingLabel)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        onBackgroundPressed(static_cast<QMouseEvent *>(event));
        return true;
    case QEvent::MouseMove:
        if (dragging_) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            move(dragWindowStart_ + mouse->globalPosition().toPoint() - dragMouseStart_);
        }
        return true;
    case QEvent::MouseButtonRelease:
        dragging_ = false;
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}

void ContactEditor::onBackgroundPressed(QMouseEvent *event) {
    // The window system moves the window as if its title bar were dragged; where it cannot, the
    // heading moves it with the mouse itself.
    if (QWindow *window = windowHandle(); window && window->startSystemMove())
        return;
    dragging_ = true;
    dragMouseStart_ = event->globalPosition().toPoint();
    dragWindowStart_ = pos();
}

// ---- Ok and cancel ----------------------------------------------------------------------------

void ContactEditor::onCancelClicked() {
    Desktop::instance().playClick();
    reject();
}

void ContactEditor::refuseName(const QString &caption, const QString &text) {
    showMessageBox({caption, text, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::NoButton, this});
    onFirstShown();
}

void ContactEditor::onOkClicked() {
    Desktop::instance().playClick();
    const Contact texts = contact();
    const QString stored = book_.storedName(texts.Name);
    // A record without a name is a deleted one to the store: the next delete would wipe it out.
    if (stored.isEmpty()) {
        refuseName(QStringLiteral("Name fehlt"), QStringLiteral("Bitte geben Sie einen Namen ein!"));
        return;
    }
    // Names are the contacts' keys: a second contact of the same name could never be shown.
    if (book_.isNameTaken(stored, editing_ ? originalName_ : QString())) {
        refuseName(QStringLiteral("Name schon vorhanden"), QStringLiteral("Der Name existiert bereits!"));
        return;
    }
    written_ = false;
    // Nothing written: the input stays for another try. Written but not reopened: the list and
    // the display already show the record, and a second Ok would save it twice.
    if (!runGuarded([&] { saveContact(texts); }) && !written_)
        return;
    accept();
}

void ContactEditor::saveContact(const Contact &texts) {
    written_ = false;
    try {
        book_.save(texts, editing_, &written_);
    } catch (const ChangedOutsideError &) {
        // The list was made again: the next Ok changes the contact where it is now, or saves it as
        // a new one if someone else deleted it meanwhile.
        if (editing_)
            editing_ = book_.locate(originalName_);
        throw;
    }
}

} // namespace kartolino

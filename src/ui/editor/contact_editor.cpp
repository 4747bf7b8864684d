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
        {ui->Edit1, NameLimit},  {ui->Edit2, PhoneLimit}, {ui->Edit3, PhoneLimit}, {ui->Edit4, PhoneLimit},
        {ui->Edit5, PhoneLimit}, {ui->Edit6, WebLimit},   {ui->Edit7, WebLimit}};
    // A field filled from the display keeps its whole text; only typing stops at the limit.
    for (const auto &[edit, limit] : limits) {
        limitTyping(edit, limit);
        composeWhatIsTyped(edit);
    }
    ui->Memo1->setTypingLimit(AddressLimit);
    ui->Memo2->setTypingLimit(RemarkLimit);
    ui->Memo1->setKeyPressHook([this](QChar &key) { filterAddressKey(key); });
    ui->Memo2->setKeyPressHook([this](QChar &key) { filterRemarksKey(key); });

    ui->Label10->installEventFilter(this);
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
    ui->Label10->setFont(heading);
    for (QWidget *field : {static_cast<QWidget *>(ui->Edit1), static_cast<QWidget *>(ui->Memo1),
                           static_cast<QWidget *>(ui->Edit2), static_cast<QWidget *>(ui->Edit3),
                           static_cast<QWidget *>(ui->Edit4), static_cast<QWidget *>(ui->Edit5),
                           static_cast<QWidget *>(ui->Edit6), static_cast<QWidget *>(ui->Edit7),
                           static_cast<QWidget *>(ui->Memo2)})
        field->setFont(kartolino::formFont(kartolino::FormFace::Arial, 11));
    // The installed font may run wider than the designed one: a caption box grows to its text.
    for (QLabel *label : {ui->Label1, ui->Label2, ui->Label3, ui->Label4, ui->Label5, ui->Label6, ui->Label9})
        fitToText(label);

    ui->okButton->setIcon(optionalIcon(QStringLiteral(":/images/check.png")));
    ui->cancelButton->setIcon(optionalIcon(QStringLiteral(":/images/cancel.png")));
    for (QPushButton *button : {ui->okButton, ui->cancelButton}) {
        button->setIconSize(QSize(18, 18));
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    setHeading(ui->Label10->text());

    // For screen readers: each field named after its caption, with what it takes.
    const auto upTo = [](const char *what, int limit) {
        return QStringLiteral("%1, h\u00F6chstens %2 Zeichen").arg(QString::fromUtf8(what)).arg(limit);
    };
    nameAfterCaption(ui->Label1, ui->Edit1, upTo("Name des Kontakts, muss ausgef\u00FCllt sein", NameLimit));
    nameAfterCaption(ui->Label2, ui->Memo1, upTo("Anschrift, mehrere Zeilen", AddressLimit));
    nameAfterCaption(ui->Label3, ui->Edit2, upTo("Telefonnummer", PhoneLimit));
    nameAfterCaption(ui->Label4, ui->Edit3, upTo("Faxnummer", PhoneLimit));
    nameAfterCaption(ui->Label5, ui->Edit4, upTo("Handynummer", PhoneLimit));
    nameAfterCaption(ui->Label6, ui->Edit5, upTo("Telefonnummer in der Firma", PhoneLimit));
    nameAfterCaption(ui->Label7, ui->Edit6, upTo("E-Mail-Adresse", WebLimit), QStringLiteral("E-Mail"));
    nameAfterCaption(ui->Label8, ui->Edit7, upTo("Webadresse", WebLimit));
    nameAfterCaption(ui->Label9, ui->Memo2, upTo("Bemerkung, mehrere Zeilen", RemarkLimit),
                     QStringLiteral("Bemerkung"));
    ui->okButton->setAccessibleDescription(QStringLiteral("Den Kontakt speichern"));
    ui->cancelButton->setAccessibleDescription(QStringLiteral("Schlie\u00DFen, ohne zu speichern"));
}

void ContactEditor::setHeading(const QString &heading) {
    // The heading grows to the right of its fixed left edge.
    ui->Label10->setText(heading);
    ui->Label10->resize(ui->Label10->sizeHint().width(), ui->Label10->height());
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
    const std::pair<QLineEdit *, const QString *> edits[] = {
        {ui->Edit1, &texts.Name},  {ui->Edit2, &texts.Telefon},       {ui->Edit3, &texts.Fax},
        {ui->Edit4, &texts.Handy}, {ui->Edit5, &texts.Firmentelefon}, {ui->Edit6, &texts.EMail},
        {ui->Edit7, &texts.URL}};
    for (const auto &[edit, text] : edits)
        setWholeText(edit, *text);
    ui->Memo1->setText(texts.Anschrift);
    ui->Memo2->setText(texts.Bemerkung);
}

Contact ContactEditor::contact() const {
    Contact texts;
    texts.Name = ui->Edit1->text();
    texts.Anschrift = ui->Memo1->text();
    texts.Telefon = ui->Edit2->text();
    texts.Fax = ui->Edit3->text();
    texts.Handy = ui->Edit4->text();
    texts.Firmentelefon = ui->Edit5->text();
    texts.EMail = ui->Edit6->text();
    texts.URL = ui->Edit7->text();
    texts.Bemerkung = ui->Memo2->text();
    composeTexts(texts);
    return texts;
}

void ContactEditor::filterAddressKey(QChar &key) {
    if (key == QLatin1Char('\r') && ui->Memo1->shownLineCount() >= AddressLines)
        key = QChar();
}

void ContactEditor::filterRemarksKey(QChar &key) {
    if (key == QLatin1Char('\r') && ui->Memo2->shownLineCount() >= RemarkLines)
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
    ui->Edit1->setFocus(Qt::OtherFocusReason);
    ui->Edit1->selectAll();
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
    if (watched != ui->Label10)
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

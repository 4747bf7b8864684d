#include "ui/editor/addfrm.h"
#include "core/contact.h"
#include "ui/common/form_style.h"
#include "ui_addfrm.h"

#include "store/codepage.h"
#include "ui/common/desktop.h"
#include "ui/main/mainwindow.h"
#include "ui/editor/memo_field.h"
#include "ui/main/namelist.h"
#include "store/record_store.h"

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

// Restores EditMode however the modal run ends.
struct EditModeScope {
    TForm1 &form;
    explicit EditModeScope(TForm1 &f) : form(f) { form.EditMode = true; }
    ~EditModeScope() { form.EditMode = false; }
    EditModeScope(const EditModeScope &) = delete;
    EditModeScope &operator=(const EditModeScope &) = delete;
};

} // namespace

TAddFrm::TAddFrm(TForm1 &form) : QDialog(&form), ui(std::make_unique<Ui::TAddFrm>()), form_(form) {
    ui->setupUi(this);
    applyLook();

    const std::pair<QLineEdit *, int> limits[] = {
        {ui->Edit1, NameLimit},  {ui->Edit2, PhoneLimit}, {ui->Edit3, PhoneLimit}, {ui->Edit4, PhoneLimit},
        {ui->Edit5, PhoneLimit}, {ui->Edit6, WebLimit},   {ui->Edit7, WebLimit}};
    // A field filled from the display keeps its whole text; only typing stops at the limit.
    for (const auto &[edit, limit] : limits)
        limitTyping(edit, limit);
    ui->Memo1->setTypingLimit(AddressLimit);
    ui->Memo2->setTypingLimit(RemarkLimit);
    ui->Memo1->setKeyPressHook([this](QChar &key) { Memo1KeyPress(key); });
    ui->Memo2->setKeyPressHook([this](QChar &key) { Memo2KeyPress(key); });

    ui->Label10->installEventFilter(this);
    connect(ui->OkBtn, &QPushButton::clicked, this, &TAddFrm::BitBtn1Click);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &TAddFrm::CancelBtnClick);
}

TAddFrm::~TAddFrm() = default;

void TAddFrm::applyLook() {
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

    ui->OkBtn->setIcon(optionalIcon(QStringLiteral(":/images/check.png")));
    ui->CancelBtn->setIcon(optionalIcon(QStringLiteral(":/images/cancel.png")));
    for (QPushButton *button : {ui->OkBtn, ui->CancelBtn}) {
        button->setIconSize(QSize(18, 18));
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    setHeading(ui->Label10->text());
}

void TAddFrm::setHeading(const QString &heading) {
    // The heading grows to the right of its fixed left edge.
    ui->Label10->setText(heading);
    ui->Label10->resize(ui->Label10->sizeHint().width(), ui->Label10->height());
}

// ---- openers ----------------------------------------------------------------------------------

void TAddFrm::openNew(TForm1 &form) {
    TAddFrm dialog(form);
    dialog.setHeading(QStringLiteral("Neuer Datensatz"));
    dialog.exec();
}

void TAddFrm::openForEdit(TForm1 &form) {
    if (form.names().count() == 0)
        return;
    EditModeScope editing(form);
    TAddFrm dialog(form);
    dialog.setHeading(QStringLiteral("Datensatz bearbeiten"));
    dialog.setContact(form.displayedContact());
    dialog.exec();
}

// ---- fields -----------------------------------------------------------------------------------

void TAddFrm::setContact(const Contact &texts) {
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

Contact TAddFrm::contact() const {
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
    return texts;
}

void TAddFrm::Memo1KeyPress(QChar &key) {
    if (key == QLatin1Char('\r') && ui->Memo1->shownLineCount() >= AddressLines)
        key = QChar();
}

void TAddFrm::Memo2KeyPress(QChar &key) {
    if (key == QLatin1Char('\r') && ui->Memo2->shownLineCount() >= RemarkLines)
        key = QChar();
}

// ---- showing, keys and dragging ---------------------------------------------------------------

void TAddFrm::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (activated_)
        return;
    activated_ = true;
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    FormActivate();
}

void TAddFrm::FormActivate() {
    ui->Edit1->setFocus(Qt::OtherFocusReason);
    ui->Edit1->selectAll();
}

void TAddFrm::keyPressEvent(QKeyEvent *event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (event->key() == Qt::Key_Escape && plain) {
        // The multi-line fields keep Esc themselves; here it comes from a single-line field or a button.
        ui->CancelBtn->click();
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

bool TAddFrm::eventFilter(QObject *watched, QEvent *event) {
    if (watched != ui->Label10)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        BgMouseDown(static_cast<QMouseEvent *>(event));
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

void TAddFrm::BgMouseDown(QMouseEvent *event) {
    // The window system moves the window as if its title bar were dragged; where it cannot, the
    // heading moves it with the mouse itself.
    if (QWindow *window = windowHandle(); window && window->startSystemMove())
        return;
    dragging_ = true;
    dragMouseStart_ = event->globalPosition().toPoint();
    dragWindowStart_ = pos();
}

// ---- Ok and cancel ----------------------------------------------------------------------------

void TAddFrm::CancelBtnClick() {
    Desktop::instance().playClick();
    reject();
}

QString TAddFrm::storedName(const QString &typed) const {
    ShortString<40> field{};
    storeField(field, typed, form_.codePage());
    return readField(field, form_.codePage());
}

bool TAddFrm::nameTaken(const QString &stored) const {
    // Saving a contact under its own name stays allowed, also where the file holds it twice.
    if (form_.EditMode && stored == originalName_)
        return false;
    const NameListModel &names = form_.names().model();
    const int n = names.count();
    for (int i = 0; i < n; ++i)
        if (names.textAt(i) == stored)
            return true;
    return false;
}

void TAddFrm::refuseName(const QString &caption, const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, this);
    box.exec();
    FormActivate();
}

void TAddFrm::BitBtn1Click() {
    Desktop::instance().playClick();
    const Contact texts = contact();
    const QString stored = storedName(texts.Name);
    // A record without a name is a deleted one to the store: the next delete would wipe it out.
    if (stored.isEmpty()) {
        refuseName(QStringLiteral("Name fehlt"), QStringLiteral("Bitte geben Sie einen Namen ein!"));
        return;
    }
    // Names are the contacts' keys: a second contact of the same name could never be shown.
    if (nameTaken(stored)) {
        refuseName(QStringLiteral("Name schon vorhanden"), QStringLiteral("Der Name existiert bereits!"));
        return;
    }
    written_ = false;
    if (!TForm1::runGuarded([&] { AddEntry(texts); })) {
        // Nothing was written: the input stays for another try.
        if (!written_)
            return;
        // Written, but the file could not be opened again; list and display already show the record.
        accept();
        return;
    }
    TForm1::runGuarded([this] { form_.SeekRecord(); });
    accept();
}

void TAddFrm::AddEntry(const Contact &texts) {
    RecordStore &store = form_.store();
    NameList &names = form_.names();
    written_ = false;

    int position = 0;
    bool replacing = false;
    if (!store.RecordFileExists()) {
        store.CreateRecordFile();
    } else {
        // A reopen that failed in an earlier save left the file closed: open it here, or that one
        // failure would make every later save fail too.
        if (!store.IsOpen()) {
            store.OpenRecordFile();
            store.CountRecords();
        }
        replacing = form_.EditMode;
        position = form_.EditMode ? form_.CurrentRecordPos : store.recordCount();
    }

    TAddressRecord record = store.recordBuffer();
    storeContact(record, texts, form_.codePage());
    store.WriteRecordAt(position, record);
    written_ = true;
    const QString stored = readField(record.Name, form_.codePage());

    // The record is on file now: the list follows it even if the reopen fails.
    std::optional<StoreError> reopenFailure;
    try {
        store.CloseRecordFile();
        store.OpenRecordFile();
        store.CountRecords();
    } catch (const StoreError &error) {
        reopenFailure = error;
    }
    form_.setTotal(store.recordCount());

    if (replacing)
        names.remove(form_.CurrentIndex);
    names.add(stored);
    form_.CurrentIndex = names.findExact(stored);
    names.select(form_.CurrentIndex);
    form_.setCurrentNumber(form_.CurrentIndex + 1);

    if (reopenFailure) {
        // No look-up can run on a closed file, so the display would stay on the previous contact
        // while the new name is selected, and a following edit would change the wrong one. The
        // buffer still holds the record just written: show that one.
        form_.showContact(readContact(store.recordBuffer(), form_.codePage()));
        form_.CurrentRecordPos = position;
        throw *reopenFailure;
    }
}

} // namespace kartolino

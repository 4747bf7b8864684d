#include "ui/main/mainwindow.h"

#include "core/contact.h"
#include "ui/about/aboutfrm.h"
#include "ui/editor/addfrm.h"
#include "store/codepage.h"
#include "ui/common/desktop.h"
#include "ui/common/error_box.h"
#include "ui/common/form_style.h"
#include "ui/print/print_frm.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>
#include <algorithm>
#include <branding.h>

using kartolino::Contact;
using kartolino::Desktop;
using kartolino::ListIndexError;
using kartolino::NameList;
using kartolino::NameListModel;
using kartolino::RecordStore;
using kartolino::showErrorBox;
using kartolino::StoreError;
using kartolino::TAboutFrm;
using kartolino::TPrintFrm;

namespace {

void setTextColour(QWidget *widget, const QColor &colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

QPixmap optionalPixmap(const QString &path) {
    return QFile::exists(path) ? QPixmap(path) : QPixmap();
}

QIcon pictureButtonIcon(const QString &normal, const QString &disabled) {
    QIcon icon;
    const QPixmap up = optionalPixmap(normal);
    if (!up.isNull())
        icon.addPixmap(up, QIcon::Normal);
    const QPixmap greyed = optionalPixmap(disabled);
    if (!greyed.isNull())
        icon.addPixmap(greyed, QIcon::Disabled);
    return icon;
}

// The search's comparison: code units compared as numbers with only a to z folded to capitals;
// a text that has ended compares as 0.
int comparePrefix(QStringView a, QStringView b) {
    for (qsizetype i = 0;; ++i) {
        char16_t x = i < a.size() ? a[i].unicode() : 0;
        char16_t y = i < b.size() ? b[i].unicode() : 0;
        if (x >= u'a' && x <= u'z')
            x -= 0x20;
        if (y >= u'a' && y <= u'z')
            y -= 0x20;
        if (x != y)
            return int(x) - int(y);
        if (x == 0)
            return 0;
    }
}

} // namespace

TForm1::TForm1(const QString &dataFolder, const kartolino::CodePage &codePage, QWidget *parent,
               std::shared_ptr<kartolino::RecordFileIo> io)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()), codePage_(codePage),
      store_(std::make_unique<RecordStore>(codePage, QDir(dataFolder).filePath(QStringLiteral("Records.dat")),
                                           QDir(dataFolder).filePath(QStringLiteral("RecTemp.dat")), std::move(io))),
      dataFolder_(dataFolder) {
    ui->setupUi(this);
    names_ = std::make_unique<NameList>(new NameListModel(this), ui->ListBox1);
    applyLook();

    connect(
        ui->ListBox1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this](const QItemSelection &, const QItemSelection &deselected) { listUserSelection(deselected); });
    // A click on the entry that is already selected changes nothing in the view but still counts.
    connect(ui->ListBox1, &QAbstractItemView::clicked, this, [this] {
        if (!pressChangedSelection_)
            ListBox1Click();
    });
    ui->ListBox1->viewport()->installEventFilter(this);
    ui->Label17->installEventFilter(this);

    connect(ui->Edit7, &QLineEdit::textChanged, this, &TForm1::Edit7Change);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(ui->Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(ui->Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(ui->Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(ui->SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(ui->SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);

    FormCreate();
    ui->ListBox1->setFocus();
}

TForm1::~TForm1() = default;

void TForm1::applyLook() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(544, 538);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    setWindowIcon(kartolino::programIcon());

    // The window in the desktop's menu colour; labels black, fields white with black text.
    QPalette palette = this->palette();
    const QColor menuColour = QApplication::palette("QMenu").color(QPalette::Window);
    palette.setColor(QPalette::Window, menuColour);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    setPalette(palette);
    setFont(kartolino::formFont(kartolino::FormFace::SansSerif, 14));

    for (QWidget *w : {static_cast<QWidget *>(ui->Label2), static_cast<QWidget *>(ui->Label3),
                       static_cast<QWidget *>(ui->Label14), static_cast<QWidget *>(ui->Label15)})
        w->setFont(kartolino::formFont(kartolino::FormFace::SansSerif, 14));
    for (QWidget *w :
         {ui->Label13, ui->Label6, ui->Label7, ui->Label8, ui->Label9, ui->Label10, ui->Label11, ui->Label12})
        w->setFont(kartolino::formFont(kartolino::FormFace::SansSerif, 11));
    for (QWidget *w :
         {ui->Button1, ui->Button2, ui->Button3, ui->Button4, ui->Button5, ui->Button6, ui->Button7})
        w->setFont(kartolino::formFont(kartolino::FormFace::SansSerif, 11));
    for (QWidget *w : {static_cast<QWidget *>(ui->Edit7), static_cast<QWidget *>(ui->ListBox1),
                       static_cast<QWidget *>(ui->Memo1), static_cast<QWidget *>(ui->Edit1),
                       static_cast<QWidget *>(ui->Edit2), static_cast<QWidget *>(ui->Edit3),
                       static_cast<QWidget *>(ui->Edit4), static_cast<QWidget *>(ui->Edit5),
                       static_cast<QWidget *>(ui->Edit6), static_cast<QWidget *>(ui->Memo2)})
        w->setFont(kartolino::formFont(kartolino::FormFace::SansSerif, 13));
    for (QLabel *counter : {ui->Label4, ui->Label5}) {
        counter->setFont(kartolino::formFont(kartolino::FormFace::SansSerif, 13));
        setTextColour(counter, Qt::red);
    }
    ui->Label1->setFont(kartolino::formFont(kartolino::FormFace::TimesNewRoman, 24, true));
    ui->Label1->setVisible(false);

    const QString reseller = QString::fromUtf8(kartolino::branding::ResellerName);
    ui->LabVisit->setText(reseller + QStringLiteral(" besuchen?"));
    QFont link = kartolino::formFont(kartolino::FormFace::SansSerif, 14);
    link.setUnderline(true);
    ui->Label17->setFont(link);
    setTextColour(ui->Label17, Qt::blue);
    ui->Label17->setText(reseller);

    // The labels size themselves to their text, as the designed ones did; the installed fonts run
    // a little wider than the originals. The credit line must still end before the reseller's name.
    for (QLabel *label :
         {ui->Label2, ui->Label3, ui->Label14, ui->Label13, ui->Label6, ui->Label7, ui->Label8, ui->Label9,
          ui->Label10, ui->Label11, ui->Label12, ui->Label15, ui->Label17, ui->LabVisit})
        kartolino::fitToText(label);
    const int room = ui->Label17->x() - 4 - ui->Label15->x();
    if (ui->Label15->width() > room) {
        QFont narrower = ui->Label15->font();
        narrower.setStretch(std::max(80, room * 100 / ui->Label15->width()));
        ui->Label15->setFont(narrower);
        ui->Label15->resize(room, ui->Label15->height());
    }

    // Read-only fields can still be focused, and their text selected and copied.
    for (QPlainTextEdit *memo : {ui->Memo1, ui->Memo2}) {
        memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        memo->setTabChangesFocus(true);
    }

    ui->Image1->setPixmap(optionalPixmap(QStringLiteral(":/images/logo.png")));
    ui->SpeedButton1->setIcon(pictureButtonIcon(QStringLiteral(":/images/letter.png"),
                                                QStringLiteral(":/images/letter_disabled.png")));
    ui->SpeedButton2->setIcon(pictureButtonIcon(QStringLiteral(":/images/computers.png"),
                                                QStringLiteral(":/images/computers_disabled.png")));
    for (QToolButton *b : {ui->SpeedButton1, ui->SpeedButton2})
        b->setIconSize(QSize(21, 21));

    QStatusBar *bar = ui->StatusBar1;
    bar->setFixedHeight(19);
    bar->setSizeGripEnabled(false);
    auto *statusPanel1 =
        new QLabel(QStringLiteral("© %1 %2").arg(QString::fromUtf8(kartolino::branding::RightsYear),
                                                 QString::fromUtf8(kartolino::branding::MakerName)),
                   bar);
    statusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    statusPanel1->setAlignment(Qt::AlignCenter);
    statusPanel1->setFixedWidth(250);
    auto *statusPanel2 = new QLabel(QStringLiteral("Reseller: ") + reseller + QStringLiteral(" "), bar);
    statusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    statusPanel2->setAlignment(Qt::AlignCenter);
    bar->addWidget(statusPanel1, 0);
    bar->addWidget(statusPanel2, 1);
}

// ---- start and end ----------------------------------------------------------------------------

void TForm1::FormCreate() {
    runGuarded([this] {
        store_->DeleteTempFile();
        if (store_->RecordFileExists()) {
            store_->OpenRecordFile();
            setTotal(store_->CountRecords());
            if (store_->recordCount() > 0) {
                // One block read and one sort, rather than a look-up and an insertion per record.
                // A read that fails part-way (the file was cut short meanwhile) still lists the
                // names read before it, as adding them one record at a time would have.
                QStringList names;
                try {
                    store_->ReadAllNames(names);
                } catch (const StoreError &) {
                    names_->assign(names);
                    throw;
                }
                names_->assign(names);
                showFirstEntry();
            }
            return;
        }
        QMessageBox question(QMessageBox::NoIcon, QStringLiteral("Tabelle fehlt"),
                             QStringLiteral("Datendatei ist nicht vorhanden. Neue erstellen?"),
                             QMessageBox::Yes | QMessageBox::No);
        question.setDefaultButton(QMessageBox::Yes);
        if (question.exec() != QMessageBox::Yes)
            return;
        store_->CreateRecordFile();
        store_->OpenRecordFile();
        setTotal(0);
        CurrentIndex = 0;
    });
}

void TForm1::closeEvent(QCloseEvent *event) {
    FormClose();
    event->accept();
}

void TForm1::FormClose() {
    if (!ui->rbYes->isChecked())
        return;
    if (kartolino::Desktop::instance().openUrl(QString::fromUtf8(kartolino::branding::ResellerExitUrl)))
        return;
    QMessageBox warning(QMessageBox::Warning, QStringLiteral("Uh-Oh"),
                        QStringLiteral("Homepage nicht erreichbar"), QMessageBox::Ok);
    warning.exec();
}

void TForm1::Button1Click() {
    close();
}

// ---- name list and display --------------------------------------------------------------------

void TForm1::SeekRecord() {
    const int n = names_->count();
    if (n == 0)
        return;
    const QString name = names_->text(names_->selectedIndex());
    const int position = store_->FindRecordByName(name, n);
    if (position < 0)
        return;
    showContact(kartolino::readContact(store_->recordBuffer(), codePage_));
    names_->select(CurrentIndex);
    CurrentRecordPos = position;
}

void TForm1::listUserSelection(const QItemSelection &deselected) {
    if (names_->isProgramChange())
        return;
    pressChangedSelection_ = true;
    // A list box keeps its one selected entry: Ctrl+click does not take it away.
    if (names_->selectedIndex() < 0 && !deselected.isEmpty()) {
        names_->select(deselected.indexes().first().row());
        return;
    }
    ListBox1Click();
}

void TForm1::ListBox1Click() {
    runGuarded([this] {
        if (names_->count() == 0)
            return;
        CurrentIndex = names_->selectedIndex();
        setCurrentNumber(CurrentIndex + 1);
        SeekRecord();
    });
}

void TForm1::showFirstEntry() {
    CurrentIndex = 0;
    if (names_->count() == 0) {
        clearDisplay();
        setCurrentNumber(0);
        return;
    }
    names_->select(0);
    setCurrentNumber(1);
    SeekRecord();
}

Contact TForm1::displayedContact() const {
    return shown_;
}

void TForm1::showContact(const Contact &texts) {
    // The texts are kept as they are: the memos would turn a stored CR LF into a plain line feed.
    shown_ = texts;
    ui->Label1->setText(texts.Name);
    ui->Memo1->setPlainText(texts.Anschrift);
    ui->Edit1->setText(texts.Telefon);
    ui->Edit2->setText(texts.Fax);
    ui->Edit3->setText(texts.Handy);
    ui->Edit4->setText(texts.Firmentelefon);
    ui->Edit5->setText(texts.EMail);
    ui->Edit6->setText(texts.URL);
    ui->Memo2->setPlainText(texts.Bemerkung);
}

void TForm1::clearDisplay() {
    showContact(Contact{});
}

void TForm1::setCurrentNumber(int number) {
    ui->Label4->setText(QString::number(number));
}

void TForm1::setTotal(int total) {
    ui->Label5->setText(QString::number(total));
}

// ---- search -----------------------------------------------------------------------------------

int TForm1::FindNameByPrefix() const {
    const QString typed = ui->Edit7->text();
    const NameListModel &list = names_->model();
    const qsizetype k = typed.size();
    int lo = 0;
    int hi = list.count() - 1;
    while (hi >= lo) {
        const int mid = lo + (hi - lo) / 2;
        const int c = comparePrefix(typed, QStringView(list.textAt(mid)).left(k));
        if (c > 0)
            lo = mid + 1;
        else if (c < 0)
            hi = mid - 1;
        else
            return mid;
    }
    // The halving assumes code-unit order, but the list is collated: umlauts, ß and other letters
    // sort elsewhere. Before reporting a miss, look for any entry that begins with the text.
    for (int i = 0; i < list.count(); ++i)
        if (list.textAt(i).startsWith(typed, Qt::CaseInsensitive))
            return i;
    return -1;
}

void TForm1::Edit7Change() {
    runGuarded([this] {
        const int i = FindNameByPrefix();
        if (i == -1) {
            kartolino::Desktop::instance().beep();
            return;
        }
        CurrentIndex = i;
        names_->select(i);
        SeekRecord();
        setCurrentNumber(i + 1);
    });
}

// ---- delete -----------------------------------------------------------------------------------

void TForm1::Button5Click() {
    bool compacting = false;
    const bool completed = runGuarded([this, &compacting] {
        if (names_->count() == 0)
            return;
        QMessageBox question(QMessageBox::Question, QStringLiteral("Datensatz löschen"),
                             QStringLiteral("Sie möchten \"") + ui->Label1->text() +
                                 QStringLiteral("\" löschen?"),
                             QMessageBox::Yes | QMessageBox::No);
        question.setDefaultButton(QMessageBox::No);
        if (question.exec() != QMessageBox::Yes)
            return;
        const int n = names_->count();
        const QString name = names_->text(CurrentIndex);
        const int position = store_->FindRecordByName(name, n);
        if (position >= 0)
            store_->BlankRecordAt(position);
        names_->remove(CurrentIndex);
        compacting = true;
        store_->CompactRecordFile();
        compacting = false;
        setTotal(store_->recordCount());
        showFirstEntry();
    });
    if (!completed && compacting)
        relistFromFile();
}

// After a compaction that stopped part-way the file may still hold the blanked record, or be
// closed: list what it holds now, so that list, selection and display agree with it again.
void TForm1::relistFromFile() {
    try {
        if (!store_->IsOpen())
            store_->OpenRecordFile();
        setTotal(store_->CountRecords());
        names_->assign(store_->ReadAllNames());
        showFirstEntry();
    } catch (const std::exception &) {
        // The first error has been shown; an unreadable file leaves nothing to list. The total
        // still tells what the file holds: its measured count, or 0 when it cannot be opened.
        names_->assign({});
        CurrentIndex = 0;
        clearDisplay();
        setCurrentNumber(0);
        int total = 0;
        if (store_->IsOpen()) {
            try {
                total = store_->CountRecords();
            } catch (const StoreError &) {
            }
        }
        setTotal(total);
    }
}

// ---- other commands ---------------------------------------------------------------------------

void TForm1::Button3Click() {
    QMessageBox help(QMessageBox::NoIcon, QStringLiteral("Information"),
                     // Qt's labels break lines only at a line feed, not at a lone carriage return.
                     QStringLiteral("Kartolino ist so einfach zu bedienen\ndas keine Hilfe benötigt wird!"),
                     QMessageBox::Ok);
    help.exec();
}

void TForm1::Button7Click() {
    kartolino::TAddFrm::openNew(*this);
}

void TForm1::Button6Click() {
    kartolino::TAddFrm::openForEdit(*this);
}

void TForm1::Button4Click() {
    runGuarded([this] {
        TPrintFrm::execute(
            this, codePage_, names_->texts(),
            [this](const QStringList &n) { return kartolino::findContactsByName(store(), n); },
            displayedContact());
    });
}

void TForm1::Button2Click() {
    TAboutFrm::showAbout(this);
}

// The shell's answer is of no interest here: a missing mail program or browser shows nothing.
void TForm1::SpeedButton1Click() {
    const QString mail = displayedContact().EMail;
    if (!mail.isEmpty())
        Desktop::instance().openUrl(QStringLiteral("mailto:") + mail);
}

void TForm1::SpeedButton2Click() {
    const QString url = displayedContact().URL;
    if (!url.isEmpty())
        Desktop::instance().openUrl(url);
}

void TForm1::Label16Click() {
    Desktop::instance().openUrl(QString::fromUtf8(kartolino::branding::ResellerHomepage));
}

bool TForm1::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ui->ListBox1->viewport() && event->type() == QEvent::MouseButtonPress) {
        pressChangedSelection_ = false;
    } else if (watched == ui->Label17) {
        // A label ignores the press unless told otherwise; taking it makes the release ours.
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton &&
                ui->Label17->rect().contains(mouse->position().toPoint()))
                Label16Click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- errors -----------------------------------------------------------------------------------

bool TForm1::runGuarded(const std::function<void()> &body) {
    try {
        body();
        return true;
    } catch (const StoreError &e) {
        showErrorBox(e.message());
    } catch (const ListIndexError &e) {
        showErrorBox(e.message());
    } catch (const std::exception &e) {
        showErrorBox(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

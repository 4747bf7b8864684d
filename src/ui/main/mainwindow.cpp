/*
 * Runs the main window of a contact manager: a sorted name list, a read-only view of the chosen
 * contact, and menus and buttons that add, edit, delete, search, print, import, export and
 * synchronise. The AddressBook owns the data and reports by signals; the handlers here bring list,
 * counters and display back into step with it. CurrentIndex, CurrentRecordPos and shown_ together
 * describe the contact on display, so code that moves the selection sets CurrentIndex and selects
 * the row before it calls SeekRecord. Large files are read and compacted in the background, and
 * enableCommands derives from the busy, syncing and read-only states which commands are available.
 */
#include "ui/main/mainwindow.h"

#include "core/contact.h"
#include "interchange/file_format.h"
#include "store/codepage.h"
#include "store/record.h"
#include "ui/about/aboutfrm.h"
#include "ui/common/accessibility.h"
#include "ui/common/desktop.h"
#include "ui/common/error_box.h"
#include "ui/common/form_style.h"
#include "ui/common/link_label.h"
#include "ui/common/message_box.h"
#include "ui/duplicates/duplicates_dialog.h"
#include "ui/editor/addfrm.h"
#include "ui/interchange/interchange_actions.h"
#include "ui/print/label_dialog.h"
#include "ui/print/letter_dialog.h"
#include "ui/print/print_frm.h"
#include "ui/search/all_fields_dialog.h"
#include "ui/sync/sync_runner.h"
#include "ui/sync/sync_scheduler.h"
#include "ui_mainwindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <algorithm>
#include <branding.h>
#include <functional>

using kartolino::AddressBook;
using kartolino::Contact;
using kartolino::Desktop;
using kartolino::ListIndexError;
using kartolino::NameList;
using kartolino::runGuarded;
using kartolino::showErrorBox;
using kartolino::showMessageBox;
using kartolino::TAboutFrm;
using kartolino::TPrintFrm;

namespace {

// Works on a copy of the widget's own palette, so its other colours survive. A QLabel draws with
// WindowText, while entry widgets draw with Text; setting both makes the helper fit either kind.
void setTextColour(QWidget *widget, const QColor &colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// A path without a file gives a null pixmap, which stands for "no picture" and leaves it to the
// caller to test for it or to show nothing.
QPixmap optionalPixmap(const QString &path) {
    return QFile::exists(path) ? QPixmap(path) : QPixmap();
}

// Either picture may be absent. Without the greyed one Qt derives the disabled look from the
// normal picture; without both the icon stays empty and the button shows none.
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

// A record count shared by all windows of the process. At or above it, opening and deleting run in
// the background instead of blocking the window.
int backgroundRecords = 20000;

} // namespace

int TForm1::backgroundFrom() {
    return backgroundRecords;
}

// FormCreate and Button5Click read the threshold each time they run, but the constructor hands it
// to the book once, for relisting. To cover relisting as well, it has to be set before the window
// is constructed.
void TForm1::setBackgroundFrom(int records) {
    backgroundRecords = records;
}

// The order of the steps matters. The menus must exist before sortBy ticks an entry in them,
// applyLook creates sync_ and autoSync_, which later steps use, and the book's signals are
// connected before FormCreate opens the file, so nothing it reports while opening is lost.
TForm1::TForm1(const QString &dataFolder, const kartolino::CodePage &codePage, QWidget *parent,
               std::shared_ptr<kartolino::RecordFileIo> io)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()),
      book_(std::make_unique<AddressBook>(codePage, dataFolder, std::move(io))) {
    ui->setupUi(this);
    // The list shows the book's own index rather than a copy, so row numbers in ListBox1 and rows
    // of book_->names() mean the same thing throughout this class.
    names_ = std::make_unique<NameList>(&book_->names(), ui->ListBox1);
    createMenus();
    sortBy(rememberedOrder(), false); // before the file is listed: sorted once
    applyLook();
    // Signal connections on the same object run in the order they were made. On a relist,
    // showRelisted therefore settles the selection before enableCommands looks at the reopened
    // file.
    connect(book_.get(), &AddressBook::totalChanged, this, &TForm1::setTotal);
    connect(book_.get(), &AddressBook::saved, this, &TForm1::showSaved);
    connect(book_.get(), &AddressBook::relisted, this, &TForm1::showRelisted);
    // A relist opens the file anew: it may have become writable, or read-only.
    connect(book_.get(), &AddressBook::relisted, this, [this] { enableCommands(); });
    connect(book_.get(), &AddressBook::progress, this, &TForm1::showProgress);
    connect(book_.get(), &AddressBook::busyChanged, this, [this](bool busy) {
        enableCommands();
        if (busy)
            showProgress(0);
        else
            ui->StatusBar1->clearMessage();
    });
    connect(book_.get(), &AddressBook::listed, this, &TForm1::showListed);
    connect(book_.get(), &AddressBook::workFailed, this,
            [](const QString &message) { showErrorBox(message); });
    connect(book_.get(), &AddressBook::compactionFinished, this, &TForm1::showCompacted);

    // Reacts to changes by keyboard as well as by mouse. A mouse press that changes the selection
    // arrives here first, and the clicked signal follows on release, so pressChangedSelection_
    // keeps the contact from being looked up twice.
    connect(
        ui->ListBox1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this](const QItemSelection &, const QItemSelection &deselected) { listUserSelection(deselected); });
    // A click on the entry that is already selected changes nothing in the view but still counts.
    connect(ui->ListBox1, &QAbstractItemView::clicked, this, [this] {
        if (!pressChangedSelection_)
            ListBox1Click();
    });
    // Mouse events of an item view go to its viewport, not to the view itself, so the filter has
    // to sit there for eventFilter to see the press.
    ui->ListBox1->viewport()->installEventFilter(this);
    kartolino::LinkLabel::attach(
        ui->Label17, [this] { Label16Click(); }, false);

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

    // The window waits only briefly for another program's change: it must not freeze.
    book_->setLockWait(std::chrono::seconds(2));
    // Changes reported by the book end up in the undo history, and the scheduler hears of each
    // one. Both autoSync_ and the undo menu entries must exist by now; applyLook and createMenus
    // have seen to that.
    book_->setRecorder([this](const kartolino::UndoStep &step) {
        history_.record(step);
        enableUndo();
        autoSync_->noteChange();
    });
    // Opens the file, or starts to. With a long file this returns while the reading still goes on,
    // so enableCommands right after it finds the book busy and switches the commands off until the
    // book reports otherwise.
    FormCreate();
    enableCommands();
    book_->setRelistInBackgroundFrom(backgroundFrom());
    // Another program (the command-line tool, a sync, a second computer on a shared folder) may
    // change the file while the window is open.
    book_->watchForOutsideChanges();
    setAcceptDrops(true);
    ui->ListBox1->setFocus();
    autoSync_->windowStarted();
}

TForm1::~TForm1() = default;

// Builds the menus and gives each action an object name. Those names are more than labels:
// enableCommands looks them up to decide what is switched off, so a renamed or new changing
// command must be matched there.
void TForm1::createMenus() {
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));
    // For commands that are plain methods of the window. Buttons and menu entries share the same
    // handler, so both routes behave alike.
    const auto add = [this](QMenu *menu, const QString &text, const char *name, const QKeySequence &keys,
                            void (TForm1::*handler)()) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    fileMenu_ = bar->addMenu(QStringLiteral("&Datei"));
    fileMenu_->setObjectName(QStringLiteral("FileMenu"));
    printAction_ = add(fileMenu_, QStringLiteral("&Drucken…"), "actionPrint", QKeySequence::Print,
                       &TForm1::Button4Click);
    QAction *importAction = add(fileMenu_, QStringLiteral("&Importieren…"), "actionImport",
                                QKeySequence(Qt::CTRL | Qt::Key_I), &TForm1::importChosenFile);
    QAction *exportAction = add(fileMenu_, QStringLiteral("&Exportieren…"), "actionExport",
                                QKeySequence(Qt::CTRL | Qt::Key_E), &TForm1::exportContacts);
    QAction *syncAction = add(fileMenu_, QStringLiteral("&Synchronisation…"), "actionSync", QKeySequence(),
                              &TForm1::synchronize);
    // The three actions are already in the menu behind the print entry; inserting an action a
    // second time moves it. The result is Importieren, Exportieren, Synchronisation, a separator,
    // then Drucken and the entries added below.
    fileMenu_->insertActions(printAction_, {importAction, exportAction, syncAction});
    fileMenu_->insertSeparator(printAction_);
    // The variant for commands without a shortcut whose handler needs an argument or a capture,
    // which the member pointer in the helper above cannot carry.
    const auto addPlain = [this](const QString &text, const char *name, std::function<void()> handler) {
        QAction *action = fileMenu_->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, std::move(handler));
    };
    addPlain(QStringLiteral("Druck&vorschau…"), "actionPrintPreview",
             [this] { printTo(int(kartolino::PrintTarget::Preview)); });
    // The target travels as an int and printTo turns it back into a PrintTarget, so both casts
    // must stay in step.
    addPlain(QStringLiteral("Als &PDF speichern…"), "actionExportPdf",
             [this] { printTo(int(kartolino::PrintTarget::Pdf)); });
    addPlain(QStringLiteral("E&tiketten drucken…"), "actionPrintLabels", [this] { printLabels(); });
    addPlain(QStringLiteral("Se&rienbrief…"), "actionMailMerge", [this] {
        runGuarded([this] {
            // The dialog receives the names and a function that fetches contacts, not the contacts
            // themselves: records are read for the names and fields it asks for. The same pattern
            // serves printing and labels.
            kartolino::TLetterDialog::execute(
                this, names_->texts(),
                [this](const QStringList &n, kartolino::FieldSet fields) {
                    return book_->contactsFor(n, fields);
                },
                displayedContact(), ui->Edit7->text(), ui->StatusBar1);
        });
    });
    fileMenu_->addSeparator();
    add(fileMenu_, QStringLiteral("&Beenden"), "actionQuit", QKeySequence(Qt::CTRL | Qt::Key_Q),
        &TForm1::Button1Click);

    editMenu_ = bar->addMenu(QStringLiteral("&Bearbeiten"));
    editMenu_->setObjectName(QStringLiteral("EditMenu"));
    undoAction_ = add(editMenu_, QStringLiteral("&Rückgängig"), "actionUndo", QKeySequence::Undo,
                      &TForm1::undoLastChange);
    redoAction_ = add(editMenu_, QStringLiteral("&Wiederherstellen"), "actionRedo",
                      QKeySequence(Qt::CTRL | Qt::Key_Y), &TForm1::redoLastChange);

    // "Ansicht → Sortierung": the list as a dictionary sorts (the locale's collation, as always)
    // or as a German phone book does; remembered for the next start.
    viewMenu_ = bar->addMenu(QStringLiteral("&Ansicht"));
    viewMenu_->setObjectName(QStringLiteral("ViewMenu"));
    QMenu *orderMenu = viewMenu_->addMenu(QStringLiteral("&Sortierung"));
    orderMenu->setObjectName(QStringLiteral("OrderMenu"));
    auto *orders = new QActionGroup(orderMenu);
    // Ticking one order unticks the other. The group ticks the clicked entry before sortBy has
    // run, which is why sortBy sets the ticks again from the list's real order.
    orders->setExclusive(true);
    const auto addOrder = [&](const QString &text, const char *name, kartolino::ListOrder order) {
        QAction *action = orderMenu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(true);
        // The order is stored as a number so that sortBy can compare it with the list's current
        // order when it sets the ticks.
        action->setData(int(order));
        orders->addAction(action);
        // Connected to triggered and not to toggled: setChecked in sortBy emits toggled but not
        // triggered, so setting the ticks cannot start another sort.
        connect(action, &QAction::triggered, this, [this, order] { sortBy(order, true); });
        return action;
    };
    addOrder(QStringLiteral("&W\u00F6rterbuch (DIN 5007-1)"), "actionOrderDictionary",
             kartolino::ListOrder::Dictionary);
    addOrder(QStringLiteral("&Telefonbuch (DIN 5007-2: \u00E4 = ae, \u00F6 = oe, \u00FC = ue)"),
             "actionOrderPhonebook", kartolino::ListOrder::Phonebook);

    contactMenu_ = bar->addMenu(QStringLiteral("&Kontakt"));
    contactMenu_->setObjectName(QStringLiteral("ContactMenu"));
    add(contactMenu_, QStringLiteral("&Neu…"), "actionNew", QKeySequence::New, &TForm1::Button7Click);
    add(contactMenu_, QStringLiteral("&Bearbeiten…"), "actionEdit", QKeySequence(Qt::CTRL | Qt::Key_B),
        &TForm1::Button6Click);
    // Del in the search field still deletes a character: a line edit takes its own keys first.
    add(contactMenu_, QStringLiteral("&Löschen"), "actionDelete", QKeySequence::Delete,
        &TForm1::Button5Click);
    QAction *findAll = contactMenu_->addAction(QStringLiteral("In allen Feldern &suchen…"), this, [this] {
        // The dialog keeps a callback into this window, and a row it reports is shown like a click
        // in the list. CurrentIndex and the selection are set first, because SeekRecord reads the
        // one and then selects by the other.
        kartolino::AllFieldsDialog::open(this, *book_, [this](int row) {
            runGuarded([this, row] {
                CurrentIndex = row;
                names_->select(row);
                setCurrentNumber(row + 1);
                SeekRecord();
            });
        });
    });
    findAll->setObjectName(QStringLiteral("actionFindAll"));
    findAll->setShortcut(QKeySequence::Find);
    contactMenu_
        ->addAction(QStringLiteral("&Doppelte Kontakte suchen…"), this,
                    [this] { runGuarded([this] { kartolino::DuplicatesDialog::execute(*book_, this); }); })
        ->setObjectName(QStringLiteral("actionFindDuplicates"));

    helpMenu_ = bar->addMenu(QStringLiteral("&Hilfe"));
    helpMenu_->setObjectName(QStringLiteral("HelpMenu"));
    add(helpMenu_, QStringLiteral("&Hilfe"), "actionHelp", QKeySequence::HelpContents, &TForm1::Button3Click);
    add(helpMenu_, QStringLiteral("Ü&ber Kartolino…"), "actionAbout", QKeySequence(), &TForm1::Button2Click);
}

// Sets fonts, colours, texts and size, and builds the status bar. Since the sync runner works with
// that bar and its panels, it is created here as well; until then sync_ is null.
void TForm1::applyLook() {
    // CustomizeWindowHint drops the default title bar controls, so the wanted ones are listed one
    // by one. There is no maximise button, which goes with the fixed size set in fitOnScreen.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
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
    // The label is hidden but still in use: showContact writes the contact's name into it, and
    // Button5Click quotes that name in its question.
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
    // Measured after fitToText has run, as both the label's width and its text must be final. The
    // 4 keeps a gap in front of the reseller's name.
    const int room = ui->Label17->x() - 4 - ui->Label15->x();
    if (ui->Label15->width() > room) {
        QFont narrower = ui->Label15->font();
        // The stretch is the share of the width that is available, in per cent, but at least 80.
        // With room 180 and width 200 it is 90; with width 300 the quotient 60 is raised to 80,
        // and the label is still resized to the room.
        narrower.setStretch(std::max(80, room * 100 / ui->Label15->width()));
        ui->Label15->setFont(narrower);
        ui->Label15->resize(room, ui->Label15->height());
    }

    // Read-only fields can still be focused, and their text selected and copied.
    for (QPlainTextEdit *memo : {ui->Memo1, ui->Memo2}) {
        memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Without this the Tab key would be taken as input by the memo and the keyboard focus
        // could not move on from it.
        memo->setTabChangesFocus(true);
    }

    nameForScreenReaders(reseller);

    ui->Image1->setPixmap(optionalPixmap(QStringLiteral(":/images/logo.png")));
    ui->SpeedButton1->setIcon(pictureButtonIcon(QStringLiteral(":/images/letter.png"),
                                                QStringLiteral(":/images/letter_disabled.png")));
    ui->SpeedButton2->setIcon(pictureButtonIcon(QStringLiteral(":/images/computers.png"),
                                                QStringLiteral(":/images/computers_disabled.png")));
    for (QToolButton *b : {ui->SpeedButton1, ui->SpeedButton2})
        b->setIconSize(QSize(21, 21));

    // The menus in the desktop's own menu font, not the form's; the designed form keeps its
    // 544 × 538 below them.
    menuBar()->setFont(QApplication::font("QMenuBar"));

    QStatusBar *bar = ui->StatusBar1;
    bar->setFixedHeight(19);
    // The menu bar's height is added to the designed 538, so the font must have been set on the
    // bar before: sizeHint depends on it.
    fitOnScreen(QSize(544, 538 + menuBar()->sizeHint().height()), bar->height());

    bar->setSizeGripEnabled(false);
    auto *statusPanel1 =
        new QLabel(QStringLiteral("© %1 %2").arg(QString::fromUtf8(kartolino::branding::RightsYear),
                                                 QString::fromUtf8(kartolino::branding::MakerName)),
                   bar);
    statusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    statusPanel1->setAlignment(Qt::AlignCenter);
    // The first panel keeps its 250 pixels; the second is added with stretch 1 below and takes the
    // rest of the bar.
    statusPanel1->setFixedWidth(250);
    auto *statusPanel2 = new QLabel(QStringLiteral("Reseller: ") + reseller + QStringLiteral(" "), bar);
    statusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    statusPanel2->setAlignment(Qt::AlignCenter);
    bar->addWidget(statusPanel1, 0);
    bar->addWidget(statusPanel2, 1);

    // The runner gets the status bar and its two panels along with the book. It must be built
    // before the scheduler, which is given a reference to it.
    sync_ = std::make_unique<kartolino::SyncRunner>(*book_, this, bar,
                                                    QList<QWidget *>{statusPanel1, statusPanel2});
    connect(sync_.get(), &kartolino::SyncRunner::runningChanged, this, [this] { enableCommands(); });
    connect(sync_.get(), &kartolino::SyncRunner::ended, this, &TForm1::showAfterSync);
    autoSync_ = std::make_unique<kartolino::SyncScheduler>(*sync_, *book_);
}

// Fixes the window's size either way. If the designed size fits the screen in both directions it
// is used as it is; otherwise the form moves into a scroll area. Expects the menu bar's height to
// be contained in the designed height.
void TForm1::fitOnScreen(const QSize &designed, int statusHeight) {
    const QSize room = kartolino::roomOnScreen(this);
    if (designed.width() <= room.width() && designed.height() <= room.height()) {
        setFixedSize(designed);
        kartolino::centreOnScreen(this);
        return;
    }
    // A screen too small for the designed form (a large scale factor): the form keeps its size and
    // look and scrolls inside a window that fits.
    QWidget *form = takeCentralWidget();
    // Menu bar and status bar stay outside the scroll area, so their heights are taken off. With a
    // menu bar of 22 the designed height is 560, and the form gets 560 - 22 - 19 = 519.
    form->setFixedSize(designed.width(), designed.height() - menuBar()->sizeHint().height() - statusHeight);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("FormScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(form);
    setCentralWidget(scroll);
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The width of one scroll bar is added so that a vertical bar does not cover the form's right
    // edge, then both directions are cut to what the screen offers.
    setFixedSize(QSize(designed.width() + bar, designed.height()).boundedTo(room));
    kartolino::centreOnScreen(this);
}

// Gives the controls spoken names and descriptions. Fields with a caption are tied to their label;
// the list, the counters and the picture buttons, which lack a fitting one, get a name of their
// own.
void TForm1::nameForScreenReaders(const QString &reseller) {
    using kartolino::nameAfterCaption;
    using kartolino::nameControl;
    nameAfterCaption(
        ui->Label2, ui->Edit7,
        QStringLiteral("Die ersten Buchstaben eines Namens; die Liste springt zum ersten Eintrag, "
                       "der so beginnt"));
    nameControl(ui->ListBox1, QStringLiteral("Namensliste"),
                QStringLiteral("Alle Kontakte; der gew\u00E4hlte wird daneben angezeigt"));
    // A common ending for the contact fields, so that a listener learns that they show the
    // selected contact and cannot be typed into.
    const QString shown = QStringLiteral(" des angezeigten Kontakts (nur lesen)");
    nameAfterCaption(ui->Label13, ui->Memo1, QStringLiteral("Anschrift") + shown);
    nameAfterCaption(ui->Label6, ui->Edit1, QStringLiteral("Telefonnummer") + shown);
    nameAfterCaption(ui->Label7, ui->Edit2, QStringLiteral("Faxnummer") + shown);
    nameAfterCaption(ui->Label8, ui->Edit3, QStringLiteral("Handynummer") + shown);
    nameAfterCaption(ui->Label9, ui->Edit4, QStringLiteral("Firmentelefon") + shown);
    nameAfterCaption(ui->Label10, ui->Edit5, QStringLiteral("E-Mail-Adresse") + shown,
                     QStringLiteral("E-Mail"));
    nameAfterCaption(ui->Label11, ui->Edit6, QStringLiteral("Webadresse") + shown);
    nameAfterCaption(ui->Label12, ui->Memo2, QStringLiteral("Bemerkung") + shown);
    nameControl(
        ui->SpeedButton1, QStringLiteral("E-Mail schreiben"),
        QStringLiteral("\u00D6ffnet das E-Mail-Programm mit einer E-Mail an den angezeigten Kontakt"));
    nameControl(ui->SpeedButton2, QStringLiteral("Webseite \u00F6ffnen"),
                QStringLiteral("\u00D6ffnet die Webadresse des angezeigten Kontakts im Browser"));
    nameControl(ui->Label4, QStringLiteral("Datensatz"),
                QStringLiteral("Nummer des angezeigten Kontakts in der Liste"));
    nameControl(ui->Label5, QStringLiteral("Total"), QStringLiteral("Anzahl aller Kontakte"));
    nameControl(ui->Image1, QStringLiteral("Kartolino"), QString());
    const QString visit = QStringLiteral("Beim Beenden die Homepage von %1 besuchen").arg(reseller);
    nameControl(ui->rbYes, QStringLiteral("Ja"), visit);
    nameControl(ui->rbNo, QStringLiteral("Nein"), QStringLiteral("Beim Beenden keine Homepage \u00F6ffnen"));
    // The buttons keep their visible text as name and get a description only. The texts are narrow
    // literals and are read back as UTF-8 below.
    const std::pair<QPushButton *, const char *> buttons[] = {
        {ui->Button7, "Einen neuen Kontakt eingeben"},
        {ui->Button6, "Den angezeigten Kontakt bearbeiten"},
        {ui->Button5, "Den angezeigten Kontakt l\u00F6schen"},
        {ui->Button4, "Kontakte drucken"},
        {ui->Button3, "Hilfe zum Programm"},
        {ui->Button2, "Programmversion und Hersteller"},
        {ui->Button1, "Kartolino beenden"},
    };
    for (const auto &[button, what] : buttons)
        button->setAccessibleDescription(QString::fromUtf8(what));
}

// ---- start and end ----------------------------------------------------------------------------

void TForm1::FormCreate() {
    // Three ways lead out of here: a file that exists is opened, in the background if it is long;
    // a missing one is created if the user agrees; if not, the window stays open with an empty
    // list. An error in any step ends up in runGuarded and does not leave the constructor.
    runGuarded([this] {
        book_->removeLeftOver();
        if (book_->fileExists()) {
            // A long list is read and sorted while the window is already there.
            if (QFileInfo(book_->dataPath()).size() / qint64(kartolino::RecordSize) >= backgroundFrom()) {
                // Nothing can be selected yet; showListed picks the first entry, or carries out a
                // search typed meanwhile, once the list is there.
                book_->openInBackground();
                return;
            }
            book_->open();
            if (book_->names().count() > 0)
                showFirstEntry();
            return;
        }
        if (showMessageBox({QStringLiteral("Tabelle fehlt"),
                            QStringLiteral("Datendatei ist nicht vorhanden. Neue erstellen?"),
                            QMessageBox::NoIcon, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes}) !=
            QMessageBox::Yes)
            return;
        // The new file holds no contacts, so there is nothing to select; CurrentIndex is merely
        // given its starting value.
        book_->create();
        CurrentIndex = 0;
    });
}

void TForm1::closeEvent(QCloseEvent *event) {
    // A running sync is cancelled first, before FormClose may open the browser or hold up the
    // closing with a message. The close itself is accepted in every case.
    if (sync_)
        sync_->cancel();
    FormClose();
    event->accept();
}

// Opens the reseller's exit page if the user has left "Ja" chosen. A failure is reported here,
// unlike with the other links, but does not stop the window from closing.
void TForm1::FormClose() {
    if (!ui->rbYes->isChecked())
        return;
    if (kartolino::Desktop::instance().openUrl(QString::fromUtf8(kartolino::branding::ResellerExitUrl)))
        return;
    showMessageBox(
        {QStringLiteral("Uh-Oh"), QStringLiteral("Homepage nicht erreichbar"), QMessageBox::Warning});
}

void TForm1::Button1Click() {
    // Goes through closeEvent, so the button, the menu entry and the title bar end the program in
    // the same way.
    close();
}

// ---- name list and display --------------------------------------------------------------------

void TForm1::SeekRecord() {
    // Shows the record of the selected row. The look-up goes by the list's selection, and
    // afterwards CurrentIndex is selected, so callers must have made both agree. With an empty
    // list, or when nothing is found, the display and CurrentRecordPos stay as they were.
    const int n = names_->count();
    if (n == 0)
        return;
    const std::optional<AddressBook::Found> found = book_->lookUpRow(names_->selectedIndex());
    if (!found)
        return;
    showContact(found->contact);
    names_->select(CurrentIndex);
    // The record's position in the file is kept for Button6Click, which passes it to the editor
    // together with the index and the name.
    CurrentRecordPos = found->position;
}

void TForm1::listUserSelection(const QItemSelection &deselected) {
    // Handlers in this class select rows themselves. Without this test each of those selections
    // would come back as a click and look the contact up again.
    if (names_->isProgramChange())
        return;
    // Set before the early return below, so that the release of a Ctrl+click does not count as
    // another click. A change by keyboard sets it too; the next mouse press clears it.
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
        if (names_->count() == 0 || book_->isBusy())
            return;
        // Rows count from 0, the counter beside the list from 1. The number is set before the
        // look-up, so it follows the selection even if reading the record fails.
        CurrentIndex = names_->selectedIndex();
        setCurrentNumber(CurrentIndex + 1);
        SeekRecord();
    });
}

void TForm1::showFirstEntry() {
    // Also the fallback when the former contact is gone, after a deletion for example. With an
    // empty list the old texts are cleared and the counter shows 0, since SeekRecord would leave
    // them standing.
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

// Expects the number counted from 1; 0 means that no contact is on display.
void TForm1::setCurrentNumber(int number) {
    ui->Label4->setText(QString::number(number));
}

void TForm1::setTotal(int total) {
    ui->Label5->setText(QString::number(total));
}

// ---- order ------------------------------------------------------------------------------------

namespace {

const QString OrderSetting = QStringLiteral("Ansicht/Sortierung");

// QSettings cannot be copied. Returning it directly builds it in place at the caller, so this must
// remain a single return expression.
QSettings userSettings() {
    return QSettings(QStringLiteral("Kartolino"), QStringLiteral("Kartolino"));
}

} // namespace

kartolino::ListOrder TForm1::rememberedOrder() {
    // A setting this version does not know (edited by hand, from a later one) is the default.
    return kartolino::listOrderFromKey(userSettings().value(OrderSetting).toString())
        .value_or(kartolino::ListOrder::Dictionary);
}

// Sorts the list anew and keeps the selected contact selected. The constructor passes false for
// remember, as the order has just come from the settings; the menu passes true.
void TForm1::sortBy(kartolino::ListOrder order, bool remember) {
    kartolino::NameIndex &list = book_->names();
    const auto checkActions = [this, &list] {
        // The search also finds the action of the submenu itself, which carries no order. Testing
        // for checkable leaves it out.
        for (QAction *action : viewMenu_->findChildren<QAction *>())
            if (action->isCheckable())
                action->setChecked(action->data().toInt() == int(list.order()));
    };
    // Runs on every way out. The early return for an unchanged order thus still sets the first
    // tick at the start, and after a failed sort the tick goes back from the clicked entry to the
    // order the list really has.
    const auto checkAtEnd = qScopeGuard(checkActions);
    if (list.order() == order)
        return;
    // The entry on display stays selected, wherever the new order puts it.
    const int row = names_->selectedIndex();
    // Remembers the entry by its record position and its text, because its row number loses its
    // meaning once the list is sorted anew.
    const int own = row >= 0 ? list.positionAt(row) : -1;
    const QString text = row >= 0 ? list.textAt(row) : QString();
    // A million names take a second or two; a failure leaves the list as it was.
    const bool sorted = runGuarded([&] {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        // Restores the cursor even if setOrder throws; otherwise the wait cursor would stay for
        // the whole program.
        const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
        list.setOrder(order);
    });
    // Returns before the setting is written, so an order that could not be established is not
    // remembered for the next start.
    if (!sorted)
        return;
    if (remember) {
        QSettings settings = userSettings();
        settings.setValue(OrderSetting, kartolino::listOrderKey(order));
    }
    if (row < 0)
        return;
    // The position tells entries with the same name apart. If two entries "Meier" belong to
    // positions 3 and 8 and the second was selected, the loop goes on past the first until it
    // meets position 8. It stops at the first match.
    int found = -1;
    if (own >= 0)
        for (int i = 0; i < list.count() && found < 0; ++i)
            if (list.positionAt(i) == own && list.viewAt(i) == text)
                found = i;
    // If the position was not known or not met again, an entry with the same text has to do.
    if (found < 0)
        found = list.findExactly(text);
    if (found < 0)
        return;
    // No SeekRecord is needed: the contact on display has not changed, just its row and therefore
    // its number.
    CurrentIndex = found;
    names_->select(found);
    setCurrentNumber(found + 1);
}

// ---- search -----------------------------------------------------------------------------------

int TForm1::FindNameByPrefix() const {
    // Gives the row of the first entry that begins with the search text, or -1 if there is none.
    return book_->names().findPrefix(ui->Edit7->text());
}

void TForm1::Edit7Change() {
    runGuarded([this] {
        // While the list is read, the text waits for it (showListed).
        if (book_->isBusy())
            return;
        const int i = FindNameByPrefix();
        // Without a match there is a beep, and the contact shown so far stays selected, so a
        // mistyped letter does not lose the place in the list.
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
    // Asks first, with "Nein" as the default answer. A small book removes the record at once and
    // shows the first entry; a large one goes on in the background and showCompacted does the
    // rest.
    runGuarded([this] {
        if (names_->count() == 0)
            return;
        if (showMessageBox(
                {QStringLiteral("Datensatz löschen"),
                 QStringLiteral("Sie möchten \"") + ui->Label1->text() + QStringLiteral("\" löschen?"),
                 QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No}) !=
            QMessageBox::Yes)
            return;
        // A compaction that fails part-way relists the file (showRelisted) before the error shows.
        if (book_->total() >= backgroundFrom()) {
            book_->removeInBackground(CurrentIndex);
            // The deleted contact must not remain on display while the file is compacted. The
            // counter shows 0 until showCompacted selects an entry again.
            clearDisplay();
            setCurrentNumber(0);
            return;
        }
        book_->remove(CurrentIndex);
        showFirstEntry();
    });
}

void TForm1::showCompacted(const QString &error) {
    if (!error.isEmpty()) {
        // The list was made again from the file (showRelisted) before this.
        showErrorBox(error);
        return;
    }
    runGuarded([this] { showFirstEntry(); });
}

// Called when a background reading has ended. Text in the search field takes precedence over the
// first entry, because Edit7Change did nothing with it while the book was busy.
void TForm1::showListed() {
    if (book_->isBusy())
        return;
    runGuarded([this] {
        if (!ui->Edit7->text().isEmpty())
            Edit7Change();
        else if (names_->count() > 0)
            showFirstEntry();
    });
}

// Work other than compacting is named as loading. At 42 per cent the bar reads "Liste wird geladen
// … 42 %"; the last per cent sign has no digit after it, so arg leaves it alone.
void TForm1::showProgress(int percent) {
    const QString what = book_->work() == AddressBook::Work::Compacting
                             ? QStringLiteral("Datei wird aufgeräumt")
                             : QStringLiteral("Liste wird geladen");
    ui->StatusBar1->showMessage(QStringLiteral("%1 … %2 %").arg(what).arg(percent));
}

void TForm1::enableUndo() {
    // Undo and redo write to the file, so they need it idle, writable and not in use by a sync,
    // besides a step in the history. The test for null covers the time before applyLook has
    // created sync_.
    const bool free = !book_->isBusy() && !(sync_ && sync_->running()) && !book_->isReadOnly();
    undoAction_->setEnabled(free && history_.canUndo());
    redoAction_->setEnabled(free && history_.canRedo());
    undoAction_->setText(history_.canUndo() ? QStringLiteral("&Rückgängig: %1").arg(history_.undoLabel())
                                            : QStringLiteral("&Rückgängig"));
    redoAction_->setText(history_.canRedo() ? QStringLiteral("&Wiederherstellen: %1").arg(history_.redoLabel())
                                            : QStringLiteral("&Wiederherstellen"));
}

void TForm1::undoLastChange() {
    // Asks the action instead of repeating the conditions, so enableUndo remains the one place
    // that decides. A call that does not come from the menu is held back in the same way.
    if (!undoAction_->isEnabled())
        return;
    runGuarded([this] { history_.undo(*book_); });
    // Runs after a failed undo too, as the result of runGuarded is not used, so the entries match
    // whatever the history holds now.
    enableUndo();
    autoSync_->noteChange();
}

void TForm1::redoLastChange() {
    // The mirror image of undoLastChange, with the same check and the same follow-up.
    if (!redoAction_->isEnabled())
        return;
    runGuarded([this] { history_.redo(*book_); });
    enableUndo();
    autoSync_->noteChange();
}

// Sets the state of the commands from scratch on each call, from the book and the sync as they are
// now. It can therefore be called from any signal and in any order; whatever changes one of these
// states has to lead here.
void TForm1::enableCommands() {
    const bool busy = book_->isBusy();
    const bool syncing = sync_ && sync_->running();
    const auto changes = [](const QString &name) {
        // Object names of the commands that are blocked while a sync runs or the file is
        // read-only. They must match the names given in createMenus; a name that is not listed
        // counts as not changing.
        static const QStringList changing{QStringLiteral("actionNew"), QStringLiteral("actionEdit"),
                                          QStringLiteral("actionDelete"), QStringLiteral("actionImport"),
                                          QStringLiteral("actionSync")};
        return changing.contains(name);
    };
    // A file the user may only read is shown; its changing commands say why they are off.
    const bool readOnly = book_->isReadOnly();
    // Empty for a writable file, which also removes the explanation from the buttons and menu
    // entries if the file has become writable after a relist.
    const QString readOnlyWhy =
        readOnly ? QStringLiteral("Die Datendatei ist schreibgeschützt: Sie dürfen sie lesen, aber nicht ändern.")
                 : QString();
    ui->Button4->setEnabled(!busy);
    // A list read in the background is sorted as it was asked for when the reading began.
    for (QAction *action : viewMenu_->findChildren<QAction *>())
        if (action->isCheckable())
            action->setEnabled(!busy);
    for (QPushButton *button : {ui->Button5, ui->Button6, ui->Button7}) {
        button->setEnabled(!busy && !syncing && !readOnly);
        button->setToolTip(readOnlyWhy);
    }
    for (QMenu *menu : {fileMenu_, contactMenu_})
        for (QAction *action : menu->actions())
            if (action->objectName() != QLatin1String("actionQuit")) {
                const bool changing = changes(action->objectName());
                // Busy work switches off the entries of both menus; a sync or a read-only file
                // just the changing ones. During a sync, Drucken stays on while Importieren goes
                // off.
                action->setEnabled(!busy && !((syncing || readOnly) && changing));
                if (changing)
                    action->setStatusTip(readOnlyWhy);
            }
    // Busy is left out here on purpose of importFile: it answers a file dropped during other work
    // with a message, whereas during a sync the drop is not taken at all.
    setAcceptDrops(!syncing && !readOnly);
    if (readOnly && !busy)
        ui->StatusBar1->showMessage(readOnlyWhy);
    enableUndo();
    // While the file is compacted nothing can be looked up; while it is listed the search field
    // takes what is typed for when the list is there.
    const bool compacting = busy && book_->work() == AddressBook::Work::Compacting;
    ui->ListBox1->setEnabled(!compacting);
    ui->Edit7->setEnabled(!compacting);
}

// Follows an entry that was added or changed to its row in the sorted list, which may be another
// than before. The selection comes first, since SeekRecord looks up the selected row.
void TForm1::showSaved(const AddressBook::Saved &saved) {
    CurrentIndex = saved.row;
    names_->select(CurrentIndex);
    setCurrentNumber(CurrentIndex + 1);
    if (saved.reopened) {
        runGuarded([this] { SeekRecord(); });
        return;
    }
    // No look-up can run on a closed file, so the display would stay on the previous contact
    // while the new name is selected, and a following edit would change the wrong one: show the
    // record just written.
    showContact(saved.stored);
    // Set by hand because SeekRecord, which does this otherwise, is skipped on this path; the
    // editor needs the position that belongs to the contact shown.
    CurrentRecordPos = saved.position;
}

// ---- import and export ------------------------------------------------------------------------

namespace {

// Serves both the drag and the drop, so what the cursor promises is what gets imported. One
// fitting file is enough for the drag to be accepted; the others are left out of the list.
QStringList droppedImportFiles(const QMimeData *data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        // The names the import's file dialog offers; the content decides the format once read.
        const QString path = url.toLocalFile();
        if (kartolino::interchange::offeredForImport(path))
            paths << path;
    }
    return paths;
}

} // namespace

void TForm1::importChosenFile() {
    // The empty path means that no file has been named yet, in contrast to the drop, which brings
    // its paths along.
    importFile(QString());
}

void TForm1::importFile(const QString &path) {
    // A dropped file waits for no sync: it is refused while one runs, as the menu entry is.
    if (sync_ && sync_->running())
        return;
    if (book_->isBusy()) {
        // The error object is built for its text and is not thrown, so the wording is the same as
        // where the book itself refuses.
        showErrorBox(kartolino::BusyError().message());
        return;
    }
    kartolino::importWithPreview(this, *book_, path);
}

// ---- sync -------------------------------------------------------------------------------------

void TForm1::synchronize() {
    sync_->openDialog();
}

void TForm1::showAfterSync() {
    // The sync may have changed or removed the contact on display; the list is already the new one.
    showEntryOrFirst(shown_.Name);
}

void TForm1::exportContacts() {
    // The displayed name goes along with the book; it is empty if no contact is shown.
    kartolino::exportWithDialog(this, *book_, shown_.Name);
}

void TForm1::dragEnterEvent(QDragEnterEvent *event) {
    if (!droppedImportFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event) {
    const QStringList paths = droppedImportFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    // Each file is previewed and imported on its own, one after the other, once the drop is over.
    QMetaObject::invokeMethod(
        this,
        [this, paths] {
            for (const QString &path : paths)
                importFile(path);
        },
        Qt::QueuedConnection);
}

void TForm1::showRelisted(AddressBook::RelistReason reason) {
    // After someone else's change the contact on display stays on display, if it is still there.
    showEntryOrFirst(reason == AddressBook::RelistReason::ChangedOutside ? shown_.Name : QString());
}

// Selects the entry with this name, or the first one if the name is empty or gone. It searches by
// name because rows from before a relist may now belong to other contacts.
void TForm1::showEntryOrFirst(const QString &name) {
    try {
        const int kept = name.isEmpty() ? -1 : book_->names().findExact(name);
        // A row that was found counts only if its text equals the name exactly; a merely similar
        // entry would put another contact on display.
        if (kept >= 0 && book_->names().textAt(kept) == name) {
            CurrentIndex = kept;
            names_->select(kept);
            setCurrentNumber(kept + 1);
            SeekRecord();
            return;
        }
        showFirstEntry();
    } catch (const std::exception &) {
        // The first error is the one shown; what cannot be looked up is not shown.
        CurrentIndex = 0;
        clearDisplay();
        setCurrentNumber(0);
    }
}

// ---- other commands ---------------------------------------------------------------------------

void TForm1::Button3Click() {
    // Qt's labels break lines only at a line feed, not at a lone carriage return.
    showMessageBox({QStringLiteral("Information"),
                    QStringLiteral("Kartolino ist so einfach zu bedienen\ndas keine Hilfe benötigt wird!")});
}

void TForm1::Button7Click() {
    kartolino::TAddFrm::openNew(this, *book_);
}

void TForm1::Button6Click() {
    if (names_->count() == 0)
        return;
    EditMode = true;
    // Index, record position and name together identify the record to be changed, and the last
    // argument supplies its texts. All of them must describe the contact on display, which is why
    // SeekRecord and showSaved keep the position up to date.
    kartolino::TAddFrm::openForEdit(this, *book_, {CurrentIndex, CurrentRecordPos, displayedContact().Name},
                                    displayedContact());
    EditMode = false;
}

void TForm1::Button4Click() {
    // Prints from the current list in its present order. The records themselves are fetched
    // through the function passed along, so errors in reading them can surface inside this guard.
    runGuarded([this] {
        TPrintFrm::execute(
            this, book_->codePage(), names_->texts(),
            [this](const QStringList &n, kartolino::FieldSet fields) {
                return book_->contactsFor(n, fields);
            },
            displayedContact());
    });
}

// The same call as in Button4Click, but with the target fixed beforehand: preview or PDF.
void TForm1::printTo(int target) {
    runGuarded([this, target] {
        TPrintFrm::execute(
            this, book_->codePage(), names_->texts(),
            [this](const QStringList &n, kartolino::FieldSet fields) {
                return book_->contactsFor(n, fields);
            },
            displayedContact(), kartolino::PrintTarget(target));
    });
}

void TForm1::printLabels() {
    runGuarded([this] {
        kartolino::TLabelDialog::execute(
            this, names_->texts(),
            [this](const QStringList &n, kartolino::FieldSet fields) {
                return book_->contactsFor(n, fields);
            },
            displayedContact(), ui->Edit7->text());
    });
}

void TForm1::Button2Click() {
    TAboutFrm::showAbout(this);
}

// The shell's answer is of no interest here: a missing mail program or browser shows nothing. A
// link that is not what the button promises (a file, a script, a mail with an attachment) comes
// from someone else's card and is refused with the reason.
void TForm1::SpeedButton1Click() {
    const QString mail = displayedContact().EMail;
    if (mail.isEmpty())
        return;
    const QString mailto = QStringLiteral("mailto:") + mail;
    // Checks the complete link, exactly as it is opened below, because an address may carry
    // further mail fields behind a question mark. An empty answer means there is no objection.
    const QString refusal = kartolino::mailLinkRefusal(mailto);
    if (!refusal.isEmpty()) {
        showMessageBox({QStringLiteral("E-Mail schreiben"), refusal, QMessageBox::Warning, QMessageBox::Ok,
                        QMessageBox::NoButton, this});
        return;
    }
    Desktop::instance().openUrl(mailto);
}

void TForm1::SpeedButton2Click() {
    const QString url = displayedContact().URL;
    if (url.isEmpty())
        return;
    // The stored text is checked and opened unchanged; nothing is added to it in between.
    const QString refusal = kartolino::webLinkRefusal(url);
    if (!refusal.isEmpty()) {
        showMessageBox({QStringLiteral("Webseite öffnen"), refusal, QMessageBox::Warning, QMessageBox::Ok,
                        QMessageBox::NoButton, this});
        return;
    }
    Desktop::instance().openUrl(url);
}

// Reached by a click on Label17, to which the constructor attaches it. The address is another
// constant than the exit page in FormClose.
void TForm1::Label16Click() {
    Desktop::instance().openUrl(QString::fromUtf8(kartolino::branding::ResellerHomepage));
}

bool TForm1::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ui->ListBox1->viewport() && event->type() == QEvent::MouseButtonPress) {
        // The filter runs before the list handles the press, so listUserSelection can set the flag
        // again if this press changes the selection. If it stays false, the click hit the selected
        // entry, and the clicked handler shows that contact again.
        pressChangedSelection_ = false;
    }
    // The press is passed on and not consumed; otherwise the list could no longer be operated with
    // the mouse.
    return QMainWindow::eventFilter(watched, event);
}

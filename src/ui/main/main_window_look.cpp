// The main window's look: the designed form's colours, fonts and pictures, its size on the screen,
// its status bar and the names screen readers announce.

#include "ui/common/accessibility.h"
#include "ui/common/desktop.h"
#include "ui/common/form_style.h"
#include "ui/common/link_label.h"
#include "ui/main/main_window.h"
#include "ui_main_window.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <algorithm>
#include <branding.h>

namespace {

// Works on a copy of the widget's current palette and sets it back, so the colours it does not
// touch stay. Both roles are set because a label draws its text with WindowText while an input
// field uses Text. Without a colour group given, the colour applies to the enabled, inactive and
// disabled states alike.
void setTextColour(QWidget *widget, const QColor &colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// Yields a null pixmap when the path does not exist; a file that cannot be decoded ends the same
// way. A missing picture is therefore no error: pictureButtonIcon tests for null, and the logo
// label just stays empty.
QPixmap optionalPixmap(const QString &path) {
    return QFile::exists(path) ? QPixmap(path) : QPixmap();
}

// Without the disabled picture, Qt derives a greyed one from the normal picture when the button is
// off. With neither picture the icon is empty.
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

} // namespace

// The order of steps matters: fonts and texts come before fitToText, which comes before the credit
// line is measured, and the menu font comes before the menu bar's height is read. The menus must
// already be in the bar by then, or that height is too small. The returned panels belong to the
// status bar; the caller must not delete them.
QList<QWidget *> MainWindow::applyLook() {
    // CustomizeWindowHint drops the default title bar buttons, so what should appear is listed;
    // maximising is left out because the window gets a fixed size. Changing flags hides a window
    // that is already visible, so this belongs before the first show.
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
    // Child widgets inherit these colours unless they set their own, so the red and blue texts are
    // set further down, on top of them.
    setPalette(palette);
    setFont(kartolino::formFont(kartolino::FormFace::SansSerif, 14));

    for (QWidget *w : {static_cast<QWidget *>(ui->searchLabel), static_cast<QWidget *>(ui->recordLabel),
                       static_cast<QWidget *>(ui->totalLabel), static_cast<QWidget *>(ui->presentedByLabel)})
        w->setFont(kartolino::formFont(kartolino::FormFace::SansSerif, 14));
    for (QWidget *w : {ui->addressLabel, ui->phoneLabel, ui->faxLabel, ui->mobileLabel, ui->workPhoneLabel,
                       ui->emailLabel, ui->urlLabel, ui->notesLabel})
        w->setFont(kartolino::formFont(kartolino::FormFace::SansSerif, 11));
    for (QWidget *w : {ui->quitButton, ui->aboutButton, ui->helpButton, ui->printButton, ui->deleteButton,
                       ui->editButton, ui->newButton})
        w->setFont(kartolino::formFont(kartolino::FormFace::SansSerif, 11));
    // The casts give the list one element type; it mixes line edits, memos and the list, from
    // which the compiler could not deduce one.
    for (QWidget *w : {static_cast<QWidget *>(ui->searchEdit), static_cast<QWidget *>(ui->nameList),
                       static_cast<QWidget *>(ui->addressMemo), static_cast<QWidget *>(ui->phoneEdit),
                       static_cast<QWidget *>(ui->faxEdit), static_cast<QWidget *>(ui->mobileEdit),
                       static_cast<QWidget *>(ui->workPhoneEdit), static_cast<QWidget *>(ui->emailEdit),
                       static_cast<QWidget *>(ui->urlEdit), static_cast<QWidget *>(ui->notesMemo)})
        w->setFont(kartolino::formFont(kartolino::FormFace::SansSerif, 13));
    for (QLabel *counter : {ui->recordNumberLabel, ui->totalCountLabel}) {
        counter->setFont(kartolino::formFont(kartolino::FormFace::SansSerif, 13));
        setTextColour(counter, Qt::red);
    }
    // Hidden explicitly, so that showing the window later does not reveal it with its siblings.
    ui->nameLabel->setFont(kartolino::formFont(kartolino::FormFace::TimesNewRoman, 24, true));
    ui->nameLabel->setVisible(false);

    const QString reseller = QString::fromUtf8(kartolino::branding::ResellerName);
    ui->visitLabel->setText(reseller + QStringLiteral(" besuchen?"));
    QFont link = kartolino::formFont(kartolino::FormFace::SansSerif, 14);
    link.setUnderline(true);
    ui->resellerLink->setFont(link);
    setTextColour(ui->resellerLink, Qt::blue);
    ui->resellerLink->setText(reseller);

    // The labels size themselves to their text, as the designed ones did; the installed fonts run
    // a little wider than the originals. The credit line must still end before the reseller's name.
    for (QLabel *label : {ui->searchLabel, ui->recordLabel, ui->totalLabel, ui->addressLabel, ui->phoneLabel,
                          ui->faxLabel, ui->mobileLabel, ui->workPhoneLabel, ui->emailLabel, ui->urlLabel,
                          ui->notesLabel, ui->presentedByLabel, ui->resellerLink, ui->visitLabel})
        kartolino::fitToText(label);
    // The space from the credit line's left edge to 4 pixels before the link. With the link at 300
    // and the label at 100 this is 196. It is valid only after fitToText has run on both labels.
    const int room = ui->resellerLink->x() - 4 - ui->presentedByLabel->x();
    if (ui->presentedByLabel->width() > room) {
        QFont narrower = ui->presentedByLabel->font();
        // Stretch is a percentage of the normal letter width. A text 220 wide with room for 196
        // gets 196 * 100 / 220 = 89. One 280 wide would need 70 but stops at 80, to stay readable;
        // the resize below then cuts off what still sticks out.
        narrower.setStretch(std::max(80, room * 100 / ui->presentedByLabel->width()));
        ui->presentedByLabel->setFont(narrower);
        ui->presentedByLabel->resize(room, ui->presentedByLabel->height());
    }

    // Read-only fields can still be focused, and their text selected and copied.
    for (QPlainTextEdit *memo : {ui->addressMemo, ui->notesMemo}) {
        // These flags replace the memo's whole set; leaving out TextEditable is what makes it
        // read-only.
        memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        memo->setTabChangesFocus(true);
    }

    nameForScreenReaders(reseller);

    ui->logoImage->setPixmap(optionalPixmap(QStringLiteral(":/images/logo.png")));
    ui->mailButton->setIcon(pictureButtonIcon(QStringLiteral(":/images/letter.png"),
                                              QStringLiteral(":/images/letter_disabled.png")));
    ui->webButton->setIcon(pictureButtonIcon(QStringLiteral(":/images/computers.png"),
                                             QStringLiteral(":/images/computers_disabled.png")));
    for (QToolButton *b : {ui->mailButton, ui->webButton})
        b->setIconSize(QSize(21, 21));

    // The menus in the desktop's own menu font, not the form's; the designed form keeps its
    // 544 × 538 below them.
    menuBar()->setFont(QApplication::font("QMenuBar"));

    QStatusBar *bar = ui->statusLine;
    bar->setFixedHeight(19);
    // The 538 include the status bar but not the menu bar. A menu bar 22 high gives a window of
    // 544 × 560.
    fitOnScreen(QSize(544, 538 + menuBar()->sizeHint().height()), bar->height());

    bar->setSizeGripEnabled(false);
    auto *copyrightPanel =
        new QLabel(QStringLiteral("© %1 %2").arg(QString::fromUtf8(kartolino::branding::RightsYear),
                                                 QString::fromUtf8(kartolino::branding::MakerName)),
                   bar);
    copyrightPanel->setObjectName(QStringLiteral("copyrightPanel"));
    copyrightPanel->setAlignment(Qt::AlignCenter);
    copyrightPanel->setFixedWidth(250);
    auto *resellerPanel = new QLabel(QStringLiteral("Reseller: ") + reseller + QStringLiteral(" "), bar);
    resellerPanel->setObjectName(QStringLiteral("resellerPanel"));
    resellerPanel->setAlignment(Qt::AlignCenter);
    // Stretch 0 keeps this panel at its 250 pixels, and the reseller panel's stretch of 1 takes
    // the rest. Widgets added this way are covered while the bar shows a temporary message, such
    // as the read-only notice from enableCommands.
    bar->addWidget(copyrightPanel, 0);
    bar->addWidget(resellerPanel, 1);
    return {copyrightPanel, resellerPanel};
}

// Takes the whole window's size, menu and status bar included. Both branches end with a fixed size
// and centre only afterwards, since the centred position depends on the size.
void MainWindow::fitOnScreen(const QSize &designed, int statusHeight) {
    const QSize room = kartolino::roomOnScreen(this);
    if (designed.width() <= room.width() && designed.height() <= room.height()) {
        setFixedSize(designed);
        kartolino::centreOnScreen(this);
        return;
    }
    // A screen too small for the designed form (a large scale factor): the form keeps its size and
    // look and scrolls inside a window that fits.
    QWidget *form = takeCentralWidget();
    // The form's own share is what remains without the two bars: 560 - 22 - 19 = 519. The scroll
    // area does not resize its widget by default, so this size holds and scroll bars appear where
    // the view is smaller.
    form->setFixedSize(designed.width(), designed.height() - menuBar()->sizeHint().height() - statusHeight);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("FormScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // takeCentralWidget handed the form over without deleting it, and from here the scroll area
    // owns it. Had setCentralWidget replaced the form directly, it would have deleted the form.
    scroll->setWidget(form);
    setCentralWidget(scroll);
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The extra width makes room for the vertical scroll bar, so a form that is only too tall need
    // not scroll sideways too. With a bar of 16 and room for 1000 × 500, 544 × 560 becomes 560 ×
    // 500; with room for 550 in width it is capped there and scrolls both ways.
    setFixedSize(QSize(designed.width() + bar, designed.height()).boundedTo(room));
    kartolino::centreOnScreen(this);
}

void MainWindow::nameForScreenReaders(const QString &reseller) {
    using kartolino::nameAfterCaption;
    using kartolino::nameControl;
    nameAfterCaption(
        ui->searchLabel, ui->searchEdit,
        QStringLiteral("Die ersten Buchstaben eines Namens; die Liste springt zum ersten Eintrag, "
                       "der so beginnt"));
    nameControl(ui->nameList, QStringLiteral("Namensliste"),
                QStringLiteral("Alle Kontakte; der gew\u00E4hlte wird daneben angezeigt"));
    // Begins with a space because it is appended to each field's noun below, as in "Faxnummer des
    // angezeigten Kontakts (nur lesen)".
    const QString shown = QStringLiteral(" des angezeigten Kontakts (nur lesen)");
    nameAfterCaption(ui->addressLabel, ui->addressMemo, QStringLiteral("Anschrift") + shown);
    nameAfterCaption(ui->phoneLabel, ui->phoneEdit, QStringLiteral("Telefonnummer") + shown);
    nameAfterCaption(ui->faxLabel, ui->faxEdit, QStringLiteral("Faxnummer") + shown);
    nameAfterCaption(ui->mobileLabel, ui->mobileEdit, QStringLiteral("Handynummer") + shown);
    nameAfterCaption(ui->workPhoneLabel, ui->workPhoneEdit, QStringLiteral("Firmentelefon") + shown);
    nameAfterCaption(ui->emailLabel, ui->emailEdit, QStringLiteral("E-Mail-Adresse") + shown,
                     QStringLiteral("E-Mail"));
    nameAfterCaption(ui->urlLabel, ui->urlEdit, QStringLiteral("Webadresse") + shown);
    nameAfterCaption(ui->notesLabel, ui->notesMemo, QStringLiteral("Bemerkung") + shown);
    // The two picture buttons get a spoken name as well as a description, as a picture gives a
    // screen reader nothing to read.
    nameControl(
        ui->mailButton, QStringLiteral("E-Mail schreiben"),
        QStringLiteral("\u00D6ffnet das E-Mail-Programm mit einer E-Mail an den angezeigten Kontakt"));
    nameControl(ui->webButton, QStringLiteral("Webseite \u00F6ffnen"),
                QStringLiteral("\u00D6ffnet die Webadresse des angezeigten Kontakts im Browser"));
    nameControl(ui->recordNumberLabel, QStringLiteral("Datensatz"),
                QStringLiteral("Nummer des angezeigten Kontakts in der Liste"));
    nameControl(ui->totalCountLabel, QStringLiteral("Total"), QStringLiteral("Anzahl aller Kontakte"));
    nameControl(ui->logoImage, QStringLiteral("Kartolino"), QString());
    // "Ja" alone does not tell a listener what is being agreed to, so the description carries the
    // question.
    const QString visit = QStringLiteral("Beim Beenden die Homepage von %1 besuchen").arg(reseller);
    nameControl(ui->visitYesRadio, QStringLiteral("Ja"), visit);
    nameControl(ui->visitNoRadio, QStringLiteral("Nein"),
                QStringLiteral("Beim Beenden keine Homepage \u00F6ffnen"));
    // These buttons get a description only; without an accessible name, Qt announces the button's
    // caption.
    const std::pair<QPushButton *, const char *> buttons[] = {
        {ui->newButton, "Einen neuen Kontakt eingeben"},
        {ui->editButton, "Den angezeigten Kontakt bearbeiten"},
        {ui->deleteButton, "Den angezeigten Kontakt l\u00F6schen"},
        {ui->printButton, "Kontakte drucken"},
        {ui->helpButton, "Hilfe zum Programm"},
        {ui->aboutButton, "Programmversion und Hersteller"},
        {ui->quitButton, "Kartolino beenden"},
    };
    // The texts are narrow literals read as UTF-8, so the compiler must encode them that way, or
    // the ö in the delete button's text comes out garbled.
    for (const auto &[button, what] : buttons)
        button->setAccessibleDescription(QString::fromUtf8(what));
}

#include "ui/about/about_dialog.h"
#include "ui/common/form_style.h"
#include "ui/common/link_label.h"

#include "ui_about_dialog.h"

#include "ui/common/desktop.h"

#include <branding.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace kartolino {

namespace {

// How far a stand-in font may be narrowed to keep a designed line on one line.
constexpr int MinStretch = 80;

} // namespace

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent), ui(new Ui::AboutDialog) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(303, 267);
    setWindowIcon(programIcon());

    setFont(kartolino::formFont(kartolino::FormFace::SansSerif, 11));
    for (QLabel *label : {ui->makerNameLabel, ui->makerAddress1Label, ui->makerAddress2Label}) {
        QFont bold = kartolino::formFont(kartolino::FormFace::SansSerif, 11);
        bold.setBold(true);
        label->setFont(bold);
    }
    ui->becomeResellerLabel->setFont(kartolino::formFont(kartolino::FormFace::SansSerif, 12));
    ui->makerHomepageLink->setFont(kartolino::formFont(kartolino::FormFace::SansSerif, 12));
    ui->resellerProgramLink->setFont(kartolino::formFont(kartolino::FormFace::SansSerif, 11));
    LinkLabel::attach(ui->makerHomepageLink, [this] { onHomepageClicked(); });
    LinkLabel::attach(ui->resellerProgramLink, [this] { onResellerProgramClicked(); });

    ui->copyrightLabel->setText(
        QStringLiteral("Copyright © %1").arg(QString::fromUtf8(branding::RightsYear)));
    ui->makerNameLabel->setText(QString::fromUtf8(branding::MakerName));
    ui->makerAddress1Label->setText(QString::fromUtf8(branding::MakerAddress1));
    ui->makerAddress2Label->setText(QString::fromUtf8(branding::MakerAddress2));
    ui->makerHomepageLink->setText(QString::fromUtf8(branding::MakerName));
    fitLabels();

    ui->makerHomepageLink->installEventFilter(this);
    ui->resellerProgramLink->installEventFilter(this);
    connect(ui->okButton, &QPushButton::clicked, this, &AboutDialog::onOkClicked);
    ui->okButton->setFocus();

    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

AboutDialog::~AboutDialog() {
    delete ui;
}

void AboutDialog::showAbout(QWidget *parent) {
    auto *dialog = new AboutDialog(parent);
    dialog->exec();
    if (!parent)
        delete dialog;
}

void AboutDialog::fitLabels() {
    // The labels size themselves to their texts from their designed top-left corner, as far as the
    // dialog's right edge; a text of another length (the branding, another font) changes only the
    // width.
    for (QLabel *label : {ui->copyrightLabel, ui->makerNameLabel, ui->makerAddress1Label,
                          ui->makerAddress2Label, ui->moreSoftwareLabel, ui->moreSoftwareClickLabel,
                          ui->makerHomepageLink, ui->becomeResellerClickLabel, ui->resellerProgramLink}) {
        const QSize hint = label->sizeHint();
        const int room = width() - label->x();
        label->resize(std::min(hint.width(), room), hint.height());
    }

    // Word wrap on: the designed width stays, the height follows the lines the text needs. A
    // stand-in font wider than the designed one is narrowed a little first, so that the sentence
    // stays on its line above "Programmes werden." instead of running into it.
    QLabel *label = ui->becomeResellerLabel;
    const int designedWidth = label->width();
    QFont font = label->font();
    for (int stretch = 98;
         stretch >= MinStretch && QFontMetrics(font).horizontalAdvance(label->text()) > designedWidth;
         stretch -= 2)
        font.setStretch(stretch);
    label->setFont(font);
    label->resize(designedWidth, label->heightForWidth(designedWidth));
}

void AboutDialog::onHomepageClicked() {
    Desktop::instance().openUrl(QString::fromUtf8(branding::MakerHomepage));
}

void AboutDialog::onResellerProgramClicked() {
    Desktop::instance().openUrl(QString::fromUtf8(branding::ResellerProgramUrl));
}

void AboutDialog::onOkClicked() {
    reject();
}

void AboutDialog::keyPressEvent(QKeyEvent *event) {
    // Esc does not close this dialog; only "OK" and the close box do.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kartolino

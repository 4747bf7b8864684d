#include "aboutfrm.h"

#include "ui_aboutfrm.h"

#include "desktop.h"

#include <branding.h>

#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace kartolino {

namespace {

// The dialog was laid out for MS Sans Serif; where that is missing, the metric twins of Arial come
// closest to its widths.
QFont dialogFont(int pixelSize) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(pixelSize);
    return font;
}

QIcon programIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/images/kartolino%1.png").arg(size), QSize(size, size));
    return icon;
}

void makeLink(QLabel *label) {
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(palette);
    label->setCursor(Qt::PointingHandCursor);
}

} // namespace

TAboutFrm::TAboutFrm(QWidget *parent) : QDialog(parent), ui(new Ui::TAboutFrm) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(303, 267);
    setWindowIcon(programIcon());

    setFont(dialogFont(11));
    for (QLabel *label : {ui->Label1, ui->Label2, ui->Label3}) {
        QFont bold = dialogFont(11);
        bold.setBold(true);
        label->setFont(bold);
    }
    ui->Label15->setFont(dialogFont(12));
    ui->Label16->setFont(dialogFont(12));
    ui->Label8->setFont(dialogFont(11));
    makeLink(ui->Label16);
    makeLink(ui->Label8);

    ui->Label4->setText(QStringLiteral("Copyright © %1").arg(QString::fromUtf8(branding::RightsYear)));
    ui->Label1->setText(QString::fromUtf8(branding::MakerName));
    ui->Label2->setText(QString::fromUtf8(branding::MakerAddress1));
    ui->Label3->setText(QString::fromUtf8(branding::MakerAddress2));
    ui->Label16->setText(QString::fromUtf8(branding::MakerName));
    fitLabels();

    ui->Label16->installEventFilter(this);
    ui->Label8->installEventFilter(this);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TAboutFrm::BitBtn1Click);
    ui->BitBtn1->setFocus();

    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

TAboutFrm::~TAboutFrm() {
    delete ui;
}

void TAboutFrm::showAbout(QWidget *parent) {
    auto *dialog = new TAboutFrm(parent);
    dialog->exec();
    if (!parent)
        delete dialog;
}

void TAboutFrm::fitLabels() {
    // The labels size themselves to their texts. The designed texts sit centred on the dialog, so a
    // text of another length (the branding, another font) keeps its label's centre; only the last
    // line, a sentence ending in the "HIER" link, keeps its left edges.
    const auto fit = [](QLabel *label) {
        const QRect designed = label->geometry();
        const QSize hint = label->sizeHint();
        const int left = std::max(0, (2 * designed.x() + designed.width() - hint.width()) / 2);
        label->setGeometry(left, designed.top(), hint.width(), hint.height());
    };
    for (QLabel *label :
         {ui->Label4, ui->Label1, ui->Label2, ui->Label3, ui->Label5, ui->Label6, ui->Label16})
        fit(label);

    // Word wrap on: it keeps its designed width unless the sentence needs a little more and the
    // dialog has it, which keeps it on one line above "Programmes werden.".
    const QRect designed = ui->Label15->geometry();
    const int needed = ui->Label15->fontMetrics().horizontalAdvance(ui->Label15->text()) + 1;
    const int width = std::clamp(needed, designed.width(), this->width() - 8);
    const int left = (2 * designed.x() + designed.width() - width) / 2;
    ui->Label15->setGeometry(left, designed.top(), width, ui->Label15->heightForWidth(width));

    ui->Label7->resize(ui->Label7->sizeHint());
    ui->Label8->resize(ui->Label8->sizeHint());
    if (ui->Label8->x() < ui->Label7->geometry().right() + 4)
        ui->Label8->move(ui->Label7->geometry().right() + 4, ui->Label8->y());
}

void TAboutFrm::Label16Click() {
    Desktop::instance().openUrl(QString::fromUtf8(branding::MakerHomepage));
}

void TAboutFrm::Label8Click() {
    Desktop::instance().openUrl(QString::fromUtf8(branding::ResellerProgramUrl));
}

void TAboutFrm::BitBtn1Click() {
    reject();
}

bool TAboutFrm::eventFilter(QObject *watched, QEvent *event) {
    if (watched != ui->Label16 && watched != ui->Label8)
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress)
        return static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        auto *label = static_cast<QLabel *>(watched);
        // Like a button: the click counts only when the mouse comes up over the link.
        if (mouse->button() != Qt::LeftButton || !label->rect().contains(mouse->position().toPoint()))
            return false;
        if (label == ui->Label16)
            Label16Click();
        else
            Label8Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutFrm::keyPressEvent(QKeyEvent *event) {
    // Esc does not close this dialog; only "OK" and the close box do.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kartolino

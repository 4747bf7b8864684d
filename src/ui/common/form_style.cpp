/*
 * Builds the fonts and the icon of the forms and adapts controls to texts longer than designed
 * for. fitToText() measures with neededWidth(), narrows the font first and widens the control
 * after that. limitTyping() ties an edit's maximum length to its text on each change, and
 * setWholeText() raises that maximum before a long text goes in.
 */
#include "ui/common/form_style.h"

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <algorithm>

namespace kartolino {

QFont formFont(FormFace face, int pixelHeight, bool bold) {
    QFont font;
    switch (face) {
    case FormFace::SansSerif:
        font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                          QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                          QStringLiteral("DejaVu Sans")});
        // Matters where none of the listed families is installed.
        font.setStyleHint(QFont::SansSerif);
        break;
    case FormFace::Arial:
        font.setFamilies(
            {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
        font.setStyleHint(QFont::SansSerif);
        break;
    case FormFace::TimesNewRoman:
        font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                          QStringLiteral("DejaVu Serif")});
        font.setStyleHint(QFont::Serif);
        break;
    }
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

QIcon programIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/images/kartolino%1.png").arg(size), QSize(size, size));
    return icon;
}

namespace {

// The width a control needs to show its caption whole. A push button's size hint has a minimum
// width of the style's, so its caption is measured instead.
int neededWidth(const QWidget *widget) {
    if (const auto *button = qobject_cast<const QPushButton *>(widget)) {
        QString caption = button->text();
        caption.remove(QLatin1Char('&'));
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        return button->fontMetrics().horizontalAdvance(caption) + icon + 8;
    }
    return widget->sizeHint().width();
}

} // namespace

void fitToText(QWidget *widget, int maxWidth) {
    constexpr int MinStretch = 80;
    QFont font = widget->font();
    // The width is measured anew before each step, so narrowing stops at the first stretch that
    // fits; from 98 down to 80 that is ten steps at most.
    for (int stretch = 98; stretch >= MinStretch && neededWidth(widget) > maxWidth; stretch -= 2) {
        font.setStretch(stretch);
        widget->setFont(font);
    }
    const int wanted = std::min(neededWidth(widget), maxWidth);
    // The control does not shrink: one 100 wide whose text needs 70 stays at 100.
    widget->resize(std::max(widget->width(), wanted), widget->height());
}

void limitTyping(QLineEdit *edit, int limit) {
    // With a limit of 30, a text of 40 sets the maximum to 40; shortened to 35 it becomes 35, and
    // below 30 it rests at 30.
    const auto keepWhole = [edit, limit] { edit->setMaxLength(std::max(limit, int(edit->text().size()))); };
    keepWhole();
    QObject::connect(edit, &QLineEdit::textChanged, edit, keepWhole);
}

void setWholeText(QLineEdit *edit, const QString &text) {
    // Raised first, because setText() cuts a text at the maximum length.
    edit->setMaxLength(std::max(edit->maxLength(), int(text.size())));
    edit->setText(text);
}

} // namespace kartolino

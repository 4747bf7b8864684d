/*
 * Makes a label clickable by filtering its mouse events, and fits and centres windows on their
 * screen. attach() styles the label and creates the filter object; eventFilter() then takes the
 * left press and calls onClick_ when the release comes over the label.
 */
#include "ui/common/link_label.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

namespace kartolino {

// The label is also the parent, so this object is deleted along with it and label_ stays valid
// while events arrive.
LinkLabel::LinkLabel(QLabel *label, std::function<void()> onClick)
    : QObject(label), label_(label), onClick_(std::move(onClick)) {
    label_->installEventFilter(this);
}

LinkLabel *LinkLabel::attach(QLabel *label, std::function<void()> onClick, bool restyle) {
    if (restyle) {
        QFont font = label->font();
        font.setUnderline(true);
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::blue);
        label->setPalette(palette);
        label->setCursor(Qt::PointingHandCursor);
    }
    return new LinkLabel(label, std::move(onClick));
}

bool LinkLabel::eventFilter(QObject *watched, QEvent *event) {
    if (watched != label_)
        return QObject::eventFilter(watched, event);
    // A label ignores the press unless told otherwise; taking it makes the release ours.
    if (event->type() == QEvent::MouseButtonPress)
        return static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The position is relative to the label, which still receives the release after a drag off
        // it; such a release lies outside rect() and calls nothing.
        if (mouse->button() != Qt::LeftButton || !label_->rect().contains(mouse->position().toPoint()))
            return false;
        onClick_();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QSize roomOnScreen(const QWidget *window) {
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // Without a screen the result is Qt's largest widget size, so bounding by it limits nothing.
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // A title bar and frame as desktops draw them, in device-independent pixels.
    return screen->availableGeometry().size() - QSize(16, 48);
}

void centreOnScreen(QWidget *window) {
    if (const QScreen *screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

} // namespace kartolino

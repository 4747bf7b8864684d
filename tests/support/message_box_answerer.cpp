#include "message_box_answerer.h"

#include "ui/common/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

namespace kartolino::test {

MessageBoxAnswerer::MessageBoxAnswerer() {
    // The program's own boxes come through its seam and are never shown.
    setMessageBoxHook([this](const MessageBoxRequest &request) {
        shown << ShownMessageBox{request.title,   request.text,          request.icon,
                                 request.buttons, request.defaultButton, request.parent};
        return queue_.isEmpty() ? QMessageBox::Ok : queue_.takeFirst();
    });
    // Boxes shown some other way (Qt's own, or one that must not block) are found on screen: a
    // nested modal loop keeps processing timers, so polling finds the box while exec() runs.
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &MessageBoxAnswerer::poll);
    timer_.start();
}

MessageBoxAnswerer::~MessageBoxAnswerer() {
    setMessageBoxHook({});
}

void MessageBoxAnswerer::poll() {
    const auto boxes = QApplication::topLevelWidgets();
    for (QWidget *w : boxes) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box || !box->isVisible() || box->property("kartolinoAnswered").toBool())
            continue;
        box->setProperty("kartolinoAnswered", true);
        ShownMessageBox seen;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.defaultButton =
            box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        seen.parent = box->parentWidget();
        shown << seen;
        const QMessageBox::StandardButton press = queue_.isEmpty() ? QMessageBox::Ok : queue_.takeFirst();
        QAbstractButton *button = box->button(press);
        if (button)
            button->click();
        else
            box->done(press);
    }
}

} // namespace kartolino::test

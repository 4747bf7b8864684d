#pragma once
// Every message box of the program goes through here: shown modally in the program, answered by
// a hook in tests (the box is then not shown at all).

#include <QMessageBox>
#include <QString>
#include <functional>

namespace kartolino {

struct MessageBoxRequest {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QWidget *parent = nullptr;
};

// Shows the box modally and returns the button pressed.
QMessageBox::StandardButton showMessageBox(const MessageBoxRequest &request);

// Tests: while a hook is set, each box goes to it instead of the screen, and its answer is the
// button pressed. An empty hook shows boxes again.
using MessageBoxHook = std::function<QMessageBox::StandardButton(const MessageBoxRequest &)>;
void setMessageBoxHook(MessageBoxHook hook);

} // namespace kartolino

/*
 * Sends a request either to the installed hook or to a modal QMessageBox; the hook sits in one
 * function-local static and is empty until set.
 */
#include "ui/common/message_box.h"

namespace kartolino {

namespace {
MessageBoxHook &hook() {
    static MessageBoxHook installed;
    return installed;
}
} // namespace

QMessageBox::StandardButton showMessageBox(const MessageBoxRequest &request) {
    if (hook())
        return hook()(request);
    QMessageBox box(request.icon, request.title, request.text, request.buttons, request.parent);
    // With NoButton, Qt chooses the default button itself.
    if (request.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void setMessageBoxHook(MessageBoxHook newHook) {
    hook() = std::move(newHook);
}

} // namespace kartolino

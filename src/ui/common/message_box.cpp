#include "ui/common/message_box.h"

namespace kartolino {

namespace {
MessageBoxHook &hook() {
    static MessageBoxHook installed;
    return installed;
}
} // namespace

QMessageBox::StandardButton showMessageBox(const MessageBoxSpec &spec) {
    if (hook())
        return hook()(spec);
    QMessageBox box(spec.icon, spec.title, spec.text, spec.buttons, spec.parent);
    if (spec.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(spec.defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void setMessageBoxHook(MessageBoxHook newHook) {
    hook() = std::move(newHook);
}

} // namespace kartolino

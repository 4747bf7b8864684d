#include "desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

namespace kartolino {

namespace {

class SystemDesktop final : public Desktop {
public:
    bool openUrl(const QString &text) override {
        // The text goes to the URL handler as data; nothing here interprets it as a command.
        const QUrl url = QUrl::fromUserInput(text);
        return url.isValid() && QDesktopServices::openUrl(url);
    }
    void beep() override { QApplication::beep(); }
    void playClick() override {}
};

Desktop *current = nullptr;

} // namespace

Desktop &Desktop::instance() {
    static SystemDesktop system;
    return current ? *current : system;
}

void Desktop::setInstance(Desktop *d) { current = d; }

} // namespace kartolino

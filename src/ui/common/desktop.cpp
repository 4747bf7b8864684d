#include "ui/common/desktop.h"

#include <QApplication>
#include <QAudioDevice>
#include <QDesktopServices>
#include <QDir>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace kartolino {

namespace {

// A text with a scheme of its own ("mailto:", "https:", ...) is taken as it stands, blanks and all;
// anything else (a bare "www." address, a path) is read the way an address bar would read it.
QUrl urlFromText(const QString &text) {
    QUrl url(text, QUrl::TolerantMode);
    // A one-letter scheme is a Windows drive ("C:\...") rather than a scheme.
    if (!url.isValid() || url.scheme().size() < 2)
        url = QUrl::fromUserInput(text, QDir::currentPath());
    return url;
}

class SystemDesktop final : public Desktop {
public:
    bool openUrl(const QString &text) override {
        // QDesktopServices hands the URL to the desktop's handler as one argument; no shell reads it.
        if (text.isEmpty())
            return false;
        const QUrl url = urlFromText(text);
        return url.isValid() && QDesktopServices::openUrl(url);
    }

    void beep() override { QApplication::beep(); }

    void playClick() override {
        if (!QCoreApplication::instance())
            return;
        // Without an output device there is nothing to play on: stay silent rather than let the
        // player report errors.
        if (QMediaDevices::defaultAudioOutput().isNull())
            return;
        if (!click_) {
            // Owned by the application so that it goes before the audio back end does.
            click_ = new QSoundEffect(QCoreApplication::instance());
            click_->setSource(QUrl(QStringLiteral("qrc:/sounds/click.wav")));
        }
        click_->play(); // returns at once; the sample plays (or loads first) in the background
    }

private:
    QPointer<QSoundEffect> click_;
};

Desktop *current = nullptr;

} // namespace

Desktop &Desktop::instance() {
    static SystemDesktop system;
    return current ? *current : system;
}

void Desktop::setInstance(Desktop *d) {
    current = d;
}

} // namespace kartolino

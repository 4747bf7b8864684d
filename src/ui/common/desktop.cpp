#include "ui/common/desktop.h"

#include <QApplication>
#include <QAudioDevice>
#include <QDesktopServices>
#include <QDir>
#include <QMediaDevices>
#include <QPointer>
#include <QRegularExpression>
#include <QSoundEffect>
#include <QUrl>
#include <QUrlQuery>

namespace kartolino {

QUrl desktopUrl(const QString &text) {
    // Blanks and all: a text with a scheme is not tidied up.
    QUrl url(text, QUrl::TolerantMode);
    // A one-letter scheme is a Windows drive ("C:\...") rather than a scheme.
    if (!url.isValid() || url.scheme().size() < 2)
        url = QUrl::fromUserInput(text, QDir::currentPath());
    return url;
}

namespace {

// The scheme as the message names it; only when it is plain enough to show (it comes from anyone).
QString schemeForMessage(const QUrl &url) {
    const QString scheme = url.scheme();
    static const QRegularExpression plain(QStringLiteral("^[a-z][a-z0-9+.-]{0,20}$"));
    return plain.match(scheme).hasMatch() ? QStringLiteral(" (diese beginnt mit „%1:“)").arg(scheme)
                                          : QString();
}

} // namespace

QString webLinkRefusal(const QString &text) {
    const QUrl url = desktopUrl(text);
    const QString scheme = url.scheme();
    if (url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty())
        return QString();
    // The text itself stays out of the message: it may be long or look like markup.
    return QStringLiteral("Die Webadresse wird nicht geöffnet: geöffnet werden nur Webseiten, deren Adresse "
                          "mit „http://“, „https://“ oder „www.“ beginnt%1.")
        .arg(url.isValid() ? schemeForMessage(url) : QString());
}

QString mailLinkRefusal(const QString &mailto) {
    const QUrl url = desktopUrl(mailto);
    if (!url.isValid() || url.scheme() != u"mailto")
        return QStringLiteral("Die E-Mail-Adresse wird nicht geöffnet: sie ergibt keine Adresse zum "
                              "Schreiben einer E-Mail%1.")
            .arg(url.isValid() ? schemeForMessage(url) : QString());
    // Some mail programs attach a file named in the link ("?attach=/home/…/.ssh/id_rsa"); a mail
    // from the address book needs no more than recipients, subject and text.
    const QUrlQuery query(url);
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        static const QStringList allowed{QStringLiteral("to"), QStringLiteral("cc"), QStringLiteral("bcc"),
                                         QStringLiteral("subject"), QStringLiteral("body")};
        if (!allowed.contains(key.toLower()))
            return QStringLiteral("Die E-Mail-Adresse wird nicht geöffnet: sie enthält nach „?“ eine "
                                  "Angabe außer Empfängern (to, cc, bcc), Betreff (subject) und Text "
                                  "(body), etwa einen Dateianhang.");
    }
    return QString();
}

namespace {

class SystemDesktop final : public Desktop {
public:
    bool openUrl(const QString &text) override {
        // QDesktopServices hands the URL to the desktop's handler as one argument; no shell reads it.
        if (text.isEmpty())
            return false;
        const QUrl url = desktopUrl(text);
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

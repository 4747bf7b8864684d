#pragma once
// What the program hands to the desktop: links, the warning beep and the click sound. Production
// uses the desktop's URL handler, the system beep and the built-in click; tests install a recorder.

#include <QString>
#include <QUrl>

namespace kartolino {

// The URL the production desktop hands to its handler for a text: a text with a scheme of its own
// ("mailto:", "https:", ...) as it stands, anything else (a bare "www." address, a path) read the
// way an address bar reads it.
QUrl desktopUrl(const QString &text);

// Links from a contact's fields come from anyone (an imported card, a synced phone): the web
// button may hand over only a web page, the mail button only a mail to write. Each returns why the
// text must not go to the desktop (German), or an empty string when it may go as it is.
QString webLinkRefusal(const QString &text);
QString mailLinkRefusal(const QString &mailto);

class Desktop {
public:
    virtual ~Desktop() = default;
    // Hands the text to the desktop's URL handler as one argument (never through a shell command
    // line); true when the handler accepted it.
    virtual bool openUrl(const QString &text) = 0;
    // The short warning beep (a search miss).
    virtual void beep() = 0;
    // The click sound, asynchronously; silence when there is no audio device.
    virtual void playClick() = 0;

    // The desktop in use: the production one unless a test installed another.
    static Desktop &instance();
    // Installs d (not owned) as the desktop in use; nullptr restores the production one.
    static void setInstance(Desktop *d);
};

} // namespace kartolino

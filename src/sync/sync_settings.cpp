#include "sync/sync_settings.h"

#include <QSettings>

namespace kartolino::sync {

QUrl typedServerUrl(const QString &typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    if (!text.contains(QStringLiteral("://")))
        return QUrl(QStringLiteral("https://") + text, QUrl::StrictMode);
    return QUrl(text, QUrl::StrictMode);
}

SyncSettings SyncSettings::load(QSettings &settings) {
    SyncSettings s;
    settings.beginGroup(QStringLiteral("Sync"));
    s.server = settings.value(QStringLiteral("server")).toUrl();
    s.user = settings.value(QStringLiteral("user")).toString();
    s.addressBook = settings.value(QStringLiteral("addressBook")).toUrl();
    s.trustedCertificateSha256 =
        QByteArray::fromHex(settings.value(QStringLiteral("trustedCertificateSha256")).toByteArray());
    settings.endGroup();
    return s;
}

void SyncSettings::save(QSettings &settings) const {
    settings.beginGroup(QStringLiteral("Sync"));
    settings.setValue(QStringLiteral("server"), server);
    settings.setValue(QStringLiteral("user"), user);
    settings.setValue(QStringLiteral("addressBook"), addressBook);
    // Hex, so that the settings file stays readable text.
    settings.setValue(QStringLiteral("trustedCertificateSha256"),
                      QString::fromLatin1(trustedCertificateSha256.toHex()));
    settings.endGroup();
}

} // namespace kartolino::sync

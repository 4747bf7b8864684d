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

QString SyncSummary::text() const {
    QStringList parts;
    if (received)
        parts << QStringLiteral("%1 empfangen").arg(received);
    if (sent)
        parts << QStringLiteral("%1 gesendet").arg(sent);
    if (deletedHere)
        parts << QStringLiteral("%1 hier gelöscht").arg(deletedHere);
    if (deletedThere)
        parts << QStringLiteral("%1 auf dem Server gelöscht").arg(deletedThere);
    if (merged)
        parts << (merged == 1 ? QStringLiteral("1 Konflikt zusammengeführt")
                              : QStringLiteral("%1 Konflikte zusammengeführt").arg(merged));
    if (parts.isEmpty())
        return QStringLiteral("Nichts zu tun");
    return parts.join(QStringLiteral(", "));
}

} // namespace kartolino::sync

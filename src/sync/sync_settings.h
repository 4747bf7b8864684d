#pragma once
// What a CardDAV sync needs to know: the server and the account.

#include <QByteArray>
#include <QString>
#include <QUrl>

class QSettings;

namespace kartolino::sync {

// Kept in the user's settings under "Sync/…", never in the data folder: the data folder may be a
// shared or synced folder, and the account belongs to the user. The password is not kept here.
struct SyncSettings {
    QUrl server; // as the user typed it: https://cloud.example.org or a full collection URL
    QString user;
    QUrl addressBook;                    // the chosen collection; empty until one is chosen
    QByteArray trustedCertificateSha256; // a certificate the user explicitly trusted (32 bytes)

    static SyncSettings load(QSettings &settings);
    void save(QSettings &settings) const;
    bool operator==(const SyncSettings &) const = default;
};

// A server or address book address as the user typed it. Without a scheme it is meant for https:
// a password never goes out in clear because "https://" was left out. Empty when nothing is typed.
QUrl typedServerUrl(const QString &typed);

} // namespace kartolino::sync

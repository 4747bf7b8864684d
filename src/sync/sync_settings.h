#pragma once
// What a CardDAV sync needs to know: the server and the account.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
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

// When the window syncs on its own, kept beside the account under "Sync/auto…".
struct AutoSyncSettings {
    bool onStart = false;
    bool periodic = false;
    int minutes = 30; // for `periodic`; load() keeps it within minMinutes .. maxMinutes
    bool afterChange = false;

    static constexpr int minMinutes = 1, maxMinutes = 24 * 60;
    bool any() const { return onStart || periodic || afterChange; }
    static AutoSyncSettings load(QSettings &settings);
    void save(QSettings &settings) const;
    bool operator==(const AutoSyncSettings &) const = default;
};

// The chosen address book's name as the server calls it, so that a dialog opened again shows it
// instead of its address. Empty when unknown or when it belongs to another address book than `book`
// (the command line may have chosen one since).
QString addressBookName(QSettings &settings, const QUrl &book);
void saveAddressBookName(QSettings &settings, const QUrl &book, const QString &name);

struct SyncError;
struct SyncSummary;

// How the last sync ended, for the dialog to show, whether the window or the command line ran it.
struct LastSync {
    QDateTime when; // empty: never synced
    bool ok = false;
    QString result;    // German: the summary, or why it failed or stopped
    QStringList notes; // German: what could not be kept

    // A sync that ended now: "Synchronisiert: …", or "abgebrochen", "angehalten, nichts
    // geändert: …" (it would have deleted too much), "fehlgeschlagen: <reason>".
    static LastSync succeeded(const SyncSummary &summary);
    static LastSync failed(const SyncError &error, const QString &reason);

    static LastSync load(QSettings &settings);
    void save(QSettings &settings) const;
};

// A server or address book address as the user typed it. Without a scheme it is meant for https:
// a password never goes out in clear because "https://" was left out. Empty when nothing is typed.
QUrl typedServerUrl(const QString &typed);

} // namespace kartolino::sync

#pragma once
// What a CardDAV sync needs to know and what it tells: the server and account, the errors a
// window or the command line shows, the address books found and the outcome of one run.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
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

// How the last sync ended, for the dialog to show.
struct LastSync {
    QDateTime when; // empty: never synced
    bool ok = false;
    QString result;    // German: the summary, or why it failed or stopped
    QStringList notes; // German: what could not be kept

    static LastSync load(QSettings &settings);
    void save(QSettings &settings) const;
};

// A server or address book address as the user typed it. Without a scheme it is meant for https:
// a password never goes out in clear because "https://" was left out. Empty when nothing is typed.
QUrl typedServerUrl(const QString &typed);

struct SyncError {
    enum class Kind {
        Network,              // no connection, timeout, the server went away
        Authentication,       // user or password refused
        UntrustedCertificate, // the certificate does not verify; certificateSha256 tells which one
        Server,               // the server answered with an error or with something unreadable
        PlainHttp, // http:// to a host other than this computer: the password would travel in clear
        Cancelled,
        Local, // the data file or the sync state could not be read or written
        // The run would delete every contact of one side (or most of a big one): nothing was
        // changed; a run allowed to delete that much (SyncRun::setAllowMassDeletion) goes on.
        MassDeletion
    };
    Kind kind = Kind::Network;
    QString message; // German, for the user
    QByteArray certificateSha256;
    QString certificateDetails; // subject, issuer, validity, for the user to decide
};

struct AddressBookInfo {
    QUrl url;
    QString displayName;
    QString description;
    bool operator==(const AddressBookInfo &) const = default;
};

struct SyncSummary {
    int received = 0, sent = 0, deletedHere = 0, deletedThere = 0, merged = 0;
    QStringList notes; // German: every detail that could not be kept, which contact and what

    // "12 empfangen, 3 gesendet, 1 Konflikt zusammengeführt"; parts with 0 are left out,
    // "Nichts zu tun" when every count is 0.
    QString text() const;
};

} // namespace kartolino::sync

Q_DECLARE_METATYPE(kartolino::sync::SyncError)
Q_DECLARE_METATYPE(kartolino::sync::AddressBookInfo)
Q_DECLARE_METATYPE(kartolino::sync::SyncSummary)

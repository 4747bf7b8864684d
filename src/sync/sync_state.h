#pragma once
// What the last sync left: the collection, its sync token and, per card, where it lives on the
// server, its ETag and UID and the nine texts as they were when both sides last agreed. Kept in
// "Records.sync" beside "Records.dat" (JSON, versioned), written atomically.

#include "core/contact.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <functional>

namespace kartolino::sync {

struct SyncedCard {
    QString href; // path on the server
    QByteArray etag;
    QString uid;
    Contact synced;     // the texts as stored here when both sides last agreed
    QString remoteName; // the name the card maps to, where the contact here had to take another
                        // ("Name (2)"); empty when it is the contact's name
};

struct SyncState {
    static constexpr int formatVersion = 1;

    QUrl collection;
    QString syncToken;
    QHash<QString, SyncedCard> cards; // by href
    // New contacts on their way to the server: name here → the random UID (and file name) their
    // card gets. Kept before the card is sent, so that a run cut short sends the same card again
    // (and finds it there) instead of a second one.
    QHash<QString, QString> pending;

    // A missing file is an empty state. A file that cannot be read or has another version throws
    // StateError. `share` is shown each card's texts as they are read: a caller holding the same
    // texts (the contacts here) may put its own in their place, so that both share one copy.
    static SyncState load(const QString &path, const std::function<void(Contact &)> &share = {});
    // Temp file, fsync, rename, fsync of the folder: the old state or the new one, never half.
    void save(const QString &path) const;
};

struct StateError {
    QString message; // German
};

// "Records.sync" in the data folder.
QString syncStatePath(const QString &dataFolder);

} // namespace kartolino::sync

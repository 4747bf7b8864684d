#pragma once
// The few things a sync asks of a server's address book: what changed, the cards themselves, and
// writing or deleting one card under a condition. The CardDAV server is one such address book;
// the tests hold one in memory.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace kartolino::sync {

struct ServerListing {
    QHash<QString, QByteArray> etags; // by href: every card (full) or the changed ones (incremental)
    QSet<QString> deleted;            // incremental only: cards gone since the token
    QString syncToken;                // empty when the server keeps none
    bool full = true;
    QStringList outside; // hrefs the server named that are not cards right inside the collection
};

struct FetchedCard {
    QByteArray etag;
    QByteArray data;
};
struct FetchResult {
    QHash<QString, FetchedCard> cards;
    // Asked for and not delivered (an error status, left out, unreadable, too big): German
    // reasons. Never a deletion; the card is asked for again next time.
    QHash<QString, QString> failed;
    QSet<QString> notFound; // answered with 404
};

// The status of a write and the card's ETag after it (with its quotes; empty when not told).
struct CardReply {
    int status = 0;
    QByteArray etag;
    bool ok() const { return status >= 200 && status < 300; }
    // A refusal of this one card (4xx); anything else ends the run.
    bool refused() const { return status >= 400 && status < 500; }
};

// Every href is a decoded path on the server. Errors that end the run (no connection, an answer
// that cannot be read) throw SyncFailure; a card's own status comes back.
class CardServer {
public:
    virtual ~CardServer() = default;
    // The collection's decoded path, with its trailing slash.
    virtual QString collectionPath() const = 0;
    // The changes since `syncToken`, or every card when the token is empty or no longer known.
    virtual ServerListing list(const QString &syncToken) = 0;
    virtual FetchResult fetch(const QStringList &hrefs,
                              const std::function<void(int done)> &progress = {}) = 0;
    // Replaces the card whose ETag is `ifMatch`; an empty `ifMatch` writes without a condition.
    virtual CardReply put(const QString &href, const QByteArray &card, const QByteArray &ifMatch) = 0;
    // Writes a card that must not exist yet (If-None-Match: *).
    virtual CardReply create(const QString &href, const QByteArray &card) = 0;
    // Deletes the card whose ETag is `ifMatch`; an empty `ifMatch` deletes without a condition.
    virtual CardReply remove(const QString &href, const QByteArray &ifMatch) = 0;
};

} // namespace kartolino::sync

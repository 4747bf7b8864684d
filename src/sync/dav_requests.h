#pragma once
// The CardDAV steps the sync and the discovery take, on a DavClient.

#include "sync/dav_client.h"
#include "sync/multistatus.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kartolino::sync {

// The address books of an account, from what the user typed (RFC 6764, RFC 6352).
QList<AddressBookInfo> discoverAddressBooks(DavClient &client, const QUrl &server);

struct ServerListing {
    QHash<QString, QByteArray> etags; // by href: every card (full) or the changed ones (incremental)
    QSet<QString> deleted;            // incremental only: cards gone since the token
    QString syncToken;                // empty when the server keeps none
    bool full = true;
    QStringList outside; // hrefs the server named that are not cards right inside the collection
};

// The changes since `syncToken` (RFC 6578), or every card with its ETag when there is no token,
// the server no longer knows it, or it does not support sync-collection (then by PROPFIND).
ServerListing listCards(DavClient &client, const QUrl &collection, const QString &syncToken);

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
// Cards bigger than this are not taken (named in failed).
constexpr qsizetype maxCardBytes = 16 * 1024 * 1024;
// addressbook-multiget in batches; a batch whose answer cannot be read (a stray byte in one card,
// too big) is asked for again card by card, so that one bad card holds up no other.
FetchResult fetchCards(DavClient &client, const QUrl &collection, const QStringList &hrefs,
                       const std::function<void(int done)> &progress = {});

// The URL of an href on the collection's server.
QUrl hrefUrl(const QUrl &collection, const QString &href);

} // namespace kartolino::sync

#pragma once
// The CardDAV steps the sync and the discovery take, on a DavClient.

#include "sync/address_book_info.h"
#include "sync/card_server.h"
#include "sync/dav_client.h"
#include "sync/multistatus.h"

#include <QString>
#include <QStringList>

namespace kartolino::sync {

// The address books of an account, from what the user typed (RFC 6764, RFC 6352).
QList<AddressBookInfo> discoverAddressBooks(DavClient &client, const QUrl &server);

// The changes since `syncToken` (RFC 6578), or every card with its ETag when there is no token,
// the server no longer knows it, or it does not support sync-collection (then by PROPFIND).
ServerListing listCards(DavClient &client, const QUrl &collection, const QString &syncToken);

// Cards bigger than this are not taken (named in failed).
constexpr qsizetype maxCardBytes = 16 * 1024 * 1024;
// addressbook-multiget in batches; a batch whose answer cannot be read (a stray byte in one card,
// too big) is asked for again card by card, so that one bad card holds up no other.
FetchResult fetchCards(DavClient &client, const QUrl &collection, const QStringList &hrefs,
                       const std::function<void(int done)> &progress = {});

// The URL of an href on the collection's server.
QUrl hrefUrl(const QUrl &collection, const QString &href);

} // namespace kartolino::sync

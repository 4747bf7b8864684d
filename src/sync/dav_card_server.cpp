/*
 * Turns the calls of a CardServer into requests on one collection, all through the same DavClient.
 * Listing and fetching are handed to listCards() and fetchCards(), while put(), create() and
 * remove() differ only in verb and headers and meet in write(). Nothing about the cards is
 * remembered here: the caller brings the ETag for a condition and gets the new one back.
 */
#include "sync/dav_card_server.h"

#include "sync/dav_requests.h"

namespace kartolino::sync {

QString DavCardServer::collectionPath() const {
    return collection_.path(QUrl::FullyDecoded);
}

ServerListing DavCardServer::list(const QString &syncToken) {
    return listCards(client_, collection_, syncToken);
}

FetchResult DavCardServer::fetch(const QStringList &hrefs, const std::function<void(int done)> &progress) {
    return fetchCards(client_, collection_, hrefs, progress);
}

CardReply DavCardServer::write(const QByteArray &verb, const QString &href, const QByteArray &card,
                               const Headers &headers) {
    // Errors that end the run are thrown by send(); a refusal of this card, such as 412 for an
    // unmet condition, comes back as a status.
    const DavResponse r = client_.send(verb, hrefUrl(collection_, href), card, headers);
    return {r.status, r.etag};
}

// A condition without a value is left out: an empty If-Match fails on a strict server.
CardReply DavCardServer::put(const QString &href, const QByteArray &card, const QByteArray &ifMatch) {
    Headers headers{{"Content-Type", "text/vcard; charset=utf-8"}};
    if (!ifMatch.isEmpty())
        headers << qMakePair(QByteArray("If-Match"), ifMatch);
    return write("PUT", href, card, headers);
}

CardReply DavCardServer::create(const QString &href, const QByteArray &card) {
    // The star stands for any existing card, so the server refuses the write instead of
    // overwriting one.
    return write("PUT", href, card, {{"Content-Type", "text/vcard; charset=utf-8"}, {"If-None-Match", "*"}});
}

CardReply DavCardServer::remove(const QString &href, const QByteArray &ifMatch) {
    Headers condition;
    if (!ifMatch.isEmpty())
        condition << qMakePair(QByteArray("If-Match"), ifMatch);
    return write("DELETE", href, {}, condition);
}

} // namespace kartolino::sync

#pragma once
// The address book of a CardDAV server as a CardServer: sync-collection or PROPFIND for the
// listing, addressbook-multiget for the cards, PUT and DELETE with their conditions.

#include "sync/card_server.h"
#include "sync/dav_client.h"

#include <QUrl>

namespace kartolino::sync {

class DavCardServer : public CardServer {
public:
    // `collection` ends with a slash; the client outlives this.
    DavCardServer(DavClient &client, const QUrl &collection) : client_(client), collection_(collection) {}

    QString collectionPath() const override;
    ServerListing list(const QString &syncToken) override;
    FetchResult fetch(const QStringList &hrefs, const std::function<void(int done)> &progress = {}) override;
    CardReply put(const QString &href, const QByteArray &card, const QByteArray &ifMatch) override;
    CardReply create(const QString &href, const QByteArray &card) override;
    CardReply remove(const QString &href, const QByteArray &ifMatch) override;

private:
    CardReply write(const QByteArray &verb, const QString &href, const QByteArray &card,
                    const Headers &headers);

    DavClient &client_;
    QUrl collection_;
};

} // namespace kartolino::sync

#pragma once
// A server's address book held in memory, for the sync's rules without HTTP: cards by href with
// ETags that change with every write, sync tokens that list what changed since, PUT and DELETE
// with their conditions, and the faults a real server shows (cards not delivered, writes refused,
// tokens forgotten, a card changed by another device between listing and writing).

#include "sync/card_server.h"

#include <QList>
#include <QMap>
#include <functional>

namespace kartolino::test {

class MemoryCardServer : public sync::CardServer {
public:
    explicit MemoryCardServer(const QString &collectionPath = QStringLiteral("/dav/anna/book/"))
        : path_(collectionPath) {}

    // ---- what another device does on the server
    // Adds or replaces the card `file` ("x.vcf") with a new ETag; returns its href.
    QString store(const QString &file, const QByteArray &card);
    void erase(const QString &href);
    // Every card, by file name.
    QMap<QString, QByteArray> cards() const;
    QByteArray etag(const QString &href) const { return cards_.value(href).etag; }

    // ---- faults
    QSet<QString> undelivered; // fetch names these failed (a 500 for that card)
    int writeStatus = 0;       // when set, every PUT and DELETE is answered with it
    bool forgetTokens = false; // every listing is a full one, as after a server lost its tokens
    // Called before a PUT or DELETE of href is carried out (another device may change it first).
    std::function<void(const QByteArray &verb, const QString &href)> beforeWrite;

    // "PUT href", "DELETE href", "FETCH href", in order.
    QStringList log;

    QString collectionPath() const override { return path_; }
    sync::ServerListing list(const QString &syncToken) override;
    sync::FetchResult fetch(const QStringList &hrefs,
                            const std::function<void(int done)> &progress = {}) override;
    sync::CardReply put(const QString &href, const QByteArray &card, const QByteArray &ifMatch) override;
    sync::CardReply create(const QString &href, const QByteArray &card) override;
    sync::CardReply remove(const QString &href, const QByteArray &ifMatch) override;

private:
    struct Stored {
        QByteArray etag, data;
    };
    void write(const QString &href, const QByteArray &data);
    void changed(const QString &href);

    QString path_;
    QMap<QString, Stored> cards_;
    int version_ = 0, etags_ = 0;
    QList<std::pair<int, QString>> changes_; // version, href
};

} // namespace kartolino::test

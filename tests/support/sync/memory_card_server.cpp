/*
 * Plays a CardDAV server in memory: cards by href, each with an etag, and a journal of changes
 * whose latest version serves as the sync token. Every store or erase goes through changed(),
 * which is what lets list() report only the differences since a token. The client's writes are
 * logged first, then pass the beforeWrite hook, then a forced status, and only then the etag
 * checks; store() and erase() called directly skip all of these.
 */
#include "memory_card_server.h"

namespace kartolino::test {

void MemoryCardServer::changed(const QString &href) {
    changes_ << std::pair{++version_, href};
}

void MemoryCardServer::write(const QString &href, const QByteArray &data) {
    // The counter only rises, so writing identical data again still gives a new etag.
    cards_[href] = {'"' + QByteArray::number(++etags_) + '"', data};
    changed(href);
}

QString MemoryCardServer::store(const QString &file, const QByteArray &card) {
    write(path_ + file, card);
    return path_ + file;
}

void MemoryCardServer::erase(const QString &href) {
    // Erasing an unknown href adds no version, so the sync token stays the same.
    if (cards_.remove(href))
        changed(href);
}

QMap<QString, QByteArray> MemoryCardServer::cards() const {
    QMap<QString, QByteArray> out;
    for (auto it = cards_.begin(); it != cards_.end(); ++it)
        out.insert(it.key().mid(path_.size()), it->data);
    return out;
}

sync::ServerListing MemoryCardServer::list(const QString &syncToken) {
    sync::ServerListing listing;
    listing.syncToken = QString::number(version_);
    bool known = false;
    const int since = syncToken.toInt(&known);
    // An empty or non-numeric token, or one newer than the journal, gets the full listing.
    if (forgetTokens || !known || since > version_) {
        for (auto it = cards_.begin(); it != cards_.end(); ++it)
            listing.etags.insert(it.key(), it->etag);
        return listing;
    }
    listing.full = false;
    for (const auto &[version, href] : changes_) {
        if (version <= since)
            continue;
        // The card's present state decides, not the state at that version. With token 3 and the
        // changes 4: a, 5: b, 6: a erased, the result is b in etags and a in deleted.
        if (const auto it = cards_.constFind(href); it != cards_.constEnd()) {
            listing.etags.insert(href, it->etag);
            listing.deleted.remove(href);
        } else {
            listing.etags.remove(href);
            listing.deleted.insert(href);
        }
    }
    return listing;
}

sync::FetchResult MemoryCardServer::fetch(const QStringList &hrefs,
                                          const std::function<void(int)> &progress) {
    sync::FetchResult result;
    for (const QString &href : hrefs) {
        log << QStringLiteral("FETCH ") + href;
        // Listed as failed but not as notFound, unlike a card that is really gone.
        if (undelivered.contains(href)) {
            result.failed.insert(href, QStringLiteral("der Server antwortet mit Fehler 500"));
        } else if (const auto it = cards_.constFind(href); it != cards_.constEnd()) {
            result.cards.insert(href, {it->etag, it->data});
        } else {
            result.notFound.insert(href);
            result.failed.insert(href, QStringLiteral("der Server findet sie nicht (Fehler 404)"));
        }
    }
    if (progress)
        progress(static_cast<int>(hrefs.size()));
    return result;
}

sync::CardReply MemoryCardServer::put(const QString &href, const QByteArray &card,
                                      const QByteArray &ifMatch) {
    log << QStringLiteral("PUT ") + href;
    if (beforeWrite)
        beforeWrite("PUT", href);
    if (writeStatus)
        return {writeStatus, {}};
    // Looked up after the hook, which may have changed or erased the card; a stale ifMatch then
    // gives 412.
    const auto it = cards_.constFind(href);
    if (!ifMatch.isEmpty() && (it == cards_.constEnd() || it->etag != ifMatch))
        return {412, {}};
    // Noted before write(), after which the card exists in either case.
    const bool existed = it != cards_.constEnd();
    write(href, card);
    return {existed ? 204 : 201, cards_[href].etag};
}

sync::CardReply MemoryCardServer::create(const QString &href, const QByteArray &card) {
    log << QStringLiteral("PUT ") + href;
    if (beforeWrite)
        beforeWrite("PUT", href);
    if (writeStatus)
        return {writeStatus, {}};
    // Never overwrites: an existing card gives 412, even one the hook has just stored.
    if (cards_.contains(href))
        return {412, {}};
    write(href, card);
    return {201, cards_[href].etag};
}

sync::CardReply MemoryCardServer::remove(const QString &href, const QByteArray &ifMatch) {
    log << QStringLiteral("DELETE ") + href;
    if (beforeWrite)
        beforeWrite("DELETE", href);
    if (writeStatus)
        return {writeStatus, {}};
    const auto it = cards_.constFind(href);
    if (it == cards_.constEnd())
        return {404, {}};
    // An empty ifMatch deletes whatever the etag is.
    if (!ifMatch.isEmpty() && it->etag != ifMatch)
        return {412, {}};
    erase(href);
    return {204, {}};
}

} // namespace kartolino::test

/*
 * Finds address books, lists what changed in one and fetches cards, each step being an XML request
 * through DavClient whose 207 answer parseMultistatus takes apart. Resource hrefs travel as
 * decoded paths: they are the keys of the listing and of the fetch, and hrefUrl turns them back
 * into URLs on the collection's server. What makes a whole step impossible is thrown as
 * SyncFailure, while trouble with a single card is noted in FetchResult::failed and the rest goes
 * on. Nothing is remembered between calls, so the caller passes the sync token in and gets the new
 * one back in the listing.
 */
#include "sync/dav_requests.h"

namespace kartolino::sync {

namespace {

const QByteArray discoveryProps = R"(<?xml version="1.0" encoding="utf-8"?>
<d:propfind xmlns:d="DAV:" xmlns:card="urn:ietf:params:xml:ns:carddav">
  <d:prop><d:resourcetype/><d:displayname/><d:current-user-principal/><card:addressbook-home-set/>
  <card:addressbook-description/></d:prop>
</d:propfind>)";

const QByteArray etagProps = R"(<?xml version="1.0" encoding="utf-8"?>
<d:propfind xmlns:d="DAV:"><d:prop><d:resourcetype/><d:getetag/></d:prop></d:propfind>)";

// An empty token leaves the sync-token element empty, which asks for the full listing. The token
// is the server's own text and may hold characters such as & or <, so it is escaped to keep the
// body well-formed.
QByteArray syncCollectionBody(const QString &token) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<d:sync-collection xmlns:d="DAV:"><d:sync-token>)" +
           token.toHtmlEscaped().toUtf8() + R"(</d:sync-token><d:sync-level>1</d:sync-level>
  <d:prop><d:getetag/></d:prop></d:sync-collection>)";
}

QByteArray multigetBody(const QUrl &collection, const QStringList &hrefs) {
    QByteArray body = R"(<?xml version="1.0" encoding="utf-8"?>
<card:addressbook-multiget xmlns:d="DAV:" xmlns:card="urn:ietf:params:xml:ns:carddav">
  <d:prop><d:getetag/><card:address-data/></d:prop>)";
    // The hrefs come decoded and have to go out percent-encoded again: "/a b/c.vcf" is sent as
    // "/a%20b/c.vcf". Encoding leaves an & in a name as it is, hence the XML escaping after it.
    for (const QString &href : hrefs)
        body += "<d:href>" + hrefUrl(collection, href).path(QUrl::FullyEncoded).toHtmlEscaped().toUtf8() +
                "</d:href>";
    body += "</card:addressbook-multiget>";
    return body;
}

QString mb(qint64 bytes) {
    // Whole megabytes, rounded down: 64 * 1024 * 1024 bytes give "64".
    return QString::number(bytes / (1024 * 1024));
}

SyncFailure unreadableAnswer(const QString &what, const QString &why) {
    return {{SyncError::Kind::Server, QStringLiteral("%1: %2").arg(what, why), {}, {}}};
}

Multistatus readMultistatus(const DavResponse &response, const QString &what) {
    if (response.tooLarge)
        throw unreadableAnswer(what, QStringLiteral("die Antwort des Servers ist größer als %1 MB und "
                                                    "wird nicht gelesen.")
                                         .arg(mb(DavClient::maxAnswerBytes)));
    // doctype and tooMany come back with valid still false, so both are tested before it; the
    // other way round their own messages would never show.
    Multistatus ms = parseMultistatus(response.body);
    if (ms.doctype)
        throw unreadableAnswer(what, QStringLiteral("die Antwort des Servers enthält eine DOCTYPE-Erklärung "
                                                    "und wird nicht gelesen."));
    if (ms.tooMany)
        throw unreadableAnswer(what, QStringLiteral("der Server nennt mehr als %L1 Einträge; so viele "
                                                    "werden nicht abgeglichen.")
                                         .arg(maxResources));
    if (!ms.valid)
        throw SyncFailure{{SyncError::Kind::Server,
                           QStringLiteral("%1: die Antwort des Servers ist unlesbar.").arg(what),
                           {},
                           {}}};
    return ms;
}

QString withSlash(QString path) {
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

// Statuses with which a server says it does not do sync-collection, or no longer knows the token.
bool noSyncCollection(const DavResponse &r) {
    // The callers take 207 out first. A body naming valid-sync-token counts under any other
    // status, so a refused token leads to the next way of listing instead of ending the run.
    return r.status == 400 || r.status == 403 || r.status == 404 || r.status == 405 || r.status == 409 ||
           r.status == 412 || r.status == 415 || r.status == 501 || r.body.contains("valid-sync-token");
}

} // namespace

QUrl hrefUrl(const QUrl &collection, const QString &href) {
    QUrl url = collection;
    // Scheme, host and port stay those of the collection; only the path is replaced. DecodedMode
    // takes the href literally, so a "%" in a card's name is encoded as "%25" and not read as the
    // start of an escape.
    url.setPath(href, QUrl::DecodedMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QList<AddressBookInfo> discoverAddressBooks(DavClient &client, const QUrl &server) {
    const QString what = QStringLiteral("Adressbücher suchen");
    // A status other than 207 is no error here, it only means that this URL tells nothing and the
    // next one is tried. An unreadable 207 still throws.
    auto props = [&](const QUrl &url, int depth) -> std::optional<Multistatus> {
        const DavResponse r = client.propfind(url, depth, discoveryProps);
        if (r.status != 207)
            return std::nullopt;
        return readMultistatus(r, what);
    };
    QUrl start = server;
    if (start.path().isEmpty())
        start.setPath(QStringLiteral("/"));

    QString principal, home;
    QUrl base = start;
    if (const auto ms = props(start, 0)) {
        for (const DavResource &r : ms->resources) {
            // The typed URL is an address book itself: that one is the answer, and no search for
            // others follows.
            if (r.isAddressBook)
                return {{hrefUrl(start, withSlash(r.href)), r.displayName, r.description}};
            if (!r.principal.isEmpty())
                principal = r.principal;
            if (!r.homeSet.isEmpty())
                home = r.homeSet;
        }
    }
    // Asked only when the typed URL named neither a principal nor a home; either one is enough to
    // go on with.
    if (principal.isEmpty() && home.isEmpty()) {
        QUrl wellKnown = start;
        wellKnown.setPath(QStringLiteral("/.well-known/carddav"));
        const DavResponse r = client.propfind(wellKnown, 0, discoveryProps);
        if (r.status == 207) {
            // The hrefs found from here on belong to the server that answered, so later URLs are
            // built on its address and not on the typed one.
            base = r.url; // after its redirect
            for (const DavResource &res : readMultistatus(r, what).resources) {
                if (!res.principal.isEmpty())
                    principal = res.principal;
                if (!res.homeSet.isEmpty())
                    home = res.homeSet;
            }
        }
    }
    if (home.isEmpty() && !principal.isEmpty()) {
        if (const auto ms = props(hrefUrl(base, principal), 0))
            for (const DavResource &r : ms->resources)
                if (!r.homeSet.isEmpty())
                    home = r.homeSet;
    }
    // Last resorts when no home set was named: the principal's own path, or else the typed path,
    // is listed as if it were the home.
    if (home.isEmpty())
        home = principal.isEmpty() ? start.path() : principal;

    QList<AddressBookInfo> books;
    const QUrl homeUrl = hrefUrl(base, withSlash(home));
    const DavResponse r = client.propfind(homeUrl, 1, discoveryProps);
    // Unlike the probes above, this request has no successor, so its failure ends the discovery. A
    // home without address books gives an empty list, not an error.
    if (r.status != 207)
        throw SyncFailure{DavClient::serverError(r, what)};
    for (const DavResource &res : readMultistatus(r, what).resources)
        if (res.isAddressBook)
            books << AddressBookInfo{hrefUrl(base, withSlash(res.href)), res.displayName, res.description};
    return books;
}

ServerListing listCards(DavClient &client, const QUrl &collection, const QString &syncToken) {
    const QString what = QStringLiteral("Änderungen abfragen");
    // Fully decoded, because the hrefs it is compared with are decoded too.
    const QString own = withSlash(collection.path(QUrl::FullyDecoded));
    ServerListing listing;
    // Only a card right inside the collection is one; the collection's own entry is no card, and
    // anything else is named, never written to or deleted.
    auto isCard = [&](const DavResource &r) {
        // Tested before strictlyInside, which also rejects the collection's own path and would get
        // it listed as outside. The slash makes "/ab" and "/ab/" the same.
        if (withSlash(r.href) == own)
            return false;
        // With own "/ab/", both "/other/x.vcf" and "/ab/sub/x.vcf" end up in outside. Because this
        // filter also adds to the listing, it should run once per resource.
        if (!strictlyInside(r.href, own)) {
            listing.outside << r.href;
            return false;
        }
        return !r.isCollection;
    };

    if (!syncToken.isEmpty()) {
        const DavResponse r = client.report(collection, 0, syncCollectionBody(syncToken));
        if (r.status == 207) {
            const Multistatus ms = readMultistatus(r, what);
            // Marks the listing as changes only: a card missing from it is unchanged, not deleted.
            listing.full = false;
            listing.syncToken = ms.syncToken;
            for (const DavResource &res : ms.resources) {
                if (!isCard(res))
                    continue;
                // In an answer to a token, 404 reports a deletion. isCard has run before, so a
                // path outside the collection cannot get into deleted.
                if (res.status == 404)
                    listing.deleted.insert(res.href);
                else
                    listing.etags.insert(res.href, res.etag);
            }
            return listing;
        }
        // Any other failure, such as 500, ends the run and is not taken as a reason to list
        // everything. After a refused token the listing is still untouched, and the full report
        // below starts clean.
        if (!noSyncCollection(r))
            throw SyncFailure{DavClient::serverError(r, what)};
    }
    const DavResponse r = client.report(collection, 0, syncCollectionBody(QString()));
    if (r.status == 207) {
        const Multistatus ms = readMultistatus(r, what);
        listing.syncToken = ms.syncToken;
        // In a full listing a 404 entry is simply left out; deleted is filled only from an answer
        // to a token.
        for (const DavResource &res : ms.resources)
            if (isCard(res) && res.status != 404)
                listing.etags.insert(res.href, res.etag);
        return listing;
    }
    if (!noSyncCollection(r))
        throw SyncFailure{DavClient::serverError(r, what)};
    // No sync-collection: every card's ETag, compared with the last ones.
    const DavResponse p = client.propfind(collection, 1, etagProps);
    if (p.status != 207)
        throw SyncFailure{DavClient::serverError(p, what)};
    // This way yields no sync token, so listing.syncToken is not set here.
    for (const DavResource &res : readMultistatus(p, what).resources)
        if (isCard(res) && res.status != 404)
            listing.etags.insert(res.href, res.etag);
    return listing;
}

namespace {

// One multiget; false when the answer cannot be read (then nothing of it is taken).
bool multiget(DavClient &client, const QUrl &collection, const QStringList &hrefs, FetchResult &out,
              QString *why) {
    // Every return of false and every throw comes before the first write to out, so the caller can
    // ask for the same cards again without leftovers from this try.
    const DavResponse r = client.report(collection, 1, multigetBody(collection, hrefs));
    if (r.tooLarge) {
        *why = QStringLiteral("die Antwort ist größer als %1 MB").arg(mb(DavClient::maxAnswerBytes));
        return false;
    }
    // An error status is not something that asking card by card would mend, so it ends the run.
    if (r.status != 207)
        throw SyncFailure{DavClient::serverError(r, QStringLiteral("Kontakte abholen"))};
    const Multistatus ms = parseMultistatus(r.body);
    if (ms.doctype || ms.tooMany || !ms.valid) {
        *why = ms.doctype ? QStringLiteral("die Antwort enthält eine DOCTYPE-Erklärung")
                          : QStringLiteral("die Antwort des Servers ist unlesbar");
        return false;
    }
    const QSet<QString> asked(hrefs.begin(), hrefs.end());
    QSet<QString> answered;
    for (const DavResource &res : ms.resources) {
        // Of several responses for one href the first counts. The comparison works only if the
        // hrefs asked for are in the decoded form that hrefPath gives.
        if (!asked.contains(res.href) || answered.contains(res.href))
            continue; // what was not asked for is not taken
        answered.insert(res.href);
        if (res.status == 404) {
            // A 404 is recorded twice: in notFound, to tell it from other failures, and in failed
            // with its text.
            out.notFound.insert(res.href);
            out.failed.insert(res.href, QStringLiteral("der Server findet sie nicht (Fehler 404)"));
        } else if (res.status >= 300 || res.status < 200) {
            out.failed.insert(res.href, QStringLiteral("der Server antwortet mit Fehler %1").arg(res.status));
        } else if (res.addressData.isEmpty()) {
            out.failed.insert(res.href, QStringLiteral("der Server liefert sie ohne Inhalt"));
        } else if (res.addressData.size() > maxCardBytes) {
            out.failed.insert(res.href, QStringLiteral("sie ist größer als %1 MB").arg(mb(maxCardBytes)));
        } else {
            // XML reads CR LF as LF; a card's lines end in CR LF.
            QByteArray data = res.addressData;
            // A card that already holds a CR LF is left alone, since the replacement would turn
            // its "\r\n" into "\r\r\n".
            if (!data.contains("\r\n")) {
                data.replace("\n", "\r\n");
                data.squeeze(); // held until the card is read: no room to grow
            }
            out.cards.insert(res.href, {res.etag, data});
        }
    }
    // With this, each href asked for ends up in cards or in failed, and none gets lost silently.
    for (const QString &href : hrefs)
        if (!answered.contains(href))
            out.failed.insert(href, QStringLiteral("der Server hat sie nicht geliefert"));
    return true;
}

} // namespace

FetchResult fetchCards(DavClient &client, const QUrl &collection, const QStringList &hrefs,
                       const std::function<void(int)> &progress) {
    constexpr qsizetype batch = 250;
    FetchResult result;
    result.cards.reserve(hrefs.size());
    // 600 hrefs go out as 250, 250 and 100, with progress reported as 250, 500 and 600. An empty
    // list sends no request and reports no progress.
    for (qsizetype from = 0; from < hrefs.size(); from += batch) {
        const QStringList part = hrefs.mid(from, batch);
        QString why;
        if (!multiget(client, collection, part, result, &why)) {
            // Card by card: the bad one is named, the others arrive.
            for (const QString &href : part) {
                QString single;
                // A batch of one has just failed with this very request, so it is not repeated and
                // keeps its reason in why. A larger unreadable batch costs one more request per
                // card, up to 250.
                if (part.size() == 1 || !multiget(client, collection, {href}, result, &single))
                    result.failed.insert(href, part.size() == 1 ? why : single);
            }
        }
        if (progress)
            progress(static_cast<int>(std::min(from + batch, hrefs.size())));
    }
    return result;
}

} // namespace kartolino::sync

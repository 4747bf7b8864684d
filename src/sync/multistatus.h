#pragma once
// WebDAV answers (RFC 4918 multistatus) as the CardDAV client reads them: PROPFIND, REPORT
// sync-collection (RFC 6578) and addressbook-multiget (RFC 6352).

#include <QByteArray>
#include <QList>
#include <QString>

namespace kartolino::sync {

struct DavResource {
    QString href;     // as the server wrote it, percent-decoded
    int status = 200; // the response's own status (404: gone, in a sync-collection report)
    QByteArray etag;  // with its quotes, as given
    bool isCollection = false, isAddressBook = false;
    QString displayName, description;
    QByteArray addressData; // the card, for a multiget
    QString principal;      // current-user-principal's href
    QString homeSet;        // addressbook-home-set's (first) href
};

struct Multistatus {
    QList<DavResource> resources;
    QString syncToken;
    bool valid = false;   // a well-formed multistatus
    bool tooMany = false; // more than maxResources responses: not read on
    bool doctype = false; // it declares a DOCTYPE (entities): refused, not read
};

// More responses than one listing may have; a server that lists more is not read on.
constexpr qsizetype maxResources = 100000;

// Properties in a propstat whose status is not 2xx are left out. A DOCTYPE is refused (no
// entity is ever expanded), and so is a listing of more than maxResources responses.
Multistatus parseMultistatus(const QByteArray &xml);

// "/a%20b/c.vcf" → "/a b/c.vcf"; an absolute URL → its path; percent-encoding decoded before
// "." and ".." segments are resolved, so "%2e%2e/x" cannot climb either.
QString hrefPath(const QString &href);

// Whether a (decoded, resolved) path names a card right inside the collection's path: not the
// collection itself, nothing beside or above it, nothing in a folder below it.
bool strictlyInside(const QString &path, const QString &collectionPath);

} // namespace kartolino::sync

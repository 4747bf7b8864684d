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
    bool valid = false; // a well-formed multistatus
};

// Properties in a propstat whose status is not 2xx are left out.
Multistatus parseMultistatus(const QByteArray &xml);

// "/a%20b/c.vcf" → "/a b/c.vcf"; an absolute URL → its path.
QString hrefPath(const QString &href);

} // namespace kartolino::sync

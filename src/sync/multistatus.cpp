/*
 * Reads a WebDAV multistatus answer in one forward pass into a list of resources and a sync token.
 * parseMultistatus checks the start of the document and hands each response to readResponse, which
 * gathers its properties through readProp. All of them share one stream reader, and each must
 * consume the element it was called on up to its end tag, or the loop above it would lose its
 * place. Callers must look at valid, tooMany and doctype before they use the resources, because a
 * broken answer can leave some behind. hrefPath and strictlyInside give the path rules by which a
 * listing decides what is a card.
 */
#include "sync/multistatus.h"

#include <QUrl>
#include <QXmlStreamReader>

namespace kartolino::sync {

namespace {

// Elements are matched by namespace and not by prefix, since a server may choose its prefixes
// freely.
const QString Dav = QStringLiteral("DAV:");
const QString CardDav = QStringLiteral("urn:ietf:params:xml:ns:carddav");

// "HTTP/1.1 404 Not Found" → 404.
int statusCode(const QString &line) {
    const QStringList parts = line.simplified().split(u' ');
    // A line without a number gives 0, which lies outside 2xx and so counts as a failure.
    return parts.size() >= 2 ? parts[1].toInt() : 0;
}

// toUtf8() keeps room for three bytes a character; a listing holds an ETag per card (and a
// multiget a card's text) until the run is done with it.
QByteArray exactUtf8(const QString &text) {
    QByteArray bytes = text.toUtf8();
    bytes.squeeze();
    return bytes;
}

bool is(const QXmlStreamReader &xml, const QString &ns, QStringView name) {
    return xml.namespaceUri() == ns && xml.name() == name;
}

// The first href inside the current element, which is then read to its end.
QString innerHref(QXmlStreamReader &xml) {
    QString href;
    const int depth = 1;
    int level = depth;
    // atEnd also turns true on an XML error, so a truncated answer cannot keep the loop running.
    while (level > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // readElementText reads past the end tag, so level is not raised for this href. Later
            // hrefs are only counted in and out; an empty first one lets the next count.
            if (is(xml, Dav, u"href") && href.isEmpty()) {
                href = xml.readElementText().trimmed();
                continue;
            }
            ++level;
        } else if (xml.isEndElement()) {
            --level;
        }
    }
    return href;
}

struct Props {
    QByteArray etag;
    bool isCollection = false, isAddressBook = false;
    QString displayName, description, principal, homeSet;
    QByteArray addressData;
};

void readProp(QXmlStreamReader &xml, Props &p) {
    // Each branch reads its element to the end, unknown ones by skipping, so that the next start
    // element is again a direct child of prop.
    while (xml.readNextStartElement()) {
        if (is(xml, Dav, u"getetag")) {
            p.etag = exactUtf8(xml.readElementText().trimmed());
        } else if (is(xml, Dav, u"displayname")) {
            p.displayName = xml.readElementText().trimmed();
        } else if (is(xml, CardDav, u"addressbook-description")) {
            p.description = xml.readElementText().trimmed();
        } else if (is(xml, CardDav, u"address-data")) {
            // Not trimmed, unlike the other values: the card's text is kept as it came, line
            // breaks included.
            p.addressData = exactUtf8(xml.readElementText());
        } else if (is(xml, Dav, u"resourcetype")) {
            while (xml.readNextStartElement()) {
                if (is(xml, Dav, u"collection"))
                    p.isCollection = true;
                else if (is(xml, CardDav, u"addressbook"))
                    p.isAddressBook = true;
                xml.skipCurrentElement();
            }
        } else if (is(xml, Dav, u"current-user-principal")) {
            p.principal = innerHref(xml);
        } else if (is(xml, CardDav, u"addressbook-home-set")) {
            p.homeSet = innerHref(xml);
        } else {
            xml.skipCurrentElement();
        }
    }
}

DavResource readResponse(QXmlStreamReader &xml) {
    DavResource r;
    while (xml.readNextStartElement()) {
        if (is(xml, Dav, u"href")) {
            r.href = hrefPath(xml.readElementText().trimmed());
        } else if (is(xml, Dav, u"status")) {
            r.status = statusCode(xml.readElementText());
        } else if (is(xml, Dav, u"propstat")) {
            // The status may follow the prop it applies to, so the values wait here until the
            // whole propstat has been read.
            Props props;
            int status = 200;
            while (xml.readNextStartElement()) {
                if (is(xml, Dav, u"prop"))
                    readProp(xml, props);
                else if (is(xml, Dav, u"status"))
                    status = statusCode(xml.readElementText());
                else
                    xml.skipCurrentElement();
            }
            // A propstat of 404 lists properties the resource does not have, and its empty
            // elements must not count. One without a status is taken as 200.
            if (status < 200 || status > 299)
                continue;
            // Only values that are there are copied, so a second propstat cannot blank what an
            // earlier one delivered.
            if (!props.etag.isEmpty())
                r.etag = props.etag;
            r.isCollection |= props.isCollection;
            r.isAddressBook |= props.isAddressBook;
            if (!props.displayName.isEmpty())
                r.displayName = props.displayName;
            if (!props.description.isEmpty())
                r.description = props.description;
            if (!props.addressData.isEmpty())
                r.addressData = props.addressData;
            if (!props.principal.isEmpty())
                r.principal = props.principal;
            if (!props.homeSet.isEmpty())
                r.homeSet = props.homeSet;
        } else {
            xml.skipCurrentElement();
        }
    }
    return r;
}

} // namespace

QString hrefPath(const QString &href) {
    const QUrl url(href, QUrl::TolerantMode);
    // Decoding comes first: "/ab/%2e%2e/x.vcf" becomes "/ab/../x.vcf" and ends as "/x.vcf", which
    // strictlyInside then rejects for "/ab/".
    const QString decoded = url.path(QUrl::FullyDecoded);
    // Dot segments resolved as RFC 3986 5.2.4 does, on the decoded path.
    const QStringList parts = decoded.split(u'/');
    QStringList out;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        const bool last = i + 1 == parts.size();
        if (part == u"." || part == u"..") {
            // The first part of an absolute path is the empty text before its slash. It is never
            // removed, so "/../x" stays at the root as "/x".
            if (part == u".." && out.size() > 1)
                out.removeLast();
            if (last)
                out << QString(); // "a/." and "a/.." name a folder: the slash stays
            continue;
        }
        out << part;
    }
    QString path = out.join(u'/');
    // The result starts with a slash in every case; an empty href gives "/".
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    return path;
}

bool strictlyInside(const QString &path, const QString &collectionPath) {
    QString base = collectionPath;
    // Without the closing slash "/ab" would also match "/abc/x.vcf".
    if (!base.endsWith(u'/'))
        base += u'/';
    if (!path.startsWith(base) || path.size() == base.size())
        return false;
    const QStringView rest = QStringView(path).mid(base.size());
    // For the collection "/ab/", "/ab/x.vcf" leaves "x.vcf" and passes, while "/ab/sub/x.vcf" and
    // the folder "/ab/sub/" still hold a slash and do not.
    return !rest.contains(u'/') && rest != u"." && rest != u"..";
}

Multistatus parseMultistatus(const QByteArray &bytes) {
    Multistatus result;
    QXmlStreamReader xml(bytes);
    // Up to the first element by hand: a DOCTYPE (and with it any entity) is refused unread.
    while (!xml.atEnd() && !xml.isStartElement()) {
        xml.readNext();
        if (xml.tokenType() == QXmlStreamReader::DTD ||
            xml.tokenType() == QXmlStreamReader::EntityReference) {
            result.doctype = true;
            return result;
        }
    }
    // Another root element, or no XML at all, returns with valid false and nothing read.
    if (!xml.isStartElement() || !is(xml, Dav, u"multistatus"))
        return result;
    while (xml.readNextStartElement()) {
        if (is(xml, Dav, u"response")) {
            // Tested before the next response is read: exactly 100000 pass, and the one after them
            // stops the reading with valid still false.
            if (result.resources.size() >= maxResources) {
                result.tooMany = true;
                return result;
            }
            result.resources << readResponse(xml);
        } else if (is(xml, Dav, u"sync-token"))
            result.syncToken = xml.readElementText().trimmed();
        else
            xml.skipCurrentElement();
    }
    // The loop ends at the closing multistatus tag but also on an error, and only hasError tells
    // the two apart. An answer cut off halfway is therefore invalid although resources already
    // holds entries.
    result.valid = !xml.hasError();
    return result;
}

} // namespace kartolino::sync

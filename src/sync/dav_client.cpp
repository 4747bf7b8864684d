/*
 * Sends one HTTP request at a time and waits for the answer, although Qt's network works
 * asynchronously: send() runs an event loop of its own until the reply has finished. propfind()
 * and report() only add a Depth header to it. Since the password goes with each request, send()
 * checks the address before each one and follows redirects itself. Trouble with connection,
 * certificate, login or cancelling is thrown as SyncFailure; other statuses come back in the
 * DavResponse for the caller to judge, as does an answer stopped for its size.
 */
#include "sync/dav_client.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslError>
#include <QTimer>

namespace kartolino::sync {

namespace {

bool isLoopback(const QString &host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool sameOrigin(const QUrl &a, const QUrl &b) {
    // A missing port counts as the usual one of the scheme, so an https address without a port
    // equals the same one with 443.
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}

QString fingerprintText(const QByteArray &sha256) {
    QStringList pairs;
    const QByteArray hex = sha256.toHex().toUpper();
    // Two hex digits make one byte: 0A and FF give 0A:FF, and a SHA-256 digest gives 32 pairs.
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2)
        pairs << QString::fromLatin1(hex.mid(i, 2));
    return pairs.join(u':');
}

QString certificateDetails(const QSslCertificate &c) {
    return QStringLiteral("Ausgestellt für: %1\nAusgestellt von: %2\nGültig von %3 bis %4")
        .arg(c.subjectDisplayName(), c.issuerDisplayName(), c.effectiveDate().toString(Qt::ISODate),
             c.expiryDate().toString(Qt::ISODate));
}

// Qt's own texts are English ("Connection refused"): each network error in German.
QString networkErrorText(QNetworkReply::NetworkError error, const QString &host) {
    switch (error) {
    case QNetworkReply::OperationCanceledError:
    // send() has dealt with a cancel, the size cap and the overall deadline before it asks for
    // this text, so a cancelled operation here means the transfer timeout.
    case QNetworkReply::TimeoutError:
        return QStringLiteral("Der Server %1 antwortet nicht (Zeitüberschreitung).").arg(host);
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Der Server %1 nimmt keine Verbindung an (Verbindung abgelehnt).").arg(host);
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Der Server %1 hat die Verbindung vorzeitig beendet.").arg(host);
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Den Server %1 gibt es nicht (der Name ist unbekannt).").arg(host);
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("Mit dem Server %1 kam keine verschlüsselte Verbindung zustande.").arg(host);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("Keine Verbindung zum Server %1: das Netzwerk ist nicht erreichbar.").arg(host);
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("Keine Verbindung zum Server %1: der Proxy des Netzwerks versagt.").arg(host);
    default:
        return QStringLiteral("Keine Verbindung zum Server %1 (Netzwerkfehler %2).")
            .arg(host)
            .arg(int(error));
    }
}

} // namespace

bool allowedScheme(const QUrl &url) {
    if (url.scheme() == u"https")
        return true;
    // Basic authentication sends the password readable, so plain http is let through only where
    // the request stays on this machine.
    return url.scheme() == u"http" && isLoopback(url.host());
}

SyncError plainHttpError(const QUrl &url) {
    SyncError e;
    e.kind = SyncError::Kind::PlainHttp;
    e.message =
        QStringLiteral("Die Adresse %1 ist unverschlüsselt (http). Das Passwort würde lesbar übertragen; "
                       "bitte eine https-Adresse verwenden.")
            .arg(url.toDisplayString(QUrl::RemoveUserInfo));
    return e;
}

DavClient::DavClient(const SyncSettings &settings, const QString &password, int transferTimeoutMs,
                     const std::atomic<bool> *cancelled)
    : settings_(settings), timeoutMs_(transferTimeoutMs), cancelled_(cancelled),
      network_(std::make_unique<QNetworkAccessManager>()) {
    // User and password as UTF-8 in Base64, put together once and sent along from the first
    // request, without waiting for a 401.
    authorization_ = "Basic " + (settings.user + u':' + password).toUtf8().toBase64();
    // If Qt followed redirects by itself, the checks send() makes on the next address would be
    // skipped.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

DavClient::~DavClient() = default;

DavResponse DavClient::send(const QByteArray &verb, const QUrl &startUrl, const QByteArray &body,
                            const Headers &headers) {
    QUrl url = startUrl;
    // Each round is one request, and a redirect starts the next. hop counts the redirects
    // followed: five at most, so a sixth one throws.
    for (int hop = 0;; ++hop) {
        if (!allowedScheme(url))
            throw SyncFailure{plainHttpError(url)};
        if (cancelled_ && cancelled_->load())
            throw SyncFailure{{SyncError::Kind::Cancelled, QStringLiteral("Abgleich abgebrochen."), {}, {}}};

        QNetworkRequest request(url);
        request.setRawHeader("Authorization", authorization_);
        request.setRawHeader("User-Agent", "Kartolino");
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        // The caller's own type wins, such as text/vcard for a PUT; only a body without one is
        // declared as XML.
        if (!body.isEmpty() && !request.hasRawHeader("Content-Type"))
            request.setRawHeader("Content-Type", "application/xml; charset=utf-8");
        // Runs out only when no data moves for that long; a server that keeps trickling is stopped
        // by the deadline below.
        request.setTransferTimeout(timeoutMs_);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

        // The reply reads from this buffer while it sends, so the buffer must live as long; as the
        // reply's child it is deleted with it.
        QBuffer *upload = new QBuffer;
        upload->setData(body);
        upload->open(QIODevice::ReadOnly);
        QNetworkReply *reply = network_->sendCustomRequest(request, verb, upload);
        upload->setParent(reply);

        QByteArray refusedCertificate;
        QString refusedDetails;
        // Runs inside the event loop when Qt cannot verify the certificate. ignoreSslErrors() has
        // to be called from here for the handshake to go on; without it the connection fails. The
        // server's own certificate, first in the chain, is compared by its whole digest, and an
        // empty setting matches none.
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&](const QList<QSslError> &errors) {
            const QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
            const QSslCertificate leaf = chain.isEmpty() ? QSslCertificate() : chain.front();
            const QByteArray digest = leaf.digest(QCryptographicHash::Sha256);
            if (!settings_.trustedCertificateSha256.isEmpty() &&
                digest == settings_.trustedCertificateSha256) {
                reply->ignoreSslErrors(errors);
                return;
            }
            refusedCertificate = digest;
            refusedDetails = certificateDetails(leaf);
        });

        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        bool tooLarge = false, pastDeadline = false;
        // Stopped at the cap, before Qt has buffered the rest.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64 total) {
            // total is -1 while the length is unknown, so the bytes received are checked too; a
            // declared length above the cap stops the transfer early.
            if (!tooLarge && (received > maxAnswerBytes || total > maxAnswerBytes)) {
                tooLarge = true;
                reply->abort();
            }
        });
        QTimer poll;
        // The flag may be set from another thread, but a reply must be touched only in its own, so
        // this timer looks every 50 ms. abort() finishes the reply, and that ends the loop.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (cancelled_ && cancelled_->load())
                reply->abort();
        });
        poll.start(50);
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
            pastDeadline = true;
            reply->abort();
        });
        // Bounds the whole request however steadily data arrives. A timer of 0 ms would fire at
        // once, hence at least 1 before multiplying.
        deadline.start(std::max(1, timeoutMs_) * requestDeadlineFactor);
        // A reply that has already finished will not send its signal again, and exec() would wait
        // for it in vain.
        if (!reply->isFinished())
            loop.exec();
        poll.stop();
        deadline.stop();

        DavResponse response;
        response.url = url;
        // Without an HTTP answer the attribute is missing and the status becomes 0, which is
        // tested below.
        response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        response.tooLarge = tooLarge;
        // An aborted reply is closed: reading it would only print Qt's complaint.
        if (!tooLarge && reply->isOpen())
            response.body = reply->readAll();
        response.etag = reply->rawHeader("ETag");
        const QNetworkReply::NetworkError error = reply->error();
        const QByteArray location = reply->rawHeader("Location");
        reply->deleteLater();

        // The order of these checks matters: abort() leaves the same error whatever the cause, so
        // the flags are asked before the error code. A cancel wins even over a complete answer, so
        // a write may already have taken effect on the server.
        if (cancelled_ && cancelled_->load())
            throw SyncFailure{{SyncError::Kind::Cancelled, QStringLiteral("Abgleich abgebrochen."), {}, {}}};
        // Asked before the network error, because a refused certificate also ends as a failed
        // handshake with status 0.
        if (!refusedCertificate.isEmpty()) {
            SyncError e;
            e.kind = SyncError::Kind::UntrustedCertificate;
            e.message = QStringLiteral(
                            "Das Zertifikat von %1 ist nicht vertrauenswürdig. Verbunden wird nur, wenn Sie "
                            "diesem Zertifikat ausdrücklich vertrauen.\nSHA-256-Fingerabdruck: %2")
                            .arg(url.host(), fingerprintText(refusedCertificate));
            e.certificateSha256 = refusedCertificate;
            e.certificateDetails = refusedDetails;
            throw SyncFailure{e};
        }
        if (response.status == 401)
            throw SyncFailure{
                {SyncError::Kind::Authentication,
                 QStringLiteral("Der Server %1 hat Benutzername oder Passwort abgelehnt.").arg(url.host()),
                 {},
                 {}}};
        if (tooLarge)
            return response;
        if (pastDeadline)
            throw SyncFailure{{SyncError::Kind::Network,
                               QStringLiteral("Der Server %1 antwortet zu langsam: die Anfrage dauerte "
                                              "länger als %2 Sekunden (Zeitüberschreitung).")
                                   .arg(url.host())
                                   .arg(std::max(1, timeoutMs_) * requestDeadlineFactor / 1000.0),
                               {},
                               {}}};
        // A 404 or 500 sets a Qt error too but is an answer, and goes back to the caller. A
        // connection lost after a 200 has an error below ContentAccessDenied and throws, so that
        // its partial body is not taken for the whole.
        if (response.status == 0 || (error != QNetworkReply::NoError && response.status < 300 &&
                                     error < QNetworkReply::ContentAccessDenied))
            throw SyncFailure{{SyncError::Kind::Network, networkErrorText(error, url.host()), {}, {}}};
        // A 304 is no redirect, and without a Location there is nowhere to go; both are returned
        // as they are.
        if (response.status >= 300 && response.status < 400 && response.status != 304 &&
            !location.isEmpty()) {
            const QUrl next = url.resolved(QUrl::fromEncoded(location));
            // The password goes along only to the same server (or its https form).
            const bool upgrade = url.scheme() == u"http" && next.scheme() == u"https" &&
                                 url.host().compare(next.host(), Qt::CaseInsensitive) == 0;
            // A step from https down to http fails here, because the schemes differ and only the
            // opposite direction counts as an upgrade.
            if (hop >= 5 || !(sameOrigin(url, next) || upgrade))
                throw SyncFailure{
                    {SyncError::Kind::Server,
                     QStringLiteral("Der Server leitet auf %1 um; dorthin wird das Passwort nicht gesendet.")
                         .arg(next.toDisplayString(QUrl::RemoveUserInfo)),
                     {},
                     {}}};
            // The next round sends the same verb, body and headers to the new address, after the
            // checks at the top.
            url = next;
            continue;
        }
        return response;
    }
}

DavResponse DavClient::propfind(const QUrl &url, int depth, const QByteArray &body) {
    return send("PROPFIND", url, body, {{"Depth", QByteArray::number(depth)}});
}

DavResponse DavClient::report(const QUrl &url, int depth, const QByteArray &body) {
    return send("REPORT", url, body, {{"Depth", QByteArray::number(depth)}});
}

// Only builds the error, so the caller decides whether a status is one; what opens the sentence,
// as in "Laden: der Server antwortet mit Fehler 503."
SyncError DavClient::serverError(const DavResponse &response, const QString &what) {
    SyncError e;
    e.kind = SyncError::Kind::Server;
    e.message = QStringLiteral("%1: der Server antwortet mit Fehler %2.").arg(what).arg(response.status);
    return e;
}

} // namespace kartolino::sync

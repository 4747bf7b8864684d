#pragma once
// HTTP for CardDAV on the calling thread: each request waits in its own event loop, so the sync
// reads as the steps it takes. Only for a thread of its own (the sync's), never the window's.
// Basic authentication; TLS that does not verify is refused unless the certificate is the one
// the user trusted; plain http only to this computer; redirects followed within the same server.

#include "sync/sync_error.h"
#include "sync/sync_settings.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>
#include <atomic>
#include <memory>

class QNetworkAccessManager;

namespace kartolino::sync {

// Thrown for what ends a run: no connection, refused password or certificate, cancel, a sync
// that would delete too much.
struct SyncFailure {
    SyncError error;
};

struct DavResponse {
    int status = 0;
    QByteArray body;
    bool tooLarge = false; // the answer passed maxAnswerBytes: body left empty, the rest unread
    QByteArray etag;       // the ETag header, with its quotes
    QUrl url;              // after redirects
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

class DavClient {
public:
    // A request may stall transferTimeoutMs at a time, and take requestDeadlineFactor times that
    // in all (a server that trickles a byte now and then cannot hold the run for ever).
    DavClient(const SyncSettings &settings, const QString &password, int transferTimeoutMs,
              const std::atomic<bool> *cancelled);
    static constexpr int requestDeadlineFactor = 4;
    // No answer is read beyond this; a bigger one comes back tooLarge.
    static constexpr qint64 maxAnswerBytes = 64LL * 1024 * 1024;
    ~DavClient();

    // Any status the server answers comes back (401 excepted: SyncFailure Authentication).
    DavResponse send(const QByteArray &verb, const QUrl &url, const QByteArray &body = {},
                     const Headers &headers = {});

    DavResponse propfind(const QUrl &url, int depth, const QByteArray &body);
    DavResponse report(const QUrl &url, int depth, const QByteArray &body);

    // A German message for a status the run cannot go on with.
    static SyncError serverError(const DavResponse &response, const QString &what);

private:
    SyncSettings settings_;
    QByteArray authorization_;
    int timeoutMs_;
    const std::atomic<bool> *cancelled_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

// Whether a URL may carry the password: https, or http to this computer.
bool allowedScheme(const QUrl &url);
SyncError plainHttpError(const QUrl &url);

} // namespace kartolino::sync

/*
 * Sends one request with Basic authentication and waits in a local event loop until the reply
 * finishes, by answer, error or timeout.
 */
#include "http_call.h"

#include <QBuffer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace kartolino::test {

HttpResult httpCall(const QByteArray &verb, const QUrl &url, const QByteArray &user,
                    const QByteArray &password, const QByteArray &body,
                    const QList<QPair<QByteArray, QByteArray>> &headers, int transferTimeoutMs) {
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // Set before the caller's headers, so an Authorization among those replaces it.
    request.setRawHeader("Authorization", "Basic " + (user + ':' + password).toBase64());
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    request.setTransferTimeout(transferTimeoutMs);
    QBuffer upload;
    upload.setData(body);
    upload.open(QIODevice::ReadOnly);
    // The reply reads from `upload` while it is sent, so the buffer has to outlive it.
    QNetworkReply *reply = network.sendCustomRequest(request, verb, &upload);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    HttpResult result;
    // Stays 0 when no HTTP answer came, as after a refused connection or a timeout.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.etag = reply->rawHeader("ETag");
    delete reply;
    return result;
}

} // namespace kartolino::test

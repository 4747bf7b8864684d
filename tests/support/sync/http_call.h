#pragma once
// One synchronous HTTP request for tests and benchmarks (a local event loop on QNetworkAccessManager).

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

namespace kartolino::test {

struct HttpResult {
    int status = 0;
    QByteArray body;
    QByteArray etag;
};

HttpResult httpCall(const QByteArray &verb, const QUrl &url, const QByteArray &user,
                    const QByteArray &password, const QByteArray &body = {},
                    const QList<QPair<QByteArray, QByteArray>> &headers = {},
                    int transferTimeoutMs = 30000);

} // namespace kartolino::test

#pragma once
// An HTTP proxy in front of a test server on 127.0.0.1 that can play a lesser server: it answers
// REPORT sync-collection with 403 (a server without RFC 6578), and can drop the connection from
// the Nth request on. It records every request it sees.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

namespace kartolino::test {

struct SeenRequest {
    QByteArray method, path, body;
    QByteArray response; // as the server answered, head and body
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray &name) const;
};

class FaultProxy : public QObject {
    Q_OBJECT
public:
    explicit FaultProxy(int upstreamPort, QObject *parent = nullptr);
    bool listen();
    QUrl url(const QString &path) const; // http://127.0.0.1:port/path

    bool refuseSyncCollection = false;
    int dropFrom = -1; // from this request on (counted from 0), the connection is closed unanswered
    QList<SeenRequest> seen;

private:
    void serve(QTcpSocket *client);

    QTcpServer server_;
    int upstreamPort_;
};

} // namespace kartolino::test

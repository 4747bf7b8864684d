#pragma once
// An HTTP proxy in front of a test server on 127.0.0.1 that can play a lesser server: it answers
// REPORT sync-collection with 403 (a server without RFC 6578), and can drop the connection from
// the Nth request on. It records every request it sees.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <functional>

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
    // From request number faultFrom on (counted from 0), of faultMethod (any when empty):
    enum class Fault { None, Drop, Stall, ServiceUnavailable };
    Fault fault = Fault::None; // Drop: closed unanswered; Stall: never answered; 503
    int faultFrom = 0;
    QByteArray faultMethod;
    // Called before a request goes on to the server (another client's change in between, say).
    std::function<void(const SeenRequest &)> beforeForward;
    QList<SeenRequest> seen;

private:
    void serve(QTcpSocket *client);

    QTcpServer server_;
    int upstreamPort_;
};

} // namespace kartolino::test

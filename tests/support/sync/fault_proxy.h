#pragma once
// An HTTP proxy in front of a test server on 127.0.0.1 that can play a lesser or a lying server:
// it answers REPORT sync-collection with 403 (a server without RFC 6578), can drop, stall or
// trickle from the Nth request on, answer in the server's place or change its answer. It records
// every request it sees.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <functional>
#include <optional>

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
    enum class Fault { None, Drop, Stall, ServiceUnavailable, Trickle };
    // Drop: closed unanswered; Stall: never answered; 503; Trickle: a 207 head, then one byte of
    // its body every trickleMs, never the end.
    Fault fault = Fault::None;
    int trickleMs = 200;
    int faultFrom = 0;
    QByteArray faultMethod;
    // Called before a request goes on to the server (another client's change in between, say).
    std::function<void(const SeenRequest &)> beforeForward;
    // A whole HTTP answer (head and body) given in the server's place; nullopt: forwarded.
    std::function<std::optional<QByteArray>(const SeenRequest &)> answer;
    // Changes the server's answer (head and body) before the client gets it.
    std::function<QByteArray(const SeenRequest &, const QByteArray &)> rewrite;
    QList<SeenRequest> seen;

private:
    void serve(QTcpSocket *client);

    QTcpServer server_;
    int upstreamPort_;
};

// An HTTP/1.1 answer with Content-Length and "Connection: close".
QByteArray httpAnswer(int status, const QByteArray &body = {},
                      const QByteArray &contentType = "application/xml", const QByteArray &extraHeaders = {});
// A multistatus document around the given <d:response> elements ("d" is DAV:, "card" CardDAV).
QByteArray multistatusXml(const QByteArray &responses, const QByteArray &syncToken = {});

} // namespace kartolino::test

/*
 * Takes HTTP requests on a local port, records each one once it has arrived whole, and then
 * settles it in a fixed order: a due fault, an answer given by the test, the 403 for
 * sync-collection, and last the real server. The public fields are read while a request is served,
 * so a test can change them between two requests. Each answer closes its connection, while stalled
 * and trickling ones stay open. The recorded response is filled in only for answers given by the
 * test or forwarded from the server.
 */
#include "fault_proxy.h"

#include <QTcpSocket>
#include <QTimer>

namespace kartolino::test {

// The first header of that name in any letter case; a missing header and an empty value both give
// an empty array.
QByteArray SeenRequest::header(const QByteArray &name) const {
    for (const auto &[n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

FaultProxy::FaultProxy(int upstreamPort, QObject *parent) : QObject(parent), upstreamPort_(upstreamPort) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *client = server_.nextPendingConnection()) {
            client->setParent(this);
            connect(client, &QTcpSocket::readyRead, this, [this, client] { serve(client); });
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    });
}

bool FaultProxy::listen() {
    // Port 0 lets the system pick a free one. url() reads it back, so listen() has to come first.
    return server_.listen(QHostAddress::LocalHost, 0);
}

QUrl FaultProxy::url(const QString &path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

void FaultProxy::serve(QTcpSocket *client) {
    // Waits for one whole request (head and Content-Length body) in the client's buffer.
    QByteArray buffered = client->property("buffered").toByteArray() + client->readAll();
    const qsizetype headEnd = buffered.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // Kept on the socket itself, so every connection has its own partial request; the next
        // readyRead puts it in front of the new bytes.
        client->setProperty("buffered", buffered);
        return;
    }
    SeenRequest request;
    const QList<QByteArray> lines = buffered.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        request.headers << qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        if (line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n": a head of 100 bytes with Content-Length 20 is complete
    // at 124 bytes. Without that header the length is 0 and the head alone is enough.
    if (buffered.size() < headEnd + 4 + length) {
        client->setProperty("buffered", buffered);
        return;
    }
    request.body = buffered.mid(headEnd + 4, length);
    client->setProperty("buffered", buffered.mid(headEnd + 4 + length));
    // The index is taken before appending, so the response can be added to this entry later;
    // `request` is a separate copy.
    const int number = static_cast<int>(seen.size());
    seen << request;

    int matching = 0;
    for (const SeenRequest &r : std::as_const(seen))
        if (faultMethod.isEmpty() || r.method == faultMethod)
            ++matching;
    // The current request is already counted, hence the minus 1. With faultMethod "PUT" and
    // faultFrom 1, the first PUT gives 0 and passes, the second gives 1 and is hit; other methods
    // neither count nor fail.
    if (fault != Fault::None && (faultMethod.isEmpty() || request.method == faultMethod) &&
        matching - 1 >= faultFrom) {
        switch (fault) {
        case Fault::Drop:
            client->abort();
            return;
        case Fault::Stall:
            return; // the connection stays open, the answer never comes
        case Fault::ServiceUnavailable:
            client->write(
                "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            client->disconnectFromHost();
            return;
        case Fault::Trickle: {
            client->write("HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\n"
                          "Content-Length: 1000000\r\nConnection: close\r\n\r\n");
            // A child of the client, so the timer ends when the socket is deleted after
            // disconnecting.
            auto *timer = new QTimer(client);
            connect(timer, &QTimer::timeout, client, [client] { client->write(" "); });
            timer->start(trickleMs);
            return;
        }
        case Fault::None:
            break;
        }
    }
    // Skipped for requests a fault has ended, but also called for those that `answer` or the 403
    // below settle without the server.
    if (beforeForward)
        beforeForward(request);
    if (answer) {
        if (const std::optional<QByteArray> given = answer(request)) {
            seen[number].response = *given;
            client->write(*given);
            client->disconnectFromHost();
            return;
        }
    }
    if (refuseSyncCollection && request.method == "REPORT" && request.body.contains("sync-collection")) {
        const QByteArray body =
            "<?xml version=\"1.0\"?><D:error xmlns:D=\"DAV:\"><D:supported-report/></D:error>";
        client->write("HTTP/1.1 403 Forbidden\r\nContent-Type: application/xml\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        client->disconnectFromHost();
        return;
    }
    // Forwarded on a connection of its own that the server closes after its answer.
    QByteArray forwarded = lines.value(0).trimmed() + "\r\n";
    for (const auto &[name, value] : request.headers) {
        // Without Accept-Encoding the answers stay uncompressed, readable in `seen`.
        if (name.compare("Connection", Qt::CaseInsensitive) == 0 ||
            name.compare("Keep-Alive", Qt::CaseInsensitive) == 0 ||
            name.compare("Accept-Encoding", Qt::CaseInsensitive) == 0)
            continue;
        forwarded += name + ": " + value + "\r\n";
    }
    forwarded += "Connection: close\r\n\r\n" + request.body;
    QTcpSocket upstream;
    // The waits from here on block this thread, so the server must run in another thread or
    // process to be able to answer.
    upstream.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(upstreamPort_));
    if (!upstream.waitForConnected(5000)) {
        client->abort();
        return;
    }
    upstream.write(forwarded);
    QByteArray upstreamAnswer;
    while (upstream.state() == QAbstractSocket::ConnectedState || upstream.bytesAvailable()) {
        // False when the server closes or after 30 seconds of silence; whatever has arrived by
        // then is still passed on.
        if (!upstream.waitForReadyRead(30000))
            break;
        upstreamAnswer += upstream.readAll();
    }
    upstreamAnswer += upstream.readAll();
    // The answer as the server gave it, the client told that the connection ends with it.
    const qsizetype answerHeadEnd = upstreamAnswer.indexOf("\r\n\r\n");
    // Inserted before the blank line, so it becomes the last header: "...204 No Content\r\n\r\n"
    // turns into "...204 No Content\r\nConnection: close\r\n\r\n".
    if (answerHeadEnd >= 0 && !upstreamAnswer.left(answerHeadEnd).toLower().contains("\r\nconnection:"))
        upstreamAnswer.insert(answerHeadEnd, "\r\nConnection: close");
    // Sees the added Connection header too, and its result is what `seen` keeps.
    if (rewrite)
        upstreamAnswer = rewrite(request, upstreamAnswer);
    seen[number].response = upstreamAnswer;
    client->write(upstreamAnswer);
    client->disconnectFromHost();
}

// Every line in extraHeaders must bring its own "\r\n", as the Connection header follows directly.
QByteArray httpAnswer(int status, const QByteArray &body, const QByteArray &contentType,
                      const QByteArray &extraHeaders) {
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders +
           "Connection: close\r\n\r\n" + body;
}

// Both arguments go in unescaped, so they must already be valid XML; an empty token leaves the
// sync-token element out.
QByteArray multistatusXml(const QByteArray &responses, const QByteArray &syncToken) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:multistatus xmlns:d=\"DAV:\" "
           "xmlns:card=\"urn:ietf:params:xml:ns:carddav\">" +
           responses +
           (syncToken.isEmpty() ? QByteArray() : "<d:sync-token>" + syncToken + "</d:sync-token>") +
           "</d:multistatus>";
}

} // namespace kartolino::test

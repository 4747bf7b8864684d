#pragma once
// A real CardDAV server for tests and benchmarks: Debian's Radicale on 127.0.0.1 at a free port,
// with its own scratch storage, one user ("anna", password "geheim", plain htpasswd) and one
// empty address book ("kontakte"), for the object's lifetime.

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <optional>

namespace kartolino::test {

class RadicaleServer {
public:
    struct Tls {
        QString certificate, key; // PEM files
    };
    // A certificate no one signed, for 127.0.0.1, and its key, made by openssl into `folder`;
    // std::nullopt with *error when openssl cannot make them.
    static std::optional<Tls> selfSignedTls(const QString &folder, QString *error);
    // The SHA-256 fingerprint of the certificate, as the sync settings keep a trusted one.
    static QByteArray fingerprint(const Tls &tls);

    RadicaleServer();
    ~RadicaleServer();

    // Starts the server and waits until it answers; false with *error when it does not.
    bool start(QString *error, const Tls *tls = nullptr);
    // A server made and started in one step; null with *error when it does not answer.
    static std::unique_ptr<RadicaleServer> started(QString *error, const Tls *tls = nullptr);
    // Ends it at once, as a crash or a pulled cable would.
    void kill();
    bool isRunning() const;

    QString user() const { return QStringLiteral("anna"); }
    QString password() const { return QStringLiteral("geheim"); }
    QUrl baseUrl() const; // http(s)://127.0.0.1:port/
    QUrl bookUrl() const; // the address book collection
    QString bookPath() const { return QStringLiteral("/anna/kontakte/"); }
    int port() const { return port_; }

    // The cards as the server keeps them, by file name ("x.vcf"): read from its storage.
    QMap<QString, QByteArray> cards() const;
    // Puts a card straight into the storage, as if another client had sent it; for filling the
    // server fast. Use before start() or between syncs.
    void writeCardFile(const QString &fileName, const QByteArray &card) const;

    // Requests as another client (a phone) makes them; 0 when the server does not answer.
    int put(const QString &fileName, const QByteArray &card, QByteArray *etag = nullptr) const;
    QByteArray get(const QString &fileName, int *status = nullptr) const;
    int remove(const QString &fileName) const;

    // A free port on 127.0.0.1, found by binding to port 0.
    static int freePort();

private:
    QString collectionFolder() const;
    QString bookFolder() const;

    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    bool tls_ = false;
};

} // namespace kartolino::test

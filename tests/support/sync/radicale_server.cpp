#include "radicale_server.h"

#include "http_call.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace kartolino::test {

namespace {

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

namespace {

// Radicale syncs every stored card to disk; in memory (tmpfs) that costs nothing, on a busy disk
// it makes each PUT wait. Scratch data either way.
QString scratchTemplate() {
    const QDir shm(QStringLiteral("/dev/shm"));
    if (shm.exists() && QFileInfo(shm.path()).isWritable())
        return shm.filePath(QStringLiteral("kartolino-radicale-XXXXXX"));
    return QDir::temp().filePath(QStringLiteral("kartolino-radicale-XXXXXX"));
}

} // namespace

RadicaleServer::RadicaleServer() : dir_(scratchTemplate()) {}

std::unique_ptr<RadicaleServer> RadicaleServer::started(QString *error, const Tls *tls) {
    auto server = std::make_unique<RadicaleServer>();
    if (!server->start(error, tls))
        return nullptr;
    return server;
}

std::optional<RadicaleServer::Tls> RadicaleServer::selfSignedTls(const QString &folder, QString *error) {
    const QDir dir(folder);
    Tls tls{dir.filePath(QStringLiteral("cert.pem")), dir.filePath(QStringLiteral("key.pem"))};
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-keyout"), tls.key, QStringLiteral("-out"), tls.certificate});
    if (!openssl.waitForStarted(10000)) {
        *error = QStringLiteral("openssl is not installed: no certificate to test with");
        return std::nullopt;
    }
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl could not make a certificate: ") +
                 QString::fromLocal8Bit(openssl.readAllStandardError());
        return std::nullopt;
    }
    return tls;
}

QByteArray RadicaleServer::fingerprint(const Tls &tls) {
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(tls.certificate);
    return certificates.size() == 1 ? certificates.front().digest(QCryptographicHash::Sha256) : QByteArray();
}

RadicaleServer::~RadicaleServer() {
    kill();
}

int RadicaleServer::freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const int port = probe.serverPort();
    probe.close();
    return port;
}

QString RadicaleServer::collectionFolder() const {
    return dir_.filePath(QStringLiteral("collections/collection-root"));
}

QString RadicaleServer::bookFolder() const {
    return collectionFolder() + QStringLiteral("/anna/kontakte");
}

QUrl RadicaleServer::baseUrl() const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/").arg(tls_ ? u"https"_qs : u"http"_qs).arg(port_));
}

QUrl RadicaleServer::bookUrl() const {
    QUrl url = baseUrl();
    url.setPath(bookPath());
    return url;
}

bool RadicaleServer::start(QString *error, const Tls *tls) {
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        kill();
        return false;
    };
    if (!dir_.isValid())
        return fail(QStringLiteral("no scratch folder"));
    tls_ = tls != nullptr;
    if (!QDir().mkpath(bookFolder()))
        return fail(QStringLiteral("cannot make the storage"));
    if (!QFile::exists(bookFolder() + QStringLiteral("/.Radicale.props")) &&
        !writeFile(bookFolder() + QStringLiteral("/.Radicale.props"),
                   R"({"tag": "VADDRESSBOOK", "D:displayname": "Kontakte"})"))
        return fail(QStringLiteral("cannot write the address book's properties"));
    if (!writeFile(dir_.filePath(QStringLiteral("users")), "anna:geheim\n"))
        return fail(QStringLiteral("cannot write the users"));
    // A fixed port across restarts of the same server, a free one the first time.
    if (!port_)
        port_ = freePort();
    if (!port_)
        return fail(QStringLiteral("no free port"));
    QByteArray config = "[server]\nhosts = 127.0.0.1:" + QByteArray::number(port_) + "\n";
    if (tls)
        config += "ssl = True\ncertificate = " + QFile::encodeName(tls->certificate) +
                  "\nkey = " + QFile::encodeName(tls->key) + "\n";
    config += "[auth]\ntype = htpasswd\nhtpasswd_filename = " +
              QFile::encodeName(dir_.filePath(QStringLiteral("users"))) +
              "\nhtpasswd_encryption = plain\ndelay = 0\n"
              "[rights]\ntype = owner_only\n"
              "[storage]\nfilesystem_folder = " +
              QFile::encodeName(dir_.filePath(QStringLiteral("collections"))) +
              "\n[web]\ntype = none\n[logging]\nlevel = warning\n";
    if (!writeFile(dir_.filePath(QStringLiteral("config")), config))
        return fail(QStringLiteral("cannot write the configuration"));

    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setStandardOutputFile(QProcess::nullDevice());
    // Debian's interpreter with python3-radicale, not whichever python3 comes first on PATH.
    process_->start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("radicale"), QStringLiteral("--config"),
                     dir_.filePath(QStringLiteral("config"))});
    if (!process_->waitForStarted(10000))
        return fail(QStringLiteral("radicale does not start: ") + process_->errorString());
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (process_->state() != QProcess::Running)
            return fail(QStringLiteral("radicale ended at start (exit %1)").arg(process_->exitCode()));
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return fail(QStringLiteral("radicale does not answer on port %1").arg(port_));
}

void RadicaleServer::kill() {
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    process_.reset();
}

bool RadicaleServer::isRunning() const {
    return process_ && process_->state() == QProcess::Running;
}

QMap<QString, QByteArray> RadicaleServer::cards() const {
    QMap<QString, QByteArray> out;
    const QDir dir(bookFolder());
    for (const QString &name : dir.entryList({QStringLiteral("*.vcf")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            out.insert(name, file.readAll());
    }
    return out;
}

void RadicaleServer::writeCardFile(const QString &fileName, const QByteArray &card) const {
    QDir().mkpath(bookFolder());
    writeFile(bookFolder() + u'/' + fileName, card);
}

int RadicaleServer::put(const QString &fileName, const QByteArray &card, QByteArray *etag) const {
    QUrl url = bookUrl();
    url.setPath(bookPath() + fileName);
    const HttpResult r = httpCall("PUT", url, user().toUtf8(), password().toUtf8(), card,
                                  {{"Content-Type", "text/vcard; charset=utf-8"}});
    if (etag)
        *etag = r.etag;
    return r.status;
}

QByteArray RadicaleServer::get(const QString &fileName, int *status) const {
    QUrl url = bookUrl();
    url.setPath(bookPath() + fileName);
    const HttpResult r = httpCall("GET", url, user().toUtf8(), password().toUtf8());
    if (status)
        *status = r.status;
    return r.body;
}

int RadicaleServer::remove(const QString &fileName) const {
    QUrl url = bookUrl();
    url.setPath(bookPath() + fileName);
    return httpCall("DELETE", url, user().toUtf8(), password().toUtf8()).status;
}

} // namespace kartolino::test

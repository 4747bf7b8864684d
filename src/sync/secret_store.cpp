#include "sync/secret_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace kartolino::sync {

namespace {

const QString service = QStringLiteral("Kartolino");

// Starts the job and waits for its end with a local event loop: the key ring answers over D-Bus,
// and an unlock prompt may take the user a while.
SecretResult runJob(QKeychain::Job &job) {
    job.setAutoDelete(false);
    // A secret never goes to a plain file, whatever the platform offers.
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);

    SecretResult result;
    result.message = job.errorString();
    switch (job.error()) {
    case QKeychain::NoError:
        result.status = SecretResult::Status::Ok;
        break;
    case QKeychain::EntryNotFound:
        result.status = SecretResult::Status::NotFound;
        break;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        // OtherError is what a missing D-Bus session gives: there is no key ring to use.
        result.status = SecretResult::Status::Unavailable;
        break;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        result.status = SecretResult::Status::Failed;
        break;
    }
    return result;
}

std::shared_ptr<SecretStore> &installed() {
    static std::shared_ptr<SecretStore> store;
    return store;
}

} // namespace

QString secretKey(const QUrl &server, const QString &user) {
    QUrl plain = server.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                 QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
    // Qt keeps a lone "/" as the path; the bare host is the same server.
    if (plain.path() == QStringLiteral("/"))
        plain.setPath(QString());
    return plain.toString(QUrl::FullyEncoded) + QLatin1Char(' ') + user;
}

SecretResult KeychainSecretStore::read(const QUrl &server, const QString &user) {
    QKeychain::ReadPasswordJob job(service);
    job.setKey(secretKey(server, user));
    SecretResult result = runJob(job);
    if (result.ok())
        result.password = job.textData();
    return result;
}

SecretResult KeychainSecretStore::write(const QUrl &server, const QString &user, const QString &password) {
    QKeychain::WritePasswordJob job(service);
    job.setKey(secretKey(server, user));
    job.setTextData(password);
    return runJob(job);
}

SecretResult KeychainSecretStore::remove(const QUrl &server, const QString &user) {
    QKeychain::DeletePasswordJob job(service);
    job.setKey(secretKey(server, user));
    SecretResult result = runJob(job);
    if (result.status == SecretResult::Status::NotFound)
        result.status = SecretResult::Status::Ok;
    return result;
}

std::shared_ptr<SecretStore> defaultSecretStore() {
    if (!installed())
        installed() = std::make_shared<KeychainSecretStore>();
    return installed();
}

void setDefaultSecretStore(std::shared_ptr<SecretStore> store) {
    installed() = std::move(store);
}

} // namespace kartolino::sync

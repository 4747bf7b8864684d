#pragma once
// Where the sync password is kept: the desktop's key ring, never the settings file. Each call
// blocks its caller but keeps the program's events going (a key ring may ask the user to unlock
// it), so a window stays painted while it waits.

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

namespace kartolino::sync {

struct SecretResult {
    enum class Status {
        Ok,          // done; for a read, `password` holds the secret
        NotFound,    // nothing stored for this server and user
        Unavailable, // no key ring on this desktop (or it cannot be reached): ask every time
        Failed       // the key ring refused (locked, access denied); `message` says why
    };
    Status status = Status::Failed;
    QString password;
    QString message;

    bool ok() const { return status == Status::Ok; }
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual SecretResult read(const QUrl &server, const QString &user) = 0;
    virtual SecretResult write(const QUrl &server, const QString &user, const QString &password) = 0;
    // Removing what is not there is not an error.
    virtual SecretResult remove(const QUrl &server, const QString &user) = 0;
};

// The key under which a password is kept: the server's address without its user, password,
// query or fragment, then the user. The same server written with or without a trailing slash
// is one key.
QString secretKey(const QUrl &server, const QString &user);

// The desktop's key ring through QtKeychain, service "Kartolino". Never falls back to a file.
class KeychainSecretStore : public SecretStore {
public:
    SecretResult read(const QUrl &server, const QString &user) override;
    SecretResult write(const QUrl &server, const QString &user, const QString &password) override;
    SecretResult remove(const QUrl &server, const QString &user) override;
};

// The store the programs use unless a test set another. Never null.
std::shared_ptr<SecretStore> defaultSecretStore();
void setDefaultSecretStore(std::shared_ptr<SecretStore> store);

} // namespace kartolino::sync

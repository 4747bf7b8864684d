/*
 * Keeps passwords in a hash under secretKey() of server and user, so read() finds what write()
 * stored for the same pair. Availability is fixed at construction; without it the calls report
 * Unavailable and leave the hash alone. Hash and counters are public, so a test can seed entries
 * and check the traffic.
 */
#pragma once
// A key ring in memory for tests; or, made unavailable, the desktop without one.

#include "sync/secret_store.h"

#include <QHash>
#include <QStringList>

namespace kartolino::test {

class MemorySecretStore : public sync::SecretStore {
public:
    explicit MemorySecretStore(bool available = true) : available_(available) {}

    sync::SecretResult read(const QUrl &server, const QString &user) override {
        // Counted before the availability check, so refused attempts show up too; write() does the
        // same.
        ++reads;
        if (!available_)
            return {sync::SecretResult::Status::Unavailable, {}, QStringLiteral("no key ring")};
        const auto it = secrets.constFind(sync::secretKey(server, user));
        if (it == secrets.constEnd())
            return {sync::SecretResult::Status::NotFound, {}, {}};
        return {sync::SecretResult::Status::Ok, *it, {}};
    }
    sync::SecretResult write(const QUrl &server, const QString &user, const QString &password) override {
        ++writes;
        if (!available_)
            return {sync::SecretResult::Status::Unavailable, {}, QStringLiteral("no key ring")};
        secrets.insert(sync::secretKey(server, user), password);
        return {sync::SecretResult::Status::Ok, {}, {}};
    }
    sync::SecretResult remove(const QUrl &server, const QString &user) override {
        if (!available_)
            return {sync::SecretResult::Status::Unavailable, {}, QStringLiteral("no key ring")};
        // Removing a key that is not there also ends in Ok.
        secrets.remove(sync::secretKey(server, user));
        return {sync::SecretResult::Status::Ok, {}, {}};
    }

    // Key (secretKey()) to password.
    QHash<QString, QString> secrets;
    int reads = 0;
    int writes = 0;

private:
    bool available_;
};

} // namespace kartolino::test

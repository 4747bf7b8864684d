#pragma once
// Finds the address books of an account (RFC 6764 and RFC 6352): the server's
// /.well-known/carddav, the current user's principal, its addressbook-home-set and the address
// book collections there. A URL that already names an address book is found as it is.

#include "sync/address_book_info.h"
#include "sync/sync_error.h"
#include "sync/sync_settings.h"

#include <QObject>
#include <memory>

namespace kartolino::sync {

class CardDavDiscovery : public QObject {
    Q_OBJECT
public:
    CardDavDiscovery(const SyncSettings &settings, const QString &password, QObject *parent = nullptr);
    ~CardDavDiscovery() override;

    // Asynchronous: exactly one of found() or failed() follows (failed with Kind::Cancelled after
    // cancel()).
    void start();
    void cancel();

signals:
    void found(const QList<kartolino::sync::AddressBookInfo> &books);
    void failed(const kartolino::sync::SyncError &error);

private:
    class Worker;
    std::unique_ptr<Worker> worker_;
};

} // namespace kartolino::sync

/*
 * Runs the search for address books in a thread of its own and reports the result as a signal in
 * the thread this object lives in. An object searches once: the thread pointer is not cleared, so
 * a second start() does nothing. The destructor cancels and then waits, because the running thread
 * still uses worker_ and this object.
 */
#include "sync/carddav_discovery.h"

#include "sync/dav_client.h"
#include "sync/dav_requests.h"

#include <QMetaObject>
#include <QThread>
#include <atomic>

namespace kartolino::sync {

class CardDavDiscovery::Worker {
public:
    SyncSettings settings;
    QString password;
    std::atomic<bool> cancelled{false};
    QThread *thread = nullptr;
};

CardDavDiscovery::CardDavDiscovery(const SyncSettings &settings, const QString &password, QObject *parent)
    : QObject(parent), worker_(std::make_unique<Worker>()) {
    worker_->settings = settings;
    worker_->password = password;
    qRegisterMetaType<SyncError>();
    qRegisterMetaType<QList<AddressBookInfo>>();
}

CardDavDiscovery::~CardDavDiscovery() {
    if (!worker_->thread)
        return;
    worker_->cancelled = true;
    worker_->thread->wait();
    delete worker_->thread;
}

void CardDavDiscovery::start() {
    if (worker_->thread)
        return;
    worker_->thread = QThread::create([this] {
        try {
            // Built inside the thread, because Qt's network classes must be used in the thread
            // that created them.
            DavClient client(worker_->settings, worker_->password, 30000, &worker_->cancelled);
            const QList<AddressBookInfo> books = discoverAddressBooks(client, worker_->settings.server);
            // Queued, so that the signal is emitted from this object's event loop; if the object
            // is destroyed first, Qt drops the call.
            QMetaObject::invokeMethod(
                this, [this, books] { emit found(books); }, Qt::QueuedConnection);
        } catch (const SyncFailure &failure) {
            const SyncError error = failure.error;
            QMetaObject::invokeMethod(
                this, [this, error] { emit failed(error); }, Qt::QueuedConnection);
        }
    });
    worker_->thread->start();
}

void CardDavDiscovery::cancel() {
    worker_->cancelled = true;
}

} // namespace kartolino::sync

/*
 * Runs runSync on a thread of its own and hands its progress and its outcome back as signals,
 * through calls queued to this object's thread. Changes to the book go the other way round: the
 * run queues them to the book's thread and waits. cancel only sets a flag the run is given, and
 * the destructor sets it too before it waits for the thread.
 */
#include "sync/sync_run.h"

#include "core/address_book.h"
#include "sync/sync_engine.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>
#include <atomic>

namespace kartolino::sync {

class SyncRun::Worker {
public:
    std::atomic<bool> cancelled{false};
    QThread *thread = nullptr;
};

SyncRun::SyncRun(AddressBook &book, const SyncSettings &settings, const QString &password, QObject *parent)
    : QObject(parent), book_(book), settings_(settings), password_(password),
      worker_(std::make_unique<Worker>()) {
    qRegisterMetaType<SyncSummary>();
    qRegisterMetaType<SyncError>();
}

SyncRun::~SyncRun() {
    if (!worker_->thread)
        return;
    worker_->cancelled = true;
    // The run may wait for a change on the book's thread: let it have it, then it ends.
    while (!worker_->thread->wait(20))
        if (QThread::currentThread() == book_.thread())
            QCoreApplication::sendPostedEvents(&book_, QEvent::MetaCall);
    delete worker_->thread;
}

// The run reads this as it begins, so it has to be set before start; the same goes for
// setAllowMassDeletion.
void SyncRun::setTransferTimeout(int milliseconds) {
    transferTimeoutMs_ = milliseconds;
}

void SyncRun::setAllowMassDeletion(bool allow) {
    allowMassDeletion_ = allow;
}

void SyncRun::start() {
    // An object serves for one run: the thread stays set after the run has ended, so a second
    // start does nothing.
    if (worker_->thread)
        return;
    worker_->thread = QThread::create([this] {
        SyncHooks hooks;
        hooks.onBook = [this](const std::function<void()> &f) {
            // Queuing to the own thread and then waiting would block forever.
            if (QThread::currentThread() == book_.thread()) {
                f();
                return;
            }
            // f and done are captured by reference, which holds because acquire keeps this frame
            // alive until the call has run.
            QSemaphore done;
            QMetaObject::invokeMethod(
                &book_,
                [&f, &done] {
                    f();
                    done.release();
                },
                Qt::QueuedConnection);
            done.acquire();
        };
        hooks.progress = [this](const QString &text, int done, int total) {
            QMetaObject::invokeMethod(
                this, [this, text, done, total] { emit progress(text, done, total); }, Qt::QueuedConnection);
        };
        try {
            const SyncSummary summary =
                runSync(book_, settings_, password_, {transferTimeoutMs_, allowMassDeletion_},
                        worker_->cancelled, hooks);
            QMetaObject::invokeMethod(
                this, [this, summary] { emit finished(summary); }, Qt::QueuedConnection);
        } catch (const SyncFailure &failure) {
            const SyncError error = failure.error;
            QMetaObject::invokeMethod(
                this, [this, error] { emit failed(error); }, Qt::QueuedConnection);
        }
    });
    worker_->thread->start();
}

void SyncRun::cancel() {
    worker_->cancelled = true;
}

} // namespace kartolino::sync

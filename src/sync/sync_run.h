#pragma once
// One two-way sync of the address book with a CardDAV address book. The network work runs on a
// thread of its own; every change to the book is made on the thread that owns the book, through
// its public actions. The state of the last sync lives in "Records.sync" beside "Records.dat".

#include "sync/sync_error.h"
#include "sync/sync_settings.h"
#include "sync/sync_summary.h"

#include <QObject>
#include <memory>

namespace kartolino {
class AddressBook;
}

namespace kartolino::sync {

class SyncRun : public QObject {
    Q_OBJECT
public:
    // The book must be open (or its file missing: then it is created when something arrives) and
    // outlive the run.
    SyncRun(AddressBook &book, const SyncSettings &settings, const QString &password,
            QObject *parent = nullptr);
    ~SyncRun() override; // cancels and waits for the run's thread

    // Asynchronous: exactly one of finished() or failed() follows (failed with Kind::Cancelled
    // after cancel()). What was confirmed before a failure is kept, on both sides.
    void start();
    void cancel();

    // Milliseconds a request may stall before the run gives up (default 30,000); a request may
    // take DavClient::requestDeadlineFactor times that in all.
    void setTransferTimeout(int milliseconds);
    // A run that would delete every contact of one side, or more than half of a side of 10 or
    // more, stops with Kind::MassDeletion before it changes anything, unless allowed here.
    void setAllowMassDeletion(bool allow);

signals:
    void progress(const QString &text, int done, int total);
    void finished(const kartolino::sync::SyncSummary &summary);
    void failed(const kartolino::sync::SyncError &error);

private:
    class Worker;
    AddressBook &book_;
    SyncSettings settings_;
    QString password_;
    int transferTimeoutMs_ = 30000;
    bool allowMassDeletion_ = false;
    std::unique_ptr<Worker> worker_;
};

} // namespace kartolino::sync

#pragma once
// One sync, step by step, on the run's own thread: list the server's changes, read the book, let
// sync_plan decide, then carry it out (fetch, merge, send, write the book, keep the state). Every
// change to the book goes through onBook, which runs it on the book's thread.

#include "sync/card_server.h"
#include "sync/dav_client.h"
#include "sync/sync_settings.h"
#include "sync/sync_summary.h"

#include <atomic>
#include <functional>

namespace kartolino {
class AddressBook;
}

namespace kartolino::sync {

struct SyncHooks {
    std::function<void(const std::function<void()> &)> onBook; // runs on the book's thread, waits
    std::function<void(const QString &text, int done, int total)> progress;
};

struct SyncOptions {
    int transferTimeoutMs = 30000;
    bool allowMassDeletion = false; // see SyncRun::setAllowMassDeletion
};

// Throws SyncFailure.
SyncSummary runSync(AddressBook &book, const SyncSettings &settings, const QString &password,
                    const SyncOptions &options, const std::atomic<bool> &cancelled, const SyncHooks &hooks);
// The same run with any card server; `collection` names its address book in the sync state.
SyncSummary runSync(AddressBook &book, CardServer &server, const QUrl &collection, const SyncOptions &options,
                    const std::atomic<bool> &cancelled, const SyncHooks &hooks);

// The collection to sync: the chosen one, else the only one the account has.
QUrl chooseCollection(DavClient &client, const SyncSettings &settings);

} // namespace kartolino::sync

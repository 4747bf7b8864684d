#include "ui/sync/sync_scheduler.h"

#include "core/address_book.h"
#include "sync/sync_settings.h"
#include "ui/sync/sync_messages.h"
#include "ui/sync/sync_runner.h"

#include <QApplication>

namespace kartolino {

namespace {
SyncScheduler::Timing timingForNew;
} // namespace

void SyncScheduler::setTiming(const Timing &timing) {
    timingForNew = timing;
}

SyncScheduler::SyncScheduler(SyncRunner &runner, AddressBook &book, QObject *parent)
    : QObject(parent), runner_(runner), book_(book), timing_(timingForNew) {
    afterChange_.setSingleShot(true);
    afterChange_.setInterval(timing_.afterChange);
    retry_.setSingleShot(true);
    retry_.setInterval(timing_.retry);
    connect(&periodic_, &QTimer::timeout, this, &SyncScheduler::due);
    connect(&afterChange_, &QTimer::timeout, this, &SyncScheduler::due);
    connect(&retry_, &QTimer::timeout, this, &SyncScheduler::due);
    connect(&runner_, &SyncRunner::settingsChanged, this, &SyncScheduler::reload);
    connect(&runner_, &SyncRunner::backgroundStopped, this,
            [this](const QString &reason) { waitingReason_ = reason; });
    // Only a sync by hand that went through settles what the background could not ask: one that
    // failed at the same point (the password refused again, "Nein" to the deletions) leaves it open.
    connect(&runner_, &SyncRunner::syncedByHand, this, [this] { waitingReason_.clear(); });
    reload();
}

void SyncScheduler::reload() {
    const sync::AutoSyncSettings automatic = sync::AutoSyncSettings::load(*syncSettingsFile());
    afterChangeOn_ = automatic.afterChange;
    if (!afterChangeOn_)
        afterChange_.stop();
    const auto interval = timing_.minute * automatic.minutes;
    // Closing the dialog unchanged keeps the turn that is under way.
    if (automatic.periodic && (!periodicOn_ || periodic_.intervalAsDuration() != interval))
        periodic_.start(interval);
    else if (!automatic.periodic)
        periodic_.stop();
    periodicOn_ = automatic.periodic;
}

void SyncScheduler::windowStarted() {
    if (sync::AutoSyncSettings::load(*syncSettingsFile()).onStart)
        QTimer::singleShot(0, this, &SyncScheduler::due);
}

void SyncScheduler::noteChange() {
    // What a sync itself changes here is no reason for another one.
    if (!afterChangeOn_ || runner_.running())
        return;
    afterChange_.start();
}

bool SyncScheduler::windowFree() const {
    // A dialog may be about to change a contact (the editor, an import): the sync waits for it.
    return !book_.isBusy() && !book_.isReadOnly() && !QApplication::activeModalWidget() &&
           !QApplication::activePopupWidget();
}

void SyncScheduler::due() {
    retry_.stop();
    // The sync under way does what this one would.
    if (runner_.running())
        return;
    if (waitingForUser()) {
        runner_.tell(waitingReason_);
        return;
    }
    if (!windowFree()) {
        retry_.start();
        return;
    }
    runner_.startInBackground();
}

} // namespace kartolino

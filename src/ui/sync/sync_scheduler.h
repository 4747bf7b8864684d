#pragma once
// "Automatisch synchronisieren": syncs in the background when the program starts, every N minutes
// and a few seconds after the last change here, as the settings file says. Never while a sync
// runs, the book is busy or a dialog is open (then as soon as the window is free again). A sync
// that stopped at something only the user can decide waits until a sync by hand went through.

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

namespace kartolino {

class AddressBook;
class SyncRunner;

class SyncScheduler : public QObject {
    Q_OBJECT
public:
    SyncScheduler(SyncRunner &runner, AddressBook &book, QObject *parent = nullptr);

    // The window is up: "beim Programmstart" syncs now.
    void windowStarted();
    // Something was changed here: "nach einer Änderung" syncs once the changes have paused.
    void noteChange();
    // Sets the timers to the settings file (after the dialog closed).
    void reload();

    // A background sync stopped at a question; nothing runs on its own until a sync by hand
    // went through.
    bool waitingForUser() const { return !waitingReason_.isEmpty(); }

    struct Timing {
        std::chrono::milliseconds minute{60000};
        std::chrono::milliseconds afterChange{5000};
        std::chrono::milliseconds retry{2000}; // while the window is not free
    };
    // For tests: shorter minutes and pauses, for schedulers made from now on.
    static void setTiming(const Timing &timing);

private:
    // A sync is due: now, or once the window is free.
    void due();
    bool windowFree() const;

    SyncRunner &runner_;
    AddressBook &book_;
    Timing timing_;
    QTimer periodic_;
    QTimer afterChange_;
    QTimer retry_;
    bool periodicOn_ = false;
    bool afterChangeOn_ = false;
    QString waitingReason_;
};

} // namespace kartolino

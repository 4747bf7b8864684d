#pragma once
// A sync started from the main window: the dialog, the password when none is stored, the run on
// the window's thread (the network work is asynchronous) with its progress, "Abbrechen" and the
// summary in the status bar, and errors in message boxes. A sync in the background (started by the
// SyncScheduler) asks nothing: what would need a question is told in the status bar instead. Every
// sync's end is kept for the dialog (LastSync).

#include "sync/secret_store.h"
#include "sync/sync_run.h"

#include <QObject>
#include <QPointer>

class QLabel;
class QProgressBar;
class QStatusBar;
class QToolButton;
class QWidget;

namespace kartolino {

class AddressBook;

class SyncRunner : public QObject {
    Q_OBJECT
public:
    // `hidden`: the status bar's own panels, put aside while a sync shows its progress.
    SyncRunner(AddressBook &book, QWidget *window, QStatusBar *bar, QList<QWidget *> hidden);
    ~SyncRunner() override;

    bool running() const { return run_ != nullptr; }
    // The run under way was started in the background.
    bool background() const { return running() && background_; }

    // "Synchronisation…": the dialog, then (on "Jetzt synchronisieren") the sync.
    void openDialog();
    // Syncs with these settings; an empty password is read from the key ring, else asked for.
    void start(sync::SyncSettings settings, QString password);
    void cancel();

    enum class Background {
        Started,
        NotSetUp,  // no account or address book chosen yet: nothing to do
        NeedsUser, // a password is missing; backgroundStopped() told why
    };
    // Syncs with the settings file's account and the stored password, asking nothing. Only when
    // no sync runs.
    Background startInBackground();
    // A German text in the status bar, as a sync's outcome is shown.
    void tell(const QString &text);

signals:
    void runningChanged(bool running);
    // After a sync that ended, well or not: the book may have changed either way.
    void ended();
    // The dialog closed: the settings file may say something new.
    void settingsChanged();
    // A sync in the background stopped at something only the user can decide (a password, a
    // certificate, many deletions); `reason` is German and already in the status bar.
    void backgroundStopped(const QString &reason);
    // A sync the user started (and answered its questions) went through.
    void syncedByHand();

private:
    void launch(bool allowMassDeletion = false);
    void showProgress(const QString &text, int done, int total);
    void succeeded(const sync::SyncSummary &summary);
    void failed(const sync::SyncError &error);
    void finish(const QString &statusText);
    // The dialog's "Letzte Synchronisation".
    static void remember(bool ok, const QString &result, const QStringList &notes = {});
    void stopForUser(const QString &why);

    AddressBook &book_;
    QWidget *window_;
    QStatusBar *bar_;
    QList<QWidget *> hidden_;
    QLabel *text_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QToolButton *cancel_ = nullptr;
    sync::SyncSettings settings_;
    QString password_;
    bool background_ = false;
    QPointer<sync::SyncRun> run_;
};

} // namespace kartolino

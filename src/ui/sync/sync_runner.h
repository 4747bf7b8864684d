#pragma once
// A sync started from the main window: the dialog, the password when none is stored, the run on
// the window's thread (the network work is asynchronous) with its progress, "Abbrechen" and the
// summary in the status bar, and errors in message boxes.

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

    // "Synchronisation…": the dialog, then (on "Jetzt synchronisieren") the sync.
    void openDialog();
    // Syncs with these settings; an empty password is read from the key ring, else asked for.
    void start(sync::SyncSettings settings, QString password);
    void cancel();

signals:
    void runningChanged(bool running);
    // After a sync that ended, well or not: the book may have changed either way.
    void ended();

private:
    void launch(bool allowMassDeletion = false);
    void showProgress(const QString &text, int done, int total);
    void succeeded(const sync::SyncSummary &summary);
    void failed(const sync::SyncError &error);
    void finish(const QString &statusText);

    AddressBook &book_;
    QWidget *window_;
    QStatusBar *bar_;
    QList<QWidget *> hidden_;
    QLabel *text_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QToolButton *cancel_ = nullptr;
    sync::SyncSettings settings_;
    QString password_;
    QPointer<sync::SyncRun> run_;
};

} // namespace kartolino

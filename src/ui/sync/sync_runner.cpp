/*
 * Runs one sync at a time and shows it in the status bar. A sync enters by start(), which may ask
 * the user, or by startInBackground(), which does not; both store account, password and mode in
 * members and go on to launch(). The run's signals then lead to succeeded() or failed(), which
 * save the outcome and end the run through finish(), directly or by way of stopForUser(). Only
 * after that may a box open or the same sync be launched again from the stored members.
 */
#include "ui/sync/sync_runner.h"

#include "core/address_book.h"

#include "ui/common/message_box.h"
#include "ui/sync/sync_dialog.h"
#include "ui/sync/sync_messages.h"

#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolButton>

namespace kartolino {

using sync::SecretResult;
using sync::SyncError;

namespace {
// How long the outcome stays in the status bar before its own panels come back.
constexpr int outcomeShownMs = 30000;
} // namespace

SyncRunner::SyncRunner(AddressBook &book, QWidget *window, QStatusBar *bar, QList<QWidget *> hidden)
    : QObject(window), book_(book), window_(window), bar_(bar), hidden_(std::move(hidden)) {
    // Everything fits the bar's fixed height: the window does not grow while a sync runs.
    const int height = bar_->height() - 2;
    // All three widgets stay in the bar for good and are hidden until launch() shows them;
    // finish() hides them again.
    text_ = new QLabel(bar_);
    text_->setObjectName(QStringLiteral("SyncStatusText"));
    progress_ = new QProgressBar(bar_);
    progress_->setObjectName(QStringLiteral("SyncProgress"));
    progress_->setFixedSize(120, height - 2);
    progress_->setTextVisible(false);
    cancel_ = new QToolButton(bar_);
    cancel_->setObjectName(QStringLiteral("SyncCancelButton"));
    cancel_->setText(QStringLiteral("Abbrechen"));
    cancel_->setAccessibleDescription(QStringLiteral("Bricht die laufende Synchronisation ab"));
    cancel_->setFixedHeight(height);
    cancel_->setAutoRaise(true);
    for (QWidget *w : {static_cast<QWidget *>(text_), static_cast<QWidget *>(progress_),
                       static_cast<QWidget *>(cancel_)}) {
        bar_->addWidget(w, w == text_ ? 1 : 0);
        w->hide();
    }
    connect(cancel_, &QToolButton::clicked, this, &SyncRunner::cancel);
}

SyncRunner::~SyncRunner() {
    // The run's destructor cancels it and waits for its thread; no signal may reach a half-gone window.
    if (run_) {
        run_->disconnect(this);
        // Deleted here and not left to the parent's clean-up of its children, which would come
        // only after this object's own members are gone.
        delete run_;
    }
}

void SyncRunner::openDialog() {
    if (running())
        return;
    std::shared_ptr<sync::SecretStore> secrets = sync::defaultSecretStore();
    SyncDialog dialog(*secrets, window_);
    const int result = dialog.exec();
    // Sent after every closing of the dialog, Escape included, since a certificate accepted during
    // a search has been written to the file even then.
    emit settingsChanged();
    if (result != QDialog::Accepted)
        return;
    start(dialog.settings(), dialog.password());
}

// Looks for a password in three places, in order: the argument, the key ring, the prompt. If all
// are empty, nothing starts and no outcome is saved. It checks running() again because the
// dialog's event loop ran since openDialog() did.
void SyncRunner::start(sync::SyncSettings settings, QString password) {
    if (running())
        return;
    if (password.isEmpty()) {
        const SecretResult stored = sync::defaultSecretStore()->read(settings.server, settings.user);
        if (stored.ok())
            password = stored.password;
    }
    if (password.isEmpty())
        password = askSyncPassword(window_, settings);
    if (password.isEmpty())
        return;
    settings_ = std::move(settings);
    // Kept beyond the run: launch() uses it again when a sync is repeated, and startInBackground()
    // may fall back on it.
    password_ = std::move(password);
    background_ = false;
    launch();
}

// Reads the account from the file and not from settings_, so it follows what the dialog kept last.
// A sync already running counts as Started. A missing password is recorded and reported instead of
// asked for.
SyncRunner::Background SyncRunner::startInBackground() {
    if (running())
        return Background::Started;
    sync::SyncSettings settings = sync::SyncSettings::load(*syncSettingsFile());
    if (settings.server.isEmpty() || settings.user.isEmpty() || settings.addressBook.isEmpty())
        return Background::NotSetUp;
    QString password;
    const SecretResult stored = sync::defaultSecretStore()->read(settings.server, settings.user);
    if (stored.ok())
        password = stored.password;
    // Without a key ring, the password typed for this session's last sync of the same account.
    else if (settings.server == settings_.server && settings.user == settings_.user)
        password = password_;
    if (password.isEmpty()) {
        remember(false, QStringLiteral("nicht begonnen: kein Passwort gespeichert"));
        stopForUser(QStringLiteral("kein Passwort gespeichert"));
        return Background::NeedsUser;
    }
    // Replaced only now, because the comparison above needs the account of the previous sync, to
    // which password_ belongs.
    settings_ = std::move(settings);
    password_ = std::move(password);
    background_ = true;
    launch();
    return Background::Started;
}

void SyncRunner::tell(const QString &text) {
    if (!running())
        bar_->showMessage(text, outcomeShownMs);
}

void SyncRunner::remember(bool ok, const QString &result, const QStringList &notes) {
    sync::LastSync{QDateTime::currentDateTimeUtc(), ok, result, notes}.save(*syncSettingsFile());
}

// Reached with a run, from failed(), or without one, from startInBackground(). The reason goes
// through finish() in the first case so that the run is cleared away, and through tell() in the
// second. The signal comes last, when no run is left.
void SyncRunner::stopForUser(const QString &why) {
    const QString reason = QStringLiteral("Automatische Synchronisation angehalten: %1 – bitte über "
                                          "„Datei → Synchronisation…“ synchronisieren.")
                               .arg(why);
    if (running())
        finish(reason);
    else
        tell(reason);
    emit backgroundStopped(reason);
}

// Every launch opens a group in the book that finish() must close, so each end of a run has to
// pass through there. Expects run_ to be free and settings_ and password_ to be set.
void SyncRunner::launch(bool allowMassDeletion) {
    run_ = new sync::SyncRun(book_, settings_, password_, this);
    run_->setAllowMassDeletion(allowMassDeletion);
    connect(run_, &sync::SyncRun::progress, this, &SyncRunner::showProgress);
    connect(run_, &sync::SyncRun::finished, this, &SyncRunner::succeeded);
    connect(run_, &sync::SyncRun::failed, this, &SyncRunner::failed);
    // A temporary message covers the widgets added with addWidget(), so one left from the last
    // outcome would hide the progress.
    bar_->clearMessage();
    for (QWidget *w : hidden_)
        w->hide();
    text_->setText(QStringLiteral("Synchronisation läuft …"));
    progress_->setRange(0, 0);
    for (QWidget *w :
         {static_cast<QWidget *>(text_), static_cast<QWidget *>(progress_), static_cast<QWidget *>(cancel_)})
        w->show();
    cancel_->setEnabled(true);
    emit runningChanged(true);
    // What the sync changes here is taken back as one step.
    book_.beginGroup(QStringLiteral("Synchronisation"));
    run_->start();
}

void SyncRunner::cancel() {
    if (!run_)
        return;
    // The run ends only when it reports back; until then the button is disabled, so that it cannot
    // be pressed again, and the text shows that the request was taken.
    cancel_->setEnabled(false);
    text_->setText(QStringLiteral("Synchronisation wird abgebrochen …"));
    run_->cancel();
}

void SyncRunner::showProgress(const QString &text, int done, int total) {
    text_->setText(text);
    // A total of 0 or less means that the length is unknown, and the bar turns into a busy
    // indicator.
    if (total > 0) {
        progress_->setRange(0, total);
        // QProgressBar ignores a value beyond its range, so 12 of 10 would leave the bar where it
        // was; cut to 10, it shows full.
        progress_->setValue(std::min(done, total));
    } else {
        progress_->setRange(0, 0);
    }
}

// Closes the group and lets go of the run before it emits anything, so listeners find the book and
// the runner at rest. It is called from the run's own signals, hence deleteLater().
void SyncRunner::finish(const QString &statusText) {
    if (run_)
        book_.endGroup();
    if (run_) {
        run_->disconnect(this);
        run_->deleteLater();
        run_ = nullptr;
    }
    for (QWidget *w :
         {static_cast<QWidget *>(text_), static_cast<QWidget *>(progress_), static_cast<QWidget *>(cancel_)})
        w->hide();
    for (QWidget *w : hidden_)
        w->show();
    bar_->showMessage(statusText, outcomeShownMs);
    emit runningChanged(false);
    emit ended();
}

void SyncRunner::succeeded(const sync::SyncSummary &summary) {
    const sync::LastSync last = sync::LastSync::succeeded(summary);
    last.save(*syncSettingsFile());
    const QString &result = last.result;
    if (background_) {
        // No box out of nowhere: the dialog lists what could not be kept.
        finish(summary.notes.isEmpty() ? result
                                       : result + QStringLiteral(" – nicht alles übernommen, siehe "
                                                                 "„Datei → Synchronisation…“"));
        return;
    }
    // Before the box below, which waits for the user: by then the group is closed and the status
    // bar is back to normal.
    finish(result);
    emit syncedByHand();
    if (summary.notes.isEmpty())
        return;
    showMessageBox({QStringLiteral("Synchronisation"),
                    QStringLiteral("Nicht alles konnte übernommen werden:\n\n• ") +
                        summary.notes.join(QStringLiteral("\n• ")),
                    QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, window_});
}

void SyncRunner::failed(const SyncError &error) {
    sync::LastSync::failed(error, syncErrorText(error)).save(*syncSettingsFile());
    // Handled ahead of the background cases, so a sync the user cancelled neither opens a box nor
    // stops the automatic ones.
    if (error.kind == SyncError::Kind::Cancelled) {
        finish(QStringLiteral("Synchronisation abgebrochen."));
        return;
    }
    if (background_) {
        // These three kinds need a decision or new input, so a repeat would fail the same way;
        // they go through stopForUser(). Any other kind only ends this run. section() keeps what
        // precedes the blank line: "Der Server ist nicht erreichbar." followed by a detail is
        // shown without the detail.
        switch (error.kind) {
        case SyncError::Kind::MassDeletion:
            stopForUser(QStringLiteral("sie würde viele Kontakte löschen, nichts geändert"));
            return;
        case SyncError::Kind::Authentication:
            stopForUser(QStringLiteral("der Server hat die Anmeldung abgelehnt"));
            return;
        case SyncError::Kind::UntrustedCertificate:
            stopForUser(QStringLiteral("dem Zertifikat des Servers wird nicht vertraut"));
            return;
        default:
            // Worth trying again at the next turn: the server may be back by then.
            finish(QStringLiteral("Automatische Synchronisation fehlgeschlagen: ") +
                   syncErrorText(error).section(QStringLiteral("\n\n"), 0, 0));
            return;
        }
    }
    if (error.kind == SyncError::Kind::MassDeletion) {
        // Ends the halted run first, since launch() below makes a new one and opens a new group.
        // The account and password are still in the members.
        finish(QStringLiteral("Synchronisation angehalten: nichts geändert."));
        // On "Ja" the same sync runs again, allowed to delete.
        if (showMessageBox({QStringLiteral("Synchronisation"),
                            error.message + QStringLiteral("\n\nDiese Kontakte wirklich löschen?"),
                            QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                            window_}) == QMessageBox::Yes)
            launch(true);
        return;
    }
    finish(QStringLiteral("Synchronisation fehlgeschlagen."));
    if (error.kind == SyncError::Kind::UntrustedCertificate) {
        // Passes settings_ itself, so the accepted fingerprint is already in place when launch()
        // hands the settings to the new run.
        if (askTrustCertificate(window_, error, settings_))
            launch();
        return;
    }
    showSyncError(window_, error);
}

} // namespace kartolino

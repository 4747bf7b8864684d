/*
 * Edits one synchronisation account: the constructor fills the widgets from the settings file and
 * the key ring, and settings(), autoSettings() and password() read them back afresh at each call.
 * Apart from a certificate the user accepts, nothing is written until keep(), which syncNow() and
 * closeKeeping() call before the dialog ends. A search goes from findAddressBooks() to
 * startDiscovery(), and its one discovery object reports to showFound() or discoveryFailed(),
 * which both begin with endSearch(). While discovery_ is set, a search is running, and Escape then
 * means "stop searching". The dialog does not sync: it ends with Accepted, and SyncRunner does the
 * rest.
 */
#include "ui/sync/sync_dialog.h"

#include "ui/common/message_box.h"
#include "ui/sync/sync_messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kartolino {

using sync::AddressBookInfo;
using sync::AutoSyncSettings;
using sync::SecretResult;
using sync::SyncError;
using sync::SyncSettings;

// Keeps a reference to the store, which must outlive the dialog. loaded_ is read before any widget
// is made, because the account fields, the key ring query and the address book box all start from
// it.
SyncDialog::SyncDialog(sync::SecretStore &secrets, QWidget *parent) : QDialog(parent), secrets_(secrets) {
    setObjectName(QStringLiteral("SyncDialog"));
    setWindowTitle(QStringLiteral("Synchronisation"));
    loaded_ = SyncSettings::load(*syncSettingsFile());

    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    server_ = new QLineEdit(loaded_.server.toString(), this);
    server_->setObjectName(QStringLiteral("ServerEdit"));
    server_->setPlaceholderText(QStringLiteral("https://cloud.example.org"));
    server_->setMinimumWidth(320);
    form->addRow(QStringLiteral("&Server:"), server_);
    user_ = new QLineEdit(loaded_.user, this);
    user_->setObjectName(QStringLiteral("UserEdit"));
    form->addRow(QStringLiteral("&Benutzername:"), user_);
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("PasswordEdit"));
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("&Passwort:"), password_);

    // The store is asked once, here: its answer tells whether there is one at all.
    const SecretResult stored = secrets_.read(loaded_.server, loaded_.user);
    // Any status but Unavailable counts as a key ring, so an account without a saved password
    // still gets the box, only unchecked.
    storeAvailable_ = stored.status != SecretResult::Status::Unavailable;
    if (storeAvailable_) {
        // Made only when there is a key ring. Otherwise savePassword_ stays null, and keep() must
        // return on storeAvailable_ before it touches the box.
        savePassword_ = new QCheckBox(QStringLiteral("Passwort spei&chern"), this);
        savePassword_->setObjectName(QStringLiteral("SavePasswordBox"));
        hadStored_ = stored.ok();
        // Copies of the account as it was asked for: the fields may be edited and loaded_ replaced
        // later, but keep() must remove the password under the account it was found for.
        storedServer_ = loaded_.server;
        storedUser_ = loaded_.user;
        savePassword_->setChecked(stored.ok());
        if (stored.ok())
            password_->setText(stored.password);
        form->addRow(QString(), savePassword_);
    } else {
        noStoreNote_ = new QLabel(QStringLiteral("Kein Schlüsselbund verfügbar – das Passwort wird bei jeder "
                                                 "Synchronisation abgefragt."),
                                  this);
        noStoreNote_->setObjectName(QStringLiteral("NoStoreNote"));
        noStoreNote_->setWordWrap(true);
        form->addRow(QString(), noStoreNote_);
    }

    auto *searchRow = new QHBoxLayout;
    search_ = new QPushButton(QStringLiteral("A&dressbücher suchen"), this);
    search_->setObjectName(QStringLiteral("SearchButton"));
    // Push buttons in a QDialog are auto-default. Without this, Enter in a text field could start
    // a search instead of pressing the button box's accept button.
    search_->setAutoDefault(false);
    busy_ = new QProgressBar(this);
    busy_->setObjectName(QStringLiteral("SearchBusy"));
    // A range of 0 to 0 makes the bar a moving busy indicator, as a search has no known length.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setMaximumHeight(search_->sizeHint().height() / 2);
    busy_->hide();
    cancelSearch_ = new QPushButton(QStringLiteral("Abb&rechen"), this);
    cancelSearch_->setObjectName(QStringLiteral("CancelSearchButton"));
    cancelSearch_->setAutoDefault(false);
    cancelSearch_->hide();
    searchRow->addWidget(search_);
    searchRow->addWidget(busy_, 1);
    searchRow->addWidget(cancelSearch_);
    searchRow->addStretch();
    form->addRow(QString(), searchRow);

    books_ = new QComboBox(this);
    books_->setObjectName(QStringLiteral("AddressBookBox"));
    // The box's width hint follows the minimum length of 30 characters set below, not the longest
    // entry, so a long name or address does not widen the dialog when a search fills the list.
    books_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    books_->setMinimumContentsLength(30);
    // The name the last search found, else (until a search runs) the book's address.
    if (!loaded_.addressBook.isEmpty()) {
        const QString name = sync::addressBookName(*syncSettingsFile(), loaded_.addressBook);
        // The address travels as the entry's data and the text is for display. settings() reads
        // only the data, so a book kept from last time can be synced without a new search.
        books_->addItem(name.isEmpty() ? loaded_.addressBook.toString() : name, loaded_.addressBook);
        books_->setItemData(0, loaded_.addressBook.toString(), Qt::ToolTipRole);
    }
    form->addRow(QStringLiteral("&Adressbuch:"), books_);
    layout->addLayout(form);

    const AutoSyncSettings automatic = AutoSyncSettings::load(*syncSettingsFile());
    auto *autoGroup = new QGroupBox(QStringLiteral("Automatisch synchronisieren"), this);
    autoGroup->setObjectName(QStringLiteral("AutoSyncGroup"));
    auto *autoLayout = new QVBoxLayout(autoGroup);
    autoOnStart_ = new QCheckBox(QStringLiteral("beim Programms&tart"), autoGroup);
    autoOnStart_->setObjectName(QStringLiteral("AutoOnStartBox"));
    autoOnStart_->setChecked(automatic.onStart);
    autoLayout->addWidget(autoOnStart_);
    auto *periodicRow = new QHBoxLayout;
    autoPeriodic_ = new QCheckBox(QStringLiteral("a&lle"), autoGroup);
    autoPeriodic_->setObjectName(QStringLiteral("AutoPeriodicBox"));
    autoPeriodic_->setChecked(automatic.periodic);
    autoMinutes_ = new QSpinBox(autoGroup);
    autoMinutes_->setObjectName(QStringLiteral("AutoMinutesBox"));
    // The range has to come before the value: a new QSpinBox goes from 0 to 99 and cuts what lies
    // outside, so 120 minutes set first would become 99.
    autoMinutes_->setRange(AutoSyncSettings::minMinutes, AutoSyncSettings::maxMinutes);
    autoMinutes_->setValue(automatic.minutes);
    autoMinutes_->setSuffix(QStringLiteral(" Minuten"));
    autoMinutes_->setAccessibleName(QStringLiteral("Minuten zwischen zwei Synchronisationen"));
    // toggled() fires on changes only, and the box was checked before the connection below exists,
    // so the starting state is set by hand.
    autoMinutes_->setEnabled(automatic.periodic);
    connect(autoPeriodic_, &QCheckBox::toggled, autoMinutes_, &QSpinBox::setEnabled);
    periodicRow->addWidget(autoPeriodic_);
    periodicRow->addWidget(autoMinutes_);
    periodicRow->addStretch();
    autoLayout->addLayout(periodicRow);
    autoAfterChange_ = new QCheckBox(QStringLiteral("einige Sekunden &nach einer Änderung"), autoGroup);
    autoAfterChange_->setObjectName(QStringLiteral("AutoAfterChangeBox"));
    autoAfterChange_->setChecked(automatic.afterChange);
    autoLayout->addWidget(autoAfterChange_);
    layout->addWidget(autoGroup);

    lastSync_ = new QLabel(this);
    lastSync_->setObjectName(QStringLiteral("LastSyncLabel"));
    lastSync_->setWordWrap(true);
    lastSync_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lastSync_);
    lastNotes_ = new QPlainTextEdit(this);
    lastNotes_->setObjectName(QStringLiteral("LastSyncNotes"));
    lastNotes_->setReadOnly(true);
    lastNotes_->setAccessibleName(QStringLiteral("Was beim letzten Abgleich nicht übernommen wurde"));
    // About five lines high; longer notes scroll instead of stretching the dialog.
    lastNotes_->setMaximumHeight(lastNotes_->fontMetrics().lineSpacing() * 5);
    layout->addWidget(lastNotes_);
    // Fills the label and the notes, so both must have been created by now.
    showLastSync();

    auto *buttons = new QDialogButtonBox(this);
    syncNow_ = buttons->addButton(QStringLiteral("&Jetzt synchronisieren"), QDialogButtonBox::AcceptRole);
    syncNow_->setObjectName(QStringLiteral("SyncNowButton"));
    close_ = buttons->addButton(QStringLiteral("Schl&ießen"), QDialogButtonBox::RejectRole);
    close_->setObjectName(QStringLiteral("CloseButton"));
    layout->addWidget(buttons);

    connect(search_, &QPushButton::clicked, this, &SyncDialog::findAddressBooks);
    connect(cancelSearch_, &QPushButton::clicked, this, &SyncDialog::cancelDiscovery);
    // The button box's own accepted() and rejected() stay unconnected. A click therefore closes
    // the dialog only through these slots, and syncNow() can refuse and leave it open.
    connect(syncNow_, &QPushButton::clicked, this, &SyncDialog::syncNow);
    connect(close_, &QPushButton::clicked, this, &SyncDialog::closeKeeping);
}

SyncDialog::~SyncDialog() {
    // A search still running must not report to a dialog that is gone.
    if (discovery_) {
        // Disconnected before cancel(), so that anything cancel() may emit no longer reaches this
        // half-destroyed object.
        discovery_->disconnect(this);
        discovery_->cancel();
        discovery_->deleteLater();
    }
}

// Builds the settings from the fields as they stand, complete or not. With no entry in the address
// book box its data is an invalid QVariant, which gives an empty URL; syncNow() tests for that.
SyncSettings SyncDialog::settings() const {
    SyncSettings settings;
    settings.server = sync::typedServerUrl(server_->text());
    settings.user = user_->text().trimmed();
    settings.addressBook = books_->currentData().toUrl();
    // A trusted certificate belongs to its server: another host must earn its own trust.
    if (settings.server.host() == loaded_.server.host() && settings.server.port() == loaded_.server.port())
        settings.trustedCertificateSha256 = loaded_.trustedCertificateSha256;
    return settings;
}

// The minutes are taken even while the periodic box is off, so the number is still there when it
// is switched on again.
AutoSyncSettings SyncDialog::autoSettings() const {
    AutoSyncSettings automatic;
    automatic.onStart = autoOnStart_->isChecked();
    automatic.periodic = autoPeriodic_->isChecked();
    automatic.minutes = autoMinutes_->value();
    automatic.afterChange = autoAfterChange_->isChecked();
    return automatic;
}

void SyncDialog::showLastSync() {
    const sync::LastSync last = sync::LastSync::load(*syncSettingsFile());
    // No valid time means that no outcome was ever saved, so there are no notes to show either.
    if (!last.when.isValid()) {
        lastSync_->setText(QStringLiteral("Noch nicht synchronisiert."));
        lastNotes_->hide();
        return;
    }
    // The locale is fixed to German to match the dialog's texts, whatever the system uses.
    // SyncRunner saves the time in UTC, hence the conversion to local time.
    const QString when = QLocale(QLocale::German, QLocale::Germany)
                             .toString(last.when.toLocalTime(), QStringLiteral("dd.MM.yyyy, HH:mm"));
    QString result = last.result;
    // syncErrorText() puts a blank line between its sentence and the detail; here both go on one
    // line.
    result.replace(QStringLiteral("\n\n"), QStringLiteral(" "));
    // Both places are filled by one arg() call. With two chained calls, a "%1" or "%2" inside the
    // result text could be taken for a placeholder.
    lastSync_->setText(QStringLiteral("Letzte Synchronisation: %1 Uhr – %2").arg(when, result));
    // The first bullet belongs to the heading and join() adds one before each further note.
    // Without notes a lone bullet would remain, which is why the field is hidden then.
    lastNotes_->setPlainText(QStringLiteral("Nicht übernommen:\n• ") +
                             last.notes.join(QStringLiteral("\n• ")));
    lastNotes_->setVisible(!last.notes.isEmpty());
}

QString SyncDialog::password() const {
    return password_->text();
}

bool SyncDialog::accountComplete() {
    const SyncSettings s = settings();
    // The wording has an effect: further down, the word "Adresse" in this text sends the focus to
    // the server field instead of the user field, so a reworded address message has to keep it.
    QString problem;
    if (s.server.isEmpty())
        problem = QStringLiteral("Bitte die Adresse des Servers angeben.");
    else if (!s.server.isValid() || s.server.host().isEmpty() ||
             (s.server.scheme() != QStringLiteral("https") && s.server.scheme() != QStringLiteral("http")))
        problem = QStringLiteral("Die Adresse des Servers ist ungültig. Beispiel: https://cloud.example.org");
    else if (s.user.isEmpty())
        problem = QStringLiteral("Bitte den Benutzernamen angeben.");
    if (problem.isEmpty())
        return true;
    showMessageBox({QStringLiteral("Synchronisation"), problem, QMessageBox::Warning, QMessageBox::Ok,
                    QMessageBox::Ok, this});
    (s.server.isEmpty() || problem.contains(QStringLiteral("Adresse")) ? server_ : user_)->setFocus();
    return false;
}

void SyncDialog::findAddressBooks() {
    if (!accountComplete())
        return;
    // Only the search insists on a password here. A sync may begin without one, because
    // SyncRunner::start() looks in the key ring and then asks.
    if (password_->text().isEmpty()) {
        showMessageBox({QStringLiteral("Synchronisation"),
                        QStringLiteral("Bitte das Passwort angeben, um die Adressbücher zu suchen."),
                        QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, this});
        password_->setFocus();
        return;
    }
    startDiscovery();
}

// Expects that no search is running, since it overwrites discovery_. The search button is disabled
// during a search, and discoveryFailed() ends the old one before it comes here again.
void SyncDialog::startDiscovery() {
    discovery_ = new sync::CardDavDiscovery(settings(), password_->text(), this);
    connect(discovery_, &sync::CardDavDiscovery::found, this, &SyncDialog::showFound);
    connect(discovery_, &sync::CardDavDiscovery::failed, this, &SyncDialog::discoveryFailed);
    search_->setEnabled(false);
    syncNow_->setEnabled(false);
    busy_->show();
    cancelSearch_->show();
    cancelSearch_->setFocus();
    // Started last, so that even an immediate answer finds the signals connected and the busy
    // widgets in the state endSearch() resets.
    discovery_->start();
}

// Brings the dialog back to its idle state and may be called twice. It often runs inside a signal
// of the discovery object itself, so that object is released with deleteLater() and not deleted on
// the spot.
void SyncDialog::endSearch() {
    if (discovery_) {
        discovery_->disconnect(this);
        discovery_->deleteLater();
        discovery_ = nullptr;
    }
    busy_->hide();
    cancelSearch_->hide();
    search_->setEnabled(true);
    syncNow_->setEnabled(true);
}

void SyncDialog::cancelDiscovery() {
    if (discovery_)
        discovery_->cancel();
    // If cancel() reports Cancelled at once, discoveryFailed() has already ended the search,
    // without a box because that kind has no text. This second call then finds discovery_ null and
    // only resets the widgets.
    endSearch();
    search_->setFocus();
}

void SyncDialog::showFound(const QList<AddressBookInfo> &books) {
    endSearch();
    // An empty answer leaves the old entries in place, so a book chosen earlier is not lost.
    if (books.isEmpty()) {
        showMessageBox({QStringLiteral("Synchronisation"),
                        QStringLiteral("Auf dem Server wurde kein Adressbuch gefunden."),
                        QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, this});
        return;
    }
    // Remembered before clear(), which drops the data with the entries.
    const QUrl chosen = books_->currentData().toUrl();
    books_->clear();
    for (const AddressBookInfo &book : books) {
        // A book without a display name is listed by the path of its address, for example
        // /dav/anna/contacts/.
        const QString name = book.displayName.isEmpty() ? book.url.path() : book.displayName;
        books_->addItem(name, book.url);
        books_->setItemData(books_->count() - 1, book.url.toString(), Qt::ToolTipRole);
    }
    // findData() gives -1 when the book chosen before is not among those found; the first entry is
    // taken then. The list is not empty at this point.
    const int previous = books_->findData(chosen);
    books_->setCurrentIndex(previous >= 0 ? previous : 0);
    books_->setFocus();
}

void SyncDialog::discoveryFailed(const SyncError &error) {
    endSearch();
    if (error.kind == SyncError::Kind::UntrustedCertificate) {
        SyncSettings trusted = settings();
        if (askTrustCertificate(this, error, trusted)) {
            // startDiscovery() calls settings() again, which copies the fingerprint from loaded_
            // only when host and port match. Without this assignment the new search would meet the
            // same certificate question.
            loaded_ = trusted;
            startDiscovery();
        }
        return;
    }
    showSyncError(this, error);
}

// Writes the settings file first and the key ring last, so a key ring failure costs only the
// password. It checks nothing for completeness, as closeKeeping() also calls it with half-filled
// fields.
void SyncDialog::keep() {
    const SyncSettings s = settings();
    s.save(*syncSettingsFile());
    autoSettings().save(*syncSettingsFile());
    // Only a name the server gave; an address shown for want of one is no name.
    if (!s.addressBook.isEmpty() && books_->currentText() != s.addressBook.toString())
        sync::saveAddressBookName(*syncSettingsFile(), s.addressBook, books_->currentText());
    if (!storeAvailable_)
        return;
    QString problem;
    // Saved under the account as typed now. If the box is checked but the password field is empty,
    // neither branch runs and a password stored earlier stays where it is.
    if (savePassword_->isChecked() && !password_->text().isEmpty() && !s.server.isEmpty() &&
        !s.user.isEmpty()) {
        const SecretResult written = secrets_.write(s.server, s.user, password_->text());
        if (!written.ok())
            problem = QStringLiteral("Das Passwort konnte nicht im Schlüsselbund gespeichert werden.\n\n") +
                      written.message;
    } else if (hadStored_ && !savePassword_->isChecked()) {
        // Only what this dialog found is taken out: nothing is asked of the key ring for nothing.
        const SecretResult removed = secrets_.remove(storedServer_, storedUser_);
        if (!removed.ok())
            problem = QStringLiteral("Das Passwort konnte nicht aus dem Schlüsselbund entfernt werden.\n\n") +
                      removed.message;
        else
            hadStored_ = false;
    }
    // Only a notice: the caller closes the dialog all the same.
    if (!problem.isEmpty())
        showMessageBox({QStringLiteral("Synchronisation"), problem, QMessageBox::Warning, QMessageBox::Ok,
                        QMessageBox::Ok, this});
}

void SyncDialog::syncNow() {
    if (!accountComplete())
        return;
    if (books_->currentData().toUrl().isEmpty()) {
        showMessageBox({QStringLiteral("Synchronisation"),
                        QStringLiteral("Bitte zuerst die Adressbücher suchen und eines wählen."),
                        QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, this});
        search_->setFocus();
        return;
    }
    // Saved before accept(), so the file is up to date when exec() returns and SyncRunner
    // announces the changed settings.
    keep();
    accept();
}

// Ends with Rejected although everything is kept: SyncRunner::openDialog() starts a sync only on
// Accepted. The base class is called directly because reject() of this class stands for
// discarding.
void SyncDialog::closeKeeping() {
    if (discovery_)
        cancelDiscovery();
    keep();
    QDialog::reject();
}

// QDialog sends both Escape and the title bar's close here, so during a search either of them only
// stops the search, and a second one closes the dialog.
void SyncDialog::reject() {
    // Escape while searching stops the search and leaves the dialog open.
    if (discovery_) {
        cancelDiscovery();
        return;
    }
    // Escape discards what was typed (a certificate trusted on the way stays trusted: that was
    // asked and answered on its own).
    QDialog::reject();
}

} // namespace kartolino

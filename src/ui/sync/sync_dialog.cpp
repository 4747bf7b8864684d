#include "ui/sync/sync_dialog.h"

#include "ui/common/message_box.h"
#include "ui/sync/sync_messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kartolino {

using sync::AddressBookInfo;
using sync::SecretResult;
using sync::SyncError;
using sync::SyncSettings;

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
    storeAvailable_ = stored.status != SecretResult::Status::Unavailable;
    if (storeAvailable_) {
        savePassword_ = new QCheckBox(QStringLiteral("Passwort spei&chern"), this);
        savePassword_->setObjectName(QStringLiteral("SavePasswordBox"));
        hadStored_ = stored.ok();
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
    search_->setAutoDefault(false);
    busy_ = new QProgressBar(this);
    busy_->setObjectName(QStringLiteral("SearchBusy"));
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
    books_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    books_->setMinimumContentsLength(30);
    // Until a search runs, the chosen book is known only by its address.
    if (!loaded_.addressBook.isEmpty()) {
        books_->addItem(loaded_.addressBook.toString(), loaded_.addressBook);
        books_->setItemData(0, loaded_.addressBook.toString(), Qt::ToolTipRole);
    }
    form->addRow(QStringLiteral("&Adressbuch:"), books_);
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox(this);
    syncNow_ = buttons->addButton(QStringLiteral("&Jetzt synchronisieren"), QDialogButtonBox::AcceptRole);
    syncNow_->setObjectName(QStringLiteral("SyncNowButton"));
    close_ = buttons->addButton(QStringLiteral("Schl&ießen"), QDialogButtonBox::RejectRole);
    close_->setObjectName(QStringLiteral("CloseButton"));
    layout->addWidget(buttons);

    connect(search_, &QPushButton::clicked, this, &SyncDialog::findAddressBooks);
    connect(cancelSearch_, &QPushButton::clicked, this, &SyncDialog::cancelDiscovery);
    connect(syncNow_, &QPushButton::clicked, this, &SyncDialog::syncNow);
    connect(close_, &QPushButton::clicked, this, &SyncDialog::reject);
}

SyncDialog::~SyncDialog() {
    // A search still running must not report to a dialog that is gone.
    if (discovery_) {
        discovery_->disconnect(this);
        discovery_->cancel();
        discovery_->deleteLater();
    }
}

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

QString SyncDialog::password() const {
    return password_->text();
}

bool SyncDialog::accountComplete() {
    const SyncSettings s = settings();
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
    if (password_->text().isEmpty()) {
        showMessageBox({QStringLiteral("Synchronisation"),
                        QStringLiteral("Bitte das Passwort angeben, um die Adressbücher zu suchen."),
                        QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, this});
        password_->setFocus();
        return;
    }
    startDiscovery();
}

void SyncDialog::startDiscovery() {
    discovery_ = new sync::CardDavDiscovery(settings(), password_->text(), this);
    connect(discovery_, &sync::CardDavDiscovery::found, this, &SyncDialog::showFound);
    connect(discovery_, &sync::CardDavDiscovery::failed, this, &SyncDialog::discoveryFailed);
    search_->setEnabled(false);
    syncNow_->setEnabled(false);
    busy_->show();
    cancelSearch_->show();
    cancelSearch_->setFocus();
    discovery_->start();
}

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
    endSearch();
    search_->setFocus();
}

void SyncDialog::showFound(const QList<AddressBookInfo> &books) {
    endSearch();
    if (books.isEmpty()) {
        showMessageBox({QStringLiteral("Synchronisation"),
                        QStringLiteral("Auf dem Server wurde kein Adressbuch gefunden."),
                        QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, this});
        return;
    }
    const QUrl chosen = books_->currentData().toUrl();
    books_->clear();
    for (const AddressBookInfo &book : books) {
        const QString name = book.displayName.isEmpty() ? book.url.path() : book.displayName;
        books_->addItem(name, book.url);
        books_->setItemData(books_->count() - 1, book.url.toString(), Qt::ToolTipRole);
    }
    const int previous = books_->findData(chosen);
    books_->setCurrentIndex(previous >= 0 ? previous : 0);
    books_->setFocus();
}

void SyncDialog::discoveryFailed(const SyncError &error) {
    endSearch();
    if (error.kind == SyncError::Kind::UntrustedCertificate) {
        SyncSettings trusted = settings();
        if (askTrustCertificate(this, error, trusted)) {
            loaded_ = trusted;
            startDiscovery();
        }
        return;
    }
    showSyncError(this, error);
}

void SyncDialog::keep() {
    const SyncSettings s = settings();
    s.save(*syncSettingsFile());
    if (!storeAvailable_)
        return;
    QString problem;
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
    keep();
    accept();
}

void SyncDialog::reject() {
    // Escape while searching stops the search and leaves the dialog open.
    if (discovery_) {
        cancelDiscovery();
        return;
    }
    keep();
    QDialog::reject();
}

} // namespace kartolino

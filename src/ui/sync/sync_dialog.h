#pragma once
// "Synchronisation": the CardDAV server, the account, the password (to the key ring when there
// is one, otherwise asked for at every sync), the address book, found on the server, when to sync
// on its own and how the last sync ended. "Schließen" and "Jetzt synchronisieren" keep what was
// typed; Escape and the title bar's close discard it.

#include "sync/carddav_discovery.h"
#include "sync/secret_store.h"
#include "sync/sync_settings.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace kartolino {

class SyncDialog : public QDialog {
    Q_OBJECT
public:
    // Loads the settings from syncSettingsFile() and asks the store for the password.
    explicit SyncDialog(sync::SecretStore &secrets, QWidget *parent = nullptr);
    ~SyncDialog() override;

    // exec() gives Accepted for "Jetzt synchronisieren": sync with these settings and this
    // password (empty when none was typed or stored: ask for it then).
    sync::SyncSettings settings() const;
    sync::AutoSyncSettings autoSettings() const;
    QString password() const;
    bool secretStoreAvailable() const { return storeAvailable_; }
    bool searching() const { return discovery_ != nullptr; }

    void reject() override;

private:
    void findAddressBooks();
    void startDiscovery();
    void cancelDiscovery();
    void showFound(const QList<sync::AddressBookInfo> &books);
    void discoveryFailed(const sync::SyncError &error);
    void endSearch();
    void syncNow();
    void closeKeeping();
    void showLastSync();
    // The fields into the settings file, the password into the key ring (or out of it).
    void keep();
    // False (with a message) when server or user is missing or the address is not http(s).
    bool accountComplete();

    sync::SecretStore &secrets_;
    sync::SyncSettings loaded_;
    bool storeAvailable_ = false;
    // The key ring held a password for this account when the dialog opened.
    bool hadStored_ = false;
    QUrl storedServer_;
    QString storedUser_;
    QLineEdit *server_ = nullptr;
    QLineEdit *user_ = nullptr;
    QLineEdit *password_ = nullptr;
    QCheckBox *savePassword_ = nullptr;
    QLabel *noStoreNote_ = nullptr;
    QPushButton *search_ = nullptr;
    QPushButton *cancelSearch_ = nullptr;
    QProgressBar *busy_ = nullptr;
    QComboBox *books_ = nullptr;
    QPushButton *syncNow_ = nullptr;
    QPushButton *close_ = nullptr;
    QCheckBox *autoOnStart_ = nullptr;
    QCheckBox *autoPeriodic_ = nullptr;
    QSpinBox *autoMinutes_ = nullptr;
    QCheckBox *autoAfterChange_ = nullptr;
    QLabel *lastSync_ = nullptr;
    QPlainTextEdit *lastNotes_ = nullptr;
    QPointer<sync::CardDavDiscovery> discovery_;
};

} // namespace kartolino

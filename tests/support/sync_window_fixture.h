#pragma once
// What the sync window tests start from besides the window fixture: their own settings folder, a
// Radicale on 127.0.0.1, a key ring in memory, the account preset as a finished dialog leaves it,
// and the sync started from the menu as the user starts it.

#include "dialog_watch.h"
#include "memory_secret_store.h"
#include "radicale_server.h"
#include "sync/sync_settings.h"
#include "ui/sync/sync_messages.h"
#include "widget_lookup.h"
#include "window_fixture.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace kartolino::test {

class SyncWindowFixture {
public:
    QTemporaryDir config;
    WindowFixture f;
    DialogWatch watch;
    std::unique_ptr<RadicaleServer> server;
    std::shared_ptr<MemorySecretStore> store;

    // Call from initTestCase(), init() and cleanup().
    void setUpTestCase() {
        if (!config.isValid())
            qFatal("no temporary folder for the settings");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        WindowFixture::useGermanCollation();
    }
    void setUp() {
        syncSettingsFile()->clear();
        f.setUp();
    }
    void tearDown() {
        watch.clear();
        f.tearDown();
        server.reset();
        sync::setDefaultSecretStore(nullptr);
        store.reset();
    }

    // Starts the server; a test that cannot have one fails here.
    void startServer(const RadicaleServer::Tls *tls = nullptr) {
        QString error;
        server = RadicaleServer::started(&error, tls);
        if (!server)
            QFAIL(qPrintable(error));
    }
    // The account and its address book as a finished dialog leaves them.
    void presetAccount() const {
        sync::SyncSettings{server->baseUrl(), server->user(), server->bookUrl(), {}}.save(
            *syncSettingsFile());
    }
    // The key ring the sync uses: `available` or not, holding `password` for the server's user.
    void useStore(bool available, const QString &password = QString()) {
        store = std::make_shared<MemorySecretStore>(available);
        if (available && !password.isEmpty())
            store->write(server->baseUrl(), server->user(), password);
        sync::setDefaultSecretStore(store);
    }
    // "Datei → Synchronisation…" and "Jetzt synchronisieren"; returns once the run has started.
    void syncFromMenu(QMainWindow &window) {
        watch.whenShown("SyncDialog", [](QDialog &d) { child<QPushButton>(d, "SyncNowButton")->click(); });
        child<QAction>(window, "actionSync")->trigger();
    }
    static QString statusText(QMainWindow &window) { return window.statusBar()->currentMessage(); }
    // Types the server's address, user and password into the sync dialog's fields.
    void typeAccount(QWidget &dialog) const {
        child<QLineEdit>(dialog, "ServerEdit")->setText(server->baseUrl().toString());
        child<QLineEdit>(dialog, "UserEdit")->setText(server->user());
        child<QLineEdit>(dialog, "PasswordEdit")->setText(server->password());
    }
};

} // namespace kartolino::test

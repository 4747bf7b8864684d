#pragma once
// What the sync windows tell the user: errors in German, the certificate question, the password
// prompt and where the settings live.

#include "sync/carddav_discovery.h"
#include "sync/sync_run.h"

#include <QSettings>
#include <QString>

class QWidget;

namespace kartolino {

// The user's settings file (~/.config/Kartolino/Kartolino.conf), never the data folder.
std::unique_ptr<QSettings> syncSettingsFile();

// The German text for a failed search or sync; empty for a cancel (nothing to tell).
QString syncErrorText(const sync::SyncError &error);

// "AB:CD:…", as browsers show a certificate's fingerprint.
QString fingerprintText(const QByteArray &sha256);

// Shows the certificate's fingerprint and details and asks "Diesem Zertifikat vertrauen?". On
// Ja the fingerprint goes into `settings` (and the settings file) and true comes back.
bool askTrustCertificate(QWidget *parent, const sync::SyncError &error, sync::SyncSettings &settings);

// Shows a failed search or sync in a message box (nothing for a cancel).
void showSyncError(QWidget *parent, const sync::SyncError &error);

// The small prompt for a password that is not stored. Empty when the user cancelled.
QString askSyncPassword(QWidget *parent, const sync::SyncSettings &settings);

} // namespace kartolino

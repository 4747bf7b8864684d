/*
 * Holds what the sync dialog and the sync runner share: access to the settings file, texts for
 * errors, and the modal questions about a certificate or a password. The functions keep no state
 * of their own; what must last goes into the settings file or back to the caller. syncErrorText()
 * sets the form the others rely on, one sentence, a blank line, then the detail, with an empty
 * text meaning that nothing is shown.
 */
#include "ui/sync/sync_messages.h"

#include "ui/common/message_box.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kartolino {

using sync::SyncError;

// Each call makes a new QSettings. In a call such as save(*syncSettingsFile()) it lives until the
// end of the statement, and its destructor writes pending changes. Objects for the same file in
// one process share their values, so a later call sees them at once.
std::unique_ptr<QSettings> syncSettingsFile() {
    return std::make_unique<QSettings>(QStringLiteral("Kartolino"), QStringLiteral("Kartolino"));
}

QString syncErrorText(const SyncError &error) {
    const QString detail = error.message.isEmpty() ? QString() : QStringLiteral("\n\n") + error.message;
    // There is no default case, so a compiler can warn when a new kind is left out; the return
    // after the switch covers values outside the enumeration.
    switch (error.kind) {
    case SyncError::Kind::Cancelled:
        return {};
    case SyncError::Kind::Authentication:
        return QStringLiteral("Der Server hat die Anmeldung abgelehnt. Bitte Benutzername und Passwort "
                              "prüfen.") +
               detail;
    case SyncError::Kind::Network:
        return QStringLiteral("Der Server ist nicht erreichbar.") + detail;
    case SyncError::Kind::UntrustedCertificate:
        return QStringLiteral("Dem Zertifikat des Servers wird nicht vertraut.") + detail;
    case SyncError::Kind::Server:
        return QStringLiteral("Der Server hat mit einem Fehler geantwortet.") + detail;
    case SyncError::Kind::PlainHttp:
        return QStringLiteral("Die Verbindung wäre unverschlüsselt (http). Bitte eine Adresse mit "
                              "https:// angeben.") +
               detail;
    case SyncError::Kind::Local:
        return QStringLiteral("Die Kontakte konnten hier nicht gelesen oder geschrieben werden.") + detail;
    // The message stands alone, without a leading sentence, because SyncRunner::failed() puts its
    // own question after it.
    case SyncError::Kind::MassDeletion:
        return error.message;
    }
    return error.message;
}

// toHex() gives lower-case digits, hence toUpper(): the bytes ab cd become "AB:CD". A full SHA-256
// of 32 bytes gives 64 digits and 31 colons, 95 characters.
QString fingerprintText(const QByteArray &sha256) {
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

// "Nein" is the default button, so Enter pressed in haste does not accept the certificate. On any
// answer but "Ja", neither `settings` nor the file is touched.
bool askTrustCertificate(QWidget *parent, const SyncError &error, sync::SyncSettings &settings) {
    QString text = QStringLiteral("Der Server %1 zeigt ein Zertifikat, dem nicht vertraut wird.\n\n"
                                  "SHA-256-Fingerabdruck:\n%2")
                       .arg(settings.server.host(), fingerprintText(error.certificateSha256));
    if (!error.certificateDetails.isEmpty())
        text += QStringLiteral("\n\n") + error.certificateDetails;
    text += QStringLiteral("\n\nDiesem Zertifikat vertrauen?");
    if (showMessageBox({QStringLiteral("Zertifikat"), text, QMessageBox::Warning,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No, parent}) != QMessageBox::Yes)
        return false;
    // Set before save(), so that the file and the caller's copy agree when the caller tries again.
    settings.trustedCertificateSha256 = error.certificateSha256;
    settings.save(*syncSettingsFile());
    return true;
}

void showSyncError(QWidget *parent, const SyncError &error) {
    const QString text = syncErrorText(error);
    if (text.isEmpty())
        return;
    showMessageBox({QStringLiteral("Synchronisation"), text, QMessageBox::Warning, QMessageBox::Ok,
                    QMessageBox::Ok, parent});
}

// An empty result also comes from OK with an empty field, so callers cannot tell it from a cancel
// and must treat both as "no password".
QString askSyncPassword(QWidget *parent, const sync::SyncSettings &settings) {
    QDialog prompt(parent);
    prompt.setObjectName(QStringLiteral("PasswordPrompt"));
    prompt.setWindowTitle(QStringLiteral("Passwort"));
    auto *layout = new QVBoxLayout(&prompt);
    auto *label = new QLabel(
        QStringLiteral("&Passwort für %1 auf %2:").arg(settings.user, settings.server.host()), &prompt);
    auto *field = new QLineEdit(&prompt);
    field->setObjectName(QStringLiteral("PromptPassword"));
    field->setEchoMode(QLineEdit::Password);
    // The "&P" shortcut in the label works only with a buddy, to which it moves the focus.
    label->setBuddy(field);
    layout->addWidget(label);
    layout->addWidget(field);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &prompt);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &prompt, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &prompt, &QDialog::reject);
    layout->addWidget(buttons);
    if (prompt.exec() != QDialog::Accepted)
        return {};
    return field->text();
}

} // namespace kartolino

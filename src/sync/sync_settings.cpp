/*
 * Turns typed addresses into URLs and moves the sync's account, schedule, address book name and
 * last outcome in and out of a QSettings object the caller supplies. Everything shares the group
 * "Sync", so key names must stay distinct across the types. Each load and save opens that group
 * and closes it again before returning, because a group left open would prefix whatever the caller
 * reads or writes next. An outcome is first built from a summary or an error, then saved, and cut
 * to a bounded number of notes on the way.
 */
#include "sync/sync_settings.h"

#include "sync/sync_error.h"
#include "sync/sync_summary.h"

#include <QSettings>

#include <algorithm>

namespace kartolino::sync {

QUrl typedServerUrl(const QString &typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    if (!text.contains(QStringLiteral("://")))
        return QUrl(QStringLiteral("https://") + text, QUrl::StrictMode);
    return QUrl(text, QUrl::StrictMode);
}

SyncSettings SyncSettings::load(QSettings &settings) {
    SyncSettings s;
    settings.beginGroup(QStringLiteral("Sync"));
    s.server = settings.value(QStringLiteral("server")).toUrl();
    s.user = settings.value(QStringLiteral("user")).toString();
    s.addressBook = settings.value(QStringLiteral("addressBook")).toUrl();
    // Undoes the hex of save(): 64 digits give 32 bytes. A missing key gives an empty array.
    s.trustedCertificateSha256 =
        QByteArray::fromHex(settings.value(QStringLiteral("trustedCertificateSha256")).toByteArray());
    settings.endGroup();
    return s;
}

void SyncSettings::save(QSettings &settings) const {
    settings.beginGroup(QStringLiteral("Sync"));
    settings.setValue(QStringLiteral("server"), server);
    settings.setValue(QStringLiteral("user"), user);
    settings.setValue(QStringLiteral("addressBook"), addressBook);
    // Hex, so that the settings file stays readable text.
    settings.setValue(QStringLiteral("trustedCertificateSha256"),
                      QString::fromLatin1(trustedCertificateSha256.toHex()));
    settings.endGroup();
}

AutoSyncSettings AutoSyncSettings::load(QSettings &settings) {
    AutoSyncSettings s;
    settings.beginGroup(QStringLiteral("Sync"));
    s.onStart = settings.value(QStringLiteral("autoOnStart"), false).toBool();
    s.periodic = settings.value(QStringLiteral("autoPeriodic"), false).toBool();
    // A missing or non-numeric value leaves the number flag false, so the default of 30 stays. A
    // number is clamped: 0 becomes 1, 5000 becomes 1440.
    bool number = false;
    const int minutes = settings.value(QStringLiteral("autoMinutes")).toInt(&number);
    // A hand-edited file must not make the window sync every millisecond.
    if (number)
        s.minutes = std::clamp(minutes, minMinutes, maxMinutes);
    s.afterChange = settings.value(QStringLiteral("autoAfterChange"), false).toBool();
    settings.endGroup();
    return s;
}

void AutoSyncSettings::save(QSettings &settings) const {
    settings.beginGroup(QStringLiteral("Sync"));
    settings.setValue(QStringLiteral("autoOnStart"), onStart);
    settings.setValue(QStringLiteral("autoPeriodic"), periodic);
    settings.setValue(QStringLiteral("autoMinutes"), minutes);
    settings.setValue(QStringLiteral("autoAfterChange"), afterChange);
    settings.endGroup();
}

QString addressBookName(QSettings &settings, const QUrl &book) {
    if (book.isEmpty())
        return {};
    settings.beginGroup(QStringLiteral("Sync"));
    const QUrl namedBook = settings.value(QStringLiteral("addressBookNameOf")).toUrl();
    const QString name = settings.value(QStringLiteral("addressBookName")).toString();
    settings.endGroup();
    // The name counts only while the URL stored with it equals the one asked for, so choosing
    // another book makes an old name lapse without deleting it.
    return namedBook == book ? name : QString();
}

void saveAddressBookName(QSettings &settings, const QUrl &book, const QString &name) {
    settings.beginGroup(QStringLiteral("Sync"));
    settings.setValue(QStringLiteral("addressBookNameOf"), book);
    settings.setValue(QStringLiteral("addressBookName"), name);
    settings.endGroup();
}

namespace {
// A run that could not keep thousands of details need not fill the settings file with them.
constexpr qsizetype keptNotes = 100;
} // namespace

LastSync LastSync::succeeded(const SyncSummary &summary) {
    return {QDateTime::currentDateTimeUtc(), true, QStringLiteral("Synchronisiert: ") + summary.text(),
            summary.notes};
}

// Only the last branch uses the caller's reason; a mass deletion carries the error's own message,
// and a cancelled run needs neither.
LastSync LastSync::failed(const SyncError &error, const QString &reason) {
    QString result;
    if (error.kind == SyncError::Kind::Cancelled)
        result = QStringLiteral("abgebrochen");
    else if (error.kind == SyncError::Kind::MassDeletion)
        result = QStringLiteral("angehalten, nichts geändert: ") + error.message;
    else
        result = QStringLiteral("fehlgeschlagen: ") + reason;
    return {QDateTime::currentDateTimeUtc(), false, result, {}};
}

LastSync LastSync::load(QSettings &settings) {
    LastSync last;
    settings.beginGroup(QStringLiteral("Sync"));
    last.when = QDateTime::fromString(settings.value(QStringLiteral("lastTime")).toString(), Qt::ISODate);
    last.ok = settings.value(QStringLiteral("lastOk"), false).toBool();
    last.result = settings.value(QStringLiteral("lastResult")).toString();
    // One more than the kept notes, to let through the closing line that save() may add.
    last.notes = settings.value(QStringLiteral("lastNotes")).toStringList().mid(0, keptNotes + 1);
    settings.endGroup();
    return last;
}

void LastSync::save(QSettings &settings) const {
    settings.beginGroup(QStringLiteral("Sync"));
    // Stored in UTC, to whole seconds.
    settings.setValue(QStringLiteral("lastTime"), when.toUTC().toString(Qt::ISODate));
    settings.setValue(QStringLiteral("lastOk"), ok);
    settings.setValue(QStringLiteral("lastResult"), result);
    // With 250 notes, the first 100 are stored, then "… und 150 weitere": 101 entries.
    QStringList kept = notes.mid(0, keptNotes);
    if (notes.size() > keptNotes)
        kept << QStringLiteral("… und %1 weitere").arg(notes.size() - keptNotes);
    settings.setValue(QStringLiteral("lastNotes"), kept);
    settings.endGroup();
}

} // namespace kartolino::sync

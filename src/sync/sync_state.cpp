#include "sync/sync_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kartolino::sync {

namespace {

QJsonObject fieldsObject(const Contact &c) {
    QJsonObject o;
    for (const FieldInfo &info : contactFields)
        o.insert(QString::fromLatin1(info.key), c.*info.member);
    return o;
}

Contact contactFrom(const QJsonObject &o) {
    Contact c;
    for (const FieldInfo &info : contactFields)
        c.*info.member = o.value(QString::fromLatin1(info.key)).toString();
    return c;
}

StateError unreadable(const QString &path, const QString &why) {
    return {QStringLiteral("Der Stand des letzten Abgleichs (%1) kann nicht gelesen werden: %2")
                .arg(QDir::toNativeSeparators(path), why)};
}

} // namespace

QString syncStatePath(const QString &dataFolder) {
    return QDir(dataFolder).absoluteFilePath(QStringLiteral("Records.sync"));
}

SyncState SyncState::load(const QString &path) {
    SyncState state;
    QFile file(path);
    if (!file.exists())
        return state;
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable(path, file.errorString());
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (doc.isNull() || !doc.isObject())
        throw unreadable(path, error.errorString());
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("version")).toInt() != formatVersion)
        throw unreadable(
            path, QStringLiteral("unbekannte Version %1").arg(root.value(QStringLiteral("version")).toInt()));
    state.collection = QUrl(root.value(QStringLiteral("collection")).toString());
    state.syncToken = root.value(QStringLiteral("syncToken")).toString();
    const QJsonArray cards = root.value(QStringLiteral("cards")).toArray();
    state.cards.reserve(cards.size());
    for (const QJsonValue &v : cards) {
        const QJsonObject o = v.toObject();
        SyncedCard card;
        card.href = o.value(QStringLiteral("href")).toString();
        card.etag = o.value(QStringLiteral("etag")).toString().toUtf8();
        card.uid = o.value(QStringLiteral("uid")).toString();
        card.remoteName = o.value(QStringLiteral("remoteName")).toString();
        card.synced = contactFrom(o.value(QStringLiteral("fields")).toObject());
        if (card.href.isEmpty())
            throw unreadable(path, QStringLiteral("ein Eintrag ohne Adresse"));
        state.cards.insert(card.href, card);
    }
    const QJsonObject pending = root.value(QStringLiteral("pending")).toObject();
    for (auto it = pending.begin(); it != pending.end(); ++it)
        if (!it.value().toString().isEmpty())
            state.pending.insert(it.key(), it.value().toString());
    return state;
}

void SyncState::save(const QString &path) const {
    QJsonArray list;
    // In href order, so that the file reads the same for the same state.
    QStringList hrefs = cards.keys();
    hrefs.sort();
    for (const QString &href : hrefs) {
        const SyncedCard &card = cards[href];
        QJsonObject o{{QStringLiteral("href"), card.href},
                      {QStringLiteral("etag"), QString::fromUtf8(card.etag)},
                      {QStringLiteral("uid"), card.uid},
                      {QStringLiteral("fields"), fieldsObject(card.synced)}};
        if (!card.remoteName.isEmpty())
            o.insert(QStringLiteral("remoteName"), card.remoteName);
        list.append(o);
    }
    QJsonObject root{{QStringLiteral("version"), formatVersion},
                     {QStringLiteral("collection"), collection.toString()},
                     {QStringLiteral("syncToken"), syncToken},
                     {QStringLiteral("cards"), list}};
    if (!pending.isEmpty()) { // an older program reads the file as before, without it
        QJsonObject names;
        for (auto it = pending.begin(); it != pending.end(); ++it)
            names.insert(it.key(), it.value());
        root.insert(QStringLiteral("pending"), names);
    }
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // A sync that changed nothing leaves the file as it is: no rewrite, no wait for the disk.
    {
        QFile old(path);
        if (old.open(QIODevice::ReadOnly) && old.size() == bytes.size() && old.readAll() == bytes)
            return;
    }

    const auto fail = [&](const char *what) {
        return StateError{
            QStringLiteral("Der Stand des Abgleichs (%1) kann nicht gespeichert werden: %2 (%3)")
                .arg(QDir::toNativeSeparators(path), QString::fromLatin1(what),
                     QString::fromLocal8Bit(std::strerror(errno)))};
    };
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".tmp";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw fail("öffnen");
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const StateError e = fail("schreiben");
            ::close(fd);
            ::unlink(temp.constData());
            throw e;
        }
        written += n;
    }
    if (::fsync(fd) != 0) {
        const StateError e = fail("fsync");
        ::close(fd);
        ::unlink(temp.constData());
        throw e;
    }
    ::close(fd);
    if (::rename(temp.constData(), target.constData()) != 0) {
        const StateError e = fail("umbenennen");
        ::unlink(temp.constData());
        throw e;
    }
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace kartolino::sync

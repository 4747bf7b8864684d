#include "sync/sync_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

#include <optional>

#include <vector>

namespace kartolino::sync {

namespace {

Contact contactFrom(const QJsonObject &o) {
    Contact c;
    for (const FieldInfo &info : contactFields)
        c.*info.member = o.value(QString::fromLatin1(info.key)).toString();
    return c;
}

// The state as compact JSON, written straight into one buffer: a tree of JSON values for 10,000
// cards took several times the file's size. The bytes are those QJsonDocument's compact form
// gives (keys in order, the same escapes), so an unchanged state still reads as unchanged.
void appendJsonString(QByteArray &out, QStringView text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A run of characters that go as they are (most of any text) is copied in one go.
        qsizetype plain = i;
        while (plain < text.size() && text[plain].unicode() >= 0x20 && text[plain].unicode() < 0x80 &&
               text[plain] != u'"' && text[plain] != u'\\')
            ++plain;
        if (plain > i) {
            const qsizetype at = out.size();
            out.resize(at + (plain - i));
            char *to = out.data() + at;
            for (qsizetype k = i; k < plain; ++k)
                *to++ = char(text[k].unicode());
            i = plain - 1;
            continue;
        }
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            out += '\\';
            switch (u) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '\b':
                out += 'b';
                break;
            case '\f':
                out += 'f';
                break;
            case '\n':
                out += 'n';
                break;
            case '\r':
                out += 'r';
                break;
            case '\t':
                out += 't';
                break;
            default:
                out += "u00";
                out += hex[u >> 4];
                out += hex[u & 0xf];
            }
        } else if (u < 0x800) {
            out += char(0xc0 | (u >> 6));
            out += char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t c = QChar::surrogateToUcs4(u, text[i + 1].unicode());
            ++i;
            out += char(0xf0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3f));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        } else if (QChar::isSurrogate(u)) {
            // A lone half of a pair is no UTF-8: it goes as an escape.
            out += "\\u";
            out += hex[u >> 12];
            out += hex[(u >> 8) & 0xf];
            out += hex[(u >> 4) & 0xf];
            out += hex[u & 0xf];
        } else {
            out += char(0xe0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3f));
            out += char(0x80 | (u & 0x3f));
        }
    }
    out += '"';
}

void appendJsonKey(QByteArray &out, QStringView key) {
    appendJsonString(out, key);
    out += ':';
}

// The nine fields under their keys, in the order of the keys.
const std::vector<const FieldInfo *> &fieldsByKey() {
    static const std::vector<const FieldInfo *> sorted = [] {
        std::vector<const FieldInfo *> fields;
        for (const FieldInfo &info : contactFields)
            fields.push_back(&info);
        std::sort(fields.begin(), fields.end(),
                  [](const FieldInfo *a, const FieldInfo *b) { return std::strcmp(a->key, b->key) < 0; });
        return fields;
    }();
    return sorted;
}

// A key of ours is plain ASCII: nothing to escape.
void appendJsonKey(QByteArray &out, const char *key) {
    out += '"';
    out += key;
    out += "\":";
}

// The state's bytes, handed to `take` a part at a time (each part about `part` bytes, emptied
// once taken): a state of many cards is never whole in memory. `take` returns false when it has
// seen enough (a comparison that found a difference).
// In href order, so that the file reads the same for the same state.
std::vector<const SyncedCard *> cardsInOrder(const SyncState &state) {
    std::vector<const SyncedCard *> cards;
    cards.reserve(std::size_t(state.cards.size()));
    for (const SyncedCard &card : state.cards)
        cards.push_back(&card);
    std::sort(cards.begin(), cards.end(),
              [&](const SyncedCard *a, const SyncedCard *b) { return a->href < b->href; });
    return cards;
}

void writeStateJson(const SyncState &state, const std::vector<const SyncedCard *> &cards,
                    const std::function<bool(QByteArray &)> &take) {
    constexpr qsizetype part = 64 * 1024;
    QByteArray out;
    out.reserve(part + 4096);
    bool going = true;
    const auto handOn = [&] {
        if (out.size() >= part) {
            going = take(out);
            out.resize(0); // keeps its room for the next part
        }
    };
    // Keys in order: cards, collection, pending, syncToken, version.
    out += '{';
    appendJsonKey(out, u"cards");
    out += '[';
    bool first = true;
    for (const SyncedCard *card : cards) {
        if (!going)
            return;
        if (!first)
            out += ',';
        first = false;
        out += '{';
        appendJsonKey(out, u"etag");
        appendJsonString(out, QString::fromUtf8(card->etag));
        out += ',';
        appendJsonKey(out, u"fields");
        out += '{';
        bool firstField = true;
        for (const FieldInfo *info : fieldsByKey()) {
            if (!firstField)
                out += ',';
            firstField = false;
            appendJsonKey(out, info->key);
            appendJsonString(out, card->synced.*(info->member));
        }
        out += "},";
        appendJsonKey(out, u"href");
        appendJsonString(out, card->href);
        if (!card->remoteName.isEmpty()) {
            out += ',';
            appendJsonKey(out, u"remoteName");
            appendJsonString(out, card->remoteName);
        }
        out += ',';
        appendJsonKey(out, u"uid");
        appendJsonString(out, card->uid);
        out += '}';
        handOn();
    }
    out += "],";
    appendJsonKey(out, u"collection");
    appendJsonString(out, state.collection.toString());
    if (!state.pending.isEmpty()) { // an older program reads the file as before, without it
        out += ',';
        appendJsonKey(out, u"pending");
        out += '{';
        QStringList names = state.pending.keys();
        names.sort();
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (i)
                out += ',';
            appendJsonKey(out, names[i]);
            appendJsonString(out, state.pending.value(names[i]));
        }
        out += '}';
    }
    out += ',';
    appendJsonKey(out, u"syncToken");
    appendJsonString(out, state.syncToken);
    out += ',';
    appendJsonKey(out, u"version");
    out += QByteArray::number(SyncState::formatVersion);
    out += '}';
    if (going)
        take(out);
}

StateError unreadable(const QString &path, const QString &why) {
    return {QStringLiteral("Der Stand des letzten Abgleichs (%1) kann nicht gelesen werden: %2")
                .arg(QDir::toNativeSeparators(path), why)};
}

} // namespace

QString syncStatePath(const QString &dataFolder) {
    return QDir(dataFolder).absoluteFilePath(QStringLiteral("Records.sync"));
}

namespace {

SyncedCard cardFrom(const QJsonObject &o) {
    SyncedCard card;
    card.href = o.value(QStringLiteral("href")).toString();
    card.etag = o.value(QStringLiteral("etag")).toString().toUtf8();
    card.etag.squeeze(); // toUtf8() keeps room for three bytes a character, held per card all run
    card.uid = o.value(QStringLiteral("uid")).toString();
    card.remoteName = o.value(QStringLiteral("remoteName")).toString();
    card.synced = contactFrom(o.value(QStringLiteral("fields")).toObject());
    return card;
}

// Where the JSON object starting at bytes[from] ('{') ends (just after its '}'); -1 when it does
// not end in the bytes.
qsizetype objectEnd(QByteArrayView bytes, qsizetype from) {
    int depth = 0;
    bool inString = false;
    for (qsizetype i = from; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0)
                return i + 1;
        }
    }
    return -1;
}

void checkedVersion(const QString &path, const QJsonObject &root) {
    if (root.value(QStringLiteral("version")).toInt() != SyncState::formatVersion)
        throw unreadable(
            path, QStringLiteral("unbekannte Version %1").arg(root.value(QStringLiteral("version")).toInt()));
}

void takeRest(SyncState &state, const QJsonObject &root) {
    state.collection = QUrl(root.value(QStringLiteral("collection")).toString());
    state.syncToken = root.value(QStringLiteral("syncToken")).toString();
    const QJsonObject pending = root.value(QStringLiteral("pending")).toObject();
    for (auto it = pending.begin(); it != pending.end(); ++it)
        if (!it.value().toString().isEmpty())
            state.pending.insert(it.key(), it.value().toString());
}

// A file read a part at a time: what is held is one part and the card being read, not the
// whole file (as large as the state itself).
class PartReader {
public:
    explicit PartReader(QIODevice &file) : file_(file) {}
    QByteArrayView rest() const { return QByteArrayView(bytes_).sliced(at_); }
    void skip(qsizetype count) { at_ += count; }
    // At least `count` bytes unread, as far as the file has them.
    bool have(qsizetype count) {
        while (rest().size() < count)
            if (!more())
                return false;
        return true;
    }
    // The next part added to the unread bytes; false at the file's end.
    bool more() {
        const QByteArray part = file_.read(partSize);
        if (part.isEmpty())
            return false;
        bytes_.remove(0, at_);
        at_ = 0;
        bytes_ += part;
        return true;
    }
    void readToEnd() {
        while (more()) {
        }
    }

private:
    static constexpr qint64 partSize = 1 << 20;
    QIODevice &file_;
    QByteArray bytes_;
    qsizetype at_ = 0;
};

// The file as this program writes it (compact, the cards first), read one card at a time: a tree
// of JSON values for the whole file took several times its size. Anything else, also any fault,
// is left to the whole-document reading (nullopt), which gives the same state or the same reason.
std::optional<SyncState> readCompact(const QString &path, QIODevice &file,
                                     const std::function<void(Contact &)> &share) {
    static constexpr QByteArrayView head = "{\"cards\":[";
    PartReader in(file);
    if (!in.have(head.size()) || !in.rest().startsWith(head))
        return std::nullopt;
    in.skip(head.size());
    SyncState state;
    bool withoutHref = false; // told only after the version: as the whole-document reading does
    while (in.have(1) && in.rest().front() == '{') {
        qsizetype end = objectEnd(in.rest(), 0);
        while (end < 0 && in.more())
            end = objectEnd(in.rest(), 0);
        if (end < 0)
            return std::nullopt;
        QJsonParseError error;
        const QJsonDocument one = QJsonDocument::fromJson(in.rest().first(end).toByteArray(), &error);
        if (one.isNull() || !one.isObject())
            return std::nullopt;
        SyncedCard card = cardFrom(one.object());
        if (share)
            share(card.synced);
        withoutHref |= card.href.isEmpty();
        const QString href = card.href;
        state.cards.insert(href, std::move(card));
        in.skip(end);
        if (!in.have(1) || in.rest().front() != ',')
            break;
        in.skip(1);
        if (!in.have(1) || in.rest().front() != '{')
            return std::nullopt;
    }
    in.readToEnd();
    if (!in.rest().startsWith("],"))
        return std::nullopt;
    // What follows the cards, as an object of its own.
    const QJsonDocument rest = QJsonDocument::fromJson("{" + in.rest().sliced(2).toByteArray());
    if (rest.isNull() || !rest.isObject() || rest.object().contains(QStringLiteral("cards")))
        return std::nullopt;
    const QJsonObject root = rest.object();
    checkedVersion(path, root);
    if (withoutHref)
        throw unreadable(path, QStringLiteral("ein Eintrag ohne Adresse"));
    takeRest(state, root);
    return state;
}

} // namespace

SyncState SyncState::load(const QString &path, const std::function<void(Contact &)> &share) {
    SyncState state;
    QFile file(path);
    if (!file.exists())
        return state;
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable(path, file.errorString());
    if (std::optional<SyncState> compact = readCompact(path, file, share))
        return std::move(*compact);
    if (!file.seek(0))
        throw unreadable(path, file.errorString());
    const QByteArray bytes = file.readAll();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (doc.isNull() || !doc.isObject())
        throw unreadable(path, error.errorString());
    const QJsonObject root = doc.object();
    checkedVersion(path, root);
    takeRest(state, root);
    const QJsonArray cards = root.value(QStringLiteral("cards")).toArray();
    state.cards.reserve(cards.size());
    for (const QJsonValue &v : cards) {
        SyncedCard card = cardFrom(v.toObject());
        if (share)
            share(card.synced);
        if (card.href.isEmpty())
            throw unreadable(path, QStringLiteral("ein Eintrag ohne Adresse"));
        state.cards.insert(card.href, card);
    }
    return state;
}

void SyncState::save(const QString &path) const {
    // A sync that changed nothing leaves the file as it is: no rewrite, no wait for the disk.
    // The bytes are made twice rather than held: once to compare, once to write.
    const std::vector<const SyncedCard *> cards = cardsInOrder(*this);
    {
        QFile old(path);
        if (old.open(QIODevice::ReadOnly)) {
            bool same = true;
            writeStateJson(*this, cards, [&](QByteArray &part) {
                same = same && old.read(part.size()) == part;
                return same;
            });
            if (same && old.atEnd())
                return;
        }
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
    bool writeFailed = false;
    writeStateJson(*this, cards, [&](QByteArray &bytes) {
        qsizetype written = 0;
        while (!writeFailed && written < bytes.size()) {
            const ssize_t n =
                ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                writeFailed = true;
            else
                written += n;
        }
        return !writeFailed;
    });
    if (writeFailed) {
        const StateError e = fail("schreiben");
        ::close(fd);
        ::unlink(temp.constData());
        throw e;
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

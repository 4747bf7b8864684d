#include "core/name_index_file.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QStandardPaths>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace kartolino {

namespace {

constexpr char Magic[8] = {'K', 'N', 'A', 'M', 'E', 'I', 'D', 'X'};
constexpr std::uint32_t Format = 1;
constexpr int CollationBytes = 64;

// Fixed size and without gaps, so that it is written and read as it lies in memory. The file is a
// cache on this machine only: native byte order, checked by the magic and the format.
struct Header {
    char magic[8];
    std::uint32_t format;
    std::uint32_t codePage;
    std::uint64_t device, inode;
    std::int64_t size, modifiedNs, changedNs;
    std::uint32_t order;
    std::uint32_t entries;
    std::uint32_t characters;
    std::uint32_t collationLength;
    char collation[CollationBytes];
    std::uint64_t checksum; // of the entries and the texts
};
static_assert(sizeof(Header) == 8 + 4 * 2 + 8 * 5 + 4 * 4 + CollationBytes + 8);
static_assert(sizeof(NameTable::Entry) == 12);

// Eight bytes at a time, each mixed in by a multiply: fast over 40 MB, and any torn or damaged
// block changes it.
std::uint64_t checksum(const void *data, std::size_t size, std::uint64_t h) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        h = (h ^ word) * 0x9E3779B97F4A7C15ULL;
        h ^= h >> 29;
    }
    for (; i < size; ++i)
        h = (h ^ bytes[i]) * 0x100000001B3ULL;
    return h;
}

std::uint64_t checksumOf(const std::vector<NameTable::Entry> &entries, const std::vector<char16_t> &texts) {
    const std::uint64_t h = checksum(entries.data(), entries.size() * sizeof(NameTable::Entry), 0xCBF29CE484222325ULL);
    return checksum(texts.data(), texts.size() * sizeof(char16_t), h);
}

Header headerFor(const NameIndexFile::Identity &identity) {
    Header header{};
    std::memcpy(header.magic, Magic, sizeof Magic);
    header.format = Format;
    header.codePage = identity.codePage;
    header.device = identity.device;
    header.inode = identity.inode;
    header.size = identity.size;
    header.modifiedNs = identity.modifiedNs;
    header.changedNs = identity.changedNs;
    header.order = identity.order;
    header.collationLength = std::uint32_t(identity.collation.size());
    std::memcpy(header.collation, identity.collation.constData(), std::size_t(identity.collation.size()));
    return header;
}

} // namespace

std::optional<NameIndexFile::Identity> NameIndexFile::identify(const QString &dataPath, int codePage,
                                                             const QLocale &locale, ListOrder order) {
    struct stat info {};
    if (::stat(QFile::encodeName(dataPath).constData(), &info) != 0)
        return std::nullopt;
    const QByteArray rules = NameCollator(locale, order).rulesVersion();
    const QByteArray collation = locale.bcp47Name().toLatin1() + '/' + rules.toHex();
    if (rules.isEmpty() || collation.size() > CollationBytes)
        return std::nullopt;
    Identity identity;
    identity.device = std::uint64_t(info.st_dev);
    identity.inode = std::uint64_t(info.st_ino);
    identity.size = std::int64_t(info.st_size);
    identity.modifiedNs = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    identity.changedNs = std::int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    identity.codePage = std::uint32_t(codePage);
    identity.order = std::uint32_t(order);
    identity.collation = collation;
    return identity;
}

QString NameIndexFile::pathFor(const QString &dataPath) {
    const QString full = QFileInfo(dataPath).absoluteFilePath();
    const QByteArray name = QCryptographicHash::hash(QFile::encodeName(full), QCryptographicHash::Sha1).toHex();
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/kartolino/names-") + QString::fromLatin1(name);
}

bool NameIndexFile::write(const QString &path, const Identity &identity, const NameTable &table) {
    if (identity.collation.size() > CollationBytes || table.entries_.size() > 0xFFFFFFFFu ||
        table.texts_.size() > 0xFFFFFFFFu)
        return false;
    Header header = headerFor(identity);
    header.entries = std::uint32_t(table.entries_.size());
    header.characters = std::uint32_t(table.texts_.size());
    header.checksum = checksumOf(table.entries_, table.texts_);
    // The names are the user's: a folder made for them and the file are theirs alone. A folder
    // that was there already keeps its rights (it may be shared, as the temporary folder).
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            return false;
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // A write cut short (a crash, kill -9) leaves its temporary file of up to some 50 MB behind;
    // one that has not changed for an hour is no other window's write in progress.
    const QString leftOvers = QFileInfo(path).fileName() + QStringLiteral(".??????");
    const QDateTime anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const QFileInfo &left : QDir(folder).entryInfoList({leftOvers}, QDir::Files | QDir::Hidden))
        if (left.lastModified().toUTC() < anHourAgo)
            QFile::remove(left.absoluteFilePath());
    // A new file beside the old one, then renamed over it: a reader sees the old file or the new
    // one. It is not flushed to the disk (which took longer than writing it): after a crash a file
    // left torn or empty fails its checksum and the next start lists the data file instead.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return false;
    const auto put = [&file](const void *data, std::size_t size) {
        return file.write(static_cast<const char *>(data), qint64(size)) == qint64(size);
    };
    if (!put(&header, sizeof header) ||
        !put(table.entries_.data(), table.entries_.size() * sizeof(NameTable::Entry)) ||
        !put(table.texts_.data(), table.texts_.size() * sizeof(char16_t)) || !file.flush())
        return false;
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    return true;
}

namespace {

bool readHeader(QFile &file, const NameIndexFile::Identity &identity, int recordCount, Header &header) {
    if (recordCount < 0 || identity.collation.size() > CollationBytes || !file.open(QIODevice::ReadOnly) ||
        file.read(reinterpret_cast<char *>(&header), sizeof header) != qint64(sizeof header))
        return false;
    const Header expected = headerFor(identity);
    return std::memcmp(header.magic, Magic, sizeof Magic) == 0 && header.format == Format &&
           header.codePage == expected.codePage && header.device == expected.device &&
           header.inode == expected.inode && header.size == expected.size &&
           header.modifiedNs == expected.modifiedNs && header.changedNs == expected.changedNs &&
           header.order == expected.order && header.collationLength == expected.collationLength &&
           std::memcmp(header.collation, expected.collation, CollationBytes) == 0 &&
           header.entries == std::uint32_t(recordCount);
}

} // namespace

bool NameIndexFile::isCurrent(const QString &path, const Identity &identity, int recordCount) {
    QFile file(path);
    Header header{};
    return readHeader(file, identity, recordCount, header);
}

std::optional<NameTable> NameIndexFile::read(const QString &path, const Identity &identity, int recordCount) {
    QFile file(path);
    Header header{};
    if (!readHeader(file, identity, recordCount, header))
        return std::nullopt;
    // The file's length is checked before anything is allocated for it.
    const qint64 body = qint64(header.entries) * qint64(sizeof(NameTable::Entry)) +
                        qint64(header.characters) * qint64(sizeof(char16_t));
    if (file.size() != qint64(sizeof header) + body)
        return std::nullopt;
    NameTable table;
    table.entries_.resize(header.entries);
    table.texts_.resize(header.characters);
    const auto get = [&file](void *data, std::size_t size) {
        return file.read(static_cast<char *>(data), qint64(size)) == qint64(size);
    };
    if (!get(table.entries_.data(), table.entries_.size() * sizeof(NameTable::Entry)) ||
        !get(table.texts_.data(), table.texts_.size() * sizeof(char16_t)) ||
        checksumOf(table.entries_, table.texts_) != header.checksum)
        return std::nullopt;
    // Whole: each record of the file once, each text inside the block.
    std::vector<bool> seen(header.entries);
    for (const NameTable::Entry &e : table.entries_) {
        if (e.position < 0 || std::uint32_t(e.position) >= header.entries || seen[std::size_t(e.position)] ||
            std::uint64_t(e.offset) + e.length > header.characters)
            return std::nullopt;
        seen[std::size_t(e.position)] = true;
        if (e.first != (e.length == 0 ? char16_t(0) : table.texts_[e.offset]))
            return std::nullopt;
    }
    return table;
}

std::uint64_t NameIndexFile::nameHash(QStringView name) {
    return checksum(name.utf16(), std::size_t(name.size()) * sizeof(char16_t), 0xCBF29CE484222325ULL ^ std::uint64_t(name.size()));
}

std::vector<std::uint64_t> NameIndexFile::namesByRecord(const NameTable &table) {
    std::vector<std::uint64_t> byRecord(table.entries_.size());
    for (int i = 0; i < table.count(); ++i)
        if (table.position(i) >= 0 && std::size_t(table.position(i)) < byRecord.size())
            byRecord[std::size_t(table.position(i))] = nameHash(table.text(i));
    return byRecord;
}

} // namespace kartolino

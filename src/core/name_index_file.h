#pragma once
// The sorted name list kept between starts, so that a long list is on screen at once. It lives in
// the user's cache folder, never beside the data, and is trusted only while everything that made
// it is unchanged: the data file (device, inode, size, modification and change time), the code
// page, the collation (locale, order, ICU's rules version) and its own checksum. Even then the
// book reads the file once more in the background and replaces the list if any name differs, so
// a stale list is never shown for longer than that check takes.

#include "core/name_index.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace kartolino {

class NameIndexFile {
public:
    // What the list was made from.
    struct Identity {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, modifiedNs = 0, changedNs = 0;
        std::uint32_t codePage = 0;
        std::uint32_t order = 0;
        QByteArray collation; // locale name and ICU's rules version
        bool operator==(const Identity &) const = default;
    };
    // The data file as it is now, with the list's code page and collation; nothing when the file
    // cannot be looked at or the collation has no version to check.
    static std::optional<Identity> identify(const QString &dataPath, int codePage, const QLocale &locale,
                                            ListOrder order);

    // The index file of a data file: in the cache folder, named after the data file's full path.
    static QString pathFor(const QString &dataPath);

    // Writes the sorted table atomically (a crash leaves the old index or none), readable by the
    // user alone. A failure only means the next start lists the file again.
    static bool write(const QString &path, const Identity &identity, const NameTable &table);
    // Whether the index at path was made from exactly this (its head alone is read).
    static bool isCurrent(const QString &path, const Identity &identity, int recordCount);
    // The table, if the index was made from exactly this and is whole: every entry's text inside
    // the block, every record of the file once.
    static std::optional<NameTable> read(const QString &path, const Identity &identity, int recordCount);

    // A check number of each record's name, by record: what the background check compares the
    // file's names with.
    static std::vector<std::uint64_t> namesByRecord(const NameTable &table);
    static std::uint64_t nameHash(QStringView name);
};

} // namespace kartolino

// The list kept between starts, read back after it was written from any table (records repeated,
// missing or out of range; texts of any length) and then damaged or cut: a kept list is either
// refused or whole (each record once, every text inside its block), whatever the file holds.
//
// Input: record count byte, damage offset (2 bytes) and value, cut (2 bytes), then entries of
// (position byte, length byte, that many bytes as Latin-1 text).

#include "core/name_index_file.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <unistd.h>
#include <vector>

using namespace kartolino;

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 6)
        return 0;
    const int records = data[0] % 64;
    const std::size_t damageAt = std::size_t(data[1]) << 8 | data[2];
    const std::uint8_t damage = data[3];
    const std::size_t cut = std::size_t(data[4]) << 8 | data[5];
    NameTable table;
    for (std::size_t i = 6; i + 2 <= size;) {
        const int position = int(std::int8_t(data[i]));
        const std::size_t length = std::min<std::size_t>(data[i + 1], size - i - 2);
        table.append(QString::fromLatin1(reinterpret_cast<const char *>(data + i + 2), qsizetype(length)), position);
        i += 2 + length;
    }
    static const QString path = QDir::tempPath() + QStringLiteral("/kartolino-fuzz-nameindex-%1").arg(::getpid());
    NameIndexFile::Identity identity;
    identity.size = records * 879;
    identity.collation = "de-DE/0102";
    if (!NameIndexFile::write(path, identity, table)) {
        QFile::remove(path);
        return 0;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        QFile::remove(path);
        return 0;
    }
    QByteArray bytes = file.readAll();
    if (damage != 0 && damageAt < std::size_t(bytes.size()))
        bytes[qsizetype(damageAt)] = char(bytes[qsizetype(damageAt)] ^ damage);
    if (cut != 0 && cut < std::size_t(bytes.size()))
        bytes.truncate(qsizetype(cut));
    file.resize(0);
    file.seek(0);
    file.write(bytes);
    file.close();

    const std::optional<NameTable> read = NameIndexFile::read(path, identity, records);
    QFile::remove(path);
    if (!read)
        return 0;
    check(read->count() == records);
    std::vector<bool> seen(std::size_t(records), false);
    for (int i = 0; i < read->count(); ++i) {
        const int position = read->position(i);
        check(position >= 0 && position < records && !seen[std::size_t(position)]);
        seen[std::size_t(position)] = true;
        check(read->text(i).size() <= 255);
        (void)NameIndexFile::nameHash(read->text(i));
    }
    check(NameIndexFile::namesByRecord(*read).size() == std::size_t(records));
    return 0;
}

#include "record_folders.h"

#include "store/codepage.h"
#include "store/record.h"

#include <QFile>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace kartolino::bench {

void writeRecordFile(const QString &path, int count, const std::function<Contact(int index)> &contactAt) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the test file");
    const CodePage &codePage = *CodePage::byNumber(1252);
    constexpr int BlockRecords = 4096;
    QByteArray bytes;
    bytes.reserve(int(RecordSize) * BlockRecords);
    for (int i = 0; i < count; ++i) {
        TAddressRecord record;
        std::memset(&record, 0, sizeof record);
        storeContact(record, contactAt(i), codePage);
        bytes.append(reinterpret_cast<const char *>(&record), RecordSize);
        if (bytes.size() >= int(RecordSize) * BlockRecords) {
            file.write(bytes);
            bytes.clear();
        }
    }
    file.write(bytes);
    if (!file.flush())
        qFatal("cannot write the test file");
}

const QString &RecordFolders::folder(int count) {
    if (const auto found = paths_.find(count); found != paths_.end())
        return found->second;
    auto dir = std::make_unique<QTemporaryDir>();
    std::mt19937 random(4711);
    writeRecordFile(dir->filePath(QStringLiteral("Records.dat")), count,
                    [&](int i) { return contactAt_(i, count, random); });
    paths_[count] = dir->path();
    folders_[count] = std::move(dir);
    return paths_[count];
}

bool copyFileRaw(const QString &path) {
    const QByteArray from = QFile::encodeName(path);
    const QByteArray temp = from + ".tmp", target = from + ".target";
    static std::vector<char> block(1 << 20);
    const int in = ::open(from.constData(), O_RDONLY);
    const int out = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool written = in >= 0 && out >= 0;
    ssize_t got = 0;
    while (written && (got = ::read(in, block.data(), block.size())) > 0)
        written = ::write(out, block.data(), size_t(got)) == got;
    ::fsync(out);
    ::close(out);
    ::close(in);
    ::rename(temp.constData(), target.constData());
    return written;
}

} // namespace kartolino::bench

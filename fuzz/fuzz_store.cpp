// Arbitrary bytes as a data file, through open, count, read, find, blank and compaction under
// several code pages. The first input byte picks the code page, the second what to look up.
// Besides the sanitizers' checks, the compacted file must hold exactly the named records.

#include "core/contact.h"
#include "store/codepage.h"
#include "store/record.h"
#include "store/record_store.h"

#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace kartolino;

namespace {

// tmpfs where there is one: the store flushes to the disk on every change.
const std::string &workFolder() {
    // Never destroyed: the clean-up at exit still needs it.
    static const std::string &folder = *new std::string([] {
        std::string pattern = std::filesystem::exists("/dev/shm") ? "/dev/shm/kartolino-fuzz-XXXXXX"
                                                                  : "/tmp/kartolino-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] { std::filesystem::remove_all(workFolder()); });
        return pattern;
    }());
    return folder;
}

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

std::vector<char> readAll(const std::string &path) {
    std::vector<char> bytes;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char block[4096];
        std::size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0)
            bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const int pages[] = {1252, 1250, 1251, 874, 1258, 932, 936, 949, 950};
    if (size < 2)
        return 0;
    const CodePage &cp = *CodePage::byNumber(pages[data[0] % std::size(pages)]);
    const std::uint8_t query = data[1];
    data += 2;
    size -= 2;

    const std::string dataPath = workFolder() + "/Records.dat";
    const std::string tempPath = workFolder() + "/RecTemp.dat";
    if (FILE *f = std::fopen(dataPath.c_str(), "wb")) {
        if (size > 0 && std::fwrite(data, 1, size, f) != size)
            std::abort();
        std::fclose(f);
    } else {
        std::abort();
    }

    RecordStore store(cp);
    store.setPaths(QFile::decodeName(dataPath.c_str()), store.tempPath());
    store.setPaths(store.dataPath(), QFile::decodeName(tempPath.c_str()));
    try {
        store.DeleteTempFile();
        check(store.RecordFileExists());
        store.OpenRecordFile();
        store.CountRecords();
        const int count = store.recordCount();
        check(std::size_t(count) == size / RecordSize);

        const QStringList names = store.ReadAllNames();
        check(names.size() == count);
        for (int p = 0; p < count; ++p) {
            store.ReadRecordAt(p);
            check(readField(store.recordBuffer().Name, cp) == names[p]);
            readContact(store.recordBuffer(), cp);
        }

        // A name from the file (or a text of our own), looked up with the list's bound.
        QString text = count > 0 ? names[query % count] : QString();
        if (query & 0x80)
            text += QChar(char16_t(0x100 + query));
        int found = -1;
        try {
            found = store.FindRecordByName(text, count + (query & 1));
        } catch (const StoreError &e) {
            check(e.code() == ErrReadPastEnd && (query & 1));
        }
        if (found >= 0) {
            check(names.indexOf(text) == found);
            check(readField(store.recordBuffer().Name, cp) == text);
        }

        int visited = 0;
        store.ScanRecords(count, [&](int p, const TAddressRecord &r) {
            check(p == visited++ && readField(r.Name, cp) == names[p]);
            return true;
        });

        if (found >= 0)
            store.BlankRecordAt(found);
        const std::vector<char> before = readAll(dataPath);
        std::vector<char> expected;
        for (int p = 0; p < count; ++p) {
            const char *r = before.data() + std::size_t(p) * RecordSize;
            if (r[0] != 0)
                expected.insert(expected.end(), r, r + RecordSize);
        }
        store.CompactRecordFile();
        check(readAll(dataPath) == expected);
        check(std::size_t(store.recordCount()) == expected.size() / RecordSize);
        check(!std::filesystem::exists(tempPath));
    } catch (const StoreError &e) {
        check(!e.message().isEmpty());
    }
    return 0;
}

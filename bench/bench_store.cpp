// The record store's look-up and compaction beside their references, in one run:
//   Find/Store         FindRecordByName without a match (the whole file is scanned)
//   Find/PerRecord     (a) one seek and one 879-byte read per record, each name decoded and compared
//   Find/RawBlocks     (b) a plain sequential read of the file in 1 MiB blocks into one buffer
//   Compact/Store      CompactRecordFile after one record was blanked
//   Compact/PlainCopy  a plain copy of the file in 1 MiB blocks with the same flushes and rename
//   Save/Store         WriteRecordAt over a record in the middle (with what it keeps to undo it)
//   Save/RawWrite      one pwrite of the record and fdatasync
//   Import/Store       AppendRecords of the records to an empty file
//   Import/PerRecord   WriteRecordAt for each record, as an import without the batch would
//   Import/RawWrite    one write of all the records' bytes and fdatasync

#include "core/contact.h"
#include "store/codepage.h"
#include "store/record.h"
#include "store/record_store.h"

#include "benchmark_run.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace kartolino;

namespace {

// Sets the store's searching, compacting, saving and importing against hand-written system calls
// that do comparable file work. Each benchmark function prepares its input before its timed loop,
// and main registers the functions with their record counts. The searches read generated data
// files directly, one per count. Compaction and saving work on copies, because those data files
// are cached and shared, and the imports load their records from such a file and write to files of
// their own. These files share one temporary folder. Where a system call is checked, a failure
// aborts the whole process instead of giving a figure for an incomplete round.
const CodePage &cp1252() {
    return *CodePage::byNumber(1252);
}

// Created on the first call and removed with its contents when the static object is destroyed at
// normal exit, so files made for one benchmark are still there for later ones.
QTemporaryDir &folder() {
    static QTemporaryDir dir;
    return dir;
}

// The generated names all begin with "Müller-Lüdenscheidt", so this one matches none of them and a
// search cannot stop early.
const QString Missing = QStringLiteral("Niemand Unbekannt");

// A data file of `count` contacts named like real people, made once per size.
QString dataFile(int count) {
    // Google Benchmark may call a function repeatedly while it settles the number of iterations;
    // the map saves generating the file again on those calls.
    static std::map<int, QString> made;
    if (auto it = made.find(count); it != made.end())
        return it->second;
    const QString path = folder().filePath(QStringLiteral("Records-%1.dat").arg(count));
    // Built in memory and written in one go: 1,000 records of 879 bytes make 879,000 bytes.
    QByteArray bytes(qsizetype(count) * qsizetype(RecordSize), '\0');
    TAddressRecord r{};
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("Müller-Lüdenscheidt %1").arg(i);
        // Text is stored in code page 1252, so readers have to decode with the same page, as
        // findPerRecord does, or the umlauts may not come back.
        storeContact(r,
                     {name,
                      QStringLiteral("Hauptstraße %1\r\n50667 Köln").arg(i),
                      QStringLiteral("0221 %1").arg(i),
                      {},
                      {},
                      {},
                      QStringLiteral("mail%1@example.org").arg(i),
                      QStringLiteral("https://example.org"),
                      QStringLiteral("Bemerkung")},
                     cp1252());
        // The struct's bytes go into the file as they are, without separators or a header: record
        // 0 starts at byte 0, record 2 at byte 1,758. The other functions here compute their
        // offsets by the same rule.
        std::memcpy(bytes.data() + qsizetype(i) * qsizetype(RecordSize), &r, RecordSize);
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::abort();
    // Entered after the complete write, so a cached path stands for a whole file. The QFile closes
    // on return, before the caller can open the path.
    made[count] = path;
    return path;
}

void findStore(benchmark::State &state) {
    const int count = int(state.range(0));
    RecordStore store(cp1252());
    // setPaths takes both paths, so the store's own temp path is handed back unchanged.
    store.setPaths(dataFile(count), store.tempPath());
    store.OpenRecordFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.FindRecordByName(Missing, count));
    // Without a match a round covers count records, so the rate is in records per second and can
    // be compared across the sizes.
    state.SetItemsProcessed(state.iterations() * count);
}

void findPerRecord(benchmark::State &state) {
    const int count = int(state.range(0));
    const int fd = ::open(QFile::encodeName(dataFile(count)).constData(), O_RDWR | O_CLOEXEC);
    TAddressRecord r;
    for (auto _ : state) {
        int found = -1;
        // Costs two system calls per record, 200,000 for 100,000 records. The loop would end at a
        // match, but Missing keeps it running to the last record.
        for (int p = 0; p < count && found < 0; ++p) {
            if (::lseek(fd, off_t(p) * off_t(RecordSize), SEEK_SET) < 0 ||
                ::read(fd, &r, RecordSize) != RecordSize)
                std::abort();
            // Decodes the name to a QString before comparing, a cost that findRawBlocks leaves
            // out.
            if (readField(r.Name, cp1252()) == Missing)
                found = p;
        }
        benchmark::DoNotOptimize(found);
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations() * count);
}

void findRawBlocks(benchmark::State &state) {
    const int count = int(state.range(0));
    const int fd = ::open(QFile::encodeName(dataFile(count)).constData(), O_RDWR | O_CLOEXEC);
    std::vector<char> block(1 << 20);
    for (auto _ : state) {
        // pread takes its offset from here and leaves the descriptor's position alone, so each
        // round starts at the beginning without a seek.
        off_t at = 0;
        ssize_t n;
        // A return of 0 marks the end of the file. For 1,000 records the 879,000 bytes fit into
        // one block, so there is one read with data and one that returns 0; 10,000 records take
        // nine reads with data.
        while ((n = ::pread(fd, block.data(), block.size(), at)) > 0)
            at += n;
        benchmark::DoNotOptimize(at);
        // Makes the compiler treat the block's contents as used, although nothing here looks at
        // them.
        benchmark::ClobberMemory();
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations() * count);
}

// A working copy of the data file that compaction may change.
QString workingCopy(int count, const QString &name) {
    const QString path = folder().filePath(name);
    // QFile::copy does not overwrite an existing file, and a repeated call of the same benchmark
    // finds the copy from its previous call here.
    QFile::remove(path);
    if (!QFile::copy(dataFile(count), path))
        std::abort();
    return path;
}

void compactStore(benchmark::State &state) {
    const int count = int(state.range(0));
    RecordStore store(cp1252());
    store.setPaths(workingCopy(count, QStringLiteral("Records.dat")), store.tempPath());
    // Keeps the data path just set and moves the temp file into the same folder, as
    // compactPlainCopy has it.
    store.setPaths(store.dataPath(), folder().filePath(QStringLiteral("RecTemp.dat")));
    store.OpenRecordFile();
    store.CountRecords();
    for (auto _ : state) {
        state.PauseTiming(); // a deletion blanks one record in the middle, then compacts
        // The middle is worked out from the current count in each round, because the file is not
        // restored: a round goes on with what the previous compaction left. With 100,000 records
        // the first round blanks index 50,000.
        store.ReadRecordAt(store.recordCount() / 2);
        store.BlankRecordAt(store.recordCount() / 2);
        state.ResumeTiming();
        store.CompactRecordFile();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Also catches a failed open before it, since fsync on descriptor -1 fails too.
void syncOrDie(int fd) {
    if (::fsync(fd) != 0)
        std::abort();
}

void compactPlainCopy(benchmark::State &state) {
    const int count = int(state.range(0));
    const QByteArray source = QFile::encodeName(workingCopy(count, QStringLiteral("Plain.dat")));
    const QByteArray temp = QFile::encodeName(folder().filePath(QStringLiteral("PlainTemp.dat")));
    const QByteArray dir = QFile::encodeName(folder().path());
    std::vector<char> block(1 << 20);
    for (auto _ : state) {
        const int in = ::open(source.constData(), O_RDWR | O_CLOEXEC);
        // The rename below takes the temp name away, so each round creates the file anew; O_TRUNC
        // clears one left by an earlier run of the loop.
        const int out = ::open(temp.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        off_t at = 0;
        ssize_t n;
        while ((n = ::pread(in, block.data(), block.size(), at)) > 0) {
            if (::pwrite(out, block.data(), size_t(n), at) != n)
                std::abort();
            at += n;
        }
        // The data has to reach the disk before the rename. In the other order a crash could leave
        // the final name pointing to an incomplete file.
        syncOrDie(out);
        ::close(out);
        ::close(in);
        if (::rename(temp.constData(), source.constData()) != 0)
            std::abort();
        // The rename is a change to the directory, so the directory itself is flushed to make the
        // new name last through a crash.
        const int d = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        syncOrDie(d);
        ::close(d);
        const int again = ::open(source.constData(), O_RDWR | O_CLOEXEC);
        ::close(again);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void saveStore(benchmark::State &state) {
    const int count = int(state.range(0));
    RecordStore store(cp1252());
    store.setPaths(workingCopy(count, QStringLiteral("Save.dat")), store.tempPath());
    store.OpenRecordFile();
    store.CountRecords();
    store.ReadRecordAt(count / 2);
    // A copy of the record already in that place, so each round writes the same bytes and the
    // file's contents stay as they are.
    const TAddressRecord r = store.recordBuffer();
    for (auto _ : state)
        store.WriteRecordAt(count / 2, r);
    // One record per round, whatever the file's size.
    state.SetItemsProcessed(state.iterations());
}

void saveRawWrite(benchmark::State &state) {
    const int count = int(state.range(0));
    const QByteArray path = QFile::encodeName(workingCopy(count, QStringLiteral("SaveRaw.dat")));
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    TAddressRecord r;
    // For 10,000 records this is record 5,000 at byte 4,395,000, the place saveStore writes to.
    const off_t at = off_t(count / 2) * off_t(RecordSize);
    if (::pread(fd, &r, RecordSize, at) != ssize_t(RecordSize))
        std::abort();
    for (auto _ : state) {
        // The flush belongs to the timed work; without it the figure would mostly show a copy into
        // the page cache.
        if (::pwrite(fd, &r, RecordSize, at) != ssize_t(RecordSize) || ::fdatasync(fd) != 0)
            std::abort();
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}

// The records of the data file of `count` contacts, to import.
std::vector<TAddressRecord> importRecords(int count) {
    std::vector<TAddressRecord> records(std::size_t(count), TAddressRecord{});
    QFile f(dataFile(count));
    // A short read aborts, so the vector holds exactly count records from the file.
    if (!f.open(QIODevice::ReadOnly) ||
        f.read(reinterpret_cast<char *>(records.data()), qint64(records.size() * RecordSize)) !=
            qint64(records.size() * RecordSize))
        std::abort();
    return records;
}

void importStore(benchmark::State &state) {
    const auto records = importRecords(int(state.range(0)));
    RecordStore store(cp1252());
    store.setPaths(folder().filePath(QStringLiteral("Import.dat")), store.tempPath());
    for (auto _ : state) {
        state.PauseTiming();
        // Starts each round from a new file outside the timing; otherwise the records of earlier
        // rounds would still be there.
        store.CreateRecordFile();
        state.ResumeTiming();
        store.AppendRecords(records);
    }
    state.SetItemsProcessed(state.iterations() * qint64(records.size()));
}

void importPerRecord(benchmark::State &state) {
    const auto records = importRecords(int(state.range(0)));
    RecordStore store(cp1252());
    store.setPaths(folder().filePath(QStringLiteral("ImportEach.dat")), store.tempPath());
    for (auto _ : state) {
        state.PauseTiming();
        store.CreateRecordFile();
        state.ResumeTiming();
        // The index rises from 0, so each write lands directly behind the previous one and extends
        // the file by one record.
        for (std::size_t i = 0; i < records.size(); ++i)
            store.WriteRecordAt(int(i), records[i]);
    }
    state.SetItemsProcessed(state.iterations() * qint64(records.size()));
}

void importRawWrite(benchmark::State &state) {
    const auto records = importRecords(int(state.range(0)));
    const QByteArray path = QFile::encodeName(folder().filePath(QStringLiteral("ImportRaw.dat")));
    const std::size_t bytes = records.size() * RecordSize;
    for (auto _ : state) {
        state.PauseTiming();
        // Truncated to nothing in each round, so the flush covers a growing file as in the other
        // imports, not an overwrite in place.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        state.ResumeTiming();
        if (::pwrite(fd, records.data(), bytes, 0) != ssize_t(bytes) || ::fdatasync(fd) != 0)
            std::abort();
        state.PauseTiming();
        ::close(fd);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * qint64(records.size()));
}

} // namespace

// Registered size by size so that each figure is printed beside its references.
int main(int argc, char **argv) {
    // Runs follow the order of registration, so the three searches for one size come out together
    // before the next size begins.
    for (const int count : {1000, 10000, 100000}) {
        benchmark::RegisterBenchmark("Find/Store", findStore)->Arg(count)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("Find/PerRecord", findPerRecord)
            ->Arg(count)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("Find/RawBlocks", findRawBlocks)
            ->Arg(count)
            ->Unit(benchmark::kMicrosecond);
    }
    // MinTime asks for at least two seconds of measuring, for the store and its reference alike.
    benchmark::RegisterBenchmark("Compact/Store", compactStore)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2);
    benchmark::RegisterBenchmark("Compact/PlainCopy", compactPlainCopy)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2);
    benchmark::RegisterBenchmark("Save/Store", saveStore)->Arg(10000)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Save/RawWrite", saveRawWrite)->Arg(10000)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Import/Store", importStore)->Arg(1000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Import/PerRecord", importPerRecord)
        ->Arg(1000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Import/RawWrite", importRawWrite)->Arg(1000)->Unit(benchmark::kMillisecond);
    return bench::runBenchmarks(argc, argv);
}

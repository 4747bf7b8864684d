// The address book's costs from 1,000 to 1,000,000 contacts, each beside its reference in the same
// run: listing the file (beside a raw block read of it), a look-up of the last entry (beside the
// naive scan from record 0), a save (beside one record written and flushed), a delete with its
// compaction (beside a plain copy of the file with its flush and rename) and the part of a delete
// that the window waits for when the compaction runs in the background.

#include "core/address_book.h"
#include "core/contact.h"
#include "store/codepage.h"
#include "store/record.h"
#include "store/record_store.h"

#include "benchmark_run.h"
#include "record_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

using namespace kartolino;

namespace {

const CodePage &codePage() {
    return *CodePage::byNumber(1252);
}

// Sorts last under every collation and lies last in the file: the naive look-up reads it all.
const QString LastName = QStringLiteral("Zzzz Zuletzt");

Contact sample(const QString &name, int i) {
    Contact c;
    c.Name = name;
    c.Anschrift = QStringLiteral("Hauptstraße %1\r\n12345 Musterstadt").arg(i);
    c.Telefon = QStringLiteral("030 %1").arg(i);
    c.EMail = QStringLiteral("kontakt%1@example.org").arg(i);
    return c;
}

// "Records.dat" of n contacts in a folder of its own, made once per size.
const QString &dataFolder(int n) {
    static bench::RecordFolders folders([](int i, int count, std::mt19937 &random) {
        static const char *const first[] = {"Anna", "Bernd", "Clara", "Dieter", "Jörg", "Ömer", "Ute", "Zoe"};
        static const char *const syllables[] = {"ber", "mül", "sch", "ler", "ma",
                                                "ß",   "ke",  "rau", "ä",   "li"};
        QString surname;
        for (int s = 0; s < 3; ++s)
            surname += QString::fromUtf8(syllables[random() % std::size(syllables)]);
        surname[0] = surname[0].toUpper();
        const QString name = i == count - 1 ? LastName
                                            : surname + QStringLiteral(", ") +
                                                  QString::fromUtf8(first[random() % std::size(first)]) +
                                                  QString::number(i);
        return sample(name, i);
    });
    return folders.folder(n);
}

QString dataFile(int n) {
    return QDir(dataFolder(n)).filePath(QStringLiteral("Records.dat"));
}

AddressBook &book(int n) {
    static std::map<int, std::unique_ptr<AddressBook>> books;
    auto &b = books[n];
    if (!b) {
        b = std::make_unique<AddressBook>(codePage(), dataFolder(n));
        b->open();
    }
    return *b;
}

// ---- listing ----------------------------------------------------------------------------------

void BM_Open(benchmark::State &state) {
    const int n = int(state.range(0));
    dataFolder(n);
    for (auto _ : state) {
        AddressBook fresh(codePage(), dataFolder(n));
        fresh.open();
        benchmark::DoNotOptimize(fresh.names().count());
    }
}

// The reference: the file's bytes read in 1 MiB blocks, nothing done with them.
void BM_ReadRaw(benchmark::State &state) {
    const int n = int(state.range(0));
    const QByteArray path = QFile::encodeName(dataFile(n));
    std::vector<char> block(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY);
        ssize_t got = 0;
        while ((got = ::read(fd, block.data(), block.size())) > 0)
            benchmark::DoNotOptimize(block.data());
        ::close(fd);
    }
}

// ---- the click: the last entry's contact --------------------------------------------------------

void BM_LookUpLast(benchmark::State &state) {
    AddressBook &b = book(int(state.range(0)));
    const int row = b.names().findExact(LastName);
    for (auto _ : state) {
        const auto found = b.lookUpRow(row);
        if (!found || found->contact.Name != LastName)
            state.SkipWithError("wrong contact");
    }
}

// The reference: the naive look-up, one read and one conversion per record from position 0.
void BM_LookUpNaive(benchmark::State &state) {
    const int n = int(state.range(0));
    RecordStore store(codePage(), dataFile(n));
    store.OpenRecordFile();
    store.CountRecords();
    for (auto _ : state) {
        int found = -1;
        for (int p = 0; p < n && found < 0; ++p) {
            store.ReadRecordAt(p);
            if (readField(store.recordBuffer().Name, codePage()) == LastName)
                found = p;
        }
        if (found != n - 1)
            state.SkipWithError("wrong record");
    }
}

// ---- save -------------------------------------------------------------------------------------

void BM_SaveAppend(benchmark::State &state) {
    AddressBook &b = book(int(state.range(0)));
    int k = 0;
    for (auto _ : state) {
        ++k;
        b.save(sample(QStringLiteral("Neu %1").arg(k), k), std::nullopt);
    }
}

void BM_SaveInPlace(benchmark::State &state) {
    AddressBook &b = book(int(state.range(0)));
    int k = 0;
    for (auto _ : state) {
        const auto where = b.locate(LastName);
        if (!where) {
            state.SkipWithError("last contact gone");
            break;
        }
        b.save(sample(LastName, ++k), where);
    }
}

// The reference: one record written at the end of a copy of the file and flushed.
void BM_WriteFlushRaw(benchmark::State &state) {
    const int n = int(state.range(0));
    const QByteArray path = QFile::encodeName(dataFile(n));
    const int fd = ::open(path.constData(), O_RDONLY);
    TAddressRecord record;
    std::memset(&record, 0, sizeof record);
    const QByteArray copyPath = path + ".copy";
    const int out = ::open(copyPath.constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ::close(fd);
    for (auto _ : state) {
        if (::pwrite(out, &record, RecordSize, off_t(n) * off_t(RecordSize)) != ssize_t(RecordSize) ||
            ::fdatasync(out) != 0)
            state.SkipWithError("write failed");
    }
    ::close(out);
    ::unlink(copyPath.constData());
}

// ---- delete -----------------------------------------------------------------------------------

// The whole delete: the record blanked, the file compacted.
void BM_Delete(benchmark::State &state) {
    AddressBook &b = book(int(state.range(0)));
    for (auto _ : state)
        b.remove(b.names().count() / 2);
    state.counters["records"] = b.total();
}

// What the window waits for: blanking and the list's change; the compaction then runs on a
// worker thread (waited for outside the timing).
void BM_DeleteWindowWaits(benchmark::State &state) {
    AddressBook &b = book(int(state.range(0)));
    QSignalSpy finished(&b, &AddressBook::compactionFinished);
    for (auto _ : state) {
        b.removeInBackground(b.names().count() / 2);
        state.PauseTiming();
        if (!finished.wait(600000))
            state.SkipWithError("the compaction did not end");
        state.ResumeTiming();
    }
}

// The reference: the file copied in 1 MiB blocks to a new file, flushed and renamed over a copy.
void BM_CopyRaw(benchmark::State &state) {
    const QString path = dataFile(int(state.range(0)));
    for (auto _ : state)
        if (!bench::copyFileRaw(path))
            state.SkipWithError("write failed");
    QFile::remove(path + ".target");
}

void sizes(benchmark::internal::Benchmark *b) {
    for (const int n : {1000, 10000, 100000, 1000000})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_ReadRaw)->Apply(sizes);
BENCHMARK(BM_Open)->Apply(sizes);
BENCHMARK(BM_LookUpNaive)->Apply(sizes);
BENCHMARK(BM_LookUpLast)->Apply(sizes);
BENCHMARK(BM_WriteFlushRaw)->Apply(sizes);
BENCHMARK(BM_SaveAppend)->Apply(sizes);
BENCHMARK(BM_SaveInPlace)->Apply(sizes);
BENCHMARK(BM_CopyRaw)->Apply(sizes)->Iterations(3);
BENCHMARK(BM_Delete)->Apply(sizes)->Iterations(3);
BENCHMARK(BM_DeleteWindowWaits)->Apply(sizes)->Iterations(3);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}

// Taking back and making again one step of 10,000 changed contacts (a large sync's or import's
// step) in files of 10,000 and 100,000 records, beside the floor of every undo in the same run:
//   Undo/<n>      the step undone: its records found again, the file rewritten, the list relisted
//   Redo/<n>      the same step made again
//   CopyRaw/<n>   the file copied in 1 MiB blocks, flushed and renamed (the rewrite alone)

#include "core/address_book.h"
#include "core/contact.h"
#include "core/undo_history.h"
#include "store/codepage.h"
#include "store/record.h"

#include "benchmark_run.h"
#include "record_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

using namespace kartolino;

namespace {

constexpr int StepChanges = 10000;

const CodePage &codePage() {
    return *CodePage::byNumber(1252);
}

Contact sample(int i, const QString &telefon) {
    Contact c;
    c.Name = QStringLiteral("Kontakt %1").arg(i, 7, 10, QLatin1Char('0'));
    c.Anschrift = QStringLiteral("Hauptstraße %1\r\n12345 Musterstadt").arg(i);
    c.Telefon = telefon;
    c.EMail = QStringLiteral("kontakt%1@example.org").arg(i);
    return c;
}

const QString &dataFolder(int n) {
    static bench::RecordFolders folders(
        [](int i, int, std::mt19937 &) { return sample(i, QStringLiteral("030 %1").arg(i)); });
    return folders.folder(n);
}

// A book of n records whose history holds one step: the first StepChanges contacts given a new
// telephone number in one import, as a sync that changed them all leaves it.
struct SteppedBook {
    UndoHistory history;
    std::unique_ptr<AddressBook> book;
};

SteppedBook &steppedBook(int n) {
    static std::map<int, std::unique_ptr<SteppedBook>> books;
    auto &b = books[n];
    if (!b) {
        b = std::make_unique<SteppedBook>();
        b->book = std::make_unique<AddressBook>(codePage(), dataFolder(n));
        b->book->setRecorder([h = &b->history](const UndoStep &step) { h->record(step); });
        b->book->open();
        QList<Contact> changed;
        for (int i = 0; i < StepChanges && i < n; ++i)
            changed << sample(i, QStringLiteral("089 %1").arg(i));
        b->book->importContacts({}, changed);
    }
    return *b;
}

void Undo(benchmark::State &state) {
    SteppedBook &b = steppedBook(int(state.range(0)));
    for (auto _ : state) {
        if (!b.history.canUndo()) {
            state.SkipWithError("nothing to undo");
            break;
        }
        b.history.undo(*b.book);
        state.PauseTiming();
        b.history.redo(*b.book);
        state.ResumeTiming();
    }
}

void Redo(benchmark::State &state) {
    SteppedBook &b = steppedBook(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        b.history.undo(*b.book);
        state.ResumeTiming();
        if (!b.history.canRedo()) {
            state.SkipWithError("nothing to redo");
            break;
        }
        b.history.redo(*b.book);
    }
}

// The reference: what any rewrite of the file costs at least.
void CopyRaw(benchmark::State &state) {
    const QString path = QDir(dataFolder(int(state.range(0)))).filePath("Records.dat");
    for (auto _ : state)
        if (!bench::copyFileRaw(path))
            state.SkipWithError("write failed");
    QFile::remove(path + ".target");
}

void sizes(benchmark::internal::Benchmark *b) {
    for (const int n : {10000, 100000})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond)->Iterations(3);
}

} // namespace

BENCHMARK(CopyRaw)->Apply(sizes);
BENCHMARK(Undo)->Apply(sizes);
BENCHMARK(Redo)->Apply(sizes);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}

// The sync's own work on both sides of a long run, against a card server in memory (no HTTP, so
// what is timed is this program alone), beside the floor in the same run:
//   SendNew/<k>        a first sync of a book of k contacts to an empty server: k new cards sent,
//                      the state kept along the way
//   ChangedHere/<k>    k synced contacts all changed here: each card read, patched and sent back
//   StateOnce/<k>      the floor of both: the k cards made once and the state of k cards written
//                      once

#include "core/address_book.h"
#include "store/codepage.h"
#include "sync/card_patch.h"
#include "sync/sync_engine.h"
#include "sync/sync_state.h"

#include "memory_card_server.h"

#include "benchmark_run.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <memory>

using namespace kartolino;
using namespace kartolino::sync;
using namespace kartolino::test;

namespace {

const CodePage &codePage() {
    return *CodePage::byNumber(1252);
}

const QString CollectionPath = QStringLiteral("/dav/kartolino/");

Contact person(int i) {
    Contact c;
    c.Name = QStringLiteral("Kontakt %1").arg(i, 6, 10, QLatin1Char('0'));
    c.Anschrift = QStringLiteral("Weg %1\n10115 Berlin").arg(i);
    c.Telefon = QStringLiteral("030 %1").arg(i);
    c.EMail = QStringLiteral("k%1@example.de").arg(i);
    return c;
}

QList<Contact> people(int k, const QString &phoneSuffix = {}) {
    QList<Contact> list;
    list.reserve(k);
    for (int i = 0; i < k; ++i) {
        Contact c = person(i);
        c.Telefon += phoneSuffix;
        list << c;
    }
    return list;
}

SyncSummary syncOnce(AddressBook &book, MemoryCardServer &server) {
    const std::atomic<bool> cancelled{false};
    SyncHooks hooks;
    hooks.onBook = [](const std::function<void()> &f) { f(); };
    return runSync(book, server, QUrl(QStringLiteral("memory:") + CollectionPath), SyncOptions(), cancelled,
                   hooks);
}

struct Scratch {
    QTemporaryDir dir;
    AddressBook book{codePage(), dir.path()};
    MemoryCardServer server{CollectionPath};
    explicit Scratch(int k) {
        book.create();
        book.importContacts(people(k), {});
    }
};

void SendNew(benchmark::State &state) {
    const int k = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto scratch = std::make_unique<Scratch>(k);
        state.ResumeTiming();
        const SyncSummary s = syncOnce(scratch->book, scratch->server);
        if (s.sent != k)
            state.SkipWithError("not every contact sent");
        state.PauseTiming();
        scratch.reset();
        state.ResumeTiming();
    }
}

void ChangedHere(benchmark::State &state) {
    const int k = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto scratch = std::make_unique<Scratch>(k);
        syncOnce(scratch->book, scratch->server);
        scratch->book.importContacts({}, people(k, QStringLiteral(" neu")));
        state.ResumeTiming();
        const SyncSummary s = syncOnce(scratch->book, scratch->server);
        if (s.sent != k)
            state.SkipWithError("not every change sent");
        state.PauseTiming();
        scratch.reset();
        state.ResumeTiming();
    }
}

void StateOnce(benchmark::State &state) {
    const int k = int(state.range(0));
    const QList<Contact> contacts = people(k);
    QTemporaryDir dir;
    for (auto _ : state) {
        SyncState synced;
        synced.collection = QUrl(QStringLiteral("memory:") + CollectionPath);
        qsizetype bytes = 0;
        for (const Contact &c : contacts) {
            const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const QString href = CollectionPath + uid + QStringLiteral(".vcf");
            bytes += newCard(c, uid).size();
            synced.cards.insert(href, SyncedCard{href, QByteArray("\"1\""), uid, c, QString()});
        }
        synced.save(syncStatePath(dir.path()));
        benchmark::DoNotOptimize(bytes);
    }
}

void sizes(benchmark::internal::Benchmark *b) {
    b->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

} // namespace

BENCHMARK(StateOnce)->Name("StateOnce")->Apply(sizes);
BENCHMARK(SendNew)->Name("SendNew")->Apply(sizes);
BENCHMARK(ChangedHere)->Name("ChangedHere")->Apply(sizes);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}

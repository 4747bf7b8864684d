// CardDAV sync of 10,000 contacts against a Radicale on 127.0.0.1 (started here, filled straight
// into its storage), each beside the bare requests of the same collection in the same run:
//   Sync/First10000          an empty book's first sync: all 10,000 cards listed, fetched, imported
//   Sync/First10000Raw       the same round trips with QNetworkAccessManager alone: the initial
//                            sync-collection REPORT and the addressbook-multiget batches, no processing
//   Sync/NoChange10000       a sync with nothing to do of a book that holds the 10,000 (target < 1 s)
//   Sync/NoChange10000Raw    the sync-collection REPORT with the current token alone

#include "core/address_book.h"
#include "store/codepage.h"
#include "sync/multistatus.h"
#include "sync/sync_run.h"
#include "sync/sync_state.h"

#include "http_call.h"
#include "radicale_server.h"

#include "benchmark_run.h"
#include "server_card.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace kartolino;
using namespace kartolino::sync;
using namespace kartolino::test;

namespace {

// Times whole syncs of an address book against a local card server, and the bare HTTP requests
// beside them. main fills and starts the server, syncs one book in advance, and publishes both
// through the file's global pointers before the benchmarks run. syncOnce wraps the asynchronous
// sync in an event loop so that a benchmark can call it like a plain function, while the raw
// variants send their requests through call. The benchmarks check their results and end the
// process on a mismatch, so a sync that did too little is not taken for a fast one.
constexpr int Count = 10000;

// Points to a local of main, set once the server has started; the functions below use it without a
// check.
RadicaleServer *server = nullptr;

SyncSettings settings() {
    SyncSettings s;
    s.server = server->baseUrl();
    s.user = server->user();
    s.addressBook = server->bookUrl();
    return s;
}

const CodePage &codePage() {
    static const CodePage *cp = CodePage::byNumber(1252);
    return *cp;
}

// Blocks until the run reports finished or failed, since either handler quits the loop. The
// handlers write to locals by reference, which holds because the function does not return before
// the loop ends.
SyncSummary syncOnce(AddressBook &book) {
    SyncRun run(book, settings(), server->password());
    SyncSummary summary;
    QString error;
    QEventLoop loop;
    QObject::connect(&run, &SyncRun::finished, &loop, [&](const SyncSummary &s) {
        summary = s;
        loop.quit();
    });
    QObject::connect(&run, &SyncRun::failed, &loop, [&](const SyncError &e) {
        error = e.message;
        loop.quit();
    });
    run.start();
    loop.exec();
    if (!error.isEmpty())
        qFatal("sync failed: %s", qPrintable(error));
    return summary;
}

HttpResult call(const QByteArray &verb, const QUrl &url, const QByteArray &body, int depth) {
    return httpCall(
        verb, url, server->user().toUtf8(), server->password().toUtf8(), body,
        {{"Depth", QByteArray::number(depth)}, {"Content-Type", "application/xml; charset=utf-8"}});
}

// An empty token asks for the initial listing of the whole collection; a token from an earlier
// sync asks for the changes since then.
QByteArray syncCollection(const QString &token) {
    return "<?xml version=\"1.0\"?><d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>" + token.toUtf8() +
           "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop></d:sync-collection>";
}

void First10000(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Held by pointer so that the folder can be deleted while the clock is stopped, not at the
        // end of the scope where it would be timed.
        auto dir = std::make_unique<QTemporaryDir>();
        AddressBook book(codePage(), dir->path());
        book.create();
        state.ResumeTiming();
        const SyncSummary s = syncOnce(book);
        if (s.received != Count)
            qFatal("received %d", s.received);
        state.PauseTiming();
        dir.reset();
        state.ResumeTiming();
    }
}

void First10000Raw(benchmark::State &state) {
    for (auto _ : state) {
        const HttpResult listing = call("REPORT", server->bookUrl(), syncCollection(QString()), 0);
        // The answer has to be parsed even here, because the following requests name the cards by
        // their hrefs.
        const Multistatus ms = parseMultistatus(listing.body);
        QStringList hrefs;
        for (const DavResource &r : ms.resources)
            hrefs << r.href;
        qsizetype bytes = 0;
        // 10,000 hrefs in steps of 250 make 40 requests, 41 with the listing; the last batch
        // starts at 9,750.
        for (qsizetype from = 0; from < hrefs.size(); from += 250) {
            QByteArray body =
                "<?xml version=\"1.0\"?><c:addressbook-multiget xmlns:d=\"DAV:\" "
                "xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:prop><d:getetag/><c:address-data/>"
                "</d:prop>";
            for (const QString &href : hrefs.mid(from, 250))
                body += "<d:href>" + href.toUtf8() + "</d:href>";
            body += "</c:addressbook-multiget>";
            bytes += call("REPORT", server->bookUrl(), body, 1).body.size();
        }
        if (hrefs.size() != Count)
            qFatal("listed %lld", static_cast<long long>(hrefs.size()));
        benchmark::DoNotOptimize(bytes);
    }
}

// Both belong to main and stay valid while the benchmarks run. The book must remain in step with
// the server, so no benchmark may change the collection.
QTemporaryDir *syncedDir = nullptr;
AddressBook *syncedBook = nullptr;

void NoChange10000(benchmark::State &state) {
    for (auto _ : state) {
        const SyncSummary s = syncOnce(*syncedBook);
        if (s.received || s.sent || s.deletedHere || s.deletedThere || s.merged)
            qFatal("not a sync without changes: %s", qPrintable(s.text()));
    }
}

void NoChange10000Raw(benchmark::State &state) {
    // Read once, before the timing. The answers are not stored, so each round repeats the request
    // with the same token.
    const QString token = SyncState::load(syncStatePath(syncedDir->path())).syncToken;
    for (auto _ : state) {
        const HttpResult r = call("REPORT", server->bookUrl(), syncCollection(token), 0);
        // 207 is Multi-Status, the normal answer to this REPORT; a refused token would show up
        // here as another status.
        if (r.status != 207)
            qFatal("REPORT %d", r.status);
        benchmark::DoNotOptimize(r.body.size());
    }
}

} // namespace

// Real time, because the process spends much of a round waiting for the server, which CPU time
// would leave out. The fixed iteration counts avoid the repeated trial runs otherwise used to find
// one.
BENCHMARK(First10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(First10000Raw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(NoChange10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(NoChange10000Raw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    RadicaleServer radicale;
    // Writes bench-0.vcf to bench-9999.vcf before the start, so the server comes up with the full
    // collection.
    for (int i = 0; i < Count; ++i)
        radicale.writeCardFile(QStringLiteral("bench-%1.vcf").arg(i), kartolino::bench::serverCard(i));
    QString error;
    if (!radicale.start(&error)) {
        std::fprintf(stderr, "Radicale: %s\n", qPrintable(error));
        return 1;
    }
    server = &radicale;
    // A book that holds the 10,000 already, for the syncs without changes.
    QTemporaryDir dir;
    AddressBook book(codePage(), dir.path());
    book.create();
    // This first sync is not measured; it leaves the book and the saved token that the two
    // NoChange benchmarks start from.
    syncOnce(book);
    syncedDir = &dir;
    syncedBook = &book;

    return bench::runBenchmarks(argc, argv);
}

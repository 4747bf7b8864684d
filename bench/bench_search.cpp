// The search in all fields from 1,000 to 1,000,000 contacts, each beside its references in the
// same run:
// - BM_ReadRaw: the file's records read in blocks, nothing done with them (the floor of any scan);
// - BM_ScanDecodingEachField: the way it was done before, every field decoded and folded again
//   for every search;
// - BM_Scan: the one-off search of the command line, each record folded once through the code
//   page's byte table;
// - BM_IndexBuild: the window's folded texts, made once per listing of the file;
// - BM_PassRaw: one memchr pass over as many bytes as the folded texts hold (a keystroke's floor);
// - BM_Keystroke/<text>: one keystroke of the window's dialog: the search in the folded texts,
//   the hits put in the list's order and the first 200 read for display.

#include "core/address_book.h"
#include "core/contact.h"
#include "core/contact_search.h"
#include "core/full_text_index.h"
#include "store/codepage.h"
#include "store/record.h"
#include "store/record_store.h"

#include "benchmark_run.h"
#include "record_folders.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <map>
#include <memory>
#include <random>

using namespace kartolino;

namespace {

const CodePage &codePage() {
    return *CodePage::byNumber(1252);
}

const char *const Surnames[] = {"Müller", "Schmidt", "Schäfer", "Weber",
                                "Groß",   "Öztürk",  "Krüger",  "Becker"};
const char *const Given[] = {"Anna", "Jörg", "Chloé", "René", "Zoë", "Paul", "Björn", "Lena"};
const char *const Streets[] = {"Hauptstraße", "Am Mühlbach", "Gartenweg", "Lindenallee"};
const char *const Cities[] = {"10115 Berlin", "50667 Köln", "80331 München", "20095 Hamburg"};

// "Records.dat" of n contacts in a folder of its own, made once per size.
const QString &dataFolder(int n) {
    static bench::RecordFolders folders([](int i, int, std::mt19937 &random) {
        const auto pick = [&](const auto &list) {
            return QString::fromUtf8(list[random() % std::size(list)]);
        };
        Contact c;
        c.Name = pick(Surnames) + QStringLiteral(", ") + pick(Given) + QStringLiteral(" %1").arg(i);
        c.Anschrift = pick(Streets) + QStringLiteral(" %1\r\n").arg(random() % 200 + 1) + pick(Cities);
        c.Telefon = QStringLiteral("0%1 %2").arg(random() % 9970 + 30).arg(random() % 9900000 + 100000);
        c.Handy = QStringLiteral("01%1 %2").arg(random() % 30 + 50).arg(random() % 9000000 + 1000000);
        c.EMail = QStringLiteral("kontakt%1@example.org").arg(i);
        c.URL = QStringLiteral("https://example.org/");
        if (i % 7 == 0)
            c.Bemerkung = QStringLiteral("Kunde seit 2019, Schlüssel beim Nachbarn");
        return c;
    });
    return folders.folder(n);
}

std::unique_ptr<AddressBook> openBook(int n) {
    auto book = std::make_unique<AddressBook>(codePage(), dataFolder(n));
    book->open();
    return book;
}

void BM_ReadRaw(benchmark::State &state) {
    auto book = openBook(int(state.range(0)));
    for (auto _ : state) {
        std::size_t named = 0;
        book->store().ScanRecords(book->store().recordCount(), [&](int, const TAddressRecord &record) {
            named += record.Name.length != 0;
            return true;
        });
        benchmark::DoNotOptimize(named);
    }
}

// Before: every field of every named record decoded and folded for each search.
void BM_ScanDecodingEachField(benchmark::State &state) {
    auto book = openBook(int(state.range(0)));
    const QString needle = searchFolded(QStringLiteral("mül"));
    for (auto _ : state) {
        int hits = 0;
        book->store().ScanRecords(book->store().recordCount(), [&](int, const TAddressRecord &record) {
            if (record.Name.length == 0)
                return true;
            const Contact contact = readContact(record, codePage());
            for (const FieldInfo &info : contactFields)
                if (!contact[info.field].isEmpty() && searchFolded(contact[info.field]).contains(needle)) {
                    ++hits;
                    break;
                }
            return true;
        });
        benchmark::DoNotOptimize(hits);
    }
}

void BM_Scan(benchmark::State &state) {
    auto book = openBook(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(searchAllFields(book->store(), QStringLiteral("mül")));
}

void BM_IndexBuild(benchmark::State &state) {
    auto book = openBook(int(state.range(0)));
    for (auto _ : state) {
        FullTextIndex index;
        index.build(book->store());
        benchmark::DoNotOptimize(index.records());
    }
}

// The folded texts of one size, made once.
struct Built {
    std::unique_ptr<AddressBook> book;
    FullTextIndex index;
    std::size_t bytes = 0;
};
Built &built(int n) {
    static std::map<int, std::unique_ptr<Built>> made;
    auto &slot = made[n];
    if (!slot) {
        slot = std::make_unique<Built>();
        slot->book = openBook(n);
        slot->index.build(slot->book->store());
        // The folded bytes: every named record's texts, as the scan folds them.
        const RecordFolder folder(codePage());
        std::string one;
        slot->book->store().ScanRecords(n, [&](int, const TAddressRecord &record) {
            if (record.Name.length != 0) {
                one.clear();
                folder.append(record, one);
                slot->bytes += one.size();
            }
            return true;
        });
    }
    return *slot;
}

void BM_PassRaw(benchmark::State &state) {
    Built &b = built(int(state.range(0)));
    const std::string block(b.bytes, 'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memchr(block.data(), 'z', block.size()));
    state.counters["folded_MB"] = double(b.bytes) / 1e6;
}

void keystroke(benchmark::State &state, const QString &text) {
    Built &b = built(int(state.range(0)));
    const NameIndex &names = b.book->names();
    int count = 0;
    for (auto _ : state) {
        const std::vector<bool> hits = b.index.find(text, &count);
        // As the dialog: the first 200 hits in the list's order, each record read and its fields told.
        int shown = 0;
        for (int row = 0; row < names.count() && shown < std::min(count, 200); ++row) {
            const int position = names.positionAt(row);
            if (position >= 0 && hits[std::size_t(position)]) {
                b.book->store().ReadRecordAt(position);
                benchmark::DoNotOptimize(readContact(b.book->store().recordBuffer(), codePage()));
                benchmark::DoNotOptimize(b.index.fieldsWith(position, text));
                ++shown;
            }
        }
    }
    state.counters["hits"] = count;
}

void sizes(benchmark::internal::Benchmark *b) {
    for (const int n : {1000, 100000, 1000000})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_ReadRaw)->Apply(sizes);
BENCHMARK(BM_ScanDecodingEachField)->Apply(sizes);
BENCHMARK(BM_Scan)->Apply(sizes);
BENCHMARK(BM_IndexBuild)->Apply(sizes)->Iterations(3);
BENCHMARK(BM_PassRaw)->Apply(sizes);
BENCHMARK_CAPTURE(keystroke, m, QStringLiteral("m"))->Apply(sizes);
BENCHMARK_CAPTURE(keystroke, muel, QStringLiteral("mül"))->Apply(sizes);
BENCHMARK_CAPTURE(keystroke, strasse, QStringLiteral("strasse 12"))->Apply(sizes);
BENCHMARK_CAPTURE(keystroke, rare, QStringLiteral("kontakt99999@"))->Apply(sizes);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}

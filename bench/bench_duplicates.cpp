// The duplicate search at 100,000 contacts, beside the raw read of the same file, in one run:
//   Duplicates/RawRead   (reference) the file's bytes read in 64 KB blocks
//   Duplicates/Read      every record read into its nine texts (what the search starts from)
//   Duplicates/Find      the pairs found among the read contacts
//   Duplicates/Whole     read and find: what the user waits for after the menu command
// About every 25th contact has a second entry: last name first, a " (2)" copy, the number in
// international form or the e-mail in capitals.

#include "core/duplicate_finder.h"
#include "core/duplicate_merge.h"
#include "store/record_store.h"

#include "record_files.h"

#include "benchmark_run.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

using namespace kartolino;
using namespace kartolino::test;

namespace {

// KARTOLINO_BENCH_CONTACTS sets another count, for a profiler's shorter run.
const int Count = [] {
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("KARTOLINO_BENCH_CONTACTS", &ok);
    return ok && count > 0 ? count : 100000;
}();

QList<Contact> people() {
    static const QStringList first{u"Jürgen"_qs, u"Anna"_qs, u"Zoë"_qs, u"Hans-Peter"_qs, u"Renée"_qs};
    static const QStringList last{u"Weiß"_qs, u"Müller"_qs, u"Öztürk"_qs, u"Schmidt"_qs, u"Groß"_qs};
    QList<Contact> all;
    all.reserve(Count);
    for (int i = 0; all.size() < Count; ++i) {
        const QString n = QString::number(i);
        Contact c;
        const QString vorname = first[i % first.size()], nachname = last[(i / 5) % last.size()] + n;
        c.Name = vorname + u' ' + nachname;
        c.Anschrift = u"Königstraße "_qs + n + u"\r\n70173 Stuttgart"_qs;
        c.Telefon = u"0711 "_qs + QString::number(2000000 + i);
        c.Handy = u"0171 "_qs + QString::number(5000000 + i);
        c.EMail = u"kunde"_qs + n + u"@example.org"_qs;
        all << c;
        if (i % 25 != 0 || all.size() == Count)
            continue;
        Contact twin;
        switch ((i / 25) % 4) {
        case 0:
            twin.Name = nachname + u", "_qs + vorname;
            break;
        case 1:
            twin.Name = c.Name + u" (2)"_qs;
            break;
        case 2:
            twin.Name = u"Büro "_qs + n;
            twin.Firmentelefon = u"+49 711 / "_qs + QString::number(2000000 + i);
            break;
        default:
            twin.Name = u"Privat "_qs + n;
            twin.EMail = c.EMail.toUpper();
            break;
        }
        all << twin;
    }
    return all;
}

struct Book {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Records.dat"));
    Book() {
        if (!writeRecordFile(path, people()))
            qFatal("cannot write %s", qPrintable(path));
    }
};

Book &book() {
    static Book b;
    return b;
}

std::vector<Contact> readContacts() {
    RecordStore store(westernCodePage(), book().path);
    store.OpenRecordFile(true);
    store.CountRecords();
    const auto stored = readStoredContacts(store);
    std::vector<Contact> contacts;
    contacts.reserve(stored->size());
    for (const StoredContact &s : *stored)
        contacts.push_back(s.contact);
    return contacts;
}

void rawRead(benchmark::State &state) {
    qint64 bytes = 0;
    for (auto _ : state) {
        QFile file(book().path);
        if (!file.open(QIODevice::ReadOnly))
            state.SkipWithError("cannot open");
        QByteArray block(1 << 16, Qt::Uninitialized);
        bytes = 0;
        for (qint64 got; (got = file.read(block.data(), block.size())) > 0;)
            bytes += got;
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void read(benchmark::State &state) {
    std::size_t n = 0;
    for (auto _ : state)
        n = readContacts().size();
    if (n != std::size_t(Count))
        state.SkipWithError("not every contact was read");
}

void find(benchmark::State &state) {
    const std::vector<Contact> contacts = readContacts();
    std::size_t pairs = 0;
    for (auto _ : state)
        pairs = findDuplicates(contacts)->size();
    state.counters["pairs"] = double(pairs);
    if (pairs < std::size_t(Count / 30))
        state.SkipWithError("the planted duplicates were not found");
}

void whole(benchmark::State &state) {
    for (auto _ : state) {
        const auto pairs = findDuplicates(readContacts(), [](int) { return true; });
        benchmark::DoNotOptimize(pairs);
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    book();
    benchmark::RegisterBenchmark("Duplicates/RawRead", rawRead)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Duplicates/Read", read)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Duplicates/Find", find)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Duplicates/Whole", whole)->Unit(benchmark::kMillisecond);
    return bench::runBenchmarks(argc, argv);
}

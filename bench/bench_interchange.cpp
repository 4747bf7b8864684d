// vCard import and export of 100,000 contacts beside their references, in one run:
//   Import/VCard      readVCards of 100,000 cards and the ImportPlan for them against an empty list
//   Import/VCardRead  readVCards alone
//   Import/RawRead    the same bytes read from the device and split into lines (QByteArray::split)
//   Export/VCard      vCardBytes (3.0) of 100,000 contacts written to a device
//   Export/Csv        csvBytes (Outlook German) of the same contacts written to a device
//   Export/RawWrite   the vCard export's bytes written to a device as they are

#include "interchange/csv.h"
#include "interchange/import_plan.h"
#include "interchange/vcard.h"
#include "store/codepage.h"

#include <benchmark/benchmark.h>

#include <QBuffer>

using namespace kartolino;
using namespace kartolino::interchange;

namespace {

constexpr int Count = 100000;

const QList<Contact> &contacts() {
    static const QList<Contact> list = [] {
        QList<Contact> all;
        all.reserve(Count);
        for (int i = 0; i < Count; ++i) {
            const QString n = QString::number(i);
            all << Contact{u"Jürgen Weiß "_qs + n,
                           u"Königstraße "_qs + n + u"\r\n70173 Stuttgart"_qs,
                           u"0711 "_qs + n,
                           u"0711 9"_qs + n,
                           u"0171 "_qs + n,
                           u"+49 711 555-"_qs + n,
                           u"juergen"_qs + n + u"@example.de"_qs,
                           u"https://example.de/"_qs + n,
                           u"Grüße; eine Notiz, mit Komma\r\nund zweiter Zeile "_qs + n};
        }
        return all;
    }();
    return list;
}

const QByteArray &vcards() {
    static const QByteArray bytes = vCardBytes(contacts(), VCardVersion::V3_0);
    return bytes;
}

void Import_VCard(benchmark::State &state) {
    const CodePage &cp = *CodePage::byNumber(1252);
    vcards(); // made once, outside the timing
    for (auto _ : state) {
        QByteArray bytes = vcards();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const VCardReadResult result = readVCards(buffer);
        const ImportPlan plan =
            ImportPlan::build(result.cards, {}, cp, NameForm::FullName, DuplicateRule::KeepBoth);
        if (plan.counts().appended != Count)
            state.SkipWithError("not every card planned");
        benchmark::DoNotOptimize(plan);
    }
    state.counters["bytes"] = static_cast<double>(vcards().size());
}

void Import_VCardRead(benchmark::State &state) {
    vcards(); // made once, outside the timing
    for (auto _ : state) {
        QByteArray bytes = vcards();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const VCardReadResult result = readVCards(buffer);
        if (result.cards.size() != Count)
            state.SkipWithError("not every card read");
        benchmark::DoNotOptimize(result);
    }
}

void Import_RawRead(benchmark::State &state) {
    vcards(); // made once, outside the timing
    for (auto _ : state) {
        QByteArray bytes = vcards();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const QList<QByteArray> lines = buffer.readAll().split('\n');
        benchmark::DoNotOptimize(lines);
    }
}

void Export_VCard(benchmark::State &state) {
    contacts();
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        writeVCards(buffer, contacts(), VCardVersion::V3_0);
        benchmark::DoNotOptimize(buffer.data().size());
    }
}

void Export_Csv(benchmark::State &state) {
    contacts();
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        writeCsv(buffer, contacts(), CsvLayout::OutlookGerman);
        benchmark::DoNotOptimize(buffer.data().size());
    }
}

void Export_RawWrite(benchmark::State &state) {
    const QByteArray &bytes = vcards();
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        buffer.write(bytes);
        benchmark::DoNotOptimize(buffer.data().size());
    }
}

} // namespace

BENCHMARK(Import_VCard)->Unit(benchmark::kMillisecond);
BENCHMARK(Import_VCardRead)->Unit(benchmark::kMillisecond);
BENCHMARK(Import_RawRead)->Unit(benchmark::kMillisecond);
BENCHMARK(Export_VCard)->Unit(benchmark::kMillisecond);
BENCHMARK(Export_Csv)->Unit(benchmark::kMillisecond);
BENCHMARK(Export_RawWrite)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

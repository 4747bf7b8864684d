// vCard import and export of 100,000 contacts beside their references, in one run. The vCard file
// lies in a temporary folder (written once, outside the timing); every import reads it from there.
//   Import/VCard      what the user waits for: readVCards of the file, the ImportPlan against the
//                     book's (empty) list, AddressBook::importContacts into a real data file and the
//                     book's name list made anew from it
//   Import/VCardRead  readVCards of the file alone
//   Import/RawRead    the same file read whole and split into lines (QByteArray::split)
//   Import/Dialog     the import dialog made over the 100,000 read cards, as the window opens it:
//                     its plan and its preview of every card
//   Import/Plan       (reference) the ImportPlan of the same cards alone
//   Export/VCard      vCardBytes (3.0) of 100,000 contacts written to a device
//   Export/Csv        csvBytes (Outlook German) of the same contacts written to a device
//   Export/RawWrite   the vCard export's bytes written to a device as they are

#include "core/address_book.h"
#include "interchange/csv.h"
#include "interchange/import_plan.h"
#include "interchange/import_source.h"
#include "interchange/vcard.h"
#include "store/codepage.h"
#include "ui/interchange/import_dialog.h"

#include "benchmark_run.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

using namespace kartolino;
using namespace kartolino::interchange;

namespace {

// KARTOLINO_BENCH_CONTACTS sets another count, for a profiler's shorter run.
const int Count = [] {
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("KARTOLINO_BENCH_CONTACTS", &ok);
    return ok && count > 0 ? count : 100000;
}();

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

// The export's bytes as a file, written once.
const QString &vcardFile() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("kontakte.vcf"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(vcards()) != vcards().size())
            qFatal("cannot write the vCard file");
        return file;
    }();
    return path;
}

VCardReadResult readFile() {
    QFile file(vcardFile());
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the vCard file");
    return readVCards(file);
}

void Import_VCard(benchmark::State &state) {
    const CodePage &cp = *CodePage::byNumber(1252);
    vcardFile(); // made once, outside the timing
    const QTemporaryDir dataFolder;
    for (auto _ : state) {
        state.PauseTiming(); // an empty book, opened, as the window has it before the import
        auto book = std::make_unique<AddressBook>(cp, dataFolder.path());
        book->create();
        state.ResumeTiming();

        {
            const VCardReadResult result = readFile();
            const ImportPlan plan = ImportPlan::build(result.cards, book->names().texts(), cp,
                                                      NameForm::FullName, DuplicateRule::KeepBoth);
            book->importContacts(plan.contactsToAppend(), plan.contactsToReplace());
        }
        if (book->names().count() != Count || book->total() != Count)
            state.SkipWithError("not every card imported");

        state.PauseTiming();
        book.reset();
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(vcards().size());
}

void Import_VCardRead(benchmark::State &state) {
    vcardFile(); // made once, outside the timing
    for (auto _ : state) {
        const VCardReadResult result = readFile();
        if (result.cards.size() != Count)
            state.SkipWithError("not every card read");
        benchmark::DoNotOptimize(result);
    }
}

void Import_RawRead(benchmark::State &state) {
    vcardFile(); // made once, outside the timing
    for (auto _ : state) {
        QFile file(vcardFile());
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read the vCard file");
        const QList<QByteArray> lines = file.readAll().split('\n');
        benchmark::DoNotOptimize(lines);
    }
}

// The cards as the window's import reads them, once.
const ImportSource &importSource() {
    static const ImportSource source = readImportSource(vcardFile());
    return source;
}

void Import_Dialog(benchmark::State &state) {
    const CodePage &cp = *CodePage::byNumber(1252);
    const QTemporaryDir dataFolder;
    AddressBook book(cp, dataFolder.path());
    book.create();
    importSource();
    for (auto _ : state) {
        ImportDialog dialog(book, importSource());
        if (dialog.plan().entries().size() != Count)
            state.SkipWithError("not every card planned");
    }
}

void Import_Plan(benchmark::State &state) {
    const CodePage &cp = *CodePage::byNumber(1252);
    const ImportSource &source = importSource();
    for (auto _ : state) {
        const ImportPlan plan =
            ImportPlan::build(source.cards, QStringList(), cp, NameForm::FullName, DuplicateRule::KeepBoth);
        benchmark::DoNotOptimize(plan.counts());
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
BENCHMARK(Import_Dialog)->Unit(benchmark::kMillisecond);
BENCHMARK(Import_Plan)->Unit(benchmark::kMillisecond);
BENCHMARK(Export_VCard)->Unit(benchmark::kMillisecond);
BENCHMARK(Export_Csv)->Unit(benchmark::kMillisecond);
BENCHMARK(Export_RawWrite)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // The import dialog needs an application; no screen is used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}

// The address list on the recording page beside its reference, in one run:
//   AddressList/ScanOnce      the list as printed: the file read once in large blocks
//   AddressList/EntryByEntry  (reference) FindRecordByName for every entry, reading from the start each time
// and into a real PDF file:
//   AddressList/Pdf           the list as "Als PDF speichern…" writes it, through the page canvas
//                             (its pages are painted on a second thread: the CPU column counts only
//                             the layout's thread, the wall time is the figure)
//   AddressList/PdfBare       (reference) the same texts at the same places, drawn straight on a
//                             QPdfWriter's painter: what the writer itself costs
// peak_rss_mb is the peak resident memory during the run, with what the process holds when it
// begins (the kernel's count is started afresh; without that it was the making of the test data's
// 88 MB before the run);
// cpu_all_s the CPU time of all the process's threads during the run: with two threads on a busy
// machine the wall time says little, and a wall time of max(layout, painter) needs two free cores;
// cpu_layout_s that of the layout's thread (the benchmark's own), cpu_drawing_s the rest: the
// thread that paints the pages into the PDF writer.
// The list is in alphabetical order and the file in order of entry, as in real use.

#include "core/contact.h"
#include "core/contact_lookup.h"
#include "print/page_canvas.h"
#include "print/print_layouts.h"
#include "recording_canvas.h"
#include "store/codepage.h"
#include "store/record.h"
#include "store/record_store.h"

#include "benchmark_run.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageSize>
#include <QPdfWriter>
#include <QStringList>
#include <QTemporaryDir>

#include <QPainter>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace kartolino;

namespace {

const CodePage &cp1252() {
    return *CodePage::byNumber(1252);
}

QTemporaryDir &folder() {
    static QTemporaryDir dir;
    return dir;
}

struct ListFile {
    QString path;
    QStringList names; // list order
};

// A data file of `count` contacts and its sorted name list, made once per size.
const ListFile &listFile(int count) {
    static std::map<int, ListFile> made;
    if (auto it = made.find(count); it != made.end())
        return it->second;
    ListFile file;
    file.path = folder().filePath(QStringLiteral("Records-%1.dat").arg(count));
    QByteArray bytes(qsizetype(count) * qsizetype(RecordSize), '\0');
    TAddressRecord r{};
    for (int i = 0; i < count; ++i) {
        // Entry order differs from the alphabetical one.
        const int key = int((std::int64_t(i) * 7919) % count);
        const QString name = QStringLiteral("Müller-Lüdenscheidt %1").arg(key);
        storeContact(r,
                     {name,
                      QStringLiteral("Hauptstraße %1\r\n50667 Köln").arg(i),
                      QStringLiteral("0221 %1").arg(i),
                      QStringLiteral("0221 99"),
                      QStringLiteral("0170 %1").arg(i),
                      {},
                      QStringLiteral("mail%1@example.org").arg(i),
                      QStringLiteral("https://example.org"),
                      QStringLiteral("Bemerkung")},
                     cp1252());
        std::memcpy(bytes.data() + qsizetype(i) * qsizetype(RecordSize), &r, RecordSize);
        file.names << name;
    }
    std::sort(file.names.begin(), file.names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    QFile out(file.path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        std::abort();
    return made.emplace(count, file).first->second;
}

// The naive reference: one FindRecordByName per entry, each reading the file from the start.
ContactsByName entryByEntry(RecordStore &store, const QStringList &names, FieldSet) {
    ContactsByName found(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        if (store.FindRecordByName(names[i], static_cast<int>(names.size())) >= 0)
            found.setEntry(i, found.keep(readContact(store.recordBuffer(), store.codePage())));
    return found;
}

ContactsByName scanOnce(RecordStore &store, const QStringList &names, FieldSet fields) {
    return findContactsByName(store, names, fields);
}

template <ContactsByName (*Lookup)(RecordStore &, const QStringList &, FieldSet)>
void printList(benchmark::State &state) {
    const int count = int(state.range(0));
    const ListFile &file = listFile(count);
    RecordStore store(cp1252());
    store.setPaths(file.path, store.tempPath());
    store.OpenRecordFile();
    PrintChoices choices;
    qsizetype printed = 0;
    for (auto _ : state) {
        RecordingCanvas canvas;
        PrintCursor cursor;
        PrintDocument(canvas, cursor, cp1252(), choices, file.names,
                      [&](const QStringList &names, FieldSet fields) { return Lookup(store, names, fields); },
                      {});
        printed = canvas.ops.size();
        benchmark::DoNotOptimize(printed);
    }
    // Title and fonts, then five texts per contact and a new page now and then.
    if (printed < 5 * qsizetype(count))
        state.SkipWithError("not every contact was printed");
    state.SetItemsProcessed(state.iterations() * count);
}

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Starts the kernel's count of the peak resident memory afresh (Linux: 5 into clear_refs).
bool resetPeakRss() {
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

// The peak resident memory since resetPeakRss, in MB (VmHWM); the process's whole peak where
// that cannot be read.
double peakRssSinceResetMb() {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return peakRssMb();
}

// User and system time of every thread of the process so far, in seconds.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU time of the calling thread so far, in seconds.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The PDF writer as "Als PDF speichern…" sets it up: A4, 600 dpi, positions from the paper's corner.
void setUpWriter(QPdfWriter &writer) {
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(600);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
}

// The whole address list into a real PDF file (A4, 600 dpi), as "Als PDF speichern…" writes it.
void printListToPdf(benchmark::State &state) {
    const int count = int(state.range(0));
    const ListFile &file = listFile(count);
    RecordStore store(cp1252());
    store.setPaths(file.path, store.tempPath());
    store.OpenRecordFile();
    PrintChoices choices;
    QTemporaryDir out;
    qint64 size = 0;
    const bool peakReset = resetPeakRss();
    const double cpuBefore = processCpuSeconds();
    const double layoutBefore = threadCpuSeconds();
    for (auto _ : state) {
        const QString path = out.filePath(QStringLiteral("list.pdf"));
        {
            QPdfWriter writer(path);
            setUpWriter(writer);
            PainterCanvas canvas(writer);
            PrintCursor cursor;
            PrintDocument(
                canvas, cursor, cp1252(), choices, file.names,
                [&](const QStringList &names, FieldSet fields) { return scanOnce(store, names, fields); },
                {});
        }
        size = QFileInfo(path).size();
    }
    const double all = processCpuSeconds() - cpuBefore;
    const double layout = threadCpuSeconds() - layoutBefore;
    state.counters["cpu_all_s"] = all / double(state.iterations());
    state.counters["cpu_layout_s"] = layout / double(state.iterations());
    state.counters["cpu_drawing_s"] = (all - layout) / double(state.iterations());
    state.counters["pdf_bytes"] = double(size);
    state.counters["peak_rss_mb"] = peakReset ? peakRssSinceResetMb() : peakRssMb();
    state.SetItemsProcessed(state.iterations() * count);
}

// The reference: the list's texts and pages taken from the layout once (untimed), then drawn with
// nothing but QPainter::drawText, the font set only where it changes.
void bareDrawTextToPdf(benchmark::State &state) {
    const int count = int(state.range(0));
    const ListFile &file = listFile(count);
    RecordStore store(cp1252());
    store.setPaths(file.path, store.tempPath());
    store.OpenRecordFile();
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("bare.pdf"));
    RecordingCanvas recorded;
    {
        // The page in 600-dpi pixels, so that the pages break where the real list's do.
        QPdfWriter writer(path);
        setUpWriter(writer);
        const QRect page = writer.pageLayout().paintRectPixels(600);
        recorded.width = page.width();
        recorded.height = page.height();
    }
    PrintCursor cursor;
    PrintDocument(recorded, cursor, cp1252(), PrintChoices{}, file.names,
                  [&](const QStringList &names, FieldSet fields) { return scanOnce(store, names, fields); },
                  {});
    qint64 size = 0;
    const bool peakReset = resetPeakRss();
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        {
            QPdfWriter writer(path);
            setUpWriter(writer);
            QPainter painter(&writer);
            QString face;
            int pixels = 0;
            int ascent = 0;
            for (const CanvasOp &op : std::as_const(recorded.ops)) {
                if (op.kind == CanvasOp::NewPage) {
                    writer.newPage();
                } else if (op.kind == CanvasOp::Text) {
                    if (op.fontName != face || op.fontPixels != pixels) {
                        face = op.fontName;
                        pixels = op.fontPixels;
                        QFont font(face);
                        font.setPixelSize(pixels);
                        painter.setFont(font);
                        ascent = painter.fontMetrics().ascent();
                    }
                    painter.drawText(op.x, op.y + ascent, op.text);
                }
            }
        }
        size = QFileInfo(path).size();
    }
    state.counters["cpu_all_s"] = (processCpuSeconds() - cpuBefore) / double(state.iterations());
    state.counters["pdf_bytes"] = double(size);
    state.counters["peak_rss_mb"] = peakReset ? peakRssSinceResetMb() : peakRssMb();
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

int main(int argc, char **argv) {
    // Fonts for the PDF need a Gui application; no screen is used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // 10,000 for a profiler's run (--benchmark_filter='AddressList/Pdf/10000').
    for (const int count : {10000, 100000}) {
        benchmark::RegisterBenchmark("AddressList/Pdf", printListToPdf)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark("AddressList/PdfBare", bareDrawTextToPdf)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::RegisterBenchmark("AddressList/ScanOnce", printList<scanOnce>)
        ->Arg(10000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AddressList/EntryByEntry", printList<entryByEntry>)
        ->Arg(10000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("AddressList/ScanOnce", printList<scanOnce>)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
    return bench::runBenchmarks(argc, argv);
}

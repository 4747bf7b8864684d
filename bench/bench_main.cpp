// The main window at 1,000, 10,000, 100,000 and 1,000,000 contacts: the start-up fill, a click on
// the last entry and a search keystroke, each beside the naive way (a read per record, a sorted
// insertion per name) in the same run. The naive fill stops at 100,000: at a million its sorted
// insertions would take many minutes.

#include "core/contact.h"
#include "core/name_index.h"
#include "store/codepage.h"
#include "store/record.h"
#include "store/record_store.h"
#include "ui/main/main_window.h"

#include "benchmark_run.h"
#include "record_folders.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>

using namespace kartolino;

namespace {

const CodePage &codePage() {
    return *CodePage::byNumber(1252);
}

// A name sorting last under every collation, written as the file's last record: the click and the
// keystroke then scan the whole file, the worst case.
const QString LastName = QStringLiteral("Zzzz Zuletzt");

// A folder with "Records.dat" of n contacts, made once per size.
const QString &dataFolder(int n) {
    static bench::RecordFolders folders([](int i, int count, std::mt19937 &random) {
        static const char *const first[] = {"Anna", "Bernd", "Clara", "Dieter", "Emil",
                                            "Jörg", "Ömer",  "Ute",   "Zoe"};
        static const char *const syllables[] = {"ber", "mül", "sch", "ler", "ma", "ß",
                                                "ke",  "rau", "ä",   "li",  "to", "wa"};
        QString surname;
        for (int s = 0; s < 3; ++s)
            surname += QString::fromUtf8(syllables[random() % std::size(syllables)]);
        surname[0] = surname[0].toUpper();
        Contact c;
        c.Name = i == count - 1
                     ? LastName
                     : surname + QStringLiteral(", ") +
                           QString::fromUtf8(first[random() % std::size(first)]) + QString::number(i);
        c.Anschrift = QStringLiteral("Hauptstraße %1\r\n12345 Musterstadt").arg(i);
        c.Telefon = QStringLiteral("030 %1").arg(random() % 1000000);
        c.EMail = QStringLiteral("kontakt%1@example.org").arg(i);
        c.Bemerkung = QStringLiteral("Bemerkung zu Kontakt %1").arg(i);
        return c;
    });
    return folders.folder(n);
}

void openStore(RecordStore &store, int n) {
    store.setPaths(QDir(dataFolder(n)).filePath(QStringLiteral("Records.dat")), store.tempPath());
    store.setPaths(store.dataPath(), QDir(dataFolder(n)).filePath(QStringLiteral("RecTemp.dat")));
    store.OpenRecordFile();
    store.CountRecords();
}

// The naive look-up: one read and one conversion per record, from position 0.
int naiveFind(RecordStore &store, const QString &name, int limit) {
    for (int p = 0; p < limit; ++p) {
        store.ReadRecordAt(p);
        if (readField(store.recordBuffer().Name, codePage()) == name)
            return p;
    }
    return -1;
}

// ---- start-up fill -----------------------------------------------------------------------------

void BM_Fill(benchmark::State &state) {
    const int n = int(state.range(0));
    dataFolder(n);
    for (auto _ : state) {
        RecordStore store(codePage());
        openStore(store, n);
        NameIndex model;
        model.assign(store.ReadAllNames());
        benchmark::DoNotOptimize(model.count());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_FillNaive(benchmark::State &state) {
    const int n = int(state.range(0));
    dataFolder(n);
    for (auto _ : state) {
        RecordStore store(codePage());
        openStore(store, n);
        NameIndex model;
        for (int p = 0; p < store.recordCount(); ++p) {
            store.ReadRecordAt(p);
            model.add(readField(store.recordBuffer().Name, codePage()));
        }
        benchmark::DoNotOptimize(model.count());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// ---- the real window: a click on the last entry and a search keystroke -------------------------

MainWindow &window(int n) {
    static std::map<int, std::unique_ptr<MainWindow>> windows;
    auto &w = windows[n];
    if (!w)
        w = std::make_unique<MainWindow>(dataFolder(n), codePage());
    return *w;
}

void BM_ClickLast(benchmark::State &state) {
    MainWindow &w = window(int(state.range(0)));
    const int last = w.names().count() - 1;
    for (auto _ : state) {
        w.names().select(last);
        w.onNameListClicked();
        benchmark::DoNotOptimize(w.shownRecordPosition());
    }
    if (w.displayedContact().Name != LastName)
        state.SkipWithError("the click showed the wrong contact");
}

void BM_ClickLastNaive(benchmark::State &state) {
    const int n = int(state.range(0));
    RecordStore store(codePage());
    openStore(store, n);
    for (auto _ : state) {
        const int p = naiveFind(store, LastName, n);
        benchmark::DoNotOptimize(readContact(store.recordBuffer(), codePage()));
        if (p != n - 1)
            state.SkipWithError("the naive look-up found the wrong record");
    }
}

// Alternates between two texts so that every step is a change; both find the last entry.
void BM_Keystroke(benchmark::State &state) {
    MainWindow &w = window(int(state.range(0)));
    auto *edit = w.findChild<QLineEdit *>(QStringLiteral("searchEdit"));
    const QString texts[] = {QStringLiteral("Zzzz"), QStringLiteral("Zzzz Z")};
    int k = 0;
    for (auto _ : state)
        edit->setText(texts[k++ & 1]);
    if (w.displayedContact().Name != LastName)
        state.SkipWithError("the search showed the wrong contact");
}

// A text the halving cannot find (an umlaut in the typed part): the scan in list order decides.
void BM_KeystrokeUmlaut(benchmark::State &state) {
    MainWindow &w = window(int(state.range(0)));
    auto *edit = w.findChild<QLineEdit *>(QStringLiteral("searchEdit"));
    const QString texts[] = {QStringLiteral("Zzzz"), QStringLiteral("Ä")};
    int k = 0;
    for (auto _ : state)
        edit->setText(texts[k++ & 1]);
}

// The naive keystroke: a prefix scan through the list, then the naive look-up.
void BM_KeystrokeNaive(benchmark::State &state) {
    const int n = int(state.range(0));
    MainWindow &w = window(n);
    RecordStore store(codePage());
    openStore(store, n);
    const QString typed = QStringLiteral("Zzzz");
    for (auto _ : state) {
        int found = -1;
        for (int i = 0; i < w.names().count() && found < 0; ++i)
            if (w.names().model().textAt(i).startsWith(typed, Qt::CaseInsensitive))
                found = i;
        const int p = naiveFind(store, w.names().text(found), n);
        benchmark::DoNotOptimize(readContact(store.recordBuffer(), codePage()));
        benchmark::DoNotOptimize(p);
    }
}

} // namespace

BENCHMARK(BM_Fill)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillNaive)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ClickLast)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClickLastNaive)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeUmlaut)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeNaive)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The windows list their files before the timing starts, not in the background.
    MainWindow::setBackgroundFrom(std::numeric_limits<int>::max());
    return bench::runBenchmarks(argc, argv);
}

// Saving a contact at 100,000 records: a new one appended and a changed one written in place, each
// as saveContact alone (write, flush, reopen, count, list) and as the whole Ok press: onOkClicked with
// the click, the name's stored form, the duplicate scan over the list, saveContact and the look-up that
// shows the saved contact. The reference in the same run is the bare write of one record with its
// flush.

#include "core/contact.h"
#include "store/codepage.h"
#include "store/record.h"
#include "store/record_store.h"
#include "ui/editor/contact_editor.h"
#include "ui/main/main_window.h"
#include "ui/main/name_list.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "benchmark_run.h"
#include "record_folders.h"
#include <benchmark/benchmark.h>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace kartolino;

namespace {

constexpr int Records = 100000;

const CodePage &codePage() {
    return *CodePage::byNumber(1252);
}

Contact sampleContact(const QString &name, int i) {
    Contact c;
    c.Name = name;
    c.Anschrift = QStringLiteral("Hauptstraße %1\r\n12345 Musterstadt").arg(i);
    c.Telefon = QStringLiteral("030 %1").arg(i);
    c.EMail = QStringLiteral("kontakt%1@example.org").arg(i);
    c.URL = QStringLiteral("http://www.example.org/%1").arg(i);
    c.Bemerkung = QStringLiteral("Bemerkung zu Kontakt %1").arg(i);
    return c;
}

// A folder with "Records.dat" of Records contacts; the last one sorts last and lies last in the
// file, so showing it scans the whole file.
QString makeDataFolder(QTemporaryDir &dir) {
    bench::writeRecordFile(dir.filePath(QStringLiteral("Records.dat")), Records, [](int i) {
        const QString name =
            i == Records - 1 ? QStringLiteral("Zzzz Zuletzt")
                             : QStringLiteral("Kontakt %1").arg(i * 7919 % Records, 6, 10, QLatin1Char('0'));
        return sampleContact(name, i);
    });
    return dir.path();
}

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> form;
    std::unique_ptr<ContactEditor> editor;     // a new contact
    std::unique_ptr<ContactEditor> editEditor; // changing the last one
    Fixture() {
        form = std::make_unique<MainWindow>(makeDataFolder(dir), codePage());
        editor = std::make_unique<ContactEditor>(form.get(), form->book());
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

int appended = 0;
// The name of the contact that lies last in the file; the Ok runs rename it.
QString lastName = QStringLiteral("Zzzz Zuletzt");
int lastRenames = 0;
// Set when a message box came up (a refused name or a file error): that run measured no save.
bool boxShown = false;

void appendOne(Fixture &f) {
    const int n = ++appended;
    f.editor->saveContact(sampleContact(QStringLiteral("Neu %1").arg(n), n));
}

// A new contact typed into the editor, then Ok.
void pressOkAppend(Fixture &f, benchmark::State &state) {
    state.PauseTiming();
    const int n = ++appended;
    f.editor->setContact(sampleContact(QStringLiteral("Neu %1").arg(n), n));
    state.ResumeTiming();
    f.editor->onOkClicked();
}

// "Bearbeiten" on the contact that lies last in the file, as selecting it would have left the
// main window.
void editLastSetUp(Fixture &f, int round) {
    const int row = f.form->book().names().findExact(lastName);
    f.form->names().select(row);
    f.editEditor = std::make_unique<ContactEditor>(f.form.get(), f.form->book(),
                                                   AddressBook::Replacing{row, Records - 1, lastName});
    f.editEditor->setContact(sampleContact(lastName, round));
}

// The last contact changed under its own name.
void editLast(Fixture &f, int round) {
    editLastSetUp(f, round);
    f.editEditor->saveContact(sampleContact(lastName, round));
}

// The last contact renamed in the editor, then Ok: a rename runs the duplicate scan over the
// whole list, which saving under the unchanged name skips, and the look-up reads to the file's end.
void pressOkEditLast(Fixture &f, benchmark::State &state, int round) {
    state.PauseTiming();
    editLastSetUp(f, round);
    const QString renamed = QStringLiteral("Zzzz Zuletzt %1").arg(++lastRenames);
    f.editEditor->findChild<QLineEdit *>(QStringLiteral("nameEdit"))->setText(renamed);
    state.ResumeTiming();
    f.editEditor->onOkClicked();
    state.PauseTiming();
    lastName = renamed;
    state.ResumeTiming();
}

void BM_AddEntryAppend(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state)
        appendOne(f);
    state.counters["records"] = f.form->book().total();
}

void BM_OkAppend(benchmark::State &state) {
    Fixture &f = fixture();
    const int before = f.form->book().total();
    for (auto _ : state)
        pressOkAppend(f, state);
    if (boxShown || f.form->book().total() != before + int(state.iterations()))
        state.SkipWithError("a save was refused or failed");
    else if (f.form->displayedContact().Name != QStringLiteral("Neu %1").arg(appended))
        state.SkipWithError("the new contact is not shown");
    state.counters["records"] = f.form->book().total();
}

void BM_AddEntryEditInPlace(benchmark::State &state) {
    Fixture &f = fixture();
    int round = 0;
    for (auto _ : state)
        editLast(f, ++round);
}

void BM_OkEditInPlace(benchmark::State &state) {
    Fixture &f = fixture();
    int round = 0;
    for (auto _ : state)
        pressOkEditLast(f, state, ++round);
    if (boxShown)
        state.SkipWithError("a save was refused or failed");
    else if (f.form->shownRecordPosition() != Records - 1 || f.form->displayedContact().Name != lastName)
        state.SkipWithError("the changed contact is not shown");
}

// The floor: one record written at the end of the same file and flushed, nothing else.
void BM_ReferenceWriteFlush(benchmark::State &state) {
    Fixture &f = fixture();
    // A copy of the data file: a write behind the open book's back would be someone else's change.
    const QString copy = QDir(f.dir.path()).filePath(QStringLiteral("Reference.dat"));
    QFile::remove(copy);
    if (!QFile::copy(QDir(f.dir.path()).filePath(QStringLiteral("Records.dat")), copy)) {
        state.SkipWithError("cannot copy the data file");
        return;
    }
    const QByteArray path = QFile::encodeName(copy);
    const int fd = ::open(path.constData(), O_RDWR);
    if (fd < 0) {
        state.SkipWithError("cannot open the data file");
        return;
    }
    TAddressRecord record;
    std::memset(&record, 0, sizeof record);
    storeContact(record, sampleContact(QStringLiteral("Roh"), 0), codePage());
    struct stat info {};
    ::fstat(fd, &info);
    const off_t end = info.st_size / off_t(RecordSize) * off_t(RecordSize);
    for (auto _ : state) {
        if (::pwrite(fd, &record, RecordSize, end) != ssize_t(RecordSize) || ::fdatasync(fd) != 0)
            state.SkipWithError("write failed");
    }
    ::close(fd);
    QFile::remove(copy);
}

} // namespace

BENCHMARK(BM_ReferenceWriteFlush)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddEntryAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OkAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddEntryEditInPlace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OkEditInPlace)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The window lists its file before the timing starts, not in the background.
    MainWindow::setBackgroundFrom(std::numeric_limits<int>::max());
    // Timers run only inside a message box's own loop here: close any box so that the run ends,
    // and mark the figures void.
    QTimer boxCloser;
    QObject::connect(&boxCloser, &QTimer::timeout, [] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            boxShown = true;
            box->close();
        }
    });
    boxCloser.start(50);
    return bench::runBenchmarks(argc, argv);
}

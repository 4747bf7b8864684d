// Address labels into a PDF file beside their reference, in one run:
//   Labels/Sheet      10,000 labels on Zweckform 3474 sheets through the label renderer
//   Labels/DrawText   (reference) the same lines as bare QPainter::drawText calls at fixed places,
//                     no fitting, no clipping, same pages

#include "core/contact.h"
#include "print/label_layout.h"
#include "print/label_sheets.h"
#include "print/page_canvas.h"

#include "benchmark_run.h"
#include "label_sheet_benchmark.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

using namespace kartolino;

namespace {

// The numbers come from the loop index, so each run draws the same texts. The CR LF in the address
// makes two lines, which gives three lines per label with the name.
QList<Contact> contacts(int count) {
    QList<Contact> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        Contact c;
        c.Name = QStringLiteral("Müller-Lüdenscheidt %1").arg(i);
        c.Anschrift = QStringLiteral("Hauptstraße %1\r\n50667 Köln").arg(i);
        list << c;
    }
    return list;
}

// The result is dereferenced at once, so the text must match a sheet's name exactly, including the
// multiplication sign.
const LabelSheet &sheet() {
    return *findLabelSheet(QStringLiteral("Zweckform 3474 (70 × 37 mm)"));
}

void sheetToPdf(benchmark::State &state) {
    bench::labelSheetBenchmark(state, contacts(int(state.range(0))));
}

// The writer and painter are made anew in each pass, so the time includes starting and finishing
// the PDF. The painter is declared after the writer and therefore ends before it.
void bareDrawText(benchmark::State &state) {
    const QList<Contact> list = contacts(int(state.range(0)));
    QTemporaryDir dir;
    const LabelSheet &s = sheet();
    // Pixels per millimetre: the sheet's measures are in millimetres, the drawing calls take
    // pixels.
    const double px = DesignResolution / 25.4;
    for (auto _ : state) {
        QPdfWriter writer(dir.filePath(QStringLiteral("bare.pdf")));
        bench::setUpPdfWriter(writer);
        QPainter painter(&writer);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(83);
        painter.setFont(font);
        int slot = 0;
        for (const Contact &c : list) {
            // The page is turned only when another label follows, so a full last sheet leaves no
            // empty page behind.
            if (slot == s.labelsPerPage()) {
                writer.newPage();
                slot = 0;
            }
            // The remainder gives the column and the whole quotient the row: with three columns,
            // slot 4 lies in column 1 of row 1, counted from 0. The 3 is an inset in millimetres
            // from the label's edge.
            const int x = int((s.left + slot % s.columns * s.pitchX + 3) * px);
            // drawText places the baseline, not the top, so the font's 83 pixels are added to
            // bring the first line below the inset.
            const int y = int((s.top + slot / s.columns * s.pitchY + 3) * px) + 83;
            painter.drawText(x, y, c.Name);
            const QStringList lines = c.Anschrift.split(QStringLiteral("\r\n"));
            // Address lines follow at 100-pixel steps below the name: y + 100, then y + 200.
            for (qsizetype i = 0; i < lines.size(); ++i)
                painter.drawText(x, y + int(100 * (i + 1)), lines[i]);
            ++slot;
        }
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    benchmark::RegisterBenchmark("Labels/Sheet", sheetToPdf)->Arg(10000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Labels/DrawText", bareDrawText)->Arg(10000)->Unit(benchmark::kMillisecond);
    return bench::runBenchmarks(argc, argv);
}

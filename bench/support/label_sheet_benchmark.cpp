#include "label_sheet_benchmark.h"

#include "print/label_layout.h"
#include "print/label_sheets.h"
#include "print/page_canvas.h"

#include <QPageLayout>
#include <QPdfWriter>
#include <QTemporaryDir>

namespace kartolino::bench {

void setUpPdfWriter(QPdfWriter &writer, const QPageSize &paper) {
    writer.setResolution(DesignResolution);
    writer.setPageSize(paper);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

void labelSheetBenchmark(benchmark::State &state, const QList<Contact> &contacts) {
    QTemporaryDir dir;
    LabelOptions options;
    options.sheet = *findLabelSheet(QStringLiteral("Zweckform 3474 (70 × 37 mm)"));
    LabelRun run;
    for (auto _ : state) {
        QPdfWriter writer(dir.filePath(QStringLiteral("labels.pdf")));
        setUpPdfWriter(writer);
        PainterCanvas canvas(writer);
        run = PrintLabels(canvas, options, contacts);
    }
    if (run.labels != contacts.size())
        state.SkipWithError("not every label was printed");
    state.SetItemsProcessed(state.iterations() * contacts.size());
}

} // namespace kartolino::bench

#pragma once
// What the PDF benchmarks share: the PDF writer set up as the program sets up its own, and the
// label renderer's figure on a Zweckform 3474 sheet, timed alone or as a reference.

#include "core/contact.h"

#include <QList>
#include <QPageSize>
#include <benchmark/benchmark.h>

class QPdfWriter;

namespace kartolino::bench {

// The layouts' design resolution, `paper` without margins.
void setUpPdfWriter(QPdfWriter &writer, const QPageSize &paper = QPageSize(QPageSize::A4));

// One label each of `contacts` per iteration into a PDF file; an error when a label is missing.
void labelSheetBenchmark(benchmark::State &state, const QList<Contact> &contacts);

} // namespace kartolino::bench

// Serienbrief into a PDF file beside address labels, in one run:
//   Letters/OnePage    1,000 one-page DIN 5008 letters (window address, sender, date, subject,
//                      salutation, a body of about 150 words with fields) through the letter layout
//   Letters/Labels     (reference) 1,000 labels on Zweckform 3474 sheets through the label renderer
//   Letters/Envelopes  1,000 DL envelopes, one page each

#include "core/contact.h"
#include "print/label_layout.h"
#include "print/label_sheets.h"
#include "print/letter_layout.h"
#include "print/page_canvas.h"

#include "benchmark_run.h"
#include "label_sheet_benchmark.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPageLayout>
#include <QPdfWriter>
#include <QTemporaryDir>

using namespace kartolino;

namespace {

// Every contact has a telephone number and an e-mail address because the letter's body refers to
// both. The names carry a comma before the first name, which the letter's name order has to deal
// with.
QList<Contact> contacts(int count) {
    QList<Contact> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        Contact c;
        c.Name = QStringLiteral("Müller-Lüdenscheidt %1, Zoë").arg(i);
        c.Anschrift = QStringLiteral("Hauptstraße %1\r\n50667 Köln").arg(i);
        // Starting at 100000 keeps the number at six digits, so its width hardly varies between
        // letters: 1,000 contacts run from 100000 to 100999.
        c.Telefon = QStringLiteral("0221 %1").arg(100000 + i);
        c.EMail = QStringLiteral("kunde%1@example.org").arg(i);
        list << c;
    }
    return list;
}

LetterOptions letter() {
    LetterOptions options;
    options.sender = {QStringLiteral("Musterbüro GmbH"), QStringLiteral("Postfach 12"),
                      QStringLiteral("10115 Berlin")};
    options.datePlace = QStringLiteral("Berlin");
    // A fixed date keeps the letters the same from run to run.
    options.date = QDate(2026, 12, 16);
    options.subject = QStringLiteral("Ihre Bestellung vom 1. Dezember");
    options.salutation = QStringLiteral("Guten Tag {Name},");
    options.nameOrder = NameOrder::FirstLast;
    // The fields in braces stand in the repeated paragraph, so each letter needs its own text for
    // every repetition. The closing space separates the two copies that are joined without a blank
    // line.
    const QString paragraph = QStringLiteral(
        "vielen Dank für Ihre Bestellung. Wir haben sie erhalten und werden sie in den nächsten Tagen "
        "bearbeiten. Sollten Sie Fragen haben, erreichen Sie uns unter der bekannten Nummer; wir rufen Sie "
        "gern unter {Telefon} zurück oder schreiben Ihnen an {Email}. ");
    // Four copies make three paragraphs, the first twice as long. Lengthening the text can push a
    // letter onto a second page, which fails the page check in lettersToPdf.
    options.body = paragraph + paragraph + QStringLiteral("\n\n") + paragraph + QStringLiteral("\n\n") +
                   paragraph + QStringLiteral("\n\nMit freundlichen Grüßen\n\nMusterbüro GmbH");
    return options;
}

void lettersToPdf(benchmark::State &state) {
    const QList<Contact> list = contacts(int(state.range(0)));
    const LetterOptions options = letter();
    QTemporaryDir dir;
    // Declared outside the loop so that the last pass's result can be checked once the timing is
    // over.
    LetterRun run;
    for (auto _ : state) {
        QPdfWriter writer(dir.filePath(QStringLiteral("letters.pdf")));
        bench::setUpPdfWriter(writer);
        // The canvas draws on the writer, so it is declared after it and goes first at the end of
        // each pass.
        PainterCanvas canvas(writer);
        run = PrintLetters(canvas, options, list);
    }
    // With 1,000 contacts, a single letter running over would give 1,001 pages and report an error
    // instead of a time for a different amount of work.
    if (run.pages != list.size())
        state.SkipWithError("the letters did not take one page each");
    state.SetItemsProcessed(state.iterations() * list.size());
}

// Uses this file's contacts, so the reference has the same names and addresses as the letters.
void labelsToPdf(benchmark::State &state) {
    bench::labelSheetBenchmark(state, contacts(int(state.range(0))));
}

void envelopesToPdf(benchmark::State &state) {
    const QList<Contact> list = contacts(int(state.range(0)));
    QTemporaryDir dir;
    LabelRun run;
    for (auto _ : state) {
        QPdfWriter writer(dir.filePath(QStringLiteral("envelopes.pdf")));
        // The page takes the envelope's own size, given in millimetres, so one page is one
        // envelope.
        bench::setUpPdfWriter(writer, QPageSize(envelopeSize(EnvelopeSize::DL), QPageSize::Millimeter));
        PainterCanvas canvas(writer);
        run = PrintEnvelopes(canvas, list, {QStringLiteral("Musterbüro GmbH"), QStringLiteral("Postfach 12")},
                             EnvelopeSize::DL);
    }
    // The page count stands for the envelopes here, as each contact takes one page.
    if (run.pages != list.size())
        state.SkipWithError("not every envelope was printed");
    // Counts one item per contact and pass, so the three benchmarks' rates can be compared per
    // contact.
    state.SetItemsProcessed(state.iterations() * list.size());
}

} // namespace

int main(int argc, char **argv) {
    // Fonts and text layout in Qt need a QGuiApplication, so it is made before any benchmark runs.
    QGuiApplication app(argc, argv);
    benchmark::RegisterBenchmark("Letters/OnePage", lettersToPdf)->Arg(1000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Letters/Labels", labelsToPdf)->Arg(1000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Letters/Envelopes", envelopesToPdf)
        ->Arg(1000)
        ->Unit(benchmark::kMillisecond);
    return bench::runBenchmarks(argc, argv);
}

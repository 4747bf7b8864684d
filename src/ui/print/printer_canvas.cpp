/*
 * Holds the one printer of the run and adds printer checks to the painter canvas. A job meets the
 * full check in setPortrait, which tells a busy, an unchosen and an unavailable printer apart;
 * measuring text and beginning the document check validity once more. Page breaks let events
 * through, so other code can run in the middle of a job.
 */
#include "ui/print/printer_canvas.h"

#include <QCoreApplication>
#include <QFile>
#include <QPrinter>

namespace kartolino {

namespace {

QPrinter *runPrinter = nullptr;

} // namespace

QPrinter &CurrentPrinter() {
    if (!runPrinter) {
        runPrinter = new QPrinter(QPrinter::HighResolution);
        if (runPrinter->outputFormat() == QPrinter::PdfFormat)
            runPrinter->setResolution(PdfResolution);
        // The printer belongs to the application; it goes before the application does.
        qAddPostRoutine([] {
            delete runPrinter;
            runPrinter = nullptr;
        });
    }
    return *runPrinter;
}

PrinterCanvas::PrinterCanvas(QPrinter &printer) : PainterCanvas(printer), printer_(printer) {}

void PrinterCanvas::requireValid() const {
    if (!printer_.isValid())
        throw PrintError(QString::fromUtf8(InvalidPrinterText));
}

void PrinterCanvas::setPortrait() {
    // Another job's painter on the run's printer counts as well as this canvas's own.
    if (documentOpen() || printer_.paintingActive())
        throw PrintError(QString::fromUtf8(PrintingText));
    // Without any printer Qt falls back to PDF output with an empty file name, so for PDF the file
    // name decides whether something was chosen, otherwise the printer name.
    const bool chosen = printer_.outputFormat() == QPrinter::PdfFormat ? !printer_.outputFileName().isEmpty()
                                                                       : !printer_.printerName().isEmpty();
    if (!chosen)
        throw PrintError(QString::fromUtf8(NoDefaultPrinterText));
    if (!printer_.isValid())
        throw PrintError(QString::fromUtf8(PrinterNotAvailableText));
    PainterCanvas::setPortrait();
}

int PrinterCanvas::textWidth(const QString &text) {
    requireValid();
    return PainterCanvas::textWidth(text);
}

void PrinterCanvas::beginDoc() {
    requireValid();
    printer_.setDocName(QString());
    PainterCanvas::beginDoc();
}

void PrinterCanvas::newPage() {
    PainterCanvas::newPage();
    if (documentOpen())
        QCoreApplication::processEvents();
}

void PrinterCanvas::abortDoc() {
    // Makes a second call harmless, for instance when the layout has already dropped the document
    // before the caller does.
    if (!documentOpen())
        return;
    // The printer is asked while the document is still open; its answer decides below whether a
    // PDF file remains to be removed.
    const bool aborted = printer_.abort();
    PainterCanvas::abortDoc();
    // The PDF engine cannot abort: drop the unfinished file it wrote instead.
    if (!aborted && printer_.outputFormat() == QPrinter::PdfFormat && !printer_.outputFileName().isEmpty())
        QFile::remove(printer_.outputFileName());
}

} // namespace kartolino

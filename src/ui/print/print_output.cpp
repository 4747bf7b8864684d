/*
 * Runs a drawing job against a PDF file, the run's printer or a preview window. For the first two
 * the job draws on a ProgressCanvas, which hands each call to the real canvas and uses the page
 * breaks to count pages and notice a cancel. A cancel travels as PrintCancelled up through the job
 * to writePdf or printWithProgress, which drop the open document and return false. The preview has
 * no progress canvas and carries failures out of its paint handler by hand.
 */
#include "ui/print/print_output.h"

#include "ui/print/printer_canvas.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>

#include <exception>

namespace kartolino {

ProgressCanvas::ProgressCanvas(PageCanvas &target, QWidget *parent)
    : target_(target), dialog_(std::make_unique<QProgressDialog>(QStringLiteral("Seiten werden erstellt…"),
                                                                 QStringLiteral("Abbrechen"), 0, 0, parent)) {
    dialog_->setWindowTitle(QStringLiteral("Kartolino"));
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setMinimumDuration(500);
    // With minimum and maximum both 0, setValue(0) already counts as the end; auto reset would
    // start the dialog over at every page.
    dialog_->setAutoReset(false);
    dialog_->setAutoClose(false);
}

ProgressCanvas::~ProgressCanvas() = default;

void ProgressCanvas::newPage() {
    ++pages_;
    dialog_->setLabelText(pages_ == 1 ? QStringLiteral("1 Seite fertig")
                                      : QStringLiteral("%1 Seiten fertig").arg(pages_));
    // A busy bar: the number of pages is not known ahead. setValue lets events through.
    dialog_->setValue(0);
    QCoreApplication::processEvents();
    // Thrown before the target is told, so that a cancelled job begins no further page.
    if (dialog_->wasCanceled())
        throw PrintCancelled{};
    target_.newPage();
}

bool writePdf(QWidget *parent, const QString &path, const CanvasJob &job, const QPageSize &size) {
    {
        // A clearer message than the painter's for a folder without write access.
        QFile probe(path);
        // Opening for writing creates the file or empties an existing one; the probe closes with
        // this block, before the writer opens the same path.
        if (!probe.open(QIODevice::WriteOnly))
            throw PrintError(QStringLiteral("Die Datei %1 kann nicht geschrieben werden").arg(path));
    }
    bool finished = false;
    {
        QPdfWriter writer(path);
        writer.setCreator(QStringLiteral("Kartolino"));
        writer.setResolution(DesignResolution);
        writer.setPageSize(size);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        PainterCanvas pdf(writer);
        ProgressCanvas canvas(pdf, parent);
        try {
            job(canvas);
            finished = true;
        } catch (const PrintCancelled &) {
            if (pdf.documentOpen())
                pdf.abortDoc();
        } catch (...) {
            if (pdf.documentOpen())
                pdf.abortDoc();
            QFile::remove(path);
            throw;
        }
    }
    // The writer was destroyed with the block above, so the file is closed when it is removed.
    if (!finished)
        QFile::remove(path);
    return finished;
}

bool printWithProgress(QWidget *parent, const CanvasJob &job, const std::optional<QPageSize> &paper) {
    QPrinter &device = CurrentPrinter();
    const QPageSize ownPaper = device.pageLayout().pageSize();
    if (paper)
        device.setPageSize(*paper);
    // Declared before the canvases and therefore destroyed after them: the paper is put back once
    // they are gone, on a normal return as well as on an exception.
    struct Restore {
        QPrinter &device;
        QPageSize paper;
        bool active;
        ~Restore() {
            if (active)
                device.setPageSize(paper);
        }
    } restore{device, ownPaper, paper.has_value()};
    PrinterCanvas printer(device);
    ProgressCanvas canvas(printer, parent);
    try {
        job(canvas);
        return true;
    } catch (const PrintCancelled &) {
        if (printer.documentOpen())
            printer.abortDoc();
        return false;
    }
}

void showPrintPreview(QWidget *parent, const CanvasJob &job, const QPageSize &size) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(size);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(QStringLiteral("Druckvorschau"));
    // A failure must not pass through the event loop: the preview closes and it is passed on.
    std::exception_ptr failure;
    // The preview may ask for the pages more than once, so the job must be repeatable, and only
    // the first failure is kept. The close is queued to let this handler return first.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter *target) {
        PainterCanvas canvas(*target);
        try {
            job(canvas);
        } catch (...) {
            if (canvas.documentOpen())
                canvas.abortDoc();
            if (!failure)
                failure = std::current_exception();
            QMetaObject::invokeMethod(&preview, &QDialog::reject, Qt::QueuedConnection);
        }
    });
    preview.exec();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace kartolino

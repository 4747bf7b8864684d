#pragma once
// Where a drawn document goes besides the printer: a preview window or a PDF file; and the
// progress of a long job, with a button to cancel it.

#include "print/page_canvas.h"

#include <QPageSize>
#include <functional>
#include <memory>
#include <optional>

class QProgressDialog;
class QWidget;

namespace kartolino {

// Draws one whole document (begin to end) on the canvas it is given.
using CanvasJob = std::function<void(PageCanvas &canvas)>;

// Thrown from newPage() once the user pressed "Abbrechen"; the layouts drop the document on it.
struct PrintCancelled {};

// Passes everything on to `target` and shows the pages done in a progress dialog over `parent`;
// between pages the windows take input. The dialog appears only for jobs that take a while.
class ProgressCanvas final : public PageCanvas {
public:
    ProgressCanvas(PageCanvas &target, QWidget *parent);
    ~ProgressCanvas() override;

    QProgressDialog &dialog() { return *dialog_; }
    int pagesDone() const { return pages_; }

    void setPortrait() override { target_.setPortrait(); }
    int pageWidth() override { return target_.pageWidth(); }
    int pageHeight() override { return target_.pageHeight(); }
    void setFontName(const QString &face) override { target_.setFontName(face); }
    void setFontSize(int points) override { target_.setFontSize(points); }
    int textWidth(const QString &text) override { return target_.textWidth(text); }
    void beginDoc() override { target_.beginDoc(); }
    void textOut(int x, int y, const QString &text) override { target_.textOut(x, y, text); }
    void line(int x1, int y1, int x2, int y2) override { target_.line(x1, y1, x2, y2); }
    // Counts the finished page, lets events through, and throws PrintCancelled when cancelled.
    void newPage() override;
    void endDoc() override { target_.endDoc(); }
    void abortDoc() override { target_.abortDoc(); }
    bool documentOpen() const override { return target_.documentOpen(); }
    void setBold(bool bold) override { target_.setBold(bold); }
    void setUnderline(bool underline) override { target_.setUnderline(underline); }
    void setClip(const QRect &area) override { target_.setClip(area); }
    QPoint paperOffset() override { return target_.paperOffset(); }

private:
    PageCanvas &target_;
    std::unique_ptr<QProgressDialog> dialog_;
    int pages_ = 0;
};

// Writes the job into a new PDF file at `path` (portrait, no margins: positions are the paper's),
// with progress. Returns false when the user cancelled; the unfinished file is removed then.
// Throws PrintError when the file cannot be written; the job's own failures are passed on.
bool writePdf(QWidget *parent, const QString &path, const CanvasJob &job,
              const QPageSize &size = QPageSize(QPageSize::A4));

// Prints the job on the run's printer with progress, on `paper` when given (the printer's own
// paper comes back afterwards). Returns false when cancelled.
bool printWithProgress(QWidget *parent, const CanvasJob &job, const std::optional<QPageSize> &paper = {});

// Shows the job in Qt's print preview (paging, zoom, printing from there); returns when closed.
void showPrintPreview(QWidget *parent, const CanvasJob &job,
                      const QPageSize &size = QPageSize(QPageSize::A4));

} // namespace kartolino

#pragma once
// The drawing surface of one printed document. The layouts draw in the pixels of a 600-dpi page,
// (0, 0) at the top-left corner of the printable area; a canvas over a device of another
// resolution scales them, so that every device prints the same page.

#include "store/user_error.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>

class QPagedPaintDevice;

namespace kartolino {

// A failure of the printing service, with the German text for the user (without a full stop).
class PrintError : public UserError {
public:
    using UserError::UserError;
};

inline constexpr const char *PrintingText = "Der Druckvorgang läuft";
inline constexpr const char *InvalidPrinterText = "Der ausgewählte Drucker ist ungültig";

// The resolution the layouts are drawn in: that of a common laser printer.
inline constexpr int DesignResolution = 600;

class PageCanvas {
public:
    virtual ~PageCanvas() = default;

    // Between documents only; refused with PrintingText while a document is open.
    virtual void setPortrait() = 0;
    // The printable area in 600-dpi pixels.
    virtual int pageWidth() = 0;
    virtual int pageHeight() = 0;
    virtual void setFontName(const QString &face) = 0;
    // A size in points becomes a character height of points × dpi ÷ 72 pixels, rounded.
    virtual void setFontSize(int points) = 0;
    // Width of the text in the current font, also before a document is begun.
    virtual int textWidth(const QString &text) = 0;
    virtual void beginDoc() = 0;
    // The top-left corner of the text's cell at (x, y); the cell is filled white.
    virtual void textOut(int x, int y, const QString &text) = 0;
    // A solid black line one 600-dpi pixel wide.
    virtual void line(int x1, int y1, int x2, int y2) = 0;
    virtual void newPage() = 0;
    virtual void endDoc() = 0;
    // Drops the open document without printing it (after a failure while drawing).
    virtual void abortDoc() = 0;
    virtual bool documentOpen() const = 0;

    // Label printing: a canvas that cannot show these ignores them, and its page begins at the
    // paper's corner.
    virtual void setBold(bool) {}
    virtual void setUnderline(bool) {}
    // Keeps the following texts and lines inside `area` (600-dpi pixels); an empty one ends it.
    virtual void setClip(const QRect &) {}
    // Where the printable area's top-left corner lies on the paper, in 600-dpi pixels.
    virtual QPoint paperOffset() { return {}; }
};

// Holds a document open on a canvas for one print job: a job that leaves early (a failure, a
// cancel) drops the half document; only finish() prints it.
class DocumentGuard {
public:
    explicit DocumentGuard(PageCanvas &canvas) : canvas_(canvas) {}
    DocumentGuard(const DocumentGuard &) = delete;
    DocumentGuard &operator=(const DocumentGuard &) = delete;
    ~DocumentGuard() {
        if (canvas_.documentOpen()) {
            try {
                canvas_.abortDoc();
            } catch (...) {
                // Already leaving with the reason the job failed; that one is told.
            }
        }
    }
    void finish() { canvas_.endDoc(); }

private:
    PageCanvas &canvas_;
};

// A canvas over a paged device: a printer, a PDF writer. One per document; the device outlives it.
class PainterCanvas : public PageCanvas {
public:
    explicit PainterCanvas(QPagedPaintDevice &device);
    ~PainterCanvas() override;
    PainterCanvas(const PainterCanvas &) = delete;
    PainterCanvas &operator=(const PainterCanvas &) = delete;

    void setPortrait() override;
    int pageWidth() override;
    int pageHeight() override;
    void setFontName(const QString &face) override;
    void setFontSize(int points) override;
    int textWidth(const QString &text) override;
    void beginDoc() override;
    void textOut(int x, int y, const QString &text) override;
    void line(int x1, int y1, int x2, int y2) override;
    void newPage() override;
    void endDoc() override;
    // Ends the painter; what the device made of the pages so far is the device's affair.
    void abortDoc() override;
    bool documentOpen() const override;
    void setBold(bool bold) override;
    void setUnderline(bool underline) override;
    void setClip(const QRect &area) override;
    QPoint paperOffset() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace kartolino

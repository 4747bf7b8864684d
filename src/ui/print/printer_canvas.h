#pragma once
// The printer of the run and a page canvas over it for one print job: the checks that need to
// know it is a printer, and the windows kept responsive between pages.

#include "print/page_canvas.h"

class QPrinter;

namespace kartolino {

inline constexpr const char *NoDefaultPrinterText = "Zur Zeit ist kein Standard-Drucker gewählt";
inline constexpr const char *PrinterNotAvailableText = "Operation auf ausgewähltem Drucker nicht verfügbar";

// The resolution of PDF output.
inline constexpr int PdfResolution = DesignResolution;

// The printer of the whole run: the system's default printer unless the printer setup dialog
// chose another (or a PDF file). One object, created on first use.
QPrinter &CurrentPrinter();

class PrinterCanvas final : public PainterCanvas {
public:
    explicit PrinterCanvas(QPrinter &printer);

    // Refused with PrintingText while any job paints on the printer, with NoDefaultPrinterText
    // when none is chosen and PrinterNotAvailableText when the chosen one is not valid.
    void setPortrait() override;
    // InvalidPrinterText when the printer is not valid.
    int textWidth(const QString &text) override;
    void beginDoc() override;
    // Lets the windows repaint and take input while the service takes the finished page.
    void newPage() override;
    // Cancels the job; a PDF file the printer cannot cancel is removed.
    void abortDoc() override;

private:
    void requireValid() const;
    QPrinter &printer_;
};

} // namespace kartolino

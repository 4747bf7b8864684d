#pragma once
// The drawing surface of one printed document: the current printer, or a recording surface on
// which the page layouts run without a printer. Coordinates are device pixels of the printable
// area, (0, 0) at its top-left corner, never scaled to the resolution.

#include <QString>
#include <exception>
#include <memory>
#include <string>

class QPrinter;

namespace kartolino {

// A failure of the printing service, with the German text for the user (without a full stop).
class PrintError : public std::exception {
public:
    explicit PrintError(QString message) : message_(std::move(message)), what_(message_.toStdString()) {}
    const QString &message() const { return message_; }
    const char *what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::string what_;
};

// The service's texts.
inline constexpr const char *NoDefaultPrinterText = "Zur Zeit ist kein Standard-Drucker gewählt";
inline constexpr const char *PrinterNotAvailableText = "Operation auf ausgewähltem Drucker nicht verfügbar";
inline constexpr const char *InvalidPrinterText = "Der ausgewählte Drucker ist ungültig";
inline constexpr const char *PrintingText = "Der Druckvorgang läuft";

class PageCanvas {
public:
    virtual ~PageCanvas() = default;

    // Between documents only; refused with PrintingText while a document is open.
    virtual void setPortrait() = 0;
    virtual int pageWidth() = 0;
    virtual int pageHeight() = 0;
    virtual void setFontName(const QString &face) = 0;
    // A size in points becomes a character height of points × vertical dpi ÷ 72, rounded.
    virtual void setFontSize(int points) = 0;
    // Width of the text in the current font, also before a document is begun.
    virtual int textWidth(const QString &text) = 0;
    virtual void beginDoc() = 0;
    // The top-left corner of the text's cell at (x, y); the cell is filled white.
    virtual void textOut(int x, int y, const QString &text) = 0;
    // A solid black line one device pixel wide.
    virtual void line(int x1, int y1, int x2, int y2) = 0;
    virtual void newPage() = 0;
    virtual void endDoc() = 0;
    // Drops the open document without printing it (after a failure while drawing).
    virtual void abortDoc() = 0;
    virtual bool documentOpen() const = 0;
};

// The resolution of PDF output: that of a common laser printer, at which the fixed line step of
// the layouts leaves room between the lines and every column lies on an A4 or Letter page.
inline constexpr int PdfResolution = 600;

// The printer of the whole run: the system's default printer unless the printer setup dialog
// chose another (or a PDF file). One object, created on first use.
QPrinter &CurrentPrinter();

// A canvas over a printer. Keeps the windows responsive between pages.
class PrinterCanvas final : public PageCanvas {
public:
    explicit PrinterCanvas(QPrinter &printer);
    ~PrinterCanvas() override;
    PrinterCanvas(const PrinterCanvas &) = delete;
    PrinterCanvas &operator=(const PrinterCanvas &) = delete;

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
    void abortDoc() override;
    bool documentOpen() const override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The canvas over CurrentPrinter(), shared by every print dialog of the run.
PrinterCanvas &CurrentPrinterCanvas();

} // namespace kartolino

#include "print/page_canvas.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QRect>
#include <cmath>

namespace kartolino {

namespace {

struct PrintModule {
    QPrinter printer{QPrinter::HighResolution};
    PrinterCanvas canvas{printer};
    PrintModule() {
        if (printer.outputFormat() == QPrinter::PdfFormat)
            printer.setResolution(PdfResolution);
    }
};

PrintModule *module = nullptr;

PrintModule &printModule() {
    if (!module) {
        module = new PrintModule;
        // The printer belongs to the application; it goes before the application does.
        qAddPostRoutine([] {
            delete module;
            module = nullptr;
        });
    }
    return *module;
}

} // namespace

QPrinter &CurrentPrinter() {
    return printModule().printer;
}
PrinterCanvas &CurrentPrinterCanvas() {
    return printModule().canvas;
}

struct PrinterCanvas::Private {
    QPrinter &printer;
    QPainter painter;
    QFont font;
    int points = 10;

    explicit Private(QPrinter &p) : printer(p) { font.setStyleStrategy(QFont::PreferDefault); }

    void applySize() {
        const int pixels = static_cast<int>(std::lround(points * printer.logicalDpiY() / 72.0));
        font.setPixelSize(std::max(1, pixels));
        if (painter.isActive())
            painter.setFont(font);
    }
    bool hasPrinter() const {
        if (printer.outputFormat() == QPrinter::PdfFormat)
            return !printer.outputFileName().isEmpty();
        return !printer.printerName().isEmpty();
    }
    void requireUsable() const {
        if (!printer.isValid())
            throw PrintError(QString::fromUtf8(InvalidPrinterText));
    }
};

PrinterCanvas::PrinterCanvas(QPrinter &printer) : d(std::make_unique<Private>(printer)) {
    d->applySize();
}

PrinterCanvas::~PrinterCanvas() {
    if (d->painter.isActive())
        d->painter.end();
}

void PrinterCanvas::setPortrait() {
    if (documentOpen())
        throw PrintError(QString::fromUtf8(PrintingText));
    if (!d->hasPrinter())
        throw PrintError(QString::fromUtf8(NoDefaultPrinterText));
    if (!d->printer.isValid())
        throw PrintError(QString::fromUtf8(PrinterNotAvailableText));
    d->printer.setPageOrientation(QPageLayout::Portrait);
}

int PrinterCanvas::pageWidth() {
    return d->printer.width();
}
int PrinterCanvas::pageHeight() {
    return d->printer.height();
}

void PrinterCanvas::setFontName(const QString &face) {
    d->font.setFamilies({face});
    d->applySize();
}

void PrinterCanvas::setFontSize(int points) {
    d->points = points;
    d->applySize();
}

int PrinterCanvas::textWidth(const QString &text) {
    d->requireUsable();
    return QFontMetrics(d->font, &d->printer).horizontalAdvance(text);
}

void PrinterCanvas::beginDoc() {
    d->requireUsable();
    d->printer.setDocName(QString());
    if (!d->painter.begin(&d->printer))
        throw PrintError(QString::fromUtf8(InvalidPrinterText));
    // A flat cap: Qt's PDF output turns a one-pixel pen with the default square cap into a filled
    // outline a tenth of a pixel thin.
    d->painter.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap));
    d->painter.setBackgroundMode(Qt::OpaqueMode);
    d->painter.setBackground(Qt::white);
    d->painter.setFont(d->font);
}

void PrinterCanvas::textOut(int x, int y, const QString &text) {
    if (!d->painter.isActive())
        return;
    const QFontMetrics metrics(d->font, &d->printer);
    d->painter.drawText(QPoint(x, y + metrics.ascent()), text);
}

void PrinterCanvas::line(int x1, int y1, int x2, int y2) {
    if (!d->painter.isActive())
        return;
    // Straight lines cover whole device pixels, the end point left out as on the screen: a stroke
    // centred on the pixel edge could fall on either row when the page is rasterised.
    if (y1 == y2 && x1 != x2)
        d->painter.fillRect(x1 < x2 ? QRect(x1, y1, x2 - x1, 1) : QRect(x2 + 1, y1, x1 - x2, 1), Qt::black);
    else if (x1 == x2 && y1 != y2)
        d->painter.fillRect(y1 < y2 ? QRect(x1, y1, 1, y2 - y1) : QRect(x1, y2 + 1, 1, y1 - y2), Qt::black);
    else if (x1 != x2 || y1 != y2)
        d->painter.drawLine(x1, y1, x2, y2);
}

void PrinterCanvas::newPage() {
    if (!d->painter.isActive())
        return;
    d->printer.newPage();
    // The service takes the finished page; meanwhile the windows repaint and take input.
    QCoreApplication::processEvents();
}

void PrinterCanvas::endDoc() {
    if (d->painter.isActive())
        d->painter.end();
}

void PrinterCanvas::abortDoc() {
    if (!d->painter.isActive())
        return;
    const bool aborted = d->printer.abort();
    d->painter.end();
    // The PDF engine cannot abort: drop the unfinished file it wrote instead.
    if (!aborted && d->printer.outputFormat() == QPrinter::PdfFormat &&
        !d->printer.outputFileName().isEmpty())
        QFile::remove(d->printer.outputFileName());
}

bool PrinterCanvas::documentOpen() const {
    return d->painter.isActive();
}

} // namespace kartolino

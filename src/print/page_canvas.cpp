#include "print/page_canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace kartolino {

struct PainterCanvas::Private {
    QPagedPaintDevice &device;
    QPainter painter;
    QFont font;
    int points = 10;

    explicit Private(QPagedPaintDevice &target) : device(target) {
        font.setStyleStrategy(QFont::PreferDefault);
    }

    void applySize() {
        const int pixels = static_cast<int>(std::lround(points * DesignResolution / 72.0));
        font.setPixelSize(std::max(1, pixels));
        if (painter.isActive())
            painter.setFont(font);
    }
};

PainterCanvas::PainterCanvas(QPagedPaintDevice &device) : d(std::make_unique<Private>(device)) {
    d->applySize();
}

PainterCanvas::~PainterCanvas() {
    if (d->painter.isActive())
        d->painter.end();
}

void PainterCanvas::setPortrait() {
    if (documentOpen())
        throw PrintError(QString::fromUtf8(PrintingText));
    d->device.setPageOrientation(QPageLayout::Portrait);
}

// The page in 600-dpi pixels straight from the layout: the same numbers on every device.
int PainterCanvas::pageWidth() {
    return d->device.pageLayout().paintRectPixels(DesignResolution).width();
}
int PainterCanvas::pageHeight() {
    return d->device.pageLayout().paintRectPixels(DesignResolution).height();
}

void PainterCanvas::setFontName(const QString &face) {
    d->font.setFamilies({face});
    d->applySize();
}

void PainterCanvas::setFontSize(int points) {
    d->points = points;
    d->applySize();
}

int PainterCanvas::textWidth(const QString &text) {
    return QFontMetrics(d->font, &d->device).horizontalAdvance(text);
}

void PainterCanvas::beginDoc() {
    if (!d->painter.begin(&d->device))
        throw PrintError(QString::fromUtf8(InvalidPrinterText));
    // Another resolution draws the same page: the 600-dpi pixels scaled to the device's.
    const int dpiX = d->device.logicalDpiX(), dpiY = d->device.logicalDpiY();
    if (dpiX != DesignResolution || dpiY != DesignResolution)
        d->painter.scale(dpiX / qreal(DesignResolution), dpiY / qreal(DesignResolution));
    // A flat cap: Qt's PDF output turns a one-pixel pen with the default square cap into a filled
    // outline a tenth of a pixel thin.
    d->painter.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap));
    d->painter.setBackgroundMode(Qt::OpaqueMode);
    d->painter.setBackground(Qt::white);
    d->painter.setFont(d->font);
}

void PainterCanvas::textOut(int x, int y, const QString &text) {
    if (!d->painter.isActive())
        return;
    const QFontMetrics metrics(d->font, &d->device);
    d->painter.drawText(QPoint(x, y + metrics.ascent()), text);
}

void PainterCanvas::line(int x1, int y1, int x2, int y2) {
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

void PainterCanvas::newPage() {
    if (!d->painter.isActive())
        return;
    d->device.newPage();
}

void PainterCanvas::endDoc() {
    if (d->painter.isActive())
        d->painter.end();
}

void PainterCanvas::abortDoc() {
    if (d->painter.isActive())
        d->painter.end();
}

bool PainterCanvas::documentOpen() const {
    return d->painter.isActive();
}

void PainterCanvas::setBold(bool bold) {
    d->font.setBold(bold);
    d->applySize();
}

void PainterCanvas::setUnderline(bool underline) {
    d->font.setUnderline(underline);
    d->applySize();
}

void PainterCanvas::setClip(const QRect &area) {
    if (!d->painter.isActive())
        return;
    if (area.isEmpty())
        d->painter.setClipping(false);
    else
        d->painter.setClipRect(area);
}

QPoint PainterCanvas::paperOffset() {
    return d->device.pageLayout().paintRectPixels(DesignResolution).topLeft();
}

} // namespace kartolino

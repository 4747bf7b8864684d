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
    // Device pixels per 600-dpi pixel, set when the document begins.
    qreal scaleX = 1, scaleY = 1;

    explicit Private(QPagedPaintDevice &target) : device(target) { font.setStyleStrategy(QFont::PreferDefault); }

    void applySize() {
        const int pixels = static_cast<int>(std::lround(points * DesignResolution / 72.0));
        font.setPixelSize(std::max(1, pixels));
        if (painter.isActive())
            painter.setFont(font);
    }
    bool scaled() const { return scaleX != 1 || scaleY != 1; }
    // A straight line's rectangle on the device: its edges rounded to whole device pixels, never
    // thinner than one.
    QRect onDevice(const QRect &r) const {
        const auto edge = [](int at, qreal scale) { return static_cast<int>(std::lround(at * scale)); };
        const int left = edge(r.left(), scaleX), top = edge(r.top(), scaleY);
        const int right = std::max(left + 1, edge(r.left() + r.width(), scaleX));
        const int bottom = std::max(top + 1, edge(r.top() + r.height(), scaleY));
        return QRect(left, top, right - left, bottom - top);
    }
};

PainterCanvas::PainterCanvas(QPagedPaintDevice &device) : d(std::make_unique<Private>(device)) {
    d->applySize();
}

PainterCanvas::~PainterCanvas() {
    if (d->painter.isActive())
        d->painter.end();
}

QPagedPaintDevice &PainterCanvas::device() const {
    return d->device;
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
    d->scaleX = d->device.logicalDpiX() / qreal(DesignResolution);
    d->scaleY = d->device.logicalDpiY() / qreal(DesignResolution);
    if (d->scaled())
        d->painter.scale(d->scaleX, d->scaleY);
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
    QRect straight;
    if (y1 == y2 && x1 != x2)
        straight = x1 < x2 ? QRect(x1, y1, x2 - x1, 1) : QRect(x2 + 1, y1, x1 - x2, 1);
    else if (x1 == x2 && y1 != y2)
        straight = y1 < y2 ? QRect(x1, y1, 1, y2 - y1) : QRect(x1, y2 + 1, 1, y1 - y2);
    else if (x1 == x2 && y1 == y2)
        return;
    if (!d->scaled()) {
        if (straight.isValid())
            d->painter.fillRect(straight, Qt::black);
        else
            d->painter.drawLine(x1, y1, x2, y2);
        return;
    }
    // On another resolution the line is drawn in device pixels, so that it stays solid.
    d->painter.save();
    d->painter.resetTransform();
    if (straight.isValid()) {
        d->painter.fillRect(d->onDevice(straight), Qt::black);
    } else {
        d->painter.setPen(QPen(Qt::black, std::max(1.0, std::min(d->scaleX, d->scaleY)), Qt::SolidLine, Qt::FlatCap));
        d->painter.drawLine(QPointF(x1 * d->scaleX, y1 * d->scaleY), QPointF(x2 * d->scaleX, y2 * d->scaleY));
    }
    d->painter.restore();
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

} // namespace kartolino

#include "print/page_canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <memory>

namespace kartolino {

namespace {

// What makes one font of the canvas; the layouts switch between a handful of them.
struct FontKey {
    QString face; // empty: the application's default family
    int pixels = 0;
    bool bold = false;
    bool underline = false;
    bool operator==(const FontKey &) const = default;
};

size_t qHash(const FontKey &key, size_t seed = 0) {
    return qHashMulti(seed, key.face, key.pixels, key.bold, key.underline);
}

// A font made for the device once, with its metrics: building either per text was most of the
// time a long list took.
struct DeviceFont {
    QFont font;
    QFontMetrics metrics;
    int ascent;
};

} // namespace

struct PainterCanvas::Private {
    QPagedPaintDevice &device;
    QPainter painter;
    FontKey key;
    int points = 10;
    QHash<FontKey, std::shared_ptr<const DeviceFont>> fonts;
    std::shared_ptr<const DeviceFont> current; // the font of `key`, once asked for
    const DeviceFont *painterFont = nullptr;   // the one the painter draws with

    explicit Private(QPagedPaintDevice &target) : device(target) {}

    void applySize() {
        key.pixels = std::max(1, static_cast<int>(std::lround(points * DesignResolution / 72.0)));
        current.reset();
    }

    const DeviceFont &font() {
        if (current)
            return *current;
        auto &made = fonts[key];
        if (!made) {
            QFont font;
            font.setStyleStrategy(QFont::PreferDefault);
            if (!key.face.isEmpty())
                font.setFamilies({key.face});
            font.setPixelSize(key.pixels);
            font.setBold(key.bold);
            font.setUnderline(key.underline);
            QFontMetrics metrics(font, &device);
            const int ascent = metrics.ascent();
            made = std::make_shared<const DeviceFont>(DeviceFont{font, metrics, ascent});
        }
        current = made;
        return *current;
    }

    // The painter gets a font only when a text is drawn in another one than the last.
    const DeviceFont &fontForDrawing() {
        const DeviceFont &wanted = font();
        if (painterFont != &wanted) {
            painter.setFont(wanted.font);
            painterFont = &wanted;
        }
        return wanted;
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
    d->key.face = face;
    d->current.reset();
}

void PainterCanvas::setFontSize(int points) {
    d->points = points;
    d->applySize();
}

int PainterCanvas::textWidth(const QString &text) {
    return d->font().metrics.horizontalAdvance(text);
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
    d->painterFont = nullptr;
    d->fontForDrawing();
}

void PainterCanvas::textOut(int x, int y, const QString &text) {
    if (!d->painter.isActive())
        return;
    const DeviceFont &font = d->fontForDrawing();
    d->painter.drawText(QPoint(x, y + font.ascent), text);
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
    d->key.bold = bold;
    d->current.reset();
}

void PainterCanvas::setUnderline(bool underline) {
    d->key.underline = underline;
    d->current.reset();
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

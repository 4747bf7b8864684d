#include "print/page_canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>
#include <QRawFont>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

// Where a character's ink can reach, from its pen position on the baseline (y downwards).
struct CharacterInk {
    qreal advance = 0;
    qreal left = 0; // ink from pen position + left to pen position + advance + right
    qreal right = 0;
    qreal top = 0; // ink from baseline - top to baseline + bottom
    qreal bottom = 0;
};

// A font made for the device once, with its metrics and what its characters reach.
struct DeviceFont {
    QFont font; // resolved for the device
    QFontMetrics metrics;
    int ascent;
    QFontMetricsF exact;
    QRawFont raw;         // its own glyphs, without fallback fonts
    qreal cellAscent = 0; // the text cell QPainter fills behind a text in this font
    qreal cellDescent = 0;
    mutable QHash<char16_t, std::optional<CharacterInk>> characters; // empty: a fallback font draws it

    const std::optional<CharacterInk> &ink(QChar ch) const {
        auto it = characters.find(ch.unicode());
        if (it == characters.end()) {
            std::optional<CharacterInk> found;
            // Control characters and those of other fonts are left to QPainter as a whole.
            // Marks are placed by the shaping, wherever the font wants them.
            if (ch.unicode() >= 0x20 && !ch.isSurrogate() && !ch.isMark() && ch.unicode() != 0x7f &&
                raw.supportsCharacter(ch)) {
                const QRectF box = exact.boundingRect(ch);
                const qreal advance = exact.horizontalAdvance(ch);
                found = CharacterInk{advance, std::min<qreal>(0, box.left()),
                                     std::max<qreal>(0, box.right() - advance),
                                     std::max<qreal>(0, -box.top()), std::max<qreal>(0, box.bottom())};
            }
            it = characters.insert(ch.unicode(), found);
        }
        return *it;
    }
};

// An upper bound of where a text's ink goes, relative to its pen position on the baseline; nothing
// when a character is not the font's own. Kerning and ligatures move glyphs by far less than the
// em added on the right; the sum of advances is the text's width without them.
std::optional<QRectF> inkBound(const DeviceFont &font, const QString &text) {
    qreal pen = 0, left = 0, right = 0, top = 0, bottom = 0;
    for (const QChar ch : text) {
        const std::optional<CharacterInk> &ink = font.ink(ch);
        if (!ink)
            return std::nullopt;
        left = std::min(left, pen + ink->left);
        right = std::max(right, pen + ink->advance + ink->right);
        top = std::max(top, ink->top);
        bottom = std::max(bottom, ink->bottom);
        pen += ink->advance;
    }
    const qreal slack = font.font.pixelSize();
    return QRectF(QPointF(left - slack, -top - 2), QPointF(right + slack, bottom + 2));
}

// Qt's PDF writer passes every finished page through two buffers of 10 MB. glibc maps buffers that
// large anew for each page and gives them back on free (or trims its heap after them), so every
// page paid for 20 MB of fresh pages: most of the time of a long list. Kept in the heap, they are
// reused from page to page; the process may then hold up to 64 MB it no longer uses.
void keepLargeBuffersInHeap() {
#if defined(__GLIBC__)
    static const bool once = [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        return true;
    }();
    Q_UNUSED(once);
#endif
}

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
            const QFont onDevice(font, &device);
            QFontMetrics metrics(font, &device);
            const int ascent = metrics.ascent();
            const QRawFont raw = QRawFont::fromFont(onDevice);
            made = std::make_shared<const DeviceFont>(DeviceFont{onDevice,
                                                                 metrics,
                                                                 ascent,
                                                                 QFontMetricsF(font, &device),
                                                                 raw,
                                                                 raw.ascent(),
                                                                 raw.descent(),
                                                                 {}});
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

    // Where the current page may have ink, in 600-dpi pixels (the painter's coordinates).
    std::vector<QRectF> inked;

    bool coversInk(const QRectF &cell) const {
        return std::any_of(inked.begin(), inked.end(),
                           [&](const QRectF &ink) { return ink.intersects(cell); });
    }

    // QPainter fills each text's cell white before drawing it: on a part of the page still blank
    // that changes nothing, so the fill is drawn only where it can cover something drawn before.
    // That spares the PDF a pen and brush change around every text.
    void drawText(const DeviceFont &font, int x, int baseline, const QString &text) {
        if (text.isEmpty())
            return;
        const std::optional<QRectF> ink = inkBound(font, text);
        if (!ink) {
            // The general way, with QPainter's own fill; its ink may reach anywhere along the line.
            const qreal em = font.font.pixelSize();
            painter.setBackgroundMode(Qt::OpaqueMode);
            painter.drawText(QPoint(x, baseline), text);
            painter.setBackgroundMode(Qt::TransparentMode);
            inked.push_back(QRectF(QPointF(-1e9, baseline - font.cellAscent - em),
                                   QPointF(1e9, baseline + font.cellDescent + em)));
            return;
        }
        const QRectF reach = ink->translated(x, baseline);
        // The cell lies within the reach of the ink bound: only then is its exact width needed.
        const QRectF cellBound(reach.left(), baseline - font.cellAscent, reach.width(),
                               font.cellAscent + font.cellDescent);
        if (coversInk(cellBound)) {
            const QRectF cell(x, baseline - font.cellAscent, font.exact.horizontalAdvance(text),
                              font.cellAscent + font.cellDescent);
            if (coversInk(cell))
                painter.fillRect(cell, Qt::white);
        }
        painter.drawText(QPoint(x, baseline), text);
        inked.push_back(reach);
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
    keepLargeBuffersInHeap();
    if (!d->painter.begin(&d->device))
        throw PrintError(QString::fromUtf8(InvalidPrinterText));
    // Another resolution draws the same page: the 600-dpi pixels scaled to the device's.
    const int dpiX = d->device.logicalDpiX(), dpiY = d->device.logicalDpiY();
    if (dpiX != DesignResolution || dpiY != DesignResolution)
        d->painter.scale(dpiX / qreal(DesignResolution), dpiY / qreal(DesignResolution));
    // A flat cap: Qt's PDF output turns a one-pixel pen with the default square cap into a filled
    // outline a tenth of a pixel thin.
    d->painter.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap));
    // Texts are filled white behind only where needed (Private::drawText).
    d->painter.setBackgroundMode(Qt::TransparentMode);
    d->painter.setBackground(Qt::white);
    d->inked.clear();
    d->painterFont = nullptr;
    d->fontForDrawing();
}

void PainterCanvas::textOut(int x, int y, const QString &text) {
    if (!d->painter.isActive())
        return;
    const DeviceFont &font = d->fontForDrawing();
    d->drawText(font, x, y + font.ascent, text);
}

void PainterCanvas::line(int x1, int y1, int x2, int y2) {
    if (!d->painter.isActive())
        return;
    // Straight lines cover whole device pixels, the end point left out as on the screen: a stroke
    // centred on the pixel edge could fall on either row when the page is rasterised.
    d->inked.push_back(QRectF(QPointF(std::min(x1, x2) - 1, std::min(y1, y2) - 1),
                              QPointF(std::max(x1, x2) + 2, std::max(y1, y2) + 2)));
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
    d->inked.clear();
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

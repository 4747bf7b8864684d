#include "print/page_canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>
#include <QRawFont>
#include <QRect>
#include <QTextLayout>
#include <QTextOption>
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

// A text laid out once in one font: its glyphs, the advance QPainter's text cell has and the
// box its ink can reach.
struct ShapedText {
    QGlyphRun glyphs;
    qreal lineAscent = 0; // the layout's baseline below its top
    qreal width = 0;      // with trailing blanks, as the cell
    QRectF ink;           // relative to the baseline's left end
};

// Laid-out texts kept per font: the list repeats its captions and empty fields on every entry.
constexpr qsizetype ShapedTextsKept = 4096;

// A font made for the device once, with its metrics and laid-out texts.
struct DeviceFont {
    QFont font; // resolved for the device
    QFontMetrics metrics;
    int ascent;
    QRawFont raw;         // its own glyphs, without fallback fonts
    qreal cellAscent = 0; // the text cell QPainter fills behind a text in this font
    qreal cellDescent = 0;
    mutable QHash<QString, std::optional<ShapedText>> shaped; // empty: drawn the general way
};

// A text the glyph path can draw as QPainter::drawText would: one line, no control characters.
bool plainLine(const QString &text) {
    return std::none_of(text.begin(), text.end(), [](QChar ch) {
        return ch.unicode() < 0x20 || ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator ||
               ch.unicode() == 0x7f;
    });
}

// Laid out as drawText lays it out: one line, unwrapped, in the device's font. Nothing when it
// takes more than one glyph run (a fallback font) or the font draws decorations.
std::optional<ShapedText> shape(const DeviceFont &font, const QString &text, QPaintDevice *device) {
    if (font.font.underline() || font.font.strikeOut() || font.font.overline() || !plainLine(text))
        return std::nullopt;
    QTextLayout layout(text, font.font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid())
        return std::nullopt;
    line.setLineWidth(1e6);
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs.front().rawFont() != font.raw)
        return std::nullopt;
    ShapedText shaped;
    shaped.glyphs = runs.front();
    shaped.lineAscent = line.ascent();
    shaped.width = line.horizontalAdvance();
    shaped.ink = shaped.glyphs.boundingRect().translated(0, -shaped.lineAscent);
    return shaped;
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
            made = std::make_shared<const DeviceFont>(
                DeviceFont{onDevice, metrics, ascent, raw, raw.ascent(), raw.descent(), {}});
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
        auto it = font.shaped.find(text);
        if (it == font.shaped.end()) {
            if (font.shaped.size() >= ShapedTextsKept)
                font.shaped.clear();
            it = font.shaped.insert(text, shape(font, text, &device));
        }
        if (!*it) {
            // The general way, with QPainter's own fill: the ink may reach a whole em around it.
            const qreal em = font.font.pixelSize();
            painter.setBackgroundMode(Qt::OpaqueMode);
            painter.drawText(QPoint(x, baseline), text);
            painter.setBackgroundMode(Qt::TransparentMode);
            inked.push_back(QRectF(x - em, baseline - font.cellAscent - em,
                                   font.metrics.horizontalAdvance(text) + 2 * em,
                                   font.cellAscent + font.cellDescent + 2 * em));
            return;
        }
        const ShapedText &shaped = **it;
        const QRectF cell(x, baseline - font.cellAscent, shaped.width, font.cellAscent + font.cellDescent);
        if (coversInk(cell))
            painter.fillRect(cell, Qt::white);
        painter.drawGlyphRun(QPointF(x, baseline - shaped.lineAscent), shaped.glyphs);
        // A pixel more on each side for the rounding of the glyph boxes.
        if (!shaped.ink.isEmpty())
            inked.push_back(shaped.ink.translated(x, baseline).adjusted(-1, -1, 1, 1));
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

#include "print/page_canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QRawFont>
#include <QRect>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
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

// The font of a key, before it is resolved for a device.
QFont fontOf(const FontKey &key) {
    QFont font;
    font.setStyleStrategy(QFont::PreferDefault);
    if (!key.face.isEmpty())
        font.setFamilies({key.face});
    font.setPixelSize(key.pixels);
    font.setBold(key.bold);
    font.setUnderline(key.underline);
    return font;
}

// One step of a page for the painter. A text may be shaped into glyphs ahead of drawing (see
// Pipeline); whoever claims it first decides how it is drawn.
struct PaintOp {
    enum class Kind : quint8 { Font, Text, OpaqueText, Fill, Line, Clip, NewPage };
    enum State : quint8 { Open, Shaping, Shaped, NotShaped, Drawing };
    Kind kind;
    std::atomic<quint8> state{Open};
    QRect rect;   // Clip (empty: no clip); Line: x1, y1, x2, y2 as left, top, right, bottom
    QRectF area;  // Fill
    QColor color; // Fill
    QPoint at;    // texts: pen position on the baseline
    QString text;
    FontKey font;   // Font
    QPointF origin; // Shaped: where the glyph positions start
    QList<quint32> glyphs;
    QList<QPointF> positions;
    bool stepsExact = false; // Shaped: see ShapedText

    explicit PaintOp(Kind k) : kind(k) {}
};

// The steps of one page, in order. A deque: the steps never move once made (their states are
// atomic and read by the painter while the page is being shaped).
using Page = std::deque<PaintOp>;

// Qt's PDF writer spends most of a long document formatting glyphs and compressing pages, and
// QPainter shapes every text before that. With a PDF writer the pages are painted on a thread of
// their own while the layout goes on; texts are shaped on the layout's thread as far as it gets
// ahead, from the end of each page, and the painter shapes the others itself as it meets them.
struct Pipeline {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Page>> pages;
    // Painted pages go back to the layout's thread to be freed there: memory is best given back
    // by the thread that took it (glibc's arenas).
    std::vector<std::shared_ptr<Page>> painted;
    bool finishing = false;
    std::atomic<bool> aborting = false; // also looked at between the steps of a page
    std::thread thread;

    // How far the layout may run ahead of the painter, in pages.
    static constexpr std::size_t Ahead = 3;
};

// Where a character's ink can reach, from its pen position on the baseline (y downwards).
struct CharacterInk {
    qreal advance = 0;
    qreal left = 0; // ink from pen position + left to pen position + advance + right
    qreal right = 0;
    qreal top = 0; // ink from baseline - top to baseline + bottom
    qreal bottom = 0;
};

// Qt's PDF writer puts each glyph at the step from the one before it, a number printed with nine
// digits and the rest cut off (the first glyph of a run: the step from the origin). A viewer adds
// the steps up. Where every step prints exactly, glyphs end up where the positions say.
bool printsExactly(qreal step) {
    const qreal units = std::abs(step) * 64; // positions come in 64ths of a pixel
    if (units != std::floor(units) || std::abs(step) >= 1e8)
        return false;
    if (units < 1000 * 64)
        return true; // three digits and the six decimals a 64th needs
    const auto sixtyFourths = static_cast<qint64>(units);
    int digits = 0;
    for (qint64 whole = sixtyFourths / 64; whole > 0; whole /= 10)
        ++digits;
    int decimals = 0; // that n/64 needs: at most six
    for (qint64 rest = sixtyFourths % 64; rest != 0; rest = rest * 10 % 64)
        ++decimals;
    return decimals <= 9 - digits;
}

// A text shaped in one font: its glyphs and their positions from the top-left of its line.
struct ShapedText {
    QList<quint32> glyphs;
    QList<QPointF> positions;
    qreal ascent = 0;
    bool stepsExact = false; // every step from glyph to glyph prints exactly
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
    // Empty: a fallback font draws it. Those of Latin-1, most of a list, in a table of their own:
    // a hash lookup per character was a good part of the time per text.
    mutable std::array<std::optional<CharacterInk>, 256> latin;
    mutable std::array<bool, 256> latinKnown{};
    mutable QHash<char16_t, std::optional<CharacterInk>> characters;
    // Texts shaped in this font on the layout's thread (empty: QPainter draws it as a whole). A list
    // repeats many of its texts ("Fax: " on every entry without one); shaping is most of the
    // layout thread's time.
    mutable QHash<QString, std::optional<ShapedText>> shaped;
    static constexpr qsizetype MaxShaped = 4096; // then it starts afresh: the memory stays small

    const std::optional<CharacterInk> &ink(QChar ch) const {
        if (ch.unicode() < latin.size()) {
            if (!latinKnown[ch.unicode()]) {
                latin[ch.unicode()] = measure(ch);
                latinKnown[ch.unicode()] = true;
            }
            return latin[ch.unicode()];
        }
        auto it = characters.find(ch.unicode());
        if (it == characters.end())
            it = characters.insert(ch.unicode(), measure(ch));
        return *it;
    }

    std::optional<CharacterInk> measure(QChar ch) const {
        // Control characters and those of other fonts are left to QPainter as a whole.
        // Marks are placed by the shaping, wherever the font wants them.
        if (ch.unicode() < 0x20 || ch.isSurrogate() || ch.isMark() || ch.unicode() == 0x7f ||
            !raw.supportsCharacter(ch))
            return std::nullopt;
        const QRectF box = exact.boundingRect(ch);
        const qreal advance = exact.horizontalAdvance(ch);
        return CharacterInk{advance, std::min<qreal>(0, box.left()),
                            std::max<qreal>(0, box.right() - advance), std::max<qreal>(0, -box.top()),
                            std::max<qreal>(0, box.bottom())};
    }
};

// Where a page may have ink, kept by bands of rows: a text's cell is checked only against the
// ink in the bands it reaches, not against all that was drawn on the page before it.
class InkedAreas {
public:
    void clear() {
        for (std::vector<QRectF> &band : bands_)
            band.clear();
    }

    void add(const QRectF &area) {
        const auto [first, last] = bandsOf(area);
        for (int band = first; band <= last; ++band)
            bands_[band].push_back(area);
    }

    bool intersects(const QRectF &cell) const {
        const auto [first, last] = bandsOf(cell);
        for (int band = first; band <= last; ++band) {
            for (const QRectF &ink : bands_[band]) {
                if (ink.intersects(cell))
                    return true;
            }
        }
        return false;
    }

private:
    static constexpr qreal BandHeight = 256; // 600-dpi pixels; an A4 page has 28 bands
    static constexpr int Bands = 64;         // what lies above or below them goes into the edge bands

    static std::pair<int, int> bandsOf(const QRectF &area) {
        const auto band = [](qreal y) {
            return static_cast<int>(std::clamp<qreal>(std::floor(y / BandHeight), 0, Bands - 1));
        };
        return {band(std::min(area.top(), area.bottom())), band(std::max(area.top(), area.bottom()))};
    }

    std::array<std::vector<QRectF>, Bands> bands_;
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
    bool open = false; // between beginDoc and endDoc/abortDoc
    FontKey key;
    int points = 10;
    QHash<FontKey, std::shared_ptr<const DeviceFont>> fonts;
    std::shared_ptr<const DeviceFont> current; // the font of `key`, once asked for
    const DeviceFont *painterFont = nullptr;   // the one the painter has been told to draw with

    // The steps of the page being laid out; with a pipeline they go to the painter's thread page
    // by page, without one each is painted at once.
    std::shared_ptr<Page> page = std::make_shared<Page>();
    const DeviceFont *fontAtPageStart = nullptr; // the painter's font when `page` began
    std::unique_ptr<Pipeline> pipeline;

    // The painter's side: its own fonts, made on its own thread from the keys (fonts and their
    // caches are not shared between threads).
    struct PainterFont {
        QFont font;
        QRawFont raw;
    };
    QHash<FontKey, PainterFont> painterFonts;
    QGlyphRun run;
    // Shaped texts in a row, in one font and with nothing drawn between them, go to the writer as
    // one glyph run: Qt's PDF writer puts a graphics state and a text object around every run, a
    // good part of what it writes and compresses. Their positions are those of the page. A text
    // joins the run only where all steps print exactly (printsExactly): a step cut short would
    // move the glyphs after it by a trace, enough to change a pixel at the edge of a glyph.
    QList<quint32> pendingGlyphs;
    QList<QPointF> pendingPositions;
    bool pendingExact = false; // every step of the run so far prints exactly
    // Not in a bold font: Qt's PDF writer draws a font without a bold face twice, the second time
    // from half a line's width to the right, and those steps are not checked here.
    bool joinTexts = false;

    void addToRun(const PaintOp &op) {
        if (op.glyphs.isEmpty())
            return;
        const QPointF first = op.origin + op.positions.front();
        const bool exact = joinTexts && op.stepsExact && printsExactly(first.x()) && printsExactly(first.y());
        if (!pendingPositions.isEmpty()) {
            const QPointF &last = pendingPositions.back();
            if (!pendingExact || !exact || !printsExactly(first.x() - last.x()) ||
                !printsExactly(last.y() - first.y()))
                drawPendingTexts();
        }
        if (pendingPositions.isEmpty())
            pendingExact = exact;
        pendingGlyphs.append(op.glyphs);
        for (const QPointF &position : op.positions)
            pendingPositions.append(op.origin + position);
    }

    // Done before anything else is drawn, and at the end of a page and of the document.
    void drawPendingTexts() {
        if (pendingGlyphs.isEmpty())
            return;
        run.setGlyphIndexes(pendingGlyphs);
        run.setPositions(pendingPositions);
        // QPainter adds the origin to each position: the same sums as when drawn one by one.
        painter.drawGlyphRun(QPointF(), run);
        // The run lets go of the lists, so that they keep their room for the next texts.
        run.setGlyphIndexes({});
        run.setPositions({});
        pendingGlyphs.clear();
        pendingPositions.clear();
    }

    explicit Private(QPagedPaintDevice &target) : device(target) { layout.setCacheEnabled(true); }

    void applySize() {
        key.pixels = std::max(1, static_cast<int>(std::lround(points * DesignResolution / 72.0)));
        current.reset();
    }

    const DeviceFont &font() {
        if (current)
            return *current;
        auto &made = fonts[key];
        if (!made) {
            const QFont font = fontOf(key);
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
                                                                 {},
                                                                 {},
                                                                 {},
                                                                 {}});
        }
        current = made;
        return *current;
    }

    // The painter is told about a font only when a text is drawn in another one than the last.
    const DeviceFont &fontForDrawing() {
        const DeviceFont &wanted = font();
        if (painterFont != &wanted) {
            add(PaintOp::Kind::Font).font = key;
            painterFont = &wanted;
        }
        return wanted;
    }

    PaintOp &add(PaintOp::Kind kind) { return page->emplace_back(kind); }

    // Where the current page may have ink, in 600-dpi pixels (the painter's coordinates).
    InkedAreas inked;

    bool coversInk(const QRectF &cell) const { return inked.intersects(cell); }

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
            PaintOp &op = add(PaintOp::Kind::OpaqueText);
            op.at = QPoint(x, baseline);
            op.text = text;
            inked.add(QRectF(QPointF(-1e9, baseline - font.cellAscent - em),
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
            if (coversInk(cell)) {
                fill(cell, Qt::white);
            }
        }
        PaintOp &op = add(PaintOp::Kind::Text);
        op.at = QPoint(x, baseline);
        op.text = text;
        // Underlined texts, texts that may run right to left and texts with format characters are
        // left to QPainter as a whole: a line of QTextLayout shows a soft hyphen at its end, which
        // drawText hides.
        if (key.underline || std::any_of(text.begin(), text.end(), [](QChar c) {
                return c.unicode() >= 0x0590 || c.category() == QChar::Other_Format;
            }))
            op.state = PaintOp::NotShaped;
        inked.add(reach);
    }

    void fill(const QRectF &area, const QColor &color) {
        PaintOp &op = add(PaintOp::Kind::Fill);
        op.area = area;
        op.color = color;
    }

    // The end of a page (or of the document): it goes to the painter.
    void finishPage() {
        std::shared_ptr<Page> done = std::exchange(page, std::make_shared<Page>());
        const DeviceFont *startFont = std::exchange(fontAtPageStart, painterFont);
        if (!pipeline) {
            for (PaintOp &op : *done)
                paint(op);
            drawPendingTexts();
            return;
        }
        std::vector<std::shared_ptr<Page>> painted;
        std::unique_lock lock(pipeline->mutex);
        painted.swap(pipeline->painted);
        pipeline->changed.wait(lock, [&] { return pipeline->pages.size() < Pipeline::Ahead; });
        pipeline->pages.push_back(done);
        lock.unlock();
        pipeline->changed.notify_all();
        shapeFromTheEnd(*done, startFont);
    }

    // The layout's thread shapes with it. With its cache on, endLayout keeps the shaped glyphs for
    // glyphRuns; without it every text was shaped twice.
    QTextLayout layout;
    QTextOption leftToRight = [] {
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setTextDirection(Qt::LeftToRight);
        return option;
    }();

    // Shapes the page's texts from its end towards the painter, until the painter has reached
    // one or the page is done.
    void shapeFromTheEnd(Page &steps, const DeviceFont *startFont) {
        const DeviceFont *shapingFont = startFont;
        // The font of each step is the last Font step before it: found going forwards first.
        std::vector<const DeviceFont *> fontAt(steps.size(), nullptr);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (steps[i].kind == PaintOp::Kind::Font) {
                auto it = fonts.constFind(steps[i].font);
                shapingFont = it == fonts.constEnd() ? nullptr : it->get();
            }
            fontAt[i] = shapingFont;
        }
        for (std::size_t i = steps.size(); i-- > 0;) {
            PaintOp &op = steps[i];
            if (op.kind != PaintOp::Kind::Text || !fontAt[i])
                continue;
            quint8 open = PaintOp::Open;
            if (!op.state.compare_exchange_strong(open, PaintOp::Shaping)) {
                if (open == PaintOp::Drawing)
                    return; // the painter is here: the rest it shapes itself
                continue;
            }
            try {
                shape(op, *fontAt[i]);
            } catch (...) {
                // The painter may be waiting for this text: it draws it itself.
                op.state.store(PaintOp::NotShaped, std::memory_order_release);
                throw;
            }
        }
    }

    void shape(PaintOp &op, const DeviceFont &font) {
        auto it = font.shaped.constFind(op.text);
        if (it == font.shaped.constEnd()) {
            if (font.shaped.size() >= DeviceFont::MaxShaped)
                font.shaped.clear();
            it = font.shaped.insert(op.text, shapeText(op.text, font));
        }
        if (!*it) {
            op.state.store(PaintOp::NotShaped, std::memory_order_release);
            return;
        }
        op.glyphs = (*it)->glyphs;
        op.positions = (*it)->positions;
        op.stepsExact = (*it)->stepsExact;
        op.origin = QPointF(op.at.x(), op.at.y() - (*it)->ascent);
        op.state.store(PaintOp::Shaped, std::memory_order_release);
    }

    std::optional<ShapedText> shapeText(const QString &text, const DeviceFont &font) {
        layout.setText(text);
        layout.setFont(font.font);
        layout.setTextOption(leftToRight);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        // The line's own runs: QTextLayout::glyphRuns would merge them through a hash of fonts,
        // a good part of the time per text. Runs in the font itself, with the same flags, are
        // joined here as it would join them; anything else (a fallback font) QPainter draws as a
        // whole.
        const QList<QGlyphRun> runs = line.glyphRuns();
        if (runs.isEmpty())
            return std::nullopt;
        for (const QGlyphRun &run : runs) {
            if (run.rawFont() != font.raw || run.flags() != runs.front().flags())
                return std::nullopt;
        }
        QList<quint32> glyphs = runs.front().glyphIndexes();
        QList<QPointF> positions = runs.front().positions();
        for (qsizetype i = 1; i < runs.size(); ++i) {
            glyphs.append(runs[i].glyphIndexes());
            positions.append(runs[i].positions());
        }
        bool stepsExact = true;
        for (qsizetype i = 1; i < positions.size() && stepsExact; ++i)
            stepsExact = printsExactly(positions[i].x() - positions[i - 1].x()) &&
                         printsExactly(positions[i - 1].y() - positions[i].y());
        return ShapedText{glyphs, positions, line.ascent(), stepsExact};
    }

    // The painter's thread: pages in order until the document ends or is given up. It ends the
    // painter itself: the writer puts the fonts into the file at the end, and they are this
    // thread's (each thread has its own font caches, gone with it).
    void paintPages() {
        paintHandedPages();
        if (pipeline->aborting) {
            pendingGlyphs.clear();
            pendingPositions.clear();
        } else {
            drawPendingTexts();
        }
        painter.end();
        painterFonts.clear();
        run = QGlyphRun();
    }

    void paintHandedPages() {
        for (;;) {
            std::shared_ptr<Page> next;
            {
                std::unique_lock lock(pipeline->mutex);
                pipeline->changed.wait(lock, [&] {
                    return pipeline->aborting || !pipeline->pages.empty() || pipeline->finishing;
                });
                if (pipeline->aborting || pipeline->pages.empty())
                    return;
                next = pipeline->pages.front();
            }
            for (PaintOp &op : *next) {
                if (pipeline->aborting)
                    return;
                paint(op);
            }
            {
                std::lock_guard lock(pipeline->mutex);
                pipeline->pages.pop_front();
                pipeline->painted.push_back(std::move(next));
            }
            pipeline->changed.notify_all();
        }
    }

    void paint(PaintOp &op) {
        if (op.kind != PaintOp::Kind::Text)
            drawPendingTexts();
        switch (op.kind) {
        case PaintOp::Kind::Font: {
            auto it = painterFonts.find(op.font);
            if (it == painterFonts.end()) {
                const QFont onDevice(fontOf(op.font), &device);
                it = painterFonts.insert(op.font, PainterFont{onDevice, QRawFont::fromFont(onDevice)});
            }
            painter.setFont(it->font);
            run.setRawFont(it->raw);
            joinTexts = !op.font.bold;
            break;
        }
        case PaintOp::Kind::Text: {
            quint8 state = PaintOp::Open;
            if (!op.state.compare_exchange_strong(state, PaintOp::Drawing, std::memory_order_acquire)) {
                while (state == PaintOp::Shaping) {
                    if (pipeline && pipeline->aborting)
                        return;
                    std::this_thread::yield();
                    state = op.state.load(std::memory_order_acquire);
                }
            }
            if (state == PaintOp::Shaped) {
                addToRun(op);
            } else {
                drawPendingTexts();
                painter.drawText(op.at, op.text);
            }
            break;
        }
        case PaintOp::Kind::OpaqueText:
            painter.setBackgroundMode(Qt::OpaqueMode);
            painter.drawText(op.at, op.text);
            painter.setBackgroundMode(Qt::TransparentMode);
            break;
        case PaintOp::Kind::Fill:
            painter.fillRect(op.area, op.color);
            break;
        case PaintOp::Kind::Line:
            painter.drawLine(op.rect.left(), op.rect.top(), op.rect.right(), op.rect.bottom());
            break;
        case PaintOp::Kind::Clip:
            if (op.rect.isEmpty())
                painter.setClipping(false);
            else
                painter.setClipRect(op.rect);
            break;
        case PaintOp::Kind::NewPage:
            device.newPage();
            break;
        }
    }

    // Ends the painter's thread: after the pages handed over (finish) or at once (abort).
    void stopPainting(bool abort) {
        if (!pipeline)
            return;
        {
            std::lock_guard lock(pipeline->mutex);
            if (abort)
                pipeline->aborting = true;
            else
                pipeline->finishing = true;
        }
        pipeline->changed.notify_all();
        if (pipeline->thread.joinable())
            pipeline->thread.join();
        pipeline.reset();
    }

    void close(bool abort) {
        if (!open)
            return;
        if (abort)
            page->clear();
        else
            finishPage();
        open = false;
        if (pipeline)
            stopPainting(abort);
        else
            painter.end();
    }
};

PainterCanvas::PainterCanvas(QPagedPaintDevice &device) : d(std::make_unique<Private>(device)) {
    d->applySize();
}

PainterCanvas::~PainterCanvas() {
    d->close(true);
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
    d->open = true;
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
    d->page->clear();
    d->painterFont = nullptr;
    d->fontAtPageStart = nullptr;
    d->painterFonts.clear();
    // Printers, their previews and dialogs draw on this thread, as they expect; a PDF file is
    // written on a thread of its own. From here on the painter is that thread's alone.
    if (dynamic_cast<QPdfWriter *>(&d->device)) {
        d->pipeline = std::make_unique<Pipeline>();
        try {
            d->pipeline->thread = std::thread([this] { d->paintPages(); });
        } catch (const std::system_error &) {
            // No thread to be had: the pages are painted here, as for a printer.
            d->pipeline.reset();
        }
    }
    d->fontForDrawing();
}

void PainterCanvas::textOut(int x, int y, const QString &text) {
    if (!d->open)
        return;
    const DeviceFont &font = d->fontForDrawing();
    d->drawText(font, x, y + font.ascent, text);
}

void PainterCanvas::line(int x1, int y1, int x2, int y2) {
    if (!d->open)
        return;
    // Straight lines cover whole device pixels, the end point left out as on the screen: a stroke
    // centred on the pixel edge could fall on either row when the page is rasterised.
    d->inked.add(QRectF(QPointF(std::min(x1, x2) - 1, std::min(y1, y2) - 1),
                        QPointF(std::max(x1, x2) + 2, std::max(y1, y2) + 2)));
    if (y1 == y2 && x1 != x2)
        d->fill(x1 < x2 ? QRect(x1, y1, x2 - x1, 1) : QRect(x2 + 1, y1, x1 - x2, 1), Qt::black);
    else if (x1 == x2 && y1 != y2)
        d->fill(y1 < y2 ? QRect(x1, y1, 1, y2 - y1) : QRect(x1, y2 + 1, 1, y1 - y2), Qt::black);
    else if (x1 != x2 || y1 != y2)
        d->add(PaintOp::Kind::Line).rect = QRect(QPoint(x1, y1), QPoint(x2, y2));
}

void PainterCanvas::newPage() {
    if (!d->open)
        return;
    d->add(PaintOp::Kind::NewPage);
    d->finishPage();
    d->inked.clear();
}

void PainterCanvas::endDoc() {
    d->close(false);
}

void PainterCanvas::abortDoc() {
    d->close(true);
}

bool PainterCanvas::documentOpen() const {
    return d->open;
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
    if (!d->open)
        return;
    d->add(PaintOp::Kind::Clip).rect = area;
}

QPoint PainterCanvas::paperOffset() {
    return d->device.pageLayout().paintRectPixels(DesignResolution).topLeft();
}

} // namespace kartolino

/*
 * Turns the calls of a page layout into one ordered list of operations that can be compared
 * directly or rendered as text lines. Font calls are listed and also become the current face and
 * pixel height; textWidth() measures with these, and textOut() copies both into its entry, so a
 * later font change leaves earlier texts alone. An open flag, set by beginDoc() and cleared by
 * endDoc() or abortDoc(), makes setPortrait() refuse a running document.
 */
#include "recording_canvas.h"

#include <cmath>

namespace kartolino {

namespace {

CanvasOp makeOp(CanvasOp::Kind kind) {
    CanvasOp op;
    op.kind = kind;
    return op;
}

} // namespace

void RecordingCanvas::setPortrait() {
    // Checked before anything is appended, so a refused call leaves no entry in ops.
    if (open_)
        throw PrintError(QString::fromUtf8(PrintingText));
    ops.append(makeOp(CanvasOp::Portrait));
}

void RecordingCanvas::setFontName(const QString &face) {
    face_ = face;
    CanvasOp op = makeOp(CanvasOp::FontName);
    op.text = face;
    ops.append(op);
}

void RecordingCanvas::setFontSize(int points) {
    // Rounded to the nearest pixel at 72 points to the inch: 10 points at 600 dpi are 83.33, so
    // 83. The height is fixed here; changing dpiY takes effect with the next setFontSize().
    pixels_ = static_cast<int>(std::lround(points * dpiY / 72.0));
    CanvasOp op = makeOp(CanvasOp::FontSize);
    op.value = points;
    ops.append(op);
}

int RecordingCanvas::textWidth(const QString &text) {
    if (measure)
        return measure(text, face_, pixels_);
    return charWidth * static_cast<int>(text.size());
}

void RecordingCanvas::beginDoc() {
    open_ = true;
    ops.append(makeOp(CanvasOp::BeginDoc));
}

void RecordingCanvas::textOut(int x, int y, const QString &text) {
    CanvasOp op = makeOp(CanvasOp::Text);
    op.x = x;
    op.y = y;
    op.text = text;
    op.fontName = face_;
    op.fontPixels = pixels_;
    ops.append(std::move(op));
}

void RecordingCanvas::line(int x1, int y1, int x2, int y2) {
    CanvasOp op = makeOp(CanvasOp::Line);
    op.x = x1;
    op.y = y1;
    op.x2 = x2;
    op.y2 = y2;
    ops.append(op);
}

void RecordingCanvas::newPage() {
    ops.append(makeOp(CanvasOp::NewPage));
    // Runs after the page break is listed, so whatever the callback triggers, an abort for
    // instance, follows it in ops.
    if (onNewPage)
        onNewPage();
}

void RecordingCanvas::endDoc() {
    open_ = false;
    ops.append(makeOp(CanvasOp::EndDoc));
}

void RecordingCanvas::abortDoc() {
    open_ = false;
    ops.append(makeOp(CanvasOp::AbortDoc));
}

QStringList RecordingCanvas::drawing(bool everything) const {
    QStringList lines;
    for (const CanvasOp &op : ops) {
        switch (op.kind) {
        case CanvasOp::Text:
            // The text is filled in last, so a "%1" inside it stays as it is.
            lines << QStringLiteral("T %1 %2 %3").arg(op.x).arg(op.y).arg(op.text);
            break;
        case CanvasOp::Line:
            lines << QStringLiteral("L %1 %2 %3 %4").arg(op.x).arg(op.y).arg(op.x2).arg(op.y2);
            break;
        case CanvasOp::NewPage:
            lines << QStringLiteral("P");
            break;
        case CanvasOp::Portrait:
            if (everything)
                lines << QStringLiteral("portrait");
            break;
        case CanvasOp::FontName:
            if (everything)
                lines << QStringLiteral("font ") + op.text;
            break;
        case CanvasOp::FontSize:
            if (everything)
                lines << QStringLiteral("size %1").arg(op.value);
            break;
        case CanvasOp::BeginDoc:
            if (everything)
                lines << QStringLiteral("begin");
            break;
        case CanvasOp::EndDoc:
            if (everything)
                lines << QStringLiteral("end");
            break;
        case CanvasOp::AbortDoc:
            if (everything)
                lines << QStringLiteral("abort");
            break;
        }
    }
    return lines;
}

QStringList RecordingCanvas::texts() const {
    QStringList result;
    for (const CanvasOp &op : ops)
        if (op.kind == CanvasOp::Text)
            result << op.text;
    return result;
}

} // namespace kartolino

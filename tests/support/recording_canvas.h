#pragma once
// A page canvas that keeps every operation with its arguments, so that the layouts can be checked
// without a printer. Page size, resolution and text widths are the test's to set.

#include "print/page_canvas.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace kartolino {

struct CanvasOp {
    enum Kind { Portrait, FontName, FontSize, BeginDoc, Text, Line, NewPage, EndDoc, AbortDoc };
    Kind kind = Text;
    int x = 0, y = 0, x2 = 0, y2 = 0;
    int value = 0; // font size in points
    QString text;  // text drawn, or font face
    QString fontName;
    int fontPixels = 0; // character height of the font current when the text was drawn
    bool operator==(const CanvasOp &) const = default;
};

} // namespace kartolino

Q_DECLARE_TYPEINFO(kartolino::CanvasOp, Q_RELOCATABLE_TYPE);

namespace kartolino {

class RecordingCanvas final : public PageCanvas {
public:
    int width = 4800;
    int height = 6600;
    int dpiY = 600;
    // Width of a text: charWidth per UTF-16 unit unless measure is set.
    int charWidth = 10;
    std::function<int(const QString &text, const QString &fontName, int fontPixels)> measure;
    // Called after each new page (a test can press buttons there, as a user could).
    std::function<void()> onNewPage;

    QList<CanvasOp> ops;

    void setPortrait() override;
    int pageWidth() override { return width; }
    int pageHeight() override { return height; }
    void setFontName(const QString &face) override;
    void setFontSize(int points) override;
    int textWidth(const QString &text) override;
    void beginDoc() override;
    void textOut(int x, int y, const QString &text) override;
    void line(int x1, int y1, int x2, int y2) override;
    void newPage() override;
    void endDoc() override;
    void abortDoc() override;
    bool documentOpen() const override { return open_; }

    // The drawing as lines: "T x y text", "L x1 y1 x2 y2", "P" (new page); optionally with the
    // other operations ("portrait", "font Arial", "size 10", "begin", "end", "abort").
    QStringList drawing(bool everything = false) const;
    // Only the texts drawn, in order.
    QStringList texts() const;
    int fontPixels() const { return pixels_; }
    QString fontName() const { return face_; }

private:
    bool open_ = false;
    QString face_;
    int pixels_ = 0;
};

} // namespace kartolino

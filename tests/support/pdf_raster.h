#pragma once
// A PDF's pages as poppler's pdftoppm rasterises them, in grey: what a printer would put on paper.

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

namespace kartolino::test {

// One page (from 1) at `dpi`, cut to `area` in the raster's pixels (all of it when empty).
QImage rasterisePdfPage(const QString &path, int dpi, const QRect &area = {}, int page = 1);

// Every page at `dpi`.
QList<QImage> rasterisePdf(const QString &path, int dpi);

// The millimetres from the top of `page` (from 1) at which the strip along the left edge (0 to
// 12 mm) has a dark run of at least 3 mm, rasterised at 600 dpi: the fold and punch marks.
QList<double> marksAtLeftEdge(const QString &path, int page = 1);

} // namespace kartolino::test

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

} // namespace kartolino::test

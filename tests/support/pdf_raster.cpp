/*
 * Turns PDF pages into 8-bit gray images by running pdftoppm into a temporary folder and loading
 * the files it leaves there. marksAtLeftEdge() builds on the single-page form to measure where
 * dark strokes sit. A failed tool run ends the test program.
 */
#include "pdf_raster.h"

#include "pdf_text.h"

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>

namespace kartolino::test {

namespace {

void runPdftoppm(const QStringList &args) {
    QProcess process;
    process.start(popplerTool("pdftoppm"), args);
    // Waits up to 120000 ms, two minutes; a program that could not be started makes the wait
    // return false as well.
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        qFatal("pdftoppm failed: %s", process.readAllStandardError().constData());
}

} // namespace

QImage rasterisePdfPage(const QString &path, int dpi, const QRect &area, int page) {
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    // With -singlefile the output is named prefix.pgm without a page number, which the load below
    // relies on.
    QStringList args{QStringLiteral("-gray"), QStringLiteral("-singlefile"), QStringLiteral("-r"),
                     QString::number(dpi),    QStringLiteral("-f"),          QString::number(page),
                     QStringLiteral("-l"),    QString::number(page)};
    // The area is in pixels at the given dpi; an empty one means the whole page.
    if (!area.isEmpty())
        args << QStringLiteral("-x") << QString::number(area.x()) << QStringLiteral("-y")
             << QString::number(area.y()) << QStringLiteral("-W") << QString::number(area.width())
             << QStringLiteral("-H") << QString::number(area.height());
    runPdftoppm(args << path << prefix);
    const QImage image(prefix + QStringLiteral(".pgm"));
    if (image.isNull())
        qFatal("pdftoppm wrote no readable page");
    return image.convertToFormat(QImage::Format_Grayscale8);
}

QList<QImage> rasterisePdf(const QString &path, int dpi) {
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    runPdftoppm({QStringLiteral("-gray"), QStringLiteral("-r"), QString::number(dpi), path, prefix});
    QList<QImage> pages;
    // pdftoppm numbers the pages with as many digits as the last one needs.
    const QStringList files =
        QDir(dir.path()).entryList({QStringLiteral("page-*.pgm")}, QDir::Files, QDir::Name);
    for (const QString &file : files)
        pages << QImage(dir.filePath(file)).convertToFormat(QImage::Format_Grayscale8);
    return pages;
}

QList<double> marksAtLeftEdge(const QString &path, int page) {
    // At 600 dpi, 283 pixels are about 12 mm and 7016 about 297 mm, the height of A4.
    const QImage image = rasterisePdfPage(path, 600, QRect(0, 0, 283, 7016), page);
    QList<double> marks;
    for (int y = 0; y < image.height(); ++y) {
        // A row counts when its longest unbroken dark run reaches 70 pixels, about 3 mm. Row 1000
        // gives 1000 * 25.4 / 600 = 42.33 mm from the top; rows 1001 to 1023 lie within 1.0 mm of
        // that and add nothing.
        int run = 0, longest = 0;
        for (int x = 0; x < image.width(); ++x) {
            run = qGray(image.pixel(x, y)) < 128 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        // One entry per mark, however many pixel rows it covers.
        if (longest >= 70 && (marks.isEmpty() || y * 25.4 / 600 - marks.last() > 1.0))
            marks << y * 25.4 / 600;
    }
    return marks;
}

} // namespace kartolino::test

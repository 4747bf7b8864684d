#pragma once
// A PDF in a scratch folder, written as the print layouts write theirs: 600 dpi, no margins.

#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTemporaryDir>

namespace kartolino::test {

struct ScratchPdf {
    explicit ScratchPdf(const QPageSize &size = QPageSize(QPageSize::A4))
        : writer(dir.filePath(QStringLiteral("out.pdf"))) {
        writer.setResolution(600);
        writer.setPageSize(size);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    }
    QString path() const { return dir.filePath(QStringLiteral("out.pdf")); }
    QTemporaryDir dir;
    QPdfWriter writer;
};

} // namespace kartolino::test

#include "print/pdf_file.h"

#include "core/quoted_text.h"
#include "print/page_canvas.h"
#include "store/system_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMarginsF>
#include <QPageLayout>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>

namespace kartolino {

namespace {

PrintError fileError(const QString &path, const QString &why) {
    return PrintError(QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2")
                          .arg(quoted(QDir::toNativeSeparators(path)), why));
}

} // namespace

bool writePdfFile(const QString &path, const QPageSize &paper, const std::function<bool(PageCanvas &)> &job) {
    const QFileInfo target(path);
    if (target.isDir())
        throw fileError(path, QStringLiteral("Das ist ein Ordner."));
    QTemporaryFile file(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    errno = 0;
    if (!file.open()) {
        const int err = errno;
        throw fileError(path, fileErrorText(file, QString(), err));
    }
    bool finished = false;
    {
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("Kartolino"));
        writer.setResolution(DesignResolution);
        writer.setPageSize(paper);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        PainterCanvas canvas(writer);
        try {
            finished = job(canvas);
        } catch (const PrintError &error) {
            throw fileError(path, error.message());
        }
    }
    if (!finished)
        return false;
    // The writer may have closed the file already; a failed write shows either way.
    errno = 0;
    if ((file.isOpen() && !file.flush()) || file.error() != QFileDevice::NoError) {
        const int err = errno;
        throw fileError(path, fileErrorText(file, QString(), err));
    }
    file.close();
    // The temporary file's own mode is for its owner alone; the PDF gets the usual one.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    // rename(2) replaces an older file in one step; QFile's rename would refuse it.
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        throw fileError(path, errnoText(errno));
    file.setAutoRemove(false);
    return true;
}

} // namespace kartolino
